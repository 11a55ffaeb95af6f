// Message texts, the BIDs a message file holds, and the copy that stages the
// outbox's next content.
#include "server/outbox.h"

#include "platform/files.h"
#include "server/bbs_message.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace merge {
namespace {

constexpr size_t kPiece = 1 << 16;

}  // namespace

std::string StationBid(int64_t number, const std::string& station) { return std::to_string(number) + "_" + station; }

// Title and body go in as they stand. A body line "/EX" would end the message early for a reader,
// so the caller must keep such lines out.
std::string MessageText(const OutMessage& m) {
  std::string text = std::string("S") + m.type + " " + m.to + " @ " + m.at + " < " + m.from + " $" + m.bid + "\r\n";
  text += m.title + "\r\n";
  for (const std::string& line : m.lines) text += line + "\r\n";
  return text + "/EX\r\n";
}

void ForEachBidIn(const std::string& fileName, const std::function<void(std::string_view bid)>& take) {
  if (!platform::files::Exists(fileName)) return;
  platform::files::ByteReader file(fileName);
  // One splitter serves all the pieces, so an S-line cut at a 65536-byte boundary is joined again.
  // A last line without a line end is not handed over.
  MessageLines lines;
  for (uint64_t at = 0; at < file.Length(); at += kPiece) {
    lines.Feed(file.Read(at, kPiece), at, [&](std::string_view line, uint64_t) {
      if (OpensMessage(line))
        if (const auto s = ParseSLine(line); s && !s->bid.empty()) take(s->bid);
      return true;
    });
  }
}

bool OutboxFree(const std::string& outbox) {
  const auto length = platform::files::Length(outbox);
  return !length || *length == 0;
}

void CopyWhole(const std::string& from, const std::string& to) {
  // The source is opened first, so a failure there leaves the target's side untouched. The
  // directory is synced after `Commit`, because the replaced name is flushed to disk with the
  // directory and not with the file's bytes.
  platform::files::ByteReader file(from);
  const std::string path = platform::files::WritePath(to);
  platform::files::SweepTemporaryFiles(path);
  platform::files::Replacement copy(path, to);
  for (uint64_t at = 0; at < file.Length(); at += kPiece) copy.Write(file.Read(at, kPiece));
  copy.Commit();
  platform::files::SyncDirectory(path);
}

}  // namespace merge
