// The KC101 as the processor's side of the wire sees it: the identification
// replies, status frames, the link block and CRC-16 in both directions, the
// 16-bit block store (set address, fetch, write), the identity, valid and
// serial blocks, memory switching and quiet, program pages per memory,
// separate RAM (write) and non-volatile (burn) images, the device tables and
// the program words.
//
// Addresses of the block store (bit 0 of a set-address selects the read
// pointer and is ignored for the block itself, except in the data log):
//   0x0000        link block (written with command 0x20)
//   0x0003        device reset (command 0x20; over I2C first byte 0x2C): back
//                 to the power-up link, protocol, memory 0 and audio on; RAM
//                 cleared, the non-volatile image and the tables kept
//   0x0200-0x03FF RAM pages, 4 addresses a page (32 bytes each)
//   0x0400-0x05FF non-volatile pages; 0x0600-0x07FF both images
//   0x0800-0x0FFF device tables 0 and 1 (5 bytes per address step); 0x0800 is
//                 also the second level-detector page: a 32-byte fetch there
//                 answers the detectors, 64- and 256-byte fetches (every
//                 table-0 read starts so) answer table 0
//   0x1800        live value register (bits 0-15), written as a block at 0x1C00
//   0x2800        trimmer levels: six 20-bit levels (level 1 the volume control)
//   0x1A00/0x1E00 freeze/release; these set-addresses may carry 3 data bytes
//   0x1000/0x1001 user controls on/off; 0x1003 off with the second switch
//   0x3000/0x3001 quiet off/on (audio on/off); 0x3800|n, 0x4800|n table commands
//                 (n words taken); a fetch in 0x3800-0x4FFF answers the status
//                 block, whose first 20-bit word follows the described
//                 table status after each table command
//   0x4800/0x4801 also the digital volume control: a block written at 0x4800
//                 holds the level, and the read pointer 0x4801 answers it.
//                 So 0x4801 is not the one-word table-1 command, and a block
//                 write at 0x4800 is not a table command either
//   0x4000+64m    switch to memory m
//   0x5000/0x5001 parameter-space status page (read); 0x5000|2s moves to
//                 space s: the current slot (the first not 1023) becomes 1023
//                 and the next takes s; with no slot left nothing changes
//   0x5800        first level-detector page: nine 20-bit fields
//   0x7000        feedback path: each fetch answers the next of six pages (64
//                 coefficients, sequence number in bits 220-239), page 1 after 6
//   0x7801        tone generator off; a block written at 0x7803 (frequency
//                 code in bits 0-19, level code in 20-39) switches it on
//   0xB000+p      data-log page p (1842 header, 1843-1967 ring), read by its
//                 whole address; a block written at 0xD000|p clears page p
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
  const std::vector<std::uint8_t>& Table(int table) const { return tables_[table & 1]; }
  // Table words taken by the last table command of each table.
  int TableWordsTaken(int table) const { return tableTaken_[table & 1]; }
  const std::map<std::uint32_t, std::uint32_t>& ProgramWords() const { return programWords_; }
  // Word i (20 bits) of a table, and a word put there as the part would hold it.
  std::uint32_t TableWord(int table, int i) const;
  void SetTableWord(int table, int i, std::uint32_t word);
  static constexpr int kTableWordCount = int(kTableBytes * 8 / 20);
  // What blank table memory holds: word i is pattern word i mod 32.
  static std::uint32_t BlankTableWord(int i);
  void SetTableStatus(const TableStatus& status) {
    tableStatus_ = status;
    busyLeft_ = status.busyPolls;
  }
  // Status polls answered since construction.
  int StatusPolls() const { return statusPolls_; }
  // The digital volume control block (written at 0x4800) and its level.
  const Page& DvcBlock() const { return dvc_; }
  std::uint32_t DvcLevel() const;
  // The user-control switches: on at power-up.
  bool MmiEnabled() const { return mmiEnabled_; }
  bool MmiSecondSwitch() const { return mmiSecond_; }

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

  // The data log: pages 1842 (header) to 1967, and a logger that appends
  // entries as the part does: six to a ring page with the page's checksum,
  // the header's write position at the newest entry, and the header checksum.
  static constexpr int kLogHeaderPage = 1842;
  static constexpr int kLogLastPage = 1967;
  Page& LogPage(int page) { return logPages_[std::size_t(page - kLogHeaderPage) % logPages_.size()]; }
  void AppendLogEntry(const LogEntry& entry);
  void SetLogHeader(const std::vector<int>& counters);
  // Spoils the checksum of a log page.
  void SpoilLogPage(int page);
  int LogEntries() const { return logCount_; }

  // The level-detector fields (nine at 0x5800, then eight at 0x0800).
  std::array<std::uint32_t, 17>& LevelDetectors() { return detectors_; }
  // The 64 feedback-path coefficients (20-bit fields).
  std::array<std::int32_t, 64>& FeedbackPath() { return feedbackPath_; }
  // The feedback page after `skip` more fetches answers this sequence number,
  // and the part carries on from that page: it has slipped out of step.
  void MisnumberNextFeedbackPage(int sequence, int skip = 0) {
    misnumbered_ = sequence;
    misnumberSkip_ = skip;
  }
  int NextFeedbackPage() const { return feedbackNext_ + 1; }
  std::array<std::uint32_t, 6>& TrimmerLevels() { return trimmerLevels_; }
  bool ToneOn() const { return toneOn_; }
  std::uint32_t ToneFrequencyCode() const { return toneFrequency_; }
  std::uint32_t ToneLevelCode() const { return toneLevel_; }
  // The stimulus mode in RAM page 3 (0 off, 4 noise).
  int StimulusMode() const;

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
  void Read(std::uint16_t address, std::uint8_t* out, std::size_t count);
  void FeedbackPage(std::uint8_t* out, std::size_t count);
  void WriteLogHeader();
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
  void TableStatusBlock(std::uint8_t* out, std::size_t count);

  std::array<Page, kPages> nv_{};
  std::array<Page, kPages> ram_{};
  Page serial_{};
  Page link_{};
  TableStatus tableStatus_;
  int busyLeft_ = 0;
  int statusPolls_ = 0;
  Page dvc_{};
  bool mmiEnabled_ = true;
  bool mmiSecond_ = false;
  Page powerUpLink_{};
  bool powerUpI2C_ = false;
  bool frozen_ = false;
  std::uint16_t live_ = 0;
  std::array<Page, kLogLastPage - kLogHeaderPage + 1> logPages_{};
  bool newerLog_ = true;
  std::vector<int> logHeader_;
  int logCount_ = 0;
  std::array<std::uint32_t, 17> detectors_{};
  std::array<std::int32_t, 64> feedbackPath_{};
  int feedbackNext_ = 0;
  int misnumbered_ = 0;
  int misnumberSkip_ = 0;
  std::array<std::uint32_t, 6> trimmerLevels_{};
  bool toneOn_ = false;
  std::uint32_t toneFrequency_ = 0;
  std::uint32_t toneLevel_ = 0;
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
