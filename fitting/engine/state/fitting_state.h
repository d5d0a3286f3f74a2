// The fitting engine's state: one object on the GUI thread that holds the
// per-side parameter tables, the toolkit objects of each side, the memory
// images kept for programming, the side status and the switches that steer
// programming, together with the session globals that the engine, the panels,
// the screens and the session storage share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "com/com.h"
#include "qel/core.h"
#include "qel/memory.h"
#include "qel/programmers.h"
#include "session_image.h"
#include "targets.h"
#include "value_texts.h"

namespace fitting {

inline constexpr int kImageMemories = 6;  // memories 6 and 7 have no device image
inline constexpr int kExtSlots = 31;
inline constexpr int kMemorySlots = 17;  // per-memory tables of the screens
inline constexpr int kViewSetMemories = 5;
inline constexpr int kHX910ExtKeys = 35;
// The HX910 panel numbers its ext settings after its family's controller list
// of 28 values; the family's libraries list 27, the same without the last, so
// the map holds for both (the one index past the list reaches nothing).
inline constexpr bool HX910ExtMapFits(long extCount) { return extCount == 27 || extCount == 28; }
// Panel ext index -> the list's, -1 where it has none.
inline constexpr std::array<int32_t, kHX910ExtKeys> kHX910ExtIndexMap = {0,  1,  2,  3,  4,  5,  7,  9,  10, 11, 12, 13,
                                                                         14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                                                         26, -1, -1, -1, -1, -1, -1, 27, -1, -1, -1};
inline constexpr int32_t kNoParamValue = -99;
inline constexpr int32_t kKeepExtValue = -999;  // in ext slot 8: leave the product's value
inline constexpr int kExtBaseFixed = 200;
inline constexpr int kChannelsForInlineExt = 9;

using ParamRow = std::array<int32_t, kRowValues>;
using ParamSide = std::array<ParamRow, kMemories>;
using ParamTable = std::array<ParamSide, kSides>;

void ClearTable(ParamTable& table);
void ClearSide(ParamTable& table, int side);
// All 8 rows of one side at once.
void CopySide(const ParamTable& from, ParamTable& to, int side);
// Where the ext values start in a row: 200, or right behind the IntParameters
// for products with 9 or more channels.
int ExtBase(int intParameterCount, int numChannels);

// The read's timing marks: up to 41 intervals in seconds. Marks after the 41st
// are counted, not stored.
class ReadTimingLog {
 public:
  static constexpr int kCapacity = 41;
  void Reset(double nowSeconds);
  void Mark(double nowSeconds);
  int Count() const { return count_; }
  int Dropped() const { return dropped_; }
  std::span<const double> Intervals() const { return {intervals_.data(), static_cast<std::size_t>(count_)}; }

 private:
  double start_ = 0;
  std::array<double, kCapacity> intervals_{};
  int count_ = 0;
  int dropped_ = 0;
};

// The operations that the engine calls on a side's HX420 or HX860 panel, in
// their slot order; empty in the base.
class TCtrlRurBin {
 public:
  virtual ~TCtrlRurBin() = default;
  // One step of the selected crossover or EQ slider toward the mouse; the
  // vertical drag acts only between yFrom and yTo.
  virtual void ResponseChartDrag(int /*x*/, int /*y*/, double /*yFrom*/, double /*yTo*/, int& /*lastX*/,
                                 int& /*lastY*/) {}
  virtual void LoadControls() {}
  virtual void HideTabs() {}
  virtual void TranslateTexts() {}
};

// The HX910 panel's operations of the same roles.
class THX910Bin {
 public:
  virtual ~THX910Bin() = default;
  virtual void LoadControls(bool all) = 0;
  virtual void TranslateTexts() = 0;
  virtual void HideHX910Tabs() = 0;
};

class FittingState {
 public:
  FittingState();

  // Program settings read by many Parts.
  int CompanyIdNo = 0;
  std::function<bool(int)> FeatureSwitch = [](int) { return false; };

  // Sides and memories.
  static constexpr std::array<const char*, 2> SideNames = {"Left", "Right"};
  static constexpr std::array<int, 2> OtherSide = {1, 0};
  uint8_t CurrentSide = 0;
  std::array<int16_t, kSides> CurrentMemory{0, 0};
  std::array<int16_t, kSides> LastMemoryIndex{};

  // Parameter tables.
  ParamTable WorkParams{};
  ParamTable DeviceParams{};
  ParamTable BaselineParams{};
  ParamTable ViewSet1Params{};
  ParamTable ViewSet2Params{};
  ParamTable OtherSessionParams{};
  std::array<ParamIndexRow, kSides> ParamIndexMap{};
  std::array<std::array<int8_t, kExtSlots>, kSides> ExtParamSlots{};
  // Whether an HX910 side's ext indexes go through the HX910 panel's map.
  std::array<bool, kSides> ExtIndexMapOn{};

