/*
 * Builds the HX860 fitting panel for one side, fills its controls from the product's parameters
 * and writes the user's changes back. The constructor lays out named widgets and connects their
 * signals; the first FormShow then binds them, fits the panel to the product's features and
 * channel count, and loads the values. Widgets find their data by tag: a positive tag is a
 * parameter id, a negative one an ext index, and the slider, check box and radio handlers turn it
 * into a product write followed by engine hooks for the device or the response graph.
 * UpdatingControls in the shared FittingState marks changes made by code, and many handlers return
 * early while it is set. The engine hooks are optional, so they are tested before use.
 */
#include "hx860_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <cmath>
#include <exception>

#include "panel_controls.h"
#include "product_calls.h"

namespace fitting::panels {

namespace {

// One tab of eight channel sliders. Channel k has the slider named prefix + k and the parameter
// ids[k - 1]; channels 5 to 8 have ids far from the first four, so an id can't be computed from
// the channel number. The last character of headingText is a placeholder that ApplyChannelCount
// replaces with the channel count.
struct Group {
  const char* page;
  const char* heading;
  const char* headingText;
  const char* prefix;
  std::array<int, 8> ids;
};
// The channel groups of the input-output page; the low-level gains keep their design.
constexpr std::array<Group, 7> kGroups = {{
    {"CR_", "lbl_CR", "Compression ratio, channels 1 - x", "sld_CR", {21, 22, 23, 24, 280, 281, 282, 283}},
    {"tb_HLG", "lbl_HLG", "High-level gain, channels 1 - x", "sld_HLG", {17, 18, 19, 20, 276, 277, 278, 279}},
    {"tb_LLG", "lbl_LLG", "Low-level gain, channels 1 - x", "sld_LLG", {13, 14, 15, 16, 272, 273, 274, 275}},
    {"tb_LTh", "lbl_LTH", "Lower threshold, channels 1 - x", "sld_LTh", {5, 6, 7, 8, 264, 265, 266, 267}},
    {"tb_UTh", "lbl_UTH", "Upper threshold, channels 1 - x", "sld_UTH", {9, 10, 11, 12, 268, 269, 270, 271}},
    {"tb_STh", "lbl_STH", "Squelch threshold, channels 1 - x", "sld_STH", {73, 74, 75, 76, 304, 305, 306, 307}},
    {"tb_SR", "lbl_SR", "Squelch ratio, channels 1 - x", "sld_SQR", {85, 86, 87, 88, 316, 317, 318, 319}},
}};
// Entry k - 1 names the slider of parameter 89 + k, so the sixteen names cover ids 90 to 105 in
// order.
constexpr const char* kEqNames[16] = {"sld_EQ125", "sld_EQ500", "sld_EQ1k", "sld_EQ15k", "sld_EQ2k", "sld_EQ25k",
                                      "sld_EQ3k",  "sld_EQ35k", "sld_EQ4k", "sld_EQ45k", "sld_EQ5k", "sld_EQ55k",
                                      "sld_EQ6k",  "sld_EQ65k", "sld_EQ7k", "sld_EQ75k"};
// Ties a radio button to the text the product's own list uses for that mode. Loading and writing
// both go through this text, so it must match the product's list entry exactly.
struct InputMode {
  const char* button;
  const char* text;
};
// In the order the buttons are tested.
constexpr std::array<InputMode, 10> kInputModes = {{{"rb_omni", "1 mic omni"},
                                                    {"rb_tc", "telecoil only"},
                                                    {"rb_mt", "mic plus telecoil"},
                                                    {"rb_dai", "dai mode"},
                                                    {"rb_MD", "mic plus dai"},
                                                    {"rb_iAmbit", "iAmbitDetect"},
                                                    {"rb_dir", "directional"},
                                                    {"rb_adm", "adaptive directional"},
                                                    {"rb_2Omni", "2 mic omni"},
                                                    {"rb_AutoADM", "auto adm"}}};
// Tag of a slider that stands for no parameter. Slider gives it an empty label name, and it lies
// far outside the ext indices 1 to 24 that PanelSetup scans.
constexpr int kUnbound = -100;
// Left edge of the first slider when the product has exactly four channels: they stand at 114,
// 157, 200 and 243, about the middle of the space laid out for eight.
constexpr int kDynamicsLeft = 114;

QTabWidget* Tabs(QWidget* parent, const char* name) {
  return InnerTabs(parent, name, {THX860Bin::kWidth - 8, THX860Bin::kHeight - 34});
}

// A slider with its value label "lbl" + ParamID (or "clbl" + ext index).
QAbstractSlider* Slider(QWidget* parent, const std::string& name, int tag, Qt::Orientation o, QRect r, QPoint labelAt,
                        bool track = true) {
  // Tag 49 gives "lbl49" and tag -24 gives "clbl24". Other methods find the value labels by these
  // names, so the scheme must stay the same here and there.
  const QString label = tag == kUnbound ? QString()
                        : tag >= 0      ? QString("lbl%1").arg(tag)
                                        : QString("clbl%1").arg(-tag);
  return LabelledSlider(parent, name, tag, o, r, label, {labelAt.x(), labelAt.y(), 48, 16}, track);
}

}  // namespace

// The order matters: ConnectHandlers and FormCreate look widgets up by name, so BuildLayout has to
// make them first. Nothing is read from the product here; that waits for FormShow.
THX860Bin::THX860Bin(FittingState& state, PanelHost& host, PanelEngine engine, HX860Engine hx, QWidget* parent)
    : PanelBase(state, host, std::move(engine), parent), hx_(std::move(hx)) {
  resize(kWidth, kHeight);
  BuildLayout();
  ConnectHandlers();
  FormCreate();
}

// Makes the pages and controls with fixed positions, names and tags. The names are the keys the
// rest of the class uses through Control, so renaming a widget here means changing its lookups
// too. Tag 0 is given to widgets that the handlers find by name alone.
void THX860Bin::BuildLayout() {
  const auto V = Qt::Vertical, H = Qt::Horizontal;
  // Initial fitting.
  QWidget* p0 = Page(pg_ctrl, "tb_0", 100, "Initial Fit");
  Slider(p0, "sld_WBG", 49, V, {16, 24, 17, 200}, {8, 4}, false)->setRange(-10, 20);
  Named<QCheckBox>(p0, "cb_fbc", 2251, {60, 8, 150, 20})->setText("Feedback canceller");
  auto* inputs = Named<QGroupBox>(p0, "rg_Inputs", 114, {60, 32, 330, 200});
  inputs->setTitle("Inputs");
  // Seven buttons fill a column. Button 7 (rb_iAmbit) starts the second column at x 168, y 18, and
  // button 8 (rb_mt) follows at y 40. The external VC controls at y 128 and 152 sit below the four
  // buttons of that column.
  int row = 0;
  // Captions by the texts of the same modes' buttons on the HX910 panel.
  struct Input {
    const char* name;
    int tag;
  };
  for (const Input& in : {Input{"rb_omni", 450},
                          {"rb_2Omni", 1553},
                          {"rb_dir", 451},
                          {"rb_tc", 452},
                          {"rb_rear", 0},
                          {"rb_adm", 289},
                          {"rb_AutoADM", 95},
                          {"rb_iAmbit", 93},
                          {"rb_mt", 291},
                          {"rb_dai", 1524},
                          {"rb_MD", 1515}}) {
    const char* name = in.name;
    auto* rb = Named<QRadioButton>(inputs, name, in.tag, {8 + 160 * (row / 7), 18 + 22 * (row % 7), 150, 20});
    // Dropping the first three characters removes "rb_", so rb_omni is captioned "omni".
    rb->setText(QString(name).mid(3));
    const QString n(name);
    // Visibility before the product is known. PanelSetup later decides it by feature for rb_omni,
    // rb_2Omni and rb_adm, and only enables or disables the other modes.
    rb->setVisible(n == "rb_omni" || n == "rb_dai" || n == "rb_MD");
    ++row;
  }
  Named<QCheckBox>(inputs, "cb_ExtVC", -19, {168, 128, 150, 20})->setText("External VC");
  Named<QPushButton>(inputs, "btn_VC", 0, {168, 152, 80, 24})->setText("VC");
  for (auto [name, id] : {std::pair{"sl_mtm", 64}, {"sld_NRMax", 328}, {"sld_NRMin", 327}})
    Slider(p0, name, id, H, {60, 240, 100, 17}, {170, 240}, false)->hide();
  // A value label is a widget of its own, so hiding the slider leaves it on the page and it has to
  // be hidden by name.
  for (int id : {64, 328, 327}) Control<QLabel>(("lbl" + std::to_string(id)).c_str())->hide();

  // EQ bands.
  QWidget* p1 = Page(pg_ctrl, "sTabSheet1", 101, "EQ/Crossover");
  // Band k uses parameter 89 + k and stands 24 pixels right of the one before: band 1 is id 90 at
  // x 8, band 16 is id 105 at x 368. EqCheckBoxes uses the same 1-based index.
  for (int k = 1; k <= 16; ++k) {
    const int x = 8 + 24 * (k - 1);
    Slider(p1, kEqNames[k - 1], 89 + k, V, {x, 22, 20, 150}, {x - 2, 4});
    EqCheckBoxes[k] = Named<QCheckBox>(p1, ("cb" + std::to_string(k)).c_str(), 0, {x + 2, 176, 18, 18});
  }
  Named<QCheckBox>(p1, "cb_all", 0, {8, 204, 60, 20})->setText("All");
  // Starts disabled because no band is checked yet; cbClick enables it as soon as there is a mean
  // to show.
  Slider(p1, "sld_EQALL", kUnbound, H, {72, 204, 300, 22}, {})->setEnabled(false);

  // The channel groups.
  QWidget* p7 = Page(pg_ctrl, "sTabSheet7", 102, "I/O");
  QTabWidget* io = Tabs(p7, "pg_IO");
  for (const Group& g : kGroups) {
    // The tab title is the page name without its prefix and underscores: "tb_HLG" becomes "HLG"
    // and "CR_" becomes "CR". The temporary byte array behind constData lives until the Page call
    // is over.
    QWidget* page = Page(io, g.page, 0, QString(g.page).remove("tb_").remove("_").toUtf8().constData());
    Named<QLabel>(page, g.heading, 0, {8, 4, 300, 16})->setText(g.headingText);
    for (int k = 1; k <= 8; ++k) {
      const int x = 30 + 43 * (k - 1);
      Slider(page, g.prefix + std::to_string(k), g.ids[k - 1], V, {x, 40, 20, 150}, {x - 7, 22});
    }
  }
  QWidget* xo = Page(io, "sTabSheet5", 0, "Crossovers");
  // Eight channels meet at seven crossovers, so there is one slider fewer than in the channel
  // groups.
  for (int k = 1; k <= 7; ++k) {
    const int y = 8 + 28 * (k - 1);
    Named<QLabel>(xo, ("lbl_xo" + std::to_string(k)).c_str(), 0, {8, y, 50, 16})->setText(QString("XO %1").arg(k));
    Slider(xo, "sld_XOver" + std::to_string(k), kCrossoverIds[k - 1], H, {60, y, 180, 17}, {250, y}, false);
  }

  // EQ filters.
  QWidget* pf = Page(pg_ctrl, "tb_eqfilter", 103, "EQ Filters");
  QTabWidget* eq = Tabs(pf, "pg_eq");
  QWidget* pre = Page(eq, "tb_20", 0, "Pre EQ");
  QWidget* post = Page(eq, "sTabSheet11", 0, "Post EQ");
  // Each filter has three parameters, four ids apart within its half. Filter 5 has base 217, so
  // its sliders are 217, 221 and 225, placed from x 128 on the second page.
  for (int f = 1; f <= 6; ++f) {
    QWidget* page = f <= 3 ? pre : post;
    const int x = 8 + 120 * ((f - 1) % 3);
    const int base = f <= 3 ? 204 + (f - 1) : 216 + (f - 4);
    Slider(page, "sld_EQC" + std::to_string(f), base, V, {x, 24, 20, 150}, {x, 4});
    Slider(page, "sld_EQD" + std::to_string(f), base + 4, V, {x + 36, 24, 20, 150}, {x + 36, 4});
    Slider(page, "sld_EQQ" + std::to_string(f), base + 8, V, {x + 72, 24, 20, 150}, {x + 72, 4});
  }

  // Dynamics; its tab stays hidden.
  QWidget* p4 = Page(pg_ctrl, "sTabSheet4", 104, "Dynamics");
  // Only the tab is hidden. The page's widgets must still exist, because LoadControls,
  // DynamicsChannel and the handlers use its channel buttons and check boxes.
  pg_ctrl->setTabVisible(pg_ctrl->indexOf(p4), false);
  QTabWidget* dyn = Tabs(p4, "pg_dyn");
  QWidget* ch = Page(dyn, "tb_30", 0, "Channel Specific");
  int col = 0;
  for (auto [name, id] : {std::pair{"sld_FACH", 30},
                          {"sld_FRCH", 31},
                          {"sld_SACH", 32},
                          {"sld_SRCH", 33},
                          {"sld_SqACH", 77},
                          {"sld_SqRCH", 78}}) {
    const int x = 8 + 40 * col++;
    Slider(ch, name, id, V, {x, 24, 20, 150}, {x, 4});
  }
  auto* channels = Named<QGroupBox>(ch, "sGroupBox2", 0, {260, 4, 130, 220});
  ChannelButtons[0] = Named<QRadioButton>(channels, "rb_allch", 0, {8, 18, 110, 20});
  ChannelButtons[0]->setText("All");
  for (int k = 1; k <= 8; ++k) {
    // The tag is the negative channel number; rb_chClick takes its absolute value to learn which
    // channel was chosen.
    ChannelButtons[k] =
        Named<QRadioButton>(channels, ("rb_ch" + std::to_string(k)).c_str(), -k, {8, 18 + 22 * k, 110, 20});
    ChannelButtons[k]->setText(QString("Channel %1").arg(k));
  }
  QWidget* agco = Page(dyn, "sTabSheet13", 0, "AGCO");
  Slider(agco, "sld_SAAGCo", 70, V, {8, 24, 20, 150}, {8, 4});
  Slider(agco, "sld_SRAGCo", 71, V, {48, 24, 20, 150}, {48, 4});
  Named<QCheckBox>(agco, "cb_AGCoMode", 155, {90, 24, 150, 20})->setText("AGCO mode");

  // Tones and advanced.
  QWidget* pb = Page(pg_ctrl, "tb_beeps", 508, "Beeps, etc.");
  QTabWidget* tones = Tabs(pb, "pg_tones");
  QWidget* mem = Page(tones, "tb_40", 0, "Memory tones");
  Slider(mem, "sld_MemIndIdx", 333, H, {8, 24, 200, 20}, {214, 24})->setRange(1, 8);
  Slider(mem, "sld_memlevel", kUnbound, H, {8, 64, 200, 20}, {})->setRange(0, 49);
  // An unbound slider gets no value label from Slider, so this one is made by hand and filled by
  // sld_memlevelChange.
  Named<QLabel>(mem, "lbl_memLVL", 0, {214, 64, 48, 16});
  Named<QPushButton>(mem, "btn_testmemtones", 0, {8, 100, 100, 24})->setText("Test");
  QWidget* bat = Page(tones, "sTabSheet15", 0, "Low battery");
  Slider(bat, "sld_LBattIndIdx", -24, H, {8, 24, 200, 20}, {214, 24});
  Slider(bat, "sld_LBattMode", -22, H, {8, 54, 200, 20}, {214, 54})->setRange(0, 1);
  Slider(bat, "sld_LBattThresh", -23, H, {8, 84, 200, 20}, {214, 84})->hide();
  Control<QLabel>("clbl23")->hide();
  Slider(bat, "sld_batlevel", kUnbound, H, {8, 114, 200, 20}, {})->setRange(1, 50);
  Named<QLabel>(bat, "lbl_LBLVL", 0, {214, 114, 48, 16});
  Named<QPushButton>(bat, "btn_testbattones", 0, {8, 150, 100, 24})->setText("Test");
  QWidget* adv = Page(tones, "tb_Advanced", 0, "Advanced");
  Slider(adv, "sld_nr", 240, H, {8, 24, 200, 20}, {214, 24});
  Slider(adv, "sld_AGCo", 67, H, {8, 54, 200, 20}, {214, 54});
  Named<QCheckBox>(adv, "cb_TrailogEnable", 0, {8, 90, 150, 20})->setText("Data log");
  Named<QPushButton>(adv, "btn_READTrailog", 0, {8, 116, 90, 24})->setText("Read");
  Named<QPushButton>(adv, "btn_CLEARTrailog", 0, {104, 116, 90, 24})->setText("Clear");
  Slider(adv, "sld_POD", -25, H, {8, 150, 200, 20}, {214, 150})->hide();
  Control<QLabel>("clbl25")->hide();
  Named<QPushButton>(adv, "btn_Tinnitus", 0, {220, 90, 90, 24})->hide();
  Slider(adv, "sld_LoCut", 200, H, {8, 176, 200, 20}, {214, 176})->hide();
  Slider(adv, "sld_hicut", 228, H, {8, 200, 200, 20}, {214, 200})->hide();
  for (int id : {200, 228}) Control<QLabel>(("lbl" + std::to_string(id)).c_str())->hide();
  // Both filter-order boxes carry tag 109, so the tag can't tell them apart; cbctrl_Click goes by
  // object name and writes 203 or 231.
  Named<QCheckBox>(adv, "lc2ndord", 109, {220, 176, 120, 20})->hide();
  Named<QCheckBox>(adv, "hc2ndord", 109, {220, 200, 120, 20})->hide();
}

// Buttons are connected through clicked, which Qt does not emit for setChecked, so loading never
// sets off their handlers. Sliders use valueChanged, which setValue does emit; that is why slider
// code depends on UpdatingControls.
void THX860Bin::ConnectHandlers() {
  for (int k = 1; k <= 16; ++k)
    connect(EqCheckBoxes[k], &QCheckBox::clicked, this, [this] { Guarded([&] { cbClick(); }); });
  connect(Control<QCheckBox>("cb_all"), &QCheckBox::clicked, this, [this] { Guarded([&] { cb_allClick(); }); });
  // Changing between the Pre EQ and Post EQ pages also runs cb_allClick, so the sixteen band boxes
  // take the state of cb_all.
  connect(Control<QTabWidget>("pg_eq"), &QTabWidget::currentChanged, this, [this] { Guarded([&] { cb_allClick(); }); });
  auto* all = Control<QAbstractSlider>("sld_EQALL");
  connect(all, &QAbstractSlider::valueChanged, this, [this] { Guarded([&] { sld_EQALLChange(); }); });
  connect(ChannelButtons[0], &QRadioButton::clicked, this, [this] { Guarded([&] { rb_allchClick(); }); });
  for (int k = 1; k <= 8; ++k)
    connect(ChannelButtons[k], &QRadioButton::clicked, this,
            [this, b = ChannelButtons[k]] { Guarded([&] { rb_chClick(b); }); });
  for (const char* name : {"cb_fbc", "cb_AGCoMode", "lc2ndord", "hc2ndord"})
    connect(Control<QCheckBox>(name), &QCheckBox::clicked, this,
            [this, b = Control<QCheckBox>(name)] { Guarded([&] { cbctrl_Click(b); }); });
  for (const InputMode& m : kInputModes)
    connect(Control<QRadioButton>(m.button), &QRadioButton::clicked, this,
            [this] { Guarded([&] { rb_inputClick(); }); });
  // The parameter is written first and the common settings are stored after it, so the store comes
  // when the new value is already set.
  connect(Control<QCheckBox>("cb_TrailogEnable"), &QCheckBox::clicked, this, [this] {
    Guarded([&] {
      extCBClick();
      sldr_extMouseUp();
    });
  });
  connect(Control<QCheckBox>("cb_ExtVC"), &QCheckBox::clicked, this, [this] { Guarded([&] { cb_ExtVCClick(); }); });
  connect(Control<QPushButton>("btn_VC"), &QPushButton::clicked, this, [this] { Guarded([&] { btn_VCClick(); }); });
  auto* memLevel = Control<QAbstractSlider>("sld_memlevel");
  auto* batLevel = Control<QAbstractSlider>("sld_batlevel");
  // These two handlers don't test UpdatingControls, so moving the sliders from code also refreshes
  // their number labels and the stored level.
  connect(memLevel, &QAbstractSlider::valueChanged, this, [this] { Guarded([&] { sld_memlevelChange(); }); });
  connect(batLevel, &QAbstractSlider::valueChanged, this, [this] { Guarded([&] { sld_batlevelChange(); }); });
  // Moving the slider only changes the stored level. The exchange with the device, which reads,
  // rewrites and fades the tone, waits until the slider is let go.
  connect(memLevel, &QAbstractSlider::sliderReleased, this, [this] { Guarded([&] { sld_memlevelMouseUp(); }); });
  connect(batLevel, &QAbstractSlider::sliderReleased, this, [this] { Guarded([&] { sld_batlevelMouseUp(); }); });
  connect(Control<QPushButton>("btn_testmemtones"), &QPushButton::clicked, this,
          [this] { Guarded([&] { btn_testmemtonesClick(); }); });
  connect(Control<QPushButton>("btn_testbattones"), &QPushButton::clicked, this,
          [this] { Guarded([&] { btn_testbattonesClick(); }); });
  connect(Control<QPushButton>("btn_READTrailog"), &QPushButton::clicked, this,
          [this] { Guarded([&] { btn_READTrailogClick(); }); });
  connect(Control<QPushButton>("btn_CLEARTrailog"), &QPushButton::clicked, this,
          [this] { Guarded([&] { btn_CLEARTrailogClick(); }); });
}

// Clearing Initialised makes the next FormShow run the one-time binding and setup. The tab choices
// give each tab widget a known starting page.
void THX860Bin::FormCreate() {
  PanelBase::FormCreate();
  Initialised = false;
  SelectedChannel = 0;
  pg_ctrl->setCurrentWidget(Control<QWidget>("tb_0"));
  Control<QTabWidget>("pg_IO")->setCurrentWidget(Control<QWidget>("tb_HLG"));
  Control<QTabWidget>("pg_eq")->setCurrentWidget(Control<QWidget>("tb_20"));
  Control<QTabWidget>("pg_dyn")->setCurrentWidget(Control<QWidget>("tb_30"));
  Control<QTabWidget>("pg_tones")->setCurrentWidget(Control<QWidget>("tb_40"));
}

// The hook receives only the panel, so the side is put into the shared state before the call.
void THX860Bin::TranslateTexts() {
  State().CurrentSide = Side;
  if (Engine().translateForm) Engine().translateForm(this);
}

// Tells by parameter id whether a control is flipped. Of the channel groups, gains, ratios, upper
// thresholds and squelch thresholds are included in both halves of their ids, while the lower
// thresholds (5 to 8 and 264 to 267) are left out, as are the EQ bands 90 to 105. The EQ filter
// ids 204 to 226 are covered as one range.
bool THX860Bin::ToBeFlipped(int id) const {
  return (id >= 9 && id <= 24) || id == 49 || id == 67 || (id >= 73 && id <= 76) || (id >= 85 && id <= 88) ||
         (id >= 204 && id <= 226) || id == 240 || (id >= 268 && id <= 283) || (id >= 304 && id <= 307) ||
         (id >= 316 && id <= 320);
}

// Shifts the value before the base class looks up its text: an EQ band at 0 asks for entry 6,
// while parameter 49 at 6 asks for entry 0. Only the text is affected, not the value written to
// the product.
std::string THX860Bin::ListText(int paramId, double value) const {
  if (paramId >= 90 && paramId <= 105) return PanelBase::ListText(paramId, value + 6);
  if (paramId == 49) return PanelBase::ListText(paramId, value - 6);
  return PanelBase::ListText(paramId, value);
}

// Ext index 22 takes its text from the label table at 200 + position, so its two positions give
// 200 and 201. Without the hook the text passed in is kept.
std::string THX860Bin::ExtText(int extIndex, int position, std::string text) const {
  if (extIndex == 22 && Engine().labelText) return Engine().labelText(200 + position);
  return text;
}

// Any state above 0 counts as a device here. WriteIndicator and cb_ExtVCClick ask for state 2
// exactly, which is a stricter condition.
bool THX860Bin::HasDevice(int side) const { return State().SideState.at(side) > 0; }
// Without the hook every feature reads as absent; PanelSetup then shows rb_omni and disables the
// feature-bound modes.
bool THX860Bin::Feature(int feature) const { return hx_.sideHasFeature && hx_.sideHasFeature(Side, feature); }

// Runs at each show, but binds and sets up only once after FormCreate. The values are reloaded
// each time, and an undo step is pushed only after loading, so it follows the loaded state.
void THX860Bin::FormShow() {
  PanelBase::FormShow();
  FittingState& s = State();
  s.UpdatingControls = true;
  if (!Initialised) {
    Initialised = true;
    s.XoverHandleParam.at(Side) = 116;
    s.ChannelCurveLast().at(Side) = 6;
    s.EqBandDrag().at(Side) = true;
    // Translation comes before PanelSetup because ApplyChannelCount replaces the last character of
    // each group heading; the count therefore lands on the translated text.
    TranslateTexts();
    BindPanelControls();
    Watch(this);
    PanelSetup();
  }
  s.SideHasDT46.at(Side) = true;
  auto* omni = Control<QRadioButton>("rb_omni");
  auto* twoOmni = Control<QRadioButton>("rb_2Omni");
  // rb_2Omni takes the row of rb_omni, since PanelSetup shows just one of the two. isHidden
  // reports the widget's own setting, whereas isVisible would also be false while a parent is not
  // yet shown.
  if (!twoOmni->isHidden()) twoOmni->move(twoOmni->x(), omni->y());
  auto* extVC = Control<QCheckBox>("cb_ExtVC");
  extVC->setVisible(s.SideHasDT46.at(Side));
  extVC->setEnabled(!extVC->isHidden() && s.SideState.at(Side) > 0);
  Control<QPushButton>("btn_VC")->setEnabled(extVC->isEnabled() && extVC->isChecked());
  LoadControls();
  // The group slider works by differences, so its starting position must be taken after loading;
  // otherwise the first move would shift the bands by a wrong step.
  EqAllLastPos = Control<QAbstractSlider>("sld_EQALL")->value();
  s.UpdatingControls = false;
  if (Engine().pushUndoStep) Engine().pushUndoStep();
  if (pg_ctrl->currentWidget()) pg_ctrl->currentWidget()->update();
  Control<QWidget>("sld_WBG")->setFocus();
}

// Fits the freshly bound panel to the side's product: the group slider's range, the ext slots, the
// modes the features permit, the channel count and the tabs whose parameters exist.
void THX860Bin::PanelSetup() {
  FittingState& s = State();
  for (int k = 1; k <= 24; ++k) {
    // An ext track bar without its label is a design fault worth telling.
    if (auto* ext = ExtSliderOf(k);
        ext && qobject_cast<QSlider*>(ext) && !Control<QLabel>(("clbl" + std::to_string(k)).c_str()))
      Plain("datag=" + std::to_string(k));
  }
  auto* all = Control<QAbstractSlider>("sld_EQALL");
  // The group slider takes its limits from the first band, so that its mean position and the band
  // positions share one scale.
  if (QAbstractSlider* band = SliderOf(90)) SetRange(s, all, band->minimum(), band->maximum());
  s.ChannelViewChoice.at(Side) = 1;
  auto& kept = s.ExtParamSlots.at(Side);
  // The first six slots hold the ext indices loaded for a memory and the rest stay at -1.
  // LoadControls passes over an index of 0 or below.
  kept.fill(-1);
  const int8_t perMemory[] = {18, 22, 23, 24, 25, 5};
  std::copy(std::begin(perMemory), std::end(perMemory), kept.begin());
  if (hx_.initSideParams) hx_.initSideParams(Side, 0);

  auto show = [&](const char* name, bool visible) { Control<QWidget>(name)->setVisible(visible); };
  auto enable = [&](const char* name, bool enabled) { Control<QWidget>(name)->setEnabled(enabled); };
  // The two conditions are exact opposites: rb_2Omni shows with feature 18 and without feature 1,
  // and rb_omni in every other case. One of them is therefore always shown, and FormShow can put
  // both on the same row.
  show("rb_2Omni", Feature(18) && !Feature(1));
  show("rb_omni", Feature(1) || !Feature(18));
  enable("rb_tc", Feature(4));
  enable("rb_dir", Feature(2));
  enable("rb_mt", Feature(5));
  show("rb_adm", Feature(3));
  enable("rb_adm", Feature(3));
  enable("rb_rear", Feature(6));
  enable("rb_AutoADM", Feature(10));
  enable("rb_iAmbit", Feature(11));
  enable("rb_dai", Feature(7));
  enable("rb_MD", Feature(8));
  enable("rb_2Omni", Feature(18));
  ApplyChannelCount();
  s.InputParamIndex().at(Side) = MapIndex(kInputModeId);
  auto* io = Control<QTabWidget>("pg_IO");
  // A negative MapIndex means the product has no such parameter. The id of channel 1 stands for
  // the whole group here.
  io->setTabVisible(io->indexOf(Control<QWidget>("CR_")), MapIndex(21) >= 0);
  io->setTabVisible(io->indexOf(Control<QWidget>("tb_LLG")), MapIndex(13) >= 0);
  io->setTabVisible(io->indexOf(Control<QWidget>("tb_HLG")), MapIndex(17) >= 0);
}

// Shows as many channel controls as the product has channels and moves them inward when there are
// four. ChannelCount is used only when there is no product.
void THX860Bin::ApplyChannelCount() {
  const auto product = Product();
  const int n = product ? calls::NumChannels(product.Get()) : ChannelCount;
  auto label = [&](int id) { return Control<QLabel>(("lbl" + std::to_string(id)).c_str()); };
  for (int k = 1; k <= 7; ++k) {
    // n channels have n - 1 crossovers: with four channels, sliders 1 to 3 show and 4 to 7 are
    // hidden.
    const bool visible = n > k;
    Control<QWidget>(("lbl_xo" + std::to_string(k)).c_str())->setVisible(visible);
    Control<QWidget>(("sld_XOver" + std::to_string(k)).c_str())->setVisible(visible);
    label(kCrossoverIds[k - 1])->setVisible(visible);
    if (n == 4 && k <= 3) {
      Control<QWidget>(("sld_XOver" + std::to_string(k)).c_str())->move(120, 8 + 28 * (k - 1));
      label(kCrossoverIds[k - 1])->move(184, label(kCrossoverIds[k - 1])->y());
    }
  }
  for (const Group& g : kGroups) {
    auto* heading = Control<QLabel>(g.heading);
    QString text = heading->text();
    // Replaces one character, so "channels 1 - x" becomes "channels 1 - 4". A second run replaces
    // the old digit in the same way, which holds as long as the count has one digit.
    text.chop(1);
    heading->setText(text + QString::number(n));
    if (std::string(g.page) == "tb_LLG") continue;
    for (int k = 1; k <= 8; ++k) {
      auto* slider = Control<QWidget>((g.prefix + std::to_string(k)).c_str());
      slider->setVisible(n >= k);
      label(g.ids[k - 1])->setVisible(n >= k);
      // Slider 4 moves to 114 + 129 = 243 and its label to 236, keeping the offset of 7 used in
      // BuildLayout. Only x changes.
      if (n == 4 && k <= 4) {
        slider->move(kDynamicsLeft + 43 * (k - 1), slider->y());
        label(g.ids[k - 1])->move(kDynamicsLeft - 7 + 43 * (k - 1), label(g.ids[k - 1])->y());
      }
    }
  }
  for (int k = 1; k <= 8; ++k) ChannelButtons[k]->setVisible(n >= k);
}

// Copies the product's values into the controls without writing them back as user changes, then
// refreshes the session data and the graph. It is also the way back when an input choice is
// refused, and the way a newly chosen channel gets shown. It clears UpdatingControls itself before
// returning.
void THX860Bin::LoadControls() {
  FittingState& s = State();
  s.UpdatingControls = true;
  const int choice = s.ChannelViewChoice.at(Side);
  // The stored choice may lie outside the nine buttons, so it is checked before it is used as an
  // index.
  if (choice >= 0 && choice <= 8) ChannelButtons[choice]->setChecked(true);
  // The channel-specific dynamics show the chosen channel, as they write it.
  for (int id = 0; id <= 350; ++id)
    if (QAbstractSlider* slider = SliderOf(id); slider && (qobject_cast<QScrollBar*>(slider) || TagOf(slider) > 0))
      if (const auto offset = ChannelOffset(id, SelectedChannel)) LoadSlider(id, *offset);
  auto checkFrom = [&](const char* name, int id) {
    if (const auto p = IntParam(id)) Control<QCheckBox>(name)->setChecked(calls::ValueOf(p.Get()) == 1);
  };
  checkFrom("lc2ndord", 203);
  checkFrom("hc2ndord", 231);
  checkFrom("cb_fbc", 241);
  checkFrom("cb_AGCoMode", 236);
  Control<QWidget>("cb_AGCoMode")->setVisible(MapIndex(236) >= 0);

  if (const auto mode = IntParam(kInputModeId)) {
    // The mode is matched by its text and not by its list position, so the table does not depend
    // on the order of the product's list.
    const std::string text = TextListItem(mode.Get(), calls::ValueOf(mode.Get()));
    for (const InputMode& m : kInputModes) {
      auto* rb = Control<QRadioButton>(m.button);
      // Plain checks: the buttons are not exclusive while loading, so that no text leaves all unchecked.
      rb->setAutoExclusive(false);
      rb->setChecked(text == m.text);
      rb->setAutoExclusive(true);
    }
  }

  auto* memLevel = Control<QAbstractSlider>("sld_memlevel");
  const int16_t memory = s.CurrentMemory.at(Side);
  const int stored = memory >= 0 && memory < kMemorySlots ? s.MemIndicatorLevels().at(Side).at(memory) : 0;
  // The slider runs opposite to the stored level. With a maximum of 49, a stored 29 gives position
  // 20; a level of 0 or a memory outside the slots also falls back to 29.
  memLevel->setValue(memLevel->maximum() - (stored > 0 ? stored : 29));
  auto* batLevel = Control<QAbstractSlider>("sld_batlevel");
  const int bat = s.WorkParams.at(Side).at(0).at(251) > 0 ? BatteryLevel() : 29;
  // Same reversal with a maximum of 50: level 29 stands at 21. If the slider moves,
  // sld_batlevelChange stores 50 - 21 = 29 again.
  batLevel->setValue(batLevel->maximum() - bat);

  const auto product = Product();
  for (int slot = 0; slot < kExtSlots && product; ++slot) {
    const int e = s.MemoryExtIndex(Side, slot);
    if (e <= 0) continue;
    const LONG v = calls::ValueOf(ExtParam(e).Get());
    if (e == 5) {
      auto* extVC = Control<QCheckBox>("cb_ExtVC");
      extVC->setChecked(v == 1);
      auto* vc = Control<QPushButton>("btn_VC");
      vc->setEnabled(extVC->isEnabled() && extVC->isChecked());
      // With the box enabled and checked, loading reads the volume at once, so the button shows a
      // current percentage.
      if (vc->isEnabled()) btn_VCClick();
    } else if (e == 18) {
      Control<QCheckBox>("cb_TrailogEnable")->setChecked(v == 1);
    } else if (QAbstractSlider* slider = ExtSliderOf(e)) {
      slider->setValue(v);
      // The label position is capped at the parameter's own maximum, because the slider's range
      // may reach further than the product's list.
      const int position = std::min<int>(slider->value(), calls::MaxOf(ExtParam(e).Get()));
      if (auto* label = Control<QLabel>(("clbl" + std::to_string(e)).c_str()))
        label->setText(QString::fromStdString(e == 24 && Engine().labelText ? Engine().labelText(1600 + position)
                                                                            : ExtValueText(e, position)));
    }
  }
  const bool device = HasDevice(s.CurrentSide);
  const bool log = Control<QCheckBox>("cb_TrailogEnable")->isChecked() && device;
  Control<QWidget>("btn_READTrailog")->setEnabled(log);
  Control<QWidget>("btn_CLEARTrailog")->setEnabled(log);
  Control<QWidget>("btn_testmemtones")->setEnabled(device);
  Control<QWidget>("btn_testbattones")->setEnabled(device);

  if (hx_.transferSessionParams) hx_.transferSessionParams(Side, s.CurrentMemory.at(Side));
  // Pending events run while UpdatingControls is still set, so handlers that test it treat them as
  // part of the load. The flag is cleared only after the graph has been prepared.
  QApplication::processEvents();
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(0, Side);
  s.UpdatingControls = false;
}

// Returns a reference into the shared state, so assigning to the result stores the level. A
// negative memory number turns into a huge index in the cast and makes at() throw.
int32_t& THX860Bin::BatteryLevel() {
  return State().WorkParams.at(Side).at(static_cast<std::size_t>(State().CurrentMemory.at(Side))).at(251);
}
// Also a reference into the state, but here the memory number is clamped to the valid slots, so
// memory -1 uses slot 0.
int32_t& THX860Bin::MemoryLevel() {
  const int memory = std::clamp<int>(State().CurrentMemory.at(Side), 0, kMemorySlots - 1);
  return State().MemIndicatorLevels().at(Side).at(memory);
}

// Splits sliders by tag: a negative tag goes to the ext parameters, the others to SliderChange
// with an offset for the chosen channel.
void THX860Bin::ConnectSlider(QAbstractSlider* slider, int tag) {
  if (tag < 0) {
    connect(slider, &QAbstractSlider::valueChanged, this,
            [this, slider] { Guarded([&] { extSliderChange(slider); }); });
    return;
  }
  const bool dynamics = channels::DynamicsRow(tag) >= 0;
  connect(slider, &QAbstractSlider::valueChanged, this, [this, slider, dynamics, tag] {
    Guarded([&] {
      // Reset on each change, so a write for all channels can't carry over from an earlier move.
      // DynamicsChannel sets it again when All is chosen, and AfterValue then spreads the value.
      everyChannel_ = false;
      const int channel = dynamics ? DynamicsChannel(everyChannel_) : 0;
      // A channel whose own parameter the product lacks takes no write.
      if (const auto offset = ChannelOffset(tag, channel)) SliderChange(slider, *offset);
    });
  });
}

// Returns the checked channel, with 0 for All. If no button is checked, All is assumed. Buttons
// beyond the product's channel count are not looked at.
int THX860Bin::DynamicsChannel(bool& everyChannel) const {
  for (int k = 0; k <= std::min(ChannelCount, 8); ++k)
    if (ChannelButtons[k]->isChecked()) {
      everyChannel = k == 0;
      return k;
    }
  everyChannel = true;
  return 0;
}

// Gives the distance in the product's parameter list from the tagged parameter to the same setting
// of another channel. If the tag maps to index 40 and channel 3's own id to 52, the offset is 12.
// Channels 0 and 1 need none, and neither do sliders outside the dynamics rows; an empty result
// means there is nothing to read or write.
std::optional<int> THX860Bin::ChannelOffset(int tag, int channel) const {
  const int row = channels::DynamicsRow(tag);
  if (row < 0 || channel <= 1) return 0;
  // Channel k's own parameter by its id, whatever the product's list order.
  const int own = MapIndex(channels::kDynamics[static_cast<std::size_t>(row)][static_cast<std::size_t>(channel - 1)]);
  if (own < 0 || MapIndex(tag) < 0) return std::nullopt;
  return own - MapIndex(tag);
}

// Averages the positions of the checked bands, leaving out those without a slider. nearbyint with
// the default rounding sends halves to the even number: 4 and 5 give 4, 5 and 6 give 6. The
// callers take a negative result to mean that no band is checked.
int THX860Bin::EqMean() const {
  int sum = 0, count = 0;
  for (int k = 1; k <= 16; ++k)
    if (EqCheckBoxes[k]->isChecked())
      if (QAbstractSlider* band = SliderOf(89 + k)) sum += band->value(), ++count;
  return count ? static_cast<int>(std::nearbyint(static_cast<double>(sum) / count)) : -1;
}

// When a single band changes, the group slider follows the new mean. UpdatingControls keeps
// sld_EQALLChange from taking this as a group move, and the new EqAllLastPos makes the next group
// step start from here.
void THX860Bin::AfterLabel(QAbstractSlider*, int paramId) {
  if (paramId < 90 || paramId > 105) return;
  const int mean = EqMean();
  if (mean < 0) return;
  FittingState& s = State();
  s.UpdatingControls = true;
  Control<QAbstractSlider>("sld_EQALL")->setValue(mean);
  EqAllLastPos = Control<QAbstractSlider>("sld_EQALL")->value();
  s.UpdatingControls = false;
}

// Completes a slider write. With All chosen, the value has just gone to channel 1, and
// rb_allchClick copies it to the others; the flag is cleared first so this happens once.
void THX860Bin::AfterValue(QAbstractSlider*, int paramId, int) {
  if (everyChannel_) {
    everyChannel_ = false;
    rb_allchClick();
  }
  // Choosing another memory indicator brings up the level that belongs to it, placed on the
  // reversed slider.
  if (paramId == 333 && hx_.readIndicatorLevel) {
    const int level = hx_.readIndicatorLevel(Side, calls::ValueOf(IntParam(333).Get()));
    MemoryLevel() = level;
    auto* memLevel = Control<QAbstractSlider>("sld_memlevel");
    memLevel->setValue(memLevel->maximum() - level);
  }
}

// These two ext sliders store the common settings when released; the others take the base class's
// path.
void THX860Bin::SliderReleased(QAbstractSlider* slider) {
  const QString name = slider->objectName();
  if (name == "sld_LBattIndIdx" || name == "sld_POD")
    sldr_extMouseUp();
  else
    SliderMouseUp();
}

// Treats a mouse release on the group slider like that of a parameter slider. Returning false lets
// the slider still handle the release itself.
bool THX860Bin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && watched == Control<QObject>("sld_EQALL")) {
    Guarded([&] { SliderMouseUp(); });
    return false;
  }
  return PanelBase::eventFilter(watched, event);
}

