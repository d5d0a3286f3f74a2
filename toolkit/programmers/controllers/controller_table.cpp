// Every controller model of the programming components, one row each: the
// class constants and memory layouts, the factory and the identity bytes.
// Adding a model: its layouts and class here, its factory in its own source,
// and its row in kRows.
#include <iterator>

#include "controller_models.h"

namespace kwo {
namespace {

using qel::MemParamDef;

// Builds the compile-time tables that describe ten controller models and hands them out as views
// of static storage. Small constexpr helpers turn names and limits into parameter rows and rows
// into one layout per memory. A class entry ties the layouts to a model's name and numbers, and a
// model row joins that class to a factory and, where there is one, an identity. A layout array
// runs memory by memory within each variant, so its length is memories times variant count.
// kClasses and kRows keep the same order, on which the public functions rely.
constexpr const OLECHAR* kNoUnits = u"";
constexpr const OLECHAR* kOhms = u"kOhms";

// The lower limit is fixed at 0, so max alone sets the range: a max of 63 admits 0 to 63. An
// initial value other than 0 has to lie inside that range.
constexpr MemParamDef Data(const OLECHAR* name, LONG max, LONG initial = 0) {
  return {name, 0, max, initial, fData, 0, nullptr, kNoUnits};
}
constexpr MemParamDef Bit(const OLECHAR* name, LONG initial = 0) {
  return {name, 0, 1, initial, fSingleBit, 0, nullptr, kNoUnits};
}
// The parameter's value is an index into the table, not a resistance. N comes from the array, so
// the upper limit and the table length cannot drift apart: the 16 entries of kKP23R1 give the
// range 0 to 15, and index 3 stands for 5.8 kOhms. The row keeps a pointer to the array, which
// therefore needs static lifetime.
template <std::size_t N>
constexpr MemParamDef List(const OLECHAR* name, const DOUBLE (&values)[N]) {
  return {name, 0, LONG(N) - 1, 0, fList, LONG(N), values, kOhms};
}

// The row count is deduced from the array, so a row added there needs no second edit. The layout
// points at the rows and does not copy them.
template <std::size_t N>
constexpr MemoryLayout Layout(MemoryConstants type, const MemParamDef (&rows)[N]) {
  return {type, LONG(N), rows};
}
// There is nothing to point at, so rows is null and the zero count has to be honoured before rows
// is used.
constexpr MemoryLayout Empty(MemoryConstants type) { return {type, 0, nullptr}; }

// Rows shared by several chips.
constexpr MemParamDef kValidRows[] = {Bit(u"Valid", 1)};
constexpr MemParamDef kStandardControlRows[] = {
    Data(u"SerialID", 2147483647), Data(u"HybridID", 255),  Data(u"ManID", 255),
    Data(u"LibraryID", 32767),     Data(u"ProductID", 255), Data(u"ControllerVersion", 8191),
};

// KC155 and KC101: four settings memories with "Valid" and the control memory.
constexpr MemoryLayout kStandardLayouts[] = {
    Layout(fResistor, kValidRows), Layout(fResistor, kValidRows),          Layout(fResistor, kValidRows),
    Layout(fResistor, kValidRows), Layout(fControl, kStandardControlRows),
};

// LibraryID reaches 65535 here but 32767 in kStandardControlRows, and LibraryVer exists only here,
// so the two chips cannot share one array.
constexpr MemParamDef kKC152ControlRows[] = {
    Data(u"SerialID", 2147483647),
    Data(u"HybridID", 255),
    Data(u"ManID", 255),
    Data(u"LibraryID", 65535),
    Data(u"LibraryVer", 65535),
    Data(u"ProductID", 65535),
    Data(u"BinelAlgorithmVersion", 65535),
};
constexpr MemoryLayout kKC152Layouts[] = {
    Layout(fResistor, kValidRows), Layout(fResistor, kValidRows),       Layout(fResistor, kValidRows),
    Layout(fResistor, kValidRows), Layout(fControl, kKC152ControlRows),
};

// KC120 and KRPFPGA: variant 0 without settings rows, variant 1 with R1 to R8.
constexpr MemParamDef kResistorIndexRows[] = {
    Data(u"R1", 15), Data(u"R2", 15), Data(u"R3", 15), Data(u"R4", 15),
    Data(u"R5", 15), Data(u"R6", 15), Data(u"R7", 15), Data(u"R8", 15),
};
// The first five entries are memories 0 to 4 of variant 0, the next five the same memories of
// variant 1. CKC120Controller checks setting names against memory 0 of variant 1, the sixth entry,
// so the order matters.
constexpr MemoryLayout kKC120Layouts[] = {
    Empty(fResistor),
    Empty(fResistor),
    Empty(fResistor),
    Empty(fResistor),
    Layout(fControl, kStandardControlRows),
    Layout(fResistor, kResistorIndexRows),
    Layout(fResistor, kResistorIndexRows),
    Layout(fResistor, kResistorIndexRows),
    Layout(fResistor, kResistorIndexRows),
    Layout(fControl, kStandardControlRows),
};

// KRP1 and KC150: the control memory grows by variant (12, 19, 20 rows).
constexpr MemParamDef kKRP1ControlRows[] = {
    Bit(u"MSS"),
    Data(u"BaudRate", 7),
    Data(u"CurrentTrim", 15, 5),
    Data(u"OscTrim", 31),
    Data(u"BatteryTrim", 3, 2),
    Bit(u"Invalid"),
    Data(u"SerialID", 2147483647),
    Data(u"HybridID", 255),
    Data(u"ManID", 255),
    Data(u"LibraryID", 65535),
    Data(u"LibraryVer", 65535),
    Data(u"ProductID", 65535),
    Data(u"ADCurrentTrim", 7, 5),
    Bit(u"MemChangeTone"),
    Bit(u"MemChangeMultiBeep"),
    Bit(u"PORTone"),
    Bit(u"P3Switch"),
    Bit(u"MemDOnly"),
    Data(u"ControllerVersion", 8191),
    Bit(u"IsKC157"),
};
// Three variants of five memories each, used by both KC150 and KRP1. The control memories give
// their count by hand because Layout would take all 20 rows. Each variant sees a prefix of the
// same array: 12 rows end at ProductID, 19 at ControllerVersion and 20 at IsKC157. A new row
// belongs at the end, since one inserted earlier would change what the shorter counts cover.
constexpr MemoryLayout kKRP1Layouts[] = {
    Layout(fResistor, kValidRows), Layout(fResistor, kValidRows),    Layout(fResistor, kValidRows),
    Layout(fResistor, kValidRows), {fControl, 12, kKRP1ControlRows},  //
    Layout(fResistor, kValidRows), Layout(fResistor, kValidRows),    Layout(fResistor, kValidRows),
    Layout(fResistor, kValidRows), {fControl, 19, kKRP1ControlRows},  //
    Layout(fResistor, kValidRows), Layout(fResistor, kValidRows),    Layout(fResistor, kValidRows),
    Layout(fResistor, kValidRows), {fControl, 20, kKRP1ControlRows},
};

// Resistance tables in kilo-ohms; 1000000.0 marks an open setting.
constexpr DOUBLE kOpen = 1000000.0;
constexpr DOUBLE kKP23R1[] = {0.15, 2.4,  3.8,  5.8,  7.9,  10.4, 13.8, 16.4,
                              20.2, 24.4, 29.0, 34.5, 40.5, 47.4, 55.2, 64.0};
constexpr DOUBLE kKP23R2[] = {0.15, 1.0, 1.7, 2.5, 3.5, 5.0, 6.4, 8.9, 10.9, 13.4, 16.7, 21.0, 24.9, 30.6, 37.3, 45.5};
constexpr DOUBLE kKP23R3[] = {0.15,  12.33, 24.66,  37.0,   49.33, 61.66,  74.0,   86.33,
                              98.66, 111.0, 123.33, 135.66, 148.0, 160.33, 172.66, 185.0};
constexpr DOUBLE kKP23R4[] = {0.15, 2.0,  2.6,  3.5,  4.6,  7.2,  9.4,   12.5,
                              12.9, 20.2, 29.4, 44.9, 66.8, 92.0, 130.6, 184.0};
constexpr DOUBLE kKP23R5[] = {7.3,  8.5,  9.9,  12.3, 14.4, 16.8, 19.3, 23.0,
                              27.6, 33.6, 38.6, 46.0, 55.2, 65.3, 77.3, 92.0};
// Indexes 0 to 23 are resistances and 24 to 31 are all open, so a search by resistance has eight
// answers for an open setting. The repeated entries must stay, because List derives the upper
// limit 31 from the array length.
constexpr DOUBLE kKP23R7[] = {0.15,  1.4,   1.8,   2.8,   3.7,   5.1,   6.9,   10.1,  14.3,  19.3,  29.4,
                              39.1,  71.8,  79.1,  129.7, 161.0, 207.9, 253.9, 280.6, 313.7, 341.3, 377.2,
                              416.8, 460.0, kOpen, kOpen, kOpen, kOpen, kOpen, kOpen, kOpen, kOpen};
constexpr DOUBLE kKP23R8[] = {0.15, 0.4,  0.5,   0.7,   0.8,   1.1,   1.4,   1.8,   2.2,   2.9,  3.7,
                              4.7,  6.0,  7.7,   9.9,   12.7,  16.3,  20.8,  26.7,  34.2,  43.8, 56.1,
                              71.8, 92.0, kOpen, kOpen, kOpen, kOpen, kOpen, kOpen, kOpen, kOpen};
constexpr DOUBLE kKP22R1[] = {69.5, 60.0, 51.5, 44.0, 38.4, 31.2, 27.2, 21.4,
                              18.2, 15.0, 11.1, 8.62, 6.51, 4.35, 2.75, 0.45};
constexpr DOUBLE kKP22R2[] = {49.5, 40.9, 34.0, 27.1, 22.8, 17.8, 15.0, 12.2,
                              10.0, 6.72, 5.4,  3.7,  2.91, 1.92, 1.2,  0.14};
// This table rises with the index while the other KP22 tables fall, so no common direction may be
// assumed when searching for the nearest resistance.
constexpr DOUBLE kKP22R3[] = {0.46,  14.3,  27.3,  39.2,  54.2,  66.8,  80.8,  94.3,
                              107.0, 120.0, 134.0, 147.0, 160.0, 173.0, 187.0, 200.0};
constexpr DOUBLE kKP22R4[] = {200.0, 143.0, 102.0, 71.5, 48.8, 32.8, 22.2, 13.9,
                              13.6,  10.6,  7.57,  5.1,  3.95, 2.91, 2.37, 0.14};
constexpr DOUBLE kKP22R5[] = {100.0, 85.3, 72.1, 60.0, 50.0, 42.0, 36.5, 30.3,
                              25.6,  20.6, 18.3, 15.9, 13.7, 10.6, 9.38, 7.9};
// Index 0 is the largest resistance, 500 kOhms, and index 22 is 1.58; indexes 23 to 31 all repeat
// 0.14.
constexpr DOUBLE kKP22R7[] = {500.0, 450.0, 407.0, 375.0, 342.0, 304.0, 277.0, 226.0, 175.0, 142.0, 86.6,
                              78.0,  43.4,  32.0,  21.0,  15.5,  11.6,  7.5,   5.78,  3.66,  2.8,   2.1,
                              1.58,  0.14,  0.14,  0.14,  0.14,  0.14,  0.14,  0.14,  0.14,  0.14};
// Only 16 entries, against 32 in kKP23R8, so R8 ends at index 15 on this model and at 31 on the
// KP23.
constexpr DOUBLE kKP22R8[] = {100.0, 12.1, 7.17, 6.16, 4.22, 3.65, 2.62, 2.28,
                              1.88,  1.68, 1.23, 0.9,  0.71, 0.56, 0.44, 0.14};
constexpr DOUBLE kKR02R1[] = {0.0, 0.15, 0.21, 0.3, 0.43, 0.62, 0.88, 1.3, 1.8, 2.6, 3.6, 5.2, 7.4, 11.0, 15.0, kOpen};
// Serves R3 as well as R2 in kKR02SettingRows, so a changed value affects both settings.
constexpr DOUBLE kKR02R2[] = {0.0,  1.5,  2.1,  3.0,  4.3,  6.2,   8.8,   13.0,
                              18.0, 26.0, 36.0, 52.0, 74.0, 110.0, 150.0, kOpen};
constexpr DOUBLE kKR02R4[] = {0.0,  3.0,  4.3,  6.1,   8.7,   12.0,  18.0,  25.0,
                              36.0, 51.0, 73.0, 100.0, 150.0, 210.0, 300.0, kOpen};
// Index 31 is the open setting and index 30 the largest finite value, 1000 kOhms.
constexpr DOUBLE kKR02R5[] = {0.0,   1.3,   1.6,   2.0,   2.5,   3.2,   4.0,   5.0,   6.3,    7.9,   10.0,
                              13.0,  16.0,  20.0,  25.0,  32.0,  40.0,  50.0,  63.0,  79.0,   100.0, 130.0,
                              160.0, 200.0, 250.0, 320.0, 400.0, 500.0, 630.0, 790.0, 1000.0, kOpen};
constexpr DOUBLE kKR02R6[] = {0.0,  8.0,   16.0,  24.0,  32.0,  40.0,  48.0,  56.0,
                              72.0, 100.0, 150.0, 210.0, 300.0, 420.0, 600.0, kOpen};

// R6 takes the table of R3; there is no separate one. The same holds for the KP22 rows.
constexpr MemParamDef kKP23SettingRows[] = {
    List(u"R1", kKP23R1), List(u"R2", kKP23R2), List(u"R3", kKP23R3),
    List(u"R4", kKP23R4), List(u"R5", kKP23R5), List(u"R6", kKP23R3),
    List(u"R7", kKP23R7), List(u"R8", kKP23R8), Bit(u"S"),
    Bit(u"Valid", 1),
};
constexpr MemParamDef kKP23ControlRows[] = {
    Bit(u"MS"), Bit(u"SO"), Data(u"ManID", 127), Data(u"HybridCode", 15), Data(u"DeviceID", 4194303), Bit(u"Valid", 1),
};
constexpr MemParamDef kKP23StorageRows[] = {Data(u"XB", 65535), Data(u"SerialID", 1048575)};
// The position in the array is the memory number: 0 to 3 hold settings, 4 is control and 5 is
// storage.
constexpr MemoryLayout kKP23Layouts[] = {
    Layout(fResistor, kKP23SettingRows), Layout(fResistor, kKP23SettingRows), Layout(fResistor, kKP23SettingRows),
    Layout(fResistor, kKP23SettingRows), Layout(fControl, kKP23ControlRows),  Layout(fStorage, kKP23StorageRows),
};

constexpr MemParamDef kKP22ControlRows[] = {Data(u"ManID", 63)};
constexpr MemParamDef kKP22SettingRows[] = {
    List(u"R1", kKP22R1), List(u"R2", kKP22R2), List(u"R3", kKP22R3),
    List(u"R4", kKP22R4), List(u"R5", kKP22R5), List(u"R6", kKP22R3),
    List(u"R7", kKP22R7), List(u"R8", kKP22R8), Bit(u"S"),
};
// Here the control memory is number 0 and the settings are number 1, whereas the other models have
// control at number 4.
constexpr MemoryLayout kKP22Layouts[] = {Layout(fControl, kKP22ControlRows), Layout(fResistor, kKP22SettingRows)};

constexpr MemParamDef kKR02SettingRows[] = {
    Bit(u"S1"),           Bit(u"S2"),           List(u"R1", kKR02R1), List(u"R2", kKR02R2), List(u"R3", kKR02R2),
    List(u"R4", kKR02R4), List(u"R5", kKR02R5), List(u"R6", kKR02R6), Bit(u"Valid", 1),
};
constexpr MemParamDef kKR02ControlRows[] = {Data(u"Baud", 3), Bit(u"MSS"), Data(u"ManID", 255),
                                            Data(u"DeviceID", 32767)};
constexpr MemoryLayout kKR02Layouts[] = {
    Layout(fResistor, kKR02SettingRows), Layout(fResistor, kKR02SettingRows), Layout(fResistor, kKR02SettingRows),
    Layout(fResistor, kKR02SettingRows), Layout(fControl, kKR02ControlRows),
};

// name, memories, variant, family, validates writes, same-side gap, side switch,
// switchable memories, variant count, layouts.
constexpr ControllerClass kClasses[] = {
    {u"KR02", 5, 0, 1, 1, 100, 200, 5, 1, kKR02Layouts},     {u"KP22", 2, 0, 2, 1, 20, 25, 2, 1, kKP22Layouts},
    {u"KP23", 6, 0, 3, 1, 20, 120, 6, 1, kKP23Layouts},      {u"KC150", 5, 2, 4, 1, 50, 100, 5, 3, kKRP1Layouts},
    {u"KRP1", 5, 2, 4, 1, 50, 100, 5, 3, kKRP1Layouts},      {u"KC120", 5, 1, 6, 1, 50, 100, 5, 2, kKC120Layouts},
    {u"KRPFPGA", 5, 1, 6, 1, 50, 100, 5, 2, kKC120Layouts},  {u"KC152", 5, 0, 5, 1, 50, 100, 5, 1, kKC152Layouts},
    {u"KC155", 5, 0, 7, 1, 50, 100, 5, 1, kStandardLayouts}, {u"KC101", 5, 0, 8, 0, 50, 100, 4, 1, kStandardLayouts},
};

// A part the wire names KC150 may be a KRP1.
HRESULT RefineKC150(LONG ear, ModelHost& host, std::u16string* name) {
  // Starts as false, and the name is replaced only after a successful query that found a KRP1. A
  // failed query returns its code and leaves the name as it was.
  bool isKRP1 = false;
  const HRESULT hr = KC150PartIsKRP1(ear, host, &isKRP1);
  if (SUCCEEDED(hr) && isKRP1) *name = u"KRP1";
  return hr;
}

// Lets kRows resolve its classes at compile time. The name has to match an entry of kClasses
// exactly, including case; otherwise the row would carry a null class.
constexpr const ControllerClass* Class(std::u16string_view name) {
  for (const ControllerClass& cls : kClasses)
    if (name == cls.name) return &cls;
  return nullptr;
}

// The controller family answers 11xxx010 and names itself in the second byte.
constexpr SdaIdentity Family(std::uint8_t second) { return {0xC2, 0xC7, second}; }

// The first identity byte is the expected value and the second its mask: 0x70 with 0xF0 accepts
// 0x70 to 0x7F, and 0x09 with 0xFF just that byte. For the family, 0xD2 masked with 0xC7 gives
// 0xC2, so a reply of D2 82 fits KC120. KRP1 and KRPFPGA list no identity; a KRP1 is reached
// through RefineKC150 on the KC150 row. Keep the rows in the order of kClasses.
constexpr ControllerModelRow kRows[] = {
    {Class(u"KR02"), &RowFactory<&CreateKR02Controller>, {0x70, 0xF0}},
    {Class(u"KP22"), &RowFactory<&CreateKP22Controller>, {0x09, 0xFF}},
    {Class(u"KP23"), &RowFactory<&CreateKP23Controller>, {0x35, 0xFF}},
    {Class(u"KC150"), &RowFactory<&CreateKC150Controller>, Family(0x22), &RefineKC150},
    {Class(u"KRP1"), &RowFactory<&CreateKRP1Controller>},
    {Class(u"KC120"), &RowFactory<&CreateKC120Controller>, Family(0x82)},
    {Class(u"KRPFPGA"), &RowFactory<&CreateKRPFPGAController>},
    {Class(u"KC152"), &RowFactory<&CreateKC152Controller>, Family(0x02)},
    {Class(u"KC155"), &RowFactory<&CreateKC155Controller>, Family(0x42)},
    {Class(u"KC101"), &CreateKC101Controller, Family(0x43)},
};

}  // namespace

// The span refers to a static array, so it stays valid for the whole run and nobody has to free
// it.
std::span<const ControllerModelRow> StandardControllerModels() { return kRows; }

std::span<const ControllerClass> ControllerClasses() { return kClasses; }

// The pointer leads into kClasses, so it may be kept and must not be deleted. Callers have to
// handle null for an unknown name, as CreateKC120Controller does.
const ControllerClass* FindControllerClass(std::u16string_view name) {
  for (const auto& cls : kClasses)
    if (name == cls.name) return &cls;
  return nullptr;
}

}  // namespace kwo
