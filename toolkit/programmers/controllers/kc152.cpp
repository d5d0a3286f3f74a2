/*
 * Drives the chip by building CRC-protected frames in two shared buffers and layering memory
 * operations on them. ReadBlock and WriteBlock carry the traffic; ReadMemory and WriteMemory pause
 * the part, run a list of requests through them and resume it unless static_ says to stay paused.
 * Init must succeed before settings reads, writes or switches are accepted, because it sets the
 * link speed and records the serial number that later writes may be checked against. valid_ caches
 * each settings memory's flag so that an unchanged one isn't burned again.
 */
#include "kc152.h"
#include "controller_models.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "controller_factories.h"
#include "crc.h"
#include "model_support.h"
#include "paramaccess/paramaccess.h"

namespace kwo {

using namespace kc152;

namespace {

// Not a settings memory: requests made under this number must carry absolute addresses, and reads
// and writes also cover the identity record.
constexpr LONG kControlMemory = 4;
constexpr LONG kMaxWriteBytes = 64;
// Minimum size handed to StoreRequestData; a shorter read is padded with zeros.
constexpr std::size_t kStoredReadBytes = 64;

// Written register block : the block it reads back from.
constexpr std::pair<int, int> kReadBackMap[] = {
    {178, 0},   {158, 4},   {176, 10},  {172, 17},  {182, 22},  {184, 25},  {174, 28},  {160, 32},
    {162, 42},  {164, 52},  {166, 64},  {168, 74},  {170, 84},  {156, 96},  {144, 112}, {145, 112},
    {140, 112}, {141, 112}, {146, 113}, {147, 113}, {142, 113}, {143, 113}, {148, 114}, {149, 114},
    {1, 128},   {5, 160},   {3, 182},   {4, 183},   {6, 192},   {7, 224},
};

struct Request {
  RequestFields fields;
  com::ComPtr<IRequest> object;
  LONG bank = 0;
  LONG address = 0;  // the 15-bit chip address
};

HRESULT TakeRequests(IRequests* requests, LONG count, LONG dataBytes, std::vector<Request>* out) {
  // A negative count is treated as an empty list.
  out->assign(std::size_t(std::max<LONG>(count, 0)), Request{});
  for (std::size_t i = 0; i < out->size(); ++i) {
    Request& r = (*out)[i];
    const HRESULT hr = ReadRequest(requests, LONG(i), &r.fields, r.object.Out(), dataBytes);
    if (FAILED(hr)) return hr;
    // Bits 15 and 16 of an absolute sub-address hold the bank, so they are stripped here: 0x1A080
    // gives address 0x2080, and BankOf gets bank 3 from the same value.
    r.address = r.fields.subAddress & 0x7FFF;
  }
  return S_OK;
}

// The bank is the command's low two bits: a relative request's memory number
// must not spill into its write, burn or address bits.
LONG BankOf(const RequestFields& f, LONG memory) { return (f.absolute ? f.subAddress >> 15 : memory) & 3; }

// Only a settings memory has a bank of its own: any other number would
// address another memory's bank.
bool SettingsMemory(LONG memory) { return memory >= 0 && memory <= 3; }

// Words travel high byte first: 0x12, 0x34 becomes 0x1234.
LONG Word(const BYTE* bytes) { return LONG((bytes[0] << 8) | bytes[1]); }
void PutWord(BYTE* bytes, LONG value) {
  bytes[0] = BYTE(value >> 8);
  bytes[1] = BYTE(value);
}

}  // namespace

// Block numbers are addresses divided by 64. Several written blocks can share one source: 144,
// 145, 140 and 141 all read back from 112.
int kc152::ReadBackBlock(int writtenBlock) {
  for (const auto& [written, read] : kReadBackMap)
    if (written == writtenBlock) return read;
  return -1;
}

HRESULT CreateKC152Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  const ControllerClass* cls = FindControllerClass(u"KC152");
  out->reset(new (std::nothrow) CKC152Controller(*cls, ear, host));
  return *out ? S_OK : E_OUTOFMEMORY;
}

CKC152Controller::CKC152Controller(const ControllerClass& cls, LONG ear, ModelHost& host)
    : CControllerModel(cls, ear, host) {}

