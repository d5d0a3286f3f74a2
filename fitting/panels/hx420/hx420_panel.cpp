/*
 * Builds and runs the settings panel for one side of the fitting. The constructor makes the
 * widgets, wires them and picks the start tabs; the first show binds sliders to product
 * parameters, and LoadControls copies the parameter values into the controls. A user's change then
 * travels the other way: handler, parameter, where needed the device, and last the response chart.
 * The shared flag UpdatingControls separates the two directions: handlers that see it set leave
 * early, so code that moves controls itself must hold it. Widgets are found again by object name,
 * so a renamed one must be renamed at its lookups too.
 */
#include "hx420_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <cmath>

#include "com/errorinfo.h"
#include "panel_controls.h"
#include "product_calls.h"
#include "value_texts.h"

namespace fitting::panels {

namespace {

// Tag of a slider that stands for no product parameter. Slider() gives such a slider no value
// label, and the id loop in LoadControls, which starts at 0, cannot reach it.
constexpr int kUnbound = -100;
// How often the tone wait looks at the mouse button and the program.
constexpr int kTonePollMs = 50;

// Ties a radio button to a mode by the mode's text, not by its number, so the place of a mode in
// the parameter's list may differ between products.
struct InputButton {
  const char* name;
  const char* text;  // the entry of the input mode's text list it stands for
};
// The texts are compared with == against the parameter's own list entries, in LoadControls to find
// the button and in InputIndex to find the place. A changed letter here leaves the button without
// a mode.
constexpr std::array<InputButton, 3> kInputButtons = {
    {{"rb_omni", "1 mic omni"}, {"rb_tc", "telecoil only"}, {"rb_mt", "mic plus telecoil"}}};

// A named control with its caption (the translation replaces it by the tag).
template <class T>
T* Make(QWidget* parent, const char* name, int tag, QRect geometry, const char* text = nullptr) {
  T* w = Named<T>(parent, name, tag, geometry);
  // A group box has a title and no setText, so the choice must be made at compile time. Without a
  // text the caption stays as Named left it, as with the time captions on the Dynamics page.
  if constexpr (std::is_base_of_v<QGroupBox, T>) {
    if (text) w->setTitle(text);
  } else {
    if (text) w->setText(text);
  }
  return w;
}

QTabWidget* Tabs(QWidget* parent, const char* name) {
  // The inner tab widget is 8 narrower and 30 lower than the panel, which leaves room for the
  // outer frame and its row of tabs.
  return InnerTabs(parent, name, {THX420Bin::kWidth - 8, THX420Bin::kHeight - 30});
}

// A slider with its value label "lbl_" + ParamID, or a label of another name
// (which then shows no value), or none.
QAbstractSlider* Slider(QWidget* parent, const std::string& name, int tag, Qt::Orientation o, QRect r, QPoint labelAt,
                        const char* labelName = nullptr, bool track = true) {
  // Tag 38 without a label name gives "lbl_38". Code that hides or restyles a value label builds
  // the same name from the parameter id, so the pattern must stay.
  const QString label = tag == kUnbound ? QString() : labelName ? QString(labelName) : QString("lbl_%1").arg(tag);
  return LabelledSlider(parent, name, tag, o, r, label, {labelAt.x(), labelAt.y(), 44, 16}, track);
}

// The shortest decimal form of a value in thousandths ("0.75", "1", "0.999").
std::string Thousandths(int value, const std::string& separator) {
  // The division is done in floating point, so 7750 becomes "7.75" and 1000 becomes "1" before the
  // user's separator is put in.
  return LocalizeNumberText(FloatText(value / 1000.0), separator);
}

// "0.##": at most two decimals, halves up.
std::string TwoDecimals(int value, const std::string& separator) {
  // Rounds in hundredths first and scales afterwards: 7875 gives 787.5, rounded to 788, shown as
  // 7.88. In the same way 125 is shown as 0.13.
  const double rounded = std::round(value / 10.0) / 100.0;
  return LocalizeNumberText(FloatText(rounded), separator);
}

// Sets UpdatingControls for a scope and puts back the former value rather than false. That lets
// holds nest: initCF runs inside LoadControls, and the flag must still be set when it returns.
struct HoldUpdating {
  FittingState& s;
  bool was;
  explicit HoldUpdating(FittingState& state) : s(state), was(state.UpdatingControls) { s.UpdatingControls = true; }
  ~HoldUpdating() { s.UpdatingControls = was; }
};

}  // namespace

// The order of the three calls matters. ConnectHandlers and FormCreate look widgets up by the
// names that BuildLayout gives them, so the layout has to exist first.
THX420Bin::THX420Bin(FittingState& state, PanelHost& host, PanelEngine engine, HX420Engine hx, QWidget* parent)
    : PanelBase(state, host, std::move(engine), parent), hx_(std::move(hx)) {
  setWindowTitle("HX420Bin");
  resize(kWidth, kHeight);
  BuildLayout();
  ConnectHandlers();
  FormCreate();
}

THX420Bin::~THX420Bin() {
  if (toneLoop_) toneLoop_->quit();
}

// Creates the widgets with fixed positions. Their tags double as parameter ids for the sliders and
// as text ids for the captions, and loading, labelling and flipping go by the slider ids. The
// arrays of bands, crossovers and channels are filled on the way; bands and crossovers count from
// 1.
void THX420Bin::BuildLayout() {
  const auto V = Qt::Vertical, H = Qt::Horizontal;

  // Gain, inputs and feedback canceller.
  QWidget* p0 = Page(pg_ctrl, "tb_0", 100, "Gain");
  Make<QLabel>(p0, "lbl_wbgCaption", 106, {4, 230, 60, 16}, "Gain");
  Slider(p0, "wbg", 38, V, {16, 24, 17, 200}, {8, 4}, nullptr, false);
  auto* inputs = Make<QGroupBox>(p0, "gb_inputs", 114, {70, 8, 220, 100}, "Input");
  Make<QRadioButton>(inputs, "rb_omni", 450, {10, 20, 200, 20}, "Microphone");
  Make<QRadioButton>(inputs, "rb_tc", 452, {10, 44, 200, 20}, "Telecoil")->hide();
  Make<QRadioButton>(inputs, "rb_mt", 291, {10, 68, 200, 20}, "Microphone + telecoil");
  Make<QCheckBox>(p0, "cb_fbc", 2251, {70, 116, 220, 20}, "Feedback canceller");
  Make<QLabel>(p0, "lbl_mtm", 116, {70, 146, 120, 16}, "Microphone attenuation")->hide();
  Slider(p0, "sl_mtm", 110, H, {70, 166, 160, 17}, {236, 166}, nullptr, false)->hide();
  // The value label is a widget beside the slider, not a child of it, so hiding the slider alone
  // would leave the number on the page. The low-cut and high-cut labels further down need the same
  // treatment.
  Control<QLabel>("lbl_110")->hide();

  // EQ bands and crossovers.
  QWidget* p1 = Page(pg_ctrl, "tb_1", 101, "EQ / Crossover");
  for (int k = 1; k <= 17; ++k) {
    // Columns are 21 apart: band 1 starts at x = 4 and band 17 at 340, which leaves the place from
    // 362 on for the all-bands column.
    const int x = 4 + 21 * (k - 1), id = kHX420FirstBandId + k - 1;
    EqBandSliders[k] = Slider(p1, "sld_GREQ" + std::to_string(k), id, V, {x + 2, 20, 18, 120}, {x - 2, 2});
    EqFreqLabels[k] = Make<QLabel>(p1, ("lbl_" + std::to_string(id) + "T").c_str(), 0, {x - 1, 142, 24, 14});
    // Seventeen columns: small centred texts.
    for (QLabel* label : {Control<QLabel>(("lbl_" + std::to_string(id)).c_str()), EqFreqLabels[k]}) {
      QFont font = label->font();
      font.setPointSizeF(6.5);
      label->setFont(font);
      label->setAlignment(Qt::AlignCenter);
      label->setGeometry(x - 1, label->y(), 24, 14);
    }
    // Only the first eight carry a caption id.
    EqCheckBoxes[k] = Make<QCheckBox>(p1, ("cb" + std::to_string(k)).c_str(), k <= 8 ? -k : 0, {x + 3, 158, 18, 18});
  }
  Make<QLabel>(p1, "sLabel6", 148, {362, 2, 40, 16}, "All");
  // Starts disabled because no band is checked yet. ApplyEqMean enables it once a band box is
  // checked and the first band's slider is bound.
  Slider(p1, "sld_EQALL", kUnbound, V, {372, 20, 18, 120}, {})->setEnabled(false);
  auto* all = Make<QCheckBox>(p1, "cb_all", 0, {373, 158, 18, 18});
  all->setToolTip("Select/De-select All");
  for (int k = 1; k <= 3; ++k) {
    const int y = 184 + 22 * (k - 1), id = kHX420FirstCrossoverId + k - 1;
    Make<QLabel>(p1, ("lbl_Crossover" + std::to_string(k)).c_str(), 120 + k, {4, y, 80, 16},
                 QString("Crossover %1").arg(k).toUtf8().constData());
    CrossoverSliders[k] = Slider(p1, "sld_Crossover" + std::to_string(k), id, H, {88, y, 250, 18}, {346, y});
  }

  // Input-output per channel.
  QWidget* p7 = Page(pg_ctrl, "sTabSheet7", 102, "I/O");
  QTabWidget* io = Tabs(p7, "pg_io");
  auto channelGroup = [&](QWidget* page, const char* prefix, const std::array<int, 4>& ids, int left, int tag,
                          const char* caption, const char* name) {
    Make<QLabel>(page, name, tag, {left, 4, 170, 16}, caption);
    for (int k = 1; k <= 4; ++k) {
      // Four columns 40 apart within a group: with left = 200 the sliders stand at 210, 250, 290
      // and 330.
      const int x = left + 10 + 40 * (k - 1);
      Slider(page, prefix + std::to_string(k), ids[k - 1], V, {x, 42, 20, 170}, {x - 8, 24});
    }
  };
  QWidget* t10 = Page(io, "tb_10", 127, "Gain and ratio");
  channelGroup(t10, "sld_HLG", {9, 10, 96, 97}, 8, 128, "High-level gain", "lbl_HLGCaption");
  channelGroup(t10, "sld_CR", {11, 12, 98, 99}, 200, 129, "Compression ratio", "lbl_CRCaption");
  QWidget* t10x = Page(io, "tb_10x", 124, "Thresholds");
  channelGroup(t10x, "sld_UTH", {5, 6, 94, 95}, 8, 125, "Upper threshold", "lbl_UTHCaption");
  channelGroup(t10x, "sld_LTH", {3, 4, 90, 91}, 200, 126, "Lower threshold", "lbl_LTHCaption");

  // EQ filters.
  QWidget* pf = Page(pg_ctrl, "tb_filters", 103, "EQ Filters");
  QTabWidget* eq = Tabs(pf, "pg_eq");
  QWidget* pre = Page(eq, "tb_20", 145, "Pre EQ");
  QWidget* post = Page(eq, "sTabSheet11", 145, "Post EQ");
  struct Filter {
    int n;
    std::array<int, 3> ids;
    int caption;
    const char* labels[3];
  };
  // The ids run in the order frequency, depth, Q. Filters 2 to 6 give no label names, so these are
  // null and Slider() falls back to "lbl_" plus the id; filter 1 names its own labels, which
  // therefore show no value.
  const Filter filters[] = {{1, {204, 205, 206}, 134, {"lbl204", "lbl205", "lbl206"}},
                            {2, {61, 62, 63}, 138, {}},
                            {3, {64, 65, 66}, 139, {}},
                            {4, {67, 68, 69}, 140, {}},
                            {5, {70, 71, 72}, 141, {}},
                            {6, {214, 215, 216}, 142, {}}};
  for (const Filter& f : filters) {
    QWidget* page = f.n <= 3 ? pre : post;
    // Filters 1 to 3 go to the first page and 4 to 6 to the second, and the remainder restarts the
    // columns there: filter 4 stands at x = 8 again, filter 5 at 138.
    const int x = 8 + 130 * ((f.n - 1) % 3);
    Make<QLabel>(page, ("lbl_EQ" + std::to_string(f.n) + "Caption").c_str(), f.caption, {x, 2, 120, 16},
                 QString("Filter %1").arg(f.n).toUtf8().constData());
    const char* kinds[] = {"sld_EQC", "sld_EQD", "sld_EQQ"};
    const int captions[] = {135, 136, 137};
    const char* words[] = {"Freq", "Depth", "Q"};
    for (int i = 0; i < 3; ++i) {
      const int sx = x + 40 * i;
      Make<QLabel>(page, ("lbl_EQ" + std::to_string(f.n) + words[i]).c_str(), captions[i], {sx, 20, 40, 16}, words[i]);
      auto* s = Slider(page, kinds[i] + std::to_string(f.n), f.ids[i], V, {sx + 8, 56, 20, 160}, {sx, 38}, f.labels[i]);
      if (f.n == 1) s->setEnabled(false);
    }
  }

  // Tones and advanced.
  QWidget* pb = Page(pg_ctrl, "tb_beeps", 105, "Tones");
  QTabWidget* tones = Tabs(pb, "pg_tones");
  auto toneSliders = [&](QWidget* page, const char* freq, int freqId, const char* level, int levelId, int levelCaption,
                         const char* button) {
    Make<QLabel>(page, (std::string(freq) + "Caption").c_str(), 159, {8, 10, 120, 16}, "Frequency");
    Slider(page, freq, freqId, H, {8, 28, 260, 20}, {276, 30});
    Make<QLabel>(page, (std::string(level) + "Caption").c_str(), levelCaption, {8, 60, 120, 16}, "Level");
    Slider(page, level, levelId, H, {8, 78, 260, 20}, {276, 80});
    Make<QPushButton>(page, button, 280, {8, 116, 100, 26}, "Test");
  };
  toneSliders(Page(tones, "tb_40", 156, "Memory tones"), "sldr_memfreq", 55, "sldr_memlevel", 56, 157,
              "btn_testmemtones");
  toneSliders(Page(tones, "sTabSheet15", 158, "Low battery"), "sldr_batfreq", 53, "sldr_batlevel", 54, 161,
              "btn_testbattones");
  QWidget* adv = Page(tones, "tb_adv", 519, "Advanced");
  Make<QLabel>(adv, "lbl_agcoCaption", 107, {8, 4, 60, 16}, "AGCO");
  Slider(adv, "agco", 31, V, {20, 42, 20, 170}, {12, 24});
  Make<QLabel>(adv, "lbl_nrCaption", 111, {80, 4, 100, 16}, "Noise reduction");
  Slider(adv, "nr", 225, V, {92, 42, 20, 170}, {84, 24});
  Make<QLabel>(adv, "lbl_locutCaption", 108, {160, 40, 80, 16}, "Low cut")->hide();
  Slider(adv, "locut", 57, H, {160, 60, 160, 18}, {330, 60})->hide();
  Make<QLabel>(adv, "lbl_hicutCaption", 110, {160, 90, 80, 16}, "High cut")->hide();
  Slider(adv, "hicut", 59, H, {160, 110, 160, 18}, {330, 110})->hide();
  for (int id : {57, 59}) Control<QLabel>(("lbl_" + std::to_string(id)).c_str())->hide();

  // Dynamics; nothing shows its tab.
  QWidget* pd = Page(pg_ctrl, "pg_Dynamics", 104, "Dynamics");
  // Only the tab is hidden. The page and its sliders exist and keep their parameter ids, so
  // LoadControls still finds those that are bound.
  pg_ctrl->setTabVisible(pg_ctrl->indexOf(pd), false);
  QTabWidget* dyn = Tabs(pd, "pg_dyn");
  QWidget* agco = Page(dyn, "pg_agco", 107, "AGCO");
  const std::pair<const char*, int> times[] = {
      {"sld_AGCOFA", 32}, {"sld_AGCOFR", 33}, {"sld_AGCOSA", 34}, {"sld_AGCOSR", 35}};
  for (int i = 0; i < 4; ++i) {
    const int x = 8 + 60 * i;
    Make<QLabel>(agco, (std::string(times[i].first) + "Caption").c_str(), 149 + i, {x, 4, 56, 16});
    Slider(agco, times[i].first, times[i].second, V, {x + 12, 42, 20, 170}, {x, 24});
  }
  QWidget* t30 = Page(dyn, "tb_30", 146, "Channels");
  Make<QLabel>(t30, "lbl_FastAverageCaption", 149, {8, 4, 80, 16});
  Slider(t30, "sld_FastAverage", 19, V, {20, 42, 20, 170}, {12, 24}, "lbl66");
  Make<QLabel>(t30, "lbl_SlowAverageCaption", 151, {80, 4, 80, 16});
  Slider(t30, "sld_SlowAverage", 22, V, {92, 42, 20, 170}, {84, 24}, "lbl74");
  auto* channels = Make<QGroupBox>(t30, "sGroupBox2", 0, {180, 4, 140, 150}, "Channel");
  // Index 0 is the button for all channels and 1 to 4 are the single channels, the same numbering
  // as ChannelViewChoice, which LoadControls uses as the index.
  ChannelButtons[0] = Make<QRadioButton>(channels, "rb_allch", 148, {8, 18, 120, 20}, "All");
  for (int k = 1; k <= 4; ++k)
    ChannelButtons[k] =
        Make<QRadioButton>(channels, ("rb_ch" + std::to_string(k)).c_str(), -k, {8, 18 + 24 * k, 120, 20},
                           QString("Channel %1").arg(k).toUtf8().constData());
}

void THX420Bin::ConnectHandlers() {
  // The boxes are wired to clicked, which Qt does not emit for setChecked. cb_allClick can
  // therefore set seventeen boxes without running cbClick for each of them.
  for (int k = 1; k <= 17; ++k)
    connect(EqCheckBoxes[k], &QCheckBox::clicked, this, [this] { Guarded([&] { cbClick(); }); });
  connect(Control<QCheckBox>("cb_all"), &QCheckBox::clicked, this, [this] { Guarded([&] { cb_allClick(); }); });
  connect(Control<QTabWidget>("pg_eq"), &QTabWidget::currentChanged, this, [this] { Guarded([&] { cb_allClick(); }); });
  connect(Control<QAbstractSlider>("sld_EQALL"), &QAbstractSlider::valueChanged, this,
          [this] { Guarded([&] { sld_EQALLChange(); }); });
  connect(Control<QCheckBox>("cb_fbc"), &QCheckBox::clicked, this, [this] { Guarded([&] { cbctrl_Click(); }); });
  for (const InputButton& b : kInputButtons)
    connect(Control<QRadioButton>(b.name), &QRadioButton::clicked, this,
            [this, rb = Control<QRadioButton>(b.name)] { Guarded([&] { rb_inputClick(rb); }); });
  connect(pg_ctrl, &QTabWidget::currentChanged, this, [this] { Guarded([&] { pg_ctrlChange(); }); });
  // The test tones sound for as long as the button is held, so they start on pressed. The handler
  // stays inside its own event loop until the release, the time limit or another end of the wait.
  connect(Control<QPushButton>("btn_testmemtones"), &QPushButton::pressed, this,
          [this] { Guarded([&] { btn_testmemtonesMouseDown(); }); });
  connect(Control<QPushButton>("btn_testbattones"), &QPushButton::pressed, this,
          [this] { Guarded([&] { btn_testbattonesMouseDown(); }); });
  // Both test buttons share one release handler, since it only ends the wait and the press handler
  // that is still running does the rest.
  for (const char* name : {"btn_testmemtones", "btn_testbattones"})
    connect(Control<QPushButton>(name), &QPushButton::released, this, [this] { btn_testmemtonesMouseUp(); });
}

void THX420Bin::FormCreate() {
  PanelBase::FormCreate();
  Initialised = false;
  pg_ctrl->setCurrentWidget(Control<QWidget>("tb_0"));
  Control<QTabWidget>("pg_io")->setCurrentWidget(Control<QWidget>("tb_10"));
  auto* dyn = Control<QTabWidget>("pg_dyn");
  dyn->setCurrentWidget(Control<QWidget>("tb_30"));
  dyn->setCurrentWidget(Control<QWidget>("pg_agco"));
  Control<QTabWidget>("pg_tones")->setCurrentWidget(Control<QWidget>("tb_40"));
  // Only the first two band frequencies are set here, in hertz. PanelSetup fills in the other
  // fifteen.
  EqBandFreqs[0] = 125;
  EqBandFreqs[1] = 500;
}

void THX420Bin::TranslateTexts() {
  // The side is written to the shared state before the callback runs, and also when there is no
  // callback.
  State().CurrentSide = Side;
  if (Engine().translateForm) Engine().translateForm(this);
}

// Ids whose sliders run against their parameter: the position is the mirror image of the value
// within the range. sld_EQALLChange mirrors the seventeen bands by itself, so the bands in this
// list and the formula there must be changed together.
bool THX420Bin::ToBeFlipped(int id) const {
  return id == 5 || id == 6 || (id >= 9 && id <= 12) || id == 31 || id == 38 || (id >= 61 && id <= 72) ||
         (id >= 94 && id <= 99) || (id >= kHX420FirstBandId && id <= kHX420FirstBandId + 16);
}

void THX420Bin::FormShow() {
  // The base runs the first show's translation, binding and PanelSetup, then
  // LoadControls and the undo step.
  StartPanel();
  // Taken after StartPanel has loaded the controls, so that the first move of the all-bands slider
  // is measured from the position the user sees.
  EqAllLastPos = Control<QAbstractSlider>("sld_EQALL")->value();
  if (pg_ctrl->currentWidget()) pg_ctrl->currentWidget()->update();
  Control<QWidget>("agco")->setFocus();
}

void THX420Bin::PanelSetup() {
  FittingState& s = State();
  Initialised = true;
  s.XoverHandleParam.at(Side) = kHX420FirstCrossoverId;
  s.ChannelCurveLast().at(Side) = 2;
  s.EqBandDrag().at(Side) = true;
  // Bands 3 to 16 are 500 Hz apart: k = 2 gives 1000 and k = 15 gives 7500. The last band lies at
  // 7875, off that grid. Both tables must be full before InitBinelCF, because cfHelper prints them
  // under the sliders.
  for (int k = 2; k <= 15; ++k) EqBandFreqs[k] = 1000 + 500 * (k - 2);
  EqBandFreqs[16] = 7875;
  // Sixteen edges from 250 to 7750 Hz, used as captions in place of the band frequencies when the
  // product is stacking.
  for (int k = 0; k < 16; ++k) EqEdgeFreqs[k] = 250 + 500 * k;
  InitBinelCF(Side);
  if (const auto p = ById(Side, 94)) BuildValueTexts(94, calls::MinOf(p.Get()), calls::MaxOf(p.Get()));
  // The all-bands slider takes the range of the first band, so that one step on it is one step of
  // a band. If that band is not bound, the range is left alone.
  if (QAbstractSlider* band = SliderOf(kHX420FirstBandId))
    SetRange(s, Control<QAbstractSlider>("sld_EQALL"), band->minimum(), band->maximum());
  s.ChannelViewChoice.at(Side) = 1;
  auto& kept = s.ExtParamSlots.at(Side);
  kept.fill(-1);
  kept[0] = 3;
  if (hx_.initSideParams) hx_.initSideParams(Side, 0);
  s.InputParamIndex().at(Side) = MapIndex(kHX420InputModeId);
  // Without the callback a feature counts as missing, and the button that depends on it stays
  // disabled.
  auto feature = [&](int f) { return hx_.sideHasFeature && hx_.sideHasFeature(Side, f); };
  Control<QWidget>("rb_tc")->setEnabled(feature(4));
  Control<QWidget>("rb_mt")->setEnabled(feature(5));
}

// Finds a parameter through the side's id map. An id outside the map, a negative place and a side
// without a product all give null, so callers must test the result. Place 0 is a valid place.
com::ComPtr<IParameter> THX420Bin::ById(int side, int paramId) const {
  const auto product = calls::ProductOf(State().SideProducts.at(side));
  const int index = paramId >= 0 && paramId < kParamIdCount ? State().ParamIndexMap.at(side)[paramId] : -1;
  if (!product || index < 0) return nullptr;
  return calls::Item(calls::IntParameters(product.Get()).Get(), static_cast<LONG>(index));
}

// Finds a parameter by its name instead of the id map. A failed lookup is an ordinary answer here
// and ends as null, not as an exception.
com::ComPtr<IParameter> THX420Bin::Named(int side, const char16_t* name) const {
  const auto product = calls::ProductOf(State().SideProducts.at(side));
  if (!product) return nullptr;
  const auto ints = calls::IntParameters(product.Get());
  com::Variant key = com::Variant::Str(name);
  com::ComPtr<IParameter> item;
  // A product without the parameter is one this panel shows without crossovers.
  if (FAILED(ints->get_Item(&key, item.Out()))) {
    com::TakeErrorDescription();
    return nullptr;
  }
  return item;
}

// Fills widths[1] to widths[4] and leaves index 0 alone. A parameter's value is a place in its
// list, and the entry at that place is the width, rounded to a whole number. On false the array
// may be partly filled and must not be used.
bool THX420Bin::Widths(int side, bool byName, std::array<int, 5>& widths) const {
  static constexpr const char16_t* kNames[] = {u"ch1", u"ch2", u"ch3", u"ch4"};
  for (int n = 1; n <= 4; ++n) {
    const auto p = byName ? Named(side, kNames[n - 1]) : ById(side, kHX420FirstCrossoverId + n - 1);
    if (!p) return false;
    widths[n] = static_cast<int>(std::nearbyint(calls::ListEntry(p.Get(), calls::ValueOf(p.Get()))));
  }
  return true;
}

int THX420Bin::Stacking(int side) const {
  // A missing parameter and any value other than 1 both count as 0. The result is thus 0 or 1 and
  // can index the two-row tables in cfHelper and XOverLabels.
  const auto p = Named(side, u"stacking");
  return p && calls::ValueOf(p.Get()) == 1 ? 1 : 0;
}

// Adapts the EQ page to the product's stacking. Without stacking there are seventeen columns
// captioned with band frequencies; with it there are sixteen captioned with band edges, and the
// controls of column 17 are hidden.
void THX420Bin::cfHelper(int side) {
  FittingState& s = State();
  const int stacking = Stacking(side);
  // Highest position of crossovers 1 to 3, first row without stacking, second row with it. The
  // lowest is 1 in both cases.
  static constexpr std::array<std::array<int, 3>, 2> kMax = {{{5, 8, 14}, {15, 15, 14}}};
  for (int k = 1; k <= 3; ++k) SetRange(s, CrossoverSliders[k], 1, kMax[stacking][k - 1]);
  const int bands = stacking ? 16 : 17;
  for (int k = 1; k <= bands; ++k)
    EqFreqLabels[k]->setText(QString::fromStdString(stacking
                                                        ? Thousandths(EqEdgeFreqs[k - 1], s.UserDecimalSeparator)
                                                        : TwoDecimals(EqBandFreqs[k - 1], s.UserDecimalSeparator)));
  const bool band17 = !stacking;
  EqBandSliders[17]->setVisible(band17);
  for (QWidget* w :
       {static_cast<QWidget*>(EqFreqLabels[17]), Control<QWidget>("lbl_202"), static_cast<QWidget*>(EqCheckBoxes[17])})
    w->setVisible(band17);
}

// Places the crossover sliders from the channel widths. cfHelper must come first, because a slider
// clamps a value to its range and an old range could move the crossover. A product without the
// stacking parameter or one of the widths gets disabled crossover sliders, and nothing is placed.
void THX420Bin::initCF(int side) {
  cfHelper(side);
  std::array<int, 5> w{};
  crossoversUsable_ = Named(side, u"stacking") && Widths(side, true, w);
  for (int k = 1; k <= 3; ++k) CrossoverSliders[k]->setEnabled(crossoversUsable_);
  if (!crossoversUsable_) return;
  // setValue would otherwise run CrossoverValueChange, which would take the placing for a user's
  // move and write widths back.
  HoldUpdating hold(State());
  int total = 0;
  for (int k = 1; k <= 3; ++k) {
    // A crossover is the sum of the widths to its left: widths 3, 4 and 2 put the crossovers at 3,
    // 7 and 9. The fourth width is whatever remains and is not needed here.
    total += w[k];
    XoverPositions[k] = total;
    CrossoverSliders[k]->setValue(total);
  }
  // The labels and the shared crossover frequencies follow the loaded widths.
  XOverLabels(side);
}

void THX420Bin::InitBinelCF(int side) { initCF(side); }

// Recomputes the crossover positions from the parameters, not from the sliders, and publishes them
// in hertz in the shared state as well as in the labels.
void THX420Bin::XOverLabels(int side) {
  FittingState& s = State();
  std::array<int, 5> w{};
  if (!Widths(side, false, w)) return;
  const int stacking = Stacking(side);
  int total = 0;
  for (int k = 1; k <= 3; ++k) {
    total += w[k];
    auto* label = Control<QLabel>(("lbl_" + std::to_string(219 + k)).c_str());
    // The table is read at total - 1, so only sums from 1 to 16 have an entry. Any other sum gives
    // an empty label and a frequency of 0.
    const bool inTable = total >= 1 && total <= 16;
    const int hz = inTable ? kBandEdgeTable[stacking][total - 1] : 0;
    if (label) label->setText(inTable ? QString::fromStdString(Thousandths(hz, s.UserDecimalSeparator)) : QString());
    s.CrossoverFrequencies[k - 1] = hz;
  }
  // Paints the labels at once, but it also delivers other waiting events, user input included.
  // Callers must have their own state in order before they get here, as CrossoverValueChange does
  // by storing the new position first.
  QApplication::processEvents();
}

// Moves the border between channels k and k + 1 by widening one and narrowing the other by the
// same amount. The other two crossovers and the sum of the widths stay as they are.
void THX420Bin::CrossoverValueChange(QAbstractSlider* sender) {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  // Tags 220 to 222 become k = 1 to 3, the index into the slider and position arrays.
  const int k = TagOf(sender) - 219;
  if (k < 1 || k > 3) return;
  // The panel's own side, also when a key moved the slider without a click.
  const int side = Side;
  static constexpr const char16_t* kNames[] = {u"ch1", u"ch2", u"ch3", u"ch4"};
  const auto a = Named(side, kNames[k - 1]), b = Named(side, kNames[k]);
  if (!a || !b) return;
  const int p = sender->value();
  // The outer crossovers have a neighbour on one side only; the numeric limits stand in for the
  // other, so there only the slider's own range bounds the move.
  const int left = k > 1 ? CrossoverSliders[k - 1]->value() : std::numeric_limits<int>::min();
  const int right = k < 3 ? CrossoverSliders[k + 1]->value() : std::numeric_limits<int>::max();
  // Crossovers may neither meet nor pass each other, as a channel between them would shrink to
  // nothing. The slider goes back to its last accepted position, under a hold so that this does
  // not count as another move.
  if (!(left < p && p < right)) {
    HoldUpdating hold(s);
    sender->setValue(XoverPositions[k]);
    return;
  }
  Modified();
  // Moving crossover 2 from 7 to 8 gives d = 1: the second channel grows by one and the third
  // shrinks by one. The shift is applied to list places, so it relies on neighbouring entries
  // being one band apart.
  const int d = p - XoverPositions[k];
  calls::SetValue(a.Get(), calls::ValueOf(a.Get()) + d);
  calls::SetValue(b.Get(), calls::ValueOf(b.Get()) - d);
  XoverPositions[k] = p;
  XOverLabels(side);
  if (hx_.transferSessionParams) hx_.transferSessionParams(side, s.CurrentMemory.at(side));
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(0, side);
}

void THX420Bin::ConnectSlider(QAbstractSlider* slider, int tag) {
  // A crossover changes two widths at once and has to respect its neighbours, so it gets its own
  // handler. Other sliders map to one parameter and go to the base.
  if (tag >= kHX420FirstCrossoverId && tag <= kHX420FirstCrossoverId + 2) {
    connect(slider, &QAbstractSlider::valueChanged, this,
            [this, slider] { Guarded([&] { CrossoverValueChange(slider); }); });
    return;
  }
  PanelBase::ConnectSlider(slider, tag);
}

void THX420Bin::LoadControls() {
  FittingState& s = State();
  // Held for the whole load, since nearly every step here moves a control whose handler would
  // otherwise treat it as a user's change.
  s.UpdatingControls = true;
  const int choice = s.ChannelViewChoice.at(Side);
  if (choice >= 0 && choice <= 4) ChannelButtons[choice]->setChecked(true);
  // Walks the parameter ids and skips those without a bound slider, so a product that lacks a
  // parameter needs no special case.
  for (int id = 0; id <= 230; ++id) {
    QAbstractSlider* slider = SliderOf(id);
    if (!slider) continue;
    if (id >= kHX420FirstCrossoverId && id <= kHX420FirstCrossoverId + 2)
      slider->setValue(calls::ValueOf(IntParam(id).Get()));  // initCF places them below
    else
      LoadSlider(id);
  }

  auto* fbc = Control<QCheckBox>("cb_fbc");
  const auto feedback = IntParam(kHX420FeedbackId);
  fbc->setEnabled(feedback.Get() != nullptr);
  if (feedback) SetChecked(fbc, calls::ValueOf(feedback.Get()) == 1);

  auto* mtm = Control<QWidget>("sl_mtm");
  mtm->setEnabled(false);
  const auto mode = IntParam(kHX420InputModeId);
  Control<QWidget>("gb_inputs")->setEnabled(mode.Get() != nullptr);
  if (mode) {
    std::string text;
    try {
      text = TextListItem(mode.Get(), calls::ValueOf(mode.Get()));
    } catch (const std::exception&) {
      // A value without a text checks no button.
    }
    QRadioButton* named = nullptr;
    for (const InputButton& b : kInputButtons) {
      auto* rb = Control<QRadioButton>(b.name);
      if (text == b.text) {
        named = rb;
        continue;
      }
      // Unchecking runs no handler; the buttons are not exclusive meanwhile,
      // so that an unknown mode leaves them all unchecked.
      rb->setAutoExclusive(false);
      rb->setChecked(false);
      rb->setAutoExclusive(true);
    }
    // Checking runs the button's handler, which writes the mode back.
    if (named) SetChecked(named, true);
    // Microphone attenuation applies only to the combined mode. With an unknown mode named is null
    // and the slider stays disabled.
    mtm->setEnabled(named == Control<QRadioButton>("rb_mt"));
  }

  initCF(Side);
  const bool device = HasDevice();
  Control<QWidget>("btn_testmemtones")->setEnabled(device);
  Control<QWidget>("btn_testbattones")->setEnabled(device);
  ApplyEqMean();  // the all-bands slider is usable only with a band checked and band 1 bound

  if (hx_.transferSessionParams) hx_.transferSessionParams(Side, s.CurrentMemory.at(Side));
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(0, Side);
  s.UpdatingControls = false;
}

// Mean position of the checked bands, or -1 when none is checked, which callers test as a negative
// result. Halves go to the even number in the default rounding mode: 10 and 11 give 10, while 11
// and 12 give 12.
int THX420Bin::EqMean() const {
  int sum = 0, count = 0;
  for (int k = 1; k <= 17; ++k)
    if (EqCheckBoxes[k]->isChecked()) sum += EqBandSliders[k]->value(), ++count;
  return count ? static_cast<int>(std::nearbyint(static_cast<double>(sum) / count)) : -1;
}

// After a single band has moved, the all-bands slider follows to the new mean. The hold keeps that
// from running sld_EQALLChange, which would shift the checked bands a second time.
void THX420Bin::AfterLabel(QAbstractSlider*, int paramId) {
  if (paramId < kHX420FirstBandId || paramId > kHX420FirstBandId + 16) return;
  const int mean = EqMean();
  if (mean < 0) return;
  HoldUpdating hold(State());
  auto* all = Control<QAbstractSlider>("sld_EQALL");
  all->setValue(mean);
  // Read back from the slider rather than copied from the mean, because the slider may have
  // clamped it. The next step is measured from this position.
  EqAllLastPos = all->value();
}

// Must be called with UpdatingControls set, as its three callers do. It takes no hold of its own,
// and its setValue would otherwise shift the checked bands.
void THX420Bin::ApplyEqMean() {
  auto* all = Control<QAbstractSlider>("sld_EQALL");
  const int mean = EqMean();
  if (mean >= 0) all->setValue(mean);
  EqAllLastPos = all->value();
  all->setEnabled(mean >= 0 && SliderOf(kHX420FirstBandId));
  all->update();
}

void THX420Bin::cbClick() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  HoldUpdating hold(s);
  ApplyEqMean();
}

