/*
 * Moves fittings between the host's actions and the module's session state. Loading picks one
 * action per ear, decodes its private data into both the stored record in g_ and the working state
 * in st_, and reads the audiogram. Saving compares those two to see whether the device changed,
 * then writes one or two new actions for each ear that has a device. Loading therefore has to come
 * before saving, and the stored record must be replaced only after that comparison. Another
 * routine opens the host's journal module.
 */
#include "noah_exchange.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "toolkit_call.h"
#include "ui/device_sinks.h"

namespace noah::module {

namespace {

using records::TNoahFittingRecord;

// Gives 0 for an empty action or one without a type, so callers can compare codes without testing
// first. A failed host call still raises.
SHORT CodeOf(const Action& action) {
  if (!action) return 0;
  const DataType type = action.Type();
  return type ? type.Code() : 0;
}

// The last action of the list with that code; the fallback when none.
Action LastOfCode(const Actions& list, SHORT code, Action fallback = {}) {
  // Items count from 1, and a later match replaces an earlier one: with codes 1, 131, 1 and a
  // search for 1, the third item is returned.
  for (LONG i = 1; i <= list.Count(); ++i)
    if (Action a = list.Item(i); CodeOf(a) == code) fallback = std::move(a);
  return fallback;
}

// Takes a side, not an ear, so callers translate with kEarToSide first. It returns a reference,
// which lets loading write the serial number through it.
std::string& SerialOf(fitting::FittingState& st, int side) { return side == 0 ? st.SerialNoL : st.SerialNoR; }

QString EarName(int ear) { return ear == 0 ? QStringLiteral("left") : QStringLiteral("right"); }

// A view without a copy: the QByteArray must outlive the span and stay unchanged while it is used.
std::span<const uint8_t> Bytes(const QByteArray& data) {
  return {reinterpret_cast<const uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}
QByteArray ToQBytes(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QString UnknownDeviceMessage(int ear) {
  return QStringLiteral("The fitting record of the %1 ear is for a device this installation does not know.")
      .arg(EarName(ear));
}

// One instance for the whole process, built on the first call.
ModuleGlobals& Globals() {
  static ModuleGlobals globals;
  return globals;
}

// Assigning a fresh value drops the host actions held there now, not at process exit. The object
// itself stays, so references from Globals() remain valid.
void ReleaseGlobals() { Globals() = ModuleGlobals{}; }

// ---- Record <-> globals ------------------------------------------------------

void NoahExchange::UnpackRecord(int ear, const TNoahFittingRecord& rec) {
  // The namespace must be written out: inside the class the plain name finds the member, which
  // hides the free function.
  module::UnpackRecord(st_, g_.Session, ear, rec);
}

TNoahFittingRecord NoahExchange::PackRecord(int ear) { return module::PackRecord(st_, g_.Session, ear); }

// Overwrites the record that DeviceChanged compares with, so WritePass has to ask that question
// before calling this.
void NoahExchange::PackNoahFittingRecord(int ear) { g_.NoahRecords[ear] = PackRecord(ear); }

bool NoahExchange::HasDevice(int ear) const { return st_.SessionImage.DeviceCodes[kEarToSide[ear]][0] > 0; }

// One difference among the four codes is enough, and their order counts: 5, 0, 0, 0 against 0, 5,
// 0, 0 is a change.
bool NoahExchange::DeviceChanged(int ear) const {
  const auto& codes = st_.SessionImage.DeviceCodes[kEarToSide[ear]];
  for (int i = 0; i < 4; ++i)
    if (int32_t(codes[i]) != g_.NoahRecords[ear].DeviceCodes[i]) return true;
  return false;
}

// ---- Load --------------------------------------------------------------------

void NoahExchange::ClearSessionData() {
  g_.NoahRecords = {};
  g_.Session = {};
  fitting::TSessionImage& image = st_.SessionImage;
  // These zeros are only a starting state; ReadNoahAudiogram later puts kNoLevel or real levels in
  // rows 0 and 1.
  for (auto& side : image.Audiogram)
    for (auto& row : side) row.fill(0);
  image.DeviceCodes = {};
  image.SideDeviceInfo = {};
  image.Binaural = 0;
  image.ClientFlags = 0;
  // Only row 1 is cleared, the one ReadNoahAudiogram fills; other rows keep their values.
  for (auto& side : image.ExtraAudiometry) side[1].fill(0);
  st_.MemoryIndicatorLevels = {};
  st_.MemoryAutofitTargets = {};
  for (auto& side : st_.WorkParams)
    for (auto& row : side) row.fill(0);
}

// At start-up everything is read anew. A later call with an opened action refreshes the audiogram
// only and leaves ear actions and records alone, unless RefreshNoahAudiogram has to fall back to
// the client search.
void NoahExchange::LoadNoahSession(bool startUp) {
  if (startUp) {
    ClearSessionData();
    g_.EarActions = {};
    g_.DeviceActions = {};
  }
  const Action opened = host_.OpenedAction();
  if (!opened) {
    SearchNoahClient();
  } else {
    if (startUp) {
      const SHORT code = CodeOf(opened);
      // The opened action fixes one ear, and the other ear gets its nearest match in time. If it
      // matches neither ear, both stay empty, no related audiogram is found and NoAudiogram is
      // set.
      for (int ear = 0; ear < 2; ++ear) {
        if (!CodeOfEar(code, ear)) continue;
        g_.EarActions[ear] = opened;
        g_.EarActions[1 - ear] = FindOtherEarAction(1 - ear, opened);
        break;
      }
      // The order matters: device actions are derived from the ear actions just chosen.
      SetDeviceActions();
      ReadEarRecords();
    }
    Action audiogram;
    // The result so far is passed on as the fallback, so the audiogram of ear 1 wins if it has one
    // and that of ear 0 stands otherwise.
    for (const Action& ear : g_.EarActions)
      if (ear) audiogram = LastOfCode(ear.Related(), kAudiogram, audiogram);
    if (startUp)
      ReadNoahAudiogram(audiogram);
    else
      RefreshNoahAudiogram();
  }
  for (int side = 0; side < fitting::kSides; ++side) {
    // The baseline is taken after the records are unpacked, and at start-up only, so a later
    // refresh does not move it.
    if (startUp) {
      st_.BaselineParams[side] = st_.WorkParams[side];
      st_.BaselineDeviceCodes[side] = st_.SessionImage.DeviceCodes[side];
    }
    st_.WorkAudiogram[side][0] = st_.SessionImage.Audiogram[side][0];
    st_.WorkAudiogram[side][1] = st_.SessionImage.Audiogram[side][1];
    if (st_.FeatureSwitch(26) && host_.HasTopPanel(side)) host_.ShowTopPanel(side);
  }
}

void NoahExchange::SetDeviceActions() {
  for (int ear = 0; ear < 2; ++ear) {
    // Emptied first, so an ear without an action does not keep the device action of an earlier
    // load.
    g_.DeviceActions[ear] = Action();
    const Action& action = g_.EarActions[ear];
    if (!action) continue;
    // The ear's action may itself be the device record. Otherwise the device record is looked for
    // among its related actions, where WritePass puts it.
    if (CodeOf(action) == kNoahDeviceCodes[ear]) {
      g_.DeviceActions[ear] = action;
      continue;
    }
    g_.DeviceActions[ear] = LastOfCode(action.Related(), kNoahDeviceCodes[ear]);
  }
}

void NoahExchange::ReadEarRecords() {
  for (int ear = 0; ear < 2; ++ear)
    if (g_.EarActions[ear]) ReadNoahFittingRecord(ear, g_.EarActions[ear]);
}

// Picks the action for this ear whose date is nearest to the given one, before or after it. For
// 10:00, candidates at 09:50 and 10:05 are 600000 and 300000 ms away, so 10:05 is kept. On a tie
// the earlier item in the list stays. The result is empty if no item fits.
Action NoahExchange::FindOtherEarAction(int ear, const Action& action) const {
  const QDateTime date = action.Date();
  const Actions list = action.SessionActions();
  Action kept;
  qint64 best = std::numeric_limits<qint64>::max();
  for (LONG i = 1; i <= list.Count(); ++i) {
    const Action a = list.Item(i);
    if (!CodeOfEar(CodeOf(a), ear)) continue;
    const qint64 distance = std::llabs(a.Date().msecsTo(date));
    if (!kept || distance < best) {
      kept = a;
      best = distance;
    }
  }
  return kept;
}

// Works in two sweeps over the client's sessions. The first finds the last audiogram and its
// session; the second takes ear actions from that session onwards. With audiograms in sessions 2
// and 4 of 6, only sessions 4 to 6 are searched for fittings. Without an audiogram no ear action
// is chosen, and without a client only the current session's audiogram is read.
void NoahExchange::SearchNoahClient() {
  g_.EarActions = {};
  const ModuleServer server = host_.Server();
  Action audiogram;
  if (const Client client = server.CurrentClient()) {
    const Sessions sessions = client.SessionList();
    const LONG n = sessions.Count();
    LONG from = 0;
    for (LONG s = 1; s <= n; ++s) {
      const Actions actions = sessions.Item(s).ActionList();
      for (LONG i = 1; i <= actions.Count(); ++i)
        if (const Action a = actions.Item(i); CodeOf(a) == kAudiogram) {
          audiogram = a;
          from = s;
        }
    }
    if (audiogram) {
      for (LONG s = from; s <= n; ++s) {
        const Actions actions = sessions.Item(s).ActionList();
        for (LONG i = 1; i <= actions.Count(); ++i) {
          const Action a = actions.Item(i);
          const SHORT code = CodeOf(a);
          for (int ear = 0; ear < 2; ++ear) {
            if (!CodeOfEar(code, ear)) continue;
            // Each later match replaces both ears, so the pair comes from one action and its own
            // session list. If that list has nothing for the other ear, that ear becomes empty
            // even when an earlier session had a match.
            g_.EarActions[ear] = a;
            g_.EarActions[1 - ear] = FindOtherEarAction(1 - ear, a);
          }
        }
      }
      // Done after the sweep, so only the final pair is decoded and only its problems are shown to
      // the user.
      SetDeviceActions();
      ReadEarRecords();
    }
  } else if (const Session session = server.CurrentSession()) {
    audiogram = LastOfCode(session.ActionList(), kAudiogram);
  }
  ReadNoahAudiogram(audiogram);
}

// The current session's audiogram is preferred. The fallback does more than refresh: if it finds
// an audiogram, it also chooses the ear actions again and reads their records.
void NoahExchange::RefreshNoahAudiogram() {
  Action audiogram;
  if (const Session session = host_.Server().CurrentSession()) audiogram = LastOfCode(session.ActionList(), kAudiogram);
  if (audiogram)
    ReadNoahAudiogram(audiogram);
  else
    SearchNoahClient();
}

void NoahExchange::ReadNoahFittingRecord(int ear, const Action& action) {
  // Only the low byte of the creator code is compared: 0x00C400C4 gives 0xC4, which is 196 and
  // passes. Actions of other makers are skipped without a message, as their private data has
  // another layout.
  if ((action.CreatorCode() & 0xFF) != kMakerCode || !CodeOfEar(CodeOf(action), ear)) return;
  const std::optional<QByteArray> data = action.PrivateData();
  // Missing and empty data are treated alike here: the ear keeps its present state.
  if (!data || data->isEmpty()) return;
  // Decoded into a local first, so a refused record cannot leave half its fields in the shared
  // state.
  TNoahFittingRecord rec;
  std::string_view field;
  const records::RecordRefusal refusal = records::DecodeFittingRecord(Bytes(*data), rec, &field);
  if (refusal != records::RecordRefusal::None) {
    // Nothing of a damaged record is taken: the ear starts empty, so the next
    // save writes a device record and a fitting record again.
    g_.NoahRecords[ear] = {};
    UnpackRecord(ear, TNoahFittingRecord{});
    QString why;
    switch (refusal) {
      case records::RecordRefusal::TooShort:
        why = QStringLiteral("it holds %1 bytes, not %2").arg(data->size()).arg(records::kFittingRecordSize);
        break;
      case records::RecordRefusal::MemoryCount:
        why = QStringLiteral("its memory count is outside 0 to %1").arg(records::kMaxMemoryCount);
        break;
      default:
        why = QStringLiteral("%1 is out of range").arg(QString::fromLatin1(field.data(), qsizetype(field.size())));
    }
    host_.ShowMessage(QStringLiteral("The fitting record of the %1 ear of %2 stored in the host is damaged: %3. "
                                     "It was not used.")
                          .arg(EarName(ear), action.Date().toString(QStringLiteral("yyyy-MM-dd hh:mm")), why));
    return;
  }
  // The stored record and the working state are set together because DeviceChanged compares them;
  // updating only one could look like a device change.
  g_.NoahRecords[ear] = rec;
  UnpackRecord(ear, rec);
  // Another installation's device: the fitting is kept as it is, and the
  // screens meet codes their tables do not have.
  if (HasDevice(ear) && !host_.KnowsDevice(kEarToSide[ear])) host_.ShowMessage(UnknownDeviceMessage(ear));
  // Covers both ears, although only one was read. A positive value becomes 0 in the record and the
  // image alike; zero and negative values stay.
  for (int e = 0; e < 2; ++e) {
    if (g_.NoahRecords[e].SideDeviceInfo[1] <= 0) continue;
    g_.NoahRecords[e].SideDeviceInfo[1] = 0;
    st_.SessionImage.SideDeviceInfo[kEarToSide[e]][1] = 0;
  }
  try {
    ReadSerialFromDescriptor(ear, action);
  } catch (const fitting::ToolkitError&) {
    // The serial number is shown only; the fitting stands without it.
  }
}

// The descriptor sits in the public data of the device record, which is either this action or the
// first match among its related ones. If there is none, or it holds no serial number, the present
// serial number is left as it is.
void NoahExchange::ReadSerialFromDescriptor(int ear, const Action& action) {
  Action source;
  if (CodeOf(action) == kNoahDeviceCodes[ear]) {
    source = action;
  } else {
    const Actions related = action.Related();
    for (LONG i = 1; i <= related.Count() && !source; ++i)
      if (const Action a = related.Item(i); CodeOf(a) == kNoahDeviceCodes[ear]) source = a;
  }
  if (!source) return;
  const std::optional<QByteArray> data = source.PublicData();
  if (!data) return;
  if (const std::optional<std::string> serial = records::SerialFromDescriptor(Bytes(*data)))
    SerialOf(st_, kEarToSide[ear]) = *serial;
}

void NoahExchange::ReadNoahAudiogram(const Action& action) {
  fitting::TSessionImage& image = st_.SessionImage;
  // Filled with kNoLevel before anything else, so a missing audiogram shows as "not measured" and
  // not as levels of 0.
  for (int side = 0; side < fitting::kSides; ++side) {
    image.Audiogram[side][0].fill(records::kNoLevel);
    image.Audiogram[side][1].fill(records::kNoLevel);
    image.ExtraAudiometry[side][1].fill(records::kNoLevel);
  }
  g_.AudiogramAction = Action();
  g_.NoAudiogram = false;
  if (!action) {
    g_.NoAudiogram = true;
    return;
  }
  // Kept for saving: SaveFittingToNoah refuses to write without it, and WritePass relates new
  // actions to it.
  g_.AudiogramAction = action;
  const DataType type = action.Type();
  // Data already in format 200 is read directly. For another format, or an action without a type,
  // the host is asked to convert.
  const std::optional<QByteArray> data =
      type && type.Format() == kAudiogramFormat ? action.PublicData() : action.ConvertTo(kAudiogramFormat).PublicData();
  // Null data goes to the reader as an empty span.
  const records::AudiogramReading reading = records::ReadAudiogram200(data ? Bytes(*data) : std::span<const uint8_t>());
  for (int side = 0; side < fitting::kSides; ++side) {
    image.Audiogram[side][0] = reading.Rows[side][0];
    image.Audiogram[side][1] = reading.Rows[side][1];
    // The second curve list is the uncomfortable-level row.
    image.ExtraAudiometry[side][1] = reading.Rows[side][2];
    g_.Session.AirMarkerCodes[side] = reading.AirMarkerCodes[side];
    g_.Session.BoneMarkerCodes[side] = reading.BoneMarkerCodes[side];
    // Targets are calculated before the redraw, which would otherwise show those of the previous
    // audiogram.
    if (host_.HasTopPanel(side)) {
      st_.CalcTargets(side);
      host_.RedrawTargets(side);
    }
  }
}

// ---- Save --------------------------------------------------------------------

bool NoahExchange::SaveFittingToNoah(const QDateTime& now) {
  // False means that nothing was written for lack of an audiogram. True does not promise a new
  // action, since an ear without a device is skipped.
  if (!g_.AudiogramAction) return false;
  // Both ears get the same date, so FindOtherEarAction later sees a distance of 0 between them. An
  // error on ear 0 ends the save before ear 1.
  WriteNoahFittingAction(0, now);
  WriteNoahFittingAction(1, now);
  return true;
}

void NoahExchange::WriteNoahFittingAction(int ear, const QDateTime& time) {
  if (!HasDevice(ear)) return;
  // After a device change the first pass writes the device record and returns true, and the second
  // writes the fitting record that refers to it. Without a change one pass is enough. The second
  // result is ignored, so there are never more than two.
  if (WritePass(ear, time)) WritePass(ear, time);
}

bool NoahExchange::WritePass(int ear, const QDateTime& time) {
  // A pass that fails leaves the ear as it was, so that the next save writes
  // what this one did not.
  const TNoahFittingRecord record = g_.NoahRecords[ear];
  // This copy and the one above are what the catch block puts back.
  const Action deviceAction = g_.DeviceActions[ear];
  try {
    const ModuleServer server = host_.Server();
    const int side = kEarToSide[ear];
    const DataType type = server.NewDataType();
    // Must be settled before PackNoahFittingRecord replaces the stored codes; asked afterwards, it
    // would compare the state with its own copy.
    const bool changed = DeviceChanged(ear);
    const SHORT code = changed ? kNoahDeviceCodes[ear] : kNoahFittingCodes[ear];
    type.SetCode(code);
    if (changed) {
      type.SetFormat(kNewDeviceFormat);
      type.SetNewDevice(kNewDeviceMark);
      // The old device no longer applies; the new device record takes this place once the host's
      // list holds it.
      g_.DeviceActions[ear] = Action();
    } else {
      type.SetFormat(0);
    }
    PackNoahFittingRecord(ear);
    const Action action = server.NewAction();
    action.SetDate(time);
    action.SetModifiedDate(time);
    const Actions related = action.Related();
    // LoadNoahSession finds the audiogram again through this relation.
    if (g_.AudiogramAction) related.Add(g_.AudiogramAction);
    // Only a fitting record refers to a device record, and SetDeviceActions follows this link when
    // loading.
    if (!changed && g_.DeviceActions[ear]) related.Add(g_.DeviceActions[ear]);
    const int label = changed ? kDeviceLabels[ear] : kFittingLabels[ear];
    action.SetDescription(QString::fromStdString(host_.LabelText(label) + " - " + host_.DeviceDescription(side, true)));
    action.SetNewFitting(1);
    // The type has to be set before BuildNoahActionDescriptor, which reads the code back from the
    // action.
    action.SetType(type);
    action.SetPrivateData(ToQBytes(records::EncodeFittingRecord(g_.NoahRecords[ear])));
    BuildNoahActionDescriptor(ear, action);
    const Session session = server.CurrentSession();
    // Thrown before the action is added to any list, and the catch block then restores the ear.
    if (!session) throw fitting::ToolkitError(E_FAIL, "No session is open in the host.");
    const Actions list = session.ActionList();
    list.Add(action);
    // Read back from the end of the list, where the new action is expected, so that the fitting
    // pass relates to the host's own entry.
    if (code == kNoahDeviceCodes[ear]) g_.DeviceActions[ear] = list.Item(list.Count());
    return changed;
  } catch (...) {
    g_.NoahRecords[ear] = record;
    g_.DeviceActions[ear] = deviceAction;
    // Passed on after the restore, so the second pass does not run and the caller learns of the
    // failure.
    throw;
  }
}

void NoahExchange::BuildNoahActionDescriptor(int ear, const Action& action) {
  // Only device records carry the public descriptor; a fitting record returns here with its public
  // data unset.
  if (CodeOf(action) != kNoahDeviceCodes[ear]) return;
  const int side = kEarToSide[ear];
  // Blanks around the serial number are removed, and it is stored as UTF-8.
  const QString serial = QString::fromStdString(SerialOf(st_, side)).trimmed();
  action.SetPublicData(
      ToQBytes(records::EncodeDescriptor(host_.DeviceDescription(side, false), serial.toUtf8().toStdString())));
}

// ---- Journal -----------------------------------------------------------------

void NoahExchange::OpenNoahJournal() {
  const ModuleServer server = host_.Server();
  fitting::ui::IPauser& pauser = host_.Pauser();
  const Modules modules = server.ModuleList();
  ModuleEntry journal;
  // The journal is recognised by its module number, and the search stops at the first match.
  for (LONG i = 1; i <= modules.Count() && !journal; ++i)
    if (const ModuleEntry e = modules.Item(i); e.ModuleNumber() == kJournalModule) journal = e;
  if (journal) {
    // Only errors from opening are turned into a message; a failure while listing the modules goes
    // to the caller.
    try {
      server.OpenModule(modules.Item(journal.Key()));
      pauser.Pause(1000);
    } catch (const fitting::ToolkitError& e) {
      host_.ShowMessage(QString::fromStdString(e.what()));
    }
  } else {
    host_.ShowMessage(QString::fromLatin1(kJournalMissing));
  }
  // Reached whether the journal opened, failed to open or was not found. Pending messages are
  // handled before the long pause.
  pauser.ProcessMessages();
  pauser.Pause(10000);
}

}  // namespace noah::module
