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
#pragma once

#include <array>
#include <cstdint>
#include <map>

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

 private:
  static int Key(int address) { return address & 0x3FE7; }
  Page Read(int command, int address) const;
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
};

}  // namespace sim
