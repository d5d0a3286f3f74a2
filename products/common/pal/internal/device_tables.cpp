// Moving table words between memory and the device: 20-bit packing, table
// blocks by protocol, the table command and the status poll that waits for
// the device to take a written table.
#include <algorithm>
#include <vector>

#include "box/device_clock.h"
#include "device_requests.h"
#include "i2c_programmer.h"
#include "pal_messages.h"
#include "pal_object.h"
#include "pal_tables.h"

namespace pal {

namespace {

constexpr int kMsgBadStatus = 74;
// A full block of 100 words packs into 250 bytes and fits a 256-byte transfer; 24 words pack into
// 60 bytes and fit 64. Both counts divide by four, as TableBlockSubaddress needs.
constexpr LONG kI2CTableWords = 100;
constexpr LONG kSingleWireTableWords = 24;
constexpr LONG kStatusBlock = 0xA0;
constexpr LONG kTableBase = 0x800;
constexpr LONG kTable1Command = 0x4800;
constexpr LONG kTable0Command = 0x3800;
constexpr DWORD kPollWaitMs = 100;
// A device takes a full table in well under a second; ten seconds of busy
// answers means it never will.
constexpr int kMaxPolls = 100;
constexpr std::string_view kPollTimeout = "The device did not take the trimmer table within 10 seconds.";

// Transfers come in three sizes, so a length is rounded up: 33 bytes take 64 and 65 take 256.
LONG BlockBytes(LONG bytes) { return bytes <= 32 ? 32 : bytes <= 64 ? 64 : 256; }
LONG SizeCode(LONG blockBytes) { return blockBytes == 32 ? 0x20 : blockBytes == 64 ? 0x40 : 0x60; }
// Rounds up to whole bytes: one word takes 3 bytes, two take 5 and three take 8.
LONG PackedBytes(LONG words) { return (20 * words + 7) / 8; }

// The subaddress moves by two for every four words and the remainder is lost, so a block must
// start on a multiple of four. Word 100 of table 1 gives 0x800 | 0x400 | 50 = 0xC32.
LONG TableBlockSubaddress(int table, LONG word) { return kTableBase | (table * 0x400) | ((word / 4) * 2); }

LONG TableWordsPerBlock(IProgrammer2* programmer, EarConstants ear) {
  return QueryI2CProgrammer(programmer).SpeaksI2C(ear) ? kI2CTableWords : kSingleWireTableWords;
}

}  // namespace

void PackTableWords(LONG n, const LONG* words, BYTE* bytes, LONG* count) {
  const LONG used = PackedBytes(std::max<LONG>(n, 0));
  // Clearing first matters because the second word of a pair is ORed into the byte it shares with
  // the first. The buffer must hold PackedBytes(n) bytes.
  std::fill_n(bytes, used, 0);
  for (LONG i = 0; i < n; ++i) {
    const uint32_t w = uint32_t(words[i]) & 0xFFFFF;
    // Each pair of words fills five bytes: 0x12345 and 0x6789A become 12 34 56 78 9A, the middle
    // byte holding a half of each.
    BYTE* b = bytes + (i / 2) * 5;
    if (i % 2 == 0) {
      b[0] = BYTE(w >> 12);
      b[1] = BYTE(w >> 4);
      b[2] = BYTE((w & 0xF) << 4);
    } else {
      b[2] |= BYTE(w >> 16);
      b[3] = BYTE(w >> 8);
      b[4] = BYTE(w);
    }
  }
  if (count) *count = used;
}

void UnpackTableWords(LONG n, const BYTE* bytes, LONG* words) {
  for (LONG i = 0; i < n; ++i) {
    const BYTE* b = bytes + (i / 2) * 5;
    // Words come back unsigned, from 0 to 0xFFFFF: a -1 that was packed reads as 0xFFFFF.
    words[i] =
        i % 2 == 0 ? LONG((b[0] << 12) | (b[1] << 4) | (b[2] >> 4)) : LONG(((b[2] & 0xF) << 16) | (b[3] << 8) | b[4]);
  }
}

HRESULT CPal::WriteDeviceTable(IProgrammer2* programmer, EarConstants ear, int /*verify*/, int table, LONG n,
                               const LONG* words) {
  if (!Initialised()) return PalRaiseMessage(0, kPalDeviceError);
  if (n < 0 || (n > 0 && !words) || (table != 0 && table != 1)) return E_INVALIDARG;
  const LONG limit = TableWordsPerBlock(programmer, ear);
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  std::vector<BYTE> block;
  // A single-wire table of 30 words goes out as 24 words in a 64-byte block and 6 words (15 bytes)
  // in a 32-byte block, the unused tail being zero.
  for (LONG done = 0; done < n && SUCCEEDED(hr); done += limit) {
    const LONG count = std::min(limit, n - done);
    const LONG bytes = BlockBytes(PackedBytes(count));
    block.assign(std::size_t(bytes), 0);
    PackTableWords(count, words + done, block.data(), nullptr);
    hr = frame.Add(SizeCode(bytes) | 0x10, TableBlockSubaddress(table, done), block);
  }
  // The command follows the blocks in the same queue. The word count is ORed into its low bits, so
  // n must stay below 0x800 or it would disturb the command.
  if (SUCCEEDED(hr)) hr = frame.Add(device::kCommand, (table == 1 ? kTable1Command : kTable0Command) | n);
  if (SUCCEEDED(hr)) hr = frame.Write();
  // Without this each poll would carry the table requests again, and the status would not be the
  // first answer.
  if (SUCCEEDED(hr)) hr = frame.Clear();
  if (SUCCEEDED(hr)) hr = frame.Add(kStatusBlock, 0);
  if (FAILED(hr)) return hr;
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    // The wait comes before the read, so the device gets 100 ms even before the first poll. The
    // queued status request is reused for every poll.
    Clock().Sleep(kPollWaitMs);
    DevicePage status{};
    if (FAILED(hr = frame.Read(std::span<DevicePage>(&status, 1)))) return hr;
    LONG word = 0;
    UnpackTableWords(1, status.data(), &word);
    if (word == 1) return S_OK;
    // A blank word means still busy and keeps the loop going; any value other than that or 1 ends
    // it as an error.
    if (word != kBlankTableWord) return PalRaiseMessage(kMsgBadStatus, kPalStatusError);
  }
  return PalReportText(kPollTimeout, kPalStatusError);
}

