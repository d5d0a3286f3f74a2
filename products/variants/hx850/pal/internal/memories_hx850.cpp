// Controller memories of a KC155 processor: pages written at address 6 with
// the location in the subaddress, read at address 6 (fitting pages, relative
// to the memory) or 38 (control and scratch pages, absolute), and a
// comparison image per page so that only the pages that changed are written.
#include <algorithm>
#include <cstring>

#include "../pal_object_hx850.h"
#include "device_requests.h"
#include "internal/memories.h"
#include "pal_messages.h"
#include "paramaccess/paramaccess.h"

namespace hx850 {
namespace {

using com::ComPtr;

constexpr int kScratchKindMessage = 39;
constexpr int kScratchSpaceMessage = 40;
constexpr int kScratchNotReadyMessage = 41;
constexpr int kNotEnoughDataMessage = 38;

constexpr LONG kPageAddress = 6;
constexpr LONG kAbsoluteReadAddress = 38;
constexpr LONG kImageAddress = 0;

using pal::RequestsOf;

// One request's page and up to 32 of its bytes.
HRESULT ReadRequest(IRequests* list, LONG index, int* page, std::uint8_t* data, LONG* n) {
  ComPtr<IRequest> request;
  if (HRESULT hr = list->get_Item(index, request.Out()); FAILED(hr)) return hr;
  // Dropping the low five bits gives the page whatever the location was: page 47 at location 2 has
  // subaddress 47 * 32 + 16 = 1520, and 1520 >> 5 is 47. Comparison images, which have offset 0,
  // come out the same way.
  LONG sub = 0;
  if (HRESULT hr = request->get_SubAddress(&sub); FAILED(hr)) return hr;
  *page = sub >> 5;
  *n = 0;
  return request->GetData(kPageBytesHx850, data, n);
}

LONG LocationOffset(int location) { return location == 1 ? 8 : location == 2 ? 16 : 24; }
LONG ReadSubAddress(int page) { return page * 32 + 8; }

struct EntryRun {
  int first = 0;
  int count = 0;
};
// The layout table holds the resistor pages first and the control pages right behind them. Other
// kinds get an empty run, so the loops over it do nothing.
EntryRun EntriesOf(const PageLayoutHx850& layout, int kind) {
  if (kind == 0) return {0, layout.ResistorCount};
  if (kind == 1) return {layout.ResistorCount, layout.ControlCount};
  return {};
}

}  // namespace

// Kinds 2 and 3 have no parameter rows; their list is built from a null table with count 0, as it
// is when withParameters is false.
HRESULT CPalHx850::CreateMemoryOfKind(int kind, bool withParameters, IMemory** out) const {
  ComPtr<IParameters> parameters;
  const qel::MemParamDef* rows = nullptr;
  LONG count = 0;
  if (withParameters && kind == 0) rows = pal::kProgramRows, count = pal::kProgramRowCount;
  if (withParameters && kind == 1) rows = pal::kControlRows, count = pal::kControlRowCount;
  if (HRESULT hr = qel::BuildParameterList(core_.Get(), rows, count, parameters.Out()); FAILED(hr)) return hr;
  return core_->CreateMemory(controllerInfo_.Get(), parameters.Get(), static_cast<MemoryConstants>(kind), out);
}

// Sends nothing: it files the image in working and tells through changed whether the caller has to
// queue the page. Without an earlier list the page counts as changed and working, which may then
// be null, is not touched. Only the leading bits are compared, as many as the argument bits says,
// so differences behind them do not cause a write.
HRESULT CPalHx850::WritePageIfChanged(int page, int r, const std::uint8_t* image, int n, IRequests* working,
                                      IRequests* earlier, int bits, bool* changed) const {
  *changed = false;
  if (n <= 0) return S_OK;
  if (!earlier) {
    *changed = true;
    return S_OK;
  }
  // Filed before the comparison and for unchanged pages too, because working becomes the earlier
  // list of the next call and a page absent from it counts as changed.
  working->AddRequest(kImageAddress, page * 32, VARIANT_FALSE, n, const_cast<std::uint8_t*>(image));
  LONG count = 0;
  earlier->get_Count(&count);
  std::uint8_t old[kPageBytesHx850] = {};
  int oldPage = -1;
  LONG got = 0;
  // The image is expected at the same position r as last time; earlierImageSearch_ allows a search
  // through the other positions when that one does not match.
  bool found = r < count && SUCCEEDED(ReadRequest(earlier, r, &oldPage, old, &got)) && oldPage == page && got >= n;
  for (LONG i = 0; earlierImageSearch_ && !found && i < count; ++i) {
    if (i == r) continue;
    found = SUCCEEDED(ReadRequest(earlier, i, &oldPage, old, &got)) && oldPage == page && got >= n;
  }
  if (!found) {
    *changed = true;
    return S_OK;
  }
  // For bits = 236, whole is 29 and rest is 4: 29 bytes are compared in full, then the upper four
  // bits of byte 29 after a shift by 4. The test whole < n keeps that last look inside the image.
  const int whole = bits / 8, rest = bits - 8 * whole;
  *changed = std::memcmp(image, old, std::min(whole, n)) != 0;
  if (!*changed && rest > 0 && whole < n) *changed = (image[whole] >> (8 - rest)) != (old[whole] >> (8 - rest));
  return S_OK;
}

// Builds a memory with write requests for one location. With an earlier memory, only pages that
// differ from its images are queued, and *earlier is exchanged for a memory with the new images.
// Location 0 queues nothing but still brings the images up to date. Kind 2 has no pages here and
// gets no requests added.
HRESULT CPalHx850::GetControllerMemoryEx(int location, int kind, IMemory** earlier, PalParamsHx850& record,
                                         IMemory** out) {
  if (HRESULT hr = RequireInit(); FAILED(hr)) return hr;
  if (!out) return E_POINTER;
  *out = nullptr;
  if (kind == 3) return pal::PalRaiseMessage(kScratchKindMessage, pal::kPalDeviceError);
  if (kind < 0 || kind > 2) return pal::kPalBadArgument;
  IMemory* given = earlier ? *earlier : nullptr;

  ComPtr<IMemory> memory;
  if (given) {
    ComPtr<IMemory2> m;
    if (FAILED(given->QueryInterface(IID_IMemory2, m.OutVoid()))) return E_NOINTERFACE;
    if (HRESULT hr = m->Copy(VARIANT_FALSE, memory.Out()); FAILED(hr)) return hr;
  } else if (HRESULT hr = CreateMemoryOfKind(kind, true, memory.Out()); FAILED(hr)) {
    return hr;
  }

  // Gains are configured before any page is encoded, since EncodePage works from the record. On
  // failure the caller still receives the memory, and *earlier stays as it was.
  if (kind == 0) {
    HRESULT hr = ConfigureGains(false, record);
    if (SUCCEEDED(hr)) hr = CheckRecord(record);
    if (FAILED(hr)) {
      *out = memory.Detach();
      return hr;
    }
  }

  ComPtr<IRequests> list, earlierList, workingList;
  ComPtr<IMemory> working;
  HRESULT status = RequestsOf(memory.Get(), &list);
  if (FAILED(status)) return status;
  if (given) {
    ComPtr<IMemory2> m;
    given->QueryInterface(IID_IMemory2, m.OutVoid());
    if (HRESULT hr = m->get_Requests(earlierList.Out()); FAILED(hr)) return hr;
    if (HRESULT hr = m->Copy(VARIANT_TRUE, working.Out()); FAILED(hr)) return hr;
    if (HRESULT hr = RequestsOf(working.Get(), &workingList); FAILED(hr)) return hr;
    // The copy starts with an empty request list, so that it ends up with this call's images alone
    // and in page order.
    workingList->Clear();
  }

  const EntryRun run = EntriesOf(*layout_, kind);
  const VARIANT_BOOL absolute = kind == 0 ? VARIANT_FALSE : VARIANT_TRUE;
  // r runs on through both loops and so equals the position of each image in the working list,
  // which is where the next call looks first.
  int r = 0;
  for (int e = run.first; e < run.first + run.count; ++e, ++r) {
    const PageLayoutEntryHx850& entry = layout_->Entries[e];
    std::uint8_t image[kPageBytesHx850] = {};
    EncodePage(entry.Page, record, state_, hybrid_, PageBytesHx850(image));
    bool changed = false;
    status = WritePageIfChanged(entry.Page, r, image, kPageBytesHx850, workingList.Get(), earlierList.Get(),
                                entry.BitsCompared, &changed);
    if (changed && location != 0)
      status =
          list->AddRequest(kPageAddress, entry.Page * 32 + LocationOffset(location), absolute, kPageBytesHx850, image);
  }
  if (kind == 0) {
    // These pages are raw bytes from the record, where DecodeMemory keeps them, and not the work
    // of EncodePage; all 256 bits are compared. They are queued for locations 1 and 3 alone, with
    // offset 8 in both.
    for (int page : extraPages_) {
      std::uint8_t* image = record.RawPageImage[page];
      bool changed = false;
      status =
          WritePageIfChanged(page, r++, image, kPageBytesHx850, workingList.Get(), earlierList.Get(), 256, &changed);
      if (changed && (location == 1 || location == 3))
        status = list->AddRequest(kPageAddress, page * 32 + 8, VARIANT_FALSE, kPageBytesHx850, image);
    }
  }
  if (given) {
    // The reference the caller passed in is given up here and replaced by the new one; on the
    // error returns above it is left alone.
    given->Release();
    *earlier = working.Detach();
  }
  *out = memory.Detach();
  return status;
}

HRESULT CPalHx850::DecodeMemory(IMemory* memory, PalParamsHx850& record) {
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory, &list); FAILED(hr)) return hr;
  LONG count = 0;
  HRESULT status = list->get_Count(&count);
  for (LONG i = 0; i < count && SUCCEEDED(status); ++i) {
    std::uint8_t bytes[kPageBytesHx850] = {};
    int page = 0;
    LONG n = 0;
    status = ReadRequest(list.Get(), i, &page, bytes, &n);
    // A short request would decode stale bytes; it counts as not read.
    if (FAILED(status) || n < kPageBytesHx850) continue;
    DecodePage(page, record, state_, hybrid_, layout_->Kind, ConstPageBytesHx850(bytes));
    // The page number comes from the subaddress, so it is checked before it serves as an index.
    // The raw bytes are kept even for a page DecodePage does not handle.
    if (page >= 0 && page < kRawPagesHx850) std::memcpy(record.RawPageImage[page], bytes, kPageBytesHx850);
  }
  return status;
}