void THX420Bin::cb_allClick() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  HoldUpdating hold(s);
  const bool on = Control<QCheckBox>("cb_all")->isChecked();
  for (int k = 1; k <= 17; ++k) EqCheckBoxes[k]->setChecked(on);
  ApplyEqMean();
}

void THX420Bin::sld_EQALLChange() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  // Seventeen sliders and labels may change in one go; with updates off they are repainted
  // together. The guard turns painting on again even if a parameter write throws.
  setUpdatesEnabled(false);
  struct Unlock {
    QWidget* w;
    ~Unlock() { w->setUpdatesEnabled(true); }
  } unlock{this};
  {
    HoldUpdating hold(s);
    // A move of all bands is a change of the session like any other.
    Modified();
    auto* all = Control<QAbstractSlider>("sld_EQALL");
    // Bands move by the difference, not to the slider's position, so the shape of the curve is
    // kept: from 10 to 12 the step is 2, and bands at 4 and 7 go to 6 and 9. A band at the end of
    // its range stops there.
    const int step = all->value() - EqAllLastPos;
    for (int k = 1; k <= 17; ++k) {
      const int id = kHX420FirstBandId + k - 1;
      QAbstractSlider* band = SliderOf(id);
      if (!EqCheckBoxes[k]->isChecked() || !band) continue;
      band->setValue(band->value() + step);
      if (QLabel* label = ValueLabelOf(id)) label->setText(QString::fromStdString(ValueText(id, band->value())));
      // Band sliders are mirrored: on a range of 0 to 20, position 15 writes the value 5. The
      // position is read again after setValue, so a clamped move writes what the slider really
      // shows.
      calls::SetValue(IntParam(id).Get(), band->maximum() + band->minimum() - band->value());
    }
    EqAllLastPos = all->value();
  }
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(0, Side);
}