// Sets the group slider to the mean of the bands now checked, without moving a band. With none
// checked it keeps its position and is disabled.
void THX860Bin::cbClick() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  s.UpdatingControls = true;
  auto* all = Control<QAbstractSlider>("sld_EQALL");
  const int mean = EqMean();
  if (mean >= 0) all->setValue(mean);
  EqAllLastPos = all->value();
  all->setEnabled(mean >= 0);
  all->update();
  s.UpdatingControls = false;
}

void THX860Bin::cb_allClick() {
  const bool on = Control<QCheckBox>("cb_all")->isChecked();
  // setChecked does not emit clicked, so cbClick doesn't run for each box; the single call below
  // settles the mean.
  for (int k = 1; k <= 16; ++k) EqCheckBoxes[k]->setChecked(on);
  cbClick();
}

// Moves the checked bands by the same step and keeps their differences. If the slider goes from 4
// to 6, a band at 3 goes to 5. A band that reaches its limit stops there while the others go on.
// Painting is off during the loop and the graph is prepared once at the end, not once per band.
void THX860Bin::sld_EQALLChange() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  setUpdatesEnabled(false);
  s.UpdatingControls = true;
  // A group move is a change of the session like any other.
  Host().SetModified(true);
  const int step = Control<QAbstractSlider>("sld_EQALL")->value() - EqAllLastPos;
  const auto ints = calls::IntParameters(Product().Get());
  for (int k = 1; k <= 16; ++k) {
    QAbstractSlider* band = SliderOf(89 + k);
    if (!EqCheckBoxes[k]->isChecked() || !band) continue;
    // setValue clamps to the band's range, so the label and the product are given the value read
    // back from the slider and not the computed sum.
    band->setValue(band->value() + step);
    if (QLabel* label = ValueLabelOf(89 + k)) label->setText(QString::fromStdString(ValueText(89 + k, band->value())));
    calls::SetValue(calls::Item(ints.Get(), static_cast<LONG>(MapIndex(89 + k))).Get(), band->value());
  }
  EqAllLastPos = Control<QAbstractSlider>("sld_EQALL")->value();
  s.UpdatingControls = false;
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(0, Side);
  setUpdatesEnabled(true);
}

