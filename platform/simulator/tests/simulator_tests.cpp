// The simulated processor on its own: the description file, the KC101's side
// of the wire and the wire's faults and time.
#include <gtest/gtest.h>

#include <vector>

#include "box/block_bits.h"
#include "box/crc.h"
#include "kc101_chip.h"
#include "processor_description.h"
#include "simulated_wire.h"

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ProcessorDescriptionFile, LoadsEveryField) {
  ProcessorDescription d;
  std::string error;
  // The assertion stops the test here on a failed load, so that the field checks below never run
  // on a half-filled description.
  ASSERT_TRUE(LoadProcessorDescription(SIMULATOR_TEST_DATA "/demo_left.txt", &d, &error)) << error;
  EXPECT_EQ(d.serial, 4711u);
  EXPECT_EQ(d.extraMemories, 1);
  EXPECT_EQ(d.chipName, "KC101B");
  EXPECT_EQ(d.chipVersion, (std::array<int, 3>{0, 0, 29}));
  EXPECT_EQ(d.valid, (std::array<bool, 6>{true, true, false, false, true, false}));
  auto chip = MakeSimulatedChip(d, &error);
  ASSERT_TRUE(chip) << error;
  // The factory returns the base class. This cast holds only while the data file names the KC101
  // as its controller.
  auto& kc101 = static_cast<KC101Chip&>(*chip);
  EXPECT_EQ(kc101.Serial(), 4711u);
  EXPECT_TRUE(kc101.Valid(4));
  EXPECT_FALSE(kc101.Valid(2));
  EXPECT_EQ(kc101.NvPage(2)[3], 0xFF);
  EXPECT_EQ(kc101.RamPage(5)[0], 0xAA);
  // Both bit positions are inclusive, so 194 to 208 is a 15-bit field; its largest value, 32767,
  // is the library used in the round trip below.
  EXPECT_EQ(kwo::GetBits(kc101.NvPage(63).data(), 194, 208), 9u);  // LibraryID in the identity block
  EXPECT_TRUE(kc101.CrcMode());
}

TEST(ProcessorDescriptionFile, WrittenFormReadsBackTheSameDescription) {
  ProcessorDescription loaded;
  std::string error;
  ASSERT_TRUE(LoadProcessorDescription(SIMULATOR_TEST_DATA "/demo_left.txt", &loaded, &error)) << error;
  // Most settings here differ from their defaults, because a setting the writer left out would
  // come back as its default and go unnoticed if it had that value already.
  ProcessorDescription changed;
  changed.speaksI2C = true;
  changed.crc = false;
  changed.serial = 0xFFFFFFFF;
  changed.library = 32767;
  changed.chipVersion = {255, 0, 7};
  changed.i2cHeader = false;
  changed.i2cIdleAck = true;
  changed.pages = {{true, 127, Bytes(32, 0xA5)}, {false, 0, {0x01}}};
  // Slots are listed up to the count: the parser fills missing ones with 1023, so a shorter list
  // would not compare equal after the round trip.
  changed.parameterSpaces = {3, {1023, 5, 1023}};
  changed.newerLogFormat = false;
  changed.logHeader = {1, 2, 3, 4};
  changed.logEntries = {{12, 3, 1, 40, 7, 2, 1}, {255, 0, 0, 0, 0, 0, 0}};
  changed.levelDetectors = {0x01000, 0xFFFFF};
  changed.trimmerLevels = {10, 200};
  changed.blankTables = true;
  // The second entry ends exactly at the table's limit: 2040 + 8 = 2048 words. The entries must
  // also come back in this order, since later ones are written over earlier ones.
  changed.tables = {{1, 0, {146, 0xFFFFF}}, {0, 2040, {1, 2, 3, 4, 5, 6, 7, 8}}};
  // The text form "busy K" implies a final answer of 1, so a busy count can only make the round
  // trip together with that answer. A fixed word such as 2 needs a description of its own, as
  // below.
  changed.tableStatus = {1, 3, false};
  ProcessorDescription stuck;
  stuck.tableStatus.busyForever = true;
  ProcessorDescription refusing;
  refusing.tableStatus.answer = 2;
  ProcessorDescription kc152;
  kc152.controller = "KC152";
  kc152.libraryVersion = 3;
  kc152.algorithmVersion = 7;
  kc152.staticMode = true;
  kc152.pages = {{true, 2047, Bytes(64, 0x5A)}};
  ProcessorDescription kc155;
  kc155.controller = "KC155";
  // Equality covers every member, so a plain page has to come back with nonVolatile false as well
  // as plain true.
  kc155.pages = {{true, 2024, {0xAD}}, {false, 300, {0x11, 0x22}, true}};
  for (const ProcessorDescription& d : {loaded, ProcessorDescription{}, changed, stuck, refusing, kc155, kc152}) {
    const std::string text = WriteProcessorDescription(d);
    ProcessorDescription back;
    ASSERT_TRUE(ParseProcessorDescription(text, &back, &error)) << error << "\n" << text;
    EXPECT_EQ(back, d) << text;
  }
}

