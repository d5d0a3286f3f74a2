// The stored forms of a fitting session: the 37,144-byte image of the session
// globals, the 240-byte header of a session stored as rows, and the two older
// image layouts. Each is read and written by explicit little-endian code at
// the offsets below; the structs are the in-memory form only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fitting {

inline constexpr int kSides = 2;
inline constexpr int kMemories = 8;
inline constexpr int kRowValues = 401;
inline constexpr int kAudiogramPoints = 11;
inline constexpr int kDeviceCodeCount = 10;
inline constexpr int kSideDeviceInfoCount = 30;

using TDeviceCodes = std::array<uint16_t, kDeviceCodeCount>;

struct TSessionImage {
  std::array<std::array<std::array<int32_t, kAudiogramPoints>, 2>, kSides> Audiogram{};  // [side][air, bone]
  std::array<TDeviceCodes, kSides> DeviceCodes{};
  std::array<int32_t, kSides> UclValue{};
  uint16_t Binaural = 0;
  uint16_t ClientFlags = 0;
  uint16_t Version = 0;
  uint16_t Reserved230 = 0;
  std::array<std::array<std::array<int32_t, kRowValues>, kMemories>, kSides> MemoryParams{};
  // Row 0 tinnitus, row 1 UCL curve, rows 2 and 3 reserved.
  std::array<std::array<std::array<int32_t, kAudiogramPoints>, 4>, kSides> ExtraAudiometry{};
  std::array<std::array<uint8_t, 424>, kSides> CarriedBlock{};
  std::array<uint8_t, 9632> Reserved27096{};
  std::array<std::array<int32_t, kSideDeviceInfoCount>, kSides> SideDeviceInfo{};
  std::array<uint8_t, 176> Reserved36968{};

  bool operator==(const TSessionImage&) const = default;
};

struct TSessionHeader {
  std::array<uint8_t, 176> Reserved0{};
  std::array<TDeviceCodes, kSides> DeviceCodes{};
  std::array<uint8_t, 12> Reserved216{};
  uint16_t Version = 4;
  uint16_t Reserved230 = 0;
  std::array<int32_t, kSides> SideID{};

  bool operator==(const TSessionHeader&) const = default;
};

// The older layouts, as stored.
struct TSessionImage9868 {
  std::array<std::array<std::array<int32_t, kAudiogramPoints>, 2>, kSides> Audiogram{};
  std::array<TDeviceCodes, kSides> DeviceCodes{};
  std::array<int32_t, kSides> UclValue{};
  std::array<uint8_t, 12> Unused224{};
  std::array<std::array<std::array<int32_t, 301>, 4>, kSides> Params{};
};

struct TSessionImage23104 {
  std::array<std::array<std::array<int32_t, kAudiogramPoints>, 2>, kSides> Audiogram{};
  std::array<TDeviceCodes, kSides> DeviceCodes{};
  std::array<int32_t, kSides> UclValue{};
  uint16_t Binaural = 0;
  uint16_t ClientFlags = 0;
  uint16_t Version = 0;
  uint16_t Reserved230 = 0;
  std::array<std::array<std::array<int32_t, 301>, 5>, kSides> Params{};
  std::array<std::array<std::array<int32_t, kAudiogramPoints>, 4>, kSides> ExtraAudiometry{};
  std::array<std::array<uint8_t, 424>, kSides> CarriedBlock{};
  std::array<uint8_t, 9632> Unused13472{};
};

namespace session_layout {
inline constexpr std::size_t kImageSize = 37144;
inline constexpr std::size_t kHeaderSize = 240;
inline constexpr std::size_t kImage9868Size = 9868;
inline constexpr std::size_t kImage23104Size = 23104;

inline constexpr std::size_t kAudiogram = 0;
inline constexpr std::size_t kDeviceCodes = 176;
inline constexpr std::size_t kUclValue = 216;
inline constexpr std::size_t kBinaural = 224;
inline constexpr std::size_t kClientFlags = 226;
inline constexpr std::size_t kVersion = 228;
inline constexpr std::size_t kMemoryParams = 232;
inline constexpr std::size_t kExtraAudiometry = 25896;
inline constexpr std::size_t kCarriedBlock = 26248;
inline constexpr std::size_t kSideDeviceInfo = 36728;
inline constexpr std::size_t kHeaderSideID = 232;

// The 9,868-byte layout: 4 memories of 301 values per side from byte 236.
inline constexpr std::size_t k9868Params = 236;
inline constexpr int k9868Memories = 4;
// The 23,104-byte layout: 5 memories of 301 values per side from byte 232.
inline constexpr std::size_t k23104Params = 232;
inline constexpr int k23104Memories = 5;
inline constexpr std::size_t k23104ExtraAudiometry = 12272;
inline constexpr std::size_t k23104CarriedBlock = 12624;
inline constexpr int kLegacyValues = 301;
}  // namespace session_layout

std::vector<uint8_t> EncodeSessionImage(const TSessionImage& image);
// Reads as far as `bytes` goes (at most the image); the rest stays zero.
TSessionImage DecodeSessionImage(std::span<const uint8_t> bytes);

std::vector<uint8_t> EncodeSessionHeader(const TSessionHeader& header);
TSessionHeader DecodeSessionHeader(std::span<const uint8_t> bytes);
// The Version word at offset 228 of a stored value; -1 when it is too short.
int StoredVersion(std::span<const uint8_t> bytes);

TSessionImage9868 DecodeImage9868(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeImage9868(const TSessionImage9868& image);
TSessionImage23104 DecodeImage23104(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeImage23104(const TSessionImage23104& image);

// The older layouts carried into the current image: audiogram, device codes,
// UCL value and their memories (into values 0 to 300); the 23,104-byte layout
// also its binaural and client flags, version, further audiometry and the
// carried block.
TSessionImage FromImage9868(const TSessionImage9868& old);
TSessionImage FromImage23104(const TSessionImage23104& old);

}  // namespace fitting