void THX420Bin::cbctrl_Click() {
  if (State().UpdatingControls) return;
  Modified();
  Host().ClickSideButton(Side);
  // List place 0 is a parameter like any other; without one the box is disabled.
  const auto p = IntParam(kHX420FeedbackId);
  if (!p) return;
  // The parameter is set before the side is written to the device and the chart is drawn, because
  // both follow the session's values.
  calls::SetValue(p.Get(), Control<QCheckBox>("cb_fbc")->isChecked() ? 1 : 0);
  if (Engine().writeSideToDevice) Engine().writeSideToDevice(Side, true);
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(0, Side);
}

// Turns a mode's text into its place in the parameter's list, by the callback if there is one,
// otherwise by trying the places from lowest to highest. It gives -1 when the text is not there,
// the parameter is missing or reading an entry throws.
int THX420Bin::InputIndex(const std::string& text) const {
  if (hx_.indexOfParamText) return hx_.indexOfParamText(text, Side, kHX420InputModeId);
  const auto p = IntParam(kHX420InputModeId);
  if (!p) return -1;
  try {
    for (LONG i = calls::MinOf(p.Get()); i <= calls::MaxOf(p.Get()); ++i)
      if (TextListItem(p.Get(), i) == text) return i;
  } catch (const std::exception&) {
  }
  return -1;
}

