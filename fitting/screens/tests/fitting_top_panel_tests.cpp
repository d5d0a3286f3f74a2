// The top panels' legends, serial box and buttons, and where the fitting
// screen puts the side forms, the main toolbar and its background picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <fstream>

#include "fitting_screen_fixture.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "hx910_product.h"
#include "screens_test_support.h"
#include "ui/message_box.h"

namespace fitting::screens {
namespace {

// The fitting screen built with its side forms laid out.
class TopPanelTest : public FittingScreenTest {
 protected:
  TFittingFrm& Build() {
    FittingScreenTest::Build();
    QApplication::processEvents();
    return *screen;
  }
  std::string Message(int id) { return w->Texts().GetMessageText(id); }
};

// The legend rows follow the target levels shown; each swatch has its
// curve's colour and its hint; the DSL labels bring their swatches along.
TEST_F(TopPanelTest, LegendsFollowTheLevelsAndTheCurves) {
  struct Case {
    std::array<int32_t, 3> levels;
    bool switch86;
    bool medium, loud;
  };
  const Case cases[] = {
      {{40, 65, 90}, false, true, true},
      {{40, -1, 90}, false, false, true},
      {{40, 65, -2}, false, true, false},
      {{40, 65, 90}, true, false, true},
  };
  for (const Case& c : cases) {
    s().TargetInputLevels = c.levels;
    w->FeatureSwitches[86] = c.switch86;
    GiveProduct(0);
    Build();
    TFTopBin& top = *screen->TopBins[0];
    const std::string name = std::to_string(c.levels[1]) + "/" + std::to_string(c.levels[2]) + " " +
                             std::to_string(c.switch86);
    EXPECT_FALSE(top.lbl_targ_resp1->isHidden()) << name;
    EXPECT_EQ(!top.lbl_targ_resp2->isHidden() && !top.shape_t1->isHidden() && !top.shape_R1->isHidden(), c.medium)
        << name;
    EXPECT_EQ(!top.lbl_targ_resp3->isHidden() && !top.shape_t2->isHidden() && !top.shape_r2->isHidden(), c.loud)
        << name;
    delete screen;
    screen = nullptr;
  }

  s().TargetInputLevels = {40, 65, 90};
  w->FeatureSwitches[86] = false;
  GiveProduct(0);
  Build();
  TFTopBin& top = *screen->TopBins[0];
  EXPECT_EQ(top.lbl_targ_resp1->text(), "Soft");
  EXPECT_EQ(top.Label1->text(), "4th key frequency");
  const auto& c = top.RespChart->chart();
  const std::array<std::pair<LegendShape*, LegendShape*>, 3> rows{
      {{top.shape_t0, top.shape_r0}, {top.shape_t1, top.shape_R1}, {top.shape_t2, top.shape_r2}}};
  const std::array<std::pair<int, int>, 3> hints{{{90, 93}, {91, 94}, {92, 95}}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k].first->brush, c.series[top.Resp.targ[k]].color) << k;
    EXPECT_EQ(rows[k].second->brush, c.series[top.Slots.response[k]].color) << k;
    EXPECT_EQ(rows[k].first->toolTip().toStdString(), Message(hints[k].first)) << k;
    EXPECT_EQ(rows[k].second->toolTip().toStdString(), Message(hints[k].second)) << k;
    // Swatches left of their label, on its row; the rows under each other.
    EXPECT_LT(rows[k].second->geometry().right(), top.lbl_targ_resp1->x()) << k;
    EXPECT_LT(rows[k].first->geometry().right(), rows[k].second->x()) << k;
  }
  EXPECT_EQ(top.lbl_targ_resp2->y() - top.lbl_targ_resp1->y(), 15);
  EXPECT_EQ(top.lbl_HTL->y() - top.lbl_UCL->y(), 15);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(top.IOLegendShapes[k]->brush, screen->Sink().panels[0].ioColors[k]) << k;
  const std::array<LegendShape*, 4> io{top.Shape12, top.Shape13, top.Shape14, top.Shape1};
  EXPECT_EQ(top.IOLegendShapes, io);