HRESULT CPalHx850::DecodeMemoryChecked(IMemory* memory, PalParamsHx850& record) {
  if (HRESULT hr = RequireInit(); FAILED(hr)) return hr;
  if (!memory) return E_POINTER;
  MemoryConstants type = fResistor;
  if (HRESULT hr = memory->get_Type(&type); FAILED(hr)) return hr;
  HRESULT status = DecodeMemory(memory, record);
  if (FAILED(status)) return status;
  // Decoding comes first and the search for missing pages second, so on a missing page the record
  // still holds what could be read. Only pages wanted by pageReadFlags_ are demanded, the same
  // ones GetFull queues.
  const EntryRun run = EntriesOf(*layout_, type);
  for (int e = run.first; e < run.first + run.count; ++e) {
    // Each expected page is checked by its own decoded flag.
    const int flag = PageDecodedFlag(layout_->Entries[e].Page, layout_->Kind);
    if (pageReadFlags_[e] && flag >= 0 && !record.PageDecoded[flag])
      status = pal::PalRaiseMessage(kNotEnoughDataMessage, pal::kPalDeviceError);
  }
  return status;
}

HRESULT CPalHx850::ReadMemory(IMemory* memory, PalParamsHx850& record) {
  if (HRESULT hr = RequireInit(); FAILED(hr)) return hr;
  if (!memory) return E_POINTER;
  MemoryConstants type = fResistor;
  if (HRESULT hr = memory->get_Type(&type); FAILED(hr)) return hr;
  // A missing page already fails here, so PrepareRecord does not run on an incomplete set of
  // pages.
  HRESULT status = DecodeMemoryChecked(memory, record);
  // The delay coefficients just decoded are what the device holds; the
  // channel configuration turns them back into the delay.
  if (SUCCEEDED(status) && type == fResistor) status = PrepareRecord(record);
  return status;
}

