// Writing the outbox: message texts and their atomic append.
#include "merge/outbox.h"

#include <unordered_set>

#include "common/lines.h"
#include "common/text.h"
#include "merge/bbs_message.h"
#include "platform/files.h"

namespace merge {

// Number 42 at station K1ABC gives "42_K1ABC".
std::string StationBid(int64_t number, const std::string& station) { return std::to_string(number) + "_" + station; }

std::string MessageText(const OutMessage& m) {
  std::string text = std::string("S") + m.type + " " + m.to + " @ " + m.at + " < " + m.from + " $" + m.bid + "\r\n";
  text += m.title + "\r\n";
  for (const std::string& line : m.lines) text += line + "\r\n";
  return text + "/EX\r\n";
}

int64_t AppendToOutbox(const std::string& fileName, const std::vector<OutMessage>& messages) {
  // A missing outbox counts as an empty one, so the first append creates it.
  std::string text = platform::files::Exists(fileName) ? platform::files::ReadAll(fileName) : std::string();
  std::unordered_set<std::string> present;  // BIDs of the messages the file holds
  for (const common::LineSpan& span : common::SplitLineSpans(text)) {
    const std::string_view line = std::string_view(text).substr(span.start, span.end - span.start);
    if (OpensMessage(line))
      if (const auto s = ParseSLine(line); s && !s->bid.empty()) present.insert(s->bid);
  }
  int64_t appended = 0;
  std::string added;
  for (const OutMessage& m : messages) {
    // The insert both tests and notes the BID, so a message given twice in one call is added once.
    // Letter case does not tell two given BIDs apart: 42_k1abc after 42_K1ABC is dropped.
    if (!present.insert(common::Upper(m.bid)).second) continue;
    added += MessageText(m);
    ++appended;
  }
  // With nothing new the file is left untouched, and a missing one is not created. Otherwise the
  // old text and the new messages are written together as the whole file.
  if (appended > 0) platform::files::ReplaceAll(fileName, common::AppendLine(text, added));
  return appended;
}

}  // namespace merge
