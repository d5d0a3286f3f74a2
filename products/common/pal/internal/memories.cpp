/*
 * Builds and decodes the request lists of controller memories. GetFull lays out read requests,
 * DecodeControllerMemory and SetControllerMemoryEx turn a memory's requests into fields of a
 * PalParams record, and GetControllerMemoryEx encodes a record into write requests for the pages
 * that differ from a tracking memory. A page is addressed by a base plus four per page number,
 * which ReadRequest undoes for the decoders. Raw scratch bytes take their own path through a
 * ScratchTable, which InitScratch must fill before the array functions accept it. State lives in
 * the context, record and table that the caller passes in.
 */
#include "memories.h"

#include <algorithm>
#include <cstring>

#include "device_requests.h"
#include "pal_codec.h"
#include "paramaccess/paramaccess.h"

namespace pal {
namespace {

using com::ComPtr;

constexpr int kMsgNotInitialised = 0, kMsgNotEnoughData1 = 38, kMsgScratchType = 39, kMsgScratchSpace = 40;
constexpr int kMsgScratchNotReady = 41, kMsgNotEnoughData2 = 76;

constexpr LONG kPageAddress = 48;
constexpr LONG kControlAddress = 176;
constexpr LONG kPageBase = 1024;

// Gives an empty pointer both for a null memory and for one without IMemory2, so callers need a
// single test.
ComPtr<IMemory2> AsMemory2(IMemory* memory) {
  ComPtr<IMemory2> m;
  if (memory) memory->QueryInterface(IID_IMemory2, m.OutVoid());
  return m;
}

// One request's page number and up to 32 data bytes.
HRESULT ReadRequest(IRequests* list, LONG index, int* page, uint8_t* data, LONG* n) {
  ComPtr<IRequest> request;
  if (HRESULT hr = list->get_Item(index, request.Out()); FAILED(hr)) return hr;
  LONG sub = 0;
  // The bases used here (512, 1024, 1536) are multiples of 4 * 128, so the modulo drops whichever
  // was added. For example 532 = 512 + 4 * 5 gives 133, then page 5. Tracking requests, which have
  // no base, decode the same way.
  if (HRESULT hr = request->get_SubAddress(&sub); FAILED(hr)) return hr;
  *page = (sub / 4) % 128;
  *n = 0;
  // The buffer must have room for kPageBytes, whatever length comes back in *n.
  return request->GetData(kPageBytes, data, n);
}

HRESULT Fail(int message) { return PalRaiseMessage(message, kPalDeviceError); }

LONG WriteBase(int location) { return location == 1 ? 1024 : location == 2 ? 512 : 1536; }

}  // namespace

const qel::MemParamDef kProgramRows[kProgramRowCount] = {{u"Valid", 0, 1, 1, fSingleBit, 0, nullptr, u""}};
const qel::MemParamDef kControlRows[kControlRowCount] = {
    {u"SerialID", 0, 2147483647, 0, fData, 0, nullptr, u""}, {u"HybridID", 0, 255, 0, fData, 0, nullptr, u""},
    {u"ManID", 0, 255, 0, fData, 0, nullptr, u""},           {u"LibraryID", 0, 32767, 0, fData, 0, nullptr, u""},
    {u"ProductID", 0, 255, 0, fData, 0, nullptr, u""},       {u"ControllerVersion", 0, 8191, 0, fData, 0, nullptr, u""},
};

HRESULT RequestsOf(IMemory* memory, com::ComPtr<IRequests>* out) {
  ComPtr<IMemory2> m = AsMemory2(memory);
  if (!m) return E_NOINTERFACE;
  return m->get_Requests(out->Out());
}

HRESULT CreateLayerMemory(const MemoryContext& ctx, int type, bool withParameters, IMemory** out) {
  *out = nullptr;
  // Rejecting the type here also protects the enum cast below; GetFull relies on this check for
  // its own type argument.
  if (type < 0 || type > 3) return kPalBadArgument;
  ComPtr<IParameters> parameters;
  if (withParameters && type <= 1) {
    const qel::MemParamDef* rows = type == 0 ? kProgramRows : kControlRows;
    // These counts must stay equal to kProgramRowCount and kControlRowCount, since the builder
    // gets only a pointer and a length.
    const LONG count = type == 0 ? 1 : 6;
    if (HRESULT hr = qel::BuildParameterList(ctx.core, rows, count, parameters.Out()); FAILED(hr)) return hr;
  } else {
    // Types 2 and 3 have no rows, so they get an empty parameter list even when parameters were
    // asked for.
    if (HRESULT hr = qel::BuildParameterList(ctx.core, nullptr, 0, parameters.Out()); FAILED(hr)) return hr;
  }
  return ctx.core->CreateMemory(ctx.controllerInfo, parameters.Get(), static_cast<MemoryConstants>(type), out);
}

HRESULT GetFull(const MemoryContext& ctx, const ScratchTable& scratch, int type, IMemory** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!ctx.initialised) return Fail(kMsgNotInitialised);
  // Held locally until the list is complete: an early return releases the memory and leaves *out
  // null.
  ComPtr<IMemory> memory;
  if (HRESULT hr = CreateLayerMemory(ctx, type, true, memory.Out()); FAILED(hr)) return hr;
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory.Get(), &list); FAILED(hr)) return hr;
  // Scratch reads cover only the first `used` entries of the table. Type 2 matches neither branch
  // and returns with no requests added here.
  if (type == 3) {
    for (int i = 0; i < scratch.used; ++i)
      if (HRESULT hr =
              list->AddRequest(kControlAddress, kPageBase + 4 * scratch.entries[i].page, VARIANT_TRUE, 0, nullptr);
          FAILED(hr))
        return hr;
  } else if (type <= 1) {
    const SlotRange range = SlotsOfMemoryType(type);
    for (int slot = range.First; slot <= range.Last; ++slot) {
      // A page is read only if the device context expects it and the processor kind does not skip
      // its slot. DecodeControllerMemory applies the same two conditions when it checks for
      // completeness, so the two must change together.
      if (!ctx.expectedPage[slot] || IsSlotSkipped(ctx.kind, slot)) continue;
      const LONG sub = kPageBase + 4 * kPageTable[slot].Page;
      HRESULT hr = type == 0 ? list->AddRequest(kPageAddress, sub, VARIANT_FALSE, 0, nullptr)
                             : list->AddRequest(kControlAddress, sub, VARIANT_TRUE, 0, nullptr);
      if (FAILED(hr)) return hr;
    }
    // Added pages follow the table pages and are not filtered by expectedPage.
    if (type == 0)
      for (int i = 0; i < ctx.addedCount; ++i)
        if (HRESULT hr = list->AddRequest(kPageAddress, kPageBase + 4 * ctx.addedPages[i], VARIANT_FALSE, 0, nullptr);
            FAILED(hr))
          return hr;
  }
  *out = memory.Detach();
  return S_OK;
}

