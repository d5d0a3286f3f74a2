/*
 * Answers link traffic as a memory-mapped part, over a single-wire exchange or I2C; i2c_ decides
 * which of the two is served. Both entry points check a frame's length and, with link bit 18 set,
 * its CRC, then share SetAddress for commands and the read pointer, Write for blocks and
 * LinkCommand for the link block. Fetches go through Read, which picks the backing memory by
 * address range. I2C splits a fetch over two calls: I2CWrite prepares it in pending_ and
 * pendingBytes_, or sets pointer_, and I2CRead collects it. The constructor takes the link
 * snapshot that PowerUp restores.
 */
#include "kc101_chip.h"

#include <algorithm>
#include <cstring>

#include "box/block_bits.h"
#include "box/crc.h"

namespace sim {

using kwo::Crc16;
using kwo::GetBits;
using kwo::SetBit;
using kwo::SetBits;

namespace {

constexpr std::uint8_t kHeaderFirst = 0xD2;
constexpr std::uint8_t kHeaderSecond = 0x43;
constexpr std::uint8_t kBadCrcStatus = 0x20;
constexpr std::uint32_t kI2CIdentity = 0xC2;  // link bits 6..13
constexpr int kIdentityPage = 63;
constexpr int kValidPage = 31;
constexpr std::size_t kChipNameBytes = 15;
constexpr std::uint16_t kResetAddress = 0x0003;
constexpr std::uint16_t kLiveRead = 0x1800;
constexpr std::uint16_t kLiveWrite = 0x1C00;
constexpr std::uint16_t kFreeze = 0x1A00;
constexpr std::uint16_t kRelease = 0x1E00;
constexpr std::uint16_t kSpaceArea = 0x5000;
constexpr std::uint8_t kI2CReset = 0x2C;
constexpr std::uint16_t kDetectorsFirst = 0x5800;
constexpr std::uint16_t kDetectorsSecond = 0x0800;
constexpr std::uint16_t kTrimmerLevels = 0x2800;
constexpr std::uint16_t kFeedbackPath = 0x7000;
constexpr std::uint16_t kToneOff = 0x7801;
constexpr std::uint16_t kToneOn = 0x7803;
constexpr std::uint16_t kLogRead = 0xB000;
constexpr std::uint16_t kLogClear = 0xD000;
constexpr int kStimulusPage = 3;
// 125 pages of six entries make 750 slots; entry 751 overwrites slot 0.
constexpr int kRingSlots = 125 * 6;

// The top four bits name the read or the clear area and the low twelve are the page number, so
// both areas address the same pages. Numbers outside the header-to-last range are rejected here
// and never reach LogPage.
bool InLog(std::uint16_t address, std::uint16_t area) {
  return (address & 0xF000) == area && (address & 0x0FFF) >= KC101Chip::kLogHeaderPage &&
         (address & 0x0FFF) <= KC101Chip::kLogLastPage;
}

// 20-bit fields from bit 0 on.
void PutFields(std::uint8_t* page, const std::uint32_t* fields, std::size_t n) {
  // Twelve fields take 240 of a page's 256 bits, so n must stay at 12 or below.
  for (std::size_t i = 0; i < n; ++i) SetBits(page, int(20 * i), int(20 * i + 19), fields[i] & 0xFFFFF);
}

// Adds the carry above bit 15 back into the low 16 bits. One round is not enough: 0x1FFFF gives
// 0xFFFF + 1 = 0x10000, and the second round turns that into 1. The sums folded here add at most
// twelve 20-bit words, which fit in 24 bits, so the 0xFF mask drops nothing.
std::uint32_t Fold(std::uint32_t sum) {
  for (int i = 0; i < 2; ++i) sum = (sum & 0xFFFF) + ((sum >> 16) & 0xFF);
  return sum;
}
// The data bytes a freeze or release command may carry.
constexpr std::size_t kCommandData = 3;
constexpr std::uint16_t kMmiOn = 0x1000;
constexpr std::uint16_t kMmiOff = 0x1001;
constexpr std::uint16_t kMmiOffSecond = 0x1003;
constexpr std::uint16_t kDvcWrite = 0x4800;
constexpr std::uint16_t kDvcRead = 0x4801;
constexpr std::uint32_t kBusyWord = 0xFFFFF;
// Blank device table memory, repeating every 32 words.
constexpr std::uint32_t kTableFillPattern[32] = {
    0x00000, 0x00000, 0x00000, 0xFFFF0, 0xFFFFF, 0xFFFFF, 0x000FF, 0x00000, 0x00000, 0xFF000, 0xFFFFF,
    0xFFFFF, 0x0FFFF, 0x00000, 0x00000, 0x00000, 0xFFFFF, 0xFFFFF, 0xFFFFF, 0x0000F, 0x00000, 0x00000,
    0xFFF00, 0xFFFFF, 0xFFFFF, 0x00FFF, 0x00000, 0x00000, 0xF0000, 0xFFFFF, 0xFFFFF, 0xFFFFF};

// These two commands may arrive bare or with kCommandData bytes, so both link decoders have to
// tell the two forms apart by the size of the frame.
bool CarriesData(std::uint16_t address) { return address == kFreeze || address == kRelease; }

// Page images and device tables: written often, so not in the command log.
bool InImages(std::uint16_t base) { return base >= 0x200 && base < 0x1000; }

// The flags lie in descending bits in two groups: memories 0 to 3 at bits 255 to 252, memories 4
// and 5 at bits 47 and 46.
int ValidBit(int memory) { return memory < 4 ? 255 - memory : 51 - memory; }

// Bits 5 and 6 of a command give its block size in bytes; 0 means a command without a block. For
// example 0x50 masks to 0x40 and means 64 bytes.
int SizeBits(std::uint8_t command) {
  switch (command & 0x60) {
    case 0x20: return 32;
    case 0x40: return 64;
    case 0x60: return 256;
    default: return 0;
  }
}

}  // namespace

// Builds the memories in layers, later ones winning: fixed identity and validity fields first,
// then the description's raw pages, which may overwrite them.
KC101Chip::KC101Chip(const ProcessorDescription& d) {
  i2c_ = d.speaksI2C;
  i2cHeader_ = d.i2cHeader;
  i2cIdleAck_ = d.i2cIdleAck;
  SetBits(link_.data(), 2, 5, std::uint32_t(d.controllerVersion) & 0xF);
  SetBits(link_.data(), 6, 13, kI2CIdentity);
  SetBits(link_.data(), 14, 17, std::uint32_t(d.speedCode) & 0xF);
  SetBit(link_.data(), 18, d.crc);

  // A longer name is cut at 15 bytes, which leaves bytes 15 to 17 to the version.
  for (std::size_t i = 0; i < kChipNameBytes && i < d.chipName.size(); ++i) serial_[i] = std::uint8_t(d.chipName[i]);
  for (int i = 0; i < 3; ++i) serial_[15 + i] = std::uint8_t(d.chipVersion[std::size_t(i)]);
  SetBits(serial_.data(), 144, 151, std::uint32_t(d.extraMemories) & 0xFF);
  SetBits(serial_.data(), 168, 199, d.serial);

  Page& identity = nv_[kIdentityPage];
  SetBits(identity.data(), 186, 193, std::uint32_t(d.hybrid) & 0xFF);
  SetBits(identity.data(), 194, 208, std::uint32_t(d.library) & 0x7FFF);
  SetBits(identity.data(), 209, 216, std::uint32_t(d.product) & 0xFF);
  SetBits(identity.data(), 217, 224, std::uint32_t(d.manufacturer) & 0xFF);
  SetBits(identity.data(), 241, 248, 0xAD);
  for (int m = 0; m < 6; ++m) SetBit(nv_[kValidPage].data(), ValidBit(m), d.valid[std::size_t(m)]);

  for (const PageContents& p : d.pages) {
    // The page number is masked to 0..127 and at most 32 bytes are taken; a shorter page leaves
    // the rest of the target as it was.
    Page& page = p.nonVolatile ? nv_[std::size_t(p.page) & 0x7F] : ram_[std::size_t(p.page) & 0x7F];
    std::copy_n(p.bytes.begin(), std::min<std::size_t>(p.bytes.size(), 32), page.begin());
  }
  // Both tables need their full size before SetTableWord writes into them. The blank pattern goes
  // in ahead of the described words, so it shows through wherever the description gives none.
  tables_[0].assign(kTableBytes, 0);
  tables_[1].assign(kTableBytes, 0);
  if (d.blankTables)
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < kTableWordCount; ++i) SetTableWord(t, i, BlankTableWord(i));
  for (const TableContents& table : d.tables)
    for (std::size_t i = 0; i < table.words.size(); ++i)
      SetTableWord(table.table, table.first + int(i), table.words[i]);
  SetTableStatus(d.tableStatus);
  // PowerUp returns to these two values, so they are taken after the link fields are set and
  // before any traffic can change them.
  powerUpLink_ = link_;
  powerUpI2C_ = i2c_;
  spaces_ = d.parameterSpaces;
  // The clamp comes before the resize, so the slot vector and count agree and missing slots are
  // filled in as passed.
  spaces_.count = std::clamp(spaces_.count, 0, ParameterSpaces::kMaxSlots);
  spaces_.slots.resize(std::size_t(spaces_.count), ParameterSpaces::kPassed);
  newerLog_ = d.newerLogFormat;
  logHeader_ = d.logHeader;
  WriteLogHeader();
  for (const LogEntry& entry : d.logEntries) AppendLogEntry(entry);
  std::copy_n(d.levelDetectors.begin(), std::min(d.levelDetectors.size(), detectors_.size()), detectors_.begin());
  std::copy_n(d.trimmerLevels.begin(), std::min(d.trimmerLevels.size(), trimmerLevels_.size()), trimmerLevels_.begin());
}

