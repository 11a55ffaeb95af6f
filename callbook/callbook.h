// The callbook that answers Korndale's multiplex requests: the installation
// check and the lookup, newer-callsign and older-callsign requests, from the
// plain-text callbook file that SAMDATA names (its format: README, "The callbook file").
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/multiplex.h"

namespace callbook {

struct Entry {
  std::string callsign;    // upper case
  std::string name;
  std::string city;
  std::string state;
  std::string zipCode;
  std::string formerCall;  // upper case, may be empty
};

// One line of a callbook file, without its line end.
struct ParsedLine {
  enum class Kind { Entry, Skip, Bad } kind = Kind::Skip;  // Skip: a comment or a blank line
  Entry entry;
  std::string why;  // for Bad
};
ParsedLine ParseLine(std::string_view line);

// The index of former callsigns while a file is checked, and its entries.
class FormerList;
struct FormerIndexEntry;

class FileCallbook : public platform::MultiplexHandler {
 public:
  // Opens a callbook file and checks it. When the index of former callsigns
  // beside it (path + ".idx") is missing or does not match the file, the whole
  // file is checked and the index built anew (kept in memory when it cannot be
  // written). Gives nullptr when the file cannot be read (`problem` empty) or
  // is not a sound callbook (`problem` says where and why).
  static std::unique_ptr<FileCallbook> Open(const std::string& path, uint8_t multiplexNumber, std::string& problem);
  ~FileCallbook() override;
  FileCallbook(const FileCallbook&) = delete;
  FileCallbook& operator=(const FileCallbook&) = delete;

  // Answers only on its own multiplex number, and only while its file is
  // there; a file changed since it was opened is opened and checked again.
  uint16_t Interrupt2F(uint16_t ax, std::span<const uint8_t> request, std::span<uint8_t> answer) override;

  // The entry of a callsign, and the entry whose former callsign is the one given.
  std::optional<Entry> Find(std::string_view callsign);
  std::optional<Entry> FindByFormer(std::string_view formerCall);

  // The former callsigns the index holds.
  uint64_t formerCount() const { return formerCount_; }

  // Why the callbook stopped answering after its file changed; empty while it answers.
  const std::string& problem() const { return problem_; }

 private:
  explicit FileCallbook(std::string path);
  bool Load(std::string& problem);
  void Unload();
  bool Current();
  // The line that starts at `offset`, read into `buffer`, and where the next one starts.
  // `buffer` has room for a longest line with its CR LF (kLineBufferSize).
  std::optional<std::string_view> LineAt(uint64_t offset, char* buffer, uint64_t* next);
  // Notes why the file no longer answers when it has gone or cannot be opened.
  void NoteGone(int error);

  std::string path_;
  uint8_t multiplexNumber_ = 0x99;
  int fd_ = -1;
  struct stat loaded_ {};  // the file as it was opened
  bool sound_ = false;     // the file as opened is a sound callbook
  std::string problem_;
  int openError_ = 0;      // errno of the last open that failed
  // The index of former callsigns, sorted: mapped from its file or held here.
  void* mapped_ = nullptr;
  size_t mappedSize_ = 0;
  std::unique_ptr<FormerList> held_;  // the index when it is not mapped
  const FormerIndexEntry* former_ = nullptr;
  uint64_t formerCount_ = 0;
};

// The callbook of SAMDATA, answering on the multiplex number that SAMAPI
// selects; nullptr when SAMDATA is unset, its file cannot be read, SAMAPI
// selects a number above 255, or the file is not a sound callbook (then
// `problem`, when given, says why).
std::unique_ptr<FileCallbook> FromEnvironment(std::string* problem = nullptr);

}  // namespace callbook
