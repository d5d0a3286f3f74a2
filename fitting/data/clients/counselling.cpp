/*
 * Shows one side's audiogram beside a list of models and keeps the model chosen for each side.
 * LoadModelList fills the radio buttons and records each button's code in cds_, a small table of
 * the form's own; FormShow then takes the stored choices from the session image into chosen_. Side
 * changes and button clicks both end in rg_modcolorClick, which settles the choice and redraws
 * chart, description and picture. The shared UpdatingControls flag tells it whether the program or
 * the user is acting. ApplyChosenModels writes the choices into codes_, so it must run after
 * FormShow.
 */
#include "counselling.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <optional>

#include "audiogram_chart.h"
#include "audiogram_entry.h"
#include "texts/translate_form.h"
#include "ui/url_opener.h"

namespace fitting::clients {

namespace {

constexpr int kPictureLanguage = 69;                    // the pictures' own key in the picture table
constexpr int kModelGraphics[] = {85, 43, 42, 41, 40};  // picture numbers 1 to 5
// These three numbers key the range tables for the chart and are the codes ApplyChosenModels gives
// a side that had none.
constexpr int kCounselModel = 7, kCounselTechnology = 6, kCounselCircuit = 52;
constexpr int kRadioGroup = 1;

store::TableDef ChoiceTable() {
  using store::FieldType;
  store::TableDef def;
  def.name = "cds_";
  def.fields = {{"side", FieldType::Integer},
                {"rgid", FieldType::Integer},
                {"rgindex", FieldType::Integer},
                {"dbcode", FieldType::Integer}};
  def.key = "side;rgid;rgindex";
  return def;
}

// Qt returns children in the order they were added, so a button's place in this list is its item
// index.
QList<QRadioButton*> Items(QGroupBox* group) { return group->findChildren<QRadioButton*>(); }

}  // namespace

TCounselingFrm::TCounselingFrm(ClientScreens& screens, QWidget* parent)
    : QWidget(parent), s_(screens), cds_(std::make_unique<store::Dataset>(ChoiceTable())) {
  setObjectName("CounselingFrm");
  Build();
  s_.g.ScreenState = 1;
  s_.main.SetScreen(1, this);
  s_.main.UpdateMainCaption();
  for (int side = 0; side < 2; ++side) FillMissingPoints(s_.st.WorkAudiogram[side][0].data(), kAudiogramPoints - 1);
  SetAudiogramLevels(AudRightChart->chart().yAxis, s_.g.AudiogramAxisMin, s_.g.AudiogramAxisMax);
  // The table must exist before LoadModelList, which empties it and then stores a row per button
  // and side.
  cds_->CreateDataSet();
  s_.st.UpdatingControls = true;
  AddFreqAxisLabels(AudRightChart->chart().xAxis, QString::fromStdString(s_.st.UserDecimalSeparator));
  LoadModelList();
  LoadVideoPictures();
}

TCounselingFrm::~TCounselingFrm() {
  DetachChildren(this);
  // Empties the screen slot the constructor filled, so that the main window is not left with a
  // pointer to a destroyed form.
  s_.main.SetScreen(1, nullptr);
}

void TCounselingFrm::Build() {
  AudRightChart = new charts::ChartWidget(this);
  AudRightChart->setObjectName("AudRightChart");
  AudRightChart->setMinimumSize(420, 360);
  auto& c = AudRightChart->chart();
  SetAudiogramAxes(c, -0.45, 6.45);
  const QColor range = s_.g.SchemeColors[4];
  // DrawAudiogram finds the series by position, so this order must match its AudiogramSeriesSet.
  for (const char* name : {"LS_HTLL", "LS_HTLR", "LS_BCLL", "LS_BCLR", "ls_min", "ls_mid", "ls_max"})
    c.addSeries(name, Qt::black);
  c.series[0].color = QColor(0x00, 0x00, 0xFF);
  c.series[0].symbol = charts::Symbol::Cross;
  c.series[1].color = QColor(0xBA, 0x27, 0x27);
  c.series[1].symbol = charts::Symbol::Circle;
  for (int i : {0, 1}) c.series[i].lineWidth = 2;
  c.series[2].symbol = charts::Symbol::GreaterThan;
  c.series[3].symbol = charts::Symbol::LessThan;
  c.series[2].color = c.series[0].color;
  c.series[3].color = c.series[1].color;
  for (int i : {2, 3}) c.series[i].line = false;
  for (int i : {4, 6}) c.series[i].color = range;

  auto picture = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setMinimumSize(120, 80);
    label->setAlignment(Qt::AlignCenter);
    // A QLabel has no click signal of its own; the filter hands mouse releases to eventFilter,
    // which opens the link.
    label->installEventFilter(this);
    return label;
  };
  img_veltaro = picture("img_veltaro");
  img_proc = picture("img_proc");
  img_attach = picture("img_attach");
  auto link = [this](const char* name, int tag) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setProperty("tag", tag);
    label->setText(s_.Label(tag));
    label->installEventFilter(this);
    return label;
  };
  sWebLabel1 = link("sWebLabel1", 881);
  sWebLabel2 = link("sWebLabel2", 882);
  sWebLabel3 = link("sWebLabel3", 883);
  auto* videos = new QGroupBox(s_.Label(880), this);
  videos->setObjectName("gb_videos");
  auto* videoRow = new QHBoxLayout(videos);
  for (auto [pic, text] : {std::pair{img_veltaro, sWebLabel1}, {img_proc, sWebLabel2}, {img_attach, sWebLabel3}}) {
    auto* column = new QVBoxLayout;
    column->addWidget(pic);
    column->addWidget(text, 0, Qt::AlignHCenter);
    videoRow->addLayout(column);
  }

  auto* processor = new QGroupBox(s_.Label(887), this);
  auto* procLayout = new QVBoxLayout(processor);
  img_ = picture("img_");
  img_->setMinimumSize(200, 150);
  ed_description = new QPlainTextEdit(processor);
  ed_description->setObjectName("ed_description");
  ed_description->setReadOnly(true);
  ed_description->installEventFilter(this);
  // A scroll area's mouse events go to its viewport and its focus events to the widget itself, so
  // both are watched.
  ed_description->viewport()->installEventFilter(this);
  rg_modcolor = new QGroupBox(s_.Label(51), processor);
  rg_modcolor->setObjectName("rg_modcolor");
  new QVBoxLayout(rg_modcolor);
  procLayout->addWidget(img_, 1);
  procLayout->addWidget(ed_description);
  procLayout->addWidget(rg_modcolor);

  auto* title = new QLabel(s_.Label(888), this);
  title->setObjectName("sLabel1");
  auto* left = new QVBoxLayout;
  left->addWidget(title);
  left->addWidget(AudRightChart, 1);
  left->addWidget(videos);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 3);
  layout->addWidget(processor, 2);
}