// Rebuilds the header page from logHeader_ and logCount_. The checksum covers the counters but not
// the position field, and follows them directly: bit 80 after four 20-bit words, bit 120 after
// six.
void KC101Chip::WriteLogHeader() {
  Page& header = LogPage(kLogHeaderPage);
  header.fill(0);
  const std::size_t words = newerLog_ ? 6 : 4;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < words && i < logHeader_.size(); ++i) {
    SetBits(header.data(), int(20 * i), int(20 * i + 19), std::uint32_t(logHeader_[i]) & 0xFFFFF);
    sum += std::uint32_t(logHeader_[i]) & 0xFFFFF;
  }
  const int checksum = newerLog_ ? 120 : 80, position = newerLog_ ? 144 : 104;
  SetBits(header.data(), checksum, checksum + 15, Fold(sum));
  // The position is the slot of the newest entry, so with 751 entries written it is 750 % 750 = 0.
  // An empty log also gives 0.
  SetBits(header.data(), position, position + 19, std::uint32_t(logCount_ == 0 ? 0 : (logCount_ - 1) % kRingSlots));
}

void KC101Chip::SetLogHeader(const std::vector<int>& counters) {
  logHeader_ = counters;
  WriteLogHeader();
}

// Writes one entry as two 20-bit words into the ring, then brings the page checksum and header up
// to date. With logCount_ at 8 the slot is 8: second entry page, third place, bits 80 to 119.
void KC101Chip::AppendLogEntry(const LogEntry& e) {
  const int slot = logCount_ % kRingSlots;
  Page& page = LogPage(kLogHeaderPage + 1 + slot / 6);
  std::uint32_t a = 0, b = 0;
  a = (std::uint32_t(e.time & 0xFF) << 12) | (std::uint32_t(e.battery & 0xF) << 8) | std::uint32_t(e.vc & 0x3F);
  b = (std::uint32_t(e.streaming & 3) << 8) | (std::uint32_t(e.ec & 0xF) << 4) | std::uint32_t(e.leq & 0xF);
  // The newer layout has three bits for the memory and keeps them in the second word; the older
  // one has two, in the first word. The marker bit moves from 10 to 13 to make room.
  if (newerLog_) {
    b |= (1u << 13) | (std::uint32_t(e.memory & 7) << 10);
  } else {
    a |= std::uint32_t(e.memory & 3) << 6;
    b |= 1u << 10;
  }
  const int k = slot % 6;
  SetBits(page.data(), 40 * k, 40 * k + 19, a);
  SetBits(page.data(), 40 * k + 20, 40 * k + 39, b);
  // The sum runs over all twelve words, including places still blank or left from the previous
  // round of the ring, so it has to follow both SetBits calls.
  std::uint32_t sum = 0;
  for (int i = 0; i < 12; ++i) sum += GetBits(page.data(), 20 * i, 20 * i + 19);
  SetBits(page.data(), 240, 255, Fold(sum));
  // The count goes up first, because the header derives its position from logCount_ - 1.
  ++logCount_;
  WriteLogHeader();
}

