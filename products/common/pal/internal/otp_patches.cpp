// The one-time-programmable write enable: a program-word patch chosen by the
// device's hybrid and firmware version, written into program-word memory.
//
// The patch words are installed data, not part of this library: one text
// file per image, "<image>.otp" in the patch folder, holding the image's
// words in decimal (one a line, "#" lines ignored) and a last line
// "checksum <n>", n being the sum of the words modulo 2^32. Wrong words in
// program memory could damage a device for good, so every image of a patch
// is checked (length, 20-bit range, checksum and the words every image of
// its kind begins and ends with) before the first word goes out.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "com/activation.h"
#include "device_requests.h"
#include "pal_device.h"
#include "pal_messages.h"
#include "pal_object.h"

namespace pal {

namespace {

constexpr int kMsgNoPatch = 75;
constexpr LONG kImageAStart = 0x9B00;
constexpr LONG kImageBStart = 0x9900;
constexpr LONG kImageAWords = 371;
constexpr LONG kImageAShortWords = 366;
constexpr LONG kImageBWords = 154;
constexpr std::string_view kNotInstalled =
    "The patch data for this firmware version are not installed. OTP writes cannot be enabled.";
constexpr std::string_view kDamaged =
    "The patch data for this firmware version are damaged. OTP writes cannot be enabled.";

enum class ImageKind { kA, kAShort, kB };

struct PatchRow {
  const char* hybrid;
  int major, minor;
  int fromRevision, toRevision;  // inclusive
  const char* imageA;
  const char* imageB;  // null for a single image
};

constexpr int kAny = 255;

// Tried in order; the first match gives the images, written in order.
constexpr PatchRow kPatchRows[] = {
    {"HX731", 0, 0, 21, 21, "HX731-0.0.21-A", nullptr},
    {"HX731", 0, 0, 27, 27, "HX731-0.0.27-A", nullptr},
    {"HX731", 0, 0, 37, kAny, "HX731-0.0.37-A", nullptr},
    {"HX731", 1, 0, 0, kAny, "HX731-0.0.37-A", nullptr},
    {"HX731", 1, 2, 0, kAny, "HX731-1.2-A", nullptr},
    {"HX732", 0, 1, 10, 10, "HX732-0.1.10-A", "HX732-0.1.10-B"},
    {"HX732", 0, 1, 11, kAny, "HX732-0.1.11-A", "HX732-0.1.11-B"},
    {"HX732", 1, 0, 0, kAny, "HX732-1.0-A", "HX732-1.0-B"},
    {"HX732", 1, 1, 0, kAny, "HX732-1.2-A", "HX732-1.1-B"},
    {"HX732", 1, 2, 0, kAny, "HX732-1.2-A", "HX732-1.2-B"},
    {"HX732", 1, 3, 1, kAny, "HX732-1.3.1-A", "HX732-1.3.1-B"},
    {"HX733", 0, 1, 9, 9, "HX733-0.1.9-A", "HX733-0.1.9-B"},
    {"HX733", 0, 1, 10, 10, "HX733-0.1.10-A", "HX733-0.1.10-B"},
    {"HX733", 0, 1, 11, kAny, "HX733-0.1.11-A", "HX733-0.1.11-B"},
    {"HX733", 1, 0, 0, kAny, "HX733-1.0-A", "HX733-1.0-B"},
    {"HX733", 1, 1, 0, kAny, "HX733-1.2.1-A", "HX733-1.1-B"},
    {"HX733", 1, 2, 1, kAny, "HX733-1.2.1-A", "HX733-1.2.1-B"},
    {"HX733", 1, 3, 0, kAny, "HX733-1.3-A", "HX733-1.3-B"},
};

const PatchRow* FindPatch(const char* hybrid, int major, int minor, int revision) {
  for (const PatchRow& row : kPatchRows)
    if (std::string_view(hybrid) == row.hybrid && major == row.major && minor == row.minor &&
        revision >= row.fromRevision && revision <= row.toRevision)
      return &row;
  return nullptr;
}

bool StartsWith(const std::vector<LONG>& w, std::initializer_list<std::initializer_list<LONG>> choices) {
  std::size_t i = 0;
  for (const auto& allowed : choices) {
    if (i >= w.size() || std::find(allowed.begin(), allowed.end(), w[i]) == allowed.end()) return false;
    ++i;
  }
  return true;
}

bool EndsWith(const std::vector<LONG>& w, std::initializer_list<LONG> tail) {
  return w.size() >= tail.size() && std::equal(tail.begin(), tail.end(), w.end() - LONG(tail.size()));
}

// The words every image of its kind is known to begin and end with.
bool TellingWordsHold(const std::vector<LONG>& w, ImageKind kind, bool firstHybrid) {
  switch (kind) {
    case ImageKind::kAShort:
      return StartsWith(w, {{289379}, {283236}, {369162}, {356628}, {331969}, {525920}}) &&
             EndsWith(w, {0, 59, 518, 0});
    case ImageKind::kA:
      if (firstHybrid)
        return StartsWith(w, {{369162}, {332299}, {266448}, {332122}, {266448}}) && EndsWith(w, {0, 59, 518, 0});
      return StartsWith(w, {{369266, 369778}, {332403, 332915, 332402}, {266448}, {332122}, {266448}}) &&
             EndsWith(w, {0, 59, 518, 0});
    case ImageKind::kB:
      return StartsWith(w, {{369270, 369782, 369783}, {332287}, {3792}, {266440}}) &&
             EndsWith(w, {463105, 518, 267279});
  }
  return false;
}

struct Image {
  LONG start = 0;
  std::vector<LONG> words;
};

// nullopt with *missing set when the file is absent, without it when the
// file does not hold a sound image.
std::optional<Image> LoadImage(const std::string& folder, const char* name, ImageKind kind, bool firstHybrid,
                               bool* missing) {
  *missing = false;
  std::ifstream in(folder + "/" + name + ".otp");
  if (!in) {
    *missing = true;
    return std::nullopt;
  }
  Image image;
  image.start = kind == ImageKind::kB ? kImageBStart : kImageAStart;
  std::optional<uint32_t> checksum;
  uint32_t sum = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (checksum) return std::nullopt;  // nothing may follow the checksum
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "checksum") {
      unsigned long long value = 0;
      if (!(fields >> value) || value > 0xFFFFFFFFull) return std::nullopt;
      checksum = uint32_t(value);
      continue;
    }
    std::size_t used = 0;
    long long word = -1;
    try {
      word = std::stoll(first, &used);
    } catch (...) {
      return std::nullopt;
    }
    if (used != first.size() || word < 0 || word > 0xFFFFF) return std::nullopt;
    image.words.push_back(LONG(word));
    sum += uint32_t(word);
  }
  const LONG expected = kind == ImageKind::kB        ? kImageBWords
                        : kind == ImageKind::kAShort ? kImageAShortWords
                                                     : kImageAWords;
  if (!checksum || *checksum != sum || LONG(image.words.size()) != expected ||
      !TellingWordsHold(image.words, kind, firstHybrid))
    return std::nullopt;
  return image;
}

}  // namespace

