// The memory page codec: PalParams to program pages 0-13 and PalState to the
// control pages W, X, Y and Z, and back. This is the device's own format, bit
// for bit. The page table, the slot ranges by memory type and the slots each
// product kind leaves out describe which pages make up a memory.
#pragma once

#include <cstdint>

#include "pal_records.h"

namespace pal {

// The kind with sixteen channels and its own bank of control pages.
inline constexpr int kSixteenChannelKind = 14;
// Kinds 4, 6 and 8: five memories, program pages 0-6, 9 and 10 only.
constexpr bool IsCompactKind(int kind) { return kind == 4 || kind == 6 || kind == 8; }

// Control pages by their number in either bank (the second for kind 14).
enum class ControlPage { None, W, X, Y, Z };
constexpr ControlPage ControlPageOf(int page) {
  switch (page) {
    case 31:
    case 37: return ControlPage::W;
    case 47:
    case 56: return ControlPage::X;
    case 63:
    case 75: return ControlPage::Y;
    case 27:
    case 33: return ControlPage::Z;
    default: return ControlPage::None;
  }
}

// One slot of the page table; ComparedBits is how much of the page counts
// when it is compared with an earlier image (the controller writes its own
// bits behind that).
struct PageSlot {
  int Page;
  int Bytes;
  int ComparedBits;
};
extern const PageSlot kPageTable[kPageSlots];

struct SlotRange {
  int First;
  int Last;  // First > Last: no slots
};
// Memory type 0 (program memory): slots 0-13; type 1 (control memory): 14-21.
SlotRange SlotsOfMemoryType(int memoryType);
// Slots a product kind does not use: kind 14 uses the second control bank,
// every other kind the first; only kind 14 has pages 11-13, and the compact
// kinds also lack pages 7 and 8.
bool IsSlotSkipped(int kind, int slot);

// Writes page `page` of the record (program pages) or the state (control
// pages) into 32 bytes. Any other page number gives 32 zero bytes. Encoding
// sets a few derived fields first: Page3Code210, Page9Code231 (kind 1),
// CtlW2, CtlW3 and CtlY146. storedKind goes into control page Y.
void EncodePage(int page, int kind, int storedKind, PalParams& record, PalState& state, uint8_t* out);
// Reads 32 bytes of page `page` back, marks every slot of that page number in
// record.PageDecoded and, from control page Y, sets storedKind.
void DecodePage(int page, int kind, PalParams& record, PalState& state, int& storedKind, const uint8_t* in);

}  // namespace pal