TEST(ProcessorDescriptionFile, RefusesBadLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"hybrid 300", "line 1: bad hybrid"},
      {"# fine\nprotocol usb", "line 2: protocol is sda or i2c"},
      {"nv-page 128 00", "line 1: bad page number"},
      {"nv-page 1 zz", "line 1: bad byte zz"},
      {"colour blue", "line 1: unknown setting colour"},
      {"table 2 0 1", "line 1: table needs a table (0 or 1), a first word and words"},
      {"table 0 2047 1 2", "line 1: a table holds 2048 words"},
      {"table 0 0 0x100000", "line 1: bad 20-bit value 0x100000"},
      {"tables full", "line 1: tables takes blank"},
      {"table-status busy", "line 1: table-status is a 20-bit word, busy K or busy-forever"},
  };
  for (auto [text, message] : cases) {
    ProcessorDescription d;
    std::string error;
    EXPECT_FALSE(ParseProcessorDescription(text, &d, &error)) << text;
    EXPECT_EQ(error, message);
  }
  ProcessorDescription d;
  d.controller = "KP22";
  std::string error;
  EXPECT_EQ(MakeSimulatedChip(d, &error), nullptr);
  EXPECT_EQ(error, "no simulation of controller KP22");
}

// One single-wire frame to the chip, as the box would clock it.
Bytes Exchange(KC101Chip& chip, Bytes line, std::size_t bits) {
  // Rounds up to whole bytes and pads with zeros, which stand for the bits the host leaves
  // undriven. A frame longer than the bit count would be cut.
  line.resize((bits + 7) / 8);
  Bytes reply(line.size());
  EXPECT_TRUE(chip.ExchangeSda({line.data(), bits, reply.data()}));
  return reply;
}

Bytes WithCrc(Bytes frame) {
  // The length is taken before the resize, so the CRC covers the frame alone and lands in the two
  // new bytes.
  const std::size_t n = frame.size();
  frame.resize(n + 2);
  kwo::AppendCrc16(frame.data(), n);
  return frame;
}

TEST(KC101ChipWire, FramesWithAndWithoutTheirCrc) {
  ProcessorDescription d;
  KC101Chip chip(d);
  // In CRC mode a frame without its CRC is refused whole and flagged.
  Bytes write = {0x30, 0x40, 0x0B};
  // 3 header bytes and 32 data bytes make 35; the accepted form of the same frame is 37 with its
  // CRC.
  write.resize(35, 0x5A);
  Bytes reply = Exchange(chip, write, 35 * 8);
  EXPECT_EQ(reply[0], 0xD2);
  EXPECT_EQ(reply[1], 0x43);
  EXPECT_EQ(reply[2] & 0x20, 0x20);
  EXPECT_EQ(chip.NvPage(0)[0], 0x00);
  EXPECT_EQ(chip.BadCrcFrames(), 1u);
  // With its CRC it is taken.
  reply = Exchange(chip, WithCrc(write), 37 * 8);
  EXPECT_EQ(reply[2] & 0x20, 0);
  EXPECT_EQ(chip.NvPage(0)[31], 0x5A);
  // A fetch of the link block comes back with the part's CRC over the whole answer.
  Bytes f = {0xA0, 0x00, 0x1B};
  f.resize(35, 0);
  // The 39 bytes are the header, 32 data bytes, the host's CRC and two more bytes for the part's
  // own CRC. That last one covers the 37 bytes before it, not just the data.
  reply = Exchange(chip, WithCrc(f), 39 * 8);
  EXPECT_TRUE(kwo::CheckCrc16(reply.data(), 37));
  EXPECT_EQ(kwo::GetBits(reply.data() + 3, 6, 13), 0xC2u);
  // Set-address frames switch memories and quiet.
  Exchange(chip, WithCrc({0x14, 0x08, 0x0B}), 5 * 8);  // 0x4080: memory 2
  EXPECT_EQ(chip.CurrentMemory(), 2);
  Exchange(chip, WithCrc({0x13, 0x00, 0x1B}), 5 * 8);
  EXPECT_TRUE(chip.Quiet());
}