// Records one encoded page in the new tracking list and reports whether it differs from the old
// one. `index` is only a hint for where the page sits in the old list. `bits` limits the
// comparison to the leading bits of the page, and `n` must not exceed kPageBytes.
HRESULT TrackPage(int page, int index, const uint8_t* bytes, int n, IRequests* newList, IRequests* oldList, int bits,
                  bool* changed) {
  *changed = false;
  // An empty page is neither recorded nor reported as changed.
  if (n == 0) return S_OK;
  // Without a tracking memory there is nothing to compare with, so the page counts as changed.
  // newList is null in that case too, hence the return before it is used.
  if (!oldList) {
    *changed = true;
    return S_OK;
  }
  // The page is recorded whether or not it changed, so the next pass can compare against a full
  // set. The sub-address has no base because this list serves only for comparison.
  if (HRESULT hr = newList->AddRequest(0, 4 * page, VARIANT_FALSE, n, const_cast<uint8_t*>(bytes)); FAILED(hr))
    return hr;

  uint8_t old[kPageBytes] = {};
  LONG got = 0;
  int oldPage = -1;
  LONG count = 0;
  oldList->get_Count(&count);
  // Passes normally visit pages in the same order, so the hinted position is tried first. It can
  // be off, for instance after an empty page, which uses up an index without adding a request; the
  // loop below then searches the rest.
  bool found =
      index < count && SUCCEEDED(ReadRequest(oldList, index, &oldPage, old, &got)) && oldPage == page && got >= n;
  for (LONG i = 0; !found && i < count; ++i) {
    if (i == index) continue;
    found = SUCCEEDED(ReadRequest(oldList, i, &oldPage, old, &got)) && oldPage == page && got >= n;
  }
  // A page that is missing, too short or unreadable in the old list is not an error: it is treated
  // as changed and so written again.
  if (!found) {
    *changed = true;
    return S_OK;
  }
  if (bits == 8 * n) {
    *changed = std::memcmp(bytes, old, n) != 0;
    return S_OK;
  }
  // With bits = 250, the first 31 bytes are compared whole and 2 bits remain. The mask is then
  // 0xC0, so only the top two bits of byte 31 count and differences below them do not cause a
  // write.
  const int whole = bits / 8, rest = bits % 8;
  *changed = std::memcmp(bytes, old, whole) != 0;
  if (!*changed && rest) {
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
    *changed = (bytes[whole] & mask) != (old[whole] & mask);
  }
  return S_OK;
}

