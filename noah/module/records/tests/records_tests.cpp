/*
 * Checks the record, descriptor and audiogram code against offsets and results written out by
 * hand, then feeds seeded random bytes to the readers. The round-trip test also compares encoded
 * bytes at literal offsets, because an offset mistake shared by encoder and decoder would cancel
 * out in the round trip alone. The audiogram tests build their input with CurveBuilder and compare
 * single cells of the result. Table-driven cases put their name or inputs into the failure
 * message.
 */
#include <gtest/gtest.h>

#include <random>

#include "audiogram_builder.h"
#include "noah_records.h"

namespace noah::records {
namespace {

using testing::CurveBuilder;
using testing::TestPoint;

// Overwrites one stored word of a raw record, so a test can set a value without going through the
// encoder.
void PutI32(std::vector<uint8_t>& b, std::size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}

// ---- Fitting record ----------------------------------------------------------

TEST(FittingRecord, EveryFieldRoundTripsAtItsOffset) {
  TNoahFittingRecord rec;
  // Several values here sit in the last element of their array, such as HighParams[7][99] and
  // MemIndicatorLevels[16], so a wrong count or stride would lose or move them.
  rec.LowParams[3][7] = -99;
  // 70000 needs more than 16 bits. It is allowed in the last code, since only codes 0..3 are
  // range-checked, and shows that the full word is stored.
  rec.DeviceCodes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 70000};
  rec.Version = 4;
  rec.BinauralFlag = -1;
  rec.SessionFlags = 9;
  rec.SideSettingWord = -2;
  rec.SideSettingBytes = {1, 2, 3, 4, 5, 250};
  rec.Memory5LowParams[300] = 12;
  rec.HighParams[7][99] = -5;
  // This element is the memory count, and 8 is the highest the decoder accepts.
  rec.SideDeviceInfo[0] = 8;
  rec.SideSettingRowA[9] = 44;
  rec.SideSettingRowB[0] = 45;
  rec.MemIndicatorLevels[16] = 3;
  rec.MemoryTargetRule[0] = 17;
  const std::vector<uint8_t> bytes = EncodeFittingRecord(rec);
  ASSERT_EQ(bytes.size(), kFittingRecordSize);
  // Each offset is the field's base plus 4 bytes per element: LowParams[3][7] is at 1204 * 3 + 28
  // = 3,640.
  struct {
    std::size_t at;
    int32_t value;
  } const words[] = {{1204 * 3 + 28, -99}, {6020 + 36, 70000}, {6076 + 1200, 12}, {7280 + 400 * 7 + 396, -5},
                     {10480, 8},           {10604 + 36, 44},   {10648, 45},       {10688 + 64, 3},
                     {10756, 17}};
  for (const auto& w : words) {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= int32_t(uint32_t(bytes[w.at + i]) << (8 * i));
    EXPECT_EQ(v, w.value) << "offset " << w.at;
  }
  EXPECT_EQ(bytes[6060], 4);
  // Signed fields are stored in two's complement: -1 in one byte is FF, and -2 in two bytes is FE
  // FF.
  EXPECT_EQ(bytes[6063], 0xFF);
  EXPECT_EQ(bytes[6066], 0xFE);
  EXPECT_EQ(bytes[6067], 0xFF);
  EXPECT_EQ(bytes[6073], 250);

