// The KC155 as the processor's side of the single wire sees it: every
// transfer is answered D2 42 and the status byte; a command header carries a
// 6-bit command and a 14-bit page address sent bit 0 first, then 1011. In CRC
// mode the part ends each answer with a CRC-8 over its received and sent bits
// interleaved (received bit first), placed in bits 2..9 of the last 16 bits.
//
// Status byte: bit 7 set = legacy mode (commands without the mode bit 8),
// bit 5 = CRC mode, bit 4 clear = muted, bits 0-3 = the controller version
// with its bit order reversed.
//
// Pages (32 bytes). Register commands (bit 0x04) reach a page's two copies
// by the address bits 4 and 3: with bit 4 set the running copy (written and
// read, never stored), with bit 3 alone the stored copy (a burn); with
// neither a plain register page. The valid page (1000) and the identity page
// (2024) are stored pages; 1016 is the running copy of the valid page.
// Other commands: page 20 (hybrid ID and marker, read only), the link page
// (written at 16, read at 17: speed code in bits 15..18, CRC flag in bit 33),
// and plain pages at any other address.
//
// Commands: 0x28 at 0 status; 0x20 at 0 fetch of the page last selected;
// 0x30-0x3F select a page for the fetch; 0x00-0x0F write the data that follow
// the header; 0x12 (with or without 8) at 66 / 67 open / close access, at 43 /
// 42 mute / unmute; 0x14 (or 0x1C) at 338 / 346 quiet on / off; 0x1D at
// code << 3 | 1 link speed; 0x1E at m x 512 + 4 switch to memory m, at 3 /
// 0x2003 static mode off / on. A new link speed takes effect after the frame
// that sets it, or in legacy mode when access closes.
//
// The HX850 processor's command words (code, address, qualifier) arrive as
// command code >> 2 at address ((code >> 1) & 1) | (address << 1), with the
// qualifier in address bits 12-13. So 123@1 is the static-mode frame, 112@169
// / 173 quiet on / off, 228@n selects plain page 2n, 248 / 56 at a read and
// burn stored page 2a (the configuration block is page 27, the indicators
// pages 64-71), and the addressed request (38, 112) reads page 3's running
// copy. Beyond the pages the part keeps for them:
//   plain page 4  the memory-number block: byte 2 bits 5..4 the current memory
//   plain page 6  the version block: byte 0 major << 6 | minor, bytes 1..6 the
//                 firmware name
//   plain pages 50, 51, 65 and 5  the level detectors and channel levels
//   plain page 32 a transmitter's privacy code in bits 4..19
//   62@4 / 254@0  write / select the live value (0x0F at 9, 0x3F at 1)
//   254@8 / 12    freeze / release (0x3F at 17 / 25)
//   104 / 106@81  tone on / off (0x1A at 162 / 163); 40@70 its parameters
//   251@3         each select (0x3E at 7) serves the next of four feedback
//                 path blocks, its sequence number 1-4 in bits 220..239
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "processor_description.h"
#include "simulated_chip.h"

namespace sim {

// What a KC155 has beyond the common description.
struct KC155Options {
  bool legacyMode = false;  // status bit 7: the part takes commands without the mode bit
  bool muted = false;
  bool staticMode = false;
  bool identified = true;  // the identity marker 0xAD on pages 20 and 2024
  std::uint8_t preserved = 0;
  // The version block and a transmitter's privacy code.
  int algMajor = 1;
  int algMinor = 7;
  std::string firmwareName = "HX850A";
  int privacyCode = 0;
};

// One frame as the part executed it.
struct KC155Frame {
  int command = 0;
  int address = 0;
  std::vector<std::uint8_t> data;
};

class KC155Chip final : public SimulatedChip {
 public:
  using Page = std::array<std::uint8_t, 32>;
  static constexpr int kValidPage = 1000;
  static constexpr int kIdentityPage = 2024;

  explicit KC155Chip(const ProcessorDescription& description, const KC155Options& options = {});

  std::string Controller() const override { return "KC155"; }
  bool ExchangeSda(const SdaTransfer& transfer) override;
  bool MeasureTiming(std::uint32_t* bitTimeMicros) override;
  std::uint32_t SdaBitRate() const override;
  bool I2CWrite(const std::uint8_t*, std::size_t) override { return false; }
  bool I2CRead(std::uint8_t*, std::size_t) override { return false; }
  FrameClass Classify(const std::uint8_t* frame, std::size_t bytes, bool i2c) const override;

  // Page images by page address (register pages by their address with bits 3
  // and 4 cleared), for tests and the demo set-up.
  Page& StoredPage(int address) { return stored_[Key(address)]; }
  Page& RunningPage(int address) { return running_[Key(address)]; }
  Page& PlainPage(int address) { return plain_[address & 0x3FFF]; }
  bool HasRunningPage(int address) const { return running_.count(Key(address)) != 0; }
  // Every stored and plain page the part holds, by its key address.
  const std::map<int, Page>& StoredPages() const { return stored_; }
  const std::map<int, Page>& PlainPages() const { return plain_; }
  // The running copies start again from the stored ones.
  void PowerCycle();