HRESULT GetControllerMemoryEx(const MemoryContext& ctx, PalNumerics& numerics, int location, int type,
                              IMemory** tracking, PalParams& record, IMemory** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!ctx.initialised) return Fail(kMsgNotInitialised);
  // Tested before the range check so that scratch gets its own message; scratch writes are built
  // by ScratchArrayToMemory instead.
  if (type == 3) return Fail(kMsgScratchType);
  if (type < 0 || type > 3) return kPalBadArgument;
  IMemory* given = tracking ? *tracking : nullptr;

  ComPtr<IMemory> memory;
  // With a tracking memory the result starts as a copy of it, otherwise as a fresh memory of the
  // requested type.
  if (given) {
    ComPtr<IMemory2> m = AsMemory2(given);
    if (!m) return E_NOINTERFACE;
    if (HRESULT hr = m->Copy(VARIANT_FALSE, memory.Out()); FAILED(hr)) return hr;
  } else if (HRESULT hr = CreateLayerMemory(ctx, type, true, memory.Out()); FAILED(hr)) {
    return hr;
  }

  // Must run before the encoding loop, which reads the same record. A failed check ends the call
  // before any page is encoded and leaves the tracking memory as it was.
  if (type == 0) {
    if (HRESULT hr = numerics.ConfigureGains(false, record); FAILED(hr)) return hr;
    if (HRESULT hr = numerics.CheckConfiguration(record); FAILED(hr)) return hr;
  }

  ComPtr<IMemory> newTracking;
  ComPtr<IRequests> newList, oldList;
  if (given) {
    if (HRESULT hr = AsMemory2(given)->Copy(VARIANT_TRUE, newTracking.Out()); FAILED(hr)) return hr;
    if (HRESULT hr = RequestsOf(newTracking.Get(), &newList); FAILED(hr)) return hr;
    // Emptied so that the new tracking list ends up with just the pages encoded in this pass.
    if (HRESULT hr = newList->Clear(); FAILED(hr)) return hr;
    if (HRESULT hr = RequestsOf(given, &oldList); FAILED(hr)) return hr;
  }
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory.Get(), &list); FAILED(hr)) return hr;

  HRESULT status = S_OK;
  int index = 0;
  const SlotRange range = SlotsOfMemoryType(type);
  for (int slot = range.First; slot <= range.Last && SUCCEEDED(status); ++slot) {
    if (IsSlotSkipped(ctx.kind, slot)) continue;
    const PageSlot& s = kPageTable[slot];
    uint8_t bytes[kPageBytes];
    EncodePage(s.Page, ctx.kind, *ctx.storedKind, record, *ctx.state, bytes);
    bool changed = false;
    // The index advances for each slot that is not skipped, changed or not, to keep step with the
    // order in which the previous pass recorded its pages.
    status = TrackPage(s.Page, index++, bytes, s.Bytes, newList.Get(), oldList.Get(), s.ComparedBits, &changed);
    // Location 0 queues no writes but still updates the tracking memory. A changed page is sent
    // with all kPageBytes, even where fewer bytes were compared.
    if (SUCCEEDED(status) && changed && location != 0)
      status = list->AddRequest(kPageAddress, 4 * s.Page + WriteBase(location),
                                type == 1 ? VARIANT_TRUE : VARIANT_FALSE, kPageBytes, bytes);
  }
  if (type == 0) {
    // Added pages come from the record's raw bytes instead of the encoder, and all their bits are
    // compared. The index carries on from the table pages.
    for (int i = 0; i < ctx.addedCount && SUCCEEDED(status); ++i) {
      const int page = ctx.addedPages[i];
      uint8_t* raw = record.RawPage[page].data();
      bool changed = false;
      status = TrackPage(page, index++, raw, kPageBytes, newList.Get(), oldList.Get(), 8 * kPageBytes, &changed);
      // Location 2 gets no added pages. Locations 1 and 3 both use kPageBase for them, whereas
      // table pages at location 3 use base 1536.
      if (SUCCEEDED(status) && changed && (location == 1 || location == 3))
        status = list->AddRequest(kPageAddress, 4 * page + kPageBase, VARIANT_FALSE, kPageBytes, raw);
    }
  }
  if (FAILED(status)) return status;
  // The swap waits until nothing can fail, so on an error the caller keeps the old tracking
  // memory. On success the caller's reference to it is released and ownership of the new one
  // passes over.
  if (given) {
    given->Release();
    *tracking = newTracking.Detach();
  }
  *out = memory.Detach();
  return status;
}

