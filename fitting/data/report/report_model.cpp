/*
 * Gathers everything a printed report shows into one ReportModel. BuildReport fills the headings,
 * the client's details and, for each side, the defaults and the audiogram; a side with a device
 * then goes to ReportSettingsTable. That class picks the row list by product family and, row by
 * row, reads a parameter's limits, builds the texts of its values and writes the memory cells. The
 * members current_, min_ and max_ describe the row in hand, so they must be set before its texts
 * are built or looked up. The second page is decided last, from the row labels still enabled.
 */
#include "report_model.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "store/datetime.h"
#include "store/utilities.h"
#include "toolkit_call.h"
#include "value_texts.h"

namespace fitting::report {

namespace {

constexpr int kInputModeParamId = 48;

LONG CountOf(IParameters* params) {
  LONG n = 0;
  Check(params->get_Count(&n));
  return n;
}

com::ComPtr<IParameters> IntParams(IProduct2* product) {
  com::ComPtr<IParameters> list;
  Check(product->get_IntParameters(list.Out()));
  return list;
}

com::ComPtr<IParameters> ExtParams(IProduct2* product) {
  com::ComPtr<IParameters> list;
  Check(product->get_ExtParameters(list.Out()));
  return list;
}

}  // namespace

// Counts QString characters and not bytes, so an accented letter is not cut in half: "Größe" cut
// to 3 gives "Grö", although that takes four bytes.
std::string CutToField(std::string_view text, int size) {
  const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (q.size() <= size) return std::string(text);
  return q.left(size).toStdString();
}

std::string ReportModel::Text(int id) const {
  const auto it = texts.find(id);
  return it == texts.end() ? std::string() : it->second;
}

// Looks up a cell by its field name, whose last letter chooses the side. "Aud3L" is aud[3] of side
// 0, "AudB3R" is audB[3] of side 1, and "C25L" is row 5 of memory 2 on side 0. Unknown names and
// numbers out of range give an empty text.
std::string ReportModel::Field(std::string_view name) const {
  if (name.size() < 3) return {};
  const char letter = name.back();
  if (letter != 'L' && letter != 'R') return {};
  const ReportSide& s = sides[letter == 'L' ? 0 : 1];
  std::string_view digits = name.substr(0, name.size() - 1);
  // The whole text must be a number: "1x", an empty text and an overflow all give -1, which the
  // range checks reject.
  auto number = [](std::string_view d) {
    int n = -1;
    const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), n);
    return ec == std::errc() && end == d.data() + d.size() ? n : -1;
  };
  // Must be tested before "Aud", which is a prefix of it; there "B3" would fail as a number and
  // the bone column would stay empty.
  if (digits.starts_with("AudB")) {
    const int n = number(digits.substr(4));
    return n >= 0 && n < kAudiogramPoints ? s.audB[n] : std::string();
  }
  if (digits.starts_with("Aud")) {
    const int n = number(digits.substr(3));
    return n >= 0 && n < kAudiogramPoints ? s.aud[n] : std::string();
  }
  // The memory is a single digit and everything after it is the row, so "C112" means memory 1, row
  // 12.
  if (digits.starts_with("C") && digits.size() >= 3) {
    const int m = digits[1] - '0';
    const int r = number(digits.substr(2));
    if (m >= 1 && m <= kMemoryColumns && r >= 1 && r <= kCellRows) return s.cells[m][r];
  }
  return {};
}

// Throws when the side has no product object or the object does not offer IProduct2, so callers
// can use the result without a check.
com::ComPtr<IProduct2> ReportSettingsTable::Product(int side) const {
  const auto& object = src_.st.SideProducts.at(side);
  com::ComPtr<IProduct2> product = object ? object.As<IProduct2>() : com::ComPtr<IProduct2>();
  if (!product)
    throw ToolkitError(E_POINTER, std::string("The ") + FittingState::SideNames[side] +
                                      " side has device codes but no product to read its settings from.");
  return product;
}