  // Toolkit objects; replacing one releases the previous.
  com::ComPtr<ICore2> CoreObject;
  com::ComPtr<IProgrammer> ActiveProgrammer;
  bool ProgrammerOpen = false;
  int16_t ProgrammerHoldState = 0;
  int ProgrammerKind = 1;
  int SavedProgrammerKind = 1;
  // The library and product of each side; typed as the product interfaces once
  // the product libraries provide them.
  std::array<com::ComPtr<IDispatch>, kSides> SideLibraries;
  std::array<com::ComPtr<IDispatch>, kSides> SideProducts;

  // Memory images; a memory outside 0..5 or a side outside 0..1 is a
  // std::out_of_range.
  com::ComPtr<IMemory2>& InitMemoryImage(int side);
  com::ComPtr<IMemory2>& ReadMemoryImage(int side, int memory);
  com::ComPtr<IMemory2>& WrittenMemoryImage(int side, int memory);
  com::ComPtr<IMemory2>& BurnedMemoryImage(int side, int memory);
  // Releases the written, burned and control images of a side; the read
  // images stay.
  void ReleaseSideImages(int side);

  // Side status.
  std::array<int32_t, kSides> SideState{};
  std::array<bool, kSides> SideSelection{};
  std::array<int16_t, kSides> SideInitialised{};
  std::array<int32_t, kSides> ProductFormCode{};
  std::array<std::array<int32_t, kMemorySlots>, kSides> MemoryIndicatorLevels{};
  std::string SerialNoL, SerialNoR;
  // The control memory's serial of the processor each side was read from; -1
  // when unknown. A side is never programmed on a processor of another serial.
  std::array<int64_t, kSides> ReadSerialIds{-1, -1};
  std::string LoadedSerialNoL, LoadedSerialNoR;
  std::array<int32_t, kSides> VCAttenuation{};
  std::array<bool, kSides> SideMuted{};
  std::array<bool, kSides> SideFitLocked{};
  std::array<bool, kSides> ExtraMemoryValid{};
  std::array<int16_t, kSides> UnburnedChanges{};
  std::array<bool, kSides> CommonSettingsPending{};
  std::array<bool, kSides> SideUsesI2C{};
  uint8_t SingleSideLayout = 0;
  bool UpdatingControls = false;
  std::array<int32_t, kSides> DevStatChoice{};
  std::array<TDeviceCodes, kSides> DetectedDeviceCodes{};
  bool RereadRequested = false;
  bool ReadWithoutStatusWindow = false;
  // The quick fit chosen per memory after the read; -1 for none.
  std::array<std::array<int32_t, 4>, kSides> QuickFitPrograms{{{-1, -1, -1, -1}, {-1, -1, -1, -1}}};
  std::array<bool, kSides> SideHasDetail11Code3{}, SideHasDetail11Code1{}, SideHasDetail43{}, SideHasDetail82{};
  std::array<std::array<uint8_t, 65>, kSides> ScratchRecords{};

  // Programming switches.
  bool AutoProgram = true;
  bool BurnFlag = false;
  bool ProgramAllMemories = false;
  bool DeviceCommandBusy = false;
  // Set while an HX910 panel repeats a wizard entry for the linked other
  // side; write-both and mute wait until it is done.
  bool LinkedApplyInProgress = false;

  ReadTimingLog ReadTiming;

  // The session and its mirrors.
  TSessionImage SessionImage{};
  std::array<std::array<AudiogramRow, 2>, kSides> WorkAudiogram{};
  std::array<int32_t, kSides> UclValues{};
  std::array<TDeviceCodes, kSides> BaselineDeviceCodes{};
  std::array<int16_t, kSides> BaselineLastMemoryIndex{};
  std::array<std::array<std::array<int32_t, 9>, 2>, kSides> InSituValues{};
  std::array<std::array<int32_t, kMemorySlots>, kSides> MemoryAutofitTargets{};
  std::array<std::array<uint8_t, 5>, kSides> FittingScreenFlags{};
  std::string ClientDisplayName;
  std::string SessionDateText;
  double LastSessionTime = 0;
  int ClientAgeMonths = 0;
  bool SessionModified = false;
  bool SavePending = false;
  bool SessionRecordReady = false;