// Adds one to the stored checksum so that it no longer matches the page. The mismatch lasts until
// the page is rewritten; for the header page that is the next WriteLogHeader, which a new entry
// also triggers.
void KC101Chip::SpoilLogPage(int page) {
  Page& p = LogPage(page);
  const int checksum = page == kLogHeaderPage ? (newerLog_ ? 120 : 80) : 240;
  SetBits(p.data(), checksum, checksum + 15, (GetBits(p.data(), checksum, checksum + 15) + 1) & 0xFFFF);
}

int KC101Chip::StimulusMode() const { return int(GetBits(ram_[kStimulusPage].data(), 245, 247)); }

// Serves the path in six numbered pages of eleven values, moving on with each call. The sixth
// starts at value 55 and holds nine, up to value 63.
void KC101Chip::FeedbackPage(std::uint8_t* out, std::size_t count) {
  // The skip counter runs down only while a wrong number is armed. With a skip of 2, two pages
  // come out in order and the third carries the wrong number.
  const bool slip = misnumbered_ && misnumberSkip_-- == 0;
  const int page = slip ? misnumbered_ : feedbackNext_ + 1;
  if (slip) misnumbered_ = 0;
  Page p{};
  const int first = 11 * ((page - 1) % 6);
  for (int j = 0; j < 11 && first + j < 64; ++j)
    SetBits(p.data(), 20 * j, 20 * j + 19, std::uint32_t(feedbackPath_[std::size_t(first + j)]) & 0xFFFFF);
  SetBits(p.data(), 220, 239, std::uint32_t(page));
  // The sequence continues from the number just sent, even a wrong one: after page 4 comes 5,
  // after page 6 comes 1.
  feedbackNext_ = page % 6;
  std::memcpy(out, p.data(), std::min(count, p.size()));
}