// Queues reads, which carry a null data pointer and length 0. Page 31, for instance, gets
// subaddress 31 * 32 + 8 = 1000. Kind 2 is accepted but has no pages to queue.
HRESULT CPalHx850::GetFull(int kind, IMemory** out) {
  if (HRESULT hr = RequireInit(); FAILED(hr)) return hr;
  if (!out) return E_POINTER;
  *out = nullptr;
  if (kind < 0 || kind > 3) return pal::kPalBadArgument;
  ComPtr<IMemory> memory;
  if (HRESULT hr = CreateMemoryOfKind(kind, true, memory.Out()); FAILED(hr)) return hr;
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory.Get(), &list); FAILED(hr)) return hr;
  if (kind == 3) {
    for (int i = 0; i < scratchCount_; ++i)
      list->AddRequest(kAbsoluteReadAddress, ReadSubAddress(scratch_[i].Page), VARIANT_TRUE, 0, nullptr);
  } else {
    const EntryRun run = EntriesOf(*layout_, kind);
    for (int e = run.first; e < run.first + run.count; ++e) {
      if (!pageReadFlags_[e]) continue;
      const LONG sub = ReadSubAddress(layout_->Entries[e].Page);
      if (kind == 0)
        list->AddRequest(kPageAddress, sub, VARIANT_FALSE, 0, nullptr);
      else
        list->AddRequest(kAbsoluteReadAddress, sub, VARIANT_TRUE, 0, nullptr);
    }
    if (kind == 0)
      for (int page : extraPages_) list->AddRequest(kPageAddress, ReadSubAddress(page), VARIANT_FALSE, 0, nullptr);
  }
  *out = memory.Detach();
  return S_OK;
}