HRESULT DecodeMemoryPages(const MemoryContext& ctx, IMemory* memory, PalParams& record) {
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory, &list); FAILED(hr)) return hr;
  LONG count = 0;
  HRESULT status = list->get_Count(&count);
  for (LONG i = 0; i < count && SUCCEEDED(status); ++i) {
    // Zeroed for each request, so a short one does not carry over bytes from the page before.
    uint8_t data[kPageBytes] = {};
    int page = 0;
    LONG n = 0;
    status = ReadRequest(list.Get(), i, &page, data, &n);
    if (FAILED(status)) break;
    DecodePage(page, ctx.kind, record, *ctx.state, *ctx.storedKind, data);
    // The raw copy is what GetControllerMemoryEx later sends for added pages. The bound keeps the
    // index within pages 0 to 17.
    if (page >= 0 && page <= 17) std::memcpy(record.RawPage[page].data(), data, kPageBytes);
  }
  return status;
}

HRESULT DecodeControllerMemory(const MemoryContext& ctx, IMemory* memory, PalParams& record) {
  if (!ctx.initialised) return Fail(kMsgNotInitialised);
  if (!memory) return E_POINTER;
  MemoryConstants type = fResistor;
  if (HRESULT hr = memory->get_Type(&type); FAILED(hr)) return hr;
  if (HRESULT hr = DecodeMemoryPages(ctx, memory, record); FAILED(hr)) return hr;
  const SlotRange range = SlotsOfMemoryType(type);
  // Completeness is judged only after all requests are decoded, so their order does not matter.
  // Pages that are unexpected or skipped for this kind may be missing.
  for (int slot = range.First; slot <= range.Last; ++slot)
    if (ctx.expectedPage[slot] && !IsSlotSkipped(ctx.kind, slot) && !record.PageDecoded[slot])
      return Fail(kMsgNotEnoughData1);
  return S_OK;
}

