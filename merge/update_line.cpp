// Reading WP update lines into tagged lines: the words in their places, each
// refused when it could break the tagged line.
#include "merge/update_line.h"

#include <vector>

#include "platform/ascii.h"
#include "wp/callsign.h"
#include "wp/dates.h"
#include "wp/text.h"

namespace merge {
namespace {

using platform::IsDigit;
using platform::IsLetter;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A "~" would be read as a tag, a control byte would end or garble the line.
bool Safe(std::string_view text) {
  for (char c : text)
    if (c == '~' || IsControl(c)) return false;
  return true;
}

// The first `count` blank-separated words of a text, and in `rest` what
// follows the last of them, leading blanks skipped. Fewer words when the text
// has fewer.
std::vector<std::string_view> Words(std::string_view text, size_t count, std::string_view& rest) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (words.size() < count) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string_view::npos) {
      at = text.size();
      break;
    }
    const size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  const size_t restAt = text.find_first_not_of(' ', at);
  rest = restAt == std::string_view::npos ? std::string_view{} : text.substr(restAt);
  return words;
}

// Appends " tag value" (without the blank in front for the first field);
// nothing for an unknown ("?") value.
void AddField(std::string& tagged, const char* tag, std::string_view value) {
  if (value == "?") return;
  if (!tagged.empty()) tagged += ' ';
  tagged += tag;
  tagged += value;
}

// An update line read: its tagged line and its type letter (0 when it has none).
struct UpdateEntry {
  std::string tagged;
  char type = 0;
};

std::optional<UpdateEntry> ReadUpdateLine(std::string_view line) {
  if (!IsUpdateLine(line)) return std::nullopt;
  const std::string trimmed = common::TrimControlRight(line);
  std::string_view qth;
  // On DATE CALL[/T] @ HOMEBBS zip ZIP NAME, then the QTH.
  const auto w = Words(trimmed, 8, qth);
  if (w.size() < 8 || w[0] != "On" || w[3] != "@" || common::Upper(w[5]) != "ZIP") return std::nullopt;
  for (const auto& word : w)
    if (!Safe(word)) return std::nullopt;
  if (!Safe(qth)) return std::nullopt;

  const std::string_view date = w[1];
  if (date != "?" && !common::IsCalendarDate(date)) return std::nullopt;
  UpdateEntry entry;
  std::string_view call = w[2];
  if (const auto slash = call.find('/'); slash != std::string_view::npos) {
    const std::string_view type = call.substr(slash + 1);
    if (type.size() != 1 || !IsLetter(type[0])) return std::nullopt;
    entry.type = platform::UpperAscii(type[0]);
    call = call.substr(0, slash);
  }
  if (!common::IsCallsign(call)) return std::nullopt;

  std::string& tagged = entry.tagged;
  AddField(tagged, "C~", common::Upper(call));
  AddField(tagged, "Q~", common::Upper(w[4]));
  AddField(tagged, "O~", date);
  AddField(tagged, "N~", w[7]);
  AddField(tagged, "Z~", w[6]);
  if (!qth.empty()) AddField(tagged, "L~", qth);
  return entry;
}

}  // namespace

bool IsUpdateLine(std::string_view line) { return line.starts_with("On "); }

std::optional<std::string> TaggedFromUpdateLine(std::string_view line) {
  auto entry = ReadUpdateLine(line);
  if (!entry) return std::nullopt;
  return std::move(entry->tagged);
}

bool IsSecondHandUpdateLine(std::string_view line) {
  const auto entry = ReadUpdateLine(line);
  return entry && entry->type != 0 && entry->type != 'U';
}

}  // namespace merge
