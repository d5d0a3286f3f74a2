#include "kc155.h"
#include "controller_models.h"

#include <algorithm>
#include <cstring>

#include "block_bits.h"
#include "controller_factories.h"
#include "crc.h"
#include "paramaccess/paramaccess.h"

namespace kwo {

using namespace kc155;

namespace {

constexpr LONG kRawMemory = 100;
constexpr LONG kControlMemory = 4;
constexpr std::size_t kRawReadBytes = 35;

// Two bytes whose bits are r7 s7 r6 s6 ... of one nibble of each.
BYTE Interleave(BYTE sent, BYTE received, int topBit) {
  BYTE out = 0;
  for (int bit = topBit; bit > topBit - 4; --bit) {
    out = BYTE((out << 1) | ((received >> bit) & 1));
    out = BYTE((out << 1) | ((sent >> bit) & 1));
  }
  return out;
}

bool StartsWith(const std::vector<BYTE>& data, const BYTE (&frame)[3]) {
  return data.size() >= 3 && std::equal(frame, frame + 3, data.begin());
}

// Commands the part only takes when burning: plain commands with 0x01 set and
// 0x02 clear, and register commands with 0x01 clear at a stored page address
// (bits 0-2 clear, bit 3 set, bit 4 clear).
bool BurnOnly(LONG command, LONG subAddress) {
  if (!(command & 0x04)) return (command & 0x01) && !(command & 0x02);
  return !(command & 0x01) && (subAddress & 0x1F) == 0x08;
}

std::uint32_t Field(const Page& page, int first, int last) { return GetBits(page.data(), first, last); }

}  // namespace

bool kc155::ReplyCrcHolds(const BYTE* sent, const BYTE* received, std::size_t n) {
  std::vector<BYTE> stream;
  stream.reserve(2 * n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    stream.push_back(Interleave(sent[i], received[i], 7));
    stream.push_back(Interleave(sent[i], received[i], 3));
  }
  stream.push_back(BYTE(((received[n] & 0x3F) << 2) | (received[n + 1] >> 6)));
  return Crc8(stream.data(), stream.size()) == 0;
}

HRESULT CreateKC155Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  const ControllerClass* cls = FindControllerClass(u"KC155");
  out->reset(new (std::nothrow) CKC155Controller(*cls, ear, host));
  return *out ? S_OK : E_OUTOFMEMORY;
}

CKC155Controller::CKC155Controller(const ControllerClass& cls, LONG ear, ModelHost& host)
    : CControllerModel(cls, ear, host) {}

HRESULT CKC155Controller::MeasureTiming(LONG* timing) {
  LONG measured = 0;
  const HRESULT hr = box().MeasureTiming(ear(), &measured);
  if (SUCCEEDED(hr) && timing) *timing = measured;
  return hr;
}

HRESULT CKC155Controller::CheckCrc(const BYTE* sent, const BYTE* received, std::size_t n) {
  if (!ReplyCrcHolds(sent, received, n)) return Fail(kMsgReplyCrcFailed);
  return S_OK;
}

HRESULT CKC155Controller::CheckReply(const std::vector<BYTE>& sent, const std::vector<BYTE>& reply,
                                     std::size_t frameBytes) {
  if (reply.size() < 3 || reply[0] != kAckFirst || reply[1] != kAckSecond) return Fail(kMsgNotSameModel);
  if (crcMode_ && (reply[2] & kStatusCrc) && reply.size() >= frameBytes + 2)
    return CheckCrc(sent.data(), reply.data(), frameBytes);
  return S_OK;
}