// Expects the defaults BuildReport has set, with all headers and row labels enabled, and switches
// off what this side does not use.
void ReportSettingsTable::FillReportSide(int side) {
  FittingState& st = src_.st;
  ReportSide& s = model_.sides.at(side);
  const uint32_t fill = src_.sideDisplayColors[side];
  // More memories than the four columns print the first four.
  const int count = std::clamp(st.SessionImage.SideDeviceInfo[side][0], 0, kMemoryColumns);
  s.memoryHeaders[0].caption = src_.label(kSettingsTitle);
  // Slots 1 to 4 head the first page and 5 to 8 the second; 0 and 9 hold the titles. With two
  // memories, slots 3, 4, 7 and 8 are switched off.
  for (int i = 0; i < kMemoryColumns; ++i) {
    ReportLabel& page1 = s.memoryHeaders[i + 1];
    ReportLabel& page2 = s.memoryHeaders[i + 5];
    if (i < count) {
      page1 = {src_.label(kFirstMemoryHeader + i) + "\n\r", fill, true};
      page2 = {src_.label(kFirstPage2Header + i), fill, true};
    } else {
      page1.enabled = page2.enabled = false;
    }
  }

  const int circuit = st.SessionImage.DeviceCodes[side][2];
  const ProductFamily family = FamilyOfCircuit(circuit);
  // Switching off every row also takes away the second page's headers, because BuildReport looks
  // at that page's first row.
  auto noRows = [&] {
    for (int r = 1; r <= kRowLabels; ++r) s.rowLabels[r].enabled = false;
  };
  if (family == ProductFamily::kOther) {
    noRows();
    return;
  }
  const auto product = Product(side);
  const auto intParams = IntParams(product.Get());
  if (family == ProductFamily::kHX860) {
    LONG channels = 0;
    Check(product->get_NumChannels(&channels));
    std::span<const ReportRow> rows;
    // Only 6 and 8 channels have a row list; any other number leaves rows empty and ends in the
    // message below.
    if (channels == 6)
      rows = ReportRowsHX860Ch6();
    else if (channels == 8)
      rows = ReportRowsHX860Ch8();
    if (rows.empty()) {
      noRows();
      if (src_.plainMessage)
        src_.plainMessage(std::string("The ") + FittingState::SideNames[side] + " side's product has " +
                          std::to_string(channels) +
                          " channels; the report has no settings table for it and prints only its memory headers.");
      return;
    }
    const int n = static_cast<int>(rows.size());
    // Rows beyond the list are disabled here, while listed rows that the product lacks only lose
    // their caption in FillRows. The second page therefore depends on the length of the list and
    // not on how many rows are printed.
    for (int r = n + 1; r <= kRowLabels; ++r) s.rowLabels[r].enabled = false;
    // FillRows finds parameters through this map, so it must be rebuilt for this side's product
    // first.
    st.RebuildParamIndexMap(side, intParams.Get());
    // One entry more than there are rows, because rows count from 1 and entry 0 stays empty.
    ReportValueTexts.assign(static_cast<std::size_t>(n + 1), {});
    FillRows(side, rows, family, n);
  } else {
    const auto rows = ReportRowsHX910();
    st.RebuildParamIndexMap(side, intParams.Get());
    for (int r = static_cast<int>(rows.size()) + 1; r <= kRowLabels; ++r) s.rowLabels[r].enabled = false;
    ReportValueTexts.assign(rows.size() + 1, {});
    FillRows(side, rows, family, static_cast<int>(rows.size()));
  }
}

void ReportSettingsTable::FillRows(int side, std::span<const ReportRow> rows, ProductFamily family, int last) {
  ReportSide& s = model_.sides[side];
  int c = 0;
  for (int t = 1; t <= static_cast<int>(rows.size()); ++t) {
    const ReportRow& row = rows[t - 1];
    const int index = src_.st.ParamIndexMap[side].at(row.paramId);
    const RowKind kind = KindOf(row, family);
    // HX910 ext settings belong to the side and are printed whether or not an
    // int parameter carries their number.
    if (index == -1 && (family == ProductFamily::kHX860 || kind != RowKind::kExt)) continue;
    ++c;
    s.rowLabels.at(c).caption = src_.label(row.label);
    FillRow(side, row, t, c, family, index);
  }
  for (int r = c + 1; r <= last; ++r) s.rowLabels.at(r).caption.clear();
}

