// The KC152 as the processor's side of the single wire sees it. Every
// transfer is answered D2 02 and a status byte. A frame header holds a 6-bit
// command (bits 5-4 the address space, bit 3 write, bit 2 burn, bits 1-0 the
// bank), a 15-bit address (block = address >> 6, the low six bits count
// 16-bit words) and three zero bits. Command and write frames end with a
// CRC-16 (polynomial 0x8005) over header and data; the part ignores a frame
// whose CRC fails and does not answer it at all. A read is a command frame
// without write or burn bits, then a fetch frame (the same header with 0x0C
// ORed into the command, no CRC) whose answer carries the words and the
// part's CRC-16 over its whole answer.
//
// Memory: space 0 is the non-volatile store of each bank, one run of 16-bit
// words: a read or burn at word address A of n words touches words A..A+n-1.
// It takes burns only, and only while the burn guard is open (space 1 block 1
// written 00 06 00 00; 00 06 0C 00 closes it). Spaces 1 to 3 are the running
// registers, one block per register; a burn of a register block also stores
// it at the word address it reads back from. Fixed places: bank b word 63 the
// valid word; bank 3 word 288 the identity block (burned through space 2,
// bank 3, block 0); bank 3 word 346 the status word (bit 4 of its second
// byte: static mode); space 2 bank 0 block 9 the algorithm version; space 2
// bank 0 block 2 the link speed (00 0C 64000 bit/s, 00 18 256000, else
// 16000); space 1 blocks 130 / 131 pause / resume, 134 / 135 tone on / off,
// 136 / 137 output on / muted;
// space 3 with write and burn bits switches to the memory of its bank.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "processor_description.h"
#include "simulated_chip.h"

namespace sim {

// What a KC152 has beyond the common description.
struct KC152Options {
  int libraryVersion = 0;
  int algorithmVersion = 0;
  bool staticMode = false;
};

class KC152Chip final : public SimulatedChip {
 public:
  using Block = std::array<std::uint8_t, 128>;

  explicit KC152Chip(const ProcessorDescription& description, const KC152Options& options = {});

  std::string Controller() const override { return "KC152"; }
  bool ExchangeSda(const SdaTransfer& transfer) override;
  bool MeasureTiming(std::uint32_t* bitTimeMicros) override;
  std::uint32_t SdaBitRate() const override { return rate_; }
  bool I2CWrite(const std::uint8_t*, std::size_t) override { return false; }
  bool I2CRead(std::uint8_t*, std::size_t) override { return false; }
  FrameClass Classify(const std::uint8_t* frame, std::size_t bytes, bool i2c) const override;

  // The space-0 block a burned register block is stored into; -1 for none.
  static int StoredCopyOf(int registerBlock);

  // The 64 stored words from word address `word` of a bank.
  std::span<std::uint8_t, 128> StoredBlock(int bank, int word) {
    return std::span<std::uint8_t, 128>(store_[std::size_t(bank & 3)].data() + 2 * (word & 0x1FF), 128);
  }
  std::span<const std::uint8_t, 128> StoredBlock(int bank, int word) const {
    return std::span<const std::uint8_t, 128>(store_[std::size_t(bank & 3)].data() + 2 * (word & 0x1FF), 128);
  }
  // Words 0..511 of a bank.
  std::span<const std::uint8_t, 1024> StoredWords(int bank) const {
    return std::span<const std::uint8_t, 1024>(store_[std::size_t(bank & 3)].data(), 1024);
  }
  Block& RegisterBlock(int space, int bank, int block) { return registers_[Key(space, bank, block)]; }

  bool Paused() const { return paused_; }
  bool GuardOpen() const { return guardOpen_; }
  // The status word's stored bit.
  bool StaticMode() const;
  void SetStaticMode(bool on);
  bool ToneOn() const { return toneOn_; }
  bool Muted() const { return muted_; }
  // Register blocks written without data (commands), oldest first; the
  // recent past only.
  const std::vector<int>& Commands() const { return commands_; }
  int CurrentMemory() const { return currentMemory_; }
  bool Valid(int memory) const;
  std::uint32_t Serial() const;
  std::uint64_t Frames() const { return frames_; }
  std::uint64_t BadCrcFrames() const { return badCrcFrames_; }
  std::uint64_t StoredWrites() const { return storedWrites_; }
  std::uint64_t RegisterWrites() const { return registerWrites_; }
  // Burns that arrived while the guard was closed (and were dropped).
  std::uint64_t RefusedBurns() const { return refusedBurns_; }
  void SetStoredStuck(bool stuck) { storedStuck_ = stuck; }

 private:
  static int Key(int space, int bank, int block) { return ((space & 3) << 11) | ((bank & 3) << 9) | (block & 0x1FF); }
  Block Read(int command, int address) const;
  void Execute(int command, int address, const std::uint8_t* data, std::size_t count);
  void Store(int bank, int block, const std::uint8_t* data, std::size_t count);

  // Words 0..511 of a bank and the 63 a read at word 511 may reach past them.
  static constexpr std::size_t kStoreBytes = 2 * (512 + 64);
  std::array<std::array<std::uint8_t, kStoreBytes>, 4> store_{};
  std::map<int, Block> registers_;
  std::vector<int> commands_;
  bool toneOn_ = false;
  bool muted_ = false;
  std::uint32_t rate_ = 16000;
  bool paused_ = false;
  bool guardOpen_ = false;
  bool storedStuck_ = false;
  int currentMemory_ = 0;
  bool readPending_ = false;
  int pendingCommand_ = 0;
  int pendingAddress_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t badCrcFrames_ = 0;
  std::uint64_t storedWrites_ = 0;
  std::uint64_t registerWrites_ = 0;
  std::uint64_t refusedBurns_ = 0;
};

}  // namespace sim
