// The host's stored forms of a fitting: the private fitting record of one
// ear, the public descriptor of a device record, and the format-200
// audiogram. The structs are the in-memory form with the stored offsets;
// every byte is read and written by explicit little-endian code, and a reader
// never looks past the bytes it was given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace noah::records {

inline constexpr std::size_t kFittingRecordSize = 10824;
inline constexpr std::size_t kDescriptorSize = 143;
inline constexpr uint16_t kRecordVersion = 4;
inline constexpr int kRecordFullMemories = 5;  // memories 0..4 at the front
inline constexpr int kLowValues = 301;         // parameters 0..300
inline constexpr int kHighValues = 100;        // parameters 301..400
inline constexpr int kHighMemories = 8;
inline constexpr int kDeviceCodes = 10;
inline constexpr int kDeviceInfoFields = 30;
inline constexpr int kSettingRowValues = 10;  // elements 1..10 of the rows
inline constexpr int kSettingBytes = 6;
inline constexpr int kMemorySlots = 17;
inline constexpr int kMaxMemoryCount = 8;  // memories 0..7
// Parameter values as products give them (16 bits, either sign).
inline constexpr int32_t kMinParamValue = -32768, kMaxParamValue = 65535;

struct TNoahFittingRecord {
  std::array<std::array<int32_t, kLowValues>, kRecordFullMemories> LowParams{};  // memory m at 1,204 m
  std::array<int32_t, kDeviceCodes> DeviceCodes{};
  uint16_t Version = 0;
  uint8_t Zero6062 = 0;
  int8_t BinauralFlag = 0;
  int8_t SessionFlags = 0;
  uint8_t Zero6065 = 0;
  int16_t SideSettingWord = 0;
  std::array<uint8_t, kSettingBytes> SideSettingBytes{};  // byte 5 from version 4
  std::array<uint8_t, 2> Zero6074{};
  std::array<int32_t, kLowValues> Memory5LowParams{};                        // version 4
  std::array<std::array<int32_t, kHighValues>, kHighMemories> HighParams{};  // version 4
  std::array<int32_t, kDeviceInfoFields> SideDeviceInfo{};
  int32_t Zero10600 = 0;
  std::array<int32_t, kSettingRowValues> SideSettingRowA{};
  int32_t Zero10644 = 0;
  std::array<int32_t, kSettingRowValues> SideSettingRowB{};
  std::array<int32_t, kMemorySlots> MemIndicatorLevels{};
  std::array<int32_t, kMemorySlots> MemoryTargetRule{};

  bool operator==(const TNoahFittingRecord&) const = default;
};

static_assert(offsetof(TNoahFittingRecord, LowParams) == 0);
static_assert(offsetof(TNoahFittingRecord, DeviceCodes) == 6020);
static_assert(offsetof(TNoahFittingRecord, Version) == 6060);
static_assert(offsetof(TNoahFittingRecord, Zero6062) == 6062);
static_assert(offsetof(TNoahFittingRecord, BinauralFlag) == 6063);
static_assert(offsetof(TNoahFittingRecord, SessionFlags) == 6064);
static_assert(offsetof(TNoahFittingRecord, Zero6065) == 6065);
static_assert(offsetof(TNoahFittingRecord, SideSettingWord) == 6066);
static_assert(offsetof(TNoahFittingRecord, SideSettingBytes) == 6068);
static_assert(offsetof(TNoahFittingRecord, Zero6074) == 6074);
static_assert(offsetof(TNoahFittingRecord, Memory5LowParams) == 6076);
static_assert(offsetof(TNoahFittingRecord, HighParams) == 7280);
static_assert(offsetof(TNoahFittingRecord, SideDeviceInfo) == 10480);
static_assert(offsetof(TNoahFittingRecord, Zero10600) == 10600);
static_assert(offsetof(TNoahFittingRecord, SideSettingRowA) == 10604);
static_assert(offsetof(TNoahFittingRecord, Zero10644) == 10644);
static_assert(offsetof(TNoahFittingRecord, SideSettingRowB) == 10648);
static_assert(offsetof(TNoahFittingRecord, MemIndicatorLevels) == 10688);
static_assert(offsetof(TNoahFittingRecord, MemoryTargetRule) == 10756);
static_assert(sizeof(TNoahFittingRecord) == kFittingRecordSize);

