// Operations on the running part through the caller's programmer, and the
// scratch areas of the fitting program.
#include <algorithm>
#include <cstring>

#include "device_requests.h"
#include "pal_hx420.h"
#include "pal_messages_hx420.h"
#include "paramaccess/paramaccess.h"

namespace hx420 {
namespace {

using com::ComPtr;

// Both failure messages in these operations carry this result code, through Fail.
constexpr HRESULT kDeviceError = MakeHResult(0x800405E9);
constexpr LONG kRegisterSpace = 1;
constexpr int kToneOn = 134, kToneOff = 135, kVolumeControl = 186;
constexpr int kDetectors[3] = {198, 196, 200};

HRESULT Fail(int message) { return pal::PalRaiseMessage(message, kDeviceError); }

// ReadEx takes the memory by address and may replace it.
HRESULT ReadInto(IProgrammer2* prg, EarConstants ear, ComPtr<IMemory>& memory) {
  // Detach gives up the reference without releasing it, and Attach takes back whatever pointer
  // ReadEx leaves. One reference is thus owned before and after, also when the read fails or the
  // object was exchanged.
  IMemory* raw = memory.Detach();
  const HRESULT hr = prg->ReadEx(ear, -1, &raw);
  memory = ComPtr<IMemory>::Attach(raw);
  return hr;
}

// Gets an empty memory for the ear by name and hands out its request list. The caller adds
// registers to that list and then passes the memory itself to Write or ReadEx. A call that
// succeeds without giving a memory counts as E_NOINTERFACE.
HRESULT OpenKC152(IProgrammer2* prg, EarConstants ear, ComPtr<IMemory>* memory, ComPtr<IRequests>* requests) {
  if (!prg) return E_POINTER;
  com::BStr name(u"KC152");
  if (HRESULT hr = prg->GetEmpty(ear, 0, name.Get(), memory->Out()); FAILED(hr)) return hr;
  ComPtr<IMemory2> m;
  if (!*memory || FAILED((*memory)->QueryInterface(IID_IMemory2, m.OutVoid()))) return E_NOINTERFACE;
  return m->get_Requests(requests->Out());
}

// The sub-address packs the word address above a six-bit word count. Register 186 with one word
// gives 186 * 64 + 1 = 11905. A count of 64 or more would lose its upper bits in the mask.
HRESULT AddRegister(IRequests* requests, int word, int words) {
  return requests->AddRequest(kRegisterSpace, LONG((word << 6) | (words & 0x3F)), VARIANT_TRUE, 0, nullptr);
}

// Queries the request list afresh, because the read may have replaced the memory that the requests
// were added to. The index i follows the order in which the caller added them.
HRESULT RequestBytes(IMemory* memory, LONG i, BYTE (&bytes)[64]) {
  // Clearing first means that bytes GetData does not fill decode as zero, not as stack contents.
  std::memset(bytes, 0, sizeof bytes);
  ComPtr<IMemory2> m;
  if (FAILED(memory->QueryInterface(IID_IMemory2, m.OutVoid()))) return E_NOINTERFACE;
  ComPtr<IRequests> requests;
  if (HRESULT hr = m->get_Requests(requests.Out()); FAILED(hr)) return hr;
  ComPtr<IRequest> item;
  if (HRESULT hr = requests->get_Item(i, item.Out()); FAILED(hr)) return hr;
  LONG got = 0;
  return item->GetData(64, bytes, &got);
}

// Sign-extends a code of the given width: flipping the sign bit and subtracting it maps the upper
// half of the range to negative numbers. With 21 bits, 0x1FFFFF becomes 0xFFFFF - 0x100000 = -1.
// Both widths share the divisor 2^19 - 1, so 21 bits span about -2 to 2 and 26 bits about -64 to
// 64.
double Signed(std::uint32_t code, int bits) {
  const std::uint32_t sign = 1u << (bits - 1);
  const std::int64_t v = std::int64_t(code & ((sign << 1) - 1));
  return double((v ^ sign) - sign) / 524287.0;
}

}  // namespace

HRESULT CPalHx420::EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) {
  ComPtr<IMemory> memory;
  ComPtr<IRequests> requests;
  if (HRESULT hr = OpenKC152(prg, ear, &memory, &requests); FAILED(hr)) return hr;
  // On and off are separate registers, so the state is carried by the address alone: the request
  // has zero words and no data.
  if (HRESULT hr = AddRegister(requests.Get(), enabled ? kToneOn : kToneOff, 0); FAILED(hr)) return hr;
  return prg->Write(ear, -1, memory.Get());
}

