// The KC101 as the processor's side of the wire sees it: the identification
// replies, status frames, the link block and CRC-16 in both directions, the
// 16-bit block store (set address, fetch, write), the identity, valid and
// serial blocks, memory switching and quiet, program pages per memory,
// separate RAM (write) and non-volatile (burn) images, the device tables and
// the program words.
//
// Addresses of the block store (bit 0 of a set-address selects the read
// pointer and is ignored for the block itself):
//   0x0000        link block (written with command 0x20)
//   0x0003        device reset (command 0x20; over I2C first byte 0x2C): back
//                 to the power-up link, protocol, memory 0 and audio on; RAM
//                 cleared, the non-volatile image and the tables kept
//   0x0200-0x03FF RAM pages, 4 addresses a page (32 bytes each)
//   0x0400-0x05FF non-volatile pages; 0x0600-0x07FF both images
//   0x0800-0x0FFF device tables 0 and 1 (5 bytes per address step)
//   0x1800        live value register (bits 0-15), written as a block at 0x1C00
//   0x1A00/0x1E00 freeze/release; these set-addresses may carry 3 data bytes
//   0x3000/0x3001 quiet off/on; 0x3800|n, 0x4800|n table commands
//   0x4000+64m    switch to memory m
//   0x5000/0x5001 parameter-space status page (read); 0x5000|2s moves to
//                 space s: the current slot (the first not 1023) becomes 1023
//                 and the next takes s; with no slot left nothing changes
//   0xF300-0xF3FF program words; 0xF400 serial block (read only)
//   0xF600|n      I2C high-speed index; 0xF70F switch to I2C
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "processor_description.h"
#include "simulated_chip.h"

namespace sim {

class KC101Chip final : public SimulatedChip {
 public:
  using Page = std::array<std::uint8_t, 32>;
  static constexpr int kPages = 128;
  static constexpr std::size_t kTableBytes = 5120;

  explicit KC101Chip(const ProcessorDescription& description);

  std::string Controller() const override { return "KC101"; }
  bool ExchangeSda(const SdaTransfer& transfer) override;
  bool MeasureTiming(std::uint32_t* bitTimeMicros) override;
  std::uint32_t SdaBitRate() const override;
  bool I2CWrite(const std::uint8_t* data, std::size_t count) override;
  bool I2CRead(std::uint8_t* data, std::size_t count) override;
  FrameClass Classify(const std::uint8_t* frame, std::size_t bytes, bool i2c) const override;

  // The images, for tests and the demo set-up.
  Page& NvPage(int page) { return nv_[std::size_t(page) & 0x7F]; }
  Page& RamPage(int page) { return ram_[std::size_t(page) & 0x7F]; }
  const std::array<Page, kPages>& NvImage() const { return nv_; }
  const std::array<Page, kPages>& RamImage() const { return ram_; }
  Page& SerialBlock() { return serial_; }
  Page& LinkBlock() { return link_; }
  std::vector<std::uint8_t>& Table(int table) { return tables_[table & 1]; }
  // Table words taken by the last table command of each table.
  int TableWordsTaken(int table) const { return tableTaken_[table & 1]; }
  const std::map<std::uint32_t, std::uint32_t>& ProgramWords() const { return programWords_; }

  // What the part executed besides page and table traffic, in order: every
  // set-address command (0x10, with the bytes a freeze or release carries)
  // and every link, reset or block write outside the page images and the
  // device tables (0x20, or 0x30/0x50/0x70 by size, with the bytes written).
  // Past kCommandLogLimit entries the older half is dropped.
  struct LoggedCommand {
    std::uint8_t command = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const LoggedCommand&) const = default;
  };
  static constexpr std::size_t kCommandLogLimit = 1 << 16;
  const std::vector<LoggedCommand>& CommandLog() const { return log_; }
  void ClearCommandLog() { log_.clear(); }

  bool Frozen() const { return frozen_; }
  std::uint16_t LiveValue() const { return live_; }
  const ParameterSpaces& Spaces() const { return spaces_; }

  bool SpeaksI2C() const { return i2c_; }
  bool CrcMode() const;
  bool Quiet() const { return quiet_; }
  int CurrentMemory() const { return currentMemory_; }
  bool Valid(int memory) const;
  std::uint32_t Serial() const;
  int HighSpeedIndex() const { return highSpeedIndex_; }
  // Frames refused for a bad CRC, and frames executed.
  std::uint64_t BadCrcFrames() const { return badCrcFrames_; }
  std::uint64_t Frames() const { return frames_; }
  std::uint64_t BlockWrites() const { return blockWrites_; }
  // A burn fault: writes to the non-volatile image do not take.
  void SetNonVolatileStuck(bool stuck) { nvStuck_ = stuck; }

 private:
  // Bytes of data a command carries or fetches; -1 for no command.
  static int DataLength(std::uint8_t command);
  void Read(std::uint16_t address, std::uint8_t* out, std::size_t count) const;
  void Write(std::uint16_t address, const std::uint8_t* data, std::size_t count);
  void Log(std::uint8_t command, std::uint16_t address, const std::uint8_t* data, std::size_t count);
  void SetAddress(std::uint16_t address, const std::uint8_t* data = nullptr, std::size_t count = 0);
  // A command 0x20 frame: the link block, or the reset at address 3.
  void LinkCommand(std::uint16_t address, const std::uint8_t* data);
  void WriteLink(const std::uint8_t* data);
  void PowerUp();
  void MoveParameterSpace(int space);
  void ParameterSpacePage(std::uint8_t* out, std::size_t count) const;
  void WriteProgramWords(std::uint16_t address, const std::uint8_t* data, std::size_t count);
  std::uint8_t Status() const;

  std::array<Page, kPages> nv_{};
  std::array<Page, kPages> ram_{};
  Page serial_{};
  Page link_{};
  Page statusBlock_{};
  Page powerUpLink_{};
  bool powerUpI2C_ = false;
  bool frozen_ = false;
  std::uint16_t live_ = 0;
  ParameterSpaces spaces_;
  std::vector<LoggedCommand> log_;
  std::array<std::vector<std::uint8_t>, 2> tables_;
  std::array<int, 2> tableTaken_{};
  std::map<std::uint32_t, std::uint32_t> programWords_;
  std::map<std::uint16_t, std::vector<std::uint8_t>> otherBlocks_;
  std::uint16_t pointer_ = 0;
  bool i2c_ = false;
  bool i2cHeader_ = true;
  bool i2cIdleAck_ = false;
  bool quiet_ = false;
  bool nvStuck_ = false;
  bool lastBadCrc_ = false;
  int currentMemory_ = 0;
  int highSpeedIndex_ = 0;
  // What the next I2C read answers.
  enum class Pending { kPointer, kPing, kBlock } pending_ = Pending::kPointer;
  std::vector<std::uint8_t> pendingBytes_;
  std::uint64_t badCrcFrames_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t blockWrites_ = 0;
};

}  // namespace sim