// Makes the clicked channel the selected one and reloads, so the dynamics sliders show that
// channel's own parameters.
void THX860Bin::rb_chClick(QRadioButton* sender) {
  if (State().UpdatingControls) return;
  SelectedChannel = static_cast<int16_t>(std::abs(TagOf(sender)));
  State().ChannelViewChoice.at(Side) = SelectedChannel;
  LoadControls();
}

// Copies each dynamics setting of the selected channel to the other channels. With channel 3
// selected on a four-channel product, its values go to 1, 2 and 4. A setting the product lacks for
// the source is skipped, and so is a missing target.
void THX860Bin::rb_allchClick() {
  const auto product = Product();
  const int n = calls::NumChannels(product.Get());
  // Coming from All there is no selected channel, so channel 1 is the source; with offset 0 it is
  // also the one a slider under All has just written.
  if (SelectedChannel == 0) SelectedChannel = 1;
  Host().SetModified(true);
  const auto ints = calls::IntParameters(product.Get());
  for (const auto& table : kDynamicsIds) {
    const int from = MapIndex(table[static_cast<std::size_t>(SelectedChannel - 1)]);
    if (from < 0) continue;
    const LONG v = calls::ValueOf(calls::Item(ints.Get(), static_cast<LONG>(from)).Get());
    for (int i = 1; i <= std::min(n, 8); ++i) {
      const int to = MapIndex(table[static_cast<std::size_t>(i - 1)]);
      if (i != SelectedChannel && to >= 0) calls::SetValue(calls::Item(ints.Get(), static_cast<LONG>(to)).Get(), v);
    }
  }
  SelectedChannel = 0;
  State().ChannelViewChoice.at(Side) = 0;
}