void TCounselingFrm::LoadModelList() {
  texts::TranslateForm(s_.texts, this, {});
  AudRightChart->chart().yAxis.title = s_.Label(911);
  AudRightChart->chart().xAxis.title = s_.Label(46);
  // Old buttons and rows go first, since a new button's index comes from counting the ones
  // present.
  for (QRadioButton* r : Items(rg_modcolor)) delete r;
  cds_->EmptyDataSet();
  // StoreChoice takes the side from the shared state, so addItem has to change CurrentSide; a
  // saved side of 0 or 1 is put back at the end.
  const int saved = s_.st.CurrentSide;
  auto addItem = [&](const QString& text, int code) {
    auto* r = new QRadioButton(text.trimmed(), rg_modcolor);
    rg_modcolor->layout()->addWidget(r);
    const int index = static_cast<int>(Items(rg_modcolor).size()) - 1;
    connect(r, &QRadioButton::clicked, this, [this] { rg_modcolorClick(); });
    for (int side = 0; side < 2; ++side) {
      s_.st.CurrentSide = static_cast<uint8_t>(side);
      StoreChoice(kRadioGroup, index, code);
    }
  };
  auto items = store::Dataset::CloneCursor(s_.dm.Table("tsitem_"), "cln_item_");
  items->SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;inactiveflag;SortView");
  const int company = s_.Company(), language = s_.dm.context.langIdNo;
  items->SetRange({company, language, 1, 0});
  items->First();
  // The first type 1 item is stored with code 0, which the rest of the screen reads as no model
  // chosen.
  if (!items->IsEmpty()) addItem(QString::fromStdString(items->Get("Name").AsString()), 0);
  items->SetRange({company, language, 9, 0});
  for (items->First(); !items->Eof(); items->Next())
    addItem(QString::fromStdString(items->Get("Name").AsString()), static_cast<int>(items->Get("IDNO").AsInt()));
  // With no side chosen yet (3), the screen opens on the left side.
  s_.st.CurrentSide = static_cast<uint8_t>(saved <= 1 ? saved : 0);
  // showing_ makes SideClick run even if the side is unchanged and stops it from moving the focus.
  showing_ = true;
  SideClick(s_.st.CurrentSide);
  showing_ = false;
}

