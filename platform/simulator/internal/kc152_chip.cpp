/*
 * Simulates a part with burnable store banks and volatile register blocks behind a single-wire
 * link. ExchangeSda checks a frame's CRC and passes it to Execute, which splits the command into
 * space, bank and the write and burn bits. A read takes two frames: the first leaves its command
 * and address pending, the second, matching it with both bits set, collects the data. Burns need
 * the guard opened by a register write beforehand, and burning certain registers also updates
 * their copy in the store.
 */
#include "kc152_chip.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr std::uint8_t kAckFirst = 0xD2;
constexpr std::uint8_t kAckSecond = 0x02;
constexpr int kValidBlock = 63;
constexpr int kIdentityBlock = 288;
constexpr int kStatusBlock = 346;
constexpr int kAlgorithmBlock = 9;
constexpr int kLinkBlock = 2;
constexpr int kGuardBlock = 1;
constexpr int kPauseBlock = 130;
constexpr int kResumeBlock = 131;
constexpr int kToneOnBlock = 134;
constexpr int kToneOffBlock = 135;
constexpr int kUnmuteBlock = 136;
constexpr int kMuteBlock = 137;
constexpr std::size_t kCommandLog = 256;

// Register block : the space-0 block that keeps its burned copy.
constexpr std::pair<int, int> kStoredCopies[] = {
    {178, 0},   {158, 4},   {176, 10},  {172, 17},  {182, 22},  {184, 25},  {174, 28},  {160, 32},
    {162, 42},  {164, 52},  {166, 64},  {168, 74},  {170, 84},  {156, 96},  {144, 112}, {145, 112},
    {140, 112}, {141, 112}, {146, 113}, {147, 113}, {142, 113}, {143, 113}, {148, 114}, {149, 114},
    {1, 128},   {5, 160},   {3, 182},   {4, 183},   {6, 192},   {7, 224},
};

// The part's CRC-16 (polynomial 0x8005, most significant bit first), bit by bit.
std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count) {
  // Starting from 0 without a final inversion, a message followed by its own CRC comes out as 0,
  // which is how ExchangeSda checks frames. The single byte 0x01 gives 0x8005.
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= std::uint16_t(bytes[i] << 8);
    for (int b = 0; b < 8; ++b) crc = std::uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

std::uint32_t RateOf(int descriptionCode) {
  return descriptionCode >= 2 ? 16000u << std::min(descriptionCode - 2, 8) : 16000u >> (2 - descriptionCode);
}

}  // namespace

// Returns -1 for a block without a copy; 0 is a real result, so callers must test for >= 0.
// Several registers share one copy, and the last one burned wins.
int KC152Chip::StoredCopyOf(int registerBlock) {
  for (const auto& [block, copy] : kStoredCopies)
    if (block == registerBlock) return copy;
  return -1;
}

KC152Chip::KC152Chip(const ProcessorDescription& d, const KC152Options& options) {
  rate_ = RateOf(d.speedCode);
  // The fields go in high byte first, the order in which Serial puts them together again.
  // Description pages are copied later and may replace them.
  auto id = StoredBlock(3, kIdentityBlock);
  for (int i = 0; i < 4; ++i) id[std::size_t(i)] = std::uint8_t(d.serial >> (24 - 8 * i));
  id[4] = std::uint8_t(d.hybrid);
  id[5] = std::uint8_t(d.manufacturer);
  id[6] = std::uint8_t(d.library >> 8);
  id[7] = std::uint8_t(d.library);
  id[8] = std::uint8_t(options.libraryVersion >> 8);
  id[9] = std::uint8_t(options.libraryVersion);
  id[10] = std::uint8_t(d.product >> 8);
  id[11] = std::uint8_t(d.product);
  for (int m = 0; m < 4; ++m) StoredBlock(m, kValidBlock)[1] = d.valid[std::size_t(m)] ? 1 : 0;
  SetStaticMode(options.staticMode);
  Block& algorithm = RegisterBlock(2, 0, kAlgorithmBlock);
  algorithm[0] = std::uint8_t(options.algorithmVersion >> 8);
  algorithm[1] = std::uint8_t(options.algorithmVersion);
  // Description pages: non-volatile ones at their word address, the others
  // space-1 register blocks of bank 0.
  for (const PageContents& p : d.pages) {
    if (p.nonVolatile) {
      // A word address: bank x 512 + word.
      auto block = StoredBlock(p.page / 512, p.page % 512);
      std::copy_n(p.bytes.begin(), std::min(p.bytes.size(), block.size()), block.begin());
    } else {
      Block& block = RegisterBlock(1, 0, p.page);
      std::copy_n(p.bytes.begin(), std::min(p.bytes.size(), block.size()), block.begin());
    }
  }
}