// Writes one of four check boxes as 0 or 1. The feedback canceller has extra conditions: it is
// refused when a squelch ratio is too high, and it can't be on together with the telecoil.
void THX860Bin::cbctrl_Click(QCheckBox* sender) {
  if (State().UpdatingControls) return;
  Host().SetModified(true);
  Host().ClickSideButton(Side);
  const QString name = sender->objectName();
  const int id = name == "lc2ndord" ? 203 : name == "hc2ndord" ? 231 : name == "cb_fbc" ? 241 : 236;
  if (id == 241) {
    auto* fbc = Control<QCheckBox>("cb_fbc");
    if (fbc->isChecked()) {
      const int n = calls::NumChannels(Product().Get());
      for (int c = 1; c <= std::min(n, 8); ++c) {
        const auto ratio = IntParam(kSquelchRatioIds[static_cast<std::size_t>(c - 1)]);
        // One channel at position 2 or above is enough to refuse. The message names it, as in
        // "[C:3]", the box is unchecked again and the method returns before the parameter is
        // written.
        if (ratio && calls::ValueOf(ratio.Get()) >= 2) {
          if (Engine().showMessage)
            Engine().showMessage((Engine().messageText ? Engine().messageText(61) : std::string()) +
                                 "[C:" + std::to_string(c) + "]");
          SetChecked(fbc, false);
          return;
        }
      }
    }
    if (Feature(4)) {
      auto* tc = Control<QRadioButton>("rb_tc");
      tc->setEnabled(!fbc->isChecked());
      if (tc->isChecked() && fbc->isChecked()) {
        // setChecked raises no click, so rb_inputClick is called by hand to write the new input
        // mode.
        Control<QRadioButton>("rb_omni")->setChecked(true);
        rb_inputClick();
      }
    }
  }
  const auto p = IntParam(id);
  if (!p) return;
  calls::SetValue(p.Get(), sender->isChecked() ? 1 : 0);
  if (Engine().writeSideToDevice) Engine().writeSideToDevice(Side, true);
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(0, Side);
}