// Serves both the user's click and LoadControls. The first half sets the attenuation controls and
// the parameter in both cases; the second half, which marks the session as changed and writes to
// the device, runs only for the user.
void THX420Bin::rb_inputClick(QRadioButton* sender) {
  FittingState& s = State();
  if (s.ProgramClosing) return;
  const bool mt = sender == Control<QRadioButton>("rb_mt");
  Control<QWidget>("sl_mtm")->setEnabled(mt);
  Control<QWidget>("lbl_mtm")->setEnabled(mt);
  Control<QWidget>("lbl_110")->setEnabled(mt);
  // The mode is a place in the parameter's text list; the product turns it into the device's code.
  std::string text;
  for (const InputButton& b : kInputButtons)
    if (sender->objectName() == b.name) text = b.text;
  const auto p = IntParam(kHX420InputModeId);
  const int index = InputIndex(text);
  // A mode the product does not know leaves the parameter as it was.
  if (p && index >= 0) calls::SetValue(p.Get(), index);
  sender->setFocus();
  if (s.UpdatingControls) return;
  Modified();
  Host().ClickSideButton(Side);
  if (Engine().writeSideToDevice) Engine().writeSideToDevice(Side, true);
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(0, Side);
}

void THX420Bin::SliderReleased(QAbstractSlider* slider) {
  const QString name = slider->objectName();
  if (name == "sldr_batfreq" || name == "sldr_batlevel")
    sldr_extMouseUp();
  else
    SliderMouseUp();
}