  // View sets of the top panel (only memories 0 to 4 have them).
  std::array<bool, kSides> ViewSet2Active{};
  std::array<std::array<bool, kViewSetMemories>, kSides> ViewSet1Stored{};
  std::array<std::array<bool, kViewSetMemories>, kSides> ViewSet2Stored{};
  std::array<std::array<std::array<int32_t, 2>, kMemorySlots>, kSides> ViewSetAutofitTargets{};

  // Targets.
  std::array<TargetRows, kSides> Targets{};
  // The input levels of the target rows; the fitting screen's high-input
  // choice sets the third to 80 or to -1 (hidden).
  std::array<int32_t, 3> TargetInputLevels{40, 65, 90};
  std::array<TargetShown, kSides> TargetPointShown{};
  int8_t DeviceTargetOffset = -1;
  bool AssrcTargetRule = false;
  bool AssrSwitchPending = false;
  // The relation row text of a model's target corrections (detail type 29 or 31).
  std::function<std::optional<std::string>(int model, int detailType)> TargetCorrectionText;
  // The side product's response model for the families whose target it gives.
  std::function<ProductResponse*(int side)> ProductResponseOf;

  // Values the chip panels set and read.
  ValueTexts Texts;
  std::string UserDecimalSeparator = ".";
  std::array<int32_t, 3> CrossoverFrequencies{};
  std::array<int32_t, kSides> CrossoverHandleCount{};
  std::array<bool, kSides> EqDragAllowed{};
  std::array<int32_t, kSides> InputModeParamIndex{};
  std::array<int32_t, kHX910ExtKeys> HX910ExtKeyMap = kHX910ExtIndexMap;
  std::array<bool, kSides> UsesDigitalVC{};
  bool LivePolarPlotMode = false;
  bool PanelResizeSuppressed = false;
  std::array<TCtrlRurBin*, kSides> CtrlPanels{};
  // The ParamID of the crossover whose marker is being dragged, per side.
  std::array<int32_t, kSides> XoverHandleParam{};
  // The channel chosen on a panel's channel page, per side.
  std::array<int32_t, kSides> ChannelViewChoice{};
  // With linked sides a panel repeats a change on the other side; the second
  // flag stops the repetition from coming back.
  bool SidesLinked = false;
  bool MirrorInProgress = false;
  std::array<bool, kSides> VolumeRangeShown{};
  // The channel count of each side's product, as its panel was created.
  std::array<int32_t, kSides> ChannelCount{4, 4};
  bool ProgramClosing = false;
  // Whether the side shows the external volume-control switch.
  std::array<bool, kSides> SideHasDT46{};
  // The HX910 panel's side flags: the device's feature 4 (telecoil), the last
  // state of its EQ "all" box, whether that box was set up since the fitting
  // screen opened (the screen clears it on close), and the DAI input.
  std::array<bool, kSides> SideHasFeature4{};
  std::array<bool, kSides> EqAllChecked{};
  std::array<bool, kSides> PanelShownOnce{};
  std::array<bool, kSides> DAIAvailable{};

  // The panels' names of values kept above.
  auto& ChannelCurveLast() { return CrossoverHandleCount; }
  auto& EqBandDrag() { return EqDragAllowed; }
  auto& InputParamIndex() { return InputModeParamIndex; }
  auto& ExtIndexMap() { return HX910ExtKeyMap; }
  auto& ResizeLock() { return PanelResizeSuppressed; }
  auto& MemIndicatorLevels() { return MemoryIndicatorLevels; }
  // The ext parameter kept in a memory slot; -1 for none (stored as 255).
  int MemoryExtIndex(int side, int slot) const {
    const int8_t v = ExtParamSlots.at(side).at(slot);
    return v < 0 || static_cast<uint8_t>(v) == 255 ? -1 : v;
  }
  std::array<THX910Bin*, kSides> HX910Panels{};

  // Whether a memory holds settings: one of its first 51 values above 0 (in
  // the working or the baseline table), and, unless skipped, the side still
  // carries the device codes of the baseline.
  bool MemoryInUse(int side, int memory, bool skipCodeTest = true, bool useWorking = true) const;

  // The ext slot's position in a row of the side's table.
  int ExtSlotPosition(int intParameterCount, int numChannels, int slot) const;

  // Recomputes the side's targets from its working audiogram.
  void CalcTargets(int side);

  // Fills the side's map from its product's IntParameters.
  void RebuildParamIndexMap(int side, IParameters* intParameters);

 private:
  std::array<com::ComPtr<IMemory2>, kSides> initImages_;
  std::array<std::array<com::ComPtr<IMemory2>, kImageMemories>, kSides> readImages_, writtenImages_, burnedImages_;
};

}  // namespace fitting
