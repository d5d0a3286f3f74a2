// The trimmer configuration on the device: programming and clearing the two
// device tables with the configured flag of page 27, reading the assignments
// back, taking the device's tables for an incremental configuration; and
// the switch, trimmer and digital volume-control registers.
#include <algorithm>
#include <array>
#include <vector>

#include "device_requests.h"
#include "pal_bits.h"
#include "pal_messages.h"
#include "pal_object.h"
#include "pal_tables.h"

namespace pal {

namespace {

// Moves two tables between this object and the device: table 1, the look-up table held in
// lutTable_, and table 0, the trimmer table built from the caller's records. Programming writes
// table 1, then table 0, then the configured flag, so the flag is set only once both tables are
// written. Reading back starts from that flag and follows a key through the look-up directory to
// an index, then to the trimmer whose entry lists it. An incremental configuration takes its
// tables from the device, or from a fill pattern where it is blank, and passes them to
// AdoptTables.
constexpr int kMsgNoTables = 69;
constexpr int kMsgBrokenTables = 73;
constexpr LONG kConfiguredFlagPage = 1132;
constexpr int kFlagFirst = 155;
constexpr int kFlagLast = 156;
constexpr LONG kMmiOn = 0x1000;
constexpr LONG kMmiOff = 0x1001;
constexpr LONG kMmiSecond = 0x0002;
constexpr LONG kDvcLevel = 0x4800;
constexpr LONG kClearedTrimmerWords = 16;
constexpr int kLevelCount = 6;
// Each index owns two directory words, 2 * i and 2 * i + 1, so this is the last index whose pair
// still fits in the look-up table.
constexpr int kHighestLutIndex = kLutTableWords / 2 - 1;

constexpr std::array<BYTE, 32> kBlankPagePattern = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0xF0, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0F, 0xF0, 0x00, 0x00, 0x00, 0x00,
                                                    0x0F, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr std::array<LONG, 32> kTableFillPattern = {
    0x00000, 0x00000, 0x00000, 0xFFFF0, 0xFFFFF, 0xFFFFF, 0x000FF, 0x00000, 0x00000, 0xFF000, 0xFFFFF,
    0xFFFFF, 0x0FFFF, 0x00000, 0x00000, 0x00000, 0xFFFFF, 0xFFFFF, 0xFFFFF, 0x0000F, 0x00000, 0x00000,
    0xFFF00, 0xFFFFF, 0xFFFFF, 0x00FFF, 0x00000, 0x00000, 0xF0000, 0xFFFFF, 0xFFFFF, 0xFFFFF};

// The products whose tables always travel whole.
bool WholeTables(int kind) { return kind == 4 || kind == 6 || kind == 8; }

// The pattern repeats every 32 words and offset picks the starting entry: with offset 16, word 20
// takes entry 36 % 32 = 4, which is 0xFFFFF.
void FillFromPattern(std::vector<LONG>& table, int offset) {
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = kTableFillPattern[(i + std::size_t(offset)) % 32];
}

// Cells 155 and 156 of the page image are bits 4 and 3 of byte 19, since cell 152 is its top bit.
// Keep this in step with kFlagFirst and kFlagLast, through which the flag is written.
int FlagOf(const DevicePage& page) { return (page[19] >> 3) & 3; }

}  // namespace

// Compares at most 32 bytes; with n at zero or below nothing is compared and the page counts as
// blank.
bool IsBlankPage(const BYTE* bytes, LONG n) {
  n = std::clamp<LONG>(n, 0, LONG(kBlankPagePattern.size()));
  return std::equal(bytes, bytes + n, kBlankPagePattern.begin());
}

std::vector<LONG> TableFill(int words, int offset) {
  std::vector<LONG> table(std::size_t(std::max(words, 0)));
  FillFromPattern(table, offset);
  return table;
}

// Reads, changes and writes back the page, so that its other bits keep their device values.
// Setting stores 01 in cells 155 and 156, which IsConfigured reads as 1; clearing stores 00.
HRESULT CPal::WriteConfiguredFlag(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL verify, bool set) {
  state_.CtlZ155 = set ? 1 : 0;
  DeviceRequestFrame frame;
  DevicePage page{};
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.AddRead(kConfiguredFlagPage);
  if (SUCCEEDED(hr)) hr = frame.Read(std::span<DevicePage>(&page, 1));
  if (FAILED(hr)) return hr;
  BitImage image;
  image.FromBytes(page.data(), int(page.size()));
  image.Range(kFlagFirst, kFlagLast).Set(state_.CtlZ155);
  image.ToBytes(page.data(), int(page.size()));
  if (FAILED(hr = frame.Clear()) || FAILED(hr = frame.Add(device::kWritePage, kConfiguredFlagPage, page))) return hr;
  return frame.Burn(verify);
}

HRESULT CPal::ProgramTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, int verify, LONG count,
                                        const TrimmerRecord* records) {
  if (lutTable_.empty()) return PalRaiseMessage(kMsgNoTables, kPalConfigError);
  // Whole-table products get the unused tail as well; the others get only the words below
  // lutNextFree_, capped at the table size.
  const LONG lutWords = WholeTables(kind_) ? kLutTableWords : std::min<LONG>(lutNextFree_, kLutTableWords);
  HRESULT hr = WriteDeviceTable(programmer, ear, verify, 1, lutWords, lutTable_.data());
  if (FAILED(hr)) return hr;
  // From here on the device holds the new look-up table: a failure now
  // leaves it with the old trimmer table and flag, and is returned as is.
  std::vector<LONG> trimmer(kTrimmerTableWords, 0);
  LONG actual = 0;
  hr = GetTrimmerDefinitions(count, records, kTrimmerTableWords, trimmer.data(), &actual);
  if (SUCCEEDED(hr)) {
    const LONG n = WholeTables(kind_) ? kTrimmerTableWords : actual;
    hr = WriteDeviceTable(programmer, ear, verify, 0, n, trimmer.data());
    if (SUCCEEDED(hr)) hr = WriteConfiguredFlag(programmer, ear, verify ? VARIANT_TRUE : VARIANT_FALSE, true);
  }
  // Reached whether or not the trimmer table and flag were written, so the look-up table must be
  // built again before another call. If the look-up write itself fails, the early return keeps it.
  lutTable_.clear();
  return hr;
}