HRESULT CKC152Controller::MeasureTiming(LONG* timing) {
  LONG measured = 0;
  // Measured into a local so that the caller's value stays untouched on failure, and so that
  // timing may be null, as in Init's second call.
  const HRESULT hr = box().MeasureTiming(ear(), &measured);
  if (SUCCEEDED(hr) && timing) *timing = measured;
  return hr;
}

HRESULT CKC152Controller::CheckAck(const std::vector<BYTE>& reply) {
  // The size test comes first because an acknowledgement occupies the reply's first two bytes.
  if (reply.size() < 2 || reply[0] != kAckFirst || reply[1] != kAckSecond) return Fail(kMsgNotSameModel);
  return S_OK;
}

HRESULT CKC152Controller::ReadBlock(BYTE command, LONG address, BYTE* out, LONG n) {
  if (n < 0) n = 0;
  // For command 3 and address 18440 the header is 0x0E, 0x40, 0x40: the address's top two bits
  // share the first byte with the command.
  const auto header = Header(command, address);
  frame_.assign(5, 0);
  std::copy(header.begin(), header.end(), frame_.begin());
  const std::uint16_t crc = Crc16_8005(frame_.data(), 3);
  frame_[3] = BYTE(crc >> 8);
  frame_[4] = BYTE(crc);
  reply_.assign(5, 0);
  HRESULT hr = box().ProgramBits(ear(), frame_.data(), reply_.data(), 40, 40, 0, 0);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = CheckAck(reply_))) return hr;
  Sleep(10);

  // The reply holds three leading bytes, n data bytes and a two-byte CRC, so reading one word
  // takes 7 bytes, or 56 bits.
  const std::size_t total = std::size_t(n) + 5;
  const auto fetch = Header(BYTE(command | kFetch), address);
  frame_.assign(total, 0);
  std::copy(fetch.begin(), fetch.end(), frame_.begin());
  reply_.assign(total, 0);
  if (FAILED(hr = box().ExchangeBits(ear(), frame_.data(), reply_.data(), 24, LONG(total * 8)))) return hr;
  if (FAILED(hr = CheckAck(reply_))) return hr;
  // Running the CRC over a message together with its own trailing CRC gives zero when it arrived
  // intact. The output buffer is filled only after this check.
  if (Crc16_8005(reply_.data(), total) != 0) return Fail(kMsgReplyCrcFailed);
  if (n) std::memcpy(out, reply_.data() + 3, std::size_t(n));
  Sleep(2);
  return S_OK;
}

// With n of 0 the frame is just header and CRC; pause, resume and the memory switch are sent this
// way.
HRESULT CKC152Controller::WriteBlock(BYTE command, LONG address, const BYTE* data, LONG n) {
  if (n < 0) n = 0;
  const LONG block = address & 0x7FC0;
  // Here block is a start address, not a block number. Plain memory commands for banks 0 to 2 are
  // refused at addresses 320 to 511 before anything is sent: 400 masks to 384 and fails, while 512
  // passes.
  if ((command & 0x30) == 0 && (command & 3) != 3 && block >= 320 && block <= 511) return Fail(kMsgInvalidAddress);
  const std::size_t total = std::size_t(n) + 5;
  const auto header = Header(command, address);
  frame_.assign(total, 0);
  std::copy(header.begin(), header.end(), frame_.begin());
  if (n) std::memcpy(frame_.data() + 3, data, std::size_t(n));
  const std::uint16_t crc = Crc16_8005(frame_.data(), total - 2);
  frame_[total - 2] = BYTE(crc >> 8);
  frame_[total - 1] = BYTE(crc);
  reply_.assign(total, 0);
  Sleep(50);
  HRESULT hr = box().ProgramBits(ear(), frame_.data(), reply_.data(), LONG(total * 8), LONG(total * 8), 0, 0);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = CheckAck(reply_))) return hr;
  Sleep(2);
  return S_OK;
}