// Restores the link settings and clears RAM pages and running state. Non-volatile pages, tables,
// the entry log, parameter spaces and the frame counters are untouched. RAM pages given in the
// description are not loaded again.
void KC101Chip::PowerUp() {
  link_ = powerUpLink_;
  i2c_ = powerUpI2C_;
  for (Page& page : ram_) page.fill(0);
  pointer_ = 0;
  quiet_ = false;
  frozen_ = false;
  live_ = 0;
  toneOn_ = false;
  feedbackNext_ = 0;
  misnumbered_ = 0;
  currentMemory_ = 0;
  highSpeedIndex_ = 0;
  mmiEnabled_ = true;
  mmiSecond_ = false;
  lastBadCrc_ = false;
  pending_ = Pending::kPointer;
  pendingBytes_.clear();
}

// The first slot not marked passed is the current one. Moving marks it passed and puts the new
// space in the slot after it: passed, 3, passed becomes passed, passed, 5. With no current slot
// the first is used, and with the last one in use nothing changes.
void KC101Chip::MoveParameterSpace(int space) {
  std::vector<int>& slots = spaces_.slots;
  const auto current = std::find_if(slots.begin(), slots.end(), [](int s) { return s != ParameterSpaces::kPassed; });
  const auto next = current == slots.end() ? slots.begin() : current + 1;
  if (next == slots.end()) return;  // no slot left
  if (current != slots.end()) *current = ParameterSpaces::kPassed;
  *next = space;
}

void KC101Chip::ParameterSpacePage(std::uint8_t* out, std::size_t count) const {
  Page page{};
  SetBits(page.data(), 0, 19, std::uint32_t(spaces_.count));
  for (std::size_t i = 0; i < spaces_.slots.size(); ++i)
    SetBits(page.data(), int(20 + 10 * i), int(29 + 10 * i), std::uint32_t(spaces_.slots[i]) & 0x3FF);
  std::memcpy(out, page.data(), std::min(count, page.size()));
}

bool KC101Chip::CrcMode() const { return GetBits(link_.data(), 18, 18) != 0; }

bool KC101Chip::Valid(int memory) const { return GetBits(nv_[kValidPage].data(), ValidBit(memory), ValidBit(memory)); }

std::uint32_t KC101Chip::Serial() const { return GetBits(serial_.data(), 168, 199); }

// Code 2 is 16000 bit/s and each step doubles or halves it: code 4 gives 64000, code 0 gives 4000.
// Codes above 10 stay at the rate of code 10.
std::uint32_t KC101Chip::SdaBitRate() const {
  const int code = int(GetBits(link_.data(), 14, 17));
  return code >= 2 ? 16000u << std::min(code - 2, 8) : 16000u >> (2 - code);
}

std::uint32_t KC101Chip::BlankTableWord(int i) { return kTableFillPattern[std::size_t(i) % 32]; }

std::uint32_t KC101Chip::TableWord(int table, int i) const {
  if (i < 0 || i >= kTableWordCount) return 0;
  return GetBits(tables_[std::size_t(table & 1)].data(), 20 * i, 20 * i + 19);
}

// Words outside the table are ignored, just as TableWord reads them as 0, so description data
// running past the end does no harm to neighbouring memory.
void KC101Chip::SetTableWord(int table, int i, std::uint32_t word) {
  if (i < 0 || i >= kTableWordCount) return;
  SetBits(tables_[std::size_t(table & 1)].data(), 20 * i, 20 * i + 19, word & 0xFFFFF);
}

std::uint32_t KC101Chip::DvcLevel() const { return GetBits(dvc_.data(), 0, 19); }

// Each call is one poll and uses up one busy answer. With busyPolls at 2, two polls after a table
// command see the busy word and the third sees the answer; busyForever overrides this without
// touching the countdown.
void KC101Chip::TableStatusBlock(std::uint8_t* out, std::size_t count) {
  ++statusPolls_;
  std::uint32_t word = tableStatus_.answer;
  if (tableStatus_.busyForever) {
    word = kBusyWord;
  } else if (busyLeft_ > 0) {
    --busyLeft_;
    word = kBusyWord;
  }
  Page block{};
  SetBits(block.data(), 0, 19, word);
  std::memcpy(out, block.data(), std::min<std::size_t>(count, 32));
}

std::uint8_t KC101Chip::Status() const { return std::uint8_t(currentMemory_ & 7); }

// Returns the number of data bytes after the three header bytes, or -1 for a command that is
// answered but not executed. Bit 0x10 is tested first, so a command with both 0x10 and 0x80 counts
// as a write.
int KC101Chip::DataLength(std::uint8_t command) {
  if (command & 0x10) return SizeBits(command);
  if (command == 0x20) return 32;
  if (command & 0x80) return SizeBits(command);
  return -1;
}

