// The programming-interface link: one programmer object of the toolkit,
// created from the core's programmer catalog by name, opened on the main
// window, closed, given its serial protocol per side, and a side of the box
// prepared before each device operation, with the retry dialogs that keep a
// session alive when the box or a cable fails. GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fitting_state.h"
#include "qel/library.h"
#include "qel/products.h"
#include "qel/programmers.h"
#include "store/data_module.h"
#include "ui/device_sinks.h"
#include "ui/main_window_services.h"

namespace fitting::device {

// The item and relation lookups the link reads (the data module's, or a
// test's own rows).
class IDeviceRelations {
 public:
  virtual ~IDeviceRelations() = default;
  virtual int GetItemIdByName(int type, const std::string& name, bool english) = 0;
  virtual std::string GetItemNameAnyLang(int type, int id) = 0;
  // The DI of the first row of the key (di 0: any detail); -1 when none.
  virtual int FindRelationDetail(int mt1, int mi1, int mt2, int mi2, int mt3, int mi3, int mt4, int mi4, int dt,
                                 int di) = 0;
  // The brand's rows whose leading fields of `key` equal `values`, in key order.
  virtual std::vector<store::RelationRow> RelationRows(std::string_view key, const std::vector<int>& values) = 0;
  virtual store::MemoryCounts LoadMaxMemories(int side, const store::DeviceIds& device, int memoriesInUse) = 0;
  virtual bool SideHasFeature(const store::DeviceIds& device, int feature) = 0;
};

// The lookups on the program's data module.
class TdmRelations final : public IDeviceRelations {
 public:
  explicit TdmRelations(store::Tdm& dm) : dm_(dm) {}
  int GetItemIdByName(int type, const std::string& name, bool english) override {
    return dm_.GetItemIdByName(type, name, english);
  }
  std::string GetItemNameAnyLang(int type, int id) override { return dm_.GetItemNameAnyLang(type, id); }
  int FindRelationDetail(int mt1, int mi1, int mt2, int mi2, int mt3, int mi3, int mt4, int mi4, int dt,
                         int di) override {
    return dm_.FindRelationDetail(mt1, mi1, mt2, mi2, mt3, mi3, mt4, mi4, dt, di);
  }
  std::vector<store::RelationRow> RelationRows(std::string_view key, const std::vector<int>& values) override {
    return dm_.RelationRows(key, values);
  }
  store::MemoryCounts LoadMaxMemories(int side, const store::DeviceIds& device, int memoriesInUse) override {
    return dm_.LoadMaxMemories(side, device, memoriesInUse);
  }
  bool SideHasFeature(const store::DeviceIds& device, int feature) override {
    return dm_.SideHasFeature(device, feature);
  }

 private:
  store::Tdm& dm_;
};

// The user interface as the engine sees it; any sink may be null.
struct DeviceHost {
  ui::IUserMessages* messages = nullptr;
  ui::IWaiter* waiter = nullptr;
  ui::IPauser* pauser = nullptr;
  ui::ISidePanelsHost* panels = nullptr;
  ui::IDeviceStatusPrompt* deviceStatus = nullptr;
  ui::MainWindowServices* mainWindow = nullptr;
  IDeviceRelations* relations = nullptr;
  LONG windowHandle = 0;
  // Marker files: "skip.i2c" in the program folder, diagnostics in the current one.
  std::filesystem::path programFolder;
  std::filesystem::path currentFolder;
  std::filesystem::path userDataFolder;  // parameter dumps
  // Seconds of a steady clock for the read's timing marks (a steady clock by default).
  std::function<double()> clock;
  // Takes an undo step of the side after a transfer from its product; the
  // undo store leaves out steps while it or an autofit applies values.
  std::function<void(int side)> pushUndoStep;
};

// The message that another processor was found where a side was read.
constexpr int kOtherProcessorMessage = 39;

// The catalog name of a programmer kind; unknown kinds take the HI-PRO box.
const char16_t* ProgrammerCatalogName(int kind);

class DeviceLink {
 public:
  DeviceLink(FittingState& state, DeviceHost host) : s_(state), host_(std::move(host)) {}
  virtual ~DeviceLink() = default;

  void CloseProgrammer(bool resetSides);
  void OpenProgrammer();
  void ConnectProgrammer();
  void SetCommProtocol();
  void EnsureSideInitialised(int side);
  void ActivateSide(int side);

