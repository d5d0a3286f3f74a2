// Detect and read: each side's controller, its library and product from the
// control memory's ids, and every memory of the device into the product and
// from there into the working and device tables.
#include <algorithm>

#include "device_link.h"
#include "internal/toolkit_helpers.h"
#include "toolkit_call.h"

namespace fitting::device {

com::ComPtr<IProduct2> DeviceLink::Product(int side) const { return s_.SideProducts[side].As<IProduct2>(); }

void DeviceLink::ReadDevices(int side) {
  for (;;) {
    s_.ProgrammerHoldState = 0;
    if (host_.mainWindow && host_.mainWindow->SimulationMode()) return;
    const int first = side < 0 ? 0 : side, last = side < 0 ? 1 : side;
    s_.SideSelection = {first == 0, last == 1};
    std::array<std::string, 2> remembered{s_.SerialNoL, s_.SerialNoR};
    for (int i = first; i <= last; ++i) {
      s_.SideInitialised[i] = 0;
      s_.SideInitialised[FittingState::OtherSide[i]] = 0;
      s_.VCAttenuation[i] = 0;
      s_.SideState[i] = 0;
      s_.SideMuted[i] = false;
      s_.ReleaseSideImages(i);
    }
    s_.SavedProgrammerKind = s_.ProgrammerKind;
    for (;;) {
      ShowWait();
      ConnectProgrammer();
      if (s_.ProgrammerOpen) {
        s_.SavedProgrammerKind = s_.ProgrammerKind;
        break;
      }
      HideWait();
      if (!host_.messages || host_.messages->Message(30, ui::DialogType::Custom, ui::mbRetryCancel) != ui::mrRetry)
        break;
    }
    if (s_.ProgrammerOpen) {
      ShowWait();
      ProcessMessages();
      for (int i = first; i <= last; ++i)
        if (s_.SideState[i] == 0) DetectChip(i);
      for (int i = first; i <= last; ++i)
        if (s_.SideState[i] == 2) InitSide(i);
    }
    for (int i = 0; i < 2; ++i)
      if (s_.SideState[i] == 99) s_.SideState[i] = 0;
    HideWait();
    s_.UpdatingControls = false;

    if (s_.FeatureSwitch(82) && !s_.ReadWithoutStatusWindow && host_.deviceStatus) {
      const ui::DeviceStatusResult result = host_.deviceStatus->Run(s_.SideState);
      if (result.reread) continue;  // a fresh read of the same range, without recursion
      for (int i = 0; i < 2; ++i) {
        if (result.choice[i] == 1) continue;
        s_.SideState[i] = 0;
        auto& codes = s_.SessionImage.DeviceCodes[i];
        if (result.choice[i] == 2) {
          s_.VCAttenuation[i] = 0;
          codes = result.detectedCodes[i];
          CopySide(s_.BaselineParams, s_.WorkParams, i);
        } else {
          codes[0] = codes[1] = codes[2] = 0;
        }
        s_.ProductFormCode[i] = s_.FeatureSwitch(43) ? codes[1] : codes[2];
      }
    }
    s_.SingleSideLayout = s_.FeatureSwitch(13) && (s_.ProductFormCode[0] <= 0 || s_.ProductFormCode[1] <= 0) ? 1 : 0;

    if (s_.FeatureSwitch(62) && host_.messages) {
      const std::array<const std::string*, 2> now{&s_.SerialNoL, &s_.SerialNoR};
      for (int i = 0; i < 2; ++i) {
        if (remembered[i].empty() || *now[i] == remembered[i]) continue;
        if (host_.messages->Message(75 + i, ui::DialogType::Confirmation, ui::mbYesNo) == ui::mrNo) {
          ProcessMessages();
          if (host_.mainWindow) host_.mainWindow->ShowClientList();
          return;
        }
      }
    }
    if (host_.mainWindow) host_.mainWindow->SetModified(true);
    return;
  }
}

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
      s_.SideState[side] = (h == 0 || h == 9 || h == 20 || h == 21) ? 99 : 2;
    } else {
      s_.SideState[side] = 2;
    }
  } catch (const ToolkitError&) {
  }
}

void DeviceLink::RejectSide(int side, int messageBase) {
  HideWait();
  s_.SideState[side] = 99;
  if (messageBase != -1 && host_.messages)
    host_.messages->Message(messageBase + side, ui::DialogType::Warning, ui::mbOK);
  s_.SideProducts[side].Reset();
  s_.InitMemoryImage(side).Reset();
}

bool DeviceLink::LoadProductLibrary(int side, int manId, int libraryId, int productId) {
  com::ComPtr<ICatalog> catalog;
  Check(Core()->get_Libraries(catalog.Out()));
  LONG count = 0;
  Check(catalog->get_Count(&count));
  for (LONG k = 0; k < count; ++k) {
    com::Variant index = com::Variant::I4(k);
    com::ComPtr<ICatalogEntry> entry;
    com::ComPtr<IDispatch> object;
    if (FAILED(catalog->get_Item(&index, entry.Out())) || FAILED(entry->CreateObject(object.Out()))) {
      com::TakeErrorDescription();
      continue;
    }
    auto library = object.As<ILibrary2>();
    if (!library) continue;
    SHORT man = 0, id = 0;
    if (FAILED(library->get_ManID(&man)) || FAILED(library->get_LibraryID(&id))) continue;
    if (static_cast<uint16_t>(man) != static_cast<uint16_t>(manId) ||
        static_cast<uint16_t>(id) != static_cast<uint16_t>(libraryId))
      continue;
    s_.SideLibraries[side] = library;
    com::BStr name;
    Check(library->get_Name(name.Out()));
    if (!host_.relations) return false;
    const int item = host_.relations->LibraryItem(com::ToUtf8(name.Get()));
    if (item == 0) return false;
    auto& codes = s_.SessionImage.DeviceCodes[side];
    TDeviceCodes found = codes;
    if (!host_.relations->DeviceOf(item, productId, found)) return false;
    codes = found;
    s_.ProductFormCode[side] = codes[2];
    return true;
  }
  return false;
}