bool KC101Chip::MeasureTiming(std::uint32_t* bitTimeMicros) {
  if (i2c_) return false;
  *bitTimeMicros = 1000000u / SdaBitRate();
  return true;
}

// Fills out with zeros first, so unknown addresses and bytes beyond a short source read as 0. The
// order of the tests matters where ranges overlap: 0x0800 is also the start of table 0, and a read
// of up to 32 bytes there gets detectors, a longer one the table. Likewise the level at 0x4801
// must be tested before the status area around it. Feedback and status reads advance their
// counters, so reading has side effects.
void KC101Chip::Read(std::uint16_t address, std::uint8_t* out, std::size_t count) {
  std::memset(out, 0, count);
  const std::uint16_t base = address & 0xFFFE;
  const std::uint16_t area = base & 0xF800;
  Page fields{};
  if (InLog(address, kLogRead)) {
    std::memcpy(out, LogPage(address & 0x0FFF).data(), std::min<std::size_t>(count, 32));
  } else if (base == kDetectorsFirst || (base == kDetectorsSecond && count <= 32)) {
    const bool first = base == kDetectorsFirst;
    PutFields(fields.data(), detectors_.data() + (first ? 0 : 9), first ? 9 : 8);
    std::memcpy(out, fields.data(), std::min<std::size_t>(count, 32));
  } else if (base == kTrimmerLevels) {
    PutFields(fields.data(), trimmerLevels_.data(), trimmerLevels_.size());
    std::memcpy(out, fields.data(), std::min<std::size_t>(count, 32));
  } else if (base == kFeedbackPath) {
    FeedbackPage(out, count);
  } else if (base == 0) {
    std::memcpy(out, link_.data(), std::min<std::size_t>(count, 32));
  } else if (base >= 0x200 && base < 0x800) {
    const auto& image = (base & 0x200) ? ram_ : nv_;
    // Address 0x4FC gives page 63 of the non-volatile image. Longer blocks run on into the
    // following pages and wrap from 127 to 0.
    const std::size_t page = (base >> 2) & 0x7F;
    for (std::size_t i = 0; i < count; ++i) out[i] = image[(page + i / 32) & 0x7F][i % 32];
  } else if (base >= 0x800 && base < 0x1000) {
    const auto& table = tables_[(base >> 10) & 1];
    // One address step is five bytes, or two 20-bit words: 0xC10 is table 1, byte 80, word 32.
    const std::size_t offset = std::size_t(base & 0x3FF) * 5;
    for (std::size_t i = 0; i < count && offset + i < table.size(); ++i) out[i] = table[offset + i];
  } else if (base == 0xF400) {
    std::memcpy(out, serial_.data(), std::min<std::size_t>(count, 32));
  } else if (address == kDvcRead) {
    std::memcpy(out, dvc_.data(), std::min<std::size_t>(count, 32));
  } else if (area == 0x3800 || area == 0x4800) {
    TableStatusBlock(out, count);
  } else if (base == kLiveRead) {
    if (count > 0) out[0] = std::uint8_t(live_ >> 8);
    if (count > 1) out[1] = std::uint8_t(live_ & 0xFF);
  } else if (base == kSpaceArea) {
    ParameterSpacePage(out, count);
  } else if (auto found = otherBlocks_.find(base); found != otherBlocks_.end()) {
    std::memcpy(out, found->second.data(), std::min(count, found->second.size()));
  }
}

// Carries out a block write. Addresses without a handler keep their last block in otherBlocks_,
// where Read finds it again; writes to the serial block at 0xF400 are logged and dropped.
void KC101Chip::Write(std::uint16_t address, const std::uint8_t* data, std::size_t count) {
  ++blockWrites_;
  const std::uint16_t base = address & 0xFFFE;
  if (!InImages(base)) {
    const std::uint8_t size = count <= 32 ? 0x20 : count <= 64 ? 0x40 : 0x60;
    Log(std::uint8_t(0x10 | size), address, data, count);
  }
  if (InLog(address, kLogClear)) {
    LogPage(address & 0x0FFF).fill(0);
    // A cleared header starts the log again from position 0.
    if ((address & 0x0FFF) == kLogHeaderPage) logCount_ = 0, logHeader_.clear();
  } else if (address == kToneOn) {
    toneOn_ = true;
    // Each field is taken only if the data cover it: 20 bits need three bytes, 40 bits need five.
    toneFrequency_ = count >= 3 ? GetBits(data, 0, 19) : 0;
    toneLevel_ = count >= 5 ? GetBits(data, 20, 39) : 0;
  } else if (base == 0) {
    WriteLink(data);
  } else if (base >= 0x200 && base < 0x800) {
    const std::size_t page = (base >> 2) & 0x7F;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t p = (page + i / 32) & 0x7F;
      // Address bits 0x200 and 0x400 select RAM and non-volatile memory independently, so a write
      // at 0x600 and up goes to both. Read returns the RAM copy there. With nvStuck_ set the
      // non-volatile half is silently lost.
      if (base & 0x200) ram_[p][i % 32] = data[i];
      if ((base & 0x400) && !nvStuck_) nv_[p][i % 32] = data[i];
    }
  } else if (base >= 0x800 && base < 0x1000) {
    auto& table = tables_[(base >> 10) & 1];
    const std::size_t offset = std::size_t(base & 0x3FF) * 5;
    for (std::size_t i = 0; i < count && offset + i < table.size(); ++i) table[offset + i] = data[i];
  } else if ((base & 0xFF00) == 0xF300) {
    WriteProgramWords(address, data, count);
  } else if (base == kLiveWrite) {
    if (count >= 2) live_ = std::uint16_t((data[0] << 8) | data[1]);
  } else if (address == kDvcWrite) {
    dvc_.fill(0);
    std::memcpy(dvc_.data(), data, std::min<std::size_t>(count, 32));
  } else if (base != 0xF400) {
    otherBlocks_[base].assign(data, data + count);
  }
}