HRESULT CKC155Controller::SendCommand(BYTE command, LONG address, std::span<const BYTE> raw, BYTE* out, LONG length,
                                      bool isRaw) {
  if (length < 0) length = 0;
  const std::size_t frameBytes = isRaw ? raw.size() : std::size_t(length) + 3;
  const std::size_t total = frameBytes + (crcMode_ ? 2 : 0);
  frame_.assign(std::max<std::size_t>(total, 3), 0);
  reply_.assign(frame_.size(), 0);
  BYTE code = 0;
  std::uint32_t tested = 0;
  if (isRaw) {
    std::copy(raw.begin(), raw.end(), frame_.begin());
    code = BYTE(frame_[0] >> 2);
    const std::uint32_t field = ((frame_[0] & 3u) << 12) | (std::uint32_t(frame_[1]) << 4) | (frame_[2] >> 4);
    tested = ReverseBits(field, 14);
  } else {
    const auto header = Header(command, address);
    std::copy(header.begin(), header.end(), frame_.begin());
    code = BYTE(command & 0x3F);
    tested = ReverseBits(std::uint32_t(address) & 0x3FFF, 14);
  }
  const LONG bitsAll = LONG(total * 8);
  LONG bitsSent = std::min<LONG>(24, bitsAll);
  if ((code & 0x0D) == 0x0D && (tested & 0x87) == 0x87) bitsSent = bitsAll;
  // Bits the box does not drive read 0 on the line, and so in the CRC stream.
  for (LONG bit = bitsSent; bit < LONG(frame_.size() * 8); ++bit) SetBit(frame_.data(), bit, false);

  HRESULT hr = box().ExchangeBits(ear(), frame_.data(), reply_.data(), bitsSent, bitsAll);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = CheckReply(frame_, reply_, frameBytes))) return hr;
  if (out) {
    if (isRaw)
      std::memcpy(out, reply_.data(), frameBytes);
    else if (length)
      std::memcpy(out, reply_.data() + 3, std::size_t(length));
  }
  return S_OK;
}

HRESULT CKC155Controller::ReadStatus(BYTE* out, LONG n) {
  const std::size_t total = 3 + (crcMode_ ? 2 : 0);
  frame_.assign(total, 0);
  reply_.assign(total, 0);
  std::copy(std::begin(kStatusFrame), std::end(kStatusFrame), frame_.begin());
  HRESULT hr = box().ExchangeBits(ear(), frame_.data(), reply_.data(), 24, LONG(total * 8));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = CheckReply(frame_, reply_, 3))) return hr;
  std::memcpy(out, reply_.data(), std::size_t(std::clamp<LONG>(n, 0, LONG(total))));
  return S_OK;
}

HRESULT CKC155Controller::SendData(BYTE command, LONG address, std::span<const BYTE> data, BYTE* out, bool isRaw) {
  const std::size_t frameBytes = isRaw ? data.size() : data.size() + 3;
  const std::size_t total = frameBytes + (crcMode_ ? 2 : 0);
  frame_.assign(std::max<std::size_t>(total, 3), 0);
  reply_.assign(frame_.size(), 0);
  if (isRaw) {
    std::copy(data.begin(), data.end(), frame_.begin());
  } else {
    const auto header = Header(command, address);
    std::copy(header.begin(), header.end(), frame_.begin());
    std::copy(data.begin(), data.end(), frame_.begin() + 3);
  }
  HRESULT hr = box().ProgramBits(ear(), frame_.data(), reply_.data(), LONG(frameBytes * 8), LONG(total * 8), 0, 0);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = CheckReply(frame_, reply_, frameBytes))) return hr;
  if (out) {
    if (isRaw)
      std::memcpy(out, reply_.data(), frameBytes);
    else
      std::memcpy(out, reply_.data() + 3, data.size());
  }
  return S_OK;
}

HRESULT CKC155Controller::ReadPage(BYTE command, LONG address, Page* page) {
  HRESULT hr = SendCommand(command, address, {}, nullptr, 0, false);
  if (FAILED(hr)) return hr;
  return SendCommand(kFetch, 0, {}, page->data(), 32, false);
}