  TNoahFittingRecord back;
  ASSERT_EQ(DecodeFittingRecord(bytes, back), RecordRefusal::None);
  // The comparison covers every field, so it also catches a value that landed in a field left at
  // zero.
  EXPECT_EQ(back, rec);
}

TEST(FittingRecord, RefusesShortRecordsAndImpossibleMemoryCounts) {
  // An all-zero record is valid, so the two words set below are the only content that matters.
  std::vector<uint8_t> good(kFittingRecordSize, 0);
  PutI32(good, 10480, 8);
  PutI32(good, 6020, 77);
  std::vector<uint8_t> longer = good;
  // The extra byte must not cause a refusal, as only the record's own length is read.
  longer.push_back(0xAB);
  std::vector<uint8_t> nine = good, negative = good;
  PutI32(nine, 10480, 9);
  PutI32(negative, 10480, -1);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    RecordRefusal want;
  } const cases[] = {
      {"one byte", std::vector<uint8_t>(1, 0), RecordRefusal::TooShort},
      {"one byte short", std::vector<uint8_t>(kFittingRecordSize - 1, 0), RecordRefusal::TooShort},
      {"empty", {}, RecordRefusal::TooShort},
      {"one byte longer", longer, RecordRefusal::None},
      {"memory count 9", nine, RecordRefusal::MemoryCount},
      {"memory count -1", negative, RecordRefusal::MemoryCount},
      {"memory count 8", good, RecordRefusal::None},
  };
  for (const Case& c : cases) {
    TNoahFittingRecord out;
    // A successful decode can't produce -5, because a negative device code is refused. Finding it
    // afterwards shows that the output was not assigned; 77 shows that it was.
    out.DeviceCodes[0] = -5;  // untouched on refusal
    EXPECT_EQ(DecodeFittingRecord(c.bytes, out), c.want) << c.name;
    EXPECT_EQ(out.DeviceCodes[0], c.want == RecordRefusal::None ? 77 : -5) << c.name;
  }
}

TEST(FittingRecord, RefusesFieldsNoWriterFillsThatWay) {
  // The values sit on the limits themselves: parameters 65535 and -32768, flags 15, version 4. The
  // first case shows that these are accepted, and several others go just one step past them.
  TNoahFittingRecord good;
  good.Version = 4;
  good.LowParams[0][0] = -99;
  good.HighParams[7][99] = 65535;
  good.Memory5LowParams[0] = -32768;
  good.DeviceCodes = {12, 3, 51, 2, 0, 0, 0, 0, 0, 70000};  // later codes are kept whole
  good.SessionFlags = 15;
  good.BinauralFlag = -1;
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each one spoils a
    // single field.
    void (*spoil)(TNoahFittingRecord&);
    std::string_view field;
  } const cases[] = {
      {"as written", [](TNoahFittingRecord&) {}, ""},
      {"a memory 0 value", [](TNoahFittingRecord& r) { r.LowParams[0][300] = 65536; }, "a parameter value"},
      {"a memory 5 value", [](TNoahFittingRecord& r) { r.Memory5LowParams[7] = -32769; }, "a parameter value"},
      {"a high value", [](TNoahFittingRecord& r) { r.HighParams[3][0] = 1 << 20; }, "a parameter value"},
      {"the tip code", [](TNoahFittingRecord& r) { r.DeviceCodes[3] = -1; }, "a device code"},
      {"the model code", [](TNoahFittingRecord& r) { r.DeviceCodes[0] = 0x10000; }, "a device code"},
      {"version 5", [](TNoahFittingRecord& r) { r.Version = 5; }, "the version"},
      {"session flags 16", [](TNoahFittingRecord& r) { r.SessionFlags = 16; }, "the session flag word"},
      {"session flags -1", [](TNoahFittingRecord& r) { r.SessionFlags = -1; }, "the session flag word"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one spoiled field from reaching the next.
    TNoahFittingRecord rec = good;
    c.spoil(rec);
    EXPECT_EQ(FieldOutOfRange(rec), c.field) << c.name;
    TNoahFittingRecord out;
    // Starts empty and is not written on success, so one comparison below serves both accepted and
    // refused cases.
    std::string_view field;
    // The spoiled value has to survive encoding for the decoder to see it, and it does: 65536 fits
    // the 32-bit word, and flags of -1 are stored as FF and read back as -1.
    EXPECT_EQ(DecodeFittingRecord(EncodeFittingRecord(rec), out, &field),
              c.field.empty() ? RecordRefusal::None : RecordRefusal::OutOfRange)
        << c.name;
    EXPECT_EQ(field, c.field) << c.name;
  }
}