std::string CPal::PatchFolder() const { return patchFolder_.empty() ? com::ToolkitFolder() + "/otp" : patchFolder_; }

HRESULT CPal::EnableOTPWrites(IProgrammer2* programmer, EarConstants ear) {
  char hybrid[7] = {};
  int major = 0, minor = 0, revision = 0;
  HRESULT hr = ReadChipVersion(programmer, ear, hybrid, int(sizeof hybrid), &major, &minor, &revision);
  if (FAILED(hr)) return hr;
  const PatchRow* row = FindPatch(hybrid, major, minor, revision);
  if (!row) return PalRaiseMessage(kMsgNoPatch, kPalConfigError);

  const bool firstHybrid = std::string_view(row->hybrid) == "HX731";
  const bool shortA = firstHybrid && row->fromRevision == 21 && row->minor == 0 && row->major == 0;
  std::vector<Image> images;
  const std::string folder = PatchFolder();
  const std::pair<const char*, ImageKind> wanted[] = {{row->imageA, shortA ? ImageKind::kAShort : ImageKind::kA},
                                                      {row->imageB, ImageKind::kB}};
  for (const auto& [name, kind] : wanted) {
    if (!name) continue;
    bool missing = false;
    std::optional<Image> image = LoadImage(folder, name, kind, firstHybrid, &missing);
    if (!image) return PalReportText(missing ? kNotInstalled : kDamaged, kPalConfigError);
    images.push_back(std::move(*image));
  }
  // Every image is written even after a failure; the first failure is kept.
  HRESULT first = S_OK;
  for (const Image& image : images) {
    hr = WriteProgramWords(programmer, ear, 1, image.start, image.words.data(), LONG(image.words.size()));
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

}  // namespace pal