void TCounselingFrm::StoreChoice(int radioGroup, int itemIndex, int code) {
  const int side = s_.st.CurrentSide;
  if (!cds_->FindKey({side, radioGroup, itemIndex})) {
    cds_->Insert();
    cds_->Set("side", side);
    cds_->Set("rgid", radioGroup);
    cds_->Set("rgindex", itemIndex);
  } else {
    cds_->Edit();
  }
  cds_->Set("dbcode", code);
  cds_->Post();
}

int TCounselingFrm::ChoiceCode(int radioGroup, int itemIndex) {
  // A missing row gives 0, the same answer as no model, so an index of -1 from SelectedItem needs
  // no check of its own.
  if (!cds_->FindKey({static_cast<int>(s_.st.CurrentSide), radioGroup, itemIndex})) return 0;
  return static_cast<int>(cds_->Get("dbcode").AsInt());
}

int TCounselingFrm::SelectedItem() const {
  const auto items = Items(rg_modcolor);
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->isChecked()) return i;
  return -1;
}

void TCounselingFrm::SelectItem(int index) {
  const auto items = Items(rg_modcolor);
  if (index >= 0 && index < items.size()) items[index]->setChecked(true);
}

void TCounselingFrm::SelectStoredChoice() {
  // While this is set rg_modcolorClick returns at once, so selecting a button here cannot start
  // another change.
  suppressClick_ = true;
  const int side = s_.st.CurrentSide;
  int index = -1;
  // The button is found by its stored code, not by position. A code that no button has falls back
  // to item 0 and is replaced by that item's code.
  if (chosen_[side] != 0) {
    for (cds_->First(); !cds_->Eof(); cds_->Next())
      if (cds_->Get("side").AsInt() == side && cds_->Get("rgid").AsInt() == kRadioGroup &&
          cds_->Get("dbcode").AsInt() == chosen_[side]) {
        index = static_cast<int>(cds_->Get("rgindex").AsInt());
        break;
      }
  }
  if (index < 0) {
    index = 0;
    chosen_[side] = static_cast<uint16_t>(ChoiceCode(kRadioGroup, 0));
  }
  SelectItem(index);
  suppressClick_ = false;
}

void TCounselingFrm::FormShow() {
  auto& st = s_.st;
  codes_ = st.SessionImage.DeviceCodes;
  for (int side = 0; side < 2; ++side) {
    st.ProductFormCode[side] = codes_[side][2];
    // Code 8 counts only when code 0 is set; otherwise the side starts with no model.
    chosen_[side] = codes_[side][0] != 0 ? codes_[side][8] : 0;
  }
  int side = st.CurrentSide;
  if (s_.g.PreviousScreenState == 0) {
    // Coming from screen state 0, the side follows the audiograms, with 3 for none. The next steps
    // fall back to a side with a model, then to side 0: no audiograms and chosen_ holding 0 and 2
    // give side 1.
    side = HasWorkAudiogram(st.WorkAudiogram[0][0]) ? 0 : HasWorkAudiogram(st.WorkAudiogram[1][0]) ? 1 : 3;
  }
  if (side == 3) side = chosen_[0] ? 0 : chosen_[1] ? 1 : 3;
  if (side == 3) side = 0;
  st.CurrentSide = static_cast<uint8_t>(side);
  st.BaselineDeviceCodes = st.SessionImage.DeviceCodes;
  st.UpdatingControls = true;
  showing_ = true;
  SideClick(side);
  showing_ = false;
}

void TCounselingFrm::SideClick(int side) {
  if (!showing_ && side == shownSide_) return;
  s_.st.CurrentSide = static_cast<uint8_t>(side);
  shownSide_ = side;
  const auto& colors = s_.g.SchemeColors;
  AudRightChart->chart().background = colors[side == 1 ? 3 : 1];
  AudRightChart->chart().backgroundEnd = colors[side == 1 ? 2 : 0];
  // The screen selects the side's stored choice itself.
  s_.st.UpdatingControls = true;
  rg_modcolorClick();
  // From here on a button click is the user's own and goes through BeginModelChange.
  s_.st.UpdatingControls = false;
  if (!showing_ && img_->isVisible()) img_->setFocus();
}