  std::uint8_t Status() const;
  bool CrcMode() const;
  int SpeedCode() const;
  bool Quiet() const { return quiet_ || static_; }
  bool Muted() const { return muted_; }
  bool StaticMode() const { return static_; }
  bool AccessOpen() const { return accessOpen_; }
  int CurrentMemory() const { return currentMemory_; }
  bool Valid(int memory) const;
  std::uint32_t Serial() const;
  int Hybrid() const;
  std::uint64_t Frames() const { return frames_; }
  std::uint64_t StoredWrites() const { return storedWrites_; }
  std::uint64_t RunningWrites() const { return runningWrites_; }
  // A burn fault: writes to the stored copies do not take.
  void SetStoredStuck(bool stuck) { storedStuck_ = stuck; }

  const std::vector<KC155Frame>& ExecutedFrames() const { return executed_; }
  void ClearExecutedFrames() { executed_.clear(); }

  // Level detectors: two 23-bit wideband levels, four bytes (the last the
  // volume control) and eight 20-bit channel levels.
  void SetLevels(std::uint32_t wideA, std::uint32_t wideB, const std::array<std::uint8_t, 4>& bytes,
                 const std::array<std::uint32_t, 8>& channels);
  // The four feedback-path blocks (their sequence numbers are stamped when
  // served); SlipFeedbackPath makes the next select pass over one block.
  void SetFeedbackPath(const std::array<Page, 4>& blocks) { feedback_ = blocks; }
  void SlipFeedbackPath() { slip_ = true; }
  int NextFeedbackBlock() const { return feedbackNext_; }
  const Page& LiveValue() const { return live_; }
  bool Frozen() const { return frozen_; }
  bool ToneOn() const { return toneOn_; }
  const Page& ToneParameters() const { return toneParameters_; }

 private:
  static int Key(int address) { return address & 0x3FE7; }
  Page Read(int command, int address) const;
  bool ExecuteHx850(int command, int address, const std::uint8_t* data, std::size_t count);
  void Write(int command, int address, const std::uint8_t* data, std::size_t count);
  void Execute(int command, int address, const std::uint8_t* data, std::size_t count);
  void TakeSpeed(int code);

  std::map<int, Page> stored_, running_, plain_;
  Page link_{};
  Page fetch_{};
  int version_ = 0;
  bool legacy_ = false;
  bool muted_ = false;
  bool static_ = false;
  bool quiet_ = false;
  bool accessOpen_ = false;
  bool identified_ = true;
  bool storedStuck_ = false;
  int currentMemory_ = 0;
  int speedCode_ = 2;
  int pendingSpeed_ = -1;
  std::uint64_t frames_ = 0;
  std::uint64_t storedWrites_ = 0;
  std::uint64_t runningWrites_ = 0;
  std::vector<KC155Frame> executed_;
  std::array<Page, 4> feedback_{};
  int feedbackNext_ = 0;
  bool slip_ = false;
  Page live_{};
  Page toneParameters_{};
  bool frozen_ = false;
  bool toneOn_ = false;
};

// One data-log entry of an HX850 processor; each field is cut to its width.
struct Hx850LogEntry {
  int time = 0;     // 6 bits (ring log), 8 bits (page log)
  int battery = 0;  // 2 / 4 bits
  int memory = 0;   // 2 bits
  int vc = 0;       // 6 bits: the volume-control code
  int leq = 0;      // 4 bits
  int ec = 0;       // 4 bits, page log only
};

// The log pages of an HX850 processor from its entries, oldest first: the
// ring of 16 pages (hybrid 33) or the header and the ring of 125 pages
// (hybrid 35), each entry written in turn round the ring. Install puts them
// on the part's plain pages, where 228@n reads them.
class Hx850LogImage {
 public:
  using Page = KC155Chip::Page;
  static constexpr int kRingFirst = 944;
  static constexpr int kHeader = 1842;
  static constexpr int kPagesFirst = 1843;

  static Hx850LogImage Ring(const std::vector<Hx850LogEntry>& entries, const std::array<std::uint32_t, 4>& counters);
  static Hx850LogImage Pages(const std::vector<Hx850LogEntry>& entries, const std::array<std::uint32_t, 4>& counters);
  static std::uint32_t RingWord(const Hx850LogEntry& e);
  static std::uint32_t PageWord(const Hx850LogEntry& e);

  // Breaks the checksum of one log page (by its log address).
  void Spoil(int address);
  void Install(KC155Chip& chip) const;
  const std::map<int, Page>& Contents() const { return pages_; }

 private:
  std::map<int, Page> pages_;
};

}  // namespace sim
