// The KC101's small device commands at frame level: the command log, device
// reset, freeze and release with their data bytes, the live value register,
// the parameter-space page, the longer chip name, the device tables' status
// block, the digital volume control and the user-control switches.
#include <gtest/gtest.h>

#include <vector>

#include "box/block_bits.h"
#include "box/crc.h"
#include "kc101_chip.h"
#include "processor_description.h"

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Logged = KC101Chip::LoggedCommand;

Bytes Header(std::uint8_t command, std::uint16_t address) {
  return {std::uint8_t(command | ((address >> 12) & 0x0F)), std::uint8_t((address >> 4) & 0xFF),
          std::uint8_t(((address & 0x0F) << 4) | 0x0B)};
}

Bytes WithCrc(Bytes frame) {
  const std::size_t n = frame.size();
  frame.resize(n + 2);
  kwo::AppendCrc16(frame.data(), n);
  return frame;
}

// One CRC-mode single-wire frame: header, data and CRC, and the chip's reply.
Bytes Send(KC101Chip& chip, std::uint8_t command, std::uint16_t address, const Bytes& data = {}) {
  Bytes line = Header(command, address);
  line.insert(line.end(), data.begin(), data.end());
  line = WithCrc(line);
  Bytes reply(line.size());
  EXPECT_TRUE(chip.ExchangeSda({line.data(), line.size() * 8, reply.data()}));
  return reply;
}

// Set-address, then a 32-byte fetch from the pointer (CRC mode).
Bytes Fetch(KC101Chip& chip, std::uint16_t address) {
  Send(chip, 0x10, address);
  Bytes line = Header(0xA0, 0);
  line.resize(35, 0);
  line = WithCrc(line);
  line.resize(39, 0);
  Bytes reply(line.size());
  EXPECT_TRUE(chip.ExchangeSda({line.data(), line.size() * 8, reply.data()}));
  return Bytes(reply.begin() + 3, reply.begin() + 35);
}

TEST(KC101DeviceDescription, NamesSpacesAndTheInterfaceVersion) {
  ProcessorDescription d;
  std::string error;
  ASSERT_TRUE(
      ParseProcessorDescription("chip-name RKC101Q12345678\n"
                                "sw-interface-version 7\n"
                                "parameter-spaces 4 5 1023\n",
                                &d, &error))
      << error;
  EXPECT_EQ(d.chipName, "RKC101Q12345678");
  EXPECT_EQ(d.extraMemories, 7);
  EXPECT_EQ(d.parameterSpaces.count, 4);
  EXPECT_EQ(d.parameterSpaces.slots, (std::vector<int>{5, 1023, 1023, 1023}));

  KC101Chip chip(d);
  const Bytes identity = Fetch(chip, 0xF400);
  EXPECT_EQ(std::string(identity.begin(), identity.begin() + 15), "RKC101Q12345678");
  EXPECT_EQ(identity[18], 7);

  const std::pair<const char*, const char*> bad[] = {
      {"chip-name ABCDEFGHIJKLMNOP", "line 1: chip-name has up to 15 characters"},
      {"parameter-spaces 24", "line 1: parameter-spaces needs a count from 0 to 23"},
      {"parameter-spaces 1 3 4", "line 1: more parameter-space slots than spaces"},
      {"parameter-spaces 2 1024", "line 1: bad parameter-space slot 1024"},
  };
  for (auto [text, message] : bad) {
    EXPECT_FALSE(ParseProcessorDescription(text, &d, &error)) << text;
    EXPECT_EQ(error, message);
  }
}

TEST(KC101DeviceCommands, ResetReturnsToPowerUpAndIsLogged) {
  ProcessorDescription d;
  d.pages.push_back({true, 9, {0x11, 0x22}});
  KC101Chip chip(d);
  chip.RamPage(4)[0] = 0x55;
  Send(chip, 0x10, 0x4080);  // memory 2
  Send(chip, 0x10, 0x3001);  // quiet
  Bytes link(32, 0);         // a link write that drops the CRC bit
  Send(chip, 0x20, 0x0001, link);
  ASSERT_FALSE(chip.CrcMode());
  ASSERT_EQ(chip.CurrentMemory(), 2);

  // Without CRC now: the reset frame carries none.
  Bytes reset = Header(0x20, 0x0003);
  reset.resize(35, 0);
  Bytes reply(reset.size());
  ASSERT_TRUE(chip.ExchangeSda({reset.data(), reset.size() * 8, reply.data()}));
  EXPECT_TRUE(chip.CrcMode());
  EXPECT_EQ(kwo::GetBits(chip.LinkBlock().data(), 14, 17), 2u);
  EXPECT_EQ(chip.CurrentMemory(), 0);
  EXPECT_FALSE(chip.Quiet());
  EXPECT_EQ(chip.RamPage(4)[0], 0);
  EXPECT_EQ(chip.NvPage(9)[1], 0x22);

  const std::vector<Logged> expected = {
      {0x10, 0x4080, {}}, {0x10, 0x3001, {}}, {0x20, 0x0001, link}, {0x20, 0x0003, Bytes(32, 0)}};
  EXPECT_EQ(chip.CommandLog(), expected);
  chip.ClearCommandLog();
  EXPECT_TRUE(chip.CommandLog().empty());
}

