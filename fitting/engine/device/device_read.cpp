// Detect and read: each side's controller, its library and product from the
// control memory's ids, and every memory of the device into the product and
// from there into the working and device tables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "device_link.h"
#include "internal/toolkit_helpers.h"
#include "serial_text.h"
#include "store/utilities.h"
#include "toolkit_call.h"

namespace fitting::device {

com::ComPtr<IProduct2> DeviceLink::Product(int side) const { return s_.SideProducts[side].As<IProduct2>(); }

// Runs a whole read: connect, detect, initialise and read each requested side, then settle what
// the user keeps. A negative side means both, otherwise 0 or 1 selects one. Simulation mode
// returns before any side state is changed.
void DeviceLink::ReadDevices(int side) {
  for (;;) {  // a Retry or a re-read request starts afresh, without recursion
    // Clears the hold, so the close inside ConnectProgrammer really releases the old programmer
    // instead of keeping it.
    s_.ProgrammerHoldState = 0;
    readStart_ = Now();
    s_.ReadTiming.Reset(readStart_);
    showTimes_ = Marker("ShowMultiReadTime");
    tracePoints_ = Marker("pt.kv");
    if (host_.mainWindow && host_.mainWindow->SimulationMode()) return;
    // Side -1 gives the range 0 to 1, while side 1 gives 1 to 1.
    const int first = side < 0 ? 0 : side, last = side < 0 ? 1 : side;
    s_.SideSelection = {first == 0, last == 1};
    // Copied now because InitSide overwrites both serial fields; the comparison near the end needs
    // the values from before the read.
    std::array<std::string, 2> remembered{s_.SerialNoL, s_.SerialNoR};
    for (int i = first; i <= last; ++i) {
      s_.SideInitialised[i] = 0;
      s_.SideInitialised[FittingState::OtherSide[i]] = 0;
      s_.VCAttenuation[i] = 0;
      s_.SideState[i] = 0;
      s_.SideMuted[i] = false;
      // With -1 on record IsReadProcessor accepts whatever is connected. A leftover serial would
      // make a newly attached device look like a foreign one before InitSide could record it.
      s_.ReadSerialIds[i] = -1;
      s_.ReleaseSideImages(i);
    }
    ReadMark("D&RA1: ", readStart_);
    s_.SavedProgrammerKind = s_.ProgrammerKind;
    // Ends with an open programmer or with the user giving up. Giving up does not leave the
    // method: the requested sides stay at state 0 and the steps after detection still run.
    for (;;) {
      ShowWait();
      ConnectProgrammer();
      ReadMark();
      if (s_.ProgrammerOpen) {
        s_.SavedProgrammerKind = s_.ProgrammerKind;
        break;
      }
      HideWait();
      if (!AskNoProgrammer()) break;
    }
    if (s_.ProgrammerOpen) {
      ShowWait();
      ProcessMessages();
      if (s_.ProgrammerKind == 5) {
        for (int i = first; i <= last; ++i) DetectChip(i);
      } else if (s_.SideState[0] == 0 || s_.SideState[1] == 0) {
        // The box may have gone while window messages ran.
        if (!s_.ProgrammerOpen || !s_.ActiveProgrammer) OpenProgrammer();
        if (!s_.ProgrammerOpen) {
          HideWait();
          s_.ProgrammerKind = s_.SavedProgrammerKind;
          // Continues the outer loop, so the retry resets the sides and connects again rather than
          // resuming here.
          if (AskNoProgrammer()) continue;
          return;
        }
        for (int i = first; i <= last; ++i)
          if (s_.SideState[i] == 0) DetectChip(i);
      }
      ReadMark();
      // DetectChip leaves a side at 2, at 99, or at 0 when nothing answered. InitSide may still
      // turn a 2 into 99.
      for (int i = first; i <= last; ++i)
        if (s_.SideState[i] == 2) InitSide(i);
      for (int i = first; i <= last; ++i) Unmute(i);
    }
    // 99 marks a side rejected during this read. From here on it counts as plainly offline.
    for (int i = 0; i < 2; ++i)
      if (s_.SideState[i] == 99) s_.SideState[i] = 0;
    HideWait();
    s_.UpdatingControls = false;
    ReadMark();

    const bool statusWindow = s_.FeatureSwitch(82) && !s_.ReadWithoutStatusWindow;
    if (statusWindow) {
      for (int i = first; i <= last; ++i)
        s_.SideFitLocked[i] =
            host_.relations &&
            host_.relations->FindRelationDetail(3, s_.SessionImage.DeviceCodes[i][2], 0, 0, 0, 0, 0, 0, 81, 0) == 1;
      s_.RereadRequested = false;
      ui::DeviceStatusResult result;
      result.detectedCodes = s_.DetectedDeviceCodes;
      bool show = true;
      if (s_.CompanyIdNo == 230) {
        // Sides whose circuit is the session's keep their choice without asking.
        show = false;
        for (int i = first; i <= last; ++i) {
          // A matching circuit code chooses 1 for a side that was read and 2 for one that was not.
          // The window still appears if the other requested side differs or a scratch record names
          // another side.
          if (s_.DetectedDeviceCodes[i][2] == s_.SessionImage.DeviceCodes[i][2])
            result.choice[i] = s_.DevStatChoice[i] = s_.SideState[i] == 2 ? 1 : 2;
          else
            show = true;
          const auto& scratch = s_.ScratchRecords[i];
          if (s_.FeatureSwitch(83) && s_.SideState[i] == 2 && scratch[16] == 1 && scratch[17] != i) show = true;
        }
      }
      if (show && host_.deviceStatus) {
        result = host_.deviceStatus->Run(s_.SideState);
        s_.DevStatChoice = result.choice;
        s_.DetectedDeviceCodes = result.detectedCodes;
        s_.RereadRequested = result.reread;
      }
      // Must come before the choices are applied, because it reads sides in state 2 and the loop
      // below sets some of them to 0.
      ReadLateMemories(first, last);
      if (s_.RereadRequested) continue;
      // Choice 1 keeps the side as read. Choice 2 takes the detected codes but runs the side
      // without its device, and any other choice empties the first three codes. Both sides pass
      // through here even if one was read.
      for (int i = 0; i < 2; ++i) {
        if (result.choice[i] == 1) continue;
        s_.SideState[i] = 0;
        auto& codes = s_.SessionImage.DeviceCodes[i];
        if (result.choice[i] == 2) {
          s_.VCAttenuation[i] = 0;
          codes = result.detectedCodes[i];
          s_.ProductFormCode[i] = s_.FeatureSwitch(43) ? codes[1] : codes[2];
          CopySide(s_.BaselineParams, s_.WorkParams, i);
          doSimStuff(i);
        } else {
          codes[0] = codes[1] = codes[2] = 0;
          s_.ProductFormCode[i] = s_.FeatureSwitch(43) ? codes[1] : codes[2];
        }
      }
      // With feature 13 on, form codes 12 and 0 give 1, while 12 and 14 give 0.
      s_.SingleSideLayout = s_.FeatureSwitch(13) && (s_.ProductFormCode[0] <= 0 || s_.ProductFormCode[1] <= 0) ? 1 : 0;
    } else {
      // Without the status window the late read still happens: the memories
      // would otherwise never be read.
      ReadLateMemories(first, last);
    }

    if (s_.FeatureSwitch(62) && host_.messages) {
      const std::array<const std::string*, 2> now{&s_.SerialNoL, &s_.SerialNoR};
      for (int i = 0; i < 2; ++i) {
        // A side with no earlier serial, or with the same one, raises no question. Answering No
        // returns before the session is marked modified.
        if (remembered[i].empty() || *now[i] == remembered[i]) continue;
        if (host_.messages->Message(75 + i, ui::DialogType::Confirmation, ui::mbYesNo) == ui::mrNo) {
          ProcessMessages();
          if (host_.mainWindow) host_.mainWindow->ShowClientList();
          return;
        }
      }
    }
    if (host_.mainWindow) host_.mainWindow->SetModified(true);
    ReadMark("D&RA7: ", readStart_);
    return;
  }
}

void DeviceLink::Unmute(int side) {
  const int form = s_.ProductFormCode[side];
  // Leaves forms 1 to 29 and 50 to 59 of sides that were read.
  if (s_.SideState[side] != 2 || form < 1 || form > 59 || (form >= 30 && form <= 49)) return;
  if (!s_.SideProducts[side] || !Programmer2()) return;
  // A processor muted before the read would stay quiet while the window says
  // otherwise; an unmute that fails leaves it unknown, and the button can mute
  // or unmute it again.
  if (FAILED(MuteThrough(s_.SideProducts[side].Get(), Programmer2().Get(), side, false))) com::TakeErrorDescription();
}

bool DeviceLink::AskNoProgrammer() {
  // No message sink means no retry, which keeps the connection loop in ReadDevices from spinning.
  return host_.messages && host_.messages->Message(30, ui::DialogType::Custom, ui::mbRetryCancel) == ui::mrRetry;
}

// Does for brand 23 what the end of InitSide does for the others, in the same descending order.
// CurrentSide is changed for the reads and put back afterwards.
void DeviceLink::ReadLateMemories(int first, int last) {
  if (s_.CompanyIdNo != 23) return;
  const uint8_t kept = s_.CurrentSide;
  for (int i = first; i <= last; ++i) {
    if (s_.SideState[i] != 2) continue;
    for (int m = s_.LastMemoryIndex[i]; m >= 0; --m) {
      s_.CurrentSide = static_cast<uint8_t>(i);
      ReadMemories(i, m);
    }
    if (s_.SideProducts[i]) SelectMemory(i, 0);
  }
  s_.CurrentSide = kept;
}

double DeviceLink::Now() const {
  if (host_.clock) return host_.clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool DeviceLink::Marker(const char* name) const {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as an absent marker instead
  // of throwing.
  return std::filesystem::exists(host_.currentFolder / name, ec);
}

// The timing mark is recorded in any case; the text needs both the marker file and a label. A
// label "D&RA1: " after a quarter of a second shows "D&RA1: 0.250 seconds."
void DeviceLink::ReadMark(const std::string& timeText, double since) {
  const double now = Now();
  s_.ReadTiming.Mark(now);
  if (!showTimes_ || timeText.empty()) return;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", now - since);
  Plain(timeText + seconds + " seconds.");
}

void DeviceLink::Trace(const std::string& text) {
  if (tracePoints_) Plain(text);
}

// Reports through SideState alone and needs a held programmer. A toolkit failure is swallowed and
// leaves the state as it was, which is 0 after the reset in ReadDevices.
void DeviceLink::DetectChip(int side) {
  const auto ear = static_cast<EarConstants>(side);
  com::ComPtr<IControllerInfo> info;
  s_.ActiveProgrammer->WhichChip(ear, nullptr, info.Out());  // a failure shows in Init
  com::TakeErrorDescription();
  try {
    com::ComPtr<IMemory> control;
    LONG second = 0;
    Check(s_.ActiveProgrammer->Init(ear, control.Out(), &second));
    com::ComPtr<IControllerInfo> controller;
    Check(control->get_ControllerInfo(controller.Out()));
    if (ControllerName(controller.Get()) == "KC155") {
      com::ComPtr<IParameters> parameters;
      Check(control->get_Parameters(parameters.Out()));
      auto hybrid = Item(parameters.Get(), com::Variant::Str(u"HybridID"));
      LONG h = 0;
      Check(hybrid->get_Value(&h));
      Check(hybrid->put_Value(1));
      // The decision uses the id read before it was overwritten with 1. It is stored last, so a
      // failed get or put leaves the side undetected. An id of 9 gives 99 and an id of 5 gives 2.
      s_.SideState[side] = (h == 0 || h == 9 || h == 20 || h == 21) ? 99 : 2;
    } else {
      s_.SideState[side] = 2;
    }
  } catch (const ToolkitError&) {
  }
}

// Uses 99 rather than 0 so that the rest of the read can tell a rejected side from an undetected
// one. The message number is base plus side, so base 35 shows 35 or 36, and a base of -1 rejects
// silently.
void DeviceLink::RejectSide(int side, int messageBase) {
  HideWait();
  s_.SideState[side] = 99;
  if (messageBase != -1 && host_.messages)
    host_.messages->Message(messageBase + side, ui::DialogType::Warning, ui::mbOK);
  s_.SideProducts[side].Reset();
  s_.InitMemoryImage(side).Reset();
}

// Works in two stages: find the catalog library whose ids match the chip, then follow the relation
// rows from that library to the device codes. False means that no library matched, the relations
// are absent, or no device row fits.
bool DeviceLink::LoadProductLibrary(int side, int manId, int libraryId, int productId) {
  com::ComPtr<ICatalog> catalog;
  Check(Core()->get_Libraries(catalog.Out()));
  LONG count = 0;
  Check(catalog->get_Count(&count));
  for (LONG k = 0; k < count; ++k) {
    com::Variant index = com::Variant::I4(k);
    com::ComPtr<ICatalogEntry> entry;
    com::ComPtr<IDispatch> object;
    // A library that cannot be created is skipped, so one broken entry does not stop the search.
    if (FAILED(catalog->get_Item(&index, entry.Out())) || FAILED(entry->CreateObject(object.Out()))) {
      com::TakeErrorDescription();
      continue;
    }
    auto library = object.As<ILibrary2>();
    if (!library) continue;
    // Stored before the ids are compared, so after a false return it may hold a library that did
    // not match. InitSide uses it just after a true return.
    s_.SideLibraries[side] = library;
    SHORT man = 0, id = 0;
    if (FAILED(library->get_ManID(&man)) || FAILED(library->get_LibraryID(&id))) continue;
    // The toolkit returns signed 16-bit ids. An id of 40000 arrives as -25536, and comparing both
    // as unsigned makes them equal again.
    if (static_cast<uint16_t>(man) != static_cast<uint16_t>(manId) ||
        static_cast<uint16_t>(id) != static_cast<uint16_t>(libraryId))
      continue;
    com::BStr name;
    Check(library->get_Name(name.Out()));
    IDeviceRelations* rel = host_.relations;
    if (!rel) return false;
    const int item = rel->GetItemIdByName(61, com::ToUtf8(name.Get()), true);
    if (item == 0) return false;
    const bool brand22 = s_.CompanyIdNo == 22;
    auto& codes = s_.SessionImage.DeviceCodes[side];
    const auto circuits = rel->RelationRows("COMPANYIDNO;MT1;MT2;DT;DI", {brand22 ? 1 : 3, brand22 ? 2 : 0, 61, item});
    // For brand 22 a single row already names all three codes. Several rows leave the choice open
    // and go through the search below.
    if (brand22 && circuits.size() == 1) {
      const auto& row = circuits.front();
      for (int c = 0; c < 3; ++c) codes[c] = static_cast<uint16_t>(row.mi[c]);
      s_.ProductFormCode[side] = row.mi[2];
      return true;
    }
    // Walks from circuit to technology to device and takes the first combination that has a row
    // for this product. Rows carry the product number plus 100, so product 3 is looked up as 103.
    for (const auto& circuitRow : circuits) {
      const int circuit = brand22 ? circuitRow.mi[2] : circuitRow.mi[0];
      for (const auto& technology : rel->RelationRows("COMPANYIDNO;MT1;MT2;DT;DI", {2, 0, 3, circuit})) {
        const int tech = technology.mi[0];
        const auto devices = rel->RelationRows("COMPANYIDNO;MT1;MT2;MI2;MT3;MI3;MT4;DT;DI",
                                               {1, 2, tech, 3, circuit, 0, 30, productId + 100});
        if (devices.empty()) continue;
        codes[0] = static_cast<uint16_t>(devices.front().mi[0]);
        codes[1] = static_cast<uint16_t>(tech);
        int form = circuit;
        if (s_.CompanyIdNo == 17 && libraryId == 1031 && productId == 1) {
          s_.SideProducts[side] = ProductOf(library.As<ILibrary>().Get(), productId);
          // For this one product the form comes from the serial instead of the circuit row, and it
          // replaces the circuit in codes[2] as well.
          form = CircuitOfSerial(ReadSerialText(side));
        }
        codes[2] = static_cast<uint16_t>(form);
        s_.ProductFormCode[side] = form;
        const int kind = rel->FindRelationDetail(1, codes[0], 68, side, 0, 0, 0, 0, 9, 0);
        // A missing relation row reports -1, which is stored as 1.
        codes[8] = static_cast<uint16_t>(kind == -1 ? 1 : kind);
        return true;
      }
    }
    // The library matched but led to no device. The remaining catalog entries are not tried.
    return false;
  }
  return false;
}

void DeviceLink::LoadMaxMemories(int side) {
  auto& codes = s_.SessionImage.DeviceCodes[side];
  auto& inUse = s_.SessionImage.SideDeviceInfo[side][0];
  // Stands in when there are no relations. The last value turns an unset count of 0 into 3 and
  // caps the others, so 2 stays 2 and 5 becomes 3.
  store::MemoryCounts counts{3, 2, inUse == 0 ? 3 : std::min(inUse, 3)};
  if (host_.relations) counts = host_.relations->LoadMaxMemories(side, {codes[0], codes[1], codes[2]}, inUse);
  s_.LastMemoryIndex[side] = static_cast<int16_t>(counts.lastMemoryIndex);
  inUse = counts.memoriesInUse;
  codes[6] = static_cast<uint16_t>(counts.lastMemoryIndex);
}

// The result -1 covers both a missing row and missing relations, so callers cannot tell them
// apart.
int DeviceLink::DeviceDetail(int side, int detailType) {
  const auto& c = s_.SessionImage.DeviceCodes[side];
  return host_.relations ? host_.relations->FindRelationDetail(1, c[0], 2, c[1], 3, c[2], 0, 0, detailType, 0) : -1;
}

// Expects a side in state 2 and a held programmer. It reads the chip's ids, finds library and
// product, initialises the product from the chip, then reads the memories. Each failing stage
// rejects the side with its own message base: 35 for the library, 41 for the product and 45 for
// other toolkit errors.
void DeviceLink::InitSide(int side) {
  const auto ear = static_cast<EarConstants>(side);
  s_.ExtraMemoryValid[side] = false;
  s_.ExtParamSlots[side].fill(0);
  const double start = Now();
  const std::string sideName = FittingState::SideNames[side];
  EnsureSideInitialised(side);
  s_.UnburnedChanges[side] = 0;
  ReadMark(sideName + "TIA1: ", start);
  LONG productId = 0;
  std::string controller;
  try {
    com::ComPtr<IMemory> control = s_.InitMemoryImage(side);
    LONG second = 0;
    Check(s_.ActiveProgrammer->Init(ear, control.Out(), &second));
    try {
      // From here on IsReadProcessor has a serial to compare, so later operations refuse a
      // different processor on this side.
      s_.ReadSerialIds[side] = ValueOf(control.Get(), u"SerialID");
    } catch (const ToolkitError&) {
      // A controller without a serial: nothing to tell processors apart by.
    }
    const LONG libraryId = ValueOf(control.Get(), u"LibraryID");
    productId = ValueOf(control.Get(), u"ProductID");
    const LONG manId = ValueOf(control.Get(), u"ManID");
    if (s_.CompanyIdNo == 6) {
      Trace("ManufacturerID on Hyb is: " + std::to_string(manId));
      Trace("LibraryID on Hyb is: " + std::to_string(libraryId));
      Trace("prodID on Hyb is: " + std::to_string(productId));
      // Keeps the low three bits as the product number: 13 becomes 5.
      productId &= 7;
      Trace("prodID has been decoded to: " + std::to_string(productId));
    }
    if (!LoadProductLibrary(side, manId, libraryId, productId)) return RejectSide(side, 35);
    Trace("After CheckLib");
    try {
      auto product2 = ProductOf(s_.SideLibraries[side].As<ILibrary>().Get(), productId);
      s_.SideProducts[side] = product2;
      // The map holds positions within this product's parameter list, so it has to be rebuilt
      // whenever the product changes.
      s_.RebuildParamIndexMap(side, IntParameters(product2.Get()).Get());
    } catch (const ToolkitError&) {
      return RejectSide(side, 41);
    }
    Trace("After LoadLib");
    ReadMark(sideName + "TIA4: ", start);
    auto product = Product(side);
    com::ComPtr<IMemory> full;
    Check(product->GetFull(fControl, full.Out()));
    s_.InitMemoryImage(side) = full.As<IMemory2>();
    // A first image for memory 0; ReadMemories replaces it when it reaches that memory.
    s_.ReadMemoryImage(side, 0) = s_.InitMemoryImage(side);
    InPlace(full, [&](IMemory** m) { return Programmer2()->InitEx(ear, m, &second); });
    Check(product->SetControllerMemoryEx(full.Get()));
    com::ComPtr<IControllerInfo> info;
    Check(product->get_ControllerInfo(info.Out()));
    controller = ControllerName(info.Get());
    if (controller == "KC152" || controller == "KC101" || controller == "KC155" || controller == "KC120") {
      std::string serial = ReadSerialText(side);
      // Brands 20 and 23 keep the serial text as it was read.
      if (s_.CompanyIdNo != 20 && s_.CompanyIdNo != 23) serial = store::InsertSerialDash(serial, s_.CompanyIdNo);
      (side == 0 ? s_.SerialNoL : s_.SerialNoR) = serial;
      LoadMaxMemories(side);
      // No more memories than the device images hold.
      const int last = s_.LastMemoryIndex[side];
      // An unknown last index of -1 is taken as 3 before the limit applies.
      s_.LastMemoryIndex[side] = static_cast<int16_t>(last == -1 ? 3 : std::clamp(last, 0, kImageMemories - 1));
      // LoadMaxMemories stored the index before it was limited, so the code is written again to
      // agree with LastMemoryIndex.
      s_.SessionImage.DeviceCodes[side][6] = static_cast<uint16_t>(s_.LastMemoryIndex[side]);
    }
  } catch (const ToolkitError&) {
    return RejectSide(side, 45);
  }
  ReadMark(sideName + "TIA7: ", start);
  // Starts from the full count, so a last index of 3 gives 4. ReadMemories lowers it when it meets
  // invalid memories.
  s_.SessionImage.SideDeviceInfo[side][0] = s_.LastMemoryIndex[side] + 1;
  if (s_.CompanyIdNo != 23) {  // brand 23 reads its memories after the status window
    Trace("about to read");
    // The descending order matters: the last invalid memory met is the lowest one, and it sets the
    // count in use. It also reads memory 3 first, so ExtraMemoryValid is settled before the others
    // are transferred.
    for (int m = s_.LastMemoryIndex[side]; m >= 0; --m) {
      s_.CurrentSide = static_cast<uint8_t>(side);
      ReadMemories(side, m);
    }
    Trace("After Read");
    if (s_.SideProducts[side]) SelectMemory(side, 0);
  }
  ReadMark();
  Trace("All Done Init");
}

// Fills an image from the device, hands it to the product, then carries the values from the
// product into the working table and on to the device table. Toolkit and index errors are shown
// here and returned as false, so the callers' loops go on with the next memory.
bool DeviceLink::ReadMemories(int side, int memory) {
  const auto ear = static_cast<EarConstants>(side);
  Busy(true);
  try {
    auto product = Product(side);
    if (!product) throw ToolkitError(E_POINTER, "");
    com::ComPtr<IMemory> image;
    Check(product->GetFull(fResistor, image.Out()));
    // Looked up before the device is read, so a bad index reaches the out_of_range handler without
    // any device access.
    auto& kept = s_.ReadMemoryImage(side, memory);  // refuses a memory beyond the device images
    kept = image.As<IMemory2>();
    ProcessMessages();
    InPlace(image, [&](IMemory** m) { return Programmer2()->ReadEx(ear, static_cast<SHORT>(memory), m); });
    bool valid = false;
    try {
      // A memory whose Valid value cannot be read is treated as invalid.
      valid = ValueOf(image.Get(), u"Valid") != 0;
    } catch (const ToolkitError&) {
    }
    if (memory == 3 && valid) s_.ExtraMemoryValid[side] = true;
    Check(product->SetControllerMemoryEx(image.Get()));
    com::ComPtr<IMemory> burned, written;
    Check(kept->Copy(VARIANT_TRUE, burned.Out()));
    Check(burned.As<IMemory2>()->Copy(VARIANT_TRUE, written.Out()));
    // Two separate copies, because they drift apart later: a write to RAM replaces the written
    // image alone, a burn replaces both. Each serves as the reference image for the next operation
    // of its kind.
    s_.BurnedMemoryImage(side, memory) = burned.As<IMemory2>();
    s_.WrittenMemoryImage(side, memory) = written.As<IMemory2>();
    auto& info = s_.SessionImage.SideDeviceInfo[side];
    if (valid) {
      const int form = s_.ProductFormCode[side];
      auto& levels = s_.MemoryIndicatorLevels[side];
      if (form >= 10 && form <= 29) {
        s_.RebuildParamIndexMap(side, IntParameters(product.Get()).Get());
        const int index = s_.ParamIndexMap[side][333];
        // The parameter's value is itself the number of the indicator to read. A negative index
        // means the product has no such parameter, and the level is left alone.
        if (index >= 0)
          levels[memory] = ReadIndicatorLevel(side, ValueOf(Item(IntParameters(product.Get()).Get(), index).Get()));
        if (memory == 0)
          info[3] = ReadIndicatorLevel(side, ValueOf(Item(ExtParameters(product.Get()).Get(), 24).Get()));
      } else if (form >= 50 && form <= 59) {
        // These forms use the memory number directly as the indicator number.
        levels[memory] = ReadIndicatorLevel(side, memory);
        if (memory == 0) info[3] = ReadIndicatorLevel(side, 7);
      } else if (form == 200 || form == 201) {
        levels[memory] = ReadIndicatorLevel(side, memory);
        if (memory == 0) {
          info[4] = ReadIndicatorLevel(side, 4);
          info[3] = ReadIndicatorLevel(side, 5);
          if (auto tempra = s_.SideProducts[side].As<ITempraProduct>())
            tempra->ReadTrimmerAssignments(Programmer2().Get(), ear, VARIANT_TRUE);
          com::TakeErrorDescription();
        }
      }
      if (s_.SessionImage.DeviceCodes[side][7] == 0) ReadVolumeControl(side);
    } else {
      // With memories 0 and 1 valid and 2 and 3 not, the descending loop stores 3 and then 2,
      // which is the right count.
      info[0] = memory;  // the memories in use end before it
    }
    TransferSessionParams(side, memory, false, true);
    // Without a valid memory 3 its two entries must be zero, since ProgramMemory counts that
    // memory as in use when their sum is above 0.
    if (!s_.ExtraMemoryValid[side])
      s_.SessionImage.SideDeviceInfo[side][1] = s_.SessionImage.SideDeviceInfo[side][2] = 0;
    // Has to follow the transfer, which has just filled the working table from the product. The
    // device table then starts out equal to it.
    s_.DeviceParams[side][memory] = s_.WorkParams[side][memory];
    Busy(false);
    return true;
  } catch (const std::out_of_range&) {
    Busy(false);
    if (host_.messages) host_.messages->Text("Memory index out of range.", ui::DialogType::Warning, ui::mbOK);
    return false;
  } catch (const ToolkitError& e) {
    if (host_.messages) host_.messages->Text(ErrorText(e), ui::DialogType::Warning, ui::mbOK);
    Busy(false);
    return false;
  }
}

}  // namespace fitting::device
