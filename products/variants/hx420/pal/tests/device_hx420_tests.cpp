/*
 * These tests drive the chip layer's live device calls and its scratch memory calls. The device
 * calls go to a recording programmer that supplies canned answers, can be told to fail at a step,
 * and keeps the transfers it was asked for, so exact requests can be compared. The scratch tests
 * need no programmer: InitScratch fixes the areas, ScratchArrayToMemory builds requests from
 * bytes, and MemoryToScratchArray turns them back. Both InitScratch and the layer's own Init must
 * have run before scratch data can be converted.
 */
#include "hx420_test_support.h"
#include "recording_programmer.h"

namespace hx420::test {
namespace {

using pal::testing::RecordedRequest;
using pal::testing::RecordedTransfer;
using pal::testing::RecordingProgrammer;
using pal::testing::Step;

constexpr HRESULT kDevice = MakeHResult(0x800405E9);

class Hx420Device : public PalTest {
 protected:
  void TearDown() override {
    // The base TearDown expects no live objects, so the programmer has to be released before it
    // runs.
    programmer_.Reset();
    PalTest::TearDown();
  }
  com::ComPtr<RecordingProgrammer> programmer_ = com::Make<RecordingProgrammer>();
};

TEST_F(Hx420Device, ToneGeneratorIsOneRegisterCommand) {
  ASSERT_EQ(pal_->EnableToneGenerator(programmer_.Get(), fRight, VARIANT_TRUE), S_OK);
  ASSERT_EQ(pal_->EnableToneGenerator(programmer_.Get(), fRight, VARIANT_FALSE), S_OK);
  EXPECT_EQ(programmer_->Calls(), (std::vector<std::string>{"GetEmpty(1, 0, KC152)", "Write(1, -1)",
                                                            "GetEmpty(1, 0, KC152)", "Write(1, -1)"}));
  // On and off differ only in the sub-address: 8576 is 134 << 6 and 8640 is 135 << 6. Neither
  // carries data.
  const std::vector<RecordedTransfer> expected = {{"Write", 1, -1, {RecordedRequest{1, 8576, true, {}}}},
                                                  {"Write", 1, -1, {RecordedRequest{1, 8640, true, {}}}}};
  EXPECT_EQ(programmer_->Transfers(), expected);
  // A failed write must reach the caller with its own HRESULT.
  programmer_->FailAt(Step::kWrite, E_FAIL);
  EXPECT_EQ(pal_->EnableToneGenerator(programmer_.Get(), fLeft, VARIANT_TRUE), E_FAIL);
}

TEST_F(Hx420Device, VolumeControlLevelScalesByTheFullScaleByte) {
  struct Case {
    int controlByte, reading;
    double value;
  };
  // The reading is divided by the control byte and capped at 1, so 200 over 100 gives 1.0. A
  // control byte of 0 counts as 255, and 51 / 255 gives 0.2.
  for (const Case& c : {Case{255, 128, 128.0 / 255}, Case{100, 200, 1.0}, Case{0, 51, 0.2}}) {
    pal_->State().controlByte = c.controlByte;
    programmer_->Answer(11905, {BYTE(c.reading)});
    double value = -1;
    ASSERT_EQ(pal_->ReadVCLevel(programmer_.Get(), fLeft, &value), S_OK);
    EXPECT_NEAR(value, c.value, 1e-12) << c.controlByte;
  }
  EXPECT_EQ(programmer_->Transfers().back(),
            (RecordedTransfer{"ReadEx", 0, -1, {RecordedRequest{1, 11905, true, {}}}}));
  programmer_->FailAt(Step::kReadEx, E_ACCESSDENIED);
  // A failed read must leave the caller's value alone, which the 7 makes visible.
  double value = 7;
  EXPECT_EQ(pal_->ReadVCLevel(programmer_.Get(), fLeft, &value), E_ACCESSDENIED);
  EXPECT_EQ(value, 7);
}

TEST_F(Hx420Device, LevelDetectorsDecodeTheirSignedCodes) {
  // The first answer, 0x100000, shifted right by three is 131072. The other two are all ones above
  // their zero low bits, which reads as -1 in two's complement. The scale is 524287, or 2^19 - 1.
  programmer_->Answer(12674, {0x10, 0x00, 0x00});
  programmer_->Answer(12546, {0xFF, 0xFF, 0xFF, 0xC0});
  programmer_->Answer(12802, {0xFF, 0xFF, 0xF8});
  double data[3] = {};
  long actual = 0;
  ASSERT_EQ(pal_->ReadLevelDetectors(programmer_.Get(), fLeft, 3, data, &actual), S_OK);
  EXPECT_EQ(actual, 3);
  EXPECT_DOUBLE_EQ(data[0], 131072.0 / 524287);
  EXPECT_DOUBLE_EQ(data[1], -1.0 / 524287);
  EXPECT_DOUBLE_EQ(data[2], -1.0 / 524287);
  // One transfer carries all three reads, two words each, in the order of the results.
  const std::vector<RecordedRequest> reads = {{1, 12674, true, {}}, {1, 12546, true, {}}, {1, 12802, true, {}}};
  EXPECT_EQ(programmer_->Transfers().back().requests, reads);

  double two[2] = {};
  ASSERT_EQ(pal_->ReadLevelDetectors(programmer_.Get(), fLeft, 2, two, &actual), S_OK);
  EXPECT_EQ(actual, 2);

  SAFEARRAY* array = nullptr;
  ASSERT_EQ(pal_->ReadLevelDetectorsSafe(programmer_.Get(), fLeft, 5, &array), S_OK);
  LONG upper = -1;
  SafeArrayGetUBound(array, 1, &upper);
  EXPECT_EQ(upper, 2);
  // The output already holds an array now, and the call refuses it instead of replacing it. The
  // test still owns the first array and destroys it.
  EXPECT_EQ(pal_->ReadLevelDetectorsSafe(programmer_.Get(), fLeft, 5, &array), MakeHResult(0x800A0005));
  SafeArrayDestroy(array);
}

TEST_F(Hx420Device, ScratchAreasFromTheirLength) {
  const int addresses[4] = {480, 992, 1504, 2016};
  // Four areas of 64 bytes hold 256 bytes, so 257 is one too many.
  EXPECT_EQ(pal_->InitScratch(257, 4, addresses), kDevice);
  EXPECT_EQ(ErrorText(), "There is insufficient scratch space available. [QV]");
  struct Case {
    long length;
    std::vector<LONG> subs;
  };
  // Areas fill in order and an odd byte count rounds up to a word. 200 bytes take three full areas
  // and leave 8 bytes, or 4 words; 63 bytes need 32 words.
  for (const Case& c : {Case{200, {(480 << 6) | 32, (992 << 6) | 32, (1504 << 6) | 32, (2016 << 6) | 4}},
                        Case{63, {(480 << 6) | 32}}}) {
    ASSERT_EQ(pal_->InitScratch(c.length, 4, addresses), S_OK);
    com::ComPtr<IUnknown> memory;
    ASSERT_EQ(pal_->GetFull(fScratch, memory.Out()), S_OK);
    std::vector<LONG> subs;
    for (const Request& r : RequestsOf(memory.Get())) subs.push_back(r.subAddress);
    EXPECT_EQ(subs, c.subs) << c.length;
  }
}

TEST_F(Hx420Device, ScratchTransfersCarryTheGivenBytesOnly) {
  CPalHx420 fresh;
  com::ComPtr<IUnknown> memory;
  std::uint8_t data[256];
  for (int k = 0; k < 256; ++k) data[k] = std::uint8_t(k + 1);
  EXPECT_EQ(pal_->ScratchArrayToMemory(10, data, memory.Out()), kDevice);
  EXPECT_EQ(ErrorText(), "Scratch space must be initialized with InitScratch before it can be used. [QV]");
  const int addresses[4] = {480, 992, 1504, 2016};
  // This object has scratch areas but was never given a core, the reverse of the case above.
  ASSERT_EQ(fresh.InitScratch(128, 4, addresses), S_OK);
  EXPECT_EQ(fresh.ScratchArrayToMemory(10, data, memory.Out()), kDevice);
  EXPECT_EQ(ErrorText(), "The QV must be initialized before that method may be used. [QV]");

  ASSERT_EQ(pal_->InitScratch(128, 4, addresses), S_OK);
  ASSERT_EQ(pal_->ScratchArrayToMemory(70, data, memory.Out()), S_OK);
  std::vector<Request> requests = RequestsOf(memory.Get());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].absolute);
  EXPECT_EQ(requests[1].subAddress, (992 << 6) | 32);
  // Of 70 bytes, 64 go to the first area. The remaining six, valued 65 to 70, start the second,
  // which is padded with zeros to its full 64.
  std::vector<BYTE> second(64, 0);
  for (int k = 0; k < 6; ++k) second[k] = BYTE(65 + k);
  EXPECT_EQ(requests[1].data, second);