void THX420Bin::sldr_extMouseUp() {
  // The low-battery tones are common to all memories.
  if (Engine().storeCommonSettings) Engine().storeCommonSettings(Side);
}

void THX420Bin::pg_ctrlChange() {
  for (const char* name : {"pg_tones", "pg_io"})
    if (QWidget* page = Control<QTabWidget>(name)->currentWidget()) page->update();
  if (pg_ctrl->currentWidget() == Control<QWidget>("pg_Dynamics")) {
    auto* dyn = Control<QTabWidget>("pg_dyn");
    dyn->setTabVisible(dyn->indexOf(Control<QWidget>("tb_30")), false);
    dyn->update();
  }
}

// Catches two presses and releases that need the panel itself. The filter lets the events go on,
// so the widgets still react to the mouse as usual.
bool THX420Bin::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The all-bands slider has no parameter id, so its release is picked out here and ends the move
  // like that of a bound slider.
  if (type == QEvent::MouseButtonRelease && watched == Control<QObject>("sld_EQALL")) {
    Guarded([&] { SliderMouseUp(); });
    return false;
  }
  if (type == QEvent::MouseButtonPress &&
      std::find(ChannelButtons.begin(), ChannelButtons.end(), watched) != ChannelButtons.end())
    Host().ClickSideButton(Side);
  return PanelBase::eventFilter(watched, event);
}