HRESULT CPalHx420::ReadVCLevel(IProgrammer2* prg, EarConstants ear, double* value) {
  if (!value) return E_POINTER;
  ComPtr<IMemory> memory;
  ComPtr<IRequests> requests;
  if (HRESULT hr = OpenKC152(prg, ear, &memory, &requests); FAILED(hr)) return hr;
  if (HRESULT hr = AddRegister(requests.Get(), kVolumeControl, 1); FAILED(hr)) return hr;
  if (HRESULT hr = ReadInto(prg, ear, memory); FAILED(hr)) return hr;
  BYTE bytes[64];
  // The volume register was the only request added, hence index 0, and its first byte is the
  // position.
  const HRESULT hr = RequestBytes(memory.Get(), 0, bytes);
  if (FAILED(hr)) return hr;
  // The control byte of page 1856 is the full-scale position when it is at least 1; otherwise the
  // whole byte range is used. With a control byte of 200, a reading of 100 gives 0.5, and 255
  // gives 1.275, which is capped to 1.0.
  const double full = state_.controlByte >= 1 ? state_.controlByte : 255.0;
  *value = std::min(bytes[0] / full, 1.0);
  return hr;
}

// Reads the three detectors whatever max is, then copies as many as fit. On failure neither data
// nor *actual is written.
HRESULT CPalHx420::ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, long max, double* data, long* actual) {
  if (!actual || (max > 0 && !data)) return E_POINTER;
  ComPtr<IMemory> memory;
  ComPtr<IRequests> requests;
  if (HRESULT hr = OpenKC152(prg, ear, &memory, &requests); FAILED(hr)) return hr;
  // The requests go in table order, 198, 196, 200, and the results keep that order, so it is not
  // the order of the addresses.
  for (int word : kDetectors)
    if (HRESULT hr = AddRegister(requests.Get(), word, 2); FAILED(hr)) return hr;
  if (HRESULT hr = ReadInto(prg, ear, memory); FAILED(hr)) return hr;
  double values[3];
  for (int k = 0; k < 3; ++k) {
    BYTE b[64];
    if (HRESULT hr = RequestBytes(memory.Get(), k, b); FAILED(hr)) return hr;
    // The codes sit left-aligned in four bytes, highest byte first. The middle detector takes 8 +
    // 8 + 8 + 2 = 26 bits, the outer two take 8 + 8 + 5 = 21, and the bits below are shifted out.
    values[k] = k == 1 ? Signed((std::uint32_t(b[0]) << 18) | (b[1] << 10) | (b[2] << 2) | (b[3] >> 6), 26)
                       : Signed((std::uint32_t(b[0]) << 13) | (b[1] << 5) | (b[2] >> 3), 21);
  }
  const long n = std::clamp(max, 0L, 3L);
  std::copy(values, values + n, data);
  *actual = n;
  return S_OK;
}

// The caller's pointer must be null on entry, so an array it already owns is refused instead of
// being overwritten and lost.
HRESULT CPalHx420::ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, long max, SAFEARRAY** data) {
  if (!data || *data) return pal::kPalBadArgument;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, ULONG(std::max(max, 0L)));
  if (!array) return E_OUTOFMEMORY;
  void* raw = nullptr;
  SafeArrayAccessData(array, &raw);
  long count = 0;
  const HRESULT hr = ReadLevelDetectors(prg, ear, std::max(max, 0L), static_cast<double*>(raw), &count);
  // The array must be unlocked before it is destroyed or resized, since both fail on a locked
  // array.
  SafeArrayUnaccessData(array);
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  // The array was made for max values and is cut to those delivered: a max of 10 ends as 3
  // elements.
  SAFEARRAYBOUND bound{ULONG(count), 0};
  SafeArrayRedim(array, &bound);
  *data = array;
  return hr;
}

