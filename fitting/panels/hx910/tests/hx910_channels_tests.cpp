// The HX910 panel's channel layout, the chart drag through the chart
// module's pixels, the wizard page, and one picture per channel count.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "audiogram_chart.h"
#include "chart_sink.h"
#include "hx910_fixture.h"
#include "response_chart.h"
#include "shown_panel.h"
#include "store/data_module.h"

namespace fitting::panels::testing {
namespace {

// Builds the panel through the fixture's Make, once per channel count where the count matters, and
// checks which crossover controls appear, where they stand and which parameter each one moves.
// Widgets are found by object name, and a slider's tag is its parameter id, which also names its
// value label. The tests fill hx_, prepare_ and translate_ before they call Make, then read
// results back from the widgets, the product values, the shared state_ or the log in host_. After
// the last Make for side 0, panels_[0] is the panel under test.
struct Place {
  int slot, left, top;
};

// tb_xovers at 400 x 300 and crossover sliders of 160 x 20: columns at 20
// and 220, the centre at 120; quarters of 65, thirds of 90, the middle at 140.
TEST_F(HX910Test, CrossoversArePlacedByTheChannelCount) {
  struct Case {
    int channels;
    // Kept in slot order, because an entry's index here also picks its crossover: with five
    // channels slot 5 is the third entry, so its slider must carry kCrossovers[2].
    std::vector<Place> places;
  };
  const Case cases[] = {
      {1, {}},
      {2, {{4, 120, 140}}},
      {3, {{3, 20, 140}, {5, 220, 140}}},
      {4, {{2, 120, 65}, {4, 120, 130}, {6, 120, 195}}},
      {5, {{2, 20, 90}, {4, 20, 180}, {5, 220, 90}, {6, 220, 180}}},
      {6, {{2, 20, 65}, {3, 20, 130}, {4, 20, 195}, {5, 220, 65}, {6, 220, 130}}},
      {7, {{1, 20, 65}, {2, 20, 130}, {3, 20, 195}, {4, 220, 65}, {5, 220, 130}, {6, 220, 195}}},
      {8, {{1, 20, 65}, {2, 20, 130}, {3, 20, 195}, {4, 20, 260}, {5, 220, 65}, {6, 220, 130}, {7, 220, 195}}},
  };
  for (const Case& c : cases) {
    THX910Bin& panel = Make(0, HX910Options{.channels = c.channels});
    C(0, "tb_xovers")->resize(400, 300);
    // The expected places hold only for the sizes set just before, so the layout is run again
    // after the resize.
    panel.LayoutChannels();
    for (int slot = 1; slot <= 7; ++slot) {
      const auto at = std::find_if(c.places.begin(), c.places.end(), [&](const Place& p) { return p.slot == slot; });
      QWidget* slider = C(0, "sld_XOver" + std::to_string(slot));
      // isHidden reads the widget's own flag, while isVisible would also need the page and all its
      // parents to be showing.
      EXPECT_EQ(!slider->isHidden(), at != c.places.end()) << c.channels << " slot " << slot;
      // Captions fill up from 1 without gaps although the slider slots do not: two channels show
      // caption 1 with the slider in slot 4.
      EXPECT_EQ(!C(0, "lbl_XOver" + std::to_string(slot))->isHidden(), c.channels > slot);
      if (at == c.places.end()) continue;
      EXPECT_EQ(slider->pos(), QPoint(at->left, at->top)) << c.channels << " slot " << slot;
      // The j-th slot in use moves the product's j-th crossover, as the chart's j-th handle does.
      const int id = channels::kCrossovers[static_cast<std::size_t>(at - c.places.begin())];
      EXPECT_EQ(TagOf(slider), id) << c.channels << " slot " << slot;
      EXPECT_GE(panel.MapIndex(id), 0) << c.channels << " slot " << slot;
      EXPECT_FALSE(C(0, "lbl" + std::to_string(id))->isHidden()) << c.channels << " slot " << slot;
    }
    // Gain sliders count channels, not the crossovers between them: five channels show five of
    // these and four crossover sliders.
    for (int k = 1; k <= 8; ++k)
      EXPECT_EQ(!C(0, "sld_HLG" + std::to_string(k))->isHidden(), c.channels >= k) << c.channels << " " << k;
  }
  // Two channels: the first caption above the one slider, its value at its right end.
  Make(0, HX910Options{.channels = 2});
  C(0, "tb_xovers")->resize(400, 300);
  panels_[0]->LayoutChannels();
  auto* caption = C<QLabel>(0, "lbl_XOver1");
  auto* value = C<QLabel>(0, "lbl1");
  // The caption starts at the slider's left edge and is raised by the value label's height, not
  // its own. The value label ends at 280, the slider's right edge.
  EXPECT_EQ(caption->pos(), QPoint(120, 140 - value->height()));
  EXPECT_EQ(value->x() + value->width(), 120 + 160);
}

// At the fitting screen's side width the page is laid out only when it is
// first shown: every used crossover slider, its caption and its value stand
// inside the page then.
TEST_F(HX910Test, CrossoversLieInsideTheShownPage) {
  for (int n = 2; n <= 8; ++n) {
    THX910Bin& panel = Make(0, HX910Options{.channels = n});
    panel.resize(ShownPanel::kWidth, panel.height());
    panel.pg_ctrl->setCurrentWidget(C(0, "tb_io"));
    C<QTabWidget>(0, "pg_IO")->setCurrentWidget(C(0, "tb_xovers"));
    // LayoutChannels is not called here, so the places must come from the panel's own handling of
    // the page being shown, which these pending events drive.
    QApplication::processEvents();
    QWidget* page = C(0, "tb_xovers");
    ASSERT_TRUE(page->isVisible()) << n;
    std::vector<QWidget*> shown;
    for (int k = 1; k <= 7; ++k) {
      QWidget* slider = C(0, "sld_XOver" + std::to_string(k));
      // The value label is added whether or not it is visible, so the count below covers only
      // sliders and captions; the loop after it checks the label's visibility.
      if (slider->isVisible()) shown.insert(shown.end(), {slider, C(0, "lbl" + std::to_string(TagOf(slider)))});
      if (QWidget* caption = C(0, "lbl_XOver" + std::to_string(k)); caption->isVisible()) shown.push_back(caption);
    }
    // Slider, value and caption for each of the n - 1 crossovers: five channels give 12 widgets.
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(3 * (n - 1))) << n;
    for (QWidget* w : shown) {
      EXPECT_TRUE(w->isVisible()) << n << " " << w->objectName().toStdString();
      EXPECT_TRUE(page->rect().contains(w->geometry()))
          << n << " " << w->objectName().toStdString() << " at " << w->x() << "," << w->y() << " on a page of "
          << page->width() << "x" << page->height();
    }
  }
}

TEST_F(HX910Test, HeadingsEndInTheChannelCountAfterEachTranslation) {
  Make(0, HX910Options{.channels = 5});
  EXPECT_EQ(C<QLabel>(0, "lbl_CR")->text(), "Compression ratio, channels 1 - 5");
  EXPECT_EQ(C<QLabel>(0, "lbl_SR")->text(), "Squelch ratio, channels 1 - 5");
  // A new language brings the placeholder back.
  for (const char* name : {"lbl_CR", "lbl_HLG"}) C<QLabel>(0, name)->setText("Kompression 1 - x");
  panels_[0]->TranslateTexts();
  EXPECT_EQ(C<QLabel>(0, "lbl_CR")->text(), "Kompression 1 - 5");
  EXPECT_EQ(C<QLabel>(0, "lbl_HLG")->text(), "Kompression 1 - 5");
}

TEST_F(HX910Test, TheHiddenSelectorStoresTheCountAndRelinksTheMarkers) {
  std::vector<std::string> curves;
  hx_.channelCurve = [&](int layout, int, int k, bool on) {
    if (on) curves.push_back(std::to_string(layout) + ":" + std::to_string(k));
  };
  state_.SideState[0] = 2;
  int scratchWrites = 0;
  hx_.writeScratch = [&](int) { ++scratchWrites; };
  THX910Bin& panel = Make(0, HX910Options{.channels = 4});
  EXPECT_TRUE(C(0, "lu_Chans")->isHidden());
  // Entry 2 of the selector is stored as a count of 3, since entries start at 0. The product keeps
  // its four channels, so the session and the product differ from here on.
  panel.lu_ChansChange(2);
  EXPECT_EQ(state_.SessionImage.DeviceCodes[0][4], 3);
  EXPECT_EQ(state_.ScratchRecords[0][23], 3);
  EXPECT_EQ(scratchWrites, 1);
  // The product still has four channels: its markers 0..2 are shown.
  EXPECT_EQ(curves, (std::vector<std::string>{"0:0", "0:1", "0:2"}));
  // The index of the last marker switched on: four channels have three crossovers, numbered 0 to
  // 2.
  EXPECT_EQ(state_.ChannelCurveLast()[0], 2);
  EXPECT_EQ(host_.Count("channels 0 4"), 1);
}

// The top panel's mouse-down finds the handle by the chart's own pixels; its
// mouse-moves step the slider of that handle.
TEST_F(HX910Test, ChartDragThroughTheChartsHitTesting) {
  ResponseChart chart(state_, {900, 300});
  auto& sink = chart.sink;
  auto& response = chart.response;
  state_.ProductFormCode[0] = 52;
  // The panel reads the chart's own selection flags through these pointers, so a handle found by
  // FindChartHandle is the one ResponseChartDrag moves.
  hx_.crossoverSelected = &response.CrossoverDragSelected;
  hx_.eqBandSelected = &response.EqBandSelected;
  PanelEngine engine;
  chart.Wire(engine, false);
  prepare_ = engine.prepareResponseGraph;
  THX910Bin& panel = Make(0, HX910Options{.channels = 8});
  panel.LoadControls(true);
  for (int i = 0; i < 7; ++i) {
    const long id = channels::kCrossovers[static_cast<std::size_t>(i)];
    const graphs::SeriesId marker{0, 0, graphs::SeriesKind::Crossover, i};
    ASSERT_TRUE(sink.FirstPointPixelX(marker)) << i;
    const int x = static_cast<int>(*sink.FirstPointPixelX(marker));
    // Clears the handle chosen in the previous round, so the check below can pass only through
    // this round's hit.
    response.CrossoverDragSelected = {};
    int lastX = 0, lastY = 0;
    response.FindChartHandle(0, 0, x + 1, 150, lastX, lastY);
    ASSERT_TRUE(response.CrossoverDragSelected[static_cast<std::size_t>(i)]) << i;
    const long before = V(0, id);
    // The press was one pixel right of the marker and the move ends eight right of it; those seven
    // pixels must give exactly one slider step.
    panel.ResponseChartDrag(x + 8, 150, 0, 300, lastX, lastY);
    EXPECT_EQ(V(0, id), before + 1) << id;
    EXPECT_EQ(lastX, x + 8);
  }
  // Without this the seventh crossover would still be selected during the band drag.
  response.CrossoverDragSelected = {};
  const int bandX = static_cast<int>(sink.AxisPixelX(0, 0, FreqToOctave(2000)));  // 1750-2250 Hz: band 5
  int lastX = 0, lastY = 0;
  response.FindChartHandle(0, 0, bandX, 150, lastX, lastY);
  ASSERT_TRUE(response.EqBandSelected[4]);
  // The x stays put, so only the ten pixels of vertical movement can change the band. Band b is
  // parameter 89 + b, hence 94 for band 5.
  panel.ResponseChartDrag(bandX, 160, 0, 300, lastX, lastY);
  EXPECT_EQ(V(0, 94), 6);
}

TEST_F(HX910Test, EachChannelCountIsRendered) {
  QDir().mkpath(QEL_SCREENSHOT_DIR);
  ShownPanel shown;
  translate_ = shown.Translator(state_, 52);
  for (int n = 1; n <= 8; ++n) {
    THX910Bin& panel = Make(0, HX910Options{.channels = n});
    panel.pg_ctrl->setCurrentWidget(C(0, "tb_io"));
    // One channel has no crossover to show, so its picture is taken of another page.
    C<QTabWidget>(0, "pg_IO")->setCurrentWidget(C(0, n == 1 ? "LLG_" : "tb_xovers"));
    panel.LayoutChannels();
    const QString file = QString("%1/hx910_channels_%2.png").arg(QEL_SCREENSHOT_DIR).arg(n);
    EXPECT_TRUE(ShownPanel::Save(&panel, file)) << file.toStdString();
  }
  // The loop ended at eight channels, so the remaining pictures all show that panel. Only the
  // saving is checked, not what the pictures contain.
  C<QTabWidget>(0, "pg_IO")->setCurrentWidget(C(0, "LLG_"));
  EXPECT_TRUE(ShownPanel::Save(panels_[0], QString("%1/hx910_gains_8.png").arg(QEL_SCREENSHOT_DIR)));
  panels_[0]->pg_ctrl->setCurrentWidget(C(0, "tb_Initial"));
  EXPECT_TRUE(ShownPanel::Save(panels_[0], QString("%1/hx910_initial.png").arg(QEL_SCREENSHOT_DIR)));
  // Every page of the eight-channel panel, by its name.
  QTabWidget* pages = panels_[0]->pg_ctrl;
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    const QString file = QString("%1/hx910_page_%2.png").arg(QEL_SCREENSHOT_DIR, pages->widget(i)->objectName());
    EXPECT_TRUE(ShownPanel::Save(panels_[0], file)) << file.toStdString();
  }
}