// The store counts in two-byte words, so the flag in the low byte of word 63 is at byte 127.
bool KC152Chip::Valid(int memory) const { return store_[std::size_t(memory & 3)][2 * kValidBlock + 1] & 1; }

std::uint32_t KC152Chip::Serial() const {
  const std::uint8_t* id = store_[3].data() + 2 * kIdentityBlock;
  return (std::uint32_t(id[0]) << 24) | (std::uint32_t(id[1]) << 16) | (std::uint32_t(id[2]) << 8) | id[3];
}

bool KC152Chip::StaticMode() const { return store_[3][2 * kStatusBlock + 1] & 0x10; }

void KC152Chip::SetStaticMode(bool on) {
  std::uint8_t& status = store_[3][2 * kStatusBlock + 1];
  status = std::uint8_t(on ? status | 0x10 : status & ~0x10);
}

bool KC152Chip::MeasureTiming(std::uint32_t* bitTimeMicros) {
  *bitTimeMicros = 1000000u / rate_;
  return true;
}

// The address holds a block number above its low six bits and a word count in them. Store reads
// return that many words, register reads the whole block, and a register never written reads as
// zeros.
KC152Chip::Block KC152Chip::Read(int command, int address) const {
  Block block{};
  const int space = (command >> 4) & 3, bank = command & 3, number = address >> 6;
  if (space == 0) {
    std::copy_n(store_[std::size_t(bank)].begin() + 2 * number, 2 * (address & 0x3F), block.begin());
    return block;
  }
  if (auto found = registers_.find(Key(space, bank, number)); found != registers_.end()) block = found->second;
  return block;
}

// The attempt is counted even when the store is stuck, so the counter tells of burns that left no
// trace.
void KC152Chip::Store(int bank, int block, const std::uint8_t* data, std::size_t count) {
  ++storedWrites_;
  if (storedStuck_) return;
  auto target = StoredBlock(bank, block);
  std::copy_n(data, std::min(count, target.size()), target.begin());
}

// Command bits 4 and 5 are the space, bit 3 write, bit 2 burn, bits 0 and 1 the bank. The frame
// start 0x61 0x04 0x00 is command 0x18 and address 8320: a write to space 1, block 130, with no
// words, which pauses.
void KC152Chip::Execute(int command, int address, const std::uint8_t* data, std::size_t count) {
  const int space = (command >> 4) & 3, bank = command & 3, block = address >> 6;
  const bool write = command & 0x08, burn = command & 0x04;
  if (!write && !burn) {
    readPending_ = true;
    pendingCommand_ = command;
    pendingAddress_ = address;
    return;
  }
  // Both bits together select a memory in space 3 and do nothing elsewhere. The second frame of a
  // read has the same form, but ExchangeSda takes it out before it gets here.
  if (write && burn) {
    if (space == 3) currentMemory_ = bank;
    return;
  }
  if (write) {
    if (space == 0) return;  // the store takes burns only
    ++registerWrites_;
    Block& target = RegisterBlock(space, bank, block);
    std::copy_n(data, std::min(count, target.size()), target.begin());
    if (space == 1 && block == kPauseBlock) paused_ = true;
    if (space == 1 && block == kResumeBlock) paused_ = false;
    if (space == 1 && block == kToneOnBlock) toneOn_ = true;
    if (space == 1 && block == kToneOffBlock) toneOn_ = false;
    if (space == 1 && block == kMuteBlock) muted_ = true;
    if (space == 1 && block == kUnmuteBlock) muted_ = false;
    if (count == 0) {
      // At 256 entries the oldest is dropped, so the list holds the latest commands that came
      // without data.
      if (commands_.size() == kCommandLog) commands_.erase(commands_.begin());
      commands_.push_back(block);
    }
    // The four bytes 00 06 00 00 open the guard and 00 06 0C 00 close it; other values leave it as
    // it is.
    if (space == 1 && block == kGuardBlock && count == 4 && data[0] == 0x00 && data[1] == 0x06 && data[3] == 0x00) {
      if (data[2] == 0x00) guardOpen_ = true;
      if (data[2] == 0x0C) guardOpen_ = false;
    }
    if (space == 2 && bank == 0 && block == kLinkBlock && count >= 2)
      rate_ = data[1] == 0x18 ? 256000 : data[1] == 0x0C ? 64000 : 16000;
    return;
  }
  if (!guardOpen_) {
    ++refusedBurns_;
    return;
  }
  if (space == 0) {
    Store(bank, block, data, count);
    return;
  }
  // Burning this register goes straight to the identity block, so Serial changes at once while the
  // register itself does not.
  if (space == 2 && bank == 3 && block == 0) {
    Store(3, kIdentityBlock, data, count);
    return;
  }
  ++registerWrites_;
  Block& target = RegisterBlock(space, bank, block);
  std::copy_n(data, std::min(count, target.size()), target.begin());
  // The copy goes to the store bank of the same number as the register's bank.
  if (const int copy = StoredCopyOf(block); copy >= 0) Store(bank, copy, data, count);
}