// Spreads length bytes over the areas, 64 to each, with the remainder in the next one. A length of
// 101 over three areas is rounded to 102 and gives 64, 38 and 0 bytes, with two areas in use. A
// refused call leaves the previous layout in force.
HRESULT CPalHx420::InitScratch(long length, int count, const int* addresses) {
  if (count > 0 && !addresses) return E_POINTER;
  if (count < 0 || count > kMaxScratchAreasHx420 || length > long(count) * 64) return Fail(kMsgScratchSpace);
  length = std::max(length, 0L);
  // Areas are addressed in two-byte words, so the length must be even. Rounding up cannot pass the
  // limit checked above, because that limit is a multiple of 64.
  if (length % 2) ++length;
  const int full = int(length / 64);
  int used = 0;
  for (int k = 0; k < count; ++k) {
    scratch_[k].wordAddress = addresses[k];
    scratch_[k].bytes = 0;
    if (k < full) {
      scratch_[k].bytes = 64;
      used = k + 1;
    } else if (k == full && length % 64) {
      scratch_[k].bytes = int(length % 64);
      used = k + 1;
    }
  }
  // Areas that got no bytes are left out of the count, so the two copy directions do not visit
  // them.
  scratchCount_ = used;
  scratchReady_ = true;
  return S_OK;
}

// Each area takes its bytes from data at 64-byte steps; a short last area
// carries the bytes given and zeros after them.
HRESULT CPalHx420::ScratchArrayToMemory(long n, const std::uint8_t* data, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!initialised_) return Fail(kMsgNotInitialised);
  if (!scratchReady_) return Fail(kMsgScratchNotReady);
  if (n > 0 && !data) return E_POINTER;
  ComPtr<IMemory> memory;
  if (HRESULT hr = CreateMemory(fScratch, memory.Out()); FAILED(hr)) return hr;
  ComPtr<IMemory2> m;
  if (FAILED(memory->QueryInterface(IID_IMemory2, m.OutVoid()))) return E_NOINTERFACE;
  ComPtr<IRequests> list;
  if (HRESULT hr = m->get_Requests(list.Out()); FAILED(hr)) return hr;
  long remaining = n;
  // Stops once the caller's bytes run out, so later areas get no request. With areas of 64 and 38
  // bytes and n = 70, the second area takes 6 bytes and is still sent as 38.
  for (int k = 0; k < scratchCount_ && remaining > 0; ++k) {
    const ScratchArea& area = scratch_[k];
    std::uint8_t bytes[64] = {};
    std::memcpy(bytes, data + 64 * k, std::size_t(std::min<long>(remaining, area.bytes)));
    // The sub-address counts words while the data length counts bytes: 38 bytes at word address
    // 300 give 300 * 64 + 19 = 19219.
    if (HRESULT hr = list->AddRequest(0, LONG((area.wordAddress << 6) | ((area.bytes / 2) & 0x3F)), VARIANT_TRUE,
                                      area.bytes, bytes);
        FAILED(hr))
      return hr;
    remaining -= area.bytes / 2 * 2;
  }
  *out = memory.Detach();
  return S_OK;
}