HRESULT CKC155Controller::BeginAccess(bool hasRequests, bool quiet) {
  HRESULT hr;
  if (hasRequests && modeBits_ == 0 && FAILED(hr = SendCommand(kAccess, kOpenAccess, {}, nullptr, 0, false))) return hr;
  if (!quiet) return S_OK;
  if (QuietByCommand(hybrid_)) {
    if (FAILED(hr = SendCommand(kQuiet | modeBits_, kQuietOn, {}, nullptr, 0, false))) return hr;
    Sleep(192);
  } else if (QuietByStaticMode(hybrid_) && !static_) {
    if (FAILED(hr = SendCommand(0, 0, kStaticOn, nullptr, 0, true))) return hr;
    Sleep(150);
  }
  return S_OK;
}

HRESULT CKC155Controller::EndAccess(bool hasRequests, bool quiet) {
  // Both closing steps are tried, whatever the first one answers.
  HRESULT first = S_OK;
  if (hasRequests && modeBits_ == 0) first = SendCommand(kAccess, kCloseAccess, {}, nullptr, 0, false);
  if (!quiet || muted_) return first;
  return CloseAfter(first, [&](bool) {
    HRESULT hr = S_OK;
    if (QuietByCommand(hybrid_)) {
      if (SUCCEEDED(hr = SendCommand(kQuiet | modeBits_, kQuietOff, {}, nullptr, 0, false))) Sleep(192);
    } else if (QuietByStaticMode(hybrid_) && !static_) {
      if (SUCCEEDED(hr = SendCommand(0, 0, kStaticOff, nullptr, 0, true))) Sleep(150);
    }
    return hr;
  });
}

HRESULT CKC155Controller::Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) {
  initialised_ = false;
  static_ = false;
  muted_ = false;
  HRESULT hr;
  if (FAILED(hr = MeasureTiming(timing))) return hr;

  crcMode_ = false;
  BYTE status[3] = {};
  if (FAILED(hr = ReadStatus(status, 3))) return hr;
  version_ = BYTE(ReverseBits(status[2] & 0x0F, 4));
  modeBits_ = (status[2] & kStatusLegacy) ? 0 : kModeBits;
  crcMode_ = (status[2] & kStatusCrc) != 0;
  if (crcMode_) Sleep(20);

  if (modeBits_ == 0 && FAILED(hr = SendCommand(kAccess, kOpenAccess, {}, nullptr, 0, false))) return hr;
  Page page20{};
  if (FAILED(hr = ReadPage(kReadPage20 | modeBits_, kHybridPage, &page20))) return hr;
  const LONG hybrid =
      Field(page20, kMarkerFirst, kMarkerLast) == kIdentityMarker ? LONG(Field(page20, kHybridFirst, kHybridLast)) : 0;
  hybrid_ = hybrid;
  // Hybrid 9 has no more to set up; the part stays uninitialised.
  if (hybrid == 9) return hr;
  Page link{};
  if (TakesLinkPage(hybrid)) {
    if (FAILED(hr = ReadPage(kReadLink | modeBits_, kLinkRead, &link))) return hr;
  } else if (NewerHybrid(hybrid) && modeBits_ == 0) {
    return Fail(kMsgInvalidMode);
  }

  HRESULT read = S_OK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    LONG top = 0;
    if (FAILED(hr = box().GetTopSpeed(&top))) return hr;
    const int code = SpeedCode(top);
    read = S_OK;
    if (TakesLinkPage(hybrid)) {
      Page page16 = link;
      SetBits(page16.data(), kSpeedFirst, kSpeedLast, std::uint32_t(code));
      SetBit(page16.data(), kLinkFlagBit, false);
      read = SendData(kWriteLink | modeBits_, kLinkWrite, page16, nullptr, false);
      crcMode_ = false;
    } else if (NewerHybrid(hybrid)) {
      read = SendCommand(kSetSpeed, (code << 3) | 1, {}, nullptr, 0, false);
    }
    if (SUCCEEDED(read) && modeBits_ == 0) read = SendCommand(kAccess, kCloseAccess, {}, nullptr, 0, false);
    if (SUCCEEDED(read)) read = MeasureTiming(nullptr);
    if (SUCCEEDED(read)) read = ReadMemory(kControlMemory, parameters, requests, count);
    if (SUCCEEDED(read) || attempt == 1) break;
    Sleep(code == 2 ? 5000 : code <= 4 ? 3000 : 500);
    if (FAILED(hr = MeasureTiming(nullptr))) return hr;
  }
  if (FAILED(read)) return read;

  if (FAILED(hr = SendCommand(kReadLink | modeBits_, kEndOfInit, {}, nullptr, 0, false))) return hr;
  BYTE end[3] = {};
  if (FAILED(hr = ReadStatus(end, 3))) return hr;
  muted_ = !(end[2] & kStatusSound);
  serial_ = std::uint32_t(qel::GetParamValue(parameters, u"SerialID"));
  hybrid_ = qel::GetParamValue(parameters, u"HybridID");
  initialised_ = true;
  return S_OK;
}