HRESULT CKC152Controller::Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) {
  // Cleared first, so a failed Init leaves the other memory operations refusing to run.
  initialised_ = false;
  HRESULT hr;
  if (FAILED(hr = MeasureTiming(timing))) return hr;
  LONG top = 0;
  if (FAILED(hr = box().GetTopSpeed(&top))) return hr;
  const BYTE link[2] = {0x00, SpeedCode(top)};
  if (FAILED(hr = WriteBlock(kLinkCommand, kLinkWord, link, 2))) return hr;
  // Timing is taken again because the link word just written changes the speed; the caller keeps
  // the first measurement.
  if (FAILED(hr = MeasureTiming(nullptr))) return hr;
  // This is the one memory ReadMemory accepts before initialisation. It leaves the identity in
  // parameters, where the next lines pick it up.
  if (FAILED(hr = ReadMemory(kControlMemory, parameters, requests, count))) return hr;
  serial_ = std::uint32_t(qel::GetParamValue(parameters, u"SerialID"));
  hybrid_ = qel::GetParamValue(parameters, u"HybridID");
  initialised_ = true;
  // Unknown matches neither 0 nor 1, so the first burn of each memory writes its flag unless a
  // read has refreshed the cache by then.
  valid_ = {-1, -1, -1, -1};
  return S_OK;
}

HRESULT CKC152Controller::ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) {
  if (memory != kControlMemory && !initialised_) return Fail(kMsgNotInitialized);
  std::vector<Request> list;
  HRESULT hr = TakeRequests(requests, count, 0, &list);
  if (FAILED(hr)) return hr;
  // One live request is enough to keep the part running for the whole batch. The mask drops the
  // word count, so 0x2E85 matches block 0x2E80.
  const bool live = std::any_of(list.begin(), list.end(), [](const Request& r) {
    return r.fields.address == 1 && LiveBlock(r.fields.subAddress & 0x3FC0);
  });

  // The part is paused (or kept running) for the reads and resumed after them
  // on every path, unless a request asked to keep it paused.
  hr = WriteBlock(kProcessingCommand, live ? kResume : kPause, nullptr, 0);
  if (SUCCEEDED(hr)) {
    for (Request& r : list) {
      const RequestFields& f = r.fields;
      if (!f.absolute && !SettingsMemory(memory)) {
        hr = Fail(kMsgNeedAbsoluteAddress);
        break;
      }
      r.bank = BankOf(f, memory);
      // The low six bits give the length: 0x45 asks for 5 words, or 10 bytes. The largest read is
      // 126 bytes, which is why the buffer can exceed 64.
      const LONG n = ReadBytes(f.subAddress);
      std::vector<BYTE> buffer(std::max<std::size_t>(kStoredReadBytes, std::size_t(n)), 0);
      if (FAILED(hr = ReadBlock(BYTE(((f.address & 3) << 4) | r.bank), r.address, buffer.data(), n))) break;
      if (FAILED(hr = StoreRequestData(r.object.Get(), buffer.data(), LONG(buffer.size())))) break;
    }
  }
  // Only the last request decides the paused state, and an empty list leaves it as it was.
  if (SUCCEEDED(hr) && !list.empty()) {
    const LONG block = list.back().address & 0x7FC0;
    if (block == kStaticBlock) static_ = true;
    if (block == kRunningBlock) static_ = false;
  }
  if (SUCCEEDED(hr) && memory >= 0 && memory <= 3) {
    BYTE word[2] = {};
    if (SUCCEEDED(hr = ReadBlock(BYTE(memory), kValidWord, word, 2))) {
      valid_[std::size_t(memory)] = word[1] & 1;
      qel::SetParamValue(parameters, u"Valid", word[1] & 1);
    }
  }
  if (SUCCEEDED(hr) && memory == kControlMemory) {
    // The low six bits of kIdentityBlock are 8, meaning 8 words, which matches these 16 bytes.
    BYTE id[16] = {};
    BYTE algorithm[2] = {};
    // Both reads must succeed before any identity parameter is changed.
    if (SUCCEEDED(hr = ReadBlock(kIdentityBank, kIdentityBlock, id, 16)) &&
        SUCCEEDED(hr = ReadBlock(kAlgorithmCommand, kAlgorithmWord, algorithm, 2))) {
      qel::SetParamValue(parameters, u"SerialID", LONG((id[0] << 24) | (id[1] << 16) | (id[2] << 8) | id[3]));
      qel::SetParamValue(parameters, u"HybridID", id[4]);
      qel::SetParamValue(parameters, u"ManID", id[5]);
      qel::SetParamValue(parameters, u"LibraryID", Word(id + 6));
      qel::SetParamValue(parameters, u"LibraryVer", Word(id + 8));
      qel::SetParamValue(parameters, u"ProductID", Word(id + 10));
      qel::SetParamValue(parameters, u"BinelAlgorithmVersion", Word(algorithm));
    }
  }
  // A live batch never paused the part, so it needs no resume. static_ already reflects this
  // batch's last request.
  if (!live && !static_) hr = CloseAfter(hr, [&](bool) { return WriteBlock(kProcessingCommand, kResume, nullptr, 0); });
  return hr;
}

