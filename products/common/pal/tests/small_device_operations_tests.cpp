// Identity, memory number, reset, freeze, live value and parameter spaces
// against the recording programmer: golden requests, decoding, refusals by
// device kind and untouched outputs on a failed transfer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pal_device.h"
#include "pal_messages.h"
#include "pal_object.h"
#include "qel/qel_core.h"
#include "recording_programmer.h"

namespace pal {
namespace {

using testing::RecordedTransfer;
using testing::RecordingProgrammer;
using testing::Request;
using testing::Step;

// Compared with what the operations return, to show that a programmer's failure code reaches the
// caller unchanged.
constexpr HRESULT kTransferFailed = MakeHResult(0x800405F2);
constexpr const char* kUnsupported = "The connected product does not support this functionality. [TAVPL]";

// Builds the page read at 0xF400. The name is cut to 15 bytes so that it cannot run into the
// version bytes from 15 to 18, and a shorter name is followed by zeros, which mark its end.
std::vector<BYTE> IdentityPage(const char* name, BYTE major, BYTE minor, BYTE build, BYTE interface) {
  std::vector<BYTE> page(32, 0);
  std::memcpy(page.data(), name, std::min<std::size_t>(std::strlen(name), 15));
  page[15] = major;
  page[16] = minor;
  page[17] = build;
  page[18] = interface;
  return page;
}

class SmallDeviceOperationTest : public testing::RecordingProgrammerTest {
 protected:
  // The single transfer of an operation.
  RecordedTransfer Only() {
    // An ASSERT cannot be used in a function that returns a value, so the count is only expected,
    // and the next line returns an empty transfer rather than calling back() on an empty list.
    // Tests with several operations must call this after the first or clear the records in
    // between.
    EXPECT_EQ(programmer_->Transfers().size(), 1u);
    return programmer_->Transfers().empty() ? RecordedTransfer{} : programmer_->Transfers().back();
  }
};

TEST_F(SmallDeviceOperationTest, ChipIdentityAndVersions) {
  programmer_->Answer(0xF400, IdentityPage("KC101ABCDE", 2, 7, 200, 3));
  char name[7];
  // Filling the buffer with x shows that the terminator is written by the call: of the ten
  // characters offered, six and a closing zero must fill the seven bytes.
  std::memset(name, 'x', sizeof name);
  LONG major = 0, minor = 0, build = 0;
  ASSERT_EQ(ReadChipIdentity(programmer_.Get(), fRight, name, 7, &major, &minor, &build), S_OK);
  EXPECT_EQ(std::string(name, 7), std::string("KC101A\0", 7));
  EXPECT_EQ(ChipVersion(major, minor, build), (ChipVersion{2, 7, 200}));
  // The request has no data because the programmer records a transfer before it fills in the
  // answers.
  EXPECT_EQ(Only(), (RecordedTransfer{"ReadEx", 1, -1, {Request(176, 0xF400)}}));

  ChipVersion version;
  ASSERT_EQ(ReadChipVersion(programmer_.Get(), fRight, &version), S_OK);
  EXPECT_EQ(version, (ChipVersion{2, 7, 200}));
  LONG interface = 0;
  ASSERT_EQ(ReadSWIntVersion(programmer_.Get(), fRight, &interface), S_OK);
  EXPECT_EQ(interface, 3);
}

TEST_F(SmallDeviceOperationTest, FirmwareIdNameForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"RKC10QZ", "RKC10 1.2.3"},  // an R name shows five characters
      {"KC101QZ", "KC101Q 1.2.3"},
      {"KC10", "KC10 1.2.3"},  // a short name stops at its end
  };
  for (auto [chip, id] : cases) {
    // Each pass replaces the answer at this subaddress. The expected text joins the name with
    // major, minor and build; the interface byte is not part of it.
    programmer_->Answer(0xF400, IdentityPage(chip, 1, 2, 3, 0));
    com::BStr text;
    ASSERT_EQ(ReadFirmwareID(programmer_.Get(), fLeft, text.Out()), S_OK);
    EXPECT_EQ(com::ToUtf8(text.Get()), id);
  }
}