HRESULT SetControllerMemoryEx(const MemoryContext& ctx, PalNumerics& numerics, IMemory* memory, PalParams& record) {
  if (!ctx.initialised) return Fail(kMsgNotInitialised);
  if (!memory) return E_POINTER;
  MemoryConstants type = fResistor;
  if (HRESULT hr = memory->get_Type(&type); FAILED(hr)) return hr;
  if (HRESULT hr = DecodeControllerMemory(ctx, memory, record); FAILED(hr)) return hr;
  // Other memory types are finished once decoded; only this type carries on to the delay and
  // channel setup.
  if (type != fResistor) return S_OK;
  // The delay fields are derived from the decoded DirectionalDelay, so they are filled in after
  // decoding and before ConfigureChannels receives the record.
  const DelayCode delay = FractionalDelayCode(record.DirectionalDelay, ctx.state->WideBandwidth, ctx.kind);
  record.DelayCoefA = delay.c1;
  record.DelayCoefB = delay.c2;
  record.DelaySamples = delay.samples;
  return numerics.ConfigureChannels(record);
}

// The table holds eight pages: more is refused like too little space.
HRESULT InitScratch(ScratchTable& scratch, int length, int n, const int* pages) {
  // Rounds up to whole 32-byte pages: a length of 50 becomes 64, so at least two pages must be
  // supplied. A negative length counts as zero.
  const int used = (std::max(length, 0) + 31) / 32 * 32;
  if (32 * n < used || n > kScratchEntries || n < 0) return Fail(kMsgScratchSpace);
  // Every supplied page number is stored, but only the first `used` entries take part in
  // transfers. A refused call returns above and leaves the table unchanged.
  for (int i = 0; i < n; ++i) scratch.entries[i].page = pages[i];
  for (int i = 0; i < used / 32; ++i) scratch.entries[i].bytes = 32;
  scratch.used = used / 32;
  scratch.ready = true;
  return S_OK;
}

// Only the bytes given are sent; a short last request is zero-filled.
HRESULT ScratchArrayToMemory(const MemoryContext& ctx, const ScratchTable& scratch, int n, const uint8_t* data,
                             IMemory** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!ctx.initialised) return Fail(kMsgNotInitialised);
  if (!scratch.ready) return Fail(kMsgScratchNotReady);
  ComPtr<IMemory> memory;
  if (HRESULT hr = CreateLayerMemory(ctx, 3, false, memory.Out()); FAILED(hr)) return hr;
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory.Get(), &list); FAILED(hr)) return hr;
  int remaining = std::max(n, 0);
  // Entry i carries the bytes from offset 32 * i. With n = 40 the first request takes 32 bytes and
  // the second 8. The loop also ends with the table, so bytes beyond 32 * used are not sent.
  for (int i = 0; i < scratch.used && remaining > 0; ++i) {
    uint8_t bytes[kPageBytes] = {};
    const int take = std::min(remaining, kPageBytes);
    std::memcpy(bytes, data + 32 * i, take);
    if (HRESULT hr =
            list->AddRequest(kPageAddress, 4 * scratch.entries[i].page + kPageBase, VARIANT_TRUE, kPageBytes, bytes);
        FAILED(hr))
      return hr;
    remaining -= take;
  }
  *out = memory.Detach();
  return S_OK;
}

// The caller's buffer holds `max` bytes; nothing is written past them.
HRESULT MemoryToScratchArray(const ScratchTable& scratch, IMemory* memory, int max, uint8_t* data, int* count) {
  if (!scratch.ready) return Fail(kMsgScratchNotReady);
  if (!memory || !count) return E_POINTER;
  *count = 0;
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory, &list); FAILED(hr)) return hr;
  LONG n = 0;
  HRESULT status = list->get_Count(&n);
  // Marks the entries whose page turned up, so that missing ones can be reported after all
  // requests are read.
  bool found[kScratchEntries] = {};
  for (LONG r = 0; r < n && SUCCEEDED(status); ++r) {
    uint8_t bytes[kPageBytes] = {};
    int page = 0;
    LONG got = 0;
    status = ReadRequest(list.Get(), r, &page, bytes, &got);
    if (FAILED(status)) break;
    // Data is placed by the entry's position in the table, not by request order, so requests may
    // come in any sequence.
    for (int i = 0; i < scratch.used; ++i) {
      const ScratchTable::Entry& e = scratch.entries[i];
      if (e.page != page || e.bytes <= 0) continue;
      // Set before the space check: a page that does not fit in `max` is left out of the data and
      // the count but is not reported as missing.
      found[i] = true;
      if (32 * i + e.bytes <= max) {
        std::memcpy(data + 32 * i, bytes, e.bytes);
        *count += e.bytes;
      }
    }
  }
  for (int i = 0; i < scratch.used; ++i)
    if (scratch.entries[i].bytes > 0 && !found[i]) status = Fail(kMsgNotEnoughData2);
  return status;
}