HRESULT CKC155Controller::ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) {
  const bool raw = memory == kRawMemory;
  if (!raw && memory != kControlMemory && !initialised_) return Fail(kMsgNotInitialized);

  HRESULT hr;
  Page validPage{}, identityPage{};
  bool haveValid = false, haveIdentity = false;
  for (LONG i = 0; i < count; ++i) {
    RequestFields fields;
    com::ComPtr<IRequest> request;
    if (FAILED(hr = TakeRequest(requests, i, &fields, &request, raw ? LONG(kRawReadBytes) : 0))) return hr;
    LONG command = fields.address, address = fields.subAddress;
    const bool registerCommand = command & 0x04;
    if (!fields.absolute) {
      if (memory < 0 || memory > 3) return Fail(kMsgNeedAbsoluteAddress);
      if (registerCommand && (address & 0x08)) address |= memory * 512;
      command |= 0x20;
    }
    if (registerCommand && modeBits_ != kModeBits) return Fail(kMsgIncompatibleCommand);
    if (raw) {
      std::vector<BYTE> reply(fields.data.size(), 0);
      if (FAILED(hr = SendCommand(0, 0, fields.data, reply.data(), 0, true))) return hr;
      if (FAILED(hr = StoreRequestData(request.Get(), reply.data(), LONG(reply.size())))) return hr;
      continue;
    }
    const BYTE code = BYTE((command | modeBits_) & 0x3F);
    Page page{};
    if (command & 0x10) {
      if (FAILED(hr = SendCommand(code, address, {}, nullptr, 0, false))) return hr;
      // Only three status bytes come back; the fourth stays 0.
      BYTE status[4] = {};
      if (FAILED(hr = ReadStatus(status, 3))) return hr;
      page[0] = BYTE(status[3] & 0x80);
    } else if (FAILED(hr = ReadPage(BYTE(code | 0x10), address, &page))) {
      return hr;
    }
    if (FAILED(hr = StoreRequestData(request.Get(), page.data(), LONG(page.size())))) return hr;
    if ((address & 0x7E0) == 0x3E0) validPage = page, haveValid = true;
    if ((address & 0x7E0) == 0x7E0) identityPage = page, haveIdentity = true;
  }

  if (memory >= 0 && memory <= 3) qel::SetParamValue(parameters, u"Valid", valid_[std::size_t(memory)] ? 1 : 0);
  if (memory != kControlMemory) return S_OK;
  if (!haveValid && FAILED(hr = ReadPage(kReadRegisterPage | modeBits_, kValidPage, &validPage))) return hr;
  if (!haveIdentity && FAILED(hr = ReadPage(kReadRegisterPage | modeBits_, kIdentityPage, &identityPage))) return hr;
  for (LONG m = 0; m < 4; ++m) valid_[std::size_t(m)] = GetBit(validPage.data(), ValidBit(m));
  qel::SetParamValue(parameters, u"SerialID", LONG(Field(identityPage, kSerialFirst, kSerialLast)));
  qel::SetParamValue(parameters, u"HybridID", LONG(Field(identityPage, kHybridFirst, kHybridLast)));
  qel::SetParamValue(parameters, u"LibraryID", LONG(Field(identityPage, kLibraryFirst, kLibraryLast)));
  qel::SetParamValue(parameters, u"ProductID", LONG(Field(identityPage, kProductFirst, kProductLast)));
  qel::SetParamValue(parameters, u"ManID", LONG(Field(identityPage, kManFirst, kManLast)));
  preserved_ = BYTE(Field(identityPage, kPreservedFirst, kPreservedLast));
  qel::SetParamValue(parameters, u"ControllerVersion", version_);
  return S_OK;
}