// The device is not read: the tables are confirmed by the status poll when
// they are written, so this checks only that they can be built.
HRESULT CPal::VerifyTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, LONG count,
                                       const TrimmerRecord* records) {
  if (lutTable_.empty()) return PalRaiseMessage(kMsgNoTables, kPalConfigError);
  HRESULT hr = S_OK;
  if (WholeTables(kind_) && FAILED(hr = VerifyDeviceTable(programmer, ear, 1, lutNextFree_, lutTable_.data())))
    return hr;
  // Built on a copy, so that an update of adopted tables is not applied twice.
  const std::vector<LONG> adopted = existingTrimmer_;
  std::vector<LONG> trimmer(kTrimmerTableWords, 0);
  LONG actual = 0;
  hr = GetTrimmerDefinitions(count, records, kTrimmerTableWords, trimmer.data(), &actual);
  // Restored before the result is checked, so a failed build leaves the adopted table unchanged
  // too.
  existingTrimmer_ = adopted;
  if (FAILED(hr)) return hr;
  if (WholeTables(kind_)) hr = VerifyDeviceTable(programmer, ear, 0, actual, trimmer.data());
  return hr;
}

// Only 1 and 2 count as configured: 0 is the cleared flag, and 3 is what a page of all ones gives.
HRESULT CPal::IsConfigured(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL* configured) {
  if (!configured) return E_POINTER;
  DevicePage page{};
  if (const HRESULT hr = ReadDevicePage(programmer, ear, kConfiguredFlagPage, &page); FAILED(hr)) return hr;
  const int flag = FlagOf(page);
  *configured = (flag == 1 || flag == 2) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// A device that is not configured returns success with the records untouched, so callers should
// preset them. Otherwise a record without a match gets Trimmer -1, and Position is written only
// for a match with readValues set.
HRESULT CPal::ReadTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, int readValues, LONG count,
                                     TrimmerAssignmentRecord* records) {
  if (count > 0 && !records) return E_POINTER;
  VARIANT_BOOL configured = VARIANT_FALSE;
  HRESULT hr = IsConfigured(programmer, ear, &configured);
  if (FAILED(hr) || !configured) return hr;
  LONG levels[kLevelCount] = {};
  LONG actual = 0;
  if (readValues && FAILED(hr = ReadTrimmerLevels(programmer, ear, kLevelCount, levels, &actual))) return hr;
  std::vector<LONG> trimmer(kTrimmerTableWords, 0);
  if (FAILED(hr = ReadDeviceTable(programmer, ear, 0, 0, kTrimmerTableWords, trimmer.data()))) return hr;

  // The entries in use, walked within the table's 102 words.
  struct Entry {
    bool defined = false;
    LONG step = 0, start = 0, length = 0;
  };
  Entry entries[kTrimmers];
  LONG highest = -1;
  for (int t = 0; t < kTrimmers; ++t) {
    const int p = ResolveTrimmerEntry(trimmer.data(), t);
    if (!IsTagged(trimmer[p + 1])) continue;
    Entry& e = entries[t];
    e.defined = true;
    e.step = trimmer[p + 1] & 0xFFFF;
    e.start = std::clamp<LONG>(trimmer[p + 2], 0, kTrimmerTableWords);
    // Start and length come from the device, so both are cut to the table: start 100 with length 5
    // leaves 2 words.
    e.length = std::clamp<LONG>(trimmer[p + 3], 0, kTrimmerTableWords - e.start);
    for (LONG i = 0; i < e.length; ++i) highest = std::max(highest, trimmer[e.start + i]);
  }
  if (highest > kHighestLutIndex) return PalRaiseMessage(kMsgBrokenTables, kPalConfigError);
  // Only the pairs up to the highest index are fetched: 3 needs 8 words, and -1, when no entry
  // lists an index, needs none and skips the read.
  std::vector<LONG> directory(std::size_t(2 * highest + 2), 0);
  if (highest >= 0 && FAILED(hr = ReadDeviceTable(programmer, ear, 1, 0, 2 * highest + 2, directory.data()))) return hr;

  for (LONG r = 0; r < count; ++r) {
    TrimmerAssignmentRecord& record = records[r];
    record.Trimmer = -1;
    const LONG keys = std::clamp<LONG>(record.KeyCount, 0, kMaxLutIndices);
    // Keys are tried in order and the first one that leads to a trimmer decides; a key missing
    // from the directory passes the search on to the next.
    for (LONG k = 0; k < keys && record.Trimmer < 0; ++k) {
      LONG index = -1;
      SearchLUTDirectory(record.Keys[k], highest + 1, directory.data(), &index);
      if (index < 0) continue;
      for (int t = 0; t < kTrimmers && record.Trimmer < 0; ++t) {
        const Entry& e = entries[t];
        if (!e.defined ||
            std::find(&trimmer[e.start], &trimmer[e.start] + e.length, index) == &trimmer[e.start] + e.length)
          continue;
        // The lowest-numbered trimmer listing the index wins. Its level sits two places further on
        // in levels, and the division drops the remainder: level 3500 with step 1000 gives
        // position 3.
        record.Trimmer = t;
        // A step of 0 cannot place the level.
        if (readValues) record.Position = e.step == 0 ? -1 : levels[t + 2] / e.step;
      }
    }
  }
  return S_OK;
}