// ---- Descriptor --------------------------------------------------------------

TEST(Descriptor, TextsAtTheirOffsetsCutOnCharacterBoundaries) {
  // The limit is 40 bytes, and byte 40 is the second half of the last character. The cut steps
  // back to 39 and drops the whole character.
  const std::string forty = std::string(39, 'a') + "\xC3\xA9";  // 41 bytes, the last character 2
  const std::vector<uint8_t> d = EncodeDescriptor(forty, "AB-1234");
  ASSERT_EQ(d.size(), kDescriptorSize);
  // Building the string from a pointer stops at the first NUL, so this also checks the terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data())), std::string(39, 'a'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 112)), "AB-1234");
  // The bytes between the two texts must stay zero.
  for (std::size_t i = 41; i < 112; ++i) ASSERT_EQ(d[i], 0) << i;

  const std::vector<uint8_t> longSerial = EncodeDescriptor("x", std::string(25, '7'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(longSerial.data() + 112)), std::string(20, '7'));
  // Byte 132 is the last of the serial field and must remain as the terminator, even for a text
  // that was cut.
  EXPECT_EQ(longSerial[132], 0);

  // A limit of 4 falls inside the second three-byte character, so only the first is kept. A text
  // that fits exactly is returned whole.
  EXPECT_EQ(CutUtf8("\xE2\x82\xAC\xE2\x82\xAC", 4), "\xE2\x82\xAC");
  EXPECT_EQ(CutUtf8("abc", 3), "abc");
}

TEST(Descriptor, SerialIsTheNonZeroBytesOf112To132) {
  std::vector<uint8_t> d(kDescriptorSize, 0);
  // The bytes just before and just after the field catch a range that is off by one at either end.
  d[111] = 'X';  // outside
  d[112] = 'A';
  d[115] = 'B';
  d[132] = 'C';
  d[133] = 'Y';  // outside
  // The zeros between the letters are dropped, not treated as the end.
  EXPECT_EQ(SerialFromDescriptor(d), "ABC");
  // 133 bytes is the shortest input accepted. With nothing but zeros the result is an empty
  // string, which is different from no result.
  EXPECT_EQ(SerialFromDescriptor(std::vector<uint8_t>(133, 0)), "");
  EXPECT_EQ(SerialFromDescriptor(std::vector<uint8_t>(120, 'Z')), std::nullopt);
  // One byte short of the field's end gives no result, even though all the bytes present are
  // non-zero.
  EXPECT_EQ(SerialFromDescriptor(std::vector<uint8_t>(132, 'Z')), std::nullopt);
}

// ---- Audiogram ---------------------------------------------------------------

TEST(Audiogram, MarkerCodesByStatusAndWords) {
  // One row drives both rules with the same status and words; the count matters to the bone rule
  // alone.
  struct Case {
    int status, a, b, count;
    int32_t air, bone;
  } const cases[] = {
      // s 1 or 2
      {1, 0, 1, 1, 1, 0},
      {2, 1, 0, 1, 1, 0},
      {1, 0, 0, 1, 0, 0},
      {1, -1, 5, 1, 0, 0},
      {1, 1, 1, 1, 1, 1},
      {2, -1, 0, 2, 0, 1},  // bone: B >= 0 with more than one curve
      {2, 0, -1, 2, 0, 0},
      // s 3
      {3, 0, 0, 1, 3, 2},
      {3, -1, 0, 1, 2, 2},
      {3, 0, 1, 1, 3, 3},
      {3, -1, 1, 1, 2, 3},
      // s 4
      {4, 0, 0, 1, 5, 50},
      {4, 0, -1, 1, 4, 50},
      // other
      {0, 1, 1, 1, 50, 50},
      {7, 1, 1, 1, 50, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AirMarkerCode(c.status, c.a, c.b), c.air) << c.status << ' ' << c.a << ' ' << c.b;
    EXPECT_EQ(BoneMarkerCode(c.status, c.a, c.b, c.count), c.bone) << c.status << ' ' << c.a << ' ' << c.b;
  }
}

