// Controller memories and their requests: read layouts of whole memory
// types, write requests for the pages that changed since a tracking memory,
// decoding of read memories, and raw bytes through scratch pages.
#pragma once

#include <cstdint>
#include <string_view>

#include "numerics.h"
#include "pal_records.h"
#include "paramaccess/paramaccess.h"
#include "qel/core.h"
#include "qel/memory.h"

namespace pal {

inline constexpr int kScratchEntries = 8;

struct ScratchTable {
  struct Entry {
    int bytes = 0;
    int page = 0;
  };
  Entry entries[kScratchEntries];
  int used = 0;
  bool ready = false;
};

// What the memory operations need of the layer object.
struct MemoryContext {
  ICore* core = nullptr;
  IControllerInfo* controllerInfo = nullptr;
  bool initialised = false;
  int kind = 0;
  int* storedKind = nullptr;
  PalState* state = nullptr;
  const uint8_t* expectedPage = nullptr;  // one flag per page-table slot
  const int* addedPages = nullptr;
  int addedCount = 0;
};

// The parameters of a program memory ("Valid") and of the control memory
// (the part's identity), the same for every processor family.
inline constexpr int kProgramRowCount = 1;
inline constexpr int kControlRowCount = 6;
extern const qel::MemParamDef kProgramRows[kProgramRowCount];
extern const qel::MemParamDef kControlRows[kControlRowCount];

// A memory's request list; E_NOINTERFACE for a memory without one.
HRESULT RequestsOf(IMemory* memory, com::ComPtr<IRequests>* out);

// A new memory of `type` through the core, with the type's parameter rows
// (none when `withParameters` is false).
HRESULT CreateLayerMemory(const MemoryContext& ctx, int type, bool withParameters, IMemory** out);

HRESULT GetFull(const MemoryContext& ctx, const ScratchTable& scratch, int type, IMemory** out);
// `tracking` may be null; when it holds a memory, it is replaced by one that
// holds every page just encoded.
HRESULT GetControllerMemoryEx(const MemoryContext& ctx, PalNumerics& numerics, int location, int type,
                              IMemory** tracking, PalParams& record, IMemory** out);
HRESULT TrackPage(int page, int index, const uint8_t* bytes, int n, IRequests* newList, IRequests* oldList, int bits,
                  bool* changed);
HRESULT DecodeMemoryPages(const MemoryContext& ctx, IMemory* memory, PalParams& record);
HRESULT DecodeControllerMemory(const MemoryContext& ctx, IMemory* memory, PalParams& record);
HRESULT SetControllerMemoryEx(const MemoryContext& ctx, PalNumerics& numerics, IMemory* memory, PalParams& record);

HRESULT InitScratch(ScratchTable& scratch, int length, int n, const int* pages);
HRESULT ScratchArrayToMemory(const MemoryContext& ctx, const ScratchTable& scratch, int n, const uint8_t* data,
                             IMemory** out);
HRESULT MemoryToScratchArray(const ScratchTable& scratch, IMemory* memory, int max, uint8_t* data, int* count);
HRESULT ScratchArrayToMemorySafe(const MemoryContext& ctx, const ScratchTable& scratch, SAFEARRAY* array, int n,
                                 IMemory** out);
// out must point to a null array pointer.
HRESULT MemoryToScratchArraySafe(const ScratchTable& scratch, IMemory* memory, int max, SAFEARRAY** out);

inline constexpr std::string_view kArrayNotOneDimensional = "The array must be one-dimensional.";
// A one-dimensional array of at least *n elements (all of them for a
// negative *n); *n and *lower come back as the count and first index.
HRESULT CheckArrayArgument(SAFEARRAY* array, LONG* n, LONG* lower);

// Which pages the connected device carries, its sample rate and option.
void SetDeviceContext(uint8_t* expectedPage, PalState& state, const int* programFlags, const int* controlFlags,
                      int wide, int option);

}  // namespace pal
