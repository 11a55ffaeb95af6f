// Fuzz target: the reader of KORNDALE.CFG on any file. Values are upper case,
// trimmed, at most 60 characters; the file type is at most one character.
#include "fuzz_support.h"
#include "platform/run_error.h"
#include "wp/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Scratch::Get().Reset();
  fuzzsupport::Write(common::kConfigFileName, std::string_view(reinterpret_cast<const char*>(data), size));
  common::Settings s;
  std::string last;
  try {
    common::ReadConfiguration(s, last);
  } catch (const platform::RunError&) {
    return 0;
  }
  FUZZ_CHECK(last == common::kConfigFileName, "the file name is not recorded");
  for (const std::string* v : {&s.databaseDir, &s.lookupFile, &s.fileType}) {
    FUZZ_CHECK(v->size() <= 60, "a value longer than 60 characters: " + fuzzsupport::Shown(*v));
    FUZZ_CHECK(v->find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos,
               "a value not in upper case: " + fuzzsupport::Shown(*v));
    FUZZ_CHECK(v->empty() || (v->front() != ' ' && v->back() != ' '), "a value not trimmed: " + fuzzsupport::Shown(*v));
  }
  FUZZ_CHECK(s.fileType.size() <= 1, "a file type of more than one character");
  return 0;
}