// Finds the product's index for the chosen mode's text and writes it. The telecoil and feedback
// canceller rule comes first, ahead of the UpdatingControls test, so the canceller box is enabled
// or disabled in either case.
void THX860Bin::rb_inputClick() {
  auto* tc = Control<QRadioButton>("rb_tc");
  auto* fbc = Control<QCheckBox>("cb_fbc");
  fbc->setEnabled(!tc->isChecked());
  if (tc->isChecked() && fbc->isChecked()) {
    if (Engine().showMessage) Engine().showMessage(Engine().messageText ? Engine().messageText(62) : std::string());
    // The box is unchecked before the call, so cbctrl_Click skips the ratio test and its switch to
    // omni. That keeps the two methods from calling each other in circles.
    fbc->setChecked(false);
    cbctrl_Click(fbc);
  }
  if (State().UpdatingControls) return;
  Host().SetModified(true);
  std::string text;
  for (const InputMode& m : kInputModes)
    if (Control<QRadioButton>(m.button)->isChecked()) {
      text = m.text;
      break;
    }
  const int index = hx_.indexOfParamText ? hx_.indexOfParamText(text, Side, kInputModeId) : -1;
  // An unknown text, or no lookup hook, leaves the product unchanged. Reloading sets the buttons
  // back to the mode the product still has.
  if (index < 0) {
    if (Engine().showMessage) Engine().showMessage("Invalid Input selected for this product");
    LoadControls();
    return;
  }
  calls::SetValue(IntParam(kInputModeId).Get(), index);
  if (Engine().writeSideToDevice) Engine().writeSideToDevice(Side, true);
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(0, Side);
}