struct TNoahFittingDescriptor {
  std::array<char, 41> Description{};  // NUL-terminated, at most 40 bytes
  std::array<uint8_t, 71> Zero41{};
  std::array<char, 21> Serial{};  // NUL-terminated, at most 20 bytes
  std::array<uint8_t, 10> Zero133{};
};

static_assert(offsetof(TNoahFittingDescriptor, Description) == 0);
static_assert(offsetof(TNoahFittingDescriptor, Zero41) == 41);
static_assert(offsetof(TNoahFittingDescriptor, Serial) == 112);
static_assert(offsetof(TNoahFittingDescriptor, Zero133) == 133);
static_assert(sizeof(TNoahFittingDescriptor) == kDescriptorSize);

enum class RecordRefusal {
  None,
  TooShort,     // fewer than 10,824 bytes
  MemoryCount,  // SideDeviceInfo field 0 outside 0..8
  OutOfRange,   // a field no writer fills that way (FieldOutOfRange)
};

// Reads the first 10,824 bytes; bytes beyond them are not part of the record.
// Anything but None leaves `out` untouched; for OutOfRange `field` (when
// given) names the field.
RecordRefusal DecodeFittingRecord(std::span<const uint8_t> bytes, TNoahFittingRecord& out,
                                  std::string_view* field = nullptr);
// The first field that holds what no writer puts there: parameter values
// beyond 16 bits, a device, technology, circuit or tip code beyond 16 bits,
// a version above 4, session flags beyond their four bits. Empty when none.
std::string_view FieldOutOfRange(const TNoahFittingRecord& record);
std::vector<uint8_t> EncodeFittingRecord(const TNoahFittingRecord& record);

// Texts are UTF-8, cut to their field on a character boundary.
std::vector<uint8_t> EncodeDescriptor(std::string_view description, std::string_view serial);
// The non-zero bytes of offsets 112..132; none when the data stops before 133.
std::optional<std::string> SerialFromDescriptor(std::span<const uint8_t> bytes);
// The longest prefix of at most `maxBytes` that does not split a character.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

// ---- Format-200 audiogram ----------------------------------------------------

inline constexpr std::size_t kCurveSize = 446;
inline constexpr int kFirstListCurves = 18;  // curves 0..17
inline constexpr int kSecondListFirst = 24;  // curves 24..29
inline constexpr int kSecondListLast = 29;
inline constexpr int kCurvePoints = 24;
inline constexpr int kAudiogramFrequencies = 11;
inline constexpr int kAudiogramRowCount = 4;
inline constexpr int32_t kNoLevel = -66;
inline constexpr int32_t kNoMarker = 50;
inline constexpr int kMinLevelDb = -20, kMaxLevelDb = 130;
inline constexpr std::array<int, kAudiogramFrequencies> kAudiogramHz = {125,  250,  500,  750,  1000, 1500,
                                                                        2000, 3000, 4000, 6000, 8000};

namespace curve_layout {
inline constexpr std::size_t kKind = 16;
inline constexpr std::size_t kCount = 18;
inline constexpr std::size_t kTestKind = 60;
inline constexpr std::size_t kPoints = 206;
inline constexpr std::size_t kPointSize = 10;  // Hz, tenths of dB, word A, word B, status
inline constexpr int16_t kNoPoint = -32767;
inline constexpr int16_t kThresholdTest = 2;
}  // namespace curve_layout

using AudiogramRowValues = std::array<int32_t, kAudiogramFrequencies>;

struct AudiogramReading {
  // [side][row]: 0 air, 1 bone, 2 the second list, 3 not filled here.
  std::array<std::array<AudiogramRowValues, kAudiogramRowCount>, 2> Rows{};
  std::array<AudiogramRowValues, 2> AirMarkerCodes{};
  std::array<AudiogramRowValues, 2> BoneMarkerCodes{};
  AudiogramReading();
};

// The marker code of a point by its status and words; `curveCount` is the
// curve's count field, which only the bone rule reads.
int32_t AirMarkerCode(int status, int wordA, int wordB);
int32_t BoneMarkerCode(int status, int wordA, int wordB, int curveCount);

// Reads the whole curves the data holds; a partial last curve is not read.
AudiogramReading ReadAudiogram200(std::span<const uint8_t> bytes);

}  // namespace noah::records