// Compares with max_, so it is valid only for the row whose limits were read last.
std::string ReportSettingsTable::CellText(int t, int value) const {
  // -99 is "no value"; a stored value outside the parameter's range has no text.
  if (value == kNoParamValue || value < 0 || value > max_) return {};
  const auto& entry = ReportValueTexts.at(t);
  return value < static_cast<int>(entry.size()) ? entry[value] : std::string();
}

// Writes one printed line. A value row looks up each memory's text in the table, a special row
// asks SpecialText, and an ext row shows one value for the whole side.
void ReportSettingsTable::FillRow(int side, const ReportRow& row, int t, int c, ProductFamily family, int index) {
  FittingState& st = src_.st;
  ReportSide& s = model_.sides[side];
  const int count = std::clamp(st.SessionImage.SideDeviceInfo[side][0], 0, kMemoryColumns);
  const auto product = Product(side);
  auto cell = [&](int m, std::string text) { s.cells.at(m).at(c) = CutToField(text, kCellFieldSize); };
  // Sets the range that BuildTexts and CellText work with, so it has to run before either of them.
  auto limits = [&](const com::ComPtr<IParameter>& p) {
    LONG max = 0, min = 0;
    Check(p->get_Max(&max));
    Check(p->get_Min(&min));
    max_ = static_cast<int>(max);
    min_ = static_cast<int>(min);
  };

  switch (KindOf(row, family)) {
    case RowKind::kValue: {
      current_ = ParameterAt(IntParams(product.Get()).Get(), index);
      limits(current_);
      BuildReportIntTexts(side, t);
      // Memories count from 0 in WorkParams, but from 1 in the cells, where the report's field
      // names refer to them.
      for (int m = 0; m < count; ++m) cell(m + 1, CellText(t, st.WorkParams[side][m].at(index)));
      break;
    }
    case RowKind::kSpecial: {
      const auto param = ParameterAt(IntParams(product.Get()).Get(), index);
      LONG max = 0;
      Check(param->get_Max(&max));
      for (int m = 0; m < count; ++m) {
        const int v = st.WorkParams[side][m].at(index);
        // SpecialText has no value table behind it, so the checks CellText makes are repeated here
        // against this parameter's own maximum.
        cell(m + 1, v == kNoParamValue || v < 0 || v > max ? std::string() : SpecialText(side, row, v));
      }
      break;
    }
    case RowKind::kExt: {
      int e = row.paramId;
      // The mapped number serves only to fetch the parameter from the product; the slot search
      // below still goes by the row's own paramId.
      if (family == ProductFamily::kHX910 && st.ExtIndexMapOn[side]) e = st.HX910ExtKeyMap.at(row.paramId);
      current_ = ParameterAt(ExtParams(product.Get()).Get(), e);
      limits(current_);
      BuildReportExtTexts(side, t);
      // If no slot holds the parameter, the slot stays -1 and the value is printed blank.
      int slot = -1;
      for (int k = 0; k < kExtSlots; ++k)
        if (st.ExtParamSlots[side][k] == row.paramId) slot = k;
      std::string text;
      if (slot >= 0) {
        LONG channels = 0;
        Check(product->get_NumChannels(&channels));
        // The position depends on how many int parameters and channels the product has, so both
        // are asked from the product each time. The value is read from the first memory's array
        // only.
        const int position =
            st.ExtSlotPosition(CountOf(IntParams(product.Get()).Get()), static_cast<int>(channels), slot);
        text = CellText(t, st.WorkParams[side][0][position]);
      }
      // With three memories, cell 1 gets the value and cells 2 and 3 the text that marks a setting
      // of the side; with none, nothing is written.
      if (count > 0) cell(1, text);
      for (int m = 2; m <= count; ++m) cell(m, src_.label(kSideSetting));
      break;
    }
  }
}

