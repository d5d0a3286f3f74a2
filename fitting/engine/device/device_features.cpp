/*
 * Carries out mute, indicator and data log requests for one side, working on the state shared
 * through the device link. Dialogs, the wait indicator and the panel label go through optional
 * host hooks; without a message hook a question counts as cancelled. Toolkit failures travel as
 * exceptions: muting turns them into a retry question, the log operations into numbered messages,
 * while the indicator read lets a failure to open the programmer reach its caller. A log read
 * builds the whole CSV text in memory before the file is touched, then starts the viewer on it.
 */
#include "device_features.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

#include "internal/toolkit_helpers.h"

namespace fitting::device {

namespace {

constexpr LONG kLogWords = 4;
constexpr LONG kIndicatorTones = 6;

// Destroys the arrays a product hands out.
struct OutArrays {
  // The null start lets the destructor skip slots a call never filled, and the arrays are freed on
  // early returns and exceptions alike.
  std::array<SAFEARRAY*, 5> a{};
  ~OutArrays() {
    for (SAFEARRAY* array : a)
      if (array) SafeArrayDestroy(array);
  }
};

// A null array or unreadable bounds give an empty vector, while a failing element read throws. The
// array's own bounds are used, so it need not start at 0.
std::vector<LONG> Longs(SAFEARRAY* array) {
  std::vector<LONG> out;
  LONG lo = 0, hi = -1;
  if (!array || FAILED(SafeArrayGetLBound(array, 1, &lo)) || FAILED(SafeArrayGetUBound(array, 1, &hi))) return out;
  for (LONG i = lo; i <= hi; ++i) {
    LONG v = 0;
    Check(SafeArrayGetElement(array, &i, &v));
    out.push_back(v);
  }
  return out;
}

// Shortest form that reads back as the same number, '.' as separator.
std::string General(double v) {
  char buffer[32];
  // Precision 15 in the general format drops trailing zeros and ignores the locale: 2.5 gives
  // "2.5" and 3.0 gives "3". A decimal comma would split the CSV field.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The new file takes the old one's place only once it is whole.
bool WriteWhole(const std::filesystem::path& file, const std::string& text) {
  // The temporary file sits in the same folder, so the rename stays within one file system.
  auto temporary = file;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // The flush brings out write errors such as a full disk while the stream can still be tested.
    // The scope then closes the file before it is renamed.
    if (!out || !(out << text) || !out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, file, ec);
  if (ec) std::filesystem::remove(temporary, ec);
  return !ec;
}

}  // namespace

int DeviceFeatures::Message(int id, ui::DialogType type, ui::ButtonSet buttons) {
  auto* messages = link_.Host().messages;
  // Cancel as the default ends the retry loop in MuteSide when nobody can answer.
  return messages ? messages->Message(id, type, buttons) : ui::mrCancel;
}
void DeviceFeatures::Text(const std::string& text) {
  if (auto* messages = link_.Host().messages) messages->Text(text, ui::DialogType::Warning, ui::mbOK);
}
void DeviceFeatures::Plain(const std::string& text) {
  if (auto* messages = link_.Host().messages) messages->Plain(text);
}
std::string DeviceFeatures::MessageText(int id) {
  auto* messages = link_.Host().messages;
  return messages ? messages->MessageText(id) : std::string();
}
void DeviceFeatures::ShowWait(int side) {
  // The selection is shared state and is not put back by HideWait.
  link_.State().SideSelection = {side == 0, side == 1};
  if (auto* waiter = link_.Host().waiter) waiter->ShowWaitIndicator();
}
void DeviceFeatures::HideWait() {
  if (auto* waiter = link_.Host().waiter) waiter->HideWaitIndicator();
}

// Each pass checks the side again, because initialising it or answering Cancel can set its state
// to 0. The loop ends on success, on Cancel, or when the side has no state or no mutable product.
void DeviceFeatures::MuteSide(int side) {
  FittingState& s = link_.State();
  // Retry is a loop: any number of answers keeps the stack flat.
  for (;;) {
    const int form = s.ProductFormCode.at(side);
    if (s.SideState[side] == 0 || form < 1 || form > 59) return;
    link_.EnsureSideInitialised(side);
    if (s.SideState[side] == 0) return;  // cancelled, or another processor found
    if (form >= 30 && form <= 49) {
      Plain("Product not defined for mute function!");
      return;
    }
    try {
      Check(MuteThrough(s.SideProducts[side].Get(), link_.Programmer2().Get(), side, s.SideMuted[side]));
      return;
    } catch (const ToolkitError&) {
      HideWait();
      // Side 0 asks with message 37 and side 1 with message 38.
      const bool retry = Message(37 + side, ui::DialogType::Confirmation, ui::mbRetryCancel) == ui::mrRetry;
      if (retry) {
        if (s.ActiveProgrammer) s.ActiveProgrammer->Close();
        // Dropping the programmer makes the retry start without the one that failed; its Close
        // result is ignored for the same reason.
        s.ActiveProgrammer.Reset();
        com::TakeErrorDescription();
        link_.EnsureSideInitialised(side);
      } else {
        // Cancel gives the side up: with state 0, a later MuteSide returns at once.
        s.SideState[side] = 0;
      }
      if (auto* panels = link_.Host().panels) panels->ShowSimulationLabel(side);
      if (!retry) return;
    }
  }
}

void DeviceFeatures::OpenForIndicators() {
  FittingState& s = link_.State();
  if (!s.ActiveProgrammer) throw ToolkitError(E_POINTER, "");
  if (s.ProgrammerOpen) return;
  const LONG window = link_.Host().windowHandle;
  // A failed open is tried once more, and only the second failure throws.
  if (FAILED(s.ActiveProgrammer->Open(window))) Check(s.ActiveProgrammer->Open(window));
  link_.SetCommProtocol();
}

// The state must be exactly 2, otherwise the programmer is not touched. A missing interface or a
// failed call gives 0, but a programmer that cannot be opened throws.
int DeviceFeatures::ReadIndicator2Level(int side, int indicator) {
  FittingState& s = link_.State();
  if (s.SideState.at(side) != 2) return -1;
  OpenForIndicators();
  // The product of the side addressed, whichever side is current.
  auto product = s.SideProducts[side].As<ITempraProduct2>();
  if (!product) return 0;
  OutArrays out;
  INT setting = 0;
  if (FAILED(product->GetIndicator2Safe(link_.Programmer2().Get(), static_cast<EarConstants>(side), indicator,
                                        kIndicatorTones, &out.a[0], &setting, &out.a[1], &out.a[2]))) {
    com::TakeErrorDescription();
    return 0;
  }
  return setting;
}

void DeviceFeatures::ClearDataLog(int side) {
  ShowWait(side);
  try {
    auto product = link_.State().SideProducts.at(side).As<ICorsiveProduct5>();
    // A product without this interface takes the same path as a failed reset and ends in message
    // 53.
    if (!product) throw ToolkitError(E_NOINTERFACE, "");
    Check(product->ResetLog(link_.Programmer2().Get(), static_cast<EarConstants>(side)));
    HideWait();
    Message(52, ui::DialogType::Information, ui::mbOK);
  } catch (const std::exception&) {
    com::TakeErrorDescription();
    HideWait();
    Message(53, ui::DialogType::Warning, ui::mbOK);
  }
}

std::filesystem::path DeviceFeatures::LogFolder() const { return link_.Host().userDataFolder / "Trailog Data"; }

// The caller must tell two outcomes apart: an empty text means the user has already been told and
// the wait indicator is hidden, while an exception leaves both to the caller.
std::string DeviceFeatures::LogText(int side, int version) {
  FittingState& s = link_.State();
  auto product = s.SideProducts[side].As<ICorsiveProduct7>();
  if (!product) throw ToolkitError(E_NOINTERFACE, "");
  OutArrays words;
  VARIANT_BOOL flag = VARIANT_FALSE;
  com::ComPtr<IDataLog> log;
  Check(product->ReadLogSafe(link_.Programmer2().Get(), static_cast<EarConstants>(side), kLogWords, &words.a[0], &flag,
                             log.Out()));
  // The flag only brings up a warning; the entries are still written out.
  if (flag != VARIANT_FALSE) {
    HideWait();
    Message(55, ui::DialogType::Warning, ui::mbOK);
  }
  LONG n = 0;
  if (log) Check(log->get_Count(&n));
  // A missing log leaves the count at 0, so it is treated like a log with a single entry: nothing
  // to write.
  if (n < 2) {
    HideWait();
    Message(57, ui::DialogType::Information, ui::mbOK);
    return {};
  }

  std::string text = version == 2 ? "--Version 2.0--\r\n" : "--Version 5.0--\r\n";
  for (LONG i = 0; i < n; ++i) {
    com::ComPtr<IDataLogEntry> item;
    Check(log->get_Item(i, item.Out()));
    auto entry = item.As<IDataLogEntry2>();
    if (!entry) throw ToolkitError(E_NOINTERFACE, "");
    LONG time = 0, battery = 0, leq = 0, ec = 0;
    INT memory = 0;
    double vc = 0;
    Check(entry->get_TimeStamp(&time));
    Check(entry->get_LogBattLevel(&battery));
    Check(entry->get_LogMemory(&memory));
    Check(entry->get_LogVC(&vc));
    Check(entry->get_LogLEQ(&leq));
    Check(entry->get_LogEC(&ec));
    // One line an entry, for example "100,50,1,2.5,60,3" for time, battery, memory, VC, LEQ and
    // EC. The line ends are written out in full because the file is opened in binary mode.
    text += std::to_string(time) + "," + std::to_string(battery) + "," + std::to_string(memory) + "," + General(vc) +
            "," + std::to_string(leq) + "," + std::to_string(ec) + "\r\n";
  }
  const auto counters = Longs(words.a[0]);
  const std::size_t shown = version == 2 ? 4 : 6;
  // Checked before indexing: version 2 needs four counters and version 5 needs six. Too few
  // throws, so no file is written.
  if (counters.size() < shown) throw std::out_of_range("data log counters");
  for (std::size_t i = 0; i < shown; ++i) text += (i ? "," : "") + std::to_string(counters[i]);
  text += "\r\n";

  auto general = s.SideProducts[side].As<IProduct>();
  if (!general) throw ToolkitError(E_NOINTERFACE, "");
  const LONG interval = ValueOf(Item(ExtParameters(general.Get()).Get(), com::Variant::Str(u"LogInterval")).Get());
  // The value is an index, so 3 writes 14. A negative value becomes a huge index in the cast, and
  // at() throws for it as for anything above 11.
  text += std::to_string(LogIntervalValues.at(static_cast<std::size_t>(interval))) + "\r\n";
  return text;
}

void DeviceFeatures::ReadDataLog(int side) {
  const auto folder = LogFolder();
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) std::filesystem::create_directories(folder, ec);
  // A folder that could not be made is reported but does not stop the read; the write then fails
  // and reports itself.
  if (!std::filesystem::exists(folder, ec)) Text(folder.string() + " " + MessageText(54));
  ShowWait(side);
  const int form = link_.State().ProductFormCode.at(side);
  // Form 11 gives version 2 and form 52 version 5; any other family, such as form 1, ends below
  // without a message.
  const int version = form >= 10 && form <= 29 ? 2 : form >= 50 && form <= 59 ? 5 : 0;
  if (version == 0) {
    HideWait();
    return;
  }
  const auto csv = folder / "Trailog.csv";
  try {
    // The file is written only once the whole log is read, so a failed read
    // leaves the last one as it was.
    const std::string text = LogText(side, version);
    // LogText has already hidden the wait indicator and shown its message.
    if (text.empty()) return;
    if (!WriteWhole(csv, text)) {
      HideWait();
      Message(56, ui::DialogType::Warning, ui::mbOK);
      Message(59, ui::DialogType::Warning, ui::mbOK);
      return;
    }
    HideWait();
  } catch (const std::exception&) {
    com::TakeErrorDescription();
    HideWait();
    Message(59, ui::DialogType::Warning, ui::mbOK);
    return;
  }

  const auto& programFolder = link_.Host().programFolder;
  for (const char* name : LogViewerFiles) {
    std::error_code check;
    const bool present = std::filesystem::exists(programFolder / name, check);
    // A missing file is not an error here, so this branch means the check itself failed. It ends
    // the checks but still tries the viewer, while a file known to be absent stops the start.
    if (check) {
      Plain(std::string("Failed File Verification :: ") + name);
      Plain(check.message());
      break;
    }
    if (!present) {
      Plain("E404: " + (programFolder / name).string());
      return;
    }
  }
  if (!std::filesystem::exists(csv, ec)) {
    Text(MessageText(58) + " " + csv.string());
    return;
  }
  const std::string program = (programFolder / "Trailog.exe").string();
  // Used only in the failure message; the runner gets the program and its argument separately.
  const std::string commandLine = program + " \"" + csv.string() + "\"";
  auto failed = [&](const std::string&) { Text(MessageText(58) + " :: " + commandLine); };
  // Having no runner is reported to the user just like a failed start.
  if (!runner_) {
    failed({});
    return;
  }
  store::RunProgram(*runner_, program, {csv.string()}, true, failed);
}

}  // namespace fitting::device