void KC101Chip::Log(std::uint8_t command, std::uint16_t address, const std::uint8_t* data, std::size_t count) {
  // A long session on the simulated part keeps only the recent past.
  if (log_.size() >= kCommandLogLimit) log_.erase(log_.begin(), log_.begin() + kCommandLogLimit / 2);
  log_.push_back({command, address, std::vector<std::uint8_t>(data, data + count)});
}

// The command is logged ahead of its effect, and PowerUp leaves the log alone, so a reset stays
// visible in it.
void KC101Chip::LinkCommand(std::uint16_t address, const std::uint8_t* data) {
  Log(0x20, address, data, 32);
  if (address == kResetAddress)
    PowerUp();
  else
    WriteLink(data);
}

// Replaces the link block but puts back the controller version and identity fields, which the host
// cannot change. The data must hold 32 bytes.
void KC101Chip::WriteLink(const std::uint8_t* data) {
  const std::uint32_t version = GetBits(link_.data(), 2, 5);
  std::memcpy(link_.data(), data, 32);
  SetBits(link_.data(), 2, 5, version);
  SetBits(link_.data(), 6, 13, kI2CIdentity);
}

// The leading bit must be set for the write to count. The word total is the low address byte plus
// a three-bit field plus one: address 0xF305 with field 2 gives 5 + 3 = 8 words, stored from start
// on.
void KC101Chip::WriteProgramWords(std::uint16_t address, const std::uint8_t* data, std::size_t count) {
  if (count == 0 || !(data[0] & 0x80)) return;
  const std::uint32_t k = GetBits(data, 1, 3) + 1;
  const std::uint32_t start = GetBits(data, 4, 19);
  const std::uint32_t n = (address & 0xFF) + k;
  // A word is taken only if it lies wholly within the data; after the 20 header bits, a 32-byte
  // block has room for eleven.
  for (std::uint32_t j = 0; j < n && 40 + 20 * j <= 8 * count; ++j)
    programWords_[start + j] = GetBits(data, int(20 + 20 * j), int(39 + 20 * j));
}

// Every address becomes the read pointer, and some also trigger an action. That is why a plain
// pointer fetch can follow a command to collect its result.
void KC101Chip::SetAddress(std::uint16_t address, const std::uint8_t* data, std::size_t count) {
  Log(0x10, address, data, count);
  pointer_ = address;
  const std::uint16_t area = address & 0xF800;
  if (address == kFreeze) {
    frozen_ = true;
  } else if (address == kRelease) {
    frozen_ = false;
  } else if (area == kSpaceArea && !(address & 1)) {
    // An even address in this area selects a space, 0x500A being space 5. An odd one only sets the
    // pointer, so the slots can be read without moving.
    MoveParameterSpace((address & 0x7FF) >> 1);
  } else if (address == kToneOff) {
    toneOn_ = false;
  } else if (address == 0x3000) {
    quiet_ = false;
  } else if (address == 0x3001) {
    quiet_ = true;
  } else if (address == kMmiOn || address == kMmiOff || address == kMmiOffSecond) {
    mmiEnabled_ = address == kMmiOn;
    mmiSecond_ = address == kMmiOffSecond;
  } else if ((area == 0x3800 || area == 0x4800) && address != kDvcRead) {
    tableTaken_[area == 0x4800 ? 1 : 0] = address & 0x7FF;
    // Starting a table command reloads the busy countdown that TableStatusBlock spends. The level
    // read address is excluded above because it lies in the same area.
    busyLeft_ = tableStatus_.busyPolls;
  } else if (address >= 0x4000 && address < 0x4200 && (address & 63) == 0) {
    currentMemory_ = (address - 0x4000) / 64;
  } else if ((address & 0xFFF0) == 0xF600) {
    highSpeedIndex_ = address & 0xF;
  } else if (address == 0xF70F) {
    i2c_ = true;
  }
}