class HX910WizardTest : public HX910Test {
 protected:
  void SetUp() override {
    HX910Test::SetUp();
    dm_.InstallDataPath = QEL_INSTALL_DATA_DIR;
    for (const char* t : {"fitwizcat_", "fwitem_", "fwitmdetail_", "fwqelparams_", "fwtargmod_"}) dm_.LoadTable(t);
    hx_.dm = &dm_;
    hx_.filterWizardParams = [this] { ++filters_; };
    // The entry raises the current side's gain by one.
    hx_.applyWizardTargets = [this] { Product(state_.CurrentSide).Set("P49", V(state_.CurrentSide, 49) + 1); };
    state_.FeatureSwitch = [](int n) { return n == 61; };
  }
  store::Tdm dm_;
  int filters_ = 0;
};

TEST_F(HX910WizardTest, ACategoryWithoutItemsHidesTheItemGrid) {
  Make(0);
  auto* cat = C<QTableView>(0, "grd_cat");
  ASSERT_GE(cat->model()->rowCount(), 2);
  EXPECT_TRUE(panels_[0]->pg_ctrl->isTabVisible(panels_[0]->pg_ctrl->indexOf(C(0, "tbs_fitwiz"))));
  // A category code no item names.
  auto& cats = dm_.Table("fitwizcat_");
  cats.Append();
  cats.Set("Name", "Empty");
  cats.Set("COMPANYIDNO", 17);
  cats.Set("LANGIDNO", 1);
  cats.Set("Code", 99);
  cats.Post();
  // The cursor was moved on the table and not through the grid, so the row change is reported by
  // hand, here and after Locate.
  panels_[0]->grd_catRowChanged();
  EXPECT_TRUE(C(0, "grd_itm")->isHidden());
  // Counted since SetUp, so building the panel must not have filtered the parameters already.
  EXPECT_EQ(filters_, 1);
  cats.Locate("Code", {1});
  panels_[0]->grd_catRowChanged();
  EXPECT_FALSE(C(0, "grd_itm")->isHidden());
  EXPECT_GT(C<QTableView>(0, "grd_itm")->model()->rowCount(), 0);
}