void DeviceLink::InitSide(int side) {
  const auto ear = static_cast<EarConstants>(side);
  s_.ExtraMemoryValid[side] = false;
  s_.ExtParamSlots[side].fill(0);
  EnsureSideInitialised(side);
  s_.UnburnedChanges[side] = 0;
  LONG productId = 0;
  std::string controller;
  try {
    com::ComPtr<IMemory> control = s_.InitMemoryImage(side);
    LONG second = 0;
    Check(s_.ActiveProgrammer->Init(ear, control.Out(), &second));
    const LONG libraryId = ValueOf(control.Get(), u"LibraryID");
    productId = ValueOf(control.Get(), u"ProductID");
    const LONG manId = ValueOf(control.Get(), u"ManID");
    if (s_.CompanyIdNo == 6) productId &= 7;
    if (!LoadProductLibrary(side, manId, libraryId, productId)) return RejectSide(side, 35);
    try {
      auto library = s_.SideLibraries[side].As<ILibrary>();
      com::ComPtr<IProducts> products;
      Check(library->get_Products(products.Out()));
      com::Variant key = com::Variant::I4(productId);
      com::ComPtr<IProduct> product;
      Check(products->get_Item(&key, product.Out()));
      auto product2 = product.As<IProduct2>();
      if (!product2) throw ToolkitError(E_NOINTERFACE, "");
      s_.SideProducts[side] = product2;
      s_.RebuildParamIndexMap(side, IntParameters(product2.Get()).Get());
    } catch (const ToolkitError&) {
      return RejectSide(side, 41);
    }
    auto product = Product(side);
    com::ComPtr<IMemory> full;
    Check(product->GetFull(fControl, full.Out()));
    s_.InitMemoryImage(side) = full.As<IMemory2>();
    s_.ReadMemoryImage(side, 0) = s_.InitMemoryImage(side);
    InPlace(full, [&](IMemory** m) { return Programmer2()->InitEx(ear, m, &second); });
    Check(product->SetControllerMemoryEx(full.Get()));
    com::ComPtr<IControllerInfo> info;
    Check(product->get_ControllerInfo(info.Out()));
    controller = ControllerName(info.Get());
    if (controller == "KC152" || controller == "KC101" || controller == "KC155" || controller == "KC120") {
      int lastIndex = host_.relations ? host_.relations->LastMemoryIndex(side, s_.SessionImage.DeviceCodes[side]) : -1;
      s_.LastMemoryIndex[side] = static_cast<int16_t>(lastIndex == -1 ? 3 : std::clamp(lastIndex, 0, 5));
    }
  } catch (const ToolkitError&) {
    return RejectSide(side, 45);
  }
  s_.SessionImage.SideDeviceInfo[side][0] = s_.LastMemoryIndex[side] + 1;
  for (int m = s_.LastMemoryIndex[side]; m >= 0; --m) {
    s_.CurrentSide = static_cast<uint8_t>(side);
    ReadMemories(side, m);
  }
  if (s_.SideProducts[side]) SelectMemory(side, 0);
}

bool DeviceLink::ReadMemories(int side, int memory) {
  const auto ear = static_cast<EarConstants>(side);
  Busy(true);
  try {
    auto product = Product(side);
    if (!product) throw ToolkitError(E_POINTER, "");
    com::ComPtr<IMemory> image;
    Check(product->GetFull(fResistor, image.Out()));
    auto& kept = s_.ReadMemoryImage(side, memory);  // refuses a memory beyond the device images
    kept = image.As<IMemory2>();
    ProcessMessages();
    InPlace(image, [&](IMemory** m) { return Programmer2()->ReadEx(ear, static_cast<SHORT>(memory), m); });
    bool valid = false;
    try {
      valid = ValueOf(image.Get(), u"Valid") != 0;
    } catch (const ToolkitError&) {
    }
    if (memory == 3 && valid) s_.ExtraMemoryValid[side] = true;
    Check(product->SetControllerMemoryEx(image.Get()));
    com::ComPtr<IMemory> burned, written;
    Check(kept->Copy(VARIANT_TRUE, burned.Out()));
    Check(burned.As<IMemory2>()->Copy(VARIANT_TRUE, written.Out()));
    s_.BurnedMemoryImage(side, memory) = burned.As<IMemory2>();
    s_.WrittenMemoryImage(side, memory) = written.As<IMemory2>();
    if (!valid) s_.SessionImage.SideDeviceInfo[side][0] = memory;
    TransferSessionParams(side, memory, false, true);
    if (!s_.ExtraMemoryValid[side])
      s_.SessionImage.SideDeviceInfo[side][1] = s_.SessionImage.SideDeviceInfo[side][2] = 0;
    s_.DeviceParams[side][memory] = s_.WorkParams[side][memory];
    Busy(false);
    return true;
  } catch (const std::out_of_range&) {
    Busy(false);
    if (host_.messages) host_.messages->Text("Memory index out of range.", ui::DialogType::Warning, ui::mbOK);
    return false;
  } catch (const ToolkitError& e) {
    if (host_.messages) host_.messages->Text(e.text(), ui::DialogType::Warning, ui::mbOK);
    Busy(false);
    return false;
  }
}

}  // namespace fitting::device
