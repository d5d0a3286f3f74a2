// The layer object, its page map and the memory requests.
#include "pal_hx420.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "page_codec_hx420.h"
#include "pal_messages_hx420.h"
#include "paramaccess/paramaccess.h"

namespace hx420 {

using com::ComPtr;

namespace {

constexpr HRESULT kDeviceError = MakeHResult(0x800405E9);
constexpr HRESULT kBadArgument = MakeHResult(0x800A0005);
// Word address of the page whose raw copy supplies the data of added pages. Divided by 32 it gives
// index 8, the rawPage entry that DecodeReadPage fills from page 256.
constexpr int kAddedPageImage = 256;

constexpr qel::MemParamDef kMainRows[] = {{u"Valid", 0, 1, 1, fSingleBit, 0, nullptr, u""}};
constexpr qel::MemParamDef kControlRows[] = {
    {u"SerialID", 0, 2147483647, 0, fData, 0, nullptr, u""},
    {u"HybridID", 0, 255, 0, fData, 0, nullptr, u""},
    {u"ManID", 0, 255, 0, fData, 0, nullptr, u""},
    {u"LibraryID", 0, 65535, 0, fData, 0, nullptr, u""},
    {u"LibraryVer", 0, 65535, 0, fData, 0, nullptr, u""},
    {u"ProductID", 0, 65535, 0, fData, 0, nullptr, u""},
    {u"BinelAlgorithmVersion", 0, 65535, 0, fData, 0, nullptr, u""},
};

HRESULT Fail(int message) { return pal::PalRaiseMessage(message, kDeviceError); }

// Packs the word address above a six-bit word count, which leaves room for a full page of 32
// words. Page 96 with 19 words gives 96 * 64 + 19 = 6163; DecodeMemory splits it again with the
// same shift and mask.
LONG SubAddress(int wordAddress, int words) { return LONG((wordAddress << 6) | (words & 0x3F)); }

// Page 96 has switch words whose target depends on the record: the base register when the switch
// is on, the one after it when off. With the front attenuator off, the two bytes at offset 32 go
// to 145 and 141 instead of 144 and 140.
int ChunkRegister(const ChunkHx420& chunk, const PalParamsHx420& p) {
  switch (chunk.registerWord) {
    case 140:
    case 144: return p.frontAttenuatorOn ? chunk.registerWord : chunk.registerWord + 1;
    case 142:
    case 146: return p.rearAttenuatorOn ? chunk.registerWord : chunk.registerWord + 1;
    case 148: return p.thirdSwitchOn ? 148 : 149;
    default: return chunk.registerWord;
  }
}

bool IsControlRegister(int reg) { return reg == 1882 || reg == 1899; }
// Control registers use bank 0, other registers below 128 bank 2, and the rest bank 1.
// GetControllerMemoryEx also relies on a bank above 0 to recognise the chunks that a
// registers-only update of a control page leaves out.
int PageBank(int reg) { return IsControlRegister(reg) ? 0 : reg < 128 ? 2 : 1; }

ComPtr<IMemory2> AsMemory2(IUnknown* unknown) {
  ComPtr<IMemory2> m;
  if (unknown) unknown->QueryInterface(IID_IMemory2, m.OutVoid());
  return m;
}

HRESULT RequestsOf(IUnknown* memory, ComPtr<IRequests>* out) {
  ComPtr<IMemory2> m = AsMemory2(memory);
  if (!m) return E_NOINTERFACE;
  return m->get_Requests(out->Out());
}

// The previous image's request i: its subaddress and up to 64 bytes.
bool PreviousPage(IRequests* list, LONG count, LONG i, LONG sub, int bytes, std::uint8_t* data) {
  // On false the caller treats the page as having no earlier image and writes it whole, so
  // whatever data holds by then is not compared.
  if (!list || i >= count) return false;
  ComPtr<IRequest> item;
  if (FAILED(list->get_Item(i, item.Out())) || !item) return false;
  LONG itemSub = 0;
  // The subaddress carries the word count too, so a request for the same page with another length
  // does not match.
  if (FAILED(item->get_SubAddress(&itemSub)) || itemSub != sub) return false;
  LONG got = 0;
  if (FAILED(item->GetData(kPageBytesHx420, data, &got))) return false;
  return got >= bytes;
}

}  // namespace

HRESULT CreatePalHx420(CPalHx420** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) CPalHx420;
  return *out ? S_OK : E_OUTOFMEMORY;
}

CPalHx420::CPalHx420() { state_.Reset(); }
CPalHx420::~CPalHx420() = default;