  // Detect and read.
  void ReadDevices(int side);
  void DetectChip(int side);
  void InitSide(int side);
  bool LoadProductLibrary(int side, int manId, int libraryId, int productId);
  bool ReadMemories(int side, int memory);
  // One memory between the working table and the side's product.
  // `checkFirst` off: the product is known to refuse what it holds, and takes the working values back.
  void TransferSessionParams(int side, int memory, bool toProduct, bool report, bool checkFirst = true);

  // Transfer and memory selection.
  void SelectMemory(int side, int memory);
  int IndexOfParamText(const std::string& text, int side, int paramId);
  int IndexOfParamValue(int value, int side, int paramId);
  bool IsExtraProgramSelected(int side) const;
  void SetupSideDefaults(int side, int firstMemory, int lastMemory, bool defaults);
  // The side product's parameters into a tab-separated file in the user data folder.
  void WriteParamDump(int side, const std::string& fileName, bool valuesOnly);
  std::string DescribeParamValue(int side, int paramId, int value);

  // Indicators, scratch area, serial texts and volume control.
  int ReadIndicatorLevel(int side, int indicator);
  void ReadScratch(int side);
  void WriteScratch(int side);
  std::string ReadSerialText(int side);
  int ReadVolumeControl(int side);
  int VolumeControlAttenuation(int side, int percent);

  // A side without a device, its product built from its device codes alone.
  void doSimStuff(int side);

  // Writing and burning.
  virtual bool ProgramMemory(int mode, int side, int memory, bool showWait);
  void WriteSideToDevice(int side, bool readBack);
  // Why the side's product refuses the values it holds; empty when it runs them.
  std::string Refusal(int side);
  void StoreCommonSettings(int side);
  void BurnCommonSettings(int side);
  void ProgramSide(int side);

  FittingState& State() { return s_; }
  DeviceHost& Host() { return host_; }
  // The held programmer as its second interface (null without one).
  com::ComPtr<IProgrammer2> Programmer2() const;
  // Creates the core when there is none; a failure raises.
  ICore2* Core();

 protected:
  // Message 37 + side with Retry and Cancel; true for Retry.
  bool AskRetry(int side);
  void ShowWait();
  void HideWait();
  void Busy(bool busy);
  void Pause(int milliseconds);
  void ProcessMessages();
  void Plain(const std::string& text);
  // WhichChip and Init of one side; returns the control memory.
  com::ComPtr<IMemory> IdentifyAndInit(int side);
  // Whether a control memory comes from the processor the side was read from.
  bool IsReadProcessor(int side, IMemory* control) const;
  // Another processor sits where the side was read: the side goes offline
  // untouched, with the message that says so.
  void RefuseOtherProcessor(int side);

  void RejectSide(int side, int messageBase);
  // Message 30 with Retry and Cancel; true for Retry.
  bool AskNoProgrammer();
  // Sends the unmute to a side the read reached, so that its mute state is
  // what the window shows.
  void Unmute(int side);
  // Brand 23 reads its memories only after the device status window.
  void ReadLateMemories(int first, int last);
  // A timing mark of the read; with the "ShowMultiReadTime" marker a text
  // with the seconds since `since`.
  void ReadMark(const std::string& timeText = {}, double since = 0);
  // A trace point of the side set-up, with the "pt.kv" marker.
  void Trace(const std::string& text);
  bool Marker(const char* name) const;
  double Now() const;
  // The side's memory count from the relation rows into the state.
  void LoadMaxMemories(int side);
  // The DI of the relation detail for the side's device codes; -1 when none.
  int DeviceDetail(int side, int detailType);
  // The ext parameter an ext slot's number addresses on the side; -1 for none.
  int ExtKey(int side, int slotValue) const;
  // Resets a memory whose stored values do not fit the product.
  void ResetMemory(int side, int memory, bool defaults);
  // The item of a ParamID in the side's IntParameters (null when the product lacks it).
  com::ComPtr<IParameter> ParamById(int side, int paramId);
  enum class Reopen { kCancelled, kReopened, kFailed, kRefused };
  Reopen ReportProgramError(int side, bool showWait);
  void ProgramOneMemory(int side, int memory);
  com::ComPtr<IProduct2> Product(int side) const;

  std::string LabelText(int id);

  FittingState& s_;
  DeviceHost host_;
  int resetDepth_ = 0;
  double readStart_ = 0;
  bool showTimes_ = false, tracePoints_ = false;
};

}  // namespace fitting::device
