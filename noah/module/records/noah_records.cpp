/*
 * Converts fitting records and descriptors between fixed-size byte buffers and memory, and turns
 * format-200 audiogram bytes into tables of levels and markers. Decoding a record goes in order
 * through size, memory count, field copy and range checks, and the caller's record is assigned
 * only after all of them pass. Encoding applies none of those checks, so an out-of-range record is
 * written as it stands and refused when read back. The audiogram reader refuses nothing: it skips
 * the curves and points it can't use and leaves their cells as they were.
 */
#include "noah_records.h"

#include <algorithm>

namespace noah::records {

namespace {

// Little-endian cursor over a fixed-size buffer; the callers stay inside it.
class Writer {
 public:
  // Keeps a reference, so the vector must outlive the writer and already have its full size;
  // nothing here grows it.
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void U8(std::size_t at, uint8_t v) { out_[at] = v; }
  void U16(std::size_t at, uint16_t v) {
    out_[at] = uint8_t(v);
    out_[at + 1] = uint8_t(v >> 8);
  }
  void I32(std::size_t at, int32_t v) {
    // Shifting the unsigned form keeps negative values exact: -99 is 0xFFFFFF9D and is stored as
    // 9D FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out_[at + i] = uint8_t(u >> (8 * i));
  }
  template <std::size_t N>
  void I32s(std::size_t at, const std::array<int32_t, N>& values) {
    for (std::size_t i = 0; i < N; ++i) I32(at + 4 * i, values[i]);
  }

 private:
  std::vector<uint8_t>& out_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  uint8_t U8(std::size_t at) const { return in_[at]; }
  uint16_t U16(std::size_t at) const { return uint16_t(in_[at] | (in_[at + 1] << 8)); }
  // The cast restores the sign: bytes FE FF read as 0xFFFE, which becomes -2.
  int16_t I16(std::size_t at) const { return static_cast<int16_t>(U16(at)); }
  int32_t I32(std::size_t at) const {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(in_[at + i]) << (8 * i);
    return static_cast<int32_t>(u);
  }
  template <std::size_t N>
  void I32s(std::size_t at, std::array<int32_t, N>& values) const {
    for (std::size_t i = 0; i < N; ++i) values[i] = I32(at + 4 * i);
  }