// Decides whether a model change may go ahead and prepares the session for it. Calls made while
// controls are being updated pass without side effects. Otherwise, when refuse is set, a side with
// SideState above 0 is turned down with message 10, and a session record must be ready; only then
// is the session marked modified and the current side's serial number cleared.
bool TCounselingFrm::BeginModelChange(bool refuse) {
  auto& st = s_.st;
  if (st.UpdatingControls) return true;
  const int side = st.CurrentSide;
  if (st.SideState[side] > 0 && refuse) {
    s_.Inform(10);
    return false;
  }
  if (!st.SessionRecordReady) {
    s_.storage.EnsureSessionRecord(true);
    if (!st.SessionRecordReady) return false;
  }
  s_.main.SetModified(true);
  (side == 0 ? st.SerialNoL : st.SerialNoR).clear();
  s_.main.UpdateScreenControls();
  return true;
}

void TCounselingFrm::ClearSideParams() {
  const int side = s_.st.CurrentSide;
  for (auto& row : s_.st.WorkParams[side]) row.fill(kNoParamValue);
  CopySide(s_.st.WorkParams, s_.st.BaselineParams, side);
}

// Returns false and leaves the box untouched when the table is closed or the picture is not found,
// empty or not readable as PNG. A good one is scaled to the box's size at the time of the call.
bool TCounselingFrm::LoadPicture(QLabel* box, int graphicId) {
  auto& pictures = s_.dm.Table("tcds_");
  if (!pictures.Active()) return false;
  pictures.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;graphicIDNo");
  if (!pictures.FindKey({s_.Company(), kPictureLanguage, graphicId})) return false;
  const std::string blob = pictures.Get("image").AsString();
  QPixmap picture;
  if (blob.empty() ||
      !picture.loadFromData(reinterpret_cast<const uchar*>(blob.data()), static_cast<uint>(blob.size()), "PNG"))
    return false;
  box->setPixmap(picture.scaled(box->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return true;
}

void TCounselingFrm::LoadVideoPictures() {
  const std::array<QLabel*, 3> boxes = {img_veltaro, img_proc, img_attach};
  for (int i = 0; i < 3; ++i) LoadPicture(boxes[i], 80 + i);
}

void TCounselingFrm::rg_modcolorClick() {
  if (suppressClick_) return;
  auto& st = s_.st;
  // BeginModelChange is skipped while the program sets the controls, so merely showing a side does
  // not mark the session modified.
  const bool allowed = st.UpdatingControls || BeginModelChange(true);
  const int side = st.CurrentSide;
  if (!allowed) {
    // The refused click has already checked another button; this goes back to the stored one.
    SelectStoredChoice();
    return;
  }
  const uint16_t old = chosen_[side];
  if (st.UpdatingControls) {
    SelectStoredChoice();
  } else {
    chosen_[side] = static_cast<uint16_t>(ChoiceCode(kRadioGroup, SelectedItem()));
    // Going from model 3 to none wipes the side's parameters; going from 3 to 2 keeps them.
    if (chosen_[side] == 0 && old != 0) ClearSideParams();
  }
  DrawAudiogram();
  const int item = SelectedItem();
  ed_description->setVisible(item > 0);
  // Item 0 shows picture number 1, graphic 85; a chosen code of 3 shows kModelGraphics[2], graphic
  // 42.
  int pictureNo = 1;
  if (item > 0) {
    ShowPlainChart();
    auto& descriptions = s_.dm.Table("tscircdesc_");
    if (descriptions.Active() && descriptions.FindKey({s_.Company(), s_.dm.context.langIdNo, kCounselCircuit}))
      ed_description->setPlainText(QString::fromStdString(descriptions.Get("description").AsString()));
    pictureNo = chosen_[side];
  } else {
    ShowSpeechAreaPicture();
  }
  // Codes without a picture leave the picture as it was.
  if (pictureNo >= 1 && pictureNo <= 5) LoadPicture(img_, kModelGraphics[pictureNo - 1]);
}

void TCounselingFrm::ApplyChosenModels() {
  for (int side = 0; side < 2; ++side) {
    // No model clears the side's codes; a side that already has codes changes only code 8; a side
    // without them gets the full set, so model 4 gives 7, 6, 52 and a code 8 of 4.
    TDeviceCodes& codes = codes_[side];
    if (chosen_[side] == 0) {
      codes.fill(0);
    } else if (codes[0] > 0) {
      codes[8] = chosen_[side];
    } else {
      codes[0] = kCounselModel;
      codes[1] = kCounselTechnology;
      codes[2] = kCounselCircuit;
      codes[8] = chosen_[side];
      s_.st.SessionImage.SideDeviceInfo[side][0] = 3;
    }
  }
}

void TCounselingFrm::DrawAudiogram() {
  auto& c = AudRightChart->chart();
  for (auto& series : c.series) series.clear();
  c.areas.clear();
  AudiogramSource source;
  source.companyId = s_.Company();
  source.audiogram = s_.st.SessionImage.Audiogram;
  source.colors = s_.g.SchemeColors;
  auto& ranges = s_.dm.Table("tsrange_");
  // The lookups capture locals by reference, so source must not be used after this method returns.
  // A closed table or a missing row gives no range.
  source.range = [&](int model, int technology, int circuit) -> std::optional<AudiogramSource::Range> {
    if (!ranges.Active() || !ranges.FindKey({s_.Company(), model, technology, circuit})) return std::nullopt;
    return AudiogramSource::Range{ranges.Get("Minimum").AsString(), ranges.Get("Maximum").AsString()};
  };
  auto& middles = s_.dm.Table("tsrangemid_");
  if (middles.Active())
    source.rangeMiddle = [&](int model, int technology, int circuit) -> std::optional<std::string> {
      if (!middles.FindKey({s_.Company(), model, technology, circuit})) return std::nullopt;
      return middles.Get("middle").AsString();
    };
  AudiogramSeriesSet set{&c.series[0], &c.series[1], &c.series[2], &c.series[3],
                         &c.series[4], &c.series[5], &c.series[6]};
  DrawAudiogramSeries(source, s_.st.CurrentSide, kCounselModel, kCounselTechnology, kCounselCircuit, set, true);
  // The areas need both outer limits; the middle line is optional and passed as null when it has
  // no points.
  if (c.series[4].hasPoints() && c.series[6].hasPoints())
    DrawAudiogramAreas(c, c.series[6], c.series[4], c.series[5].hasPoints() ? &c.series[5] : nullptr, s_.g.SchemeColors,
                       s_.st.CurrentSide, false);
  AudRightChart->contentChanged();
}

void TCounselingFrm::ShowPlainChart() {
  auto& c = AudRightChart->chart();
  c.plotPicture = QImage();
  c.xAxis.grid = c.yAxis.grid = true;
  AudRightChart->contentChanged();
}

bool TCounselingFrm::ShowSpeechAreaPicture() {
  auto& c = AudRightChart->chart();
  // An axis top of 120 to 125 takes the first picture, 115 to 119 the second, and other values,
  // such as 110 or 119.5, the third.
  const double maximum = c.yAxis.max;
  const char* name = maximum >= 120 && maximum <= 125   ? "banana0-120.png"
                     : maximum >= 115 && maximum <= 119 ? "banana0-115.png"
                                                        : "banana2.JPG";
  const std::filesystem::path file = s_.g.ExePath / name;
  QImageReader reader(QString::fromStdString(file.string()));
  QImage picture = reader.read();
  // On failure the user sees the path and the reader's error, and the chart's picture and grid
  // stay as they were.
  if (picture.isNull()) {
    s_.InformText(QStringLiteral("%1: %2").arg(QString::fromStdString(file.string()), reader.errorString()));
    return false;
  }
  c.plotPicture = picture;
  c.xAxis.grid = c.yAxis.grid = false;
  AudRightChart->contentChanged();
  return true;
}

void TCounselingFrm::OpenLabelLink(int label) {
  QString error;
  if (!ui::OpenLink(s_.Label(label), s_.g.InstallDataPath, &error)) s_.InformText(error);
}

void TCounselingFrm::ed_descriptionClick() { QApplication::clipboard()->setText(ed_description->toPlainText()); }

bool TCounselingFrm::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::MouseButtonRelease) {
    // Each picture and its caption open the same label's link; img_ shares 884 with the first
    // pair.
    if (watched == img_veltaro || watched == sWebLabel1 || watched == img_) OpenLabelLink(884);
    if (watched == img_proc || watched == sWebLabel2) OpenLabelLink(885);
    if (watched == img_attach || watched == sWebLabel3) OpenLabelLink(886);
  }
  // Build installs the filter on labels before ed_description is created, hence the null test.
  // Clicking or tabbing into the text copies all of it to the clipboard.
  if (ed_description && (watched == ed_description || watched == ed_description->viewport()) &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::FocusIn))
    ed_descriptionClick();
  return QWidget::eventFilter(watched, event);
}

}  // namespace fitting::clients