void THX860Bin::extSliderChange(QAbstractSlider* sender) {
  if (State().UpdatingControls) return;
  Host().SetModified(true);
  Host().ClickSideButton(Side);
  // Turns the tag back into the ext index: tag -24 is index 24, whose label is "clbl24".
  const int e = -TagOf(sender);
  const int position = sender->value();
  if (auto* label = Control<QLabel>(("clbl" + std::to_string(e)).c_str()))
    label->setText(QString::fromStdString(e == 24 && Engine().labelText ? Engine().labelText(1600 + position)
                                                                        : ExtValueText(e, position)));
  calls::SetValue(ExtParam(e).Get(), position);
  // Index 24 selects the battery indicator, so its level is read, kept in the state and shown on
  // the reversed level slider, as AfterValue does for the memory indicator.
  if (e == 24 && hx_.readIndicatorLevel) {
    const int level = hx_.readIndicatorLevel(Side, position);
    BatteryLevel() = level;
    auto* bat = Control<QAbstractSlider>("sld_batlevel");
    bat->setValue(bat->maximum() - level);
  }
}

// Stores the side's common settings; a click on the data log box uses it as well as the release of
// a slider.
void THX860Bin::sldr_extMouseUp() {
  if (Engine().storeCommonSettings) Engine().storeCommonSettings(Side);
}