void CKC155Controller::PutIdentity(BYTE* page, IParameters* parameters) const {
  SetBits(page, kSerialFirst, kSerialLast, std::uint32_t(qel::GetParamValue(parameters, u"SerialID")));
  SetBits(page, kHybridFirst, kHybridLast, std::uint32_t(qel::GetParamValue(parameters, u"HybridID")));
  SetBits(page, kLibraryFirst, kLibraryLast, std::uint32_t(qel::GetParamValue(parameters, u"LibraryID")));
  SetBits(page, kProductFirst, kProductLast, std::uint32_t(qel::GetParamValue(parameters, u"ProductID")));
  SetBits(page, kManFirst, kManLast, std::uint32_t(qel::GetParamValue(parameters, u"ManID")));
  SetBits(page, kPreservedFirst, kPreservedLast, preserved_);
  SetBits(page, kMarkerFirst, kMarkerLast, kIdentityMarker);
}

HRESULT CKC155Controller::SwitchForBurn(LONG memory) {
  if (static_ || muted_) return S_OK;
  return SwitchAfterBurn(memory);
}

HRESULT CKC155Controller::SwitchAfterBurn(LONG memory) {
  const HRESULT hr = SwitchMemory(memory, true);
  if (hr == QEL_E_INVALIDCONFIG) return Fail(kMsgStaticModeBurn);
  return hr;
}