TEST_F(SmallDeviceOperationTest, MemoryNumberFromByteTwo) {
  // The number sits in bits 4 and 5 of the byte. 0xF0 gives 15 & 3 = 3, and 0xCF gives 12 & 3 = 0,
  // so the bits around them must be masked off.
  const std::pair<BYTE, LONG> cases[] = {{0x00, 0}, {0x20, 2}, {0xF0, 3}, {0xCF, 0}};
  for (auto [byte, memory] : cases) {
    std::vector<BYTE> page(32, 0);
    page[2] = byte;
    programmer_->Answer(1024, page);
    LONG read = -1;
    ASSERT_EQ(ReadMemNo(programmer_.Get(), fLeft, &read), S_OK);
    EXPECT_EQ(read, memory) << int(byte);
  }
  EXPECT_EQ(programmer_->Transfers().back(), (RecordedTransfer{"ReadEx", 0, -1, {Request(176, 1024)}}));
}

TEST_F(SmallDeviceOperationTest, FailedReadsLeaveTheirOutputs) {
  char name[7] = "same";
  LONG major = 9, value = 9, memory = 9;
  double live = 9.0;
  SHORT spaces = 9, current = 9, remaining = 9;
  com::BStr text;
  // Each read must get as far as ReadEx for the injected failure to be used up. That is why the
  // space byte is read as kind 14: kind 1 is refused before any call to the programmer.
  const std::pair<const char*, std::function<HRESULT()>> reads[] = {
      {"identity", [&] { return ReadChipIdentity(programmer_.Get(), fLeft, name, 7, &major, &major, &major); }},
      {"firmware", [&] { return ReadFirmwareID(programmer_.Get(), fLeft, text.Out()); }},
      {"interface", [&] { return ReadSWIntVersion(programmer_.Get(), fLeft, &value); }},
      {"memory", [&] { return ReadMemNo(programmer_.Get(), fLeft, &memory); }},
      {"live", [&] { return ReadLiveValue(programmer_.Get(), fLeft, &live); }},
      {"spaces", [&] { return GetParameterSpaceStatus(1, programmer_.Get(), fLeft, &spaces, &current, &remaining); }},
      {"space byte", [&] { return ReadSpaceByte(14, programmer_.Get(), fLeft, &value); }},
  };
  for (const auto& [what, read] : reads) {
    // An injected failure fires once and is then dropped, so it is armed again for each read.
    programmer_->FailAt(Step::kReadEx, kTransferFailed);
    EXPECT_EQ(read(), kTransferFailed) << what;
    EXPECT_EQ(com::TakeErrorDescription(), "Injected programmer failure.") << what;
  }
  EXPECT_STREQ(name, "same");
  // Six outputs started at 9, so the sum stays 54 when none of them was written.
  EXPECT_EQ(major + value + memory + spaces + current + remaining, 6 * 9);
  EXPECT_EQ(live, 9.0);
  EXPECT_EQ(text.Get(), nullptr);
}

TEST_F(SmallDeviceOperationTest, ResetWritesZerosAtAddress32) {
  ASSERT_EQ(ResetDevice(programmer_.Get(), fRight), S_OK);
  // The zeros are spelled out because a write is recorded with its data, so a missing or shorter
  // payload would fail the comparison.
  EXPECT_EQ(Only(), (RecordedTransfer{"Write", 1, -1, {Request(32, 3, std::vector<BYTE>(32, 0))}}));
}

TEST_F(SmallDeviceOperationTest, FreezeOnlyOnKindsOneAndFourteen) {
  for (int kind : {0, 4, 6, 8, 13}) {
    EXPECT_EQ(EnableADMFreeze(kind, programmer_.Get(), fLeft, -1), kPalDeviceError) << kind;
    EXPECT_EQ(com::TakeErrorDescription(), kUnsupported);
  }
  // Calls also lists GetEmpty, so this shows that the kind is checked before a memory is even
  // requested.
  EXPECT_TRUE(programmer_->Calls().empty());
  ASSERT_EQ(EnableADMFreeze(1, programmer_.Get(), fLeft, -1), S_OK);
  ASSERT_EQ(EnableADMFreeze(14, programmer_.Get(), fLeft, 0), S_OK);
  const auto& transfers = programmer_->Transfers();
  ASSERT_EQ(transfers.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(transfers[i].requests.size(), 1u);
    const auto& command = transfers[i].requests[0];
    EXPECT_EQ(transfers[i].memory, -1);
    EXPECT_EQ(command.address, 16);
    // Kind 1 sends its command to 0x1A00 and kind 14 to 0x1E00. Of the payload only its length of
    // three bytes is checked.
    EXPECT_EQ(command.subAddress, i == 0 ? 0x1A00 : 0x1E00);
    EXPECT_EQ(command.data.size(), 3u);
  }
}

