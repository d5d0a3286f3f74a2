// The device transaction against the recording programmer: one memory, one
// queue, one transfer; the first failing step ends it; reads hand back each
// request's bytes only when everything succeeded; nothing stays alive.
#include <gtest/gtest.h>

#include <functional>

#include "device_requests.h"
#include "recording_programmer.h"

namespace pal {
namespace {

using testing::RecordedTransfer;
using testing::RecordingProgrammer;
using testing::Request;
using testing::Step;

using DeviceRequestTest = testing::RecordingProgrammerTest;

DevicePage Filled(BYTE seed) {
  DevicePage page{};
  // Neighbouring bytes differ and different seeds give different pages, so a shifted or swapped
  // page is noticed. Seed 0x10 starts 0x10, 0x11, 0x12; the cast wraps past 0xFF.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = BYTE(seed + i);
  return page;
}

TEST_F(DeviceRequestTest, ReadsQueueInOrderAndHandBackEachPage) {
  const DevicePage first = Filled(0x10), second = Filled(0x80);
  programmer_->Answer(0x5800, {first.begin(), first.end()});
  programmer_->Answer(0x0800, {second.begin(), second.end()});
  DeviceRequestFrame frame;
  ASSERT_EQ(frame.Open(programmer_.Get(), fRight), S_OK);
  // The higher address is queued first on purpose: the pages must come back in the order of the
  // AddRead calls, not in address order.
  ASSERT_EQ(frame.AddRead(0x5800), S_OK);
  ASSERT_EQ(frame.AddRead(0x0800), S_OK);
  DevicePage pages[2] = {};
  ASSERT_EQ(frame.Read(pages), S_OK);
  EXPECT_EQ(pages[0], first);
  EXPECT_EQ(pages[1], second);
  // Two queued reads cost one memory and one transfer. Opening the frame accounts for the
  // GetEmpty, and nothing is sent until Read.
  EXPECT_EQ(programmer_->Calls(), (std::vector<std::string>{"GetEmpty(1, 0, KC101)", "ReadEx(1, -1)"}));
  EXPECT_EQ(programmer_->Transfers(),
            (std::vector<RecordedTransfer>{{"ReadEx", 1, -1, {Request(176, 0x5800), Request(176, 0x0800)}}}));
}

TEST_F(DeviceRequestTest, WritesCommandsAndRawFrames) {
  const std::vector<BYTE> zeros(32, 0);
  ASSERT_EQ(SendDeviceRequest(programmer_.Get(), fLeft, device::kReset, device::kResetRegister, zeros), S_OK);
  ASSERT_EQ(SendDeviceRequest(programmer_.Get(), fLeft, device::kCommand, device::kToneOff), S_OK);
  // Only this call passes a transfer value, which is recorded as 100; the two calls before it
  // leave it out and are recorded with -1. The raw frame's address and register are both 0, as its
  // three bytes carry the whole message.
  ASSERT_EQ(SendDeviceRequest(programmer_.Get(), fLeft, device::kRawFrame, 0, device::kAudioOff, device::kRawTransfer),
            S_OK);
  EXPECT_EQ(programmer_->Transfers(), (std::vector<RecordedTransfer>{
                                          {"Write", 0, -1, {Request(32, 3, zeros)}},
                                          {"Write", 0, -1, {Request(16, 0x7801)}},
                                          {"Write", 0, 100, {Request(0, 0, {0x13, 0x00, 0x1B})}},
                                      }));
}

TEST_F(DeviceRequestTest, FreeTextReports) {
  // The report call returns the failure code and leaves the text behind as the current error
  // description, so the text is taken afterwards.
  EXPECT_EQ(PalReportText(kArraysNotSameSize, kPalBadArgument), MakeHResult(0x800A0005));
  EXPECT_EQ(com::TakeErrorDescription(), "The arrays must be the same size.");
}

TEST_F(DeviceRequestTest, RawFrames) {
  EXPECT_EQ(device::kAudioOff, (std::array<BYTE, 3>{0x13, 0x00, 0x1B}));
  EXPECT_EQ(device::kAudioOn, (std::array<BYTE, 3>{0x13, 0x00, 0x0B}));
  EXPECT_EQ(device::kLogAccess, (std::array<BYTE, 3>{0x1F, 0x04, 0x0B}));
  // The page number is split over two bytes: 0x7AF gives 0x7A in byte 1 and its last digit F in
  // the high half of byte 2, whose low half is B. The page follows the three leading bytes, so its
  // 32 bytes fill positions 3 to 34.
  const auto frame = device::RawPageFrame(device::kRawClearLogPage, 1967, Filled(1));
  EXPECT_EQ(frame[0], 0x3D);
  EXPECT_EQ(frame[1], 0x7A);  // 1967 = 0x7AF
  EXPECT_EQ(frame[2], 0xFB);
  EXPECT_EQ(frame[3], 1);
  EXPECT_EQ(frame[34], 32);
}

TEST_F(DeviceRequestTest, FirstFailingStepEndsTheTransaction) {
  struct Case {
    const char* what;
    std::function<void(RecordingProgrammer&)> arrange;
    HRESULT expected;
    std::vector<std::string> calls;
  };
  // The cases follow the order of the steps, and each call list ends at the step that failed. With
  // plain memories GetEmpty itself succeeds, but the missing interface stops the transaction
  // before ReadEx.
  const Case cases[] = {
      {"GetEmpty",
       [](RecordingProgrammer& p) { p.FailAt(Step::kGetEmpty, 0x80040601); },
       HRESULT(0x80040601),
       {"GetEmpty(0, 0, KC101)"}},
      {"no IMemory2",
       [](RecordingProgrammer& p) { p.HandOutPlainMemories(true); },
       E_NOINTERFACE,
       {"GetEmpty(0, 0, KC101)"}},
      {"ReadEx",
       [](RecordingProgrammer& p) { p.FailAt(Step::kReadEx, 0x800405E0); },
       HRESULT(0x800405E0),
       {"GetEmpty(0, 0, KC101)", "ReadEx(0, -1)"}},
  };
  for (const Case& c : cases) {
    // A new programmer for each case keeps the injected fault and the recorded calls of one case
    // out of the next.
    auto programmer = com::Make<RecordingProgrammer>();
    c.arrange(*programmer);
    DevicePage page = Filled(0x55);
    EXPECT_EQ(ReadDevicePage(programmer.Get(), fLeft, device::kIdentityPage, &page), c.expected) << c.what;
    // The page is filled beforehand so that any write to it would show; a failed read must leave
    // the caller's buffer as it was.
    EXPECT_EQ(page, Filled(0x55)) << c.what;
    EXPECT_EQ(programmer->Calls(), c.calls) << c.what;
    // The missing interface is not an injected failure, so the programmer's text is expected only
    // in the other two cases.
    if (c.expected != E_NOINTERFACE) {
      EXPECT_EQ(com::TakeErrorDescription(), "Injected programmer failure.") << c.what;
    }
  }
}

TEST_F(DeviceRequestTest, FailedAddRequestSendsNothing) {
  DeviceRequestFrame frame;
  ASSERT_EQ(frame.Open(programmer_.Get(), fLeft), S_OK);
  ASSERT_EQ(frame.AddRead(device::kLevelDetectorsFirst), S_OK);
  com::testing::FailAllocationAfter(1);
  const HRESULT added = frame.AddRead(device::kLevelDetectorsSecond);
  // The allocation failure is switched off before any check runs, and the result is held in a
  // local until then.
  com::testing::FailAllocationAfter(0);
  EXPECT_EQ(added, E_OUTOFMEMORY);
  DevicePage pages[2] = {};
  // The first read was queued successfully, yet the frame refuses to send it once a later request
  // failed to be added. A partial batch must never go out, whether by Read or by Write.
  EXPECT_TRUE(FAILED(frame.Read(pages)));
  EXPECT_TRUE(FAILED(frame.Write()));
  EXPECT_TRUE(programmer_->Transfers().empty());
}

}  // namespace
}  // namespace pal