HRESULT CheckArrayArgument(SAFEARRAY* array, LONG* n, LONG* lower) {
  if (SafeArrayGetDim(array) != 1) return PalReportText(kArrayNotOneDimensional, kPalBadArgument);
  LONG upper = -1;
  SafeArrayGetLBound(array, 1, lower);
  SafeArrayGetUBound(array, 1, &upper);
  const LONG size = upper - *lower + 1;
  // A negative count selects the whole array. Bounds 1 to 10 give a size of 10, so -1 becomes 10,
  // while a request for 12 is refused.
  if (*n < 0) *n = size;
  if (size < *n) return PalReportText(kArrayTooSmall, kPalBadArgument);
  return S_OK;
}

HRESULT ScratchArrayToMemorySafe(const MemoryContext& ctx, const ScratchTable& scratch, SAFEARRAY* array, int n,
                                 IMemory** out) {
  if (!scratch.ready) return Fail(kMsgScratchNotReady);
  if (!array) return S_OK;
  LONG count = n, lower = 0;
  if (HRESULT hr = CheckArrayArgument(array, &count, &lower); FAILED(hr)) return hr;
  void* raw = nullptr;
  if (HRESULT hr = SafeArrayAccessData(array, &raw); FAILED(hr)) return hr;
  // The data pointer refers to the first element whatever the lower bound is, so `lower` is not
  // needed. The result is kept so the array can be unlocked on failure as well.
  const HRESULT hr = ScratchArrayToMemory(ctx, scratch, count, static_cast<const uint8_t*>(raw), out);
  SafeArrayUnaccessData(array);
  return hr;
}

HRESULT MemoryToScratchArraySafe(const ScratchTable& scratch, IMemory* memory, int max, SAFEARRAY** out) {
  if (!scratch.ready) return Fail(kMsgScratchNotReady);
  // An array already in *out is refused instead of overwritten, which would lose the caller's only
  // handle to it.
  if (!out || *out) return kPalBadArgument;
  // Rounded up so that a partly requested last page still fits whole: max = 50 allocates 64 bytes.
  const int size = (std::max(max, 0) + 31) / 32 * 32;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
  if (!array) return E_OUTOFMEMORY;
  void* raw = nullptr;
  SafeArrayAccessData(array, &raw);
  int count = 0;
  const HRESULT hr = MemoryToScratchArray(scratch, memory, size, static_cast<uint8_t*>(raw), &count);
  // Must come before both the destroy and the resize, since a locked array refuses either.
  SafeArrayUnaccessData(array);
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  SAFEARRAYBOUND bound{static_cast<ULONG>(count), 0};
  // Shrinks the array from its allocated size to the bytes actually received, so the caller can
  // take the length from its bounds.
  SafeArrayRedim(array, &bound);
  *out = array;
  return hr;
}

// Each flag array starts at index zero for the first slot of its range and must cover the whole
// range. Any nonzero flag is stored as 1. GetFull and DecodeControllerMemory later consult these
// flags through the context.
void SetDeviceContext(uint8_t* expectedPage, PalState& state, const int* programFlags, const int* controlFlags,
                      int wide, int option) {
  const SlotRange program = SlotsOfMemoryType(0), control = SlotsOfMemoryType(1);
  for (int slot = program.First; slot <= program.Last; ++slot)
    expectedPage[slot] = programFlags[slot - program.First] ? 1 : 0;
  for (int slot = control.First; slot <= control.Last; ++slot)
    expectedPage[slot] = controlFlags[slot - control.First] ? 1 : 0;
  state.WideBandwidth = wide;
  state.DeviceOption = option;
}

}  // namespace pal
