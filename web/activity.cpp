// The last lines of a log, read back from its end a piece at a time, so that
// the activity page costs the same for a log of any length.
#include "web/activity.h"

#include "platform/files.h"
#include "wp/lines.h"

namespace web {
namespace {

constexpr uint64_t kPiece = 64 * 1024;

}  // namespace

std::vector<std::string> LastLogLines(const std::string& fileName, size_t count) {
  namespace files = platform::files;
  if (count == 0 || !files::Exists(fileName)) return {};
  files::ByteReader reader(fileName);
  std::string tail;  // the file from `start` to its end as it was opened
  uint64_t start = reader.Length();
  for (;;) {
    const auto spans = common::SplitLineSpans(tail, common::LineRule::Stored, common::HoldsCr(tail));
    // Before `start` the first line may go on: only the lines after it are whole.
    const size_t first = start == 0 || spans.empty() ? 0 : 1;
    if (start == 0 || spans.size() - first >= count) {
      std::vector<std::string> lines;
      for (size_t i = spans.size(); i > first && lines.size() < count; --i)
        lines.emplace_back(tail.substr(spans[i - 1].start, spans[i - 1].end - spans[i - 1].start));
      return lines;
    }
    const uint64_t from = start > kPiece ? start - kPiece : 0;
    tail.insert(0, reader.Read(from, static_cast<size_t>(start - from)));
    start = from;
  }
}

}  // namespace web