// Turns a drag on the chart into slider steps. A call moves the first selected crossover, or
// failing that the first selected band, by one place however far the mouse went: x from 100 to 140
// is still one step. The slider's change signal does the rest, including the check against
// neighbouring crossovers.
void THX420Bin::ResponseChartDrag(int x, int y, double yFrom, double yTo, int& lastX, int& lastY) {
  if (hx_.crossoverSelected)
    for (int k = 1; k <= 3; ++k)
      if ((*hx_.crossoverSelected)[static_cast<std::size_t>(k - 1)]) {
        CrossoverSliders[k]->setValue(CrossoverSliders[k]->value() + (x > lastX ? 1 : -1));
        lastX = x;
        return;
      }
  // The vertical limits apply to bands only; a selected crossover has already been handled,
  // wherever the mouse is in height.
  if (y < yFrom || y > yTo || !hx_.eqBandSelected) return;
  for (int k = 1; k <= 17; ++k)
    if ((*hx_.eqBandSelected)[static_cast<std::size_t>(k - 1)]) {
      EqBandSliders[k]->setValue(EqBandSliders[k]->value() + (y > lastY ? 1 : -1));
      lastY = y;
      return;
    }
}

// Switches the tone through the callback when there is one, otherwise through the product's own
// interface. A product without that interface raises an error, which also reaches
// PlayUntilReleased.
void THX420Bin::ToneGenerator(bool on) {
  if (hx_.enableToneGenerator) {
    hx_.enableToneGenerator(Side, on);
    return;
  }
  const auto product = Product();
  const auto utilities = product ? product.As<IProductWithUtilities>() : nullptr;
  if (!utilities) throw ToolkitError(E_NOINTERFACE, "The product has no tone generator.");
  const auto programmer = State().ActiveProgrammer ? State().ActiveProgrammer.As<IProgrammer2>() : nullptr;
  Check(utilities->EnableToneGenerator(programmer.Get(), static_cast<EarConstants>(Side),
                                       on ? VARIANT_TRUE : VARIANT_FALSE));
}