TEST_F(SmallDeviceOperationTest, LiveValueIsQ2Point14) {
  // The value is a big-endian signed 16-bit number divided by 16384: 0xC000 is -16384 and gives
  // -1.0. The 0xFF in the third case must be ignored, as only the first two bytes count.
  const std::pair<std::vector<BYTE>, double> reads[] = {
      {{0x40, 0x00}, 1.0}, {{0xC0, 0x00}, -1.0}, {{0x20, 0x00, 0xFF}, 0.5}, {{0x7F, 0xFF}, 32767 / 16384.0}};
  for (const auto& [bytes, value] : reads) {
    programmer_->Answer(0x1800, bytes);
    double read = 0;
    ASSERT_EQ(ReadLiveValue(programmer_.Get(), fLeft, &read), S_OK);
    EXPECT_DOUBLE_EQ(read, value);
  }
  EXPECT_EQ(programmer_->Transfers().back(), (RecordedTransfer{"ReadEx", 0, -1, {Request(176, 0x1800)}}));

  programmer_->ClearRecords();
  ASSERT_EQ(WriteLiveValue(programmer_.Get(), fLeft, -0.25), S_OK);
  std::vector<BYTE> page(32, 0);
  page[0] = 0xF0;  // -0.25 x 16384 = 0xF000
  // Writing uses address 48 and subaddress 0x1C00, not the 0x1800 of the read, and the two value
  // bytes are padded with zeros to a full 32-byte page.
  EXPECT_EQ(Only(), (RecordedTransfer{"Write", 0, -1, {Request(48, 0x1C00, page)}}));
  programmer_->FailAt(Step::kWrite, kTransferFailed);
  EXPECT_EQ(WriteLiveValue(programmer_.Get(), fLeft, 1.0), kTransferFailed);
  com::TakeErrorDescription();
}

// Packs the count into 20 bits and each slot into 10, highest bit first and without regard to byte
// borders. A first slot of 5 takes bits 20 to 29 and sets bits 27 and 29, so byte 3 becomes 0x14.
// The page has room for 23 slots, since 20 + 23 x 10 = 250 of 256 bits; callers must not pass
// more.
std::vector<BYTE> SpacePage(int count, std::vector<int> slots) {
  std::vector<BYTE> page(32, 0);
  auto put = [&](int first, int width, int value) {
    for (int b = 0; b < width; ++b)
      if (value >> (width - 1 - b) & 1) page[std::size_t((first + b) / 8)] |= BYTE(0x80 >> ((first + b) % 8));
  };
  put(0, 20, count);
  for (std::size_t i = 0; i < slots.size(); ++i) put(20 + 10 * int(i), 10, slots[i]);
  return page;
}

TEST_F(SmallDeviceOperationTest, ParameterSpaceStatus) {
  struct Case {
    int kind;
    int count;
    std::vector<int> slots;
    SHORT current;
    SHORT remaining;
  };
  // A slot of 1023, all ten bits set, counts against an allowance that depends on the kind: 6 for
  // kinds 1 and 14, 5 for kind 8 and 2 for kind 6. Current is the slot with another value, or -1
  // if there is none. Remaining is not held at zero, so kind 6 with three such slots gives 2 - 3 =
  // -1.
  const Case cases[] = {
      {14, 3, {1023, 1023, 5}, 5, 4},
      {1, 3, {1023, 1023, 1023}, -1, 3},
      {6, 3, {1023, 1023, 1023}, -1, -1},
      {8, 4, {7, 1023, 1023, 1023}, 7, 2},
      {1, 0, {}, -1, 6},
      // A count the page cannot hold reads only the slots that fit.
      {1, 0xFFFFF, std::vector<int>(23, 1023), -1, 6 - 23},
  };
  for (const Case& c : cases) {
    programmer_->Answer(0x5001, SpacePage(c.count, c.slots));
    SHORT spaces = 0, current = 0, remaining = 0;
    ASSERT_EQ(GetParameterSpaceStatus(c.kind, programmer_.Get(), fLeft, &spaces, &current, &remaining), S_OK);
    // The count is cut to 16 bits on output, so 0xFFFFF is reported as -1.
    EXPECT_EQ(spaces, SHORT(c.count)) << c.kind;
    EXPECT_EQ(current, c.current) << c.kind;
    EXPECT_EQ(remaining, c.remaining) << c.kind;
  }
  EXPECT_EQ(programmer_->Transfers().back(), (RecordedTransfer{"ReadEx", 0, -1, {Request(176, 0x5001)}}));
}

