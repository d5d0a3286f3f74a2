/*
 * Simulates a part on a serial line whose answer is clocked out while a frame comes in.
 * ExchangeSda writes the fixed reply bytes and the status, decodes command and address, and offers
 * the frame first to ExecuteHx850 and then to Execute, which change speed, mute or memory state or
 * pass on to Read and Write. Reads take two frames: one leaves a page in fetch_, and a later
 * command 0x20 clocks it out. Pages live in separate stored, running and plain sets, and
 * PowerCycle copies stored over running. Hx850LogImage builds log pages with checksums and
 * installs them as plain pages.
 */
#include "kc155_chip.h"

#include <algorithm>
#include <cstring>

#include "box/block_bits.h"

namespace sim {

using kwo::GetBit;
using kwo::GetBits;
using kwo::SetBit;
using kwo::SetBits;

namespace {

constexpr std::uint8_t kAckFirst = 0xD2;
constexpr std::uint8_t kAckSecond = 0x42;
// Both ends of these bit ranges are included: 154 to 185 is 32 bits, 186 to 193 is 8 bits.
constexpr int kSerialFirst = 154, kSerialLast = 185;
constexpr int kHybridFirst = 186, kHybridLast = 193;
constexpr int kMarkerFirst = 241, kMarkerLast = 248;
constexpr int kSpeedFirst = 15, kSpeedLast = 18;
constexpr int kCrcFlagBit = 33;

// Mirrors the low `bits` bits and drops the ones above them: Reverse(3, 4) is 12. The version
// nibble and the 14-bit address travel lowest bit first, so both pass through here.
int Reverse(int value, int bits) {
  int out = 0;
  for (int i = 0; i < bits; ++i) out |= ((value >> i) & 1) << (bits - 1 - i);
  return out;
}

// The part's CRC-8 (polynomial 0x07), bit by bit.
std::uint8_t Crc8(std::uint8_t crc, std::uint8_t byte) {
  crc ^= byte;
  for (int i = 0; i < 8; ++i) crc = std::uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  return crc;
}

// The answer's CRC over the first `count` bytes of the transfer: each bit
// of the part's own answer followed by the bit it received at that time.
std::uint8_t AnswerCrc(const std::uint8_t* received, const std::uint8_t* answered, std::size_t count) {
  // Four bit pairs fill one CRC byte, so `count` transfer bytes feed 2 * count bytes into Crc8 and
  // no partial byte is left at the end.
  std::uint8_t crc = 0, byte = 0;
  int filled = 0;
  for (std::size_t bit = 0; bit < count * 8; ++bit) {
    const int shift = 7 - int(bit & 7);
    byte = std::uint8_t((byte << 1) | ((answered[bit >> 3] >> shift) & 1));
    byte = std::uint8_t((byte << 1) | ((received[bit >> 3] >> shift) & 1));
    if ((filled += 2) == 8) {
      crc = Crc8(crc, byte);
      byte = 0;
      filled = 0;
    }
  }
  return crc;
}

// Picks the hybrids for which Write keeps a second copy of certain pages: stored page 1384 for the
// identity page, and plain page 2038 for plain page 16.
bool MovedReadBack(int hybrid) {
  return (hybrid >= 2 && hybrid <= 4) || (hybrid >= 31 && hybrid <= 33) || hybrid == 35;
}

// Code 2 is the base of 16000 bits per second and each step doubles or halves it: 0 gives 4000, 1
// gives 8000, 3 gives 32000. Codes above 10 stay at the rate of code 10.
std::uint32_t RateOf(int code) { return code >= 2 ? 16000u << std::min(code - 2, 8) : 16000u >> (2 - code); }

}  // namespace

// The order of the steps decides which source wins. Described nv pages come first and the identity
// fields overwrite their bits; plain pages are the reverse, with described contents laid over the
// option blocks. Page contents beyond 32 bytes are cut off, and shorter ones change just the start
// of the page.
KC155Chip::KC155Chip(const ProcessorDescription& d, const KC155Options& options) {
  version_ = d.controllerVersion & 0xF;
  legacy_ = options.legacyMode;
  muted_ = options.muted;
  static_ = options.staticMode;
  identified_ = options.identified;
  SetBits(link_.data(), kSpeedFirst, kSpeedLast, std::uint32_t(d.speedCode) & 0xF);
  SetBit(link_.data(), kCrcFlagBit, d.crc);
  // The speed in use is kept apart from the field in link_, because command 0x1D changes the speed
  // without rewriting that page, and legacy mode delays the change.
  speedCode_ = d.speedCode;

  // Described pages first: the identity fields and valid bits go over them.
  for (const PageContents& p : d.pages)
    if (p.nonVolatile)
      std::copy_n(p.bytes.begin(), std::min<std::size_t>(p.bytes.size(), 32), StoredPage(p.page).begin());

  Page& identity = StoredPage(kIdentityPage);
  SetBits(identity.data(), kSerialFirst, kSerialLast, d.serial);
  SetBits(identity.data(), kHybridFirst, kHybridLast, std::uint32_t(d.hybrid) & 0xFF);
  SetBits(identity.data(), 194, 208, std::uint32_t(d.library) & 0x7FFF);
  SetBits(identity.data(), 209, 216, std::uint32_t(d.product) & 0xFF);
  SetBits(identity.data(), 217, 224, std::uint32_t(d.manufacturer) & 0xFF);
  SetBits(identity.data(), 233, 240, options.preserved);
  // Without `identified` these bits keep whatever a described identity page put there.
  if (identified_) SetBits(identity.data(), kMarkerFirst, kMarkerLast, 0xAD);
  Page& valid = StoredPage(kValidPage);
  // The flags run downward from the last bit: memory 0 is bit 255, memory 3 is bit 252. Valid()
  // uses the same mapping.
  for (int m = 0; m < 4; ++m) SetBit(valid.data(), 255 - m, d.valid[std::size_t(m)]);

  Page& version = PlainPage(6);
  // Major version in the top two bits, minor in the low six: 2 and 5 give 0x85. The next six bytes
  // hold the firmware name, cut or padded with spaces to that length.
  version[0] = std::uint8_t(((options.algMajor & 3) << 6) | (options.algMinor & 0x3F));
  for (std::size_t i = 0; i < 6; ++i)
    version[1 + i] = i < options.firmwareName.size() ? std::uint8_t(options.firmwareName[i]) : std::uint8_t(' ');
  SetBits(PlainPage(32).data(), 4, 19, std::uint32_t(options.privacyCode) & 0xFFFF);
  // A described plain page is what this part holds, over the options' blocks.
  for (const PageContents& p : d.pages)
    if (!p.nonVolatile && p.plain)
      std::copy_n(p.bytes.begin(), std::min<std::size_t>(p.bytes.size(), 32), PlainPage(p.page).begin());

  // Fills running_ from the finished stored pages. The described RAM pages must follow, since
  // PowerCycle replaces the whole running set and would wipe them.
  PowerCycle();
  for (const PageContents& p : d.pages)
    if (!p.nonVolatile && !p.plain)
      std::copy_n(p.bytes.begin(), std::min<std::size_t>(p.bytes.size(), 32), RunningPage(p.page).begin());
}

// Running pages that have no stored counterpart disappear here. Plain pages, link_, the speed and
// the mute state are left alone.
void KC155Chip::PowerCycle() { running_ = stored_; }

// Read from the link page on each call, so a full write of page 16 can turn the CRC on or off for
// the frames that follow.
bool KC155Chip::CrcMode() const { return GetBit(link_.data(), kCrcFlagBit); }

int KC155Chip::SpeedCode() const { return speedCode_; }

std::uint32_t KC155Chip::SdaBitRate() const { return RateOf(speedCode_); }

std::uint8_t KC155Chip::Status() const {
  // Bit 0x10 is set while the part is not muted. With CRC on, not muted, not legacy and version 3
  // the result is 0x20 | 0x10 | 0x0C = 0x3C, the 0x0C being 3 with its four bits mirrored.
  return std::uint8_t((legacy_ ? 0x80 : 0) | (CrcMode() ? 0x20 : 0) | (muted_ ? 0 : 0x10) | Reverse(version_, 4));
}

bool KC155Chip::Valid(int memory) const {
  // Looks at the stored page, so a running copy changed since power-up has no effect. A missing
  // page counts as not valid, and memory numbers wrap at four.
  const auto found = stored_.find(Key(kValidPage));
  return found != stored_.end() && GetBit(found->second.data(), 255 - (memory & 3));
}

std::uint32_t KC155Chip::Serial() const {
  const auto found = stored_.find(Key(kIdentityPage));
  return found == stored_.end() ? 0 : GetBits(found->second.data(), kSerialFirst, kSerialLast);
}

int KC155Chip::Hybrid() const {
  const auto found = stored_.find(Key(kIdentityPage));
  return found == stored_.end() ? 0 : int(GetBits(found->second.data(), kHybridFirst, kHybridLast));
}

// Whole microseconds, rounded down: at 16000 bits per second the result is 62.
bool KC155Chip::MeasureTiming(std::uint32_t* bitTimeMicros) {
  *bitTimeMicros = 1000000u / SdaBitRate();
  return true;
}

// In legacy mode the new code waits in pendingSpeed_ until Execute sees command 0x12 or 0x1A with
// address 67; otherwise it applies at once.
void KC155Chip::TakeSpeed(int code) {
  if (legacy_)
    pendingSpeed_ = code;
  else
    speedCode_ = code;
}

// Command bit 0x04 selects the memory pages, where address bit 0x10 means running and 0x08 alone
// means stored; with neither, the plain set answers. Pages not held read as zeros, and looking one
// up does not create it.
KC155Chip::Page KC155Chip::Read(int command, int address) const {
  Page page{};
  if (command & 0x04) {
    if (address & 0x18) {
      const auto& image = (address & 0x10) ? running_ : stored_;
      if (auto found = image.find(Key(address)); found != image.end()) page = found->second;
    } else if (auto found = plain_.find(address); found != plain_.end()) {
      page = found->second;
    }
    return page;
  }
  // Page 20 is put together on the fly: it shows the hybrid and marker bits of the stored identity
  // page at their own positions and zeros elsewhere.
  if (address == 20) {
    if (auto found = stored_.find(Key(kIdentityPage)); found != stored_.end()) {
      kwo::CopyBits(found->second.data(), kHybridFirst, page.data(), kHybridFirst, kHybridLast - kHybridFirst + 1);
      kwo::CopyBits(found->second.data(), kMarkerFirst, page.data(), kMarkerFirst, kMarkerLast - kMarkerFirst + 1);
    }
    return page;
  }
  if (address == 17) return link_;
  if (auto found = plain_.find(address); found != plain_.end()) page = found->second;
  return page;
}

// Data past 32 bytes is dropped, and a shorter write leaves the rest of the page as it was.
// Masking out 0x08 lets a command and its twin eight higher share a branch, such as 0x02 and 0x0A.
void KC155Chip::Write(int command, int address, const std::uint8_t* data, std::size_t count) {
  const std::size_t n = std::min<std::size_t>(count, 32);
  const int plain = command & ~0x08;
  if (command & 0x04) {
    if (address & 0x10) {
      std::copy_n(data, n, RunningPage(address).begin());
      ++runningWrites_;
    } else if (address & 0x08) {
      // When storage is stuck the data is dropped, yet the write is still counted, so
      // storedWrites_ counts attempts and not changes.
      if (!storedStuck_) {
        // These hybrids keep a second copy of the identity page.
        if (plain == 0x06 && address == kIdentityPage && MovedReadBack(Hybrid()))
          std::copy_n(data, n, StoredPage(1384).begin());
        std::copy_n(data, n, StoredPage(address).begin());
      }
      ++storedWrites_;
    }
    if (!(address & 0x18)) std::copy_n(data, n, PlainPage(address).begin());
    return;
  }
  // The link page is written at address 16 but read back at 17. It takes a full 32 bytes; a
  // shorter write to 16 goes to the plain page of that number and leaves speed and CRC mode alone.
  if (plain == 0x02 && address == 16 && n == 32) {
    std::copy_n(data, n, link_.begin());
    TakeSpeed(int(GetBits(link_.data(), kSpeedFirst, kSpeedLast)));
    return;
  }
  if (plain == 0x01 && address == 16 && MovedReadBack(Hybrid()))
    std::copy_n(data, std::min<std::size_t>(n, 30), PlainPage(2038).begin());
  // Commands 0x01 and 0x09 count as stored writes and the other plain writes as running ones,
  // although the data lands in the plain set either way.
  std::copy_n(data, n, PlainPage(address).begin());
  ((command & 0x01) && !(command & 0x02) ? storedWrites_ : runningWrites_) += 1;
}

// Puts the values where later plain reads pick them up. Each is masked to its field: bits 1 to 23
// on pages 50 and 51, four bytes from bit 1 on page 65, and eight 20-bit words filling bits 0 to
// 159 of page 5.
void KC155Chip::SetLevels(std::uint32_t wideA, std::uint32_t wideB, const std::array<std::uint8_t, 4>& bytes,
                          const std::array<std::uint32_t, 8>& channels) {
  SetBits(PlainPage(50).data(), 1, 23, wideA & 0x7FFFFF);
  SetBits(PlainPage(51).data(), 1, 23, wideB & 0x7FFFFF);
  for (int k = 0; k < 4; ++k) SetBits(PlainPage(65).data(), 1 + 8 * k, 8 + 8 * k, bytes[std::size_t(k)]);
  for (int k = 0; k < 8; ++k) SetBits(PlainPage(5).data(), 20 * k, 20 * k + 19, channels[std::size_t(k)] & 0xFFFFF);
}

// Returns true when it has dealt with the frame, and false hands it to Execute. Because it runs
// first, its addresses take precedence over the general reads and writes with the same command.
bool KC155Chip::ExecuteHx850(int command, int address, const std::uint8_t* data, std::size_t count) {
  const bool select = (command & 0x34) == 0x34;
  if (command == 0x0F && address == 9 && count > 0) {
    live_ = Page{};
    std::copy_n(data, std::min<std::size_t>(count, 32), live_.begin());
    return true;
  }
  if (command == 0x0A && address == 140 && count > 0) {
    std::copy_n(data, std::min<std::size_t>(count, 32), toneParameters_.begin());
    return true;
  }
  if (command == 0x3F && (address == 1 || address == 17 || address == 25)) {
    // Copies the live page as it is now, so a later 0x20 returns this snapshot even if live_ is
    // replaced in between.
    if (address == 1) fetch_ = live_;
    if (address != 1) frozen_ = address == 17;
    return true;
  }
  if (command == 0x1A && (address == 162 || address == 163)) {
    toneOn_ = address == 162;
    return true;
  }
  if (select && address == 7) {
    // A pending slip skips one page of the four, once. With feedbackNext_ at 3 it moves on to 0,
    // page 0 goes out numbered 1, and the next request gets page 1. The gap in the numbers shows
    // the reader that a page was missed.
    if (slip_) feedbackNext_ = (feedbackNext_ + 1) % 4;
    slip_ = false;
    fetch_ = feedback_[std::size_t(feedbackNext_)];
    SetBits(fetch_.data(), 220, 239, std::uint32_t(feedbackNext_ + 1));
    feedbackNext_ = (feedbackNext_ + 1) % 4;
    return true;
  }
  if (select && address == 4) {
    fetch_ = PlainPage(4);
    // The current memory goes into bits 4 and 5 of the fetched copy, so memory 2 appears as 0x20;
    // the plain page itself is not changed.
    fetch_[2] = std::uint8_t((fetch_[2] & ~0x30) | ((currentMemory_ & 3) << 4));
    return true;
  }
  return false;
}

void KC155Chip::Execute(int command, int address, const std::uint8_t* data, std::size_t count) {
  switch (command) {
    case 0x28: return;  // status: the answer's third byte
    // The speed code sits in address bits 3 to 6: address 0x28 selects code 5.
    case 0x1D: TakeSpeed((address >> 3) & 0xF); return;
    case 0x1E:
      if (address == 3)
        static_ = false;
      else if (address == 0x2003)
        static_ = true;
      else if ((address & 0x1FF) == 4)
        currentMemory_ = address >> 9;
      return;
    default: break;
  }
  const int plain = command & ~0x08;
  if (plain == 0x12) {
    if (address == 66) accessOpen_ = true;
    if (address == 43) muted_ = true;
    if (address == 42) muted_ = false;
    if (address == 67) {
      accessOpen_ = false;
      if (pendingSpeed_ >= 0) speedCode_ = pendingSpeed_;
      pendingSpeed_ = -1;
    }
    return;
  }
  if (plain == 0x14) {
    if (address == 338) quiet_ = true;
    if (address == 346) quiet_ = false;
    return;
  }
  // A read returns nothing in its own frame. The page waits in fetch_ until a 0x20 frame, and
  // another read before that replaces it.
  if ((command & 0x30) == 0x30) {
    fetch_ = Read(command, address);
    return;
  }
  if (command < 0x10 && count > 0) Write(command, address, data, count);
}

// The status byte is set before the frame is carried out, so it describes the state the frame
// found. Short transfers and those without 0x0B in the low half of the third byte get the fixed
// bytes and change nothing.
bool KC155Chip::ExchangeSda(const SdaTransfer& t) {
  const std::size_t bytes = (t.bitCount + 7) / 8;
  std::uint8_t* reply = t.reply;
  std::memset(reply, 0, bytes);
  if (bytes > 0) reply[0] = kAckFirst;
  if (bytes > 1) reply[1] = kAckSecond;
  if (bytes > 2) reply[2] = Status();
  const std::uint8_t* line = t.line;
  if (t.bitCount < 24 || (line[2] & 0x0F) != 0x0B) return true;  // clocking without a frame

  // Decided before execution, so a frame that switches CRC mode is still answered in the old one.
  // Three header bytes and two CRC bytes make five the least length.
  const bool trailer = CrcMode() && bytes >= 5;
  const std::size_t end = trailer ? bytes - 2 : bytes;
  const int command = line[0] >> 2;
  // The 14 address bits follow the six command bits, lowest first. Address 1 arrives as 0x2000 and
  // is mirrored back to 1.
  const int address = Reverse(((line[0] & 3) << 12) | (line[1] << 4) | (line[2] >> 4), 14);
  ++frames_;
  executed_.push_back({command, address, std::vector<std::uint8_t>(line + 3, line + end)});
  if (command == 0x20)
    std::copy_n(fetch_.begin(), std::min<std::size_t>(end - 3, fetch_.size()), reply + 3);
  else if (!ExecuteHx850(command, address, line + 3, end - 3))
    Execute(command, address, line + 3, end - 3);
  if (trailer) {
    // Must come after the payload is in place, since the CRC covers the reply as well as the
    // received bits. It is then split: 0xB7 goes out as 0x2D and 0xC0.
    const std::uint8_t crc = AnswerCrc(line, reply, end);
    reply[end] = std::uint8_t(crc >> 2);
    reply[end + 1] = std::uint8_t((crc & 3) << 6);
  }
  return true;
}

// Sorts a frame by its bytes without carrying it out. A block write needs payload beyond the
// header and, in CRC mode, beyond the two CRC bytes.
FrameClass KC155Chip::Classify(const std::uint8_t* frame, std::size_t bytes, bool i2c) const {
  if (i2c || bytes < 3 || (frame[2] & 0x0F) != 0x0B) return FrameClass::kOther;
  const int command = frame[0] >> 2;
  if (command == 0x20) return FrameClass::kFetch;
  if (command < 0x10 && bytes > std::size_t(3 + (CrcMode() ? 2 : 0))) return FrameClass::kBlockWrite;
  return FrameClass::kOther;
}

namespace {

// Folds the carry into the low 16 bits twice, because the first fold can carry again: 0x1FFFF
// becomes 0x10000 and then 1. Twelve 20-bit fields sum to less than 24 bits, so the 0xFF mask
// loses nothing.
std::uint32_t LogChecksum(const std::uint32_t* fields, int n) {
  std::uint32_t s = 0;
  for (int i = 0; i < n; ++i) s += fields[i];
  for (int i = 0; i < 2; ++i) s = (s & 0xFFFF) + ((s >> 16) & 0xFF);
  return s;
}

// Fifteen pages of 12 entries and a last one of 6 make 186.
constexpr int kRingEntries = 186;
constexpr int kRingPages = 16;
constexpr int kLogPages = 125;
constexpr int kSlots = 6;

}  // namespace

// Packs an entry into 20 bits. Fields too wide are cut to their low bits, so a time of 70 is kept
// as 6, and ec has no place in this form.
std::uint32_t Hx850LogImage::RingWord(const Hx850LogEntry& e) {
  return std::uint32_t((e.time & 0x3F) << 14 | (e.battery & 3) << 12 | (e.memory & 3) << 10 | (e.vc & 0x3F) << 4 |
                       (e.leq & 0xF));
}

// The 28-bit form keeps eight bits of time, four of battery, and ec as well.
std::uint32_t Hx850LogImage::PageWord(const Hx850LogEntry& e) {
  return std::uint32_t((e.time & 0xFF) << 20 | (e.battery & 0xF) << 16 | (e.memory & 3) << 14 | (e.vc & 0x3F) << 8 |
                       (e.ec & 0xF) << 4 | (e.leq & 0xF));
}

Hx850LogImage Hx850LogImage::Ring(const std::vector<Hx850LogEntry>& entries,
                                  const std::array<std::uint32_t, 4>& counters) {
  std::uint32_t e[kRingEntries] = {};
  const int n = int(entries.size());
  for (int i = 0; i < n; ++i) e[i % kRingEntries] = RingWord(entries[std::size_t(i)]);
  // Wrapped, the index is the slot written next; before that, the last one written.
  const bool wrapped = n >= kRingEntries;
  // With 200 entries the index is 14 and slots 0 to 13 hold the newest; with 10 it is 9, and an
  // empty log gives 0.
  const int p = wrapped ? n % kRingEntries : std::max(n - 1, 0);
  Hx850LogImage image;
  for (int q = 0; q < kRingPages; ++q) {
    Page& page = image.pages_[kRingFirst + q];
    // The last page has half the entries, which leaves room after bit 119 for its checksum, the
    // counters with their own checksum, and the index stored twice.
    const int count = q < kRingPages - 1 ? 12 : 6;
    for (int i = 0; i < count; ++i) SetBits(page.data(), 20 * i, 20 * i + 19, e[12 * q + i]);
    const std::uint32_t sum = LogChecksum(e + 12 * q, count);
    if (q < kRingPages - 1) {
      SetBits(page.data(), 240, 255, sum);
      continue;
    }
    SetBits(page.data(), 120, 135, sum);
    for (int k = 0; k < 4; ++k) SetBits(page.data(), 136 + 20 * k, 155 + 20 * k, counters[std::size_t(k)] & 0xFFFFF);
    std::uint32_t c[4];
    for (int k = 0; k < 4; ++k) c[k] = counters[std::size_t(k)] & 0xFFFFF;
    SetBits(page.data(), 216, 231, LogChecksum(c, 4));
    const std::uint32_t check = wrapped ? 4u : 0u;  // bit 237: the ring has wrapped
    SetBits(page.data(), 232, 235, check);
    SetBits(page.data(), 236, 239, check);
    SetBits(page.data(), 240, 247, std::uint32_t(p));
    SetBits(page.data(), 248, 255, std::uint32_t(p));
  }
  return image;
}

Hx850LogImage Hx850LogImage::Pages(const std::vector<Hx850LogEntry>& entries,
                                   const std::array<std::uint32_t, 4>& counters) {
  Hx850LogImage image;
  const int n = int(entries.size());
  for (int i = 0; i < n; ++i) {
    // There are 750 slots, and entry 750 overwrites slot 0.
    const int at = i % (kLogPages * kSlots);
    Page& page = image.pages_[kPagesFirst + at / kSlots];
    const int k = at % kSlots;
    const std::uint32_t word = PageWord(entries[std::size_t(i)]);
    SetBits(page.data(), 40 * k, 40 * k + 19, word >> 8);
    // The 28-bit word is split in two: 0x1234567 is stored as 0x12345 and 0x167. The added 0x100
    // keeps a used slot from being all zeros even when its entry is.
    SetBits(page.data(), 40 * k + 20, 40 * k + 39, 0x100 | (word & 0xFF));
  }
  // Runs before the header is created; otherwise the header would also get an entry-page checksum
  // in bits 240 to 255.
  for (auto& [address, page] : image.pages_) {
    std::uint32_t parts[2 * kSlots];
    for (int k = 0; k < 2 * kSlots; ++k) parts[k] = GetBits(page.data(), 20 * k, 20 * k + 19);
    SetBits(page.data(), 240, 255, LogChecksum(parts, 2 * kSlots));
  }
  Page& header = image.pages_[kHeader];
  std::uint32_t c[4];
  for (int k = 0; k < 4; ++k) SetBits(header.data(), 20 * k, 20 * k + 19, c[k] = counters[std::size_t(k)] & 0xFFFFF);
  SetBits(header.data(), 80, 95, LogChecksum(c, 4));
  SetBits(header.data(), 104, 123, n > 0 ? std::uint32_t((n - 1) % (kLogPages * kSlots)) : 0u);
  return image;
}

// Flips one bit so that the page's checksum no longer matches; a second call restores it. The last
// ring page has its checksum at bits 120 to 135, and its bit 255 belongs to the index.
void Hx850LogImage::Spoil(int address) {
  Page& page = pages_[address];
  const int bit = address == kRingFirst + kRingPages - 1 ? 135 : 255;
  SetBit(page.data(), bit, !GetBit(page.data(), bit));
}

// A log address is half its plain page number. Pages the image does not contain keep their
// contents in the chip.
void Hx850LogImage::Install(KC155Chip& chip) const {
  for (const auto& [address, page] : pages_) chip.PlainPage(2 * address) = page;
}

}  // namespace sim
