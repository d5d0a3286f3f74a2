// The processor's 64-byte scratch area and the serial number text it holds,
// the side option flags, the indicator settings the memory read keeps and the
// volume-control position.
#include <cmath>
#include <fstream>

#include "device_link.h"
#include "internal/toolkit_helpers.h"
#include "serial_text.h"

namespace fitting::device {
namespace {

// Moves a side's scratch record between the processor and s_.ScratchRecords, and derives from it
// the serial text and the flags that depend on brand. A read fills a memory image through the
// programmer, turns it into a byte array and copies that into the record; a write goes the other
// way and ends in a burn. ReadSerialText reads the record first, so its text and flags follow from
// what ReadScratch left there. The indicator level and volume position bypass the record and are
// asked of the product directly, for a side in state 2.
constexpr int kScratchBytes = 64;

// Owns a SAFEARRAY handed out by the product.
struct SafeArrayHolder {
  // Passed by address as an out parameter, so it must still be null then; a second array would
  // overwrite the first without freeing it.
  SAFEARRAY* array = nullptr;
  ~SafeArrayHolder() {
    if (array) SafeArrayDestroy(array);
  }
  // Copies the data, so the result outlives the holder. A null array, empty bounds or failed
  // access gives an empty vector. Both bounds are inclusive: 0 and 63 give 64 bytes.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    if (!array) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(array, 1, &lo);
    SafeArrayGetUBound(array, 1, &hi);
    void* raw = nullptr;
    if (hi < lo || FAILED(SafeArrayAccessData(array, &raw))) return out;
    const auto* bytes = static_cast<const uint8_t*>(raw);
    out.assign(bytes, bytes + (hi - lo + 1));
    SafeArrayUnaccessData(array);
    return out;
  }
};

}  // namespace

// Gives the first amplitude byte, 0 when the product returns no amplitudes, and -1 when the side
// is not in state 2 or the product does not implement the call.
int DeviceLink::ReadIndicatorLevel(int side, int indicator) {
  if (s_.SideState[side] != 2) return -1;
  if (!s_.ActiveProgrammer) throw ToolkitError(E_POINTER, "");
  if (!s_.ProgrammerOpen) {
    // A failed open is tried once more, and only the second failure throws. The protocol is set
    // after the port has opened.
    if (FAILED(s_.ActiveProgrammer->Open(host_.windowHandle))) Check(s_.ActiveProgrammer->Open(host_.windowHandle));
    SetCommProtocol();
  }
  auto product = s_.SideProducts[side].As<ICorsiveProduct7>();
  if (!product) throw ToolkitError(E_NOINTERFACE, "");
  SafeArrayHolder freq, amp, start, end, decay;
  VARIANT_BOOL faded = VARIANT_FALSE;
  INT total = 0;
  const HRESULT hr =
      product->GetIndicatorSafe(Programmer2().Get(), static_cast<EarConstants>(side), indicator, 6, &freq.array,
                                &amp.array, &start.array, &end.array, &decay.array, &faded, &total);
  // A library without indicators has no level to give.
  if (hr == E_NOTIMPL) {
    com::TakeErrorDescription();
    return -1;
  }
  Check(hr);
  const auto bytes = amp.Bytes();
  return bytes.empty() ? 0 : bytes[0];
}

// When the product or its blank image is unavailable, the record keeps its earlier content and the
// method returns normally. A failed conversion to bytes throws instead.
void DeviceLink::ReadScratch(int side) {
  auto product = s_.SideProducts[side].As<IProductWithUtilities>();
  com::ComPtr<IMemory> image;
  if (!product || FAILED(product->InitScratch(kScratchBytes)) || FAILED(product->GetFull(fScratch, image.Out()))) {
    com::TakeErrorDescription();
    Plain("error reading Scratch");
    return;
  }
  InPlace(image, [&](IMemory** m) { return Programmer2()->ReadEx(static_cast<EarConstants>(side), -1, m); });
  SafeArrayHolder array;
  Check(product->MemoryToScratchArraySafe(image.Get(), kScratchBytes, &array.array));
  const auto bytes = array.Bytes();
  // A longer array is cut at 64 bytes; a shorter one leaves the tail of the record as it was.
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), kScratchBytes), s_.ScratchRecords[side].begin());
  std::error_code ec;
  if (std::filesystem::exists(host_.currentFolder / "Scratchdump", ec)) {
    std::ofstream out(host_.programFolder / "Scratch.txt", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < kScratchBytes; ++i) {
      const uint8_t b = s_.ScratchRecords[side][i];
      out << i << ':' << int(b) << ':' << static_cast<char>(b) << "\r\n";
    }
  }
}