HRESULT CPalHx420::Init(ICore* core) {
  if (!core) return E_POINTER;
  core_ = core;
  controllerInfo_.Reset();
  com::BStr name(u"KC152");
  const HRESULT hr = core_->CreateControllerInfo(name.Get(), 5, controllerInfo_.Out());
  // The methods that build or take in a memory refuse to run until this is set, which keeps them
  // from using core_ before Init has stored it.
  if (SUCCEEDED(hr)) initialised_ = true;
  return hr;
}

// The list holds 16 addresses: a further one is refused and the list kept.
HRESULT CPalHx420::AddPage(int wordAddress) {
  if (wordAddress < 0 || wordAddress > 511) return Fail(kMsgInvalidPage);
  // Both ranges lie above 224, the last main page of the map, so a mapped page's own address
  // cannot be added. Addresses 0 to 224 and 288 to 448 get the reserved-page message. Duplicates
  // are not filtered: an address added twice takes two slots and gets two requests.
  const bool allowed = (wordAddress >= 225 && wordAddress <= 287) || (wordAddress >= 449 && wordAddress <= 511);
  if (!allowed) return Fail(kMsgReservedPage);
  if (addedPageCount_ >= kMaxAddedPagesHx420) return Fail(kMsgInvalidPage);
  addedPages_[addedPageCount_++] = wordAddress;
  return S_OK;
}

HRESULT CPalHx420::SetupFrequenciesDefault(const double* a, const double* b, const double* c) {
  return SetupFrequencies(a, a, nullptr, b, c);
}

HRESULT CPalHx420::SetInputTypeActive(short flag) {
  // Only -1, the value of VARIANT_TRUE, switches this on; a plain 1 counts as off.
  inputTypeActive_ = flag == -1;
  return S_OK;
}

// readPage64 makes GetFull request page 64. The two require flags are used by
// SetControllerMemoryEx, where zero lets the page be absent; the one for page 64 matters only
// while readPage64 is nonzero.
HRESULT CPalHx420::SetPageRequirements(int readPage64, int requirePage32, int requirePage64) {
  readPage64_ = readPage64;
  requirePage32_ = requirePage32;
  requirePage64_ = requirePage64;
  return S_OK;
}

// The pointer leads into this object, so it is valid only as long as the object lives, and writes
// through it change the state used for encoding and decoding.
HRESULT CPalHx420::GetState(PalStateHx420** out) {
  if (!out) return E_POINTER;
  *out = &state_;
  return S_OK;
}

// A type other than main or control, such as scratch, leaves rows null and count 0 and so gets an
// empty parameter list. The counts are written by hand and must match the lengths of the row
// arrays.
HRESULT CPalHx420::CreateMemory(int memoryType, IMemory** out) {
  const qel::MemParamDef* rows = nullptr;
  LONG count = 0;
  if (memoryType == fResistor) rows = kMainRows, count = 1;
  if (memoryType == fControl) rows = kControlRows, count = 7;
  ComPtr<IParameters> list;
  if (HRESULT hr = qel::BuildParameterList(core_.Get(), rows, count, list.Out()); FAILED(hr)) return hr;
  return core_->CreateMemory(controllerInfo_.Get(), list.Get(), MemoryConstants(memoryType), out);
}