// Any one of four things ends the wait: the release signal, a left button that is no longer down,
// a hidden panel or a closing program.
bool THX420Bin::ToneWaitOver() const {
  const bool held = hx_.leftButtonDown ? hx_.leftButtonDown() : (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
  return ToneButtonReleased || !held || !isVisible() || State().ProgramClosing;
}

void THX420Bin::WaitForToneRelease() {
  // Tested before the loop starts, because quit has no effect on a loop that is not running yet; a
  // release that came early would otherwise be noticed only at the next poll.
  if (ToneWaitOver()) return;
  QEventLoop loop;
  // Lets the release handler and hideEvent end the wait from outside. Clear is declared after the
  // loop and so runs before the loop is destroyed, which keeps the pointer from outliving it.
  toneLoop_ = &loop;
  struct Clear {
    QEventLoop*& loop;
    ~Clear() { loop = nullptr; }
  } clear{toneLoop_};
  QTimer limit, poll;
  if (hx_.startToneLimit) {
    // The callback may fire after the wait has ended. The QPointer is null by then, and the late
    // call does nothing.
    hx_.startToneLimit(kToneWaitLimitMs, [guard = QPointer<QEventLoop>(&loop)] {
      if (guard) guard->quit();
    });
  } else {
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(kToneWaitLimitMs);
  }
  // A dialog may take the release, and the program may close meanwhile.
  connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
    if (ToneWaitOver()) loop.quit();
  });
  poll.start(kTonePollMs);
  loop.exec();
}