HRESULT CKC152Controller::WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                                      bool verify) {
  if (!initialised_) return Fail(kMsgNotInitialized);
  // Once an opening step has gone out its closing step follows on every path:
  // a failure never leaves the part paused or open for burning.
  const bool guarded = burn || memory == kControlMemory;
  HRESULT hr = WriteBlock(kProcessingCommand, kPause, nullptr, 0);
  bool guardSent = false;
  if (SUCCEEDED(hr) && guarded) {
    // Set before sending, so the guard is closed even if the opening write reports failure.
    guardSent = true;
    hr = WriteBlock(kProcessingCommand, kBurnGuard, kGuardOpen, 4);
  }
  if (SUCCEEDED(hr)) hr = WriteBody(memory, parameters, requests, count, burn, verify);

  if (guardSent) hr = CloseAfter(hr, [&](bool) { return WriteBlock(kProcessingCommand, kBurnGuard, kGuardClose, 4); });
  // Tested after WriteBody, whose requests may have changed static_.
  if (!static_) hr = CloseAfter(hr, [&](bool) { return WriteBlock(kProcessingCommand, kResume, nullptr, 0); });
  return hr;
}

HRESULT CKC152Controller::WriteBody(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                                    bool verify) {
  HRESULT hr;
  // Compares the connected part's serial with the one remembered, before anything in the body is
  // written.
  if (host().CheckSerialID()) {
    BYTE id[14] = {};
    if (FAILED(hr = ReadBlock(kIdentityBank, kSerialCheck, id, 14))) return hr;
    const std::uint32_t serial = (std::uint32_t(id[0]) << 24) | (id[1] << 16) | (id[2] << 8) | id[3];
    if (serial != serial_) return Fail(kMsgNewDevice);
  }

  if (burn && memory >= 0 && memory <= 3) {
    const int valid = qel::GetParamValue(parameters, u"Valid") > 0 ? 1 : 0;
    // A reference into the cache, updated only after the flag has been written successfully.
    int& cached = valid_[std::size_t(memory)];
    if (valid != cached) {
      const BYTE word[2] = {0x00, BYTE(valid)};
      if (FAILED(hr = WriteBlock(BYTE(memory | kBurn), kValidWord, word, 2))) return hr;
      cached = valid;
    }
    // A burn with no requests and a valid memory also switches to that memory. The check is
    // skipped because WriteMemory has already paused the part and the flag is known to be set.
    if (count == 0 && valid) {
      hr = SwitchMemory(memory, true);
      if (hr == QEL_E_INVALIDCONFIG) return Fail(kMsgStaticModeBurn);
      if (FAILED(hr)) return hr;
    }
  }

  std::vector<Request> list;
  // Every request is read before the first is written, so an unreadable one stops the batch early,
  // though the Valid flag may already have been burned.
  if (FAILED(hr = TakeRequests(requests, count, kMaxWriteBytes, &list))) return hr;
  std::vector<BYTE> back;
  for (Request& r : list) {
    const RequestFields& f = r.fields;
    if (!f.absolute && !SettingsMemory(memory)) return Fail(kMsgNeedAbsoluteAddress);
    r.bank = BankOf(f, memory);
    const LONG space = f.address & 3;
    if (space == 0 && !burn) return Fail(kMsgBurnOnlyAddress, QEL_E_LOCATION);
    // Address space 1 in bank 2 gives 0x16 for a burn and 0x1A for a plain write.
    const BYTE command = BYTE((space << 4) | (burn ? kBurn : kWrite) | r.bank);
    const LONG block = r.address & 0x7FC0;
    // Recorded before the write goes out, so WriteMemory's closing step honours it even if that
    // write fails.
    if (block == kStaticBlock) static_ = true;
    if (block == kRunningBlock) static_ = false;
    const LONG n = LONG(f.data.size());
    if (FAILED(hr = WriteBlock(command, r.address, f.data.data(), n))) return hr;
    if (!verify) continue;
    LONG from = r.address;
    // Space 0 is verified at its own address; other spaces are read through the map, keeping the
    // low six bits. Address 10115 is block 158 plus 3, which reads from block 4 plus 3, or 259.
    if (space != 0) {
      const int readBlock = ReadBackBlock(int(r.address >> 6));
      if (readBlock < 0) return Fail(kMsgInvalidAddress);
      from = (LONG(readBlock) << 6) | (r.address & 0x3F);
    }
    back.assign(std::size_t(n), 0);
    if (FAILED(hr = ReadBlock(BYTE(r.bank), from, back.data(), n))) return hr;
    if (!std::equal(back.begin(), back.end(), f.data.begin())) return Fail(kMsgBurnVerifyFailed);
  }

  // Runs whether or not burn was requested, which is why WriteMemory also opens the guard for this
  // memory.
  if (memory == kControlMemory) {
    BYTE id[16] = {};
    // The current record is read first so that its last four bytes, which have no parameter here,
    // are written back unchanged.
    if (FAILED(hr = ReadBlock(kIdentityBank, kIdentityBlock, id, 16))) return hr;
    const std::uint32_t serial = std::uint32_t(qel::GetParamValue(parameters, u"SerialID"));
    id[0] = BYTE(serial >> 24);
    id[1] = BYTE(serial >> 16);
    id[2] = BYTE(serial >> 8);
    id[3] = BYTE(serial);
    id[4] = BYTE(qel::GetParamValue(parameters, u"HybridID"));
    id[5] = BYTE(qel::GetParamValue(parameters, u"ManID"));
    PutWord(id + 6, qel::GetParamValue(parameters, u"LibraryID"));
    PutWord(id + 8, qel::GetParamValue(parameters, u"LibraryVer"));
    PutWord(id + 10, qel::GetParamValue(parameters, u"ProductID"));
    if (FAILED(hr = WriteBlock(kIdentityBurnCommand, kIdentityBurnAddress, id, 16))) return hr;
    // Updated only after a successful write, so later serial checks expect the new number.
    serial_ = serial;
  }
  return S_OK;
}

