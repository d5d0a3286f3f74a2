// The fitting report as a plain value: everything one print shows, built from
// the session, the current client and session rows, the side products and
// the working parameter values. The painter reads only this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/com.h"
#include "fitting_state.h"
#include "qel/parameters.h"
#include "qel/products.h"
#include "report_rows.h"
#include "store/data_module.h"

namespace fitting::report {

inline constexpr int kRowLabels = 122;  // settings rows per side
inline constexpr int kCellRows = 121;   // rows that have cells
inline constexpr int kMemoryColumns = 4;
inline constexpr int kFirstPage2Row = 44;
inline constexpr int kMemoryHeaders = 10;
inline constexpr int kAudFieldSize = 5;
inline constexpr int kCellFieldSize = 8;
inline constexpr int kLabelTextRow = 101;

// Label ids of the report's own texts.
enum ReportText : int {
  kTitle = 306,
  kAccountHeading = 235,
  kAddressHeading = 30,
  kCityHeading = 32,
  kProvinceHeading = 33,
  kHomePhoneHeading = 25,
  kCellPhoneHeading = 31,
  kPostalCodeHeading = 34,
  kSessionDateHeading = 35,
  kRightEar = 57,
  kLeftEar = 56,
  kSerialHeading = 39,
  kUclHeading = 44,
  kFrequencyColumn = 300,
  kAirColumn = 2253,  // beside the bone column: "Threshold" (42) did not say which
  kBoneColumn = 43,
  kVerticalAxis = 911,  // hearing level, as on the screens; 45 is the gain chart's
  kHorizontalAxis = 46,
  kSettingsTitle = 166,
  kFirstMemoryHeader = 167,
  kPage2Title = 301,
  kFirstPage2Header = 302,
  kNotesHeading = 232,
  kOffWord = 200,
  kOnWord = 201,
  kOnWithWord = 202,
  kSideSetting = 397,
};

// A caption component of the report: printed only when enabled.
struct ReportLabel {
  std::string caption;
  std::optional<uint32_t> fill;  // a colour as the colour tables store it (0x00BBGGRR)
  bool enabled = true;
};

struct ReportSide {
  std::string serialNo;
  std::string ucl;
  std::string deviceLabel;
  uint32_t deviceColor = 0xFFFFFF;
  // Chart points, [air, bone][frequency index]; none at -20 dB and below.
  std::array<std::array<std::optional<int>, kAudiogramPoints>, 2> audiogram{};
  // The threshold table ("Aud" and "AudB" fields).
  std::array<std::string, kAudiogramPoints> aud{}, audB{};
  std::array<ReportLabel, kRowLabels + 1> rowLabels{};      // [1..122]
  std::array<ReportLabel, kMemoryHeaders> memoryHeaders{};  // [0] title, [1-4] page 1, [5-8] page 2, [9] title
  std::array<std::array<std::string, kCellRows + 1>, kMemoryColumns + 1> cells{};  // [memory 1..4][row 1..121]
};

struct ReportClient {
  std::string name, accountNo, address, city, province, phone, otherPhone, postalCode, sessionDate, notes;
};

struct ReportModel {
  ReportClient client;
  std::array<ReportSide, kSides> sides{};  // 0 left, 1 right
  bool page2 = false;
  // The report's own texts by label id.
  std::map<int, std::string> texts;

  std::string Text(int id) const;
  // A printed field by its name: "Aud0L", "AudB10R", "C1121L" (memory 1, row 121, left).
  std::string Field(std::string_view name) const;
};

// What the report is built from.
struct ReportSources {
  FittingState& st;
  store::Tdm& dm;
  std::function<std::string(int id)> label;
  // The main window's side colours (tscolor_ codes 0 and 2).
  std::array<uint32_t, kSides> sideDisplayColors{0xFFFFFF, 0xFFFFFF};
  int screenState = 0;
  // The simulation set-up of a side without a device.
  std::function<void(int side)> doSimStuff;
  std::function<void(const std::string&)> plainMessage;
  std::function<std::string(double)> dateText;  // empty: dd.mm.yyyy
};

// Cuts a text to a field's size in characters (UTF-8 aware).
std::string CutToField(std::string_view text, int size);

// Fills the settings table of one side; keeps the row texts of the last fill.
class ReportSettingsTable {
 public:
  ReportSettingsTable(ReportSources& sources, ReportModel& model) : src_(sources), model_(model) {}

  void FillReportSide(int side);
  void BuildReportIntTexts(int side, int row);
  void BuildReportExtTexts(int side, int row);

  // One entry per table row, each indexed by parameter value.
  std::vector<std::vector<std::string>> ReportValueTexts;

 private:
  void FillRows(int side, std::span<const ReportRow> rows, ProductFamily family, int rowTexts);
  void FillRow(int side, const ReportRow& row, int t, int position, ProductFamily family, int index);
  void BuildTexts(int row, bool ext);
  std::string CellText(int t, int value) const;
  std::string SpecialText(int side, const ReportRow& row, int value);
  com::ComPtr<IProduct2> Product(int side) const;

  ReportSources& src_;
  ReportModel& model_;
  // The current parameter and its limits.
  com::ComPtr<IParameter> current_;
  int max_ = 0;
  int min_ = 0;
};

// The whole report: the simulation set-up on the client screen, the client
// block, both ears and their settings tables. A toolkit failure
// (ToolkitError) or a range error (std::out_of_range) reaches the caller.
ReportModel BuildReport(ReportSources& sources);

}  // namespace fitting::report
