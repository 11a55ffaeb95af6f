// Whole files for test checks: one file's bytes, and the files of a directory
// as a map from name to content.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace testsupport {

using FileMap = std::map<std::string, std::string>;

// The bytes of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of a directory by name with their bytes, the database lock's file
// (KORNDALE.LCK, left by every writer) aside; none when the directory is missing.
inline FileMap FilesBesideTheLock(const std::filesystem::path& dir) {
  FileMap files;
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename() != "KORNDALE.LCK") files[e.path().filename().string()] = ReadFile(e.path());
  return files;
}

}  // namespace testsupport