TEST(KC101ChipWire, I2CPingAndPointerReads) {
  ProcessorDescription d;
  d.speaksI2C = true;
  KC101Chip chip(d);
  // The chip has to decline before it touches the buffers, which are null here.
  EXPECT_FALSE(chip.ExchangeSda({nullptr, 0, nullptr}));  // not on the single wire now
  const Bytes ping = {0x00, 0xAA, 0xAA, 0xE6, 0x15};
  ASSERT_TRUE(chip.I2CWrite(ping.data(), ping.size()));
  std::uint8_t echo = 0;
  ASSERT_TRUE(chip.I2CRead(&echo, 1));
  EXPECT_EQ(echo, 0xAA);
  // Set the pointer to the serial block, then read it with header and CRC.
  const Bytes setSerial = WithCrc({0x1F, 0x40, 0x0B});
  ASSERT_TRUE(chip.I2CWrite(setSerial.data(), setSerial.size()));
  // The answer packs 20 header bits and 256 data bits, 276 in all, which round up to 35 bytes; the
  // CRC takes two more.
  Bytes answer(32 + 5);
  ASSERT_TRUE(chip.I2CRead(answer.data(), answer.size()));
  EXPECT_EQ(answer[0], 0xD2);
  EXPECT_TRUE(kwo::CheckCrc16(answer.data(), 35));
  Bytes serial(32);
  // The data start in the middle of byte 2, so they are shifted down to bit 0 before the name can
  // be read as characters.
  kwo::CopyBits(answer.data(), 20, serial.data(), 0, 256);
  EXPECT_EQ(std::string(serial.begin(), serial.begin() + 6), "KC101A");
  // A block write with a wrong CRC changes nothing.
  Bytes write = {0x30, 0x40, 0x00};
  write.resize(35, 0x77);
  write = WithCrc(write);
  // The flip comes after the CRC is computed, so the two no longer match. The write is still
  // acknowledged; the refusal shows only in the page and the counter. Data byte 5 lies before the
  // flipped bit, so the check also shows that the undamaged part was not stored.
  write[10] ^= 1;
  ASSERT_TRUE(chip.I2CWrite(write.data(), write.size()));
  EXPECT_EQ(chip.NvPage(0)[5], 0x00);
  EXPECT_EQ(chip.BadCrcFrames(), 1u);
}

TEST(SimulatedWireFaults, TimeUnplugAndSwap) {
  SimulatedWire wire;
  ProcessorDescription d;
  d.crc = false;
  wire.Attach(0, std::make_unique<KC101Chip>(d));
  std::uint32_t bitTime = 0;
  // Measuring first gives the wire the chip's rate for the transfers that follow. The bit time is
  // 1000000 / 16000 = 62.5 microseconds, cut to 62.
  ASSERT_EQ(wire.MeasureTiming(0, &bitTime), WireStatus::kOk);
  EXPECT_EQ(bitTime, 62u);  // 16000 bit/s
  wire.ResetWireTime();
  Bytes frame = {0xA0, 0x00, 0x0B}, reply(35);
  ASSERT_EQ(wire.ExchangeBits(0, frame.data(), 24, reply.data(), 280), WireStatus::kOk);
  // All 280 bit times count, not just the 24 the host drives: 280 / 16000 = 0.0175 s. The rounded
  // 62 microseconds would give 0.01736 s and fail.
  EXPECT_DOUBLE_EQ(wire.WireSeconds(), 280.0 / 16000.0);
  EXPECT_EQ(reply[0], 0xD2);
  EXPECT_EQ(wire.ExchangeBits(1, frame.data(), 24, reply.data(), 280), WireStatus::kNoDevice);

  // With a skip of 1 the first fetch passes and the second finds the box unplugged. That state
  // lasts until Replug.
  wire.InjectFault({FaultKind::kUnplug, 0, FaultTarget::kFetch, 1});
  EXPECT_EQ(wire.ExchangeBits(0, frame.data(), 24, reply.data(), 280), WireStatus::kOk);
  EXPECT_EQ(wire.ExchangeBits(0, frame.data(), 24, reply.data(), 280), WireStatus::kUnplugged);
  EXPECT_TRUE(wire.Unplugged());
  wire.Replug();
  d.serial = 2;
  auto old = wire.Attach(0, std::make_unique<KC101Chip>(d));
  EXPECT_EQ(static_cast<KC101Chip&>(*old).Serial(), 1u);
  EXPECT_EQ(static_cast<KC101Chip*>(wire.Chip(0))->Serial(), 2u);
}

}  // namespace
}  // namespace sim

// The processors ./run.sh starts with: two parts of the product library's
// ids, one per product, with serials of their own.
TEST(DemoProcessors, BothSidesParseAsDistinctPartsOfTheLibrary) {
  sim::ProcessorDescription left, right;
  std::string error;
  ASSERT_TRUE(sim::LoadProcessorDescription(DEMO_PROCESSORS "/left.proc", &left, &error)) << error;
  ASSERT_TRUE(sim::LoadProcessorDescription(DEMO_PROCESSORS "/right.proc", &right, &error)) << error;
  // The manufacturer and library are shared; only the product and serial tell the two sides apart.
  for (const auto* d : {&left, &right}) {
    EXPECT_EQ(d->manufacturer, 0);
    EXPECT_EQ(d->library, 9);
  }
  EXPECT_EQ(left.product, 0);
  EXPECT_EQ(right.product, 1);
  EXPECT_NE(left.serial, right.serial);
}
