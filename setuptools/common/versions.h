// File versions: the build stamps each binary with an ELF note of four 16-bit
// parts (owner "QEL", type 1), read from the file without loading it. Files
// without a stamp compare by their last-write time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace setuptools {

using FileVersion = std::array<std::uint16_t, 4>;  // major, minor, release, build

std::optional<FileVersion> GetFixedFileVersion(const std::filesystem::path& file);
std::optional<std::filesystem::file_time_type> GetFileWriteTime(const std::filesystem::path& file);
// "a.b.c.d", or "" without a stamp.
std::string GetFileVersionText(const std::filesystem::path& file);

enum CompareResult { kUndecidable = 0, kFirstNewer = 1, kFirstOlder = 2, kEqual = 3 };
// Stamps first (high 32 bits, then low 32 bits, unsigned), else write times.
int CompareFileVersions(const std::filesystem::path& first, const std::filesystem::path& second);

// What the file operations report and start; tests replace each part.
struct SetupEnv {
  // A message; `always` ones are shown, the others only with "showcomp".
  std::function<void(const std::string& text, bool always)> message = [](const std::string&, bool) {};
  // Starts a program without a shell and waits; its exit code, -1 when it
  // cannot start.
  std::function<int(const std::vector<std::string>& argv)> run;
  std::function<void()> step = [] {};  // one step of the gauge
  std::filesystem::path regsvr;        // the tree's registration program
};

// Runs argv[0] with its arguments and waits for it.
int RunAndWait(const std::vector<std::string>& argv);

// Copies into a new file beside the target, then renames it over the target,
// so a link to the old file is never written through; keeps the source's
// time. Advances the gauge.
bool CopyFileWithProgress(const std::filesystem::path& source, const std::filesystem::path& target, SetupEnv& env);

// Copies when the target is missing or the source is newer or undecidable;
// with `registerIt` registers the target afterwards.
void CopyIfNewer(const std::filesystem::path& source, const std::filesystem::path& target, bool registerIt,
                 SetupEnv& env);

}  // namespace setuptools