// Full duplex: the reply has as many bytes as the line and starts with the header even when
// nothing is executed. False means the part is in I2C mode and does not respond; a refused frame
// still returns true.
bool KC101Chip::ExchangeSda(const SdaTransfer& t) {
  if (i2c_) return false;
  const std::size_t bytes = (t.bitCount + 7) / 8;
  std::uint8_t* reply = t.reply;
  std::memset(reply, 0, bytes);
  if (bytes > 0) reply[0] = kHeaderFirst;
  if (bytes > 1) reply[1] = kHeaderSecond;
  if (bytes > 2) reply[2] = Status();
  if (t.bitCount < 24) return true;
  const std::uint8_t* line = t.line;
  if ((line[2] & 0x0F) != 0x0B) return true;  // clocking without a frame
  // The probe that moves a single-wire part to I2C carries no CRC.
  if (t.bitCount == 24 && line[0] == 0x1F && line[1] == 0x70 && line[2] == 0xFB) {
    ++frames_;
    i2c_ = true;
    return true;
  }
  const std::uint8_t command = line[0] & 0xF0;
  const std::uint16_t address = std::uint16_t(((line[0] & 0x0F) << 12) | (line[1] << 4) | (line[2] >> 4));
  int length = DataLength(command);
  if (length < 0) return true;
  const bool crc = CrcMode();
  // The data form is assumed only when the frame has room for it: six bytes, or eight with CRC.
  // Anything shorter is the bare command.
  if (command == 0x10 && CarriesData(address) && bytes >= 3 + kCommandData + (crc ? 2 : 0)) length = int(kCommandData);
  const std::size_t need = std::size_t(3 + length + (crc ? 2 : 0));
  if (bytes < need || (crc && Crc16(line, need) != 0)) {
    // Refused whole: nothing of the frame is executed.
    if (crc && bytes > 2) reply[2] |= kBadCrcStatus;
    if (crc) ++badCrcFrames_;
    return true;
  }
  ++frames_;
  if (command == 0x10) {
    SetAddress(address, line + 3, std::size_t(length));
  } else if (command & 0x10) {
    Write(address, line + 3, std::size_t(length));
  } else if (command == 0x20) {
    LinkCommand(address, line + 3);
  } else {
    if (length == 0) {
      // Address 0 in a fetch stands for the stored pointer, so it must not overwrite it. A fetch
      // that names an address and a size leaves the pointer unchanged.
      if (address) pointer_ = address;
    } else {
      Read(address ? address : pointer_, reply + 3, std::size_t(length));
    }
    // In CRC mode a fetch ends with the part's own CRC over its whole answer.
    if (crc && bytes >= need + 2) {
      // The sum is made last, since it covers header, status and data. In a 39-byte exchange for
      // 32 data bytes, the host's CRC is in bytes 35 and 36 and the part's in 37 and 38.
      const std::uint16_t sum = Crc16(reply, bytes - 2);
      reply[bytes - 2] = std::uint8_t(sum >> 8);
      reply[bytes - 1] = std::uint8_t(sum & 0xFF);
    }
  }
  return true;
}