HRESULT CPal::ReadDeviceTable(IProgrammer2* programmer, EarConstants ear, int table, LONG first, LONG n, LONG* words) {
  if (!Initialised()) return PalRaiseMessage(0, kPalDeviceError);
  if (n < 0 || first < 0 || (n > 0 && !words) || (table != 0 && table != 1)) return E_INVALIDARG;
  const LONG limit = TableWordsPerBlock(programmer, ear);
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  std::vector<LONG> counts;
  for (LONG done = 0; done < n && SUCCEEDED(hr); done += limit) {
    const LONG count = std::min(limit, n - done);
    // Over I2C even a short last block is read as 256 bytes; on the single wire the size follows
    // the word count.
    const LONG bytes = limit == kI2CTableWords ? 256 : BlockBytes(PackedBytes(count));
    hr = frame.Add(SizeCode(bytes) | 0x90, TableBlockSubaddress(table, first + done));
    counts.push_back(count);
  }
  // With n zero nothing was queued, so there is nothing to transfer.
  if (FAILED(hr) || counts.empty()) return hr;
  std::vector<std::vector<BYTE>> blocks(counts.size());
  if (FAILED(hr = frame.ReadBlocks(blocks, limit == kI2CTableWords ? 256 : 64))) return hr;
  LONG* out = words;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // A short answer reads as zero words rather than past its end.
    blocks[i].resize(std::max<std::size_t>(blocks[i].size(), std::size_t(PackedBytes(counts[i]))), 0);
    UnpackTableWords(counts[i], blocks[i].data(), out);
    out += counts[i];
  }
  return S_OK;
}

HRESULT CPal::ReadDeviceTableBytes(IProgrammer2* programmer, EarConstants ear, int table, LONG n,
                                   std::vector<BYTE>* bytes) {
  if (!Initialised()) return PalRaiseMessage(0, kPalDeviceError);
  if (n < 0 || !bytes || (table != 0 && table != 1)) return E_INVALIDARG;
  const LONG limit = TableWordsPerBlock(programmer, ear) == kI2CTableWords ? 256 : 64;
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  std::size_t requests = 0;
  for (LONG offset = 0; offset < n && SUCCEEDED(hr); ++requests) {
    // Whole blocks are requested and kept, so the result can be longer than n: 100 bytes on the
    // single wire are read as 64 + 64 and return up to 128.
    const LONG length = BlockBytes(std::min(limit, n - offset));
    hr = frame.Add(SizeCode(length) | 0x90, kTableBase | (table * 0x400) | ((offset / 8) * 2));
    offset += length;
  }
  if (FAILED(hr)) return hr;
  // The caller's old bytes survive a failure while queuing, but a failed read leaves the vector
  // empty.
  bytes->clear();
  if (requests == 0) return S_OK;
  std::vector<std::vector<BYTE>> blocks(requests);
  if (FAILED(hr = frame.ReadBlocks(blocks, limit))) return hr;
  for (const auto& b : blocks) bytes->insert(bytes->end(), b.begin(), b.end());
  return S_OK;
}

}  // namespace pal