TEST(KC101DeviceCommands, CommandLogKeepsTheRecentPast) {
  ProcessorDescription d;
  d.crc = false;
  KC101Chip chip(d);
  for (std::size_t i = 0; i <= KC101Chip::kCommandLogLimit; ++i) {
    Bytes line = Header(0x10, std::uint16_t(0x7000 + (i & 0xFF))), reply(3);
    chip.ExchangeSda({line.data(), 24, reply.data()});
  }
  EXPECT_LE(chip.CommandLog().size(), KC101Chip::kCommandLogLimit);
  EXPECT_EQ(chip.CommandLog().back().address, 0x7000 + (KC101Chip::kCommandLogLimit & 0xFF));
}

TEST(KC101DeviceCommands, FreezeAndReleaseCarryThreeBytesOnBothLinks) {
  const Bytes data = {0x01, 0x02, 0x03};
  // Single wire.
  ProcessorDescription d;
  KC101Chip sda(d);
  Send(sda, 0x10, 0x1A00, data);
  EXPECT_TRUE(sda.Frozen());
  Send(sda, 0x10, 0x1E00, data);
  EXPECT_FALSE(sda.Frozen());
  ASSERT_EQ(sda.CommandLog().size(), 2u);
  EXPECT_EQ(sda.CommandLog()[0], (Logged{0x10, 0x1A00, data}));

  // I2C: the data follow the 20 header bits, then the CRC.
  d.speaksI2C = true;
  KC101Chip i2c(d);
  Bytes frame(6, 0);
  const Bytes header = Header(0x10, 0x1A00);
  kwo::CopyBits(header.data(), 0, frame.data(), 0, 20);
  kwo::CopyBits(data.data(), 0, frame.data(), 20, 24);
  frame = WithCrc(frame);
  ASSERT_TRUE(i2c.I2CWrite(frame.data(), frame.size()));
  EXPECT_TRUE(i2c.Frozen());
  EXPECT_EQ(i2c.CommandLog().back(), (Logged{0x10, 0x1A00, data}));
  EXPECT_EQ(i2c.BadCrcFrames(), 0u);
  // Data on any other command is still refused for its length.
  Bytes other(6, 0);
  const Bytes quiet = Header(0x10, 0x3001);
  kwo::CopyBits(quiet.data(), 0, other.data(), 0, 20);
  other = WithCrc(other);
  ASSERT_TRUE(i2c.I2CWrite(other.data(), other.size()));
  EXPECT_FALSE(i2c.Quiet());
  EXPECT_EQ(i2c.BadCrcFrames(), 1u);
}

TEST(KC101DeviceCommands, LiveValueWrittenAt1C00ReadsBackAt1800) {
  ProcessorDescription d;
  KC101Chip chip(d);
  Bytes block(32, 0);
  block[0] = 0xC0;
  block[1] = 0x01;
  block[2] = 0x99;  // beyond bit 15: not part of the register
  Send(chip, 0x30, 0x1C00, block);
  EXPECT_EQ(chip.LiveValue(), 0xC001);
  Bytes expected(32, 0);
  expected[0] = 0xC0;
  expected[1] = 0x01;
  EXPECT_EQ(Fetch(chip, 0x1801), expected);
  EXPECT_EQ(chip.CommandLog()[0], (Logged{0x30, 0x1C00, block}));
}