// A null array leaves its part of the flags as it was, while the two state values are set in any
// case. Control flags go behind the resistor flags, in the order EntriesOf uses.
HRESULT CPalHx850::SetPageReadFlags(const int* resistorFlags, const int* controlFlags, int sampleRateIndex,
                                    int page31Code) {
  for (int k = 0; resistorFlags && k < layout_->ResistorCount; ++k) pageReadFlags_[k] = resistorFlags[k];
  for (int k = 0; controlFlags && k < layout_->ControlCount; ++k)
    pageReadFlags_[layout_->ResistorCount + k] = controlFlags[k];
  state_.SampleRateIndex = sampleRateIndex;
  state_.Page31CodeA = page31Code;
  return S_OK;
}

HRESULT CPalHx850::InitScratch(LONG size, int n, const int* pages) {
  // The description has room for eight pages; more is refused like too little space.
  if (n < 0 || n > kScratchEntriesHx850 || static_cast<LONG>(n) * 32 < size)
    return pal::PalRaiseMessage(kScratchSpaceMessage, pal::kPalDeviceError);
  for (int i = 0; i < n; ++i) scratch_[i].Page = pages[i];
  // Size 70 needs (70 + 31) / 32 = 3 pages. All n page numbers are stored, but scratchCount_ takes
  // in only the first 3, and the other scratch methods go by that count.
  const int used = static_cast<int>((std::max<LONG>(size, 0) + 31) / 32);
  for (int i = 0; i < used; ++i) scratch_[i].Bytes = 32;
  scratchCount_ = used;
  scratchReady_ = true;
  return S_OK;
}

// InitScratch must have run. A size of 70 is cut into 32, 32 and 6 bytes, and bytes beyond the
// scratch pages in use are not taken.
HRESULT CPalHx850::ScratchToMemory(LONG size, const std::uint8_t* bytes, IMemory** out) {
  if (HRESULT hr = RequireInit(); FAILED(hr)) return hr;
  if (!scratchReady_) return pal::PalRaiseMessage(kScratchNotReadyMessage, pal::kPalDeviceError);
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IMemory> memory;
  if (HRESULT hr = CreateMemoryOfKind(3, false, memory.Out()); FAILED(hr)) return hr;
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory.Get(), &list); FAILED(hr)) return hr;
  LONG remaining = size;
  HRESULT status = S_OK;
  for (int i = 0; i < scratchCount_ && remaining > 0; ++i) {
    // Only the bytes given are read; the rest of the last page is zero.
    std::uint8_t page[kPageBytesHx850] = {};
    const LONG take = std::min<LONG>(remaining, kPageBytesHx850);
    std::memcpy(page, bytes + 32 * i, take);
    status = list->AddRequest(kPageAddress, ReadSubAddress(scratch_[i].Page), VARIANT_TRUE, kPageBytesHx850, page);
    remaining -= take;
  }
  *out = memory.Detach();
  return status;
}