// Burns the whole record, so callers change bytes in s_.ScratchRecords first. Unlike the read, a
// missing product throws.
void DeviceLink::WriteScratch(int side) {
  auto product = s_.SideProducts[side].As<IProductWithUtilities>();
  if (!product) throw ToolkitError(E_NOINTERFACE, "");
  Check(product->InitScratch(kScratchBytes));
  com::ComPtr<IMemory> image;
  Check(product->GetFull(fScratch, image.Out()));
  SafeArrayHolder array;
  Check(product->MemoryToScratchArraySafe(image.Get(), kScratchBytes, &array.array));
  void* raw = nullptr;
  Check(SafeArrayAccessData(array.array, &raw));
  // The product's own array is reused as the container, and its old content is replaced before it
  // is turned back into an image.
  std::copy_n(s_.ScratchRecords[side].begin(), kScratchBytes, static_cast<uint8_t*>(raw));
  SafeArrayUnaccessData(array.array);
  com::ComPtr<IMemory> filled;
  Check(product->ScratchArrayToMemorySafe(&array.array, kScratchBytes, filled.Out()));
  if (!s_.ActiveProgrammer) throw ToolkitError(E_POINTER, "");
  Check(s_.ActiveProgrammer->Burn(static_cast<EarConstants>(side), -1, filled.Get(), VARIANT_FALSE));
}

std::string DeviceLink::ReadSerialText(int side) {
  ReadScratch(side);
  const auto& bytes = s_.ScratchRecords[side];
  const int brand = s_.CompanyIdNo;
  const std::string text = SerialText(brand, std::span<const uint8_t>(bytes.data(), 10));
  const int circuit = s_.ProductFormCode[side];
  IDeviceRelations* rel = host_.relations;
  // True when at least one row matches; without a relations source it is false, leaving the bytes
  // and brand to decide.
  auto relation = [&](int detailType, int detailId) {
    return rel && !rel->RelationRows("COMPANYIDNO;MT1;MI1;DT;DI", {3, circuit, detailType, detailId}).empty();
  };
  s_.SideHasDetail11Code3[side] = bytes[12] == 1 || brand == 22 || relation(11, 3);
  if (brand == 2 || brand == 6 || brand == 7) {
    s_.SideHasDetail11Code1[side] = bytes[13] == 1 || relation(11, 1);
    const auto& codes = s_.SessionImage.DeviceCodes[side];
    const bool model = (codes[0] == 7 || codes[0] == 9 || codes[0] == 11) && codes[1] == 5;
    // Byte 15 counts here only together with the flag set just above, so that order matters. With
    // byte 15 at 1 and that flag false, detail 82 is set, but this one still needs the model and
    // its relation row.
    s_.SideHasDetail43[side] = (s_.SideHasDetail11Code1[side] && bytes[15] == 1) || (model && relation(43, 1));
    s_.SideHasDetail82[side] = bytes[15] == 1 || (model && relation(82, 1));
  } else {
    if (brand == 14 || brand == 23) s_.SideHasDetail11Code1[side] = bytes[13] == 1 || relation(11, 1);
    const auto& c = s_.SessionImage.DeviceCodes[side];
    if (brand == 22)
      s_.SideHasDetail11Code1[side] = bytes[13] == 1 || (rel && rel->SideHasFeature({c[0], c[1], c[2]}, 4));
    s_.SideHasDetail43[side] = rel && rel->FindRelationDetail(3, circuit, 0, 0, 0, 0, 0, 0, 43, 0) != -1;
  }
  return text;
}

// Returns 100 for a side not in state 2, and 999 when the side is in state 2 but its form has no
// readable level.
int DeviceLink::ReadVolumeControl(int side) {
  int percent = 100;
  if (s_.SideState[side] == 2) {
    Busy(true);
    percent = 999;
    const int form = s_.ProductFormCode[side];
    if (form >= 10 && form <= 29) {
      auto product = s_.SideProducts[side].As<IProductWithUtilities2>();
      if (!product) throw ToolkitError(E_NOINTERFACE, "");
      double level = 0;
      Check(product->ReadVCLevel(Programmer2().Get(), static_cast<EarConstants>(side), &level));
      // Scales 0 to 255 into percent: a level of 128 gives 50.2, rounded to 50.
      percent = static_cast<int>(std::nearbyint(std::nearbyint(level) / 255.0 * 100.0));
    }
  }
  // The 999 marker never enters the calculation, because the forms that yield it get 0 there.
  s_.VCAttenuation[side] = s_.FeatureSwitch(56) ? VolumeControlAttenuation(side, percent) : 0;
  Busy(false);
  return percent;
}

// The result is the distance below full volume: a range of 40 dB at 75 percent gives 40 - 30 = 10,
// and 100 percent gives 0.
int DeviceLink::VolumeControlAttenuation(int side, int percent) {
  const int form = s_.ProductFormCode[side];
  if (form < 10 || form > 29) return 0;
  auto product = Product(side);
  if (!product) return 0;
  auto ext = ExtParameters(product.Get());
  if (ValueOf(Item(ext.Get(), 5).Get()) != 1) return 0;
  auto rangeParam = Item(ext.Get(), 6);
  com::ComPtr<IValueList> list;
  Check(rangeParam->get_List(list.Out()));
  double range = 0;
  // The value of ext parameter 6 is an index into its list; the list entry is the range in dB.
  Check(list->get_Item(ValueOf(rangeParam.Get()), &range));
  const int dB = static_cast<int>(std::nearbyint(range));
  return dB - static_cast<int>(std::nearbyint(percent * dB / 100.0));
}

}  // namespace fitting::device
