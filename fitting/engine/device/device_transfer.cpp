// One memory between the working table and the side's product, the memory
// made current on the device, the side's starting settings, and the
// parameter dump written when a product already rejects its values.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "device_link.h"
#include "internal/toolkit_helpers.h"
#include "work_memory.h"

namespace fitting::device {
namespace {

// Carries parameter values between the rows of s_.WorkParams and a side's product, which holds one
// memory's values at a time. TransferSessionParams works in both directions; SelectMemory switches
// the device and then loads that memory's row into the product, while SetupSideDefaults puts
// starting values into the product and reads them back into the rows. A transfer that meets bad
// values may call ResetMemory, which leads through SetupSideDefaults back into a transfer, and
// resetDepth_ breaks that circle. Lookups by parameter id rely on s_.ParamIndexMap matching the
// product's present list.
constexpr int kInputModeParamId = 48;

constexpr bool IsHX910Form(int form) { return form >= 50 && form <= 59; }

// Keeps a reset from starting another while it runs.
struct ResetGuard {
  explicit ResetGuard(int& depth) : depth_(depth) { ++depth_; }
  // Runs on an exception too, so a failed reset does not block later ones.
  ~ResetGuard() { --depth_; }
  int& depth_;
};

std::string Number(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::setprecision(15) << value;
  return out.str();
}

}  // namespace

// Returns null for a missing product, an id outside the map or an id this product does not have,
// so callers must test the result.
com::ComPtr<IParameter> DeviceLink::ParamById(int side, int paramId) {
  auto product = Product(side);
  if (!product || paramId < 0 || paramId >= kParamIdCount) return nullptr;
  const int index = s_.ParamIndexMap[side][paramId];
  if (index < 0) return nullptr;
  return Item(IntParameters(product.Get()).Get(), index);
}

// A nested call does nothing: the transfers made by SetupSideDefaults report errors and would
// otherwise reset again without end. The row is cleared before the starting values are read into
// it.
void DeviceLink::ResetMemory(int side, int memory, bool defaults) {
  if (resetDepth_ > 0) return;
  ResetGuard guard(resetDepth_);
  work::ClearWorkMemory(s_, side, memory);
  SetupSideDefaults(side, memory, memory, defaults);
}

// Turns a slot's value into an index in the ext parameter list. Without the map the value is the
// index itself; with it, a value outside the map gives -1, which callers skip.
int DeviceLink::ExtKey(int side, int slotValue) const {
  // The HX910 panel's map is made for its family's controller list; an HX860
  // product of 28 ext parameters numbers its own.
  if (!s_.ExtIndexMapOn[side] || !IsHX910Form(s_.ProductFormCode[side])) return slotValue;
  return slotValue >= 0 && slotValue < kHX910ExtKeys ? s_.HX910ExtKeyMap[slotValue] : -1;
}

// The int parameters go first, then the ext slots. Any failure ends the transfer at once, and
// values already put into the product stay there. With report set, the failure is announced and
// the memory reset; otherwise the method just returns.
void DeviceLink::TransferSessionParams(int side, int memory, bool toProduct, bool report, bool checkFirst) {
  auto product = Product(side);
  if (!product) return;
  try {
    // The check comes before any value is written, so the dump shows the state the product was
    // already in.
    if (checkFirst) Prepare(product.Get());
  } catch (const ToolkitError&) {
    try {
      WriteParamDump(side, std::string(FittingState::SideNames[side]) + "BadData.txt", false);
    } catch (const std::exception&) {
      // The dump is a diagnostic; the transfer goes on without it.
    }
    Plain("already bad");
  }
  // A stored value outside its parameter's range never reaches the product;
  // with a report the memory takes its starting settings.
  auto fits = [&](IParameter* item, int index, int32_t v) {
    LONG lo = 0, hi = 0;
    Check(item->get_Min(&lo));
    Check(item->get_Max(&hi));
    if (v > hi) {
      if (report) {
        Plain(std::string(FittingState::SideNames[side]) + " :: Session Data Corrupted (" + NameOf(item) + "/" +
              std::to_string(index) + ") - resetting to defaults.IMX :: " + std::to_string(v) + " > " +
              std::to_string(hi));
        // Above the maximum, the reset asks for pure defaults; below the minimum it passes false,
        // which lets SetupSideDefaults load a memory in use first.
        ResetMemory(side, memory, true);
      }
      return false;
    }
    if (v < lo) {
      if (report) {
        Plain("Session Data Corrupted(" + NameOf(item) + ") - resetting to defaults.IMN");
        ResetMemory(side, memory, false);
      }
      return false;
    }
    return true;
  };
  auto ints = IntParameters(product.Get());
  // A row has kRowValues places, so parameters beyond that are not carried.
  const LONG n = std::min<LONG>(Count(ints.Get()), kRowValues);
  auto& row = s_.WorkParams.at(side).at(memory);
  if (!toProduct) {
    std::fill_n(row.begin(), n, 0);
    for (LONG i = 0; i < n; ++i) row[i] = ValueOf(Item(ints.Get(), i).Get());
  } else {
    for (LONG i = 0; i < n; ++i) {
      auto item = Item(ints.Get(), i);
      const int32_t v = row[i];
      // This marker means nothing is stored for the parameter, and the product keeps the value it
      // has.
      if (v == kNoParamValue) continue;
      if (!fits(item.Get(), i, v)) return;
      Check(item->put_Value(v));
    }
  }
  const int32_t memoryCount = s_.SessionImage.SideDeviceInfo[side][0];
  try {
    // The int values must be accepted as a set before the ext values are touched, which keeps the
    // two error messages apart.
    Prepare(product.Get());
  } catch (const ToolkitError&) {
    if (report) {
      Plain("Invalid IntData in " + LabelText(56 + side) + " Session - resetting to defaults ");
      ResetMemory(side, memory, false);
    }
    return;
  }

  auto ext = ExtParameters(product.Get());
  // Only an HX910 side's slots go through the HX910 panel's map; the autofit
  // and the report read the flag too.
  s_.ExtIndexMapOn[side] = HX910ExtMapFits(Count(ext.Get())) && IsHX910Form(s_.ProductFormCode[side]);
  LONG channels = 0;
  Check(product->get_NumChannels(&channels));
  // With more than 8 channels the ext values follow directly after the n int values; otherwise
  // they start at a fixed place. Slot k is stored at base + k in both directions.
  const int base = channels > 8 ? n : kExtBaseFixed;
  for (int k = 0; k < kExtSlots; ++k) {
    const int e = s_.ExtParamSlots[side][k];
    if (e < 0) continue;
    const int key = ExtKey(side, e);
    // Skips a slot that has no key, points past the product's ext list or would fall outside the
    // row.
    if (key == -1 || key >= Count(ext.Get()) || base + k >= kRowValues) continue;
    auto item = Item(ext.Get(), key);
    if (toProduct) {
      // Ext values belong to the side, not to one memory: they are read from memory 0's row
      // whichever memory is sent, and the read direction below writes them to every row.
      const int32_t v = s_.WorkParams[side][0][base + k];
      // Tested before the sign, because this marker skips one slot while a negative value ends the
      // whole transfer.
      if (k == 8 && v == kKeepExtValue) continue;
      if (v < 0) return;
      if (!fits(item.Get(), key, v)) return;
      Check(item->put_Value(v));
    } else {
      const int32_t v = ValueOf(item.Get());
      for (auto& memoryRow : s_.WorkParams[side]) memoryRow[base + k] = v;
    }
    try {
      // Checking after each slot lets the message name the key that was refused.
      Prepare(product.Get());
    } catch (const ToolkitError&) {
      if (report) {
        Plain("Invalid ExtData in " + LabelText(56 + side) +
              " Session - resetting to defaults: " + std::to_string(key) + "||" + std::to_string(ValueOf(item.Get())));
        ResetMemory(side, memory, false);
      }
      return;
    }
  }

  auto& codes = s_.SessionImage.DeviceCodes[side];
  if (toProduct) {
    // The fourth device code travels in byte 30 of the scratch record, so only its low 8 bits are
    // kept. This changes the record alone; WriteScratch is what burns it.
    s_.ScratchRecords[side][30] = static_cast<uint8_t>(codes[3]);
  } else {
    // A side in state 0 keeps its session code instead of taking the byte from the record.
    if (s_.SideState[side] > 0) codes[3] = s_.ScratchRecords[side][30];
    s_.SessionImage.SideDeviceInfo[side][0] = memoryCount;
    // Only a read from the product adds an undo step, and not while the controls are being
    // updated.
    if (s_.FeatureSwitch(12) && !s_.UpdatingControls && host_.pushUndoStep) host_.pushUndoStep(side);
  }
}

// Repeats the whole sequence after a toolkit error for as long as the user chooses to retry.
// Declining puts the side into state 0 and shows it as a simulation.
void DeviceLink::SelectMemory(int side, int memory) {
  if (s_.ProductFormCode[side] < 1 || s_.ProductFormCode[side] > 59) return;
  const auto ear = static_cast<EarConstants>(side);
  for (;;) {
    try {
      EnsureSideInitialised(side);
      // Set before the device switches, so the choice stands even if the switch fails.
      s_.CurrentMemory[side] = static_cast<int16_t>(memory);
      auto product = Product(side);
      if (product && ControllerName(product.Get()) == "KC120" && memory < kImageMemories)
        Check(product->SetControllerMemoryEx(s_.ReadMemoryImage(side, memory).Get()));
      if (s_.SideState[side] == 2) {
        auto programmer = Programmer2();
        if (!programmer) throw ToolkitError(E_POINTER, "");
        // The first refusal is followed by a pause and one more try; only a second one reaches the
        // retry question.
        if (FAILED(programmer->SwitchToMemory(ear, static_cast<SHORT>(memory)))) {
          com::TakeErrorDescription();
          Pause(2500);
          Check(programmer->SwitchToMemory(ear, static_cast<SHORT>(memory)));
        }
      }
      TransferSessionParams(side, memory, true, true);
      // After switching, the device's RAM holds the burned program.
      if (memory < kImageMemories && s_.BurnedMemoryImage(side, memory)) {
        // The written image gets its own copy, so it and the burned image remain separate objects.
        auto copy = CopyOf(s_.BurnedMemoryImage(side, memory).Get());
        s_.WrittenMemoryImage(side, memory) = copy.As<IMemory2>();
      }
      return;
    } catch (const ToolkitError&) {
      if (AskRetry(side)) {
        if (s_.ActiveProgrammer) {
          com::ComPtr<IMemory> control;
          LONG second = 0;
          // Identifies the processor again before the retry. The init image is replaced only when
          // it is the processor read before; the loop goes round in either case.
          if (SUCCEEDED(s_.ActiveProgrammer->Init(ear, control.Out(), &second))) {
            // Another processor is left alone; the memory is still chosen in the product.
            if (IsReadProcessor(side, control.Get()))
              s_.InitMemoryImage(side) = control.As<IMemory2>();
            else
              RefuseOtherProcessor(side);
          }
          com::TakeErrorDescription();
        }
        continue;
      }
      s_.SideState[side] = 0;
      if (host_.panels) host_.panels->ShowSimulationLabel(side);
      return;
    }
  }
}

// Returns the parameter value whose text equals the given one exactly, including case. The scan
// covers minimum to maximum inclusive, and -1 means no match or no such parameter.
int DeviceLink::IndexOfParamText(const std::string& text, int side, int paramId) {
  auto item = ParamById(side, paramId);
  auto item2 = item ? item.As<IParameter2>() : nullptr;
  if (!item2) return -1;
  com::ComPtr<ITextList> texts;
  Check(item2->get_TextList(texts.Out()));
  LONG lo = 0, hi = 0;
  Check(item->get_Min(&lo));
  Check(item->get_Max(&hi));
  for (LONG i = lo; i <= hi; ++i) {
    com::BStr entry;
    Check(texts->get_Item(i, entry.Out()));
    if (com::ToUtf8(entry.Get()) == text) return i;
  }
  return -1;
}

// Searches the numeric list and returns the index, not the list value. The comparison is exact, so
// an entry of 2.5 matches no integer; with duplicates the lowest index wins.
int DeviceLink::IndexOfParamValue(int value, int side, int paramId) {
  auto item = ParamById(side, paramId);
  if (!item) return -1;
  ParameterConstants type{};
  Check(item->get_Type(&type));
  // Other types are turned away before their list is requested.
  if (type != fList && type != fData && type != fDiscrete) return -1;
  com::ComPtr<IValueList> list;
  Check(item->get_List(list.Out()));
  LONG lo = 0, hi = 0;
  Check(item->get_Min(&lo));
  Check(item->get_Max(&hi));
  for (LONG i = lo; i <= hi; ++i) {
    double v = 0;
    Check(list->get_Item(i, &v));
    if (v == static_cast<double>(value)) return i;
  }
  return -1;
}

// Memory indexes start at 0, so this is the fourth memory. One of the two counts being positive is
// enough when the other is 0.
bool DeviceLink::IsExtraProgramSelected(int side) const {
  const auto& info = s_.SessionImage.SideDeviceInfo[side];
  return s_.CurrentMemory[side] == 3 && s_.ProductFormCode[side] >= 1 && s_.ProductFormCode[side] <= 59 &&
         info[1] + info[2] > 0;
}

// Ext parameters are set once for the side, then each memory in the range gets its int values and
// is read back into its row. The product is left holding the starting values, not those of the
// memory that was current.
void DeviceLink::SetupSideDefaults(int side, int firstMemory, int lastMemory, bool defaults) {
  auto product = Product(side);
  if (!product) return;
  const int brand = s_.CompanyIdNo;
  const int form = s_.ProductFormCode[side];
  auto ext = ExtParameters(product.Get());
  for (int slot = 0; slot < kExtSlots; ++slot) {
    const int value = s_.ExtParamSlots[side][slot];
    if (value == -1) continue;
    const int key = ExtKey(side, value);
    if (key == -1 || key >= Count(ext.Get())) continue;
    auto item = Item(ext.Get(), key);
    if (brand == 23) {
      const std::string name = NameOf(item.Get());
      // For this brand these two keep their present value instead of the default.
      if (name == "ExtVC" || name == "DigVCStepSize") continue;
    }
    LONG dflt = 0;
    Check(item.As<IParameter2>()->get_DefaultValue(&dflt));
    Check(item->put_Value(dflt));
  }
  // Comes after the default loop, so the 1 replaces the default for the slot holding 5.
  if (brand == 6 && (form == 200 || form == 201)) {
    for (int slot = 0; slot < kExtSlots; ++slot)
      if (s_.ExtParamSlots[side][slot] == 5 && ExtKey(side, 5) != -1)
        Check(Item(ext.Get(), ExtKey(side, 5))->put_Value(1));
  }
  if (brand == 23) Check(Item(ext.Get(), 13)->put_Value(8));

  auto ints = IntParameters(product.Get());
  const LONG n = Count(ints.Get());
  // Looked up once for all memories. Both stay -1 for other brands or when the text is absent,
  // which turns the replacement below off.
  const int oneMicOmni = brand == 17 ? IndexOfParamText("1 mic omni", side, kInputModeParamId) : -1;
  const int twoMicOmni = brand == 17 ? IndexOfParamText("2 mic omni", side, kInputModeParamId) : -1;
  for (int m = firstMemory; m <= lastMemory; ++m) {
    // Of the values loaded here, the ext ones last, and for brand 17 the input mode; the loop
    // below overwrites the other int parameters with defaults.
    if (!defaults && s_.MemoryInUse(side, m)) TransferSessionParams(side, m, true, true);
    for (LONG i = 0; i < n; ++i) {
      auto item = Item(ints.Get(), i);
      // An item without IParameter3 keeps -1 and so matches none of the id rules.
      LONG id = -1;
      if (auto item3 = item.As<IParameter3>()) Check(item3->get_ParamID(&id));
      if (brand == 17 && id == kInputModeParamId) {
        // The input mode gets no default: it stays as loaded, except that one microphone becomes
        // two when the list offers both.
        if (oneMicOmni >= 0 && ValueOf(item.Get()) == oneMicOmni && twoMicOmni >= 0) Check(item->put_Value(twoMicOmni));
      } else {
        LONG dflt = 0;
        Check(item.As<IParameter2>()->get_DefaultValue(&dflt));
        Check(item->put_Value(dflt));
      }
      // A value of -1 means no override. It is applied after the default, so it wins: brand 17
      // with form 53 and id 13 ends at 25, and id 272 at 21.
      int fixed = -1;
      if (brand == 17 && (form == 53 || form == 54) && (id == 13 || id == 14)) fixed = 25;
      if (brand == 17 && (form == 53 || form == 54) && (id == 15 || id == 16 || (id >= 272 && id <= 275))) fixed = 21;
      if (brand == 17 && form >= 50 && form <= 59 && id == 241) fixed = 1;
      if (brand == 6 && form >= 50 && form <= 59 && (id == 47 || id == 345)) fixed = 0;
      if (brand == 6 && form >= 50 && form <= 59 && id == 344) fixed = 3;
      if (fixed >= 0) Check(item->put_Value(fixed));
    }
    // The image is taken while the product holds this memory's values, before the loop moves on to
    // the next.
    if (m < kImageMemories) s_.ReadMemoryImage(side, m) = ImageOf(product.Get(), fROM, 0).As<IMemory2>();
    TransferSessionParams(side, m, false, true);
  }
  if (brand == 23) {
    Check(Item(ext.Get(), 12)->put_Value(16));
    // Set again because a transfer in the loop above may have put a stored ext value in its place.
    Check(Item(ext.Get(), 13)->put_Value(8));
    if (auto gain = ParamById(side, 50)) {
      LONG hi = 0;
      Check(gain->get_Max(&hi));
      const double half = ValueOf(Item(ext.Get(), 13).Get()) / 2.0;
      // Places the gain half of ext parameter 13 below its maximum: with 8 and a maximum of 60 it
      // becomes 56.
      Check(gain->put_Value(static_cast<LONG>(std::nearbyint(hi - half))));
    }
    // The rows were filled before these last changes, so each is read again. One product state
    // serves them all, since this brand's int parameters were set to the same defaults in every
    // memory.
    for (int m = firstMemory; m <= lastMemory; ++m) TransferSessionParams(side, m, false, true);
  }
}

// Falls back to 24 question marks when the parameter is missing, its type is not handled or its
// texts cannot be read. An id outside the map throws instead.
std::string DeviceLink::DescribeParamValue(int side, int paramId, int value) {
  std::string text(24, '?');
  if (paramId < 0 || paramId >= kParamIdCount) throw ToolkitError(E_INVALIDARG, "Parameter id out of range.");
  auto item = ParamById(side, paramId);
  if (!item) return text;
  com::BStr unitsText;
  Check(item->get_Units(unitsText.Out()));
  const std::string units = com::ToUtf8(unitsText.Get());
  ParameterConstants type{};
  Check(item->get_Type(&type));
  switch (type) {
    case fSingleBit: return value == 0 ? "0: Off" : "1: On";
    case fList: {
      com::ComPtr<IValueList> list;
      Check(item->get_List(list.Out()));
      double v = 0;
      Check(list->get_Item(value, &v));
      // For a list the value is an index: if entry 3 is 2.5 and the unit is dB, the value 3 reads
      // 2.5 dB.
      return Number(v) + " " + units;
    }
    case fData: return std::to_string(value);
    case fTextList:
    case fDiscrete: {
      try {
        com::ComPtr<ITextList> texts;
        Check(item.As<IParameter2>()->get_TextList(texts.Out()));
        com::BStr first, entry;
        Check(texts->get_Item(0, first.Out()));
        const std::string head = com::ToUtf8(first.Get());
        // The first text decides how the whole list is shown. Empty means there are no usable
        // texts; Off means the unit is left out for every entry, not just the first.
        if (head.empty()) return text;
        Check(texts->get_Item(value, entry.Out()));
        const std::string shown = com::ToUtf8(entry.Get());
        return head == "Off" ? shown : shown + " " + units;
      } catch (const ToolkitError&) {
        Plain("GRVErr :: QELlibrary Error for " + NameOf(item.Get()));
        return text;
      }
    }
    default: return text;
  }
}

// Replaces an existing file of that name. With valuesOnly it writes bare numbers and the ext
// separator, with no title, names or graph.
void DeviceLink::WriteParamDump(int side, const std::string& fileName, bool valuesOnly) {
  auto product = Product(side);
  if (!product) return;
  auto ints = IntParameters(product.Get());
  // DescribeParamValue finds parameters by id through this map, so it must match the product being
  // dumped.
  s_.RebuildParamIndexMap(side, ints.Get());
  const auto path = host_.userDataFolder / fileName;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // TransferSessionParams catches this, so there a file that cannot be created does not stop the
  // transfer.
  if (!out) throw std::runtime_error("Cannot create " + path.string());
  // The file is opened in binary mode, so the carriage return is written here explicitly.
  auto line = [&](const std::string& text) { out << text << "\r\n"; };
  if (!valuesOnly) {
    com::BStr title;
    Check(product->get_Title(title.Out()));
    line(com::ToUtf8(title.Get()));
    line("Index\tName\tVal\t");
  }
  const LONG n = Count(ints.Get());
  for (LONG j = 0; j < n; ++j) {
    auto item = Item(ints.Get(), j);
    const LONG value = ValueOf(item.Get());
    if (valuesOnly) {
      line(std::to_string(value));
      continue;
    }
    LONG id = -1;
    if (auto item3 = item.As<IParameter3>()) Check(item3->get_ParamID(&id));
    line(std::to_string(j) + "\t" + NameOf(item.Get()) + "\t" + DescribeParamValue(side, id, value));
  }
  line("----------ext----------");
  if (!valuesOnly) line("Index\tName\tVal\tDflt");
  auto ext = ExtParameters(product.Get());
  const LONG e = Count(ext.Get());
  for (LONG j = 0; j < e; ++j) {
    auto item = Item(ext.Get(), j);
    const LONG value = ValueOf(item.Get());
    if (valuesOnly) {
      line(std::to_string(value));
      continue;
    }
    LONG dflt = 0;
    Check(item.As<IParameter2>()->get_DefaultValue(&dflt));
    line(std::to_string(j) + "\t" + NameOf(item.Get()) + "\t" + std::to_string(value) + "\t" + std::to_string(dflt));
  }
  if (valuesOnly) return;
  line("----------:::--------");
  line("Frequency Response @ 65dB Input");
  auto graph = FirstGraph(product.Get());
  // Samples 316 points, from 125 to 8000 in steps of 25. A point that cannot be calculated is left
  // out rather than written as 0.
  for (int f = 125; f <= 8000; f += 25) {
    double level = 0;
    if (FAILED(graph->CalcPoint(65.0, f, 0, &level))) {
      com::TakeErrorDescription();
      continue;
    }
    line(std::to_string(f) + "\t" + Number(level));
  }
  // Closed before the message, so the file is complete on disk when its name is announced.
  out.close();
  Plain("File saved as: " + host_.userDataFolder.string() + "/" + fileName);
}

}  // namespace fitting::device