// The buffer needs room for size rounded up to whole pages, as 33 becomes 64. Requests are matched
// by page number, so they may come in any order; entry j of the scratch list lands at byte 32 * j.
HRESULT CPalHx850::MemoryToScratch(IMemory* memory, LONG size, std::uint8_t* bytes, LONG* count) {
  if (!scratchReady_) return pal::PalRaiseMessage(kScratchNotReadyMessage, pal::kPalDeviceError);
  if (!memory || !count) return E_POINTER;
  *count = 0;
  const LONG rounded = (std::max<LONG>(size, 0) + 31) / 32 * 32;
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory, &list); FAILED(hr)) return hr;
  LONG n = 0;
  HRESULT status = list->get_Count(&n);
  bool found[kScratchEntriesHx850] = {};
  for (LONG r = 0; r < n && SUCCEEDED(status); ++r) {
    std::uint8_t data[kPageBytesHx850] = {};
    int page = 0;
    LONG got = 0;
    status = ReadRequest(list.Get(), r, &page, data, &got);
    if (FAILED(status) || got < kPageBytesHx850) continue;
    for (int j = 0; j < scratchCount_; ++j) {
      if (scratch_[j].Page != page || scratch_[j].Bytes <= 0) continue;
      // Marked before the room is tested: a page that does not fit is left out of count but is no
      // error, unlike one that was not read.
      found[j] = true;
      if (rounded >= 32 * j + scratch_[j].Bytes) {
        std::memcpy(bytes + 32 * j, data, scratch_[j].Bytes);
        *count += scratch_[j].Bytes;
      }
    }
  }
  for (int j = 0; j < scratchCount_; ++j)
    if (scratch_[j].Bytes > 0 && !found[j]) status = pal::PalRaiseMessage(kNotEnoughDataMessage, pal::kPalDeviceError);
  return status;
}

HRESULT CPalHx850::ScratchArrayToMemory(SAFEARRAY** array, LONG size, IMemory** out) {
  if (!scratchReady_) return pal::PalRaiseMessage(kScratchNotReadyMessage, pal::kPalDeviceError);
  // A missing array counts as success and leaves out untouched.
  if (!array || !*array) return S_OK;
  LONG count = size, lower = 0;
  if (HRESULT hr = pal::CheckArrayArgument(*array, &count, &lower); FAILED(hr)) return hr;
  void* raw = nullptr;
  if (HRESULT hr = SafeArrayAccessData(*array, &raw); FAILED(hr)) return hr;
  const HRESULT hr = ScratchToMemory(count, static_cast<const std::uint8_t*>(raw), out);
  SafeArrayUnaccessData(*array);
  return hr;
}

HRESULT CPalHx850::MemoryToScratchArray(IMemory* memory, LONG size, SAFEARRAY** out) {
  if (!scratchReady_) return pal::PalRaiseMessage(kScratchNotReadyMessage, pal::kPalDeviceError);
  if (!out || *out) return pal::kPalBadArgument;
  const LONG rounded = (std::max<LONG>(size, 0) + 31) / 32 * 32;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(rounded));
  if (!array) return E_OUTOFMEMORY;
  void* raw = nullptr;
  SafeArrayAccessData(array, &raw);
  LONG count = 0;
  // rounded is already a multiple of 32, so MemoryToScratch keeps it as it is and stays within the
  // array.
  const HRESULT hr = MemoryToScratch(memory, rounded, static_cast<std::uint8_t*>(raw), &count);
  // Unlocked before either outcome, since a locked SAFEARRAY can be neither destroyed nor resized.
  SafeArrayUnaccessData(array);
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  // Pages without room are the last ones, so with one request per page the first count bytes are
  // the filled ones and cutting the end loses nothing.
  SAFEARRAYBOUND bound{static_cast<ULONG>(count), 0};
  SafeArrayRedim(array, &bound);
  *out = array;
  return hr;
}

}  // namespace hx850