TEST(Audiogram, CurvesByKindSideAndList) {
  // Of the three points in curve 0 only the first leaves a level: 305 tenths become 30 dB. 3500 Hz
  // is not in the frequency table, and status 7 has no marker code, so its level is not stored.
  const std::vector<uint8_t> bytes = CurveBuilder()
                                         .Curve(0, 2, {{1000, 305}, {3500, 400}, {500, 200, 1, 1, 7}})  // left air
                                         .Curve(1, 11, {{2000, 555}})                // left air, second kind
                                         .Curve(2, 5, {{250, 100, 0, 0, 3}})         // left bone
                                         .Curve(3, 3, {{1000, 600, -1, 0, 3}})       // right air
                                         .Curve(4, 12, {{8000, 700}})                // right air, second kind
                                         .Curve(5, 6, {{4000, 650, 1, 1, 1}})        // right bone
                                         .Curve(6, 2, {{125, 900}}, /*testKind*/ 3)  // not a threshold: ignored
                                         .Curve(7, 4, {{125, 900}})                  // a kind of neither side
                                         .Curve(24, 2, {{6000, 800}})                // left, second list
                                         .Curve(25, 3, {{750, -100}})                // right, second list
                                         .Curve(26, 5, {{750, 300}})  // second list takes kind side + 2 only
                                         .Bytes();
  const AudiogramReading r = ReadAudiogram200(bytes);
  // The index is the position in kAudiogramHz: 4 is 1000 Hz, 6 is 2000 Hz and 10 is 8000 Hz. The
  // kNoLevel cells are those that a skipped point or curve must not have filled.
  struct Cell {
    int side, row, index;
    int32_t level;
  } const cells[] = {
      {0, 0, 4, 30}, {0, 0, 6, 55}, {0, 0, 2, kNoLevel}, {0, 1, 1, 10},       {1, 0, 4, 60},       {1, 0, 10, 70},
      {1, 1, 8, 65}, {0, 2, 9, 80}, {1, 2, 3, -10},      {0, 0, 0, kNoLevel}, {0, 2, 3, kNoLevel},
  };
  for (const Cell& c : cells)
    EXPECT_EQ(r.Rows[c.side][c.row][c.index], c.level) << c.side << ' ' << c.row << ' ' << c.index;
  EXPECT_EQ(r.AirMarkerCodes[0][4], 1);
  EXPECT_EQ(r.AirMarkerCodes[0][2], kNoMarker);  // status 7
  // Status 3 with both words zero gives bone code 2, since 3 needs word b above zero. The level of
  // 10 dB is stored all the same.
  EXPECT_EQ(r.BoneMarkerCodes[0][1], 2);
  // Status 3 with word a at -1 gives 2 instead of 3.
  EXPECT_EQ(r.AirMarkerCodes[1][4], 2);
  EXPECT_EQ(r.BoneMarkerCodes[1][8], 1);
  // No curve fills row 3, so it must equal a freshly constructed one.
  for (int side = 0; side < 2; ++side) EXPECT_EQ(r.Rows[side][3], AudiogramReading().Rows[0][3]);
  // 3500 Hz lands nowhere: only the 1000 Hz cell of the curve is filled.
  int filled = 0;
  for (int32_t v : r.Rows[0][0]) filled += v != kNoLevel;
  // The two cells are 1000 Hz from curve 0 and 2000 Hz from curve 1, both on the left air row.
  EXPECT_EQ(filled, 2);
}