HRESULT CPal::CalculateTableUpdates(IProgrammer2* programmer, EarConstants ear) {
  std::vector<LONG> trimmer(kTrimmerTableWords, 0), lut(kLutTableWords, 0);
  HRESULT hr = S_OK;
  VARIANT_BOOL blank = VARIANT_FALSE;
  if (WholeTables(kind_) && FAILED(hr = IsParameterSpaceBlank(programmer, ear, &blank))) return hr;
  if (blank) {
    FillFromPattern(trimmer, 0);
    FillFromPattern(lut, 0);
  } else {
    if (FAILED(hr = ReadDeviceTable(programmer, ear, 0, 0, kTrimmerTableWords, trimmer.data()))) return hr;
    constexpr LONG kFirst = 24;
    if (FAILED(hr = ReadDeviceTable(programmer, ear, 1, 0, kFirst, lut.data()))) return hr;
    // A first word of 0 or kBlankTableWord is taken to mean an unused look-up table, which saves
    // reading the rest.
    if (lut[0] != 0 && lut[0] != kBlankTableWord) {
      if (FAILED(hr = ReadDeviceTable(programmer, ear, 1, kFirst, kLutTableWords - kFirst, lut.data() + kFirst)))
        return hr;
    } else {
      // Replaces the words just read as well. The fill starts at entry 16, 0xFFFFF, for a blank
      // word and at entry 0, 0x00000, for a zero.
      FillFromPattern(lut, lut[0] == kBlankTableWord ? 16 : 0);
    }
  }
  return AdoptTables(std::move(lut), std::move(trimmer));
}