  // Read back: areas land 64 bytes apart, nothing beyond max is written.
  ASSERT_EQ(pal_->ScratchArrayToMemory(128, data, memory.Out()), S_OK);
  std::uint8_t back[129] = {};
  // The memory holds 128 bytes but the limit is 127, so this marker sits on the first byte that
  // must not be written.
  back[127] = 0xEE;
  long actual = 0;
  ASSERT_EQ(pal_->MemoryToScratchArray(memory.Get(), 127, back, &actual), S_OK);
  EXPECT_EQ(actual, 127);
  EXPECT_EQ(back[64], 65);
  EXPECT_EQ(back[127], 0xEE);

  // A memory without the second area still gives the first, and says so.
  ASSERT_EQ(pal_->InitScratch(128, 4, addresses), S_OK);
  ASSERT_EQ(pal_->ScratchArrayToMemory(64, data, memory.Out()), S_OK);
  ErrorText();
  EXPECT_EQ(pal_->MemoryToScratchArray(memory.Get(), 128, back, &actual), S_OK);
  EXPECT_EQ(actual, 64);
  EXPECT_EQ(ErrorText(), "Not enough data was supplied. 1[QV]");

  SAFEARRAY* array = nullptr;
  ASSERT_EQ(pal_->MemoryToScratchArraySafe(memory.Get(), 128, &array), S_OK);
  LONG upper = -1;
  SafeArrayGetUBound(array, 1, &upper);
  // The array is sized to the 64 bytes found, not to the 128 asked for.
  EXPECT_EQ(upper, 63);
  com::ComPtr<IUnknown> fromArray;
  EXPECT_EQ(pal_->ScratchArrayToMemorySafe(&array, 100, fromArray.Out()), MakeHResult(0x800A0005));
  EXPECT_EQ(ErrorText(), "The array must be as large as specified.");
  // A length of -1 takes the whole array, here 64 bytes and so one request.
  ASSERT_EQ(pal_->ScratchArrayToMemorySafe(&array, -1, fromArray.Out()), S_OK);
  EXPECT_EQ(RequestsOf(fromArray.Get()).size(), 1u);
  SafeArrayDestroy(array);
}

}  // namespace
}  // namespace hx420::test