TEST_F(HX910WizardTest, ALinkedApplyNamesTheEntryOnceAndChangesBothSides) {
  Make(0);
  Make(1);
  state_.CurrentSide = 0;
  dm_.Table("fitwizcat_").First();
  panels_[0]->grd_catRowChanged();
  C<QCheckBox>(0, "cb_linksides")->click();
  EXPECT_TRUE(C<QCheckBox>(1, "cb_linksides")->isChecked());
  // Drops what building the panels and clicking the link box left behind, so the counts below
  // belong to the apply alone.
  host_.messages.clear();
  host_.log.clear();
  panels_[0]->btn_applyClick();
  EXPECT_EQ(host_.messages.size(), 1u);
  // The entry adds one, so 21 on both sides means each started at 20 and was raised once; a second
  // apply on one side would give 22.
  EXPECT_EQ(V(0, 49), 21);
  EXPECT_EQ(V(1, 49), 21);
  // The gain runs against the slider's value, whose ends add up to 30, so a gain of 21 stands at
  // 9.
  EXPECT_EQ(S(1, "sld_wbg")->value(), 30 - 21);  // the other panel shows it
  EXPECT_EQ(state_.CurrentSide, 0);
  // One undo step for each side, although the message came only once.
  EXPECT_EQ(host_.Count("undo step"), 2);
}

}  // namespace
}  // namespace fitting::panels::testing
