/*
 * Exercises device opening, claiming and frame traffic end to end against the simulated bus, then
 * the box lock files and the libusb transport. The simulated tests plug a box, open it by port
 * path through CUsbDevice, claim the interface, and send a 74-byte frame as 64 + 10 bytes before
 * reading the answer. They share one bus for the whole process, so the fixture empties it around
 * each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "usb/box_lock.h"
#include "usb/simulated.h"
#include "usb/usb_device.h"

namespace {

using usb::Status;

// UnplugAll on both sides keeps boxes and refused paths from leaking between tests, including when
// an earlier test stopped at a failed assertion.
class SimulatedBusTest : public ::testing::Test {
 protected:
  void SetUp() override { bus().UnplugAll(); }
  void TearDown() override { bus().UnplugAll(); }
  static usb::SimulatedBus& bus() { return usb::SimulatedBus::Instance(); }
};

TEST_F(SimulatedBusTest, OpenReadsAndModelsTheDescriptors) {
  usb::SimulatedBoxConfig config;
  config.portPath = "3-1.2";
  config.serial = 4711;
  bus().Plug(config);

  usb::CUsbDevice device;
  ASSERT_EQ(device.OpenDevice(bus(), "3-1.2"), Status::kOk);
  EXPECT_EQ(device.Descriptor().vendorId, 0x0F20);
  EXPECT_EQ(device.Descriptor().productId, 0x1002);
  EXPECT_EQ(device.Language(), 0x0409);  // listed second
  EXPECT_EQ(device.Product(), u"DSP Programmer");
  // The serial reaches the host as decimal text, built by the simulated box from the number 4711.
  EXPECT_EQ(device.SerialNumber(), u"4711");
  ASSERT_EQ(device.Configurations().size(), 1u);

  // The class-specific descriptor after the first endpoint takes no entry.
  ASSERT_NE(device.EndpointEntry(3), nullptr);
  // Entry 0 is the control endpoint; the rest follow descriptor order: command, answer, flush.
  EXPECT_EQ(device.EndpointEntry(0)->address, 0);
  EXPECT_EQ(device.EndpointEntry(0)->maxPacketSize, 64u);
  EXPECT_EQ(device.EndpointEntry(1)->address, 0x01);
  EXPECT_EQ(device.EndpointEntry(2)->address, 0x81);
  EXPECT_EQ(device.EndpointEntry(3)->address, 0x02);
  EXPECT_EQ(device.EndpointEntry(4), nullptr);
  EXPECT_EQ(device.FindEndpoint(0x81), device.EndpointEntry(2));
  EXPECT_EQ(device.FindEndpoint(0x05), nullptr);

  // Opening closes the current device first, so a failed attempt leaves nothing open.
  EXPECT_EQ(device.OpenDevice(bus(), "9-9"), Status::kNoDevice);
  EXPECT_FALSE(device.IsOpen());
}

// Any number of handles may open the box, but one at a time holds the claim. Closing the holder
// frees it for the other.
TEST_F(SimulatedBusTest, ClaimIsExclusivePerHandle) {
  auto box = bus().Plug({});
  usb::CUsbDevice first, second;
  ASSERT_EQ(first.OpenDevice(bus(), "1-1"), Status::kOk);
  ASSERT_EQ(second.OpenDevice(bus(), "1-1"), Status::kOk);
  EXPECT_EQ(first.ClaimInterface(), Status::kOk);
  EXPECT_EQ(second.ClaimInterface(), Status::kBusy);
  first.CloseDevice();
  EXPECT_EQ(second.ClaimInterface(), Status::kOk);
  second.CloseDevice();

  // The box can still be opened and its descriptors read; the claim is what fails.
  box->HoldElsewhere(true);
  ASSERT_EQ(first.OpenDevice(bus(), "1-1"), Status::kOk);
  EXPECT_EQ(first.ClaimInterface(), Status::kBusy);
}

TEST_F(SimulatedBusTest, FirmwareAnswersAFrameInPacketsAndTimesOutWhenSilent) {
  auto box = bus().Plug({});
  usb::CUsbDevice device;
  ASSERT_EQ(device.OpenDevice(bus(), "1-1"), Status::kOk);
  ASSERT_EQ(device.ClaimInterface(), Status::kOk);

  // A short frame: one full packet, then the 10-byte tail that makes the box run the command.
  // Without the tail nothing would be answered.
  std::vector<std::uint8_t> frame(74, 0);
  frame[0] = 0xDC;  // set box number
  frame[1] = 7;
  ASSERT_TRUE(device.Bulk(0x01, std::span(frame).first(64), 100).Ok());
  ASSERT_TRUE(device.Bulk(0x01, std::span(frame).subspan(64), 100).Ok());
  std::vector<std::uint8_t> packet(64);
  EXPECT_EQ(device.Bulk(0x81, packet, 100).transferred, 64);
  const auto tail = device.Bulk(0x81, std::span(packet).first(10), 100);
  ASSERT_TRUE(tail.Ok());
  // The tail packet starts at byte 64 of the answer, so its index 9 is byte 64 + 9 = 73.
  EXPECT_EQ(packet[9], 7);  // byte 73: the new box number
  EXPECT_EQ(box->BoxNumber(), 7);
  // Both packets have been read, so the queue is empty and the box is silent.
  EXPECT_EQ(device.Bulk(0x81, packet, 100).status, Status::kTimeout);
}

// The same serial 0x0A0B0C0D is asked for on each kind of box, and the bytes expected at answer
// positions 2 to 5 show its order. The last case reads the identity text from the same place.
TEST_F(SimulatedBusTest, SerialNumbersGoOutInEachKindsByteOrder) {
  struct Case {
    std::uint16_t product;
    const char* identity;
    std::uint8_t item;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {usb::kEzUsbProduct, "", 0x09, {0x0A, 0x0B, 0x0C, 0x0D}},
      {usb::kGenericProduct, "DSP3", 0x14, {0x0A, 0x0B, 0x0C, 0x0D}},
      {usb::kGenericProduct, "DSP2", 0x14, {0x0D, 0x0C, 0x0B, 0x0A}},
      {usb::kGenericProduct, "DSP3", 0x0D, {'D', 'S', 'P', '3'}},
  };
  for (const auto& c : cases) {
    usb::SimulatedBoxConfig config;
    config.productId = c.product;
    config.identity = c.identity;
    config.serial = 0x0A0B0C0D;
    // Uses the default path each time, so every round replaces the previous box. The answer tail
    // left unread below goes with it.
    auto box = bus().Plug(config);
    usb::CUsbDevice device;
    ASSERT_EQ(device.OpenDevice(bus(), "1-1"), Status::kOk);
    ASSERT_EQ(device.ClaimInterface(), Status::kOk);
    std::vector<std::uint8_t> frame(74, 0);
    frame[0] = 0xDD;
    frame[1] = c.item;
    frame[2] = 1;
    // Asking the box for its endpoints matters here because the two products use different
    // addresses.
    ASSERT_TRUE(device.Bulk(box->CommandEndpoint(), std::span(frame).first(64), 100).Ok());
    ASSERT_TRUE(device.Bulk(box->CommandEndpoint(), std::span(frame).subspan(64), 100).Ok());
    ASSERT_TRUE(device.Bulk(box->AnswerEndpoint(), std::span(frame).first(64), 100).Ok());
    EXPECT_EQ(frame[0] & 1, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 2, frame.begin() + 6), c.bytes) << c.identity;
  }
}

TEST(BoxLock, ExcludesASecondHolderInTheSameProcess) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // locks.
  const std::string dir = std::filesystem::temp_directory_path() / ("qelusb-lock-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  usb::BoxLock first, second;
  ASSERT_TRUE(first.TryAcquire(dir, "1-4.2"));
  EXPECT_FALSE(second.TryAcquire(dir, "1-4.2"));
  // Locks are per port path, so a different socket is free even while 1-4.2 is held.
  EXPECT_TRUE(second.TryAcquire(dir, "1-4.3"));

  first.Record(12345, 9);
  // The recorded number can be read by path without holding the lock, while first still has it. A
  // path without a record gives nullopt, not a number.
  EXPECT_EQ(usb::BoxLock::RecordedBoxNumber(dir, "1-4.2"), 9);
  EXPECT_EQ(usb::BoxLock::RecordedBoxNumber(dir, "1-7"), std::nullopt);

  // Moving hands the lock over without a gap: first no longer holds it, yet second is still
  // refused until moved releases it.
  usb::BoxLock moved = std::move(first);
  EXPECT_FALSE(first.Held());
  EXPECT_FALSE(second.TryAcquire(dir, "1-4.2"));
  moved.Release();
  EXPECT_TRUE(second.TryAcquire(dir, "1-4.2"));
  std::filesystem::remove_all(dir);
}

TEST(BoxLock, FileNameStaysInsideTheFolder) {
  EXPECT_EQ(usb::BoxLock::PathFor("/run/lock", "1-2.4"), "/run/lock/qel-usbbox-1-2.4.lock");
  // Slashes become underscores and another underscore is put in front. The dots can stay, since
  // without slashes they cannot lead out of the folder.
  EXPECT_EQ(usb::BoxLock::PathFor("/run/lock", "../../etc/x"), "/run/lock/qel-usbbox-_.._.._etc_x.lock");
}

// Runs with or without USB devices attached: an empty list passes the loop. The port path is one
// no real socket is expected to have, and a failed open must leave the pointer null.
TEST(LibusbTransport, EnumeratesAndRefusesAnEmptySocket) {
  auto& transport = usb::LibusbTransport();
  for (const auto& entry : transport.Enumerate()) EXPECT_FALSE(entry.portPath.empty());
  std::unique_ptr<usb::RawDevice> device;
  EXPECT_EQ(transport.Open("250-9.9.9", &device), Status::kNoDevice);
  EXPECT_EQ(device, nullptr);
}

}  // namespace