// The return value is the acknowledge, not success. A refused frame is acknowledged too, and shows
// up in the status of a later pointer read.
bool KC101Chip::I2CWrite(const std::uint8_t* data, std::size_t count) {
  if (!i2c_) return i2cIdleAck_;
  if (count == 0) return true;
  const bool crc = CrcMode();
  const std::uint8_t first = data[0];
  auto refuse = [&] {
    lastBadCrc_ = true;
    ++badCrcFrames_;
    pending_ = Pending::kPointer;
    return true;
  };
  if (first == 0x00) {
    const bool ok = count == 3 || (count == 5 && Crc16(data, 5) == 0);
    pending_ = ok ? Pending::kPing : Pending::kPointer;
    return true;
  }
  // This value has bit 0x80 set, so it must be caught before the fetch branch; it leaves any
  // pending answer in place.
  if (first == 0xA5) return true;
  if (first & 0x80) {
    if (crc && (count != 5 || Crc16(data, 5) != 0)) return refuse();
    ++frames_;
    // Three bits hold the address: 0x84 gives 1, which Read maps to the link block. Address 0 asks
    // for the pointer instead, so nothing is prepared.
    const std::uint16_t address = (first >> 2) & 0x07;
    if (address == 0) {
      pending_ = Pending::kPointer;
      return true;
    }
    pendingBytes_.assign(32 + 2, 0);
    Read(address, pendingBytes_.data(), 32);
    // This CRC covers just the 32 data bytes, unlike the pointer read, whose CRC includes the
    // header.
    const std::uint16_t sum = Crc16(pendingBytes_.data(), 32);
    pendingBytes_[32] = std::uint8_t(sum >> 8);
    pendingBytes_[33] = std::uint8_t(sum & 0xFF);
    pending_ = Pending::kBlock;
    return true;
  }
  if (first & 0x10) {
    if (count < 3) return refuse();
    const std::uint8_t command = first & 0xF0;
    const std::uint16_t address = std::uint16_t(((first & 0x0F) << 12) | (data[1] << 4) | (data[2] >> 4));
    const int length = SizeBits(command);
    std::size_t need = std::size_t(3 + length + (crc ? 2 : 0));
    // Freeze and release data follow the 20 header bits, as block data do.
    std::uint8_t extra[kCommandData] = {};
    const bool withData = length == 0 && CarriesData(address) && count == need + kCommandData;
    if (withData) need += kCommandData;
    // The length must match exactly here, while the single-wire side accepts surplus bytes. A
    // 32-byte block takes 35 bytes, or 37 with CRC.
    if (count != need || (crc && Crc16(data, need) != 0)) return refuse();
    ++frames_;
    lastBadCrc_ = false;
    pending_ = Pending::kPointer;
    if (length == 0) {
      if (withData) kwo::CopyBits(data, 20, extra, 0, kCommandData * 8);
      SetAddress(address, extra, withData ? kCommandData : 0);
    } else {
      std::vector<std::uint8_t> block(std::size_t(length), 0);
      // Data start right after the 20 header bits, in the middle of byte 2, so they are shifted
      // into whole bytes before Write sees them.
      kwo::CopyBits(data, 20, block.data(), 0, std::size_t(length) * 8);
      Write(address, block.data(), block.size());
    }
    return true;
  }
  if ((first & 0xE0) == 0x20) {
    const std::size_t need = crc ? 37 : 33;
    if (count != need || (crc && Crc16(data, need) != 0)) return refuse();
    ++frames_;
    lastBadCrc_ = false;
    LinkCommand(first == kI2CReset ? kResetAddress : 1, data + 1);
    return true;
  }
  return true;
}

// Delivers a prepared ping or block answer once and falls back to pointer mode; otherwise reads
// from pointer_.
bool KC101Chip::I2CRead(std::uint8_t* data, std::size_t count) {
  std::memset(data, 0, count);
  if (!i2c_) return i2cIdleAck_;
  switch (pending_) {
    case Pending::kPing:
      if (count) data[0] = 0xAA;
      pending_ = Pending::kPointer;
      return true;
    case Pending::kBlock:
      std::memcpy(data, pendingBytes_.data(), std::min(count, pendingBytes_.size()));
      pending_ = Pending::kPointer;
      return true;
    case Pending::kPointer: break;
  }
  const bool crc = CrcMode();
  const std::size_t overhead = 3 + (crc ? 2 : 0);
  // The data size follows from what the host asks for: 37 bytes in CRC mode leave 32 after three
  // header and two CRC bytes.
  const std::size_t length = count > overhead ? count - overhead : 0;
  std::vector<std::uint8_t> block(length, 0);
  Read(pointer_, block.data(), length);
  if (i2cHeader_) {
    if (count > 0) data[0] = kHeaderFirst;
    if (count > 1) data[1] = kHeaderSecond;
    // The status uses the high half of this byte alone, because the data copied in next begin at
    // bit 20, its low half.
    if (count > 2) data[2] = std::uint8_t((lastBadCrc_ ? kBadCrcStatus : 0) & 0xF0);
    if (length) kwo::CopyBits(block.data(), 0, data, 20, length * 8);
  } else if (length) {
    std::memcpy(data, block.data(), length);
  }
  if (crc && count >= 3 + length + 2) {
    const std::uint16_t sum = Crc16(data, 3 + length);
    data[3 + length] = std::uint8_t(sum >> 8);
    data[4 + length] = std::uint8_t(sum & 0xFF);
  }
  // A bad CRC is reported by one pointer read and then forgotten. Ping and block answers return
  // earlier and keep the flag.
  lastBadCrc_ = false;
  return true;
}

// Judges a frame by its command bits and size alone; it changes no state and does not check the
// CRC, so a frame classed as a write may still be refused.
FrameClass KC101Chip::Classify(const std::uint8_t* frame, std::size_t bytes, bool i2c) const {
  if (bytes < 3) return FrameClass::kOther;
  const std::uint8_t command = frame[0] & 0xF0;
  if (i2c) {
    if ((frame[0] & 0x80) == 0 && (command & 0x10) && SizeBits(command) > 0) return FrameClass::kBlockWrite;
    return FrameClass::kOther;
  }
  if ((frame[2] & 0x0F) != 0x0B) return FrameClass::kOther;
  if ((command & 0x10) && SizeBits(command) > 0) return FrameClass::kBlockWrite;
  if ((command & 0x80) && SizeBits(command) > 0) return FrameClass::kFetch;
  return FrameClass::kOther;
}

}  // namespace sim