 private:
  std::span<const uint8_t> in_;
};

// Field offsets in the struct double as stored offsets. The header's static_asserts pin them, so a
// moved field stops the build instead of shifting the data.
#define AT(field) offsetof(TNoahFittingRecord, field)

}  // namespace

// Checks in a fixed order and reports the first group that fails: a record with both a bad
// parameter and a bad version is reported for the parameter. The returned views point at string
// literals and stay valid after the call.
std::string_view FieldOutOfRange(const TNoahFittingRecord& rec) {
  auto outside = [](int32_t v) { return v < kMinParamValue || v > kMaxParamValue; };
  auto any = [&](const auto& values) { return std::any_of(values.begin(), values.end(), outside); };
  bool params = any(rec.Memory5LowParams);
  for (const auto& m : rec.LowParams) params = params || any(m);
  for (const auto& m : rec.HighParams) params = params || any(m);
  if (params) return "a parameter value";
  // Codes 0..3 name table rows; the later ones are kept whole.
  for (int i = 0; i < 4; ++i)
    if (rec.DeviceCodes[i] < 0 || rec.DeviceCodes[i] > 0xFFFF) return "a device code";
  if (rec.Version > kRecordVersion) return "the version";
  // A stored byte of 0x80 or more decodes as a negative flag value, so both ends need a test: 0xFF
  // arrives as -1.
  if (rec.SessionFlags < 0 || rec.SessionFlags > 15) return "the session flag word";
  return {};
}

RecordRefusal DecodeFittingRecord(std::span<const uint8_t> bytes, TNoahFittingRecord& out, std::string_view* field) {
  if (bytes.size() < kFittingRecordSize) return RecordRefusal::TooShort;
  // Surplus bytes are cut off here. The last field read ends at 10,756 + 4 * 17 = 10,824, exactly
  // the size just checked.
  const Reader r(bytes.first(kFittingRecordSize));
  // Field 0 is the memory count. It is checked before the copy, so a record with a bad count and a
  // bad parameter gives MemoryCount, and `field` is not written.
  const int32_t memoryCount = r.I32(AT(SideDeviceInfo));
  if (memoryCount < 0 || memoryCount > kMaxMemoryCount) return RecordRefusal::MemoryCount;

  TNoahFittingRecord rec;
  // Memory m starts at 4 * 301 * m, so memory 3 is at byte 3,612.
  for (int m = 0; m < kRecordFullMemories; ++m) r.I32s(AT(LowParams) + 4 * kLowValues * m, rec.LowParams[m]);
  r.I32s(AT(DeviceCodes), rec.DeviceCodes);
  rec.Version = r.U16(AT(Version));
  // The Zero fields are taken as read and not checked for zero, so encoding gives back the same
  // bytes.
  rec.Zero6062 = r.U8(AT(Zero6062));
  rec.BinauralFlag = static_cast<int8_t>(r.U8(AT(BinauralFlag)));
  rec.SessionFlags = static_cast<int8_t>(r.U8(AT(SessionFlags)));
  rec.Zero6065 = r.U8(AT(Zero6065));
  rec.SideSettingWord = r.I16(AT(SideSettingWord));
  for (int i = 0; i < kSettingBytes; ++i) rec.SideSettingBytes[i] = r.U8(AT(SideSettingBytes) + i);
  rec.Zero6074 = {r.U8(AT(Zero6074)), r.U8(AT(Zero6074) + 1)};
  r.I32s(AT(Memory5LowParams), rec.Memory5LowParams);
  for (int m = 0; m < kHighMemories; ++m) r.I32s(AT(HighParams) + 4 * kHighValues * m, rec.HighParams[m]);
  r.I32s(AT(SideDeviceInfo), rec.SideDeviceInfo);
  rec.Zero10600 = r.I32(AT(Zero10600));
  r.I32s(AT(SideSettingRowA), rec.SideSettingRowA);
  rec.Zero10644 = r.I32(AT(Zero10644));
  r.I32s(AT(SideSettingRowB), rec.SideSettingRowB);
  r.I32s(AT(MemIndicatorLevels), rec.MemIndicatorLevels);
  r.I32s(AT(MemoryTargetRule), rec.MemoryTargetRule);
  // `field` may be null and is written only here; on success or another refusal it keeps the
  // caller's value.
  if (const std::string_view bad = FieldOutOfRange(rec); !bad.empty()) {
    if (field) *field = bad;
    return RecordRefusal::OutOfRange;
  }
  out = rec;
  return RecordRefusal::None;
}

// Mirrors the decoder field by field, and the two must change together or a field is lost on the
// round trip. The fields cover the 10,824 bytes without gaps.
std::vector<uint8_t> EncodeFittingRecord(const TNoahFittingRecord& rec) {
  std::vector<uint8_t> bytes(kFittingRecordSize, 0);
  Writer w(bytes);
  for (int m = 0; m < kRecordFullMemories; ++m) w.I32s(AT(LowParams) + 4 * kLowValues * m, rec.LowParams[m]);
  w.I32s(AT(DeviceCodes), rec.DeviceCodes);
  w.U16(AT(Version), rec.Version);
  w.U8(AT(Zero6062), rec.Zero6062);
  w.U8(AT(BinauralFlag), static_cast<uint8_t>(rec.BinauralFlag));
  w.U8(AT(SessionFlags), static_cast<uint8_t>(rec.SessionFlags));
  w.U8(AT(Zero6065), rec.Zero6065);
  w.U16(AT(SideSettingWord), static_cast<uint16_t>(rec.SideSettingWord));
  for (int i = 0; i < kSettingBytes; ++i) w.U8(AT(SideSettingBytes) + i, rec.SideSettingBytes[i]);
  w.U8(AT(Zero6074), rec.Zero6074[0]);
  w.U8(AT(Zero6074) + 1, rec.Zero6074[1]);
  w.I32s(AT(Memory5LowParams), rec.Memory5LowParams);
  for (int m = 0; m < kHighMemories; ++m) w.I32s(AT(HighParams) + 4 * kHighValues * m, rec.HighParams[m]);
  w.I32s(AT(SideDeviceInfo), rec.SideDeviceInfo);
  w.I32(AT(Zero10600), rec.Zero10600);
  w.I32s(AT(SideSettingRowA), rec.SideSettingRowA);
  w.I32(AT(Zero10644), rec.Zero10644);
  w.I32s(AT(SideSettingRowB), rec.SideSettingRowB);
  w.I32s(AT(MemIndicatorLevels), rec.MemIndicatorLevels);
  w.I32s(AT(MemoryTargetRule), rec.MemoryTargetRule);
  return bytes;
}

#undef AT

// Looks at the first byte left out: if it continues a character, the cut would split that
// character. With two three-byte characters and a limit of 4, the end moves from 4 to 3. The
// result is a view into the caller's text, not a copy.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // Step back over continuation bytes to the start of the character that
  // would be split.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::vector<uint8_t> EncodeDescriptor(std::string_view description, std::string_view serial) {
  // The zero fill supplies the terminators: each text is cut one byte short of its field, to 40
  // and 20 bytes, so a NUL follows it.
  std::vector<uint8_t> bytes(kDescriptorSize, 0);
  const std::string_view d = CutUtf8(description, sizeof(TNoahFittingDescriptor::Description) - 1);
  const std::string_view s = CutUtf8(serial, sizeof(TNoahFittingDescriptor::Serial) - 1);
  std::copy(d.begin(), d.end(), bytes.begin() + offsetof(TNoahFittingDescriptor, Description));
  std::copy(s.begin(), s.end(), bytes.begin() + offsetof(TNoahFittingDescriptor, Serial));
  return bytes;
}