bool KC152Chip::ExchangeSda(const SdaTransfer& t) {
  const std::size_t bytes = (t.bitCount + 7) / 8;
  std::uint8_t* reply = t.reply;
  std::memset(reply, 0, bytes);
  if (bytes > 0) reply[0] = kAckFirst;
  if (bytes > 1) reply[1] = kAckSecond;
  if (t.bitCount < 24) return true;
  const std::uint8_t* line = t.line;
  const int command = line[0] >> 2;
  const int address = ((line[0] & 3) << 13) | (line[1] << 5) | (line[2] >> 3);

  // Tested before the CRC, because this frame is recognised by matching the pending read and its
  // own CRC is not examined.
  if (readPending_ && command == (pendingCommand_ | 0x0C) && address == pendingAddress_) {
    readPending_ = false;
    ++frames_;
    if (bytes < 5) return true;
    const std::size_t n = bytes - 5;
    const Block block = Read(pendingCommand_, pendingAddress_);
    const std::size_t words = std::size_t(2 * (pendingAddress_ & 0x3F));
    // A host that clocks more than the requested words gets zeros for the rest, and the CRC below
    // covers them along with the acknowledge bytes.
    std::copy_n(block.begin(), std::min({n, words, block.size()}), reply + 3);
    const std::uint16_t crc = Crc16(reply, n + 3);
    reply[n + 3] = std::uint8_t(crc >> 8);
    reply[n + 4] = std::uint8_t(crc);
    return true;
  }
  if (bytes < 5) return true;  // clocking without a frame
  if (Crc16(line, bytes) != 0) {
    ++badCrcFrames_;
    // A bad frame gets an all-zero reply, without even the acknowledge bytes. It also leaves a
    // pending read standing, whereas a good frame cancels it.
    std::memset(reply, 0, bytes);
    return true;
  }
  readPending_ = false;
  ++frames_;
  Execute(command, address, line + 3, bytes - 5);
  return true;
}

// Uses the same match as ExchangeSda for a fetch, so it must be asked before the exchange clears
// readPending_. A write or burn counts as a block write only with data beyond the five bytes of
// header and CRC.
FrameClass KC152Chip::Classify(const std::uint8_t* frame, std::size_t bytes, bool i2c) const {
  if (i2c || bytes < 3) return FrameClass::kOther;
  const int command = frame[0] >> 2;
  const int address = ((frame[0] & 3) << 13) | (frame[1] << 5) | (frame[2] >> 3);
  if (readPending_ && command == (pendingCommand_ | 0x0C) && address == pendingAddress_) return FrameClass::kFetch;
  if (((command & 0x0C) == 0x08 || (command & 0x0C) == 0x04) && bytes > 5) return FrameClass::kBlockWrite;
  return FrameClass::kOther;
}

}  // namespace sim
