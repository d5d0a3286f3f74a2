// Moves the client's fitting between the host and the fitting state: finds
// each ear's latest fitting record and the audiogram at start, unpacks them,
// and on a save packs each ear into a new action of the current session.
// Everything reaches the host through the adapter; the module's screens come
// in through ExchangeHost.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "fitting_state.h"
#include "noah_adapter.h"
#include "noah_records.h"
#include "record_state.h"

namespace fitting::ui {
class IPauser;
}

namespace noah::module {

inline constexpr std::array<SHORT, 2> kNoahDeviceCodes = {129, 130};
inline constexpr std::array<SHORT, 2> kNoahFittingCodes = {131, 132};
inline constexpr int kNewDeviceFormat = 100;
inline constexpr int kNoAudiogramMessage = 109;
inline constexpr std::array<int, 2> kDeviceLabels = {40, 38};
inline constexpr std::array<int, 2> kFittingLabels = {900, 901};
inline constexpr char kJournalMissing[] = "E404 :: Journal Module not found/installed";

// The module's globals of the exchange, one object.
struct ModuleGlobals {
  std::array<records::TNoahFittingRecord, 2> NoahRecords{};
  std::array<Action, 2> EarActions, DeviceActions;
  Action AudiogramAction;
  bool NoAudiogram = false;
  ModuleSessionFields Session;
};

ModuleGlobals& Globals();
// Drops the host objects (before the module unloads).
void ReleaseGlobals();

// What the exchange needs of the host connection and the module's screens.
class ExchangeHost {
 public:
  virtual ~ExchangeHost() = default;
  virtual ModuleServer Server() = 0;
  virtual Action OpenedAction() = 0;
  virtual std::string LabelText(int id) = 0;
  virtual std::string DeviceDescription(int side, bool withSerial) = 0;
  virtual bool HasTopPanel(int side) = 0;
  // The top panel's show routine again (feature switch 26).
  virtual void ShowTopPanel(int side) = 0;
  // The side's targets were recomputed: redraw them on its top panel.
  virtual void RedrawTargets(int side) = 0;
  // A message for the user (information, OK).
  virtual void ShowMessage(const QString& text) = 0;
  // Whether this installation has the side's device in its tables.
  virtual bool KnowsDevice(int side) = 0;
  virtual fitting::ui::IPauser& Pauser() = 0;
};

// The note for a record of a device the installation does not have.
QString UnknownDeviceMessage(int ear);

class NoahExchange {
 public:
  NoahExchange(fitting::FittingState& st, ModuleGlobals& g, ExchangeHost& host) : st_(st), g_(g), host_(host) {}

  // False when nothing could be saved (no audiogram action).
  bool SaveFittingToNoah(const QDateTime& now);
  void LoadNoahSession(bool startUp);
  void ReadNoahFittingRecord(int ear, const Action& action);
  void ReadNoahAudiogram(const Action& action);
  void WriteNoahFittingAction(int ear, const QDateTime& time);
  void PackNoahFittingRecord(int ear);
  void BuildNoahActionDescriptor(int ear, const Action& action);
  void OpenNoahJournal();

  bool HasDevice(int ear) const;
  bool DeviceChanged(int ear) const;
  Action FindOtherEarAction(int ear, const Action& action) const;
  void ReadSerialFromDescriptor(int ear, const Action& action);
  void RefreshNoahAudiogram();
  void SearchNoahClient();

  // The record's fields into the side's globals and back.
  void UnpackRecord(int ear, const records::TNoahFittingRecord& rec);
  records::TNoahFittingRecord PackRecord(int ear);

  static bool CodeOfEar(SHORT code, int ear) { return code == kNoahDeviceCodes[ear] || code == kNoahFittingCodes[ear]; }

 private:
  void SetDeviceActions();
  void ReadEarRecords();
  void ClearSessionData();
  // One pass of WriteNoahFittingAction; true when a second pass is due.
  bool WritePass(int ear, const QDateTime& time);

  fitting::FittingState& st_;
  ModuleGlobals& g_;
  ExchangeHost& host_;
};

}  // namespace noah::module