void THX860Bin::extCBClick() {
  if (State().UpdatingControls) return;
  Host().SetModified(true);
  Host().ClickSideButton(Side);
  const bool on = Control<QCheckBox>("cb_TrailogEnable")->isChecked();
  calls::SetValue(ExtParam(18).Get(), on ? 1 : 0);
  // Reading and clearing need both a data log that is switched on and a device on the current
  // side.
  const bool log = on && HasDevice(State().CurrentSide);
  Control<QWidget>("btn_READTrailog")->setEnabled(log);
  Control<QWidget>("btn_CLEARTrailog")->setEnabled(log);
}

void THX860Bin::cb_ExtVCClick() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  Host().SetModified(true);
  Host().ClickSideButton(Side);
  const bool on = Control<QCheckBox>("cb_ExtVC")->isChecked();
  calls::SetValue(ExtParam(5).Get(), on ? 1 : 0);
  s.CommonSettingsPending.at(Side) = true;
  auto* vc = Control<QPushButton>("btn_VC");
  // The volume can be read only from a side in state 2, so the button stays off otherwise, even
  // with the box checked.
  vc->setEnabled(on && s.SideState.at(s.CurrentSide) == 2);
  if (vc->isEnabled()) btn_VCClick();
  if (Engine().storeCommonSettings) Engine().storeCommonSettings(Side);
}

// Reads the volume from the device and shows it on the button, then prepares the graph and
// calculates a point on it. It throws if the product lacks either interface.
void THX860Bin::btn_VCClick() {
  FittingState& s = State();
  Host().ClickSideButton(Side);
  const auto product = calls::ProductOf(s.SideProducts.at(s.CurrentSide));
  const auto corsive = product ? product.As<ICorsiveProduct3>() : nullptr;
  const auto utilities = product ? product.As<IProductWithUtilities2>() : nullptr;
  if (!corsive || !utilities) throw ToolkitError(E_NOINTERFACE, "The product has no volume-control reading.");
  const auto programmer = s.ActiveProgrammer ? s.ActiveProgrammer.As<IProgrammer2>() : nullptr;
  double level = 0;
  Check(utilities->ReadVCLevel(programmer.Get(), static_cast<EarConstants>(s.CurrentSide), &level));
  // Rounds to steps of ten percent on a scale of 256: level 128 gives 5 and shows 50%, level 100
  // gives 3.9, rounds to 4 and shows 40%.
  const int tens = static_cast<int>(std::nearbyint(level * 10 / 256));
  Control<QPushButton>("btn_VC")->setText(QString("%1%").arg(tens * 10));
  const auto graph = calls::GraphAt(product.Get(), 0);
  Check(graph->Prepare());
  calls::CalcPoint(graph.Get(), 65, 2000);
}

void THX860Bin::sld_memlevelChange() {
  Host().ClickSideButton(Side);
  auto* slider = Control<QAbstractSlider>("sld_memlevel");
  Control<QLabel>("lbl_memLVL")->setText(QString::number(slider->value()));
  // Keeps the reversed value: position 20 of 49 is stored as 29. LoadControls undoes this with the
  // same subtraction, so the two must change together.
  MemoryLevel() = slider->maximum() - slider->value();
}

void THX860Bin::sld_batlevelChange() {
  Host().ClickSideButton(Side);
  auto* slider = Control<QAbstractSlider>("sld_batlevel");
  Control<QLabel>("lbl_LBLVL")->setText(QString::number(slider->value()));
  BatteryLevel() = slider->maximum() - slider->value();
}