// Zero bytes are skipped and don't end the text, so characters after an inner zero are joined to
// those before it. The tail after the serial field isn't needed.
std::optional<std::string> SerialFromDescriptor(std::span<const uint8_t> bytes) {
  constexpr std::size_t from = offsetof(TNoahFittingDescriptor, Serial);
  constexpr std::size_t to = from + sizeof(TNoahFittingDescriptor::Serial);  // 133
  if (bytes.size() < to) return std::nullopt;
  std::string serial;
  for (std::size_t i = from; i < to; ++i)
    if (bytes[i] != 0) serial.push_back(static_cast<char>(bytes[i]));
  return serial;
}

// ---- Audiogram ---------------------------------------------------------------

AudiogramReading::AudiogramReading() {
  // Only the levels get a fill value. The marker tables stay at 0, which is also a code the marker
  // rules return, so a 0 alone doesn't show that a point was read.
  for (auto& side : Rows)
    for (auto& row : side) row.fill(kNoLevel);
}

// Statuses 1 and 2 give 1 when neither word is negative and at least one is above zero: (0, 1)
// gives 1, while (0, 0) and (-1, 5) give 0. Statuses 3 and 4 accept two zeros as well.
int32_t AirMarkerCode(int s, int a, int b) {
  switch (s) {
    case 1:
    case 2: return ((a >= 0 && b > 0) || (a > 0 && b >= 0)) ? 1 : 0;
    case 3: return (a >= 0 && b >= 0) ? 3 : 2;
    case 4: return (a >= 0 && b >= 0) ? 5 : 4;
    default: return kNoMarker;
  }
}

// With a count of 1, statuses 1 and 2 need both words above zero. With a larger count b >= 0 is
// enough and a is ignored: (-1, 0) gives 1. Status 4 has no bone code.
int32_t BoneMarkerCode(int s, int a, int b, int curveCount) {
  switch (s) {
    case 1:
    case 2: return ((a > 0 && b > 0) || (b >= 0 && curveCount > 1)) ? 1 : 0;
    case 3: return b > 0 ? 3 : 2;
    default: return kNoMarker;
  }
}

namespace {

// Only exact matches count: 1000 gives 4, 3500 gives -1.
int FrequencyIndex(int hz) {
  const auto it = std::find(kAudiogramHz.begin(), kAudiogramHz.end(), hz);
  return it == kAudiogramHz.end() ? -1 : int(it - kAudiogramHz.begin());
}

struct Point {
  int index;  // frequency index
  int32_t db;
  int a, b, status;
};

// The curve's points at the audiometric frequencies with a plausible level;
// every other point is skipped.
template <class F>
void ForEachPoint(const Reader& r, std::size_t base, F&& f) {
  using namespace curve_layout;
  for (int p = 0; p < kCurvePoints; ++p) {
    const std::size_t at = base + kPoints + kPointSize * p;
    const int hz = r.I16(at);
    // An unused slot is passed over, not taken as the end, so later points are still read.
    if (hz == kNoPoint) continue;
    const int index = FrequencyIndex(hz);
    if (index < 0) continue;
    const int32_t db = r.I16(at + 2) / 10;  // truncated toward zero
    // The limits apply to whole dB after truncation: 1309 tenths is 130 and passes, 1310 is 131
    // and is skipped.
    if (db < kMinLevelDb || db > kMaxLevelDb) continue;
    f(Point{index, db, r.I16(at + 4), r.I16(at + 6), r.I16(at + 8)});
  }
}

}  // namespace

AudiogramReading ReadAudiogram200(std::span<const uint8_t> bytes) {
  using namespace curve_layout;
  AudiogramReading out;
  const Reader r(bytes);
  // The division drops a partial curve: 891 bytes give one curve.
  const int curves = int(bytes.size() / kCurveSize);
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < std::min(curves, kFirstListCurves); ++c) {
      const std::size_t base = kCurveSize * c;
      const int kind = r.I16(base + kKind);
      // Side 0 takes kinds 2 and 11 as air and 5 as bone; side 1 takes 3 and 12 as air and 6 as
      // bone.
      const bool air = kind == side + 2 || kind == side + 11;
      const bool bone = kind == side + 5;
      if ((!air && !bone) || r.I16(base + kTestKind) != kThresholdTest) continue;
      const int count = r.I16(base + kCount);
      ForEachPoint(r, base, [&](const Point& p) {
        const int32_t code = air ? AirMarkerCode(p.status, p.a, p.b) : BoneMarkerCode(p.status, p.a, p.b, count);
        (air ? out.AirMarkerCodes : out.BoneMarkerCodes)[side][p.index] = code;
        // The marker is stored even when it is kNoMarker, but the level is then left alone. Where
        // several curves fill one cell, the last one wins.
        if (code != kNoMarker) out.Rows[side][air ? 0 : 1][p.index] = p.db;
      });
    }
    // The bound is inclusive, so with 26 curves this reads 24 and 25, and with fewer than 25 it
    // reads none. Test kind, status and words play no part in this list.
    for (int c = kSecondListFirst; c <= std::min(curves - 1, kSecondListLast); ++c) {
      const std::size_t base = kCurveSize * c;
      if (r.I16(base + kKind) != side + 2) continue;
      ForEachPoint(r, base, [&](const Point& p) { out.Rows[side][2][p.index] = p.db; });
    }
  }
  return out;
}

}  // namespace noah::records