  // The DSL curves' labels and swatches show in the output view only.
  EXPECT_TRUE(top.Shape_UCL->isHidden());
  w->Action("mnu_dslmio")->setChecked(true);
  top.rb_output->setChecked(true);
  top.rb_outputgainClick();
  for (QWidget* wd : std::initializer_list<QWidget*>{top.lbl_UCL, top.Shape_UCL, top.lbl_HTL, top.Shape_HTL})
    EXPECT_FALSE(wd->isHidden()) << wd->objectName().toStdString();
  EXPECT_EQ(top.Shape_UCL->brush, QColor(Qt::white));
  EXPECT_EQ(top.Shape_UCL->pen, c.series[top.Resp.ucl].color);
  const bool shown = c.series[top.Resp.htl].visible;
  top.lbl_HTLClick();
  EXPECT_NE(c.series[top.Resp.htl].visible, shown);
  EXPECT_EQ(!top.Shape_HTL->isHidden(), c.series[top.Resp.htl].visible);
  top.rb_gain->setChecked(true);
  top.rb_outputgainClick();
  EXPECT_TRUE(top.Shape_UCL->isHidden());
  EXPECT_TRUE(top.Shape_HTL->isHidden());
}

// The serial box stands beside the buttons while the side has a device, with
// the serial number in the side's colour under its title.
TEST_F(TopPanelTest, SerialBoxAndTheRuleButton) {
  GiveProduct(0);
  GiveProduct(1);
  s().SideState[1] = 0;
  s().SerialNoL = "SN-4711";
  Build();
  TFTopBin& left = *screen->TopBins[0];
  TFTopBin& right = *screen->TopBins[1];
  EXPECT_FALSE(left.pnl_SN->isHidden());
  EXPECT_TRUE(right.pnl_SN->isHidden());
  EXPECT_EQ(left.lbl_sn->parentWidget(), left.pnl_SN);
  EXPECT_EQ(left.lbl_sn->text(), "SN-4711");
  EXPECT_EQ(left.lbl_SNTitle->text(), "Serial No.");
  EXPECT_EQ(left.lbl_sn->palette().color(QPalette::WindowText), screen->SideColor(0));
  EXPECT_EQ(left.pnl_SN->size(), QSize(left.btn_af2->width() - 6, 60));
  EXPECT_GE(left.lbl_sn->y(), left.lbl_SNTitle->geometry().bottom() + 2);
  EXPECT_LE(left.lbl_sn->geometry().bottom(), left.pnl_SN->height());
  // The box covers neither the buttons nor the rule.
  const QRect box(left.pnl_SN->mapTo(&left, QPoint()), left.pnl_SN->size());
  for (QWidget* wd : std::initializer_list<QWidget*>{left.btn_autofit, left.rg_mems, left.lu_autofitto})
    EXPECT_FALSE(box.intersects(QRect(wd->mapTo(&left, QPoint()), wd->size()))) << wd->objectName().toStdString();
  EXPECT_EQ(left.pnl_SN->mapTo(&left, QPoint()).y(), left.btn_autofit->mapTo(&left, QPoint()).y());
  QDir().mkpath(QEL_SCREENSHOT_DIR);
  EXPECT_TRUE(left.grab().save(QString(QEL_SCREENSHOT_DIR) + "/fitting-top-panel-device.png"));

  // The rule button shows with the read button's and its own switch; a
  // click makes its side current. The other buttons are there and hidden.
  EXPECT_TRUE(left.btn_af2->isHidden());
  for (QWidget* wd : std::initializer_list<QWidget*>{left.btn_JXQ, left.btn_edit_audiogram, left.btn_loadrec})
    EXPECT_TRUE(wd->isHidden()) << wd->objectName().toStdString();
  EXPECT_EQ(left.btn_edit_audiogram->parentWidget(), left.audiochart);
  EXPECT_EQ(left.RespChart->parentWidget(), left.pnl_Back);
  EXPECT_EQ(left.audiochart->parentWidget(), left.pnl_back2);
  delete screen;
  screen = nullptr;
  w->FeatureSwitches[16] = w->FeatureSwitches[37] = true;
  std::ofstream(w->dm().InstallDataPath / "kv_rec_tool.exe") << "x";
  Build();
  TFTopBin& again = *screen->TopBins[0];
  EXPECT_FALSE(again.btn_af2->isHidden());
  EXPECT_FALSE(again.btn_loadrec->isHidden());
  Main("btn_L")->setEnabled(true);
  s().CurrentSide = 1;
  again.btn_af2->click();
  EXPECT_EQ(s().CurrentSide, 0);
}