void THX860Bin::sld_memlevelMouseUp() {
  // The change handler has already put the new level into the state, so MemoryLevel() is what the
  // slider now shows.
  WriteIndicator(Control<QAbstractSlider>("sld_MemIndIdx"), Control<QAbstractSlider>("sld_memlevel"), MemoryLevel());
}

void THX860Bin::sld_batlevelMouseUp() {
  WriteIndicator(Control<QAbstractSlider>("sld_LBattIndIdx"), Control<QAbstractSlider>("sld_batlevel"), BatteryLevel());
}

// Shifts the stored tone's level on the device by the difference between the new level and the old
// one, so its six steps keep their relation to each other. Then it takes the audio through a fade
// and back. Nothing happens unless the current side is in state 2.
void THX860Bin::WriteIndicator(QAbstractSlider* indexSlider, QAbstractSlider* levelSlider, int level) {
  FittingState& s = State();
  if (s.SideState.at(s.CurrentSide) != 2) return;
  const int index = indexSlider->value();
  const int old = hx_.readIndicatorLevel ? hx_.readIndicatorLevel(Side, index) : 0;
  // Only the low byte holds the level, so both values are reduced to it before the difference is
  // taken.
  const int diff = (level % 256) - (old % 256);
  const auto product = calls::ProductOf(s.SideProducts.at(Side));
  const auto tones = product ? product.As<ICorsiveProduct7>() : nullptr;
  if (!tones) throw ToolkitError(E_NOINTERFACE, "The product has no indicator tones.");
  const auto programmer = s.ActiveProgrammer ? s.ActiveProgrammer.As<IProgrammer2>() : nullptr;
  const auto ear = static_cast<EarConstants>(Side);
  // The call below fills these arrays and they belong to this method afterwards, so it destroys
  // them after writing the tone back.
  SAFEARRAY *freq = nullptr, *amp = nullptr, *start = nullptr, *end = nullptr, *decay = nullptr;
  VARIANT_BOOL faded = VARIANT_FALSE;
  INT duration = 0;
  Check(tones->GetIndicatorSafe(programmer.Get(), ear, index, 6, &freq, &amp, &start, &end, &decay, &faded, &duration));
  INT* levels = nullptr;
  if (amp && SUCCEEDED(SafeArrayAccessData(amp, reinterpret_cast<void**>(&levels)))) {
    // The level is the entry's first byte.
    for (int i = 0; i < 6; ++i) {
      // With an old level of 29 and a new one of 35, each entry's low byte rises by 6, so 30
      // becomes 36. The result is held within the slider's range and the higher bits stay as they
      // were. The six matches the count passed to both indicator calls.
      const int v = std::clamp((levels[i] & 0xFF) + diff, levelSlider->minimum(), levelSlider->maximum());
      levels[i] = (levels[i] & ~0xFF) | v;
    }
    // The lock has to be released before the arrays are freed, since SafeArrayDestroy fails on a
    // locked array.
    SafeArrayUnaccessData(amp);
  }
  // The result is kept and checked only after the arrays are destroyed, so a failed write doesn't
  // leak them.
  const HRESULT hr =
      tones->SetIndicatorSafe(programmer.Get(), ear, index, &freq, &amp, &start, &end, &decay, faded, duration, 6);
  for (SAFEARRAY* a : {freq, amp, start, end, decay})
    if (a) SafeArrayDestroy(a);
  Check(hr);
  // Once the fade has gone out the processor is never left faded: the undo
  // follows on every way out, once more when it fails, and the first failure
  // is the one reported.
  std::exception_ptr first;
  try {
    Check(tones->FadeOutAudio(programmer.Get(), ear, VARIANT_TRUE));
  } catch (...) {
    first = std::current_exception();
  }
  try {
    Check(tones->FadeOutAudio(programmer.Get(), ear, VARIANT_FALSE));
  } catch (...) {
    if (!first) first = std::current_exception();
    // This second attempt is not checked by a throw, so its failure can't take the place of the
    // error already held in first.
    if (FAILED(tones->FadeOutAudio(programmer.Get(), ear, VARIANT_FALSE))) com::TakeErrorDescription();
  }
  if (first) std::rethrow_exception(first);
}

// Plays the stored tone with this index on the current side. The two test buttons pass the index
// of their own slider, so the user hears the indicator selected there.
void THX860Bin::PlayIndicator(int index) {
  FittingState& s = State();
  const auto product = calls::ProductOf(s.SideProducts.at(s.CurrentSide));
  const auto tones = product ? product.As<ICorsiveProduct7>() : nullptr;
  if (!tones) throw ToolkitError(E_NOINTERFACE, "The product has no indicator tones.");
  const auto programmer = s.ActiveProgrammer ? s.ActiveProgrammer.As<IProgrammer2>() : nullptr;
  Check(tones->PlayIndicator(programmer.Get(), static_cast<EarConstants>(s.CurrentSide), index));
}

void THX860Bin::btn_testmemtonesClick() { PlayIndicator(Control<QAbstractSlider>("sld_MemIndIdx")->value()); }
void THX860Bin::btn_testbattonesClick() { PlayIndicator(Control<QAbstractSlider>("sld_LBattIndIdx")->value()); }

void THX860Bin::btn_READTrailogClick() {
  if (hx_.readDataLog) hx_.readDataLog(Side);
}

void THX860Bin::btn_CLEARTrailogClick() {
  // Clearing needs a positive answer; without the question hook the log is left alone.
  if (!hx_.ask || !hx_.ask(Side, 60)) return;
  QApplication::processEvents();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor gives the cursor back on every way out, including an exception from
  // clearDataLog.
  struct Restore {
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } restore;
  if (hx_.clearDataLog) hx_.clearDataLog(Side);
}

// Turns a drag on the response chart into slider steps. A selected crossover comes first and
// follows x; otherwise a selected EQ band follows y within the given limits. Each call moves one
// slider by one step however far the mouse went, and updates lastX or lastY for the next
// comparison. Moving through setValue runs the slider's connected change handler, as moving it by
// hand does.
void THX860Bin::ResponseChartDrag(int x, int y, double yFrom, double yTo, int& lastX, int& lastY) {
  FittingState& s = State();
  (void)s;
  for (int k = 0; k < 7; ++k)
    if (hx_.crossoverSelected && (*hx_.crossoverSelected)[static_cast<std::size_t>(k)]) {
      const int step = lastX < x ? 1 : -1;
      if (QAbstractSlider* slider = SliderOf(kCrossoverIds[static_cast<std::size_t>(k)]))
        slider->setValue(slider->value() + step);
      lastX = x;
      return;
    }
  if (y < yFrom || y > yTo) return;
  for (int k = 0; k < 16; ++k)
    if (hx_.eqBandSelected && (*hx_.eqBandSelected)[static_cast<std::size_t>(k)]) {
      const int step = lastY < y ? 1 : -1;
      if (QAbstractSlider* slider = SliderOf(90 + k)) slider->setValue(slider->value() + step);
      lastY = y;
      return;
    }
}

// Creates the panel for a side and records its channel count. The first callback rejects a side
// without a product and reads the count; the second makes the panel.
THX860Bin* CreateHX860Panel(FittingState& state, int side, THX860Bin*& panel, PanelHost& host, PanelEngine engine,
                            HX860Engine hx) {
  // Four stands until the callback has read the product's own count.
  int channels = 4;
  THX860Bin* made = CreatePanel(
      state, side, panel,
      [&] {
        const auto product = calls::ProductOf(state.SideProducts.at(side));
        if (!product) throw ToolkitError(E_POINTER, "No product on the side.");
        channels = calls::NumChannels(product.Get());
      },
      [&] { return new THX860Bin(state, host, std::move(engine), std::move(hx)); });
  // DynamicsChannel limits its search by this count and ApplyChannelCount falls back on it, so it
  // is set before the panel is handed out.
  made->ChannelCount = channels;
  state.ChannelCount.at(side) = channels;
  return made;
}

}  // namespace fitting::panels