HRESULT CKC155Controller::WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                                      bool verify) {
  const bool raw = memory == kRawMemory;
  if (!raw && !initialised_) return Fail(kMsgNotInitialized);
  const bool checkSerial = host().CheckSerialID();
  const bool quietOption = host().EnableQuietMode();
  HRESULT hr;

  Page identity{};
  bool identityRead = false;
  if ((checkSerial && ChecksSerialWhenAsked(hybrid_)) || AlwaysChecksSerial(hybrid_)) {
    if (FAILED(hr = ReadPage(kReadRegisterPage | modeBits_, kIdentityPage, &identity))) return hr;
    identityRead = true;
    if (Field(identity, kSerialFirst, kSerialLast) != serial_) return Fail(kMsgNewDevice);
  }

  std::vector<RequestFields> fields(std::size_t(std::max<LONG>(count, 0)));
  std::vector<com::ComPtr<IRequest>> objects(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (FAILED(hr = TakeRequest(requests, LONG(i), &fields[i], &objects[i]))) return hr;

  bool touchesRegisters = false, relativeRegister = false;
  for (const RequestFields& f : fields) {
    const bool registerCommand = f.address & 0x04;
    if (registerCommand ? (f.subAddress & 0x10) : (f.subAddress & 0x02)) touchesRegisters = true;
    if (registerCommand && !f.absolute) relativeRegister = true;
  }
  const bool relativeBurn = burn && touchesRegisters && relativeRegister;
  for (const RequestFields& f : fields) {
    if (raw) {
      if (StartsWith(f.data, kStaticOn)) static_ = true;
      if (StartsWith(f.data, kStaticOff)) static_ = false;
    } else if (f.address == kAccess) {
      if (f.subAddress == kMute) muted_ = true;
      if (f.subAddress == kUnmute) muted_ = false;
    }
  }

  if (burn && memory >= 0 && memory <= 3) {
    const bool valid = qel::GetParamValue(parameters, u"Valid") > 0;
    bool& cached = valid_[std::size_t(memory)];
    if (valid != cached) {
      cached = valid;
      Page page{};
      if (FAILED(hr = ReadPage(kReadRegisterPage | modeBits_, kValidPage, &page))) return hr;
      if (GetBit(page.data(), ValidBit(memory)) != valid) {
        SetBit(page.data(), ValidBit(memory), valid);
        if (FAILED(hr = SendData(kBurnRegisterPage | modeBits_, kValidPage, page, nullptr, false))) return hr;
      }
    }
    if (count == 0) {
      if (valid && FAILED(hr = SwitchForBurn(memory))) return hr;
    } else if (touchesRegisters && !relativeBurn) {
      if (!valid) return Fail(kMsgRegistersNeedValid);
      if (FAILED(hr = SwitchForBurn(memory))) return hr;
    }
  }

  std::vector<BYTE> identityData;
  if (raw)
    return WriteRequests(memory, parameters, fields, objects, burn, verify, raw, touchesRegisters, &identityData);

  // Once the opening step has gone out, the closing step follows on every
  // path, so that a failure never leaves the part quiet or open.
  const bool quiet = (touchesRegisters || quietOption) && !relativeBurn;
  hr = BeginAccess(count > 0, quiet);
  if (SUCCEEDED(hr))
    hr = WriteRequests(memory, parameters, fields, objects, burn, verify, raw, touchesRegisters, &identityData);
  if (FAILED(hr = CloseAfter(hr, [&](bool) { return EndAccess(count > 0, quiet); }))) return hr;
  if (relativeBurn && FAILED(hr = SwitchAfterBurn(memory))) return hr;
  if (burn && memory == kControlMemory)
    return BurnIdentity(parameters, checkSerial, identityRead ? &identity : nullptr,
                        identityData.empty() ? nullptr : &identityData);
  return S_OK;
}

HRESULT CKC155Controller::WriteRequests(LONG memory, IParameters* parameters, const std::vector<RequestFields>& fields,
                                        const std::vector<com::ComPtr<IRequest>>& requests, bool burn, bool verify,
                                        bool raw, bool touchesRegisters, std::vector<BYTE>* identityData) {
  // Identity fields go into other memories' identity requests only from
  // parameters that carry them; others would zero the part's identity.
  const MemoryLayout* control = FindMemoryLayout(controllerClass(), kControlMemory, 0);
  auto carriesIdentity = [&] { return SUCCEEDED(qel::CheckParameterNames(control->rows, parameters, control->count)); };
  HRESULT hr;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const RequestFields& f = fields[i];
    const LONG command = f.address;
    LONG address = f.subAddress;
    const bool registerCommand = command & 0x04;
    if (!burn && BurnOnly(command, address)) return Fail(kMsgBurnOnlyAddress, QEL_E_LOCATION);
    if (!f.absolute) {
      if (memory < 0 || memory > 3) return Fail(kMsgNeedAbsoluteAddress);
      if (registerCommand && (address & 0x08)) address |= memory * 512;
      if (registerCommand && burn && touchesRegisters) address &= ~0x10;
    }
    if (registerCommand && modeBits_ != kModeBits) return Fail(kMsgIncompatibleCommand);
    if (raw) {
      std::vector<BYTE> reply(f.data.size(), 0);
      if (FAILED(hr = SendData(0, 0, f.data, reply.data(), true))) return hr;
      if (FAILED(hr = StoreRequestData(requests[i].Get(), reply.data(), LONG(reply.size())))) return hr;
      continue;
    }

    const BYTE code = BYTE((command | modeBits_) & 0x3F);
    std::vector<BYTE> data = f.data;
    bool newSerial = false;
    if (registerCommand && data.size() >= 32) {
      if (address >= 992 && address <= 1023)
        for (LONG m = 0; m < 4; ++m) SetBit(data.data(), ValidBit(m), valid_[std::size_t(m)]);
      if (address >= 2016 && address <= 2047 && memory != kControlMemory && carriesIdentity()) {
        PutIdentity(data.data(), parameters);
        newSerial = true;
      }
    }
    LONG target = address;
    if (burn && code == (kBurnRegisterPage | kModeBits) && (address == 1016 || address == 888)) target &= ~0x10;
    if (FAILED(hr = SendData(code, target, data, nullptr, false))) return hr;
    if (newSerial) serial_ = std::uint32_t(qel::GetParamValue(parameters, u"SerialID"));
    if (memory == kControlMemory && (target & 0x7E0) == 0x7E0 && data.size() >= 32)
      identityData->assign(data.begin(), data.begin() + 32);

    if (verify && !(code & 0x10)) {
      LONG from = target;
      std::size_t compared = 32;
      if (registerCommand && (target & 0x18) == 0x18) from = target & ~0x10;
      if (MovedReadBack(hybrid_)) {
        const BYTE plain = BYTE(code & ~kModeBits);
        if (plain == kBurnRegisterPage && target == kIdentityPage) {
          from = 1384;
        } else if (plain == 0x01 && target == kLinkWrite) {
          from = 2038;
          compared = 30;
        }
      }
      Page back{};
      if (FAILED(hr = ReadPage(BYTE(code | 0x30), from, &back))) return hr;
      compared = std::min(compared, data.size());
      if (!std::equal(data.begin(), data.begin() + std::ptrdiff_t(compared), back.begin()))
        return Fail(kMsgBurnVerifyFailed);
    }
  }
  return S_OK;
}