TEST_F(SmallDeviceOperationTest, MovesAndTheSpaceByte) {
  ASSERT_EQ(MoveParameterSpace(programmer_.Get(), fRight, 3), S_OK);
  // The space number travels in the subaddress and the request carries no data, so the range check
  // below is what keeps a move from turning into something else.
  EXPECT_EQ(Only(), (RecordedTransfer{"Write", 1, -1, {Request(16, 0x5006)}}));
  // Beyond the slot range the space would become another command.
  EXPECT_EQ(MoveParameterSpace(programmer_.Get(), fRight, 1024), E_INVALIDARG);
  EXPECT_EQ(MoveParameterSpace(programmer_.Get(), fRight, -1), E_INVALIDARG);
  EXPECT_EQ(com::TakeErrorDescription(), "The parameter space must be from 0 to 1023.");
  // Still the one transfer from the valid move: both refused numbers were stopped before reaching
  // the programmer.
  EXPECT_EQ(programmer_->Transfers().size(), 1u);

  programmer_->ClearRecords();
  LONG value = -1;
  EXPECT_EQ(ReadSpaceByte(1, programmer_.Get(), fRight, &value), kPalDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(), kUnsupported);
  EXPECT_TRUE(programmer_->Calls().empty());
  programmer_->Answer(0x5000, {0xA5, 0x11});
  ASSERT_EQ(ReadSpaceByte(14, programmer_.Get(), fRight, &value), S_OK);
  // Only the first byte of the page is returned; the 0x11 after it is ignored.
  EXPECT_EQ(value, 0xA5);
  EXPECT_EQ(Only(), (RecordedTransfer{"ReadEx", 1, -1, {Request(176, 0x5000)}}));
}

TEST_F(SmallDeviceOperationTest, TheLayerAddsItsInitialisedFlagAndKind) {
  com::ComPtr<ICore> core;
  ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core.OutVoid()), S_OK);
  {
    // The layer has its own block so that it is destroyed, with whatever it holds of the core,
    // before the core is released.
    CPal layer;
    const LONG word = 0x12345;
    // Before Init the layer refuses the operation itself, and the empty call list below shows that
    // the programmer was not asked.
    EXPECT_EQ(layer.WriteProgramWords(programmer_.Get(), fLeft, -1, 0, &word, 1), kPalDeviceError);
    com::TakeErrorDescription();
    EXPECT_TRUE(programmer_->Calls().empty());

    ASSERT_EQ(layer.Init(core.Get(), 6), S_OK);
    EXPECT_EQ(layer.WriteProgramWords(programmer_.Get(), fLeft, -1, 0, &word, 1), S_OK);
    EXPECT_EQ(layer.EnableADMFreeze(programmer_.Get(), fLeft, 1), kPalDeviceError);
    com::TakeErrorDescription();
    SHORT spaces = 0, current = 0, remaining = 0;
    ASSERT_EQ(layer.GetParameterSpaceStatus(programmer_.Get(), fLeft, &spaces, &current, &remaining), S_OK);
    // No answer is set for the status page, so it reads as zeros. With a count of 0 the whole
    // allowance of kind 6 remains, which is 2.
    EXPECT_EQ(remaining, 2);

    // A second Init replaces the kind, so the freeze that was refused for kind 6 now goes through.
    ASSERT_EQ(layer.Init(core.Get(), 14), S_OK);
    EXPECT_EQ(layer.EnableADMFreeze(programmer_.Get(), fLeft, 1), S_OK);
    int value = -1;
    EXPECT_EQ(layer.ReadSpaceByte(programmer_.Get(), fLeft, &value), S_OK);
    // One transfer each for the program word, the space status, the freeze and the space byte; the
    // refused calls added none.
    EXPECT_EQ(programmer_->Transfers().size(), 4u);

    int major = 7, minor = 7;
    // These three calls report success without using the device: the transfer count stays at four
    // and both version outputs keep their 7.
    EXPECT_EQ(layer.ReadAlgVersion(programmer_.Get(), fLeft, &major, &minor), S_OK);
    EXPECT_EQ(layer.ReadPrivacyCode(programmer_.Get(), fLeft), S_OK);
    EXPECT_EQ(layer.BurnPrivacyCode(programmer_.Get(), fLeft), S_OK);
    EXPECT_EQ(major + minor, 14);
    EXPECT_EQ(programmer_->Transfers().size(), 4u);
  }
  core.Reset();
}

}  // namespace
}  // namespace pal