// Zeroes only the first 16 words of the trimmer table and leaves the look-up table as it is. The
// flag is cleared last, so a failed table write leaves it as it was.
HRESULT CPal::ClearTrimmerAssignments(IProgrammer2* programmer, EarConstants ear) {
  const std::vector<LONG> zeros(kClearedTrimmerWords, 0);
  HRESULT hr = WriteDeviceTable(programmer, ear, 0, 0, kClearedTrimmerWords, zeros.data());
  if (SUCCEEDED(hr)) hr = WriteConfiguredFlag(programmer, ear, VARIANT_FALSE, false);
  return hr;
}

HRESULT CPal::IsParameterSpaceBlank(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL* blank) {
  if (!blank || !programmer) return E_POINTER;
  com::ComPtr<IMemory> memory;
  HRESULT hr = GetFull(fControl, memory.Out());
  if (FAILED(hr)) return hr;
  if (!memory) return E_POINTER;
  IMemory* slot = memory.Get();
  if (FAILED(hr = programmer->ReadEx(ear, device::kQueueTransfer, &slot))) return hr;
  com::ComPtr<IMemory2> memory2;
  if (FAILED(hr = memory->QueryInterface(IID_IMemory2, memory2.OutVoid()))) return hr;
  com::ComPtr<IRequests> requests;
  if (FAILED(hr = memory2->get_Requests(requests.Out())) || !requests) return FAILED(hr) ? hr : E_POINTER;
  LONG n = 0;
  if (FAILED(hr = requests->get_Count(&n))) return hr;
  // Without a page of the parameter space there is nothing that holds data.
  *blank = VARIANT_TRUE;
  for (LONG i = 0; i < n; ++i) {
    com::ComPtr<IRequest> request;
    if (FAILED(hr = requests->get_Item(i, request.Out())) || !request) return FAILED(hr) ? hr : E_POINTER;
    LONG sub = 0;
    if (FAILED(hr = request->get_SubAddress(&sub))) return hr;
    // Page 63 is passed over, and the first other page alone decides the answer: sub-address 252
    // gives 252 >> 2 = 63 and is skipped, while 1132 gives 283, whose low six bits are 27, and is
    // tested.
    if (((sub >> 2) & 63) == 63) continue;
    DevicePage page{};
    LONG actual = 0;
    if (FAILED(hr = request->GetData(LONG(page.size()), page.data(), &actual))) return hr;
    *blank = IsBlankPage(page.data(), std::clamp<LONG>(actual, 0, LONG(page.size()))) ? VARIANT_TRUE : VARIANT_FALSE;
    break;
  }
  return S_OK;
}

HRESULT CPal::EnableMMI(IProgrammer2* programmer, EarConstants ear, int enable, int second) {
  // The second argument matters only when switching off: 0x1001 | 0x0002 sends 0x1003.
  const LONG command = enable ? kMmiOn : (second ? kMmiOff | kMmiSecond : kMmiOff);
  return SendDeviceRequest(programmer, ear, device::kCommand, command);
}

HRESULT CPal::ReadDVCLevel(IProgrammer2* programmer, EarConstants ear, LONG* value) {
  if (!value) return E_POINTER;
  DevicePage page{};
  if (const HRESULT hr = ReadDevicePage(programmer, ear, kDvcLevel, &page); FAILED(hr)) return hr;
  UnpackTableWords(1, page.data(), value);
  return S_OK;
}

HRESULT CPal::WriteDVCLevel(IProgrammer2* programmer, EarConstants ear, const LONG* value) {
  if (!value) return E_POINTER;
  // Zeroed first, so whatever the single packed word does not fill is sent to the device as zeros.
  DevicePage page{};
  LONG used = 0;
  PackTableWords(1, value, page.data(), &used);
  return SendDeviceRequest(programmer, ear, device::kWritePage, kDvcLevel, page);
}

}  // namespace pal