// Chooses by the row's label, so rows can read the same value in different ways. For labels 575 to
// 578 a value of 2 gives on, on, off, on, and a value of 1 gives on, off, off, off.
std::string ReportSettingsTable::SpecialText(int side, const ReportRow& row, int v) {
  auto word = [&](bool on) { return src_.label(on ? kOnWord : kOffWord); };
  switch (row.label) {
    case 109:
    // Relies on the texts for the values following the off word in unbroken order: value 0 is the
    // off word itself and value 2 the second text after it.
    case 112: return src_.label(kOffWord + v);
    case 114: {
      const int index = src_.st.ParamIndexMap[side][kInputModeParamId];
      const auto param = ParameterAt(IntParams(Product(side).Get()).Get(), index);
      // The parameter's own text is turned into an item number, whose name comes from the data
      // module; a text without an item prints as dashes.
      const auto item = InputModeItem(TextListItem(param.Get(), v));
      return item ? src_.dm.GetItemName(kInputModeItemType, *item) : std::string("---");
    }
    case 575: return word(v != 0);
    case 576: return word(v == 2 || v == 4);
    case 577: return word(v == 3 || v == 4);
    case 578: return word(v != 1);
    default: return {};
  }
}

// Both variants work on current_ and its limits, which already belong to the right side, so the
// side number is not needed.
void ReportSettingsTable::BuildReportIntTexts(int, int row) { BuildTexts(row, false); }
void ReportSettingsTable::BuildReportExtTexts(int, int row) { BuildTexts(row, true); }

// Fills one entry so that a value is its own index. With limits of -3 to 2 the entry has three
// places, for 0 to 2; a maximum below 0 leaves it empty. Parameter types not handled below keep
// blank texts.
void ReportSettingsTable::BuildTexts(int row, bool ext) {
  auto& entry = ReportValueTexts.at(row);
  entry.assign(static_cast<std::size_t>(std::max(0, max_ + 1)), std::string());
  if (!current_) return;
  ParameterConstants type{};
  Check(current_->get_Type(&type));
  const std::string& separator = src_.st.UserDecimalSeparator;
  // Values below 0 have no place in the table.
  for (int i = std::max(min_, 0); i <= max_; ++i) {
    std::string text;
    if (type == fList || type == fData) {
      text = ListValueText(ValueListItem(current_.Get(), i));
      // Only int parameters get the user's separator here: "2.5" becomes "2,5" with a comma, while
      // an ext text keeps its point.
      if (!ext && separator != "." && text.find('.') != std::string::npos) {
        std::string out;
        for (char ch : text) out += ch == '.' ? separator : std::string(1, ch);
        text = out;
      }
    } else if (type == fTextList || (ext && type == fDiscrete)) {
      // In this one ext row the value itself chooses the text, counted on from the off word, and
      // the product's own wording is not read.
      if (ext && row == kLabelTextRow) {
        text = src_.label(kOffWord + i);
      } else {
        const std::string t = TextListItem(current_.Get(), i);
        const std::string u = UpperAscii(t);
        // The order of the tests matters: "ON W/" also contains "ON", so it must be tried first or
        // it would get the plain on word. The upper-case copy makes the tests ignore case; other
        // texts only have their numbers localized.
        if (u.find("OFF") != std::string::npos)
          text = src_.label(kOffWord);
        else if (u.find("ON W/") != std::string::npos)
          text = src_.label(kOnWithWord);
        else if (u.find("ON") != std::string::npos)
          text = src_.label(kOnWord);
        else
          text = LocalizeNumberText(t, separator);
      }
    }
    entry[i] = std::move(text);
  }
}