// Nothing is written past the caller's max bytes.
HRESULT CPalHx420::MemoryToScratchArray(IUnknown* memory, long max, std::uint8_t* data, long* actual) {
  if (!scratchReady_) return Fail(kMsgScratchNotReady);
  if (!memory || !actual || (max > 0 && !data)) return E_POINTER;
  *actual = 0;
  // An odd max is rounded up for the fit test only. With max 101, a 38-byte second area passes, as
  // 64 + 38 = 102, but the copy is cut to 101 - 64 = 37 bytes.
  const long rounded = max % 2 ? max + 1 : max;
  ComPtr<IMemory2> m;
  if (FAILED(memory->QueryInterface(IID_IMemory2, m.OutVoid()))) return E_NOINTERFACE;
  ComPtr<IRequests> list;
  if (HRESULT hr = m->get_Requests(list.Out()); FAILED(hr)) return hr;
  LONG count = 0;
  if (HRESULT hr = list->get_Count(&count); FAILED(hr)) return hr;
  bool seen[kMaxScratchAreasHx420] = {};
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IRequest> item;
    if (HRESULT hr = list->get_Item(i, item.Out()); FAILED(hr)) return hr;
    LONG sub = 0;
    item->get_SubAddress(&sub);
    std::uint8_t bytes[64] = {};
    LONG got = 0;
    item->GetData(64, bytes, &got);
    // Requests are matched to areas by word address, so their order in the memory does not matter.
    // An area too large for the caller's buffer is skipped but still counts as seen.
    for (int k = 0; k < scratchCount_; ++k) {
      const ScratchArea& area = scratch_[k];
      if (area.wordAddress != int(sub >> 6) || area.bytes <= 0) continue;
      if (rounded >= 64L * k + area.bytes) {
        const long take = std::min<long>(area.bytes, max - 64L * k);
        std::memcpy(data + 64 * k, bytes, std::size_t(take));
        *actual += take;
      }
      seen[k] = true;
    }
  }
  // An area without a request raises a message while the call still succeeds; its bytes in data
  // stay as the caller left them.
  for (int k = 0; k < scratchCount_; ++k)
    if (scratch_[k].bytes > 0 && !seen[k]) Fail(kMsgNotEnoughData1);
  return S_OK;
}

HRESULT CPalHx420::ScratchArrayToMemorySafe(SAFEARRAY** data, long n, IUnknown** out) {
  if (!scratchReady_) return Fail(kMsgScratchNotReady);
  SAFEARRAY* array = data ? *data : nullptr;
  // No array means nothing to do, and out is not touched.
  if (!array) return S_OK;
  LONG lower = 0;
  if (HRESULT hr = CheckArrayExtent(array, &n, &lower); FAILED(hr)) return hr;
  // Areas reach 64 bytes past their start: hand over a copy padded to the whole scratch space.
  std::vector<std::uint8_t> bytes(std::size_t(std::max<long>(n, 64L * kMaxScratchAreasHx420)), 0);
  void* raw = nullptr;
  if (HRESULT hr = SafeArrayAccessData(array, &raw); FAILED(hr)) return hr;
  if (n > 0) std::memcpy(bytes.data(), raw, std::size_t(n));
  // The bytes are copied out by now, so the array need not stay locked while the memory is built.
  SafeArrayUnaccessData(array);
  return ScratchArrayToMemory(n, bytes.data(), out);
}

HRESULT CPalHx420::MemoryToScratchArraySafe(IUnknown* memory, long max, SAFEARRAY** data) {
  if (!scratchReady_) return Fail(kMsgScratchNotReady);
  if (!data || *data) return pal::kPalBadArgument;
  // The array is sized to whole words, and that rounded size is passed on as the limit. A max of
  // 101 therefore delivers up to 102 bytes here, unlike the raw-pointer call, which stops at 101.
  const long size = std::max(max, 0L) % 2 ? std::max(max, 0L) + 1 : std::max(max, 0L);
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(size));
  if (!array) return E_OUTOFMEMORY;
  void* raw = nullptr;
  SafeArrayAccessData(array, &raw);
  long count = 0;
  const HRESULT hr = MemoryToScratchArray(memory, size, static_cast<std::uint8_t*>(raw), &count);
  SafeArrayUnaccessData(array);
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  SAFEARRAYBOUND bound{ULONG(count), 0};
  SafeArrayRedim(array, &bound);
  *data = array;
  return hr;
}

}  // namespace hx420
