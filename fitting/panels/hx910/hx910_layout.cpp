// The HX910 panel's controls: every page, name, tag and parameter id, and the
// connections of their handlers.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>

#include "hx910_panel.h"
#include "internal/hx910_tables.h"
#include "panel_controls.h"

namespace fitting::panels {

using namespace hx910;

namespace {

// A named control with its tag, and its caption when it has one.
template <class T>
T* Named(QWidget* parent, const QString& name, int tag, QRect geometry, const QString& text = {}) {
  // toUtf8() makes a temporary byte array that lives until the end of this statement, so the
  // pointer is valid for this call and no longer.
  T* w = panels::Named<T>(parent, name.toUtf8().constData(), tag, geometry);
  // The caption is set for types that have setText; for other widgets the text is ignored, which
  // is why the group boxes below call setTitle themselves. An empty text leaves the control's own
  // caption untouched.
  if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_same_v<T, QLabel>) {
    if (!text.isEmpty()) w->setText(text);
  }
  return w;
}

QTabWidget* Tabs(QWidget* parent, const char* name) {
  return InnerTabs(parent, name, QSize(THX910Bin::kWidth - 8, THX910Bin::kHeight - 34));
}

// Value labels carry tag 0 and are found by name: BindSliders joins a label to its slider by the
// number in the name, so that number must match the slider's tag.
QLabel* ValueLabel(QWidget* parent, const QString& name, QPoint at) {
  return Named<QLabel>(parent, name, 0, {at.x(), at.y(), 44, 16});
}

QAbstractSlider* Track(QWidget* parent, const QString& name, int tag, Qt::Orientation o, QRect r) {
  return LabelledSlider(parent, name.toStdString(), tag, o, r, {}, {});
}

// The scroll bar counterpart of Track. The difference matters later: BindSliders files the two
// kinds in separate maps and, for ext parameters, expects labels named clbl for scroll bars and
// lbl for tracks.
QAbstractSlider* Scroll(QWidget* parent, const QString& name, int tag, Qt::Orientation o, QRect r) {
  return LabelledSlider(parent, name.toStdString(), tag, o, r, {}, {}, false);
}

}  // namespace