ReportModel BuildReport(ReportSources& src) {
  FittingState& st = src.st;
  store::Tdm& dm = src.dm;
  ReportModel model;
  // Runs for both sides before anything is read from the fitting state, so the report sees what
  // the call leaves there.
  if (src.screenState == 0 && src.doSimStuff) {
    src.doSimStuff(0);
    src.doSimStuff(1);
  }

  // Only the texts listed here are in the model; ReportModel::Text gives an empty text for other
  // ids.
  for (int id : {kTitle, kAccountHeading, kAddressHeading, kCityHeading, kProvinceHeading, kHomePhoneHeading,
                 kCellPhoneHeading, kPostalCodeHeading, kSessionDateHeading, kRightEar, kLeftEar, kSerialHeading,
                 kUclHeading, kFrequencyColumn, kAirColumn, kBoneColumn, kVerticalAxis, kHorizontalAxis, kNotesHeading})
    model.texts[id] = src.label(id);

  auto& clients = dm.Table("newclient_");
  // An empty table or a missing column gives an empty text, so the report can still be built.
  auto field = [](store::Dataset& ds, std::string_view name) {
    return ds.IsEmpty() || ds.FieldIndex(name) < 0 ? std::string() : ds.Get(name).AsString();
  };
  ReportClient& c = model.client;
  c.name = field(clients, "lastname") + ", " + field(clients, "firstname") + " " + field(clients, "mi_new");
  c.accountNo = field(clients, "accountno");
  c.address = field(clients, "address");
  c.city = field(clients, "city");
  c.province = field(clients, "prov");
  c.phone = field(clients, "phonenumber");
  c.otherPhone = field(clients, "otherphone");
  c.postalCode = field(clients, "postalcode");
  c.notes = field(clients, "notes");
  auto& sessions = dm.Table("clientdata_");
  // Without a session, or with a null date, the date stays blank. The host's own formatting goes
  // before the fixed day.month.year form.
  if (!sessions.IsEmpty() && !sessions.Get("sessiondate").IsNull()) {
    const double date = sessions.Get("sessiondate").AsFloat();
    if (src.dateText) {
      c.sessionDate = src.dateText(date);
    } else {
      const store::CivilDate d = store::DecodeDate(date);
      c.sessionDate = QString::asprintf("%02d.%02d.%04d", d.day, d.month, d.year).toStdString();
    }
  }

  ReportSettingsTable table(src, model);
  for (int side = 0; side < kSides; ++side) {
    ReportSide& s = model.sides[side];
    const TDeviceCodes& codes = st.SessionImage.DeviceCodes[side];
    const std::string& serial = side == 0 ? st.SerialNoL : st.SerialNoR;
    const uint32_t fill = src.sideDisplayColors[side];
    // Every header and row label starts enabled, so the later steps only have to replace captions
    // and switch things off.
    s.memoryHeaders[0] = {src.label(kSettingsTitle), fill, true};
    for (int i = 0; i < kMemoryColumns; ++i) {
      s.memoryHeaders[i + 1] = {src.label(kFirstMemoryHeader + i) + "\n\r", fill, true};
      s.memoryHeaders[i + 5] = {src.label(kFirstPage2Header + i), fill, true};
    }
    s.memoryHeaders[9] = {src.label(kPage2Title), fill, true};
    s.deviceColor = fill;
    s.deviceLabel = store::GetDeviceDescription(dm, {codes[0], codes[1], codes[2]}, true, serial);
    s.ucl = std::to_string(st.UclValues[side]);
    for (int r = 1; r <= kRowLabels; ++r) s.rowLabels[r] = {std::to_string(r), std::nullopt, true};

    for (int row = 0; row < 2; ++row)
      for (int n = 0; n < kAudiogramPoints; ++n) {
        const int v = st.SessionImage.Audiogram[side][row][n];
        // A value of -20 or lower counts as no entry and leaves the point blank, while -15 is kept
        // and printed. Row 0 of the audiogram goes to aud and row 1 to audB.
        if (v <= -20) continue;
        s.audiogram[row][n] = v;
        (row == 0 ? s.aud : s.audB)[n] = CutToField(std::to_string(v), kAudFieldSize);
      }
    s.serialNo = serial;

    // A third device code of 0 means the side has no device, so its settings table is switched off
    // with all its headers.
    if (codes[2] != 0) {
      table.FillReportSide(side);
    } else {
      for (int r = 1; r <= kRowLabels; ++r) s.rowLabels[r].enabled = false;
      for (auto& h : s.memoryHeaders) h.enabled = false;
    }
    // Headers 5 to 9 belong to the second page and go when its first row is not in use.
    if (!s.rowLabels[kFirstPage2Row].enabled)
      for (int h = 5; h <= 9; ++h) s.memoryHeaders[h].enabled = false;
  }
  // One side reaching the second page is enough to print it.
  model.page2 = model.sides[0].rowLabels[kFirstPage2Row].enabled || model.sides[1].rowLabels[kFirstPage2Row].enabled;
  return model;
}

}  // namespace fitting::report
