/*
 * Finds version stamps inside binaries, orders two files by them, and replaces and registers
 * installed files on that basis. CopyIfNewer is where the parts meet: CompareFileVersions gets
 * both stamps through GetFixedFileVersion, which walks the ELF section table and its notes with
 * bounds-checked reads, and the answer decides whether CopyFileWithProgress runs. A file that
 * cannot be read or parsed gives an empty result, which moves the comparison on to write times and
 * from there to kUndecidable.
 */
#include "versions.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

extern char** environ;

namespace setuptools {

namespace fs = std::filesystem;

namespace {

template <typename T>
bool At(const std::vector<char>& data, std::uint64_t offset, T& out) {
  // Testing the offset first keeps the subtraction from wrapping; adding sizeof(T) to an offset
  // taken from a file could overflow instead.
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, data.data() + offset, sizeof(T));
  return true;
}

// A range of the file; empty when it lies outside.
std::vector<char> ReadRange(std::ifstream& in, std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  // The limit of 16 MiB (1 << 24) is tested before the buffer is allocated, so a header claiming a
  // huge size costs no memory.
  if (offset > fileSize || fileSize - offset < size || size > (1u << 24)) return {};
  std::vector<char> data(size);
  // After a failed read the stream would refuse to seek, so one bad range would spoil the later
  // ones.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(data.data(), static_cast<std::streamsize>(size))) return {};
  return data;
}

// Section headers of a little-endian ELF file, 32 or 64 bit.
struct Section {
  std::uint32_t type = 0;
  std::uint64_t offset = 0, size = 0;
};

// Only the header, the section table and the note sections are read.
std::vector<Section> Sections(std::ifstream& in, std::uint64_t fileSize) {
  std::vector<Section> out;
  const std::vector<char> head = ReadRange(in, 0, 64, fileSize);
  // Byte 5 is the ELF data encoding, 1 for little-endian, which At relies on because it copies
  // bytes unswapped; byte 4 is the class, 2 for 64 bit.
  if (head.size() < 52 ||
      std::memcmp(head.data(),
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      head[5] != 1)
    return out;
  const bool is64 = head[4] == 2;
  std::uint64_t shoff = 0;
  std::uint16_t shentsize = 0, shnum = 0;
  if (is64) {
    if (!At(head, 0x28, shoff) || !At(head, 0x3a, shentsize) || !At(head, 0x3c, shnum)) return out;
  } else {
    std::uint32_t off32 = 0;
    if (!At(head, 0x20, off32) || !At(head, 0x2e, shentsize) || !At(head, 0x30, shnum)) return out;
    shoff = off32;
  }
  // The widened product of two 16-bit values cannot overflow. If it exceeds ReadRange's limit the
  // table is empty and the loop stops at its first entry.
  const std::vector<char> table = ReadRange(in, shoff, std::uint64_t(shnum) * shentsize, fileSize);
  for (std::uint16_t i = 0; i < shnum; ++i) {
    const std::uint64_t h = std::uint64_t(i) * shentsize;
    Section s;
    if (is64) {
      if (!At(table, h + 4, s.type) || !At(table, h + 0x18, s.offset) || !At(table, h + 0x20, s.size)) break;
    } else {
      std::uint32_t off = 0, size = 0;
      if (!At(table, h + 4, s.type) || !At(table, h + 0x10, off) || !At(table, h + 0x14, size)) break;
      s.offset = off;
      s.size = size;
    }
    out.push_back(s);
  }
  return out;
}

constexpr std::uint32_t kShtNote = 7;
constexpr std::uint32_t kVersionNote = 1;

}  // namespace

std::optional<FileVersion> GetFixedFileVersion(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const std::uint64_t fileSize = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  for (const Section& section : Sections(in, fileSize)) {
    if (section.type != kShtNote) continue;
    const std::vector<char> data = ReadRange(in, section.offset, section.size, fileSize);
    std::uint64_t p = 0;
    const std::uint64_t end = data.size();
    while (p + 12 <= end) {
      std::uint32_t namesz = 0, descsz = 0, type = 0;
      At(data, p, namesz);
      At(data, p + 4, descsz);
      At(data, p + 8, type);
      const std::uint64_t name = p + 12;
      // Name and descriptor are each padded to 4 bytes: with p = 0, namesz 4 and descsz 8, the
      // descriptor starts at 16 and the next note at 24. A namesz of 5 would take up 8 bytes.
      const std::uint64_t desc = name + ((std::uint64_t(namesz) + 3) & ~3ull);
      const std::uint64_t next = desc + ((std::uint64_t(descsz) + 3) & ~3ull);
      // A note running past the end gives up this section only; later note sections are still
      // searched.
      if (next > end) break;
      // The owner's four bytes include the terminating zero.
      if (type == kVersionNote && namesz == 4 && std::memcmp(data.data() + name, "QEL", 4) == 0 && descsz == 8) {
        FileVersion v{};
        for (int i = 0; i < 4; ++i) At(data, desc + 2 * i, v[i]);
        return v;
      }
      p = next;
    }
  }
  return std::nullopt;
}

std::optional<fs::file_time_type> GetFileWriteTime(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::error_code ec;
  if (!in || !fs::is_regular_file(file, ec)) return std::nullopt;
  const auto t = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return t;
}

std::string GetFileVersionText(const fs::path& file) {
  const auto v = GetFixedFileVersion(file);
  if (!v) return "";
  return std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." + std::to_string((*v)[2]) + "." +
         std::to_string((*v)[3]);
}

int CompareFileVersions(const fs::path& first, const fs::path& second) {
  const auto a = GetFixedFileVersion(first), b = GetFixedFileVersion(second);
  if (a && b) {
    const auto high = [](const FileVersion& v) { return (std::uint32_t(v[0]) << 16) | v[1]; };
    const auto low = [](const FileVersion& v) { return (std::uint32_t(v[2]) << 16) | v[3]; };
    if (high(*a) != high(*b)) return high(*a) > high(*b) ? kFirstNewer : kFirstOlder;
    if (low(*a) != low(*b)) return low(*a) > low(*b) ? kFirstNewer : kFirstOlder;
    return kEqual;
  }
  // Also reached when just one of the files has a stamp.
  const auto ta = GetFileWriteTime(first), tb = GetFileWriteTime(second);
  if (ta && tb) return *ta < *tb ? kFirstOlder : *ta == *tb ? kEqual : kFirstNewer;
  return kUndecidable;
}

int RunAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the call. posix_spawn does not search PATH, so
  // argv[0] has to be a path.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A program that could not be executed ends with 127 from the child.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program killed by signal 9 gives 137.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool CopyFileWithProgress(const fs::path& source, const fs::path& target, SetupEnv& env) {
  env.step();
  std::error_code ec;
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // The same folder keeps the rename within one file system, and the random suffix keeps two runs
  // from sharing a temporary file.
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".part" + std::to_string(rng()));
  if (!fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec)) return false;
  // copy_file carries the source's permissions over, so a read-only source would give a read-only
  // copy. Errors here and in setting the time are overwritten in ec; the rename alone decides the
  // result.
  fs::permissions(temp, fs::perms::owner_write, fs::perm_options::add, ec);
  fs::last_write_time(temp, fs::last_write_time(source, ec), ec);
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

void CopyIfNewer(const fs::path& source, const fs::path& target, bool registerIt, SetupEnv& env) {
  std::error_code ec;
  const bool exists = fs::exists(target, ec);
  // Relies on the enum's order: kUndecidable (0) and kFirstNewer (1) lead to a copy, kFirstOlder
  // (2) and kEqual (3) do not.
  const bool wanted = !exists || CompareFileVersions(source, target) <= kFirstNewer;
  if (wanted) {
    // Replaced by rename, so a target we cannot delete only matters when the
    // rename fails too.
    if (!CopyFileWithProgress(source, target, env) && exists)
      env.message("Could not update: " + target.string() + ". Using the existing file.", false);
  }
  // Registration does not depend on a copy having been made. env.run has no default, so it may be
  // empty.
  if (registerIt && env.run) {
    const int rc = env.run({env.regsvr.string(), "-s", target.string()});
    if (rc != 0) env.message("Registering failed: " + env.regsvr.string() + " -s " + target.string(), true);
  }
}

}  // namespace setuptools