// With the tip switch, a side's tip box shows the tip the device holds, or
// without a device the one the session names.
TEST_F(TopPanelTest, TipBoxShowsTheSidesTip) {
  w->FeatureSwitches[71] = true;
  auto& items = w->dm().Table("tsitem_");
  for (auto [id, name] : {std::pair{4, "Open"}, {5, "Closed"}, {6, "Power"}}) {
    items.Insert();
    items.Set("COMPANYIDNO", s().CompanyIdNo);
    items.Set("LANGIDNO", w->LangIdNo);
    items.Set("TYPEIDNO", 85);
    items.Set("IDNO", id);
    items.Set("SortView", id);
    items.Set("Name", std::string(name));
    items.Set("inactiveflag", 0);
    items.Post();
  }
  GiveProduct(0);
  GiveProduct(1);
  s().SideState[1] = 0;
  s().ScratchRecords[0][30] = 6;
  s().SessionImage.DeviceCodes[0][3] = 4;
  s().SessionImage.DeviceCodes[1][3] = 5;
  Build();
  EXPECT_EQ(screen->TopBins[0]->lu_tips->currentText(), "Power") << "the device's tip";
  EXPECT_EQ(screen->TopBins[1]->lu_tips->currentText(), "Closed") << "the session's tip";
  EXPECT_TRUE(messages.empty()) << "both sides name a tip";
}

// The side buttons stand around the tools button in the middle of the
// toolbar, the right side's on the left; flipped sides exchange them and the
// side forms.
TEST_F(TopPanelTest, ToolbarAndSideFormsFollowTheSideOrder) {
  for (bool flipped : {false, true}) {
    w->FeatureSwitches[72] = flipped;
    w->Action("mnu_flip_sides")->setChecked(flipped);
    GiveProduct(0);
    GiveProduct(1);
    Build();
    const std::string name = flipped ? "flipped" : "plain";
    QWidget* bar = Main("pnl_top");
    QWidget *tools = Main("btn_tools"), *muteR = Main("btn_muteR"), *muteL = Main("btn_muteL");
    QWidget *right = Main("btn_R"), *left = Main("btn_L"), *link = Main("btn_link"), *both = Main("btn_viewboth");
    EXPECT_EQ(tools->x(), bar->width() / 2 - tools->width() / 2) << name;
    QWidget* first = flipped ? muteL : muteR;
    QWidget* second = flipped ? muteR : muteL;
    EXPECT_EQ(first->geometry().right() + 2, tools->x()) << name;
    EXPECT_EQ(tools->geometry().right() + 2, second->x()) << name;
    EXPECT_EQ((flipped ? left : right)->geometry().right() + 2, first->x()) << name;
    EXPECT_EQ(second->geometry().right() + 2, (flipped ? right : left)->x()) << name;
    EXPECT_EQ(link->x(), muteL->x() + static_cast<int>(std::lround((both->x() - muteL->x()) / 2.0))) << name;
    if (flipped) {
      EXPECT_EQ(left->property("imageIndex").toInt(), 14);
      EXPECT_EQ(right->property("imageIndex").toInt(), 6);
    }
    const int half = screen->pnl_->width() / 2;
    EXPECT_EQ(screen->TopBins[0]->x(), flipped ? 0 : half) << name;
    EXPECT_EQ(screen->TopBins[1]->x(), flipped ? half : 0) << name;
    EXPECT_EQ(screen->ChipWidgets[0]->x(), screen->TopBins[0]->x()) << name;
    // A side made anew (after a read) keeps its place.
    screen->CreateSidePanels(1);
    QApplication::processEvents();
    EXPECT_EQ(screen->TopBins[1]->x(), flipped ? half : 0) << name;
    EXPECT_EQ(screen->ChipWidgets[1]->x(), screen->TopBins[1]->x()) << name;
    delete screen;
    screen = nullptr;
  }
}

// The screen shows the splash picture behind an unfitted side: it has no
// picture of its own. Without pictures both boxes are empty.
TEST_F(TopPanelTest, BackgroundPictureBehindAnUnfittedSide) {
  GiveProduct(0);
  Build();
  EXPECT_FALSE(screen->imgr->pixmap().isNull());
  EXPECT_EQ(screen->imgr->pixmap().size(), screen->imgL->pixmap().size());
  EXPECT_FALSE(screen->imgr->isHidden()) << "the right side is unfitted";
  EXPECT_TRUE(screen->imgL->isHidden());
  QDir().mkpath(QEL_SCREENSHOT_DIR);
  EXPECT_TRUE(w->grab().save(QString(QEL_SCREENSHOT_DIR) + "/fitting-screen-one-side.png"));
  delete screen;
  screen = nullptr;
  w->dm().Table("tcds_").EmptyDataSet();
  Build();
  EXPECT_TRUE(screen->imgr->pixmap().isNull());
  EXPECT_TRUE(screen->imgL->pixmap().isNull());
}

}  // namespace
}  // namespace fitting::screens