void THX420Bin::hideEvent(QHideEvent* event) {
  PanelBase::hideEvent(event);
  if (toneLoop_) toneLoop_->quit();
}

void THX420Bin::btn_testmemtonesMouseUp() {
  // The flag is set as well as the loop ended, so that a release before the loop exists is still
  // seen by ToneWaitOver.
  ToneButtonReleased = true;
  if (toneLoop_) toneLoop_->quit();
}

namespace {
// Tone on, the wait, tone off: the tone goes off however the wait ends.
template <class Tone, class Wait>
void PlayUntilReleased(Tone tone, Wait wait) {
  try {
    tone(true);
  } catch (...) {
    try {
      tone(false);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  wait();
  tone(false);
}
}  // namespace

void THX420Bin::btn_testmemtonesMouseDown() {
  if (!HasDevice()) return;
  Host().ClickSideButton(Side);
  // Must be cleared before the tone starts; the true left by the previous release would end the
  // new wait at once.
  ToneButtonReleased = false;
  PlayUntilReleased([this](bool on) { ToneGenerator(on); }, [this] { WaitForToneRelease(); });
}

// Plays the low-battery tone by lending it the memory tone's two parameters: they get the battery
// sliders' values, the side is written to the device, the tone sounds, and the memory sliders'
// values are written back in the same way.
void THX420Bin::btn_testbattonesMouseDown() {
  if (!HasDevice()) return;
  Host().ClickSideButton(Side);
  ToneButtonReleased = false;
  const auto freq = IntParam(55), level = IntParam(56);
  // Checked before anything is written, so a product without these settings is left unchanged.
  if (!freq || !level) throw ToolkitError(E_INVALIDARG, "The product has no memory-switch tone settings.");
  auto write = [this](QAbstractSlider* f, QAbstractSlider* l, const com::ComPtr<IParameter>& fp,
                      const com::ComPtr<IParameter>& lp) {
    calls::SetValue(fp.Get(), f->value());
    calls::SetValue(lp.Get(), l->value());
    if (Engine().writeSideToDevice) Engine().writeSideToDevice(Side, false);
  };
  auto* memFreq = Control<QAbstractSlider>("sldr_memfreq");
  auto* memLevel = Control<QAbstractSlider>("sldr_memlevel");
  // The device plays the low-battery tones through the memory-switch tone
  // settings; those come back however the test ends.
  auto restore = [&] { write(memFreq, memLevel, freq, level); };
  try {
    write(Control<QAbstractSlider>("sldr_batfreq"), Control<QAbstractSlider>("sldr_batlevel"), freq, level);
    Host().ClickSideButton(Side);
    PlayUntilReleased([this](bool on) { ToneGenerator(on); }, [this] { WaitForToneRelease(); });
  } catch (...) {
    try {
      restore();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  // The normal way out. It stands outside the try block, so a failure in putting the settings back
  // is reported and does not run restore a second time.
  restore();
}

THX420Bin* CreateHX420Panel(FittingState& state, int side, THX420Bin*& panel, PanelHost& host, PanelEngine engine,
                            HX420Engine hx) {
  // The factory moves the two callback sets into the new panel, so it can be run only once per
  // call.
  return CreatePanel(state, side, panel, {},
                     [&] { return new THX420Bin(state, host, std::move(engine), std::move(hx)); });
}

}  // namespace fitting::panels