TEST(Audiogram, SkipsImplausibleLevelsAndPartialCurves) {
  // 32760 tenths is 3276 dB, far above the range. -660 is -66 dB, the same number as kNoLevel, and
  // is skipped for being below -20. The other two land on the limits, 1309 by truncation to 130.
  std::vector<uint8_t> bytes = CurveBuilder(2)
                                   .Curve(0, 2, {{1000, 32760}, {2000, -660}, {4000, -200}, {8000, 1309}})
                                   .Curve(1, 3, {{1000, 400}})
                                   .Bytes();
  const AudiogramReading r = ReadAudiogram200(bytes);
  EXPECT_EQ(r.Rows[0][0][4], kNoLevel);
  EXPECT_EQ(r.Rows[0][0][6], kNoLevel);
  EXPECT_EQ(r.AirMarkerCodes[0][4], 0) << "a skipped point sets no marker";
  EXPECT_EQ(r.Rows[0][0][8], -20);
  EXPECT_EQ(r.Rows[0][0][10], 130);
  EXPECT_EQ(r.Rows[1][0][4], 40);

  // 892 bytes become 891, which holds one whole curve. The first curve must still be read.
  bytes.pop_back();  // the second curve is no longer whole
  EXPECT_EQ(ReadAudiogram200(bytes).Rows[1][0][4], kNoLevel);
  EXPECT_EQ(ReadAudiogram200(bytes).Rows[0][0][8], -20);
}

// Random and mangled inputs through every reader: they must neither crash
// nor read outside their input (the sanitizer build checks the latter).
TEST(RecordReaders, SeededMangledInputs) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 rng(20261219);
  const std::vector<uint8_t> audiogram = CurveBuilder().Curve(0, 2, {{1000, 300}}).Curve(24, 3, {{500, 100}}).Bytes();
  int decoded = 0;
  for (int round = 0; round < 400; ++round) {
    // Lengths run from 0 to 11,423, on both sides of the record size.
    const std::size_t length = rng() % (kFittingRecordSize + 600);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    if (round % 2) {
      // Half the rounds from a record that decodes, up to two bytes changed,
      // so that the round trip runs (most changes make a field no writer
      // writes, which is refused).
      bytes = EncodeFittingRecord(TNoahFittingRecord{});
      // Zero changes is possible, which leaves a default record that is sure to decode.
      const int changes = int(rng() % 3);
      for (int flips = 0; flips < changes; ++flips) bytes[rng() % bytes.size()] = uint8_t(rng());
    }
    TNoahFittingRecord rec;
    if (DecodeFittingRecord(bytes, rec) == RecordRefusal::None) {
      ++decoded;
      // Only the record's own length is compared, because the decoder ignores what follows. The
      // match is byte for byte since the Zero fields are kept as read.
      EXPECT_EQ(EncodeFittingRecord(rec), std::vector<uint8_t>(bytes.begin(), bytes.begin() + kFittingRecordSize));
    }
    (void)SerialFromDescriptor(bytes);
    (void)ReadAudiogram200(bytes);
    // The audiogram has 30 * 446 = 13,380 bytes, more than the largest length, so it is cut short
    // every time. Curve 24 is whole only from 11,150 bytes on.
    std::vector<uint8_t> mangled(audiogram.begin(), audiogram.begin() + std::min(audiogram.size(), length));
    // The empty check keeps the modulo from dividing by zero when the length is 0.
    for (int flips = 0; flips < 40 && !mangled.empty(); ++flips) mangled[rng() % mangled.size()] = uint8_t(rng());
    const AudiogramReading r = ReadAudiogram200(mangled);
    // kNoLevel is -66, outside the accepted range, so it has to be allowed separately.
    for (const auto& side : r.Rows)
      for (const auto& row : side)
        for (int32_t v : row) ASSERT_TRUE(v == kNoLevel || (v >= kMinLevelDb && v <= kMaxLevelDb));
  }
  // Without this, the test would still pass if every record were refused.
  EXPECT_GT(decoded, 0) << "no record decoded: the round trip never ran";
}

}  // namespace
}  // namespace noah::records