// Runs first in the constructor, because FormCreate then looks controls up by the names given
// here. A slider's tag is its binding: zero or more is a parameter id that goes through MapIndex,
// and -1 to -98 is the negated number of an ext parameter. A changed name or tag breaks the
// lookups in BindSliders and LoadControls without a compile error.
void THX910Bin::BuildLayout() {
  const auto V = Qt::Vertical, H = Qt::Horizontal;
  auto lbl = [](int id) { return QString("lbl%1").arg(id); };

  // Input and gain.
  QWidget* p0 = Page(pg_ctrl, "tb_Initial", 100, "Initial Fit");
  Named<QLabel>(p0, "lbl_wbg", 106, {8, 4, 60, 16}, "Gain");
  // This range holds until BindSliders replaces it with the product's minimum and maximum, which
  // happens if the product maps parameter 49.
  Scroll(p0, "sld_wbg", 49, V, {16, 40, 17, 240})->setRange(-10, 20);
  ValueLabel(p0, lbl(49), {8, 22});
  // A check box's negative tag is not itself the ext index: ExtIndexOfCheckBox turns 19 into 5.
  // The positive tag of cb_fbc is passed over by BindSliders; LoadControls fills that box by name
  // from parameter 241.
  Named<QCheckBox>(p0, "cb_ExtVC", -19, {70, 8, 160, 20}, "External VC");
  Named<QCheckBox>(p0, "cb_fbc", 2251, {240, 8, 160, 20}, "Feedback canceller");
  auto* inputs = Named<QGroupBox>(p0, "rg_Inputs", 114, {70, 34, 330, 210});
  inputs->setTitle("Inputs");
  for (std::size_t i = 0; i < kInputButtons.size(); ++i) {
    const InputButton& b = kInputButtons[i];
    // Six buttons to a column: i = 7 gives column 1, row 1, so that button sits at x 168, y 50
    // inside the group box.
    const int col = static_cast<int>(i) / 6, row = static_cast<int>(i) % 6;
    Named<QRadioButton>(inputs, b.name, b.tag, {8 + 160 * col, 20 + 30 * row, 150, 22}, b.mode);
  }
  // Stays hidden until ApplyInputFeatures finds feature 18 without feature 1.
  Control<QWidget>("rb_2Omni")->hide();
  // name + 4 skips the "btn_" prefix, so the captions read Tinnitus2, openfit and VC.
  for (auto [name, tag, x] : {std::tuple{"btn_Tinnitus2", 513, 70}, {"btn_openfit", 8005, 170}, {"btn_VC", 0, 270}})
    Named<QPushButton>(p0, name, tag, {x, 260, 90, 24}, name + 4)->hide();

  // EQ bands.
  QWidget* p1 = Page(pg_ctrl, "tb_EqCross", 84, "EQ");
  // Bands count from 1 so that k indexes the member arrays directly, while the zero-based tables
  // take k - 1. Band 1 gets tag 90 at x 6, band 16 gets tag 105 at x 381.
  for (int k = 1; k <= 16; ++k) {
    const int x = 6 + 25 * (k - 1);
    EqSliders[k] = Track(p1, kEqNames[k - 1], 89 + k, V, {x, 40, 20, 190});
    EqValueLabels[k] = ValueLabel(p1, lbl(89 + k), {x - 4, 22});
    EqBandLabels[k] =
        Named<QLabel>(p1, QString("lblGEQ%1").arg(k), EqBandTextId(k), {x - 4, 4, 30, 16}, kEqBandTexts[k - 1]);
    // Tags -1 to -16 lie in the range BindSliders examines for check boxes, but ExtIndexOfCheckBox
    // has no case for them and returns -1, so no ext texts are written.
    EqCheckBoxes[k] = Named<QCheckBox>(p1, QString("cb%1").arg(k), -k, {x + 2, 236, 18, 18});
  }
  Named<QCheckBox>(p1, "cb_all", 0, {8, 264, 60, 20}, "All")->setToolTip("Select/De-select All");
  Named<QLabel>(p1, "lbl_ALL", 148, {72, 266, 40, 16}, "All");
  // LoadControls enables this slider when cb_all is checked, and FormShow gives it the range of
  // band 1.
  Track(p1, "sld_EQALL", kNoBinding, H, {112, 264, 280, 22})->setEnabled(false);

  // Channel groups and crossovers.
  QWidget* p2 = Page(pg_ctrl, "tb_io", 102, "I/O");
  QTabWidget* io = Tabs(p2, "pg_IO");
  for (int g = 0; g < kGroupCount; ++g) {
    const Group& gr = kGroups[g];
    QWidget* page = Page(io, gr.page, gr.pageTag, gr.caption);
    Named<QLabel>(page, gr.heading, 0, {8, 4, 380, 16}, gr.headingText);
    // The ids are zero-based, while groupSliders_ and groupBoxes_ are filled from 1. FormCreate
    // later files the hidden boxes and channel labels by row in ChannelBoxes and ChannelLabels.
    for (int k = 1; k <= 8; ++k) {
      const int x = 30 + 44 * (k - 1);
      const int id = (*gr.ids)[static_cast<std::size_t>(k - 1)];
      const QString name = gr.sliderName(k);
      // The cast is unchecked, so Scroll has to return a real QScrollBar here.
      groupSliders_[g][k] = static_cast<QScrollBar*>(Scroll(page, name, id, V, {x, 44, 17, 200}));
      ValueLabel(page, lbl(id), {x - 8, 26});
      groupBoxes_[g][k] = Named<QCheckBox>(page, QString("%1%2").arg(gr.box).arg(k), 0, {x, 250, 18, 18});
      groupBoxes_[g][k]->hide();
      Named<QLabel>(page, QString("%1%2").arg(gr.channelLabel).arg(k), 0, {x + 2, 270, 16, 16}, QString::number(k))
          ->hide();
    }
    auto* all = Scroll(page, gr.all, kNoBinding, H, {30, 290, 300, 17});
    all->setEnabled(false);
    all->hide();
    Named<QCheckBox>(page, gr.allBox, 0, {340, 290, 40, 18})->hide();
  }
  // ApplyInputFeatures can hide further I/O tabs but does not show one again, so it leaves these
  // two hidden.
  io->setTabVisible(io->indexOf(Control<QWidget>("HLG_")), false);
  io->setTabVisible(io->indexOf(Control<QWidget>("UTh_")), false);
  QWidget* xo = Page(io, "tb_xovers", 83, "Crossovers");
  for (int k = 1; k <= 7; ++k) {
    const int y = 10 + 38 * (k - 1);
    const int id = channels::kCrossovers[static_cast<std::size_t>(k - 1)];
    Named<QLabel>(xo, QString("lbl_XOver%1").arg(k), kCrossoverTextIds[k - 1], {10, y, 120, 16},
                  QString("Crossover %1").arg(k));
    Track(xo, QString("sld_XOver%1").arg(k), id, H, {10, y + 16, 160, 20});
    ValueLabel(xo, lbl(id), {130, y});
  }
  Named<QLabel>(xo, "lbl_channels", 0, {300, 10, 80, 16}, "Channels")->hide();
  auto* chans = Named<QComboBox>(xo, "lu_Chans", 0, {300, 28, 80, 22});
  // Entry n sits at index n - 1, which LoadControls relies on when it selects NumChannels - 1.
  for (int n = 1; n <= 8; ++n) chans->addItem(QString::number(n));
  chans->hide();

  // EQ filters.
  QWidget* p3 = Page(pg_ctrl, "tb_EQFilt", 103, "EQ Filters");
  QTabWidget* eq = Tabs(p3, "pg_eq");
  QWidget* pre = Page(eq, "preEQs_", 133, "Pre EQ");
  QWidget* post = Page(eq, "PostEQs_", 145, "Post EQ");
  for (int f = 1; f <= 6; ++f) {
    QWidget* page = f <= 3 ? pre : post;
    // Filters 1 to 3 go on the Pre page and 4 to 6 on the Post page, with x starting over: f = 5
    // gives 8 + 130 * 1 = 138. A filter's three sliders take consecutive ids from its base, in the
    // order of kinds.
    const int x = 8 + 130 * ((f - 1) % 3);
    auto* box = Named<QWidget>(page, QString("pnl_EQ%1").arg(f), 0, {x, 8, 124, 270});
    const int base = kFilterBase[f - 1];
    const char* kinds[] = {"sld_EQC", "sld_EQD", "sld_EQQ"};
    for (int j = 0; j < 3; ++j) {
      Track(box, QString("%1%2").arg(kinds[j]).arg(f), base + j, V, {8 + 40 * j, 26, 20, 220});
      ValueLabel(box, lbl(base + j), {2 + 40 * j, 6});
    }
  }

  // Dynamics; the tab stays hidden.
  QWidget* p4 = Page(pg_ctrl, "tb_Dyn", 104, "Dynamics");
  // Hiding the tab does not take its controls out of use: BindSliders still walks them and
  // LoadControls still fills them.
  pg_ctrl->setTabVisible(pg_ctrl->indexOf(p4), false);
  QTabWidget* dyn = Tabs(p4, "pg_dyn");
  QWidget* ch = Page(dyn, "tb_30", 146, "Channel Specific");
  int row = 0;
  for (auto [name, id] : kDynamicsSliders) {
    const int y = 10 + 40 * row++;
    Scroll(ch, name, id, H, {8, y + 16, 200, 17});
    ValueLabel(ch, lbl(id), {160, y});
  }
  auto* channelsBox = Named<QGroupBox>(ch, "gb_channels", 147, {230, 4, 160, 260});
  channelsBox->setTitle("Channels");
  // Index 0 is the All button and 1 to 8 are the channels, so LoadControls can use
  // ChannelViewChoice as the index. BindSliders ignores the tags of radio buttons.
  ChannelButtons[0] = Named<QRadioButton>(channelsBox, "rb_allch", 148, {8, 20, 140, 20}, "All");
  for (int k = 1; k <= 8; ++k)
    ChannelButtons[k] = Named<QRadioButton>(channelsBox, QString("rb_ch%1").arg(k), -k, {8, 20 + 26 * k, 140, 20},
                                            QString("Channel %1").arg(k));
  QWidget* agco = Page(dyn, "tb_agco", 107, "AGCO");
  Scroll(agco, "sld_SAAGCo", 70, H, {8, 26, 180, 17});
  ValueLabel(agco, lbl(70), {140, 8});
  Scroll(agco, "sld_SRAGCo", 71, H, {8, 66, 180, 17});
  ValueLabel(agco, lbl(71), {140, 48});
  Named<QCheckBox>(agco, "cb_AGCoMode", 155, {200, 26, 180, 20}, "AGCO adaptive mode");
  Scroll(agco, "locut", 200, H, {8, 106, 180, 17});
  ValueLabel(agco, lbl(200), {140, 88});
  // lc2ndord and hc2ndord share tag 109 and are told apart by name: LoadControls reads them from
  // parameters 203 and 231.
  Named<QCheckBox>(agco, "lc2ndord", 109, {200, 106, 180, 20}, "2nd order");
  Scroll(agco, "hicut", 228, H, {8, 146, 180, 17});
  ValueLabel(agco, lbl(228), {140, 128});
  Named<QCheckBox>(agco, "hc2ndord", 109, {200, 146, 180, 20}, "2nd order");
  Named<QLabel>(agco, "lbl_mtm", 116, {8, 168, 120, 16}, "Mic / telecoil");
  Scroll(agco, "sl_mtm", 64, H, {8, 186, 180, 17});
  ValueLabel(agco, lbl(64), {140, 168});
  Scroll(agco, "sld_POD", -22, H, {8, 226, 180, 17});
  Named<QLabel>(agco, "lbl_pod", 0, {8, 208, 120, 16}, "Power-on delay");
  // The 22 in the name is the negated tag of sld_POD; under another name BindSliders would not
  // find the label.
  ValueLabel(agco, "clbl22", {140, 208});
  // Hidden sliders are bound like visible ones, so a product without the matching ext parameter
  // makes BindSliders throw. Tag -19 is also on cb_ExtVC, but a check box is resolved by
  // ExtIndexOfCheckBox and a slider by ExtKey.
  for (auto [name, tag, y] : {std::tuple{"sld_LBThreshold", -20, 250}, {"sld_LBMode", -19, 270}}) {
    Scroll(agco, name, tag, H, {200, y, 180, 17})->hide();
    ValueLabel(agco, QString("clbl%1").arg(-tag), {200, y - 16})->hide();
  }
  Named<QPushButton>(agco, "btn_Tinnitus", 513, {200, 190, 90, 24}, "Tinnitus")->hide();
  Named<QPushButton>(agco, "btn_ToneChecker", 1234, {296, 190, 90, 24}, "Tones")->hide();

  // Tones and advanced.
  QWidget* p5 = Page(pg_ctrl, "tb_beeps", 508, "Beeps, etc.");
  QTabWidget* tones = Tabs(p5, "pg_tones");
  QWidget* mem = Page(tones, "tb_40", 156, "Memory tones");
  // The position runs opposite to the stored level: LoadControls sets maximum - level + 1, so with
  // this range level 1 shows at 50 and level 50 at 1.
  Track(mem, "sld_memlevel", kNoBinding, H, {8, 24, 220, 22})->setRange(1, 50);
  Named<QLabel>(mem, "lbl_memLVL", 0, {236, 28, 40, 16});
  Named<QPushButton>(mem, "btn_testmemtones", 280, {8, 56, 100, 24}, "Test");
  Named<QCheckBox>(mem, "cb_MemToneEnable", -38, {8, 92, 200, 20}, "Memory tones");
  Named<QCheckBox>(mem, "cb_StartupTone", -35, {8, 116, 200, 20}, "Start-up tone");
  Named<QCheckBox>(mem, "cb_VCMoveTone", -36, {8, 140, 200, 20}, "VC move tones")->hide();
  Named<QCheckBox>(mem, "cb_VCLimitTone", -37, {8, 164, 200, 20}, "VC limit tones")->hide();
  for (auto [name, tag, y] : {std::tuple{"sld_DVCR", -10, 200}, {"sld_DVCD", -11, 230}, {"sld_DVCSS", -12, 260}}) {
    Scroll(mem, name, tag, H, {220, y, 160, 17})->hide();
    ValueLabel(mem, QString("clbl%1").arg(-tag), {220, y - 16})->hide();
  }
  QWidget* bat = Page(tones, "tb_LowBatt", 158, "Low battery");
  Track(bat, "sld_batlevel", kNoBinding, H, {8, 24, 220, 22})->setRange(1, 50);
  Named<QLabel>(bat, "lbl_LBLVL", 0, {236, 28, 40, 16});
  Named<QPushButton>(bat, "btn_testbattones", 280, {8, 56, 100, 24}, "Test");
  // ExtIndexOfCheckBox has a case for 595, but the tag lies outside -1 to -98, so BindSliders
  // passes this box over. LoadControls fills it by name.
  Named<QCheckBox>(bat, "cb_LowBattMode", 595, {8, 92, 200, 20}, "Low-battery mode");
  QWidget* adv = Page(tones, "tb_Advanced", 519, "Advanced");
  Scroll(adv, "sld_agco", 67, H, {8, 26, 200, 17});
  ValueLabel(adv, lbl(67), {160, 8});
  Scroll(adv, "sld_NR", 240, H, {8, 66, 200, 17});
  ValueLabel(adv, lbl(240), {160, 48});
  auto* trailog = Named<QWidget>(adv, "pnl_Trailog", 0, {8, 96, 300, 70});
  Named<QCheckBox>(trailog, "cb_TrailogEnable", -18, {0, 0, 200, 20}, "Data log");
  Named<QPushButton>(trailog, "btn_READTrailog", 511, {0, 28, 90, 24}, "Read");
  Named<QPushButton>(trailog, "btn_CLEARTrailog", 512, {96, 28, 90, 24}, "Clear");

  // The fitting wizard.
  QWidget* wiz = Page(pg_ctrl, "tbs_fitwiz", 198, "Wizard");
  // FormShow decides this again from FeatureSwitch(61).
  pg_ctrl->setTabVisible(pg_ctrl->indexOf(wiz), false);
  grd_cat_ = Named<QTableView>(wiz, "grd_cat", 0, {8, 8, 190, 250});
  grd_itm_ = Named<QTableView>(wiz, "grd_itm", 0, {206, 8, 190, 250});
  for (QTableView* grid : {grd_cat_, grd_itm_}) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
  }
  Named<QPushButton>(wiz, "btn_apply", 188, {8, 268, 90, 24}, "Apply")->setEnabled(false);
  Named<QPushButton>(wiz, "btn_undo", 205, {104, 268, 90, 24}, "Undo")->setEnabled(false);
  Named<QCheckBox>(wiz, "cb_linksides", 930, {206, 270, 190, 20}, "Both sides");
}

}  // namespace fitting::panels