TEST(KC101DeviceCommands, ParameterSpaceMoves) {
  struct Case {
    std::vector<int> slots;
    int move;
    std::vector<int> after;
  };
  const Case cases[] = {
      {{5, 1023, 1023, 1023}, 3, {1023, 3, 1023, 1023}},
      {{1023, 1023, 1023}, 2, {2, 1023, 1023}},  // a blank part takes the first slot
      {{1023, 1023, 5}, 4, {1023, 1023, 5}},     // no slot left: unchanged
      {{1023, 7}, 0, {1023, 7}},
  };
  for (const Case& c : cases) {
    ProcessorDescription d;
    d.parameterSpaces.count = int(c.slots.size());
    d.parameterSpaces.slots = c.slots;
    KC101Chip chip(d);
    Send(chip, 0x10, std::uint16_t(0x5000 | (c.move * 2)));
    EXPECT_EQ(chip.Spaces().slots, c.after) << c.move;
    const Bytes page = Fetch(chip, 0x5001);
    EXPECT_EQ(kwo::GetBits(page.data(), 0, 19), c.slots.size());
    for (std::size_t i = 0; i < c.after.size(); ++i)
      EXPECT_EQ(kwo::GetBits(page.data(), int(20 + 10 * i), int(29 + 10 * i)), std::uint32_t(c.after[i]));
  }
}

TEST(KC101DeviceCommands, ResetOverI2C) {
  ProcessorDescription d;
  KC101Chip chip(d);
  // A single-wire part moved to I2C goes back to the single wire.
  Send(chip, 0x10, 0xF70F);
  ASSERT_TRUE(chip.SpeaksI2C());
  Bytes reset(37, 0);
  reset[0] = 0x2C;
  kwo::AppendCrc16(reset.data(), 35);
  ASSERT_TRUE(chip.I2CWrite(reset.data(), reset.size()));
  EXPECT_FALSE(chip.SpeaksI2C());
  EXPECT_EQ(chip.CommandLog().back().address, 0x0003);
}

// A fetch of `bytes` from the pointer set at address (CRC mode).
Bytes FetchBytes(KC101Chip& chip, std::uint16_t address, std::size_t bytes) {
  Send(chip, 0x10, address);
  Bytes line = Header(bytes == 64 ? 0xC0 : bytes == 256 ? 0xE0 : 0xA0, 0);
  line.resize(3 + bytes, 0);
  line = WithCrc(line);
  line.resize(line.size() + 2, 0);
  Bytes reply(line.size());
  EXPECT_TRUE(chip.ExchangeSda({line.data(), line.size() * 8, reply.data()}));
  return Bytes(reply.begin() + 3, reply.begin() + 3 + std::ptrdiff_t(bytes));
}

TEST(KC101DeviceFeatures, DescriptionAndAddresses) {
  ProcessorDescription d;
  std::string error;
  ASSERT_TRUE(
      ParseProcessorDescription("log-format older\n"
                                "log-header 1 2 3 4\n"
                                "log-entry 200 15 3 63 15 15 3\n"
                                "level-detectors 0x01000 7\n"
                                "trimmer-levels 0x12345 9\n",
                                &d, &error))
      << error;
  EXPECT_FALSE(d.newerLogFormat);
  EXPECT_EQ(d.logEntries, (std::vector<LogEntry>{{200, 15, 3, 63, 15, 15, 3}}));
  KC101Chip chip(d);
  // The log pages are read by their whole address: 1842 is not 1843.
  const Bytes header = FetchBytes(chip, 0xB732, 32), ring = FetchBytes(chip, 0xB733, 32);
  EXPECT_EQ(kwo::GetBits(header.data(), 0, 19), 1u);
  EXPECT_EQ(kwo::GetBits(header.data(), 80, 95), 10u);  // the counters' checksum
  EXPECT_EQ(kwo::GetBits(ring.data(), 0, 19), (200u << 12) | (15u << 8) | (3u << 6) | 63u);
  EXPECT_EQ(kwo::GetBits(ring.data(), 20, 39), (1u << 10) | (3u << 8) | 0xFFu);
  // A clear frame zeroes the page.
  Send(chip, 0x30, 0xD733, Bytes(32, 0xFF));
  EXPECT_EQ(FetchBytes(chip, 0xB733, 32), Bytes(32, 0));
  // 0x0800: the second detector page for a 32-byte fetch, table 0 for longer ones.
  chip.Table(0)[0] = 0xAB;
  chip.LevelDetectors()[9] = 0xFFFFF;
  EXPECT_EQ(kwo::GetBits(FetchBytes(chip, 0x0801, 32).data(), 0, 19), 0xFFFFFu);
  EXPECT_EQ(FetchBytes(chip, 0x0801, 64)[0], 0xAB);
  EXPECT_EQ(kwo::GetBits(FetchBytes(chip, 0x5801, 32).data(), 20, 39), 7u);
  EXPECT_EQ(kwo::GetBits(FetchBytes(chip, 0x2801, 32).data(), 0, 19), 0x12345u);
  // The tone generator: on by its block, off by its command.
  Bytes tone(32, 0);
  tone[1] = 0x10;
  tone[4] = 0x20;
  Send(chip, 0x30, 0x7803, tone);
  EXPECT_TRUE(chip.ToneOn());
  EXPECT_EQ(chip.ToneFrequencyCode(), 0x100u);
  EXPECT_EQ(chip.ToneLevelCode(), 0x20u);
  Send(chip, 0x10, 0x7801);
  EXPECT_FALSE(chip.ToneOn());
  EXPECT_FALSE(ParseProcessorDescription("log-entry 1 2 3", &d, &error));
  EXPECT_EQ(error, "line 1: log-entry needs seven fields");
}