HRESULT CKC152Controller::SwitchMemory(LONG memory, bool skipCheck) {
  if (!initialised_) return Fail(kMsgNotInitialized);
  // Only the four settings memories have a bank to switch to.
  if (memory < 0 || memory > 3) return Fail(kMsgMemoryOutOfRange);
  HRESULT hr;
  BYTE word[2] = {};
  if (!skipCheck) {
    if (FAILED(hr = WriteBlock(kProcessingCommand, kPause, nullptr, 0))) return hr;
    if (FAILED(hr = ReadBlock(BYTE(memory), kValidWord, word, 2))) return hr;
    if (!(word[1] & 1)) return Fail(kMsgMemoryNotValid, QEL_E_DEVICE);
  }
  if (FAILED(hr = ReadBlock(kIdentityBank, kStatusWord, word, 2))) return hr;
  // WriteBody recognises this error code and replaces the message with one about burning.
  if (word[1] & kStaticModeBit) return Fail(kMsgStaticModeSwitch, QEL_E_INVALIDCONFIG);
  // The range check above keeps memory within the two bank bits; memory 2 gives command 0x3E.
  if (FAILED(hr = WriteBlock(BYTE(kSwitchCommand | memory), 0, nullptr, 0))) return hr;
  Sleep(600);
  return S_OK;
}

}  // namespace kwo