HRESULT CKC155Controller::BurnIdentity(IParameters* parameters, bool checkSerial, const Page* identityRead,
                                       const std::vector<BYTE>* identityData) {
  HRESULT hr;
  Page page{};
  // A page the caller has just burnt is the one to complete; the page read
  // before the burn would put the old contents back over it.
  if (checkSerial && identityData) {
    std::copy_n(identityData->begin(), page.size(), page.begin());
  } else if (checkSerial && identityRead) {
    page = *identityRead;
  } else {
    if (FAILED(hr = ReadPage(kReadRegisterPage | modeBits_, kIdentityPage, &page))) return hr;
    // The identity is rewritten whole, serial ID included: a part swapped
    // since Init must not receive the old part's identity.
    if (checkSerial && Field(page, kMarkerFirst, kMarkerLast) == kIdentityMarker &&
        Field(page, kSerialFirst, kSerialLast) != serial_)
      return Fail(kMsgNewDevice);
  }
  PutIdentity(page.data(), parameters);
  if (FAILED(hr = SendData(kBurnRegisterPage | modeBits_, kIdentityPage, page, nullptr, false))) return hr;
  serial_ = std::uint32_t(qel::GetParamValue(parameters, u"SerialID"));
  return S_OK;
}

HRESULT CKC155Controller::SwitchMemory(LONG memory, bool skipCheck) {
  HRESULT hr;
  if (!skipCheck && memory >= 0 && memory <= 3) {
    Page page{};
    if (FAILED(hr = ReadPage(kReadRegisterPage | modeBits_, kValidPage, &page))) return hr;
    const bool valid = GetBit(page.data(), ValidBit(memory));
    valid_[std::size_t(memory)] = valid;
    if (!valid) return Fail(kMsgMemoryNotValid, QEL_E_DEVICE);
  }
  if (FAILED(hr = SendCommand(kSwitch, memory * 512 + 4, {}, nullptr, 0, false))) return hr;
  Sleep(600);
  if (muted_) return BeginAccess(false, true);
  return S_OK;
}

}  // namespace kwo