// A table command arms the described status: busy for k polls, then 1.
TEST(KC101DeviceTables, DescribedTablesAndTheStatusAfterEachCommand) {
  ProcessorDescription d;
  std::string error;
  ASSERT_TRUE(
      ParseProcessorDescription("tables blank\n"
                                "table 1 1 0x12345 0x6789A\n"
                                "table-status busy 2\n",
                                &d, &error))
      << error;
  KC101Chip chip(d);
  EXPECT_EQ(chip.TableWord(1, 0), KC101Chip::BlankTableWord(0));
  EXPECT_EQ(chip.TableWord(1, 1), 0x12345u);
  EXPECT_EQ(chip.TableWord(1, 2), 0x6789Au);
  EXPECT_EQ(chip.TableWord(0, 16), 0xFFFFFu) << "pattern word 16";
  // Word 1 starts half way into byte 2.
  EXPECT_EQ(FetchBytes(chip, 0x0C01, 64)[2] & 0x0F, 0x1);

  // A poll fetches from the pointer the table command left.
  auto status = [&] {
    Bytes line = WithCrc([] {
      Bytes l = Header(0xA0, 0);
      l.resize(35, 0);
      return l;
    }());
    line.resize(39, 0);
    Bytes reply(line.size());
    EXPECT_TRUE(chip.ExchangeSda({line.data(), line.size() * 8, reply.data()}));
    return kwo::GetBits(reply.data() + 3, 0, 19);
  };
  for (int round = 0; round < 2; ++round) {
    Send(chip, 0x10, 0x3866);
    EXPECT_EQ(chip.TableWordsTaken(0), 0x66);
    EXPECT_EQ(status(), 0xFFFFFu) << round;
    EXPECT_EQ(status(), 0xFFFFFu) << round;
    EXPECT_EQ(status(), 1u) << round;
  }
  chip.SetTableStatus({2, 0, false});
  EXPECT_EQ(status(), 2u);
  chip.SetTableStatus({1, 0, true});
  EXPECT_EQ(status(), 0xFFFFFu);
}

// 0x4800 and 0x4801 are the volume-control register, not table commands.
TEST(KC101DeviceCommands, VolumeControlRegisterAndUserControlSwitches) {
  KC101Chip chip{ProcessorDescription{}};
  Bytes level(32, 0);
  level[0] = 0x12, level[1] = 0x34, level[2] = 0x50;
  Send(chip, 0x30, 0x4800, level);
  EXPECT_EQ(chip.DvcLevel(), 0x12345u);
  EXPECT_EQ(Fetch(chip, 0x4801), level);
  EXPECT_EQ(chip.TableWordsTaken(1), 0);
  Send(chip, 0x10, 0x4D33);
  EXPECT_EQ(chip.TableWordsTaken(1), 0x533);

  EXPECT_TRUE(chip.MmiEnabled());
  const struct {
    std::uint16_t command;
    bool enabled, second;
  } switches[] = {{0x1001, false, false}, {0x1000, true, false}, {0x1003, false, true}};
  for (const auto& s : switches) {
    Send(chip, 0x10, s.command);
    EXPECT_EQ(chip.MmiEnabled(), s.enabled) << s.command;
    EXPECT_EQ(chip.MmiSecondSwitch(), s.second) << s.command;
  }
  Send(chip, 0x20, 0x0003, Bytes(32, 0));  // reset
  EXPECT_TRUE(chip.MmiEnabled());
}

}  // namespace
}  // namespace sim