// Encodes the record page by page and returns a memory with the writes that location calls for. If
// *since holds an earlier image, unchanged data is left out, and on success *since is replaced by
// an image of the current pages for the next comparison. If it is null, everything is written and
// *since stays null. On failure *out is null and *since keeps its old object.
HRESULT CPalHx420::GetControllerMemoryEx(int location, int memoryType, IUnknown** since, PalParamsHx420* params,
                                         IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!initialised_) return Fail(kMsgNotInitialised);
  if (memoryType == fScratch) return Fail(kMsgScratchType);
  if (memoryType != fResistor && memoryType != fControl) return kBadArgument;
  if (!params) return E_POINTER;
  IUnknown* previous = since ? *since : nullptr;

  ComPtr<IMemory> memory;
  if (previous) {
    ComPtr<IMemory2> m = AsMemory2(previous);
    if (!m) return E_NOINTERFACE;
    if (HRESULT hr = m->Copy(VARIANT_FALSE, memory.Out()); FAILED(hr)) return hr;
  } else if (HRESULT hr = CreateMemory(memoryType, memory.Out()); FAILED(hr)) {
    return hr;
  }

  // Both steps come before any page is encoded, so a main record that they reject produces no
  // requests.
  if (memoryType == fResistor) {
    if (HRESULT hr = DeriveCodes(0, params); FAILED(hr)) return hr;
    if (HRESULT hr = CheckParams(params); FAILED(hr)) return hr;
  }

  ComPtr<IRequests> list, previousList, imageList;
  if (HRESULT hr = RequestsOf(memory.Get(), &list); FAILED(hr)) return hr;
  ComPtr<IMemory> image;
  LONG previousCount = 0;
  if (previous) {
    if (HRESULT hr = RequestsOf(previous, &previousList); FAILED(hr)) return hr;
    if (HRESULT hr = previousList->get_Count(&previousCount); FAILED(hr)) return hr;
    if (HRESULT hr = AsMemory2(previous)->Copy(VARIANT_TRUE, image.Out()); FAILED(hr)) return hr;
    if (HRESULT hr = RequestsOf(image.Get(), &imageList); FAILED(hr)) return hr;
    // The copy is emptied so that the loop below can refill it with the pages as encoded now.
    if (HRESULT hr = imageList->Clear(); FAILED(hr)) return hr;
  }

  HRESULT status = S_OK;
  const VARIANT_BOOL absolute = memoryType == fControl ? VARIANT_TRUE : VARIANT_FALSE;
  LONG i = 0;
  for (int r = 0; r < kPageRowsHx420 && SUCCEEDED(status); ++r) {
    const PageRowHx420& row = PalPageMapHx420[r];
    if (row.memoryType != memoryType) continue;
    // Position of the page's request in the previous image, counted within one memory type:
    // control page 1856 is row 8 but index 0. It fits because every mapped row has words to write
    // and the image gets its requests in row order.
    const LONG index = i++;
    const int words = row.wordsWritten;
    if (words == 0) continue;
    std::uint8_t bytes[kPageBytesHx420];
    EncodePage(row.wordAddress, *params, state_, bytes);
    const LONG sub = SubAddress(row.wordAddress, words);
    std::uint8_t old[kPageBytesHx420] = {};
    bool hasPrevious = false;
    if (previous) {
      // The image takes the page whether it changed or not; otherwise the next call would lack a
      // complete baseline and its positions would shift.
      status = imageList->AddRequest(0, sub, VARIANT_FALSE, 2 * words, bytes);
      if (FAILED(status)) break;
      hasPrevious = PreviousPage(previousList.Get(), previousCount, index, sub, 2 * words, old);
    }
    const bool wholly = !hasPrevious;
    if (location == fROM) {
      if (wholly || std::memcmp(bytes, old, 2 * words) != 0)
        status = list->AddRequest(0, sub, absolute, 2 * words, bytes);
    } else if (location == fRegisters || location == fROMandRegisters) {
      // Kept across the chunks of a page: after the first difference the later chunks are sent as
      // well. If only bytes 20 to 33 of page 0 changed, chunks 0 and 1 are skipped and chunks 2 to
      // 6 are written.
      bool write = false;
      for (int c = 0; c < row.chunks && SUCCEEDED(status); ++c) {
        const ChunkHx420& chunk = PalChunkTableHx420[row.firstChunk + c];
        const int reg = ChunkRegister(chunk, *params);
        const int bank = PageBank(reg);
        const int chunkWords = chunk.bytes / 2;
        if (wholly) {
          write = true;
        } else if (location == fRegisters && bank > 0 && row.wordAddress >= 1856) {
          write = false;
          continue;
        } else if (std::memcmp(bytes + chunk.offset, old + chunk.offset, chunk.bytes) != 0) {
          write = true;
        }
        if (!write) continue;
        const LONG chunkSub = SubAddress(reg, chunkWords);
        status = IsControlRegister(reg)
                     ? list->AddRequest(0, chunkSub, VARIANT_TRUE, chunk.bytes, bytes + chunk.offset)
                     : list->AddRequest(bank, chunkSub, VARIANT_FALSE, chunk.bytes, bytes + chunk.offset);
      }
    }
  }
  // Added pages are written in full each time, with no comparison, and are not put into the image,
  // so they do not disturb its request positions.
  if (memoryType == fResistor && (location == fROM || location == fROMandRegisters))
    for (int k = 0; k < addedPageCount_ && SUCCEEDED(status); ++k)
      status = list->AddRequest(0, SubAddress(addedPages_[k], 32), VARIANT_FALSE, kPageBytesHx420,
                                params->rawPage[kAddedPageImage / 32].data());
  if (FAILED(status)) return status;

  if (previous) {
    ComPtr<IMemory> replacement;
    // The interface is obtained before the old image is released, so a failure here still leaves
    // the caller a valid *since. Detach then hands the new reference to the caller.
    status = image->QueryInterface(IID_IMemory, replacement.OutVoid());
    if (FAILED(status)) return status;
    previous->Release();
    *since = replacement.Detach();
  }
  *out = memory.Detach();
  return status;
}

