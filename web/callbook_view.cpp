// The callbook's facts for the entry page: its line for a callsign, composed
// as Korndale's fill would store it, and the callsign changes in both ways.
#include "web/callbook_view.h"

#include "platform/ascii.h"
#include "platform/sam_layout.h"
#include "wp/text.h"

namespace web {
namespace {

// A callbook field as the lookup answer carries it to Korndale: cut to its
// room, upper case.
std::string AnswerField(std::string_view text, size_t room) { return platform::UpperAscii(text.substr(0, room)); }

// "NAME, CITY ST ZIP": the name, zip code and location (city and state) that
// Korndale's fill takes from the callbook, an empty part left out.
std::string CallbookLine(const callbook::Entry& entry) {
  namespace sam = platform::sam;
  const std::string name = AnswerField(entry.name, sam::kNameRoom);
  const std::string location =
      AnswerField(entry.city, sam::kCityRoom) + " " + AnswerField(entry.state, sam::kStateRoom);
  const std::string rest = common::Trim(common::Trim(location) + " " + AnswerField(entry.zipCode, sam::kZipRoom));
  if (name.empty()) return rest;
  return rest.empty() ? name : name + ", " + rest;
}

}  // namespace

CallbookFacts LookUpCallbook(callbook::FileCallbook* book, std::string_view callsign) {
  CallbookFacts facts;
  if (!book) return facts;
  if (const auto entry = book->Find(callsign)) {
    facts.listed = true;
    facts.line = CallbookLine(*entry);
    facts.olderCall = entry->formerCall;
  }
  if (const auto newer = book->FindByFormer(callsign)) facts.newerCall = newer->callsign;
  return facts;
}

}  // namespace web