// Builds a memory of read requests that carry no data, only addresses and word counts. Unlike
// GetControllerMemoryEx it accepts the scratch type, which lists the scratch blocks instead of
// mapped pages.
HRESULT CPalHx420::GetFull(int memoryType, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!initialised_) return Fail(kMsgNotInitialised);
  if (memoryType != fResistor && memoryType != fControl && memoryType != fScratch) return kBadArgument;
  ComPtr<IMemory> memory;
  if (HRESULT hr = CreateMemory(memoryType, memory.Out()); FAILED(hr)) return hr;
  ComPtr<IRequests> list;
  if (HRESULT hr = RequestsOf(memory.Get(), &list); FAILED(hr)) return hr;
  if (memoryType == fScratch) {
    for (int k = 0; k < scratchCount_; ++k)
      if (HRESULT hr =
              list->AddRequest(0, SubAddress(scratch_[k].wordAddress, scratch_[k].bytes / 2), VARIANT_TRUE, 0, nullptr);
          FAILED(hr))
        return hr;
  } else {
    const VARIANT_BOOL absolute = memoryType == fControl ? VARIANT_TRUE : VARIANT_FALSE;
    for (int r = 0; r < kPageRowsHx420; ++r) {
      const PageRowHx420& row = PalPageMapHx420[r];
      if (row.memoryType != memoryType) continue;
      // Page 64 has 0 read words in the map, so it is requested only when readPage64_ is set, and
      // then with its 30 written words. Page 224 also has 0 and is not requested.
      const int words = row.wordAddress == 64 ? (readPage64_ ? row.wordsWritten : 0) : row.wordsRead;
      if (words == 0) continue;
      if (HRESULT hr = list->AddRequest(0, SubAddress(row.wordAddress, words), absolute, 0, nullptr); FAILED(hr))
        return hr;
    }
    if (memoryType == fResistor)
      for (int k = 0; k < addedPageCount_; ++k)
        if (HRESULT hr = list->AddRequest(0, SubAddress(addedPages_[k], 32), VARIANT_FALSE, 0, nullptr); FAILED(hr))
          return hr;
  }
  *out = memory.Detach();
  return S_OK;
}

// Decodes the requests in list order and stops at the first failure; pages decoded before that
// stay in the record.
HRESULT CPalHx420::DecodeMemory(IMemory2* memory, PalParamsHx420* params) {
  if (!memory || !params) return E_POINTER;
  ComPtr<IRequests> list;
  if (HRESULT hr = memory->get_Requests(list.Out()); FAILED(hr)) return hr;
  LONG count = 0;
  HRESULT status = list->get_Count(&count);
  for (LONG i = 0; i < count && SUCCEEDED(status); ++i) {
    ComPtr<IRequest> item;
    if (status = list->get_Item(i, item.Out()); FAILED(status)) break;
    LONG sub = 0;
    if (status = item->get_SubAddress(&sub); FAILED(status)) break;
    std::uint8_t buffer[kPageBytesHx420] = {};
    LONG bytes = 0;
    if (status = item->GetData(kPageBytesHx420, buffer, &bytes); FAILED(status)) break;
    const int page = int(sub >> 6);
    // The requested count matters only for addresses that the page map does not size, such as
    // added pages.
    if (!DecodeReadPage(page, int(sub & 0x3F), buffer, int(bytes), *params, state_)) {
      const std::string prefix = "Page " + std::to_string(page);
      status = pal::PalRaiseMessageText(kMsgBitCount, prefix, kDeviceError);
    } else if (page == 1856) {
      AfterControlPage();
    }
  }
  return status;
}

HRESULT CPalHx420::SetControllerMemoryEx(IUnknown* memory, PalParamsHx420* params) {
  if (!initialised_) return Fail(kMsgNotInitialised);
  if (!memory) return E_POINTER;
  if (!params) return E_POINTER;
  ComPtr<IMemory2> m = AsMemory2(memory);
  if (!m) return E_NOINTERFACE;
  MemoryConstants type = fResistor;
  if (HRESULT hr = m->get_Type(&type); FAILED(hr)) return hr;
  if (HRESULT hr = DecodeMemory(m.Get(), params); FAILED(hr)) return hr;
  if (type != fResistor) return S_OK;
  HRESULT status = S_OK;
  // Index r is the page address divided by 32, so this covers pages 0 to 192. Page 224 is left
  // out, in line with GetFull not requesting it. The physical values are derived only when no
  // needed page is missing.
  for (int r = 0; r < 7; ++r) {
    bool present = params->pagePresent[r] != 0;
    if (r == 1 && requirePage32_ == 0) present = true;
    if (r == 2 && (readPage64_ == 0 || requirePage64_ == 0)) present = true;
    if (!present) status = Fail(kMsgNotEnoughData1);
  }
  if (FAILED(status)) return status;
  return DerivePhysical(params);
}

}  // namespace hx420
