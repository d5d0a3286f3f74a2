/*
 * Runs a small PanelBase subclass against a scripted product and checks the path both ways:
 * product values loaded onto sliders and labels, and slider moves written back, logged, or undone
 * on refusal. PanelBaseTest::Make builds product, panel and page, shows the panel and clears the
 * log, so a test's log begins with its own action. A last test checks the free helpers for check
 * boxes and ranges without a panel.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QWheelEvent>

#include "panel_base.h"
#include "recording_host.h"
#include "scripted_response_product.h"
#include "testing/offscreen_app.h"

namespace fitting::panels {
namespace {

using fitting::testing::ScriptedParam;
using fitting::testing::ScriptedProduct;
using testing::RecordingHost;

// The text table is indexed by the value itself, from 0 even when `min` is negative: max 10 gives
// 11 entries, and value 3 finds 3 * 0.5 = 1.5.
ScriptedParam P(std::string name, long id, long min, long max, long value) {
  ScriptedParam s;
  s.name = std::move(name);
  s.id = id;
  s.min = min;
  s.max = max;
  s.value = value;
  for (long v = 0; v <= max; ++v) s.values.push_back(v * 0.5);
  return s;
}

// A page with a plain slider (ParamID 30), a flipped one (49 for brand 17),
// one the product lacks (77) and an ext slider.
class TestPanel : public PanelBase {
 public:
  using PanelBase::PanelBase;
  // Runs before the panel is shown, so the controls exist when loading looks for them. No
  // parameter here has the range 0 to 50 or the value 17, which tells a bound bar from one left as
  // designed.
  void Build() {
    auto* page = new QWidget;
    pg_ctrl->addTab(page, "page");
    for (int id : {30, 49, 77}) {
      auto* bar = new QScrollBar(Qt::Horizontal, page);
      bar->setObjectName("sld" + QString::number(id));
      bar->setProperty("tag", id);
      bar->setRange(0, 50);
      bar->setValue(17);
      auto* label = new QLabel(page);
      label->setObjectName("lbl" + QString::number(id));
    }
    auto* ext = new QSlider(Qt::Vertical, page);
    ext->setObjectName("sld_ext2");
    ext->setProperty("tag", -2);
    (new QLabel(page))->setObjectName("clbl2");
  }
  void LoadControls() override {
    for (int id : {30, 49, 77}) LoadSlider(id);
  }
  void FormShow() override { StartPanel(); }
  QScrollBar* Bar(int id) { return findChild<QScrollBar*>("sld" + QString::number(id)); }
  QString Label(int id) { return findChild<QLabel*>("lbl" + QString::number(id))->text(); }
};

class PanelBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    state_.CompanyIdNo = 17;
  }
  // The panel is deleted while its side's product is still in place; the state lets go of the
  // product afterwards.
  void TearDown() override {
    panel_.reset();
    state_.SideProducts = {};
  }
  // Only `log` is cleared at the end: `host_.plains` keeps the messages raised while the panel was
  // built and shown.
  void Make(int side, long minOf30 = 0) {
    std::vector<ScriptedParam> ints = {P("G", 30, minOf30, 10, 3), P("Flip", 49, 0, 10, 2)};
    std::vector<ScriptedParam> exts = {P("e0", -1, 0, 1, 0), P("e1", -1, 0, 1, 0), P("e2", -1, 0, 4, 1)};
    product_ = com::Make<ScriptedProduct>(ints, exts, 4);
    state_.SideProducts[side] = product_.As<IDispatch>();
    TestPanel* made = nullptr;
    CreatePanel(state_, side, made, nullptr, [&] { return new TestPanel(state_, host_, host_.Engine()); });
    panel_.reset(made);
    panel_->Build();
    panel_->show();
    host_.log.clear();
  }

  FittingState state_;
  RecordingHost host_;
  com::ComPtr<ScriptedProduct> product_;
  std::unique_ptr<TestPanel> panel_;
};

TEST_F(PanelBaseTest, BindsByTagAndLeavesAbsentParametersAsDesigned) {
  Make(0);
  EXPECT_EQ(panel_->Bar(30)->maximum(), 10);
  EXPECT_EQ(panel_->Bar(30)->value(), 3);
  EXPECT_EQ(panel_->Label(30), "1.5");
  // 77 is not in the product: design range and position, no text.
  EXPECT_EQ(panel_->Bar(77)->maximum(), 50);
  EXPECT_EQ(panel_->Bar(77)->value(), 17);
  EXPECT_EQ(panel_->Label(77), "");
  EXPECT_EQ(panel_->ExtSliderOf(2)->maximum(), 4);
  EXPECT_EQ(panel_->ExtValueText(2, 3), "1.5");
  EXPECT_FALSE(state_.UpdatingControls);
}

// Position and value mirror each other by max + min - value: value 2 sits at 8, and moving to 4
// writes 6, whose table entry is 6 * 0.5 = 3.
TEST_F(PanelBaseTest, FlippedParameterSitsMirroredAndShowsItsValue) {
  Make(0);
  EXPECT_EQ(panel_->Bar(49)->value(), 10 + 0 - 2);
  EXPECT_EQ(panel_->Label(49), "1");  // the list entry of value 2
  panel_->Bar(49)->setValue(10 - 6);
  EXPECT_EQ(product_->Value("Flip"), 6);
  EXPECT_EQ(panel_->Label(49), "3");
}

// Side 1 gives "btn_R" and the last figure of the graph entry. With UpdatingControls set, the move
// to 6 reaches neither log nor product, so positions set by code do not count as changes.
TEST_F(PanelBaseTest, ChangeRunsItsStepsInOrder) {
  Make(1);
  panel_->Bar(30)->setValue(5);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"modified", "btn_R", "graph 0 1"}));
  EXPECT_EQ(product_->Value("G"), 5);
  EXPECT_EQ(panel_->Label(30), "2.5");
  EXPECT_GE(product_->prepares, 1);

  host_.log.clear();
  state_.UpdatingControls = true;
  panel_->Bar(30)->setValue(6);
  EXPECT_TRUE(host_.log.empty());
  EXPECT_EQ(product_->Value("G"), 5);
}

// The refusal is judged with the new value already in the product, so 7 has to be taken back from
// both slider and product, to 3, without a plain message.
TEST_F(PanelBaseTest, RefusedPrepareRestoresSliderAndProduct) {
  Make(0);
  product_->refuse = [](ScriptedProduct& p) { return p.Value("G") == 7; };
  panel_->Bar(30)->setValue(7);
  EXPECT_EQ(panel_->Bar(30)->value(), 3);
  EXPECT_EQ(product_->Value("G"), 3);
  EXPECT_TRUE(host_.plains.empty());
}

// One notch is sent to the bar and to the panel itself, since Qt passes a wheel event that a child
// ignores on to its parent.
TEST_F(PanelBaseTest, WheelChangesNothing) {
  Make(0);
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(panel_->Bar(30), &wheel);
  QApplication::sendEvent(panel_.get(), &wheel);
  EXPECT_EQ(panel_->Bar(30)->value(), 3);
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(PanelBaseTest, ReleaseProgramsTheSideAndTouchingSelectsIt) {
  Make(1);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(panel_->Bar(30), &release);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"write 1 read back"}));
  host_.log.clear();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(panel_->findChild<QLabel*>("lbl30"), &press);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"btn_R"}));
}

// The panel takes the area's width, 300 becoming 410, and only the left side is shifted by it. The
// lock must be off for this and is off again afterwards.
TEST_F(PanelBaseTest, ResizePlacesTheRightSideLeftAndTheLeftSideRight) {
  for (int side : {0, 1}) {
    Make(side);
    state_.ResizeLock() = false;
    host_.areaWidth = 410;
    panel_->resize(300, 234);
    EXPECT_EQ(panel_->x(), side == 1 ? 0 : 410) << side;
    EXPECT_EQ(panel_->width(), 410);
    EXPECT_FALSE(state_.ResizeLock());
  }
  // Locked: no move.
  state_.ResizeLock() = true;
  panel_->resize(200, 100);
  EXPECT_EQ(panel_->width(), 200);
}

// With max 10 the last table place is 10, so -1 and 11 fall just outside it, and 12345 is an id
// the product lacks.
TEST_F(PanelBaseTest, ValueTextsStayInsideTheirTable) {
  Make(0, -1);  // a Min below 0 ends the loop at its first position
  EXPECT_EQ(host_.plains, (std::vector<std::string>{"30, -1"}));
  EXPECT_EQ(panel_->ValueText(30, -1), "");
  EXPECT_EQ(panel_->ValueText(30, 11), "");
  EXPECT_EQ(panel_->ValueText(12345, 0), "");
}

// Three SetChecked calls give two clicks because the second changes nothing. The rangeChanged
// handler runs inside SetRange, so it sees UpdatingControls set, and the flag is down again on
// return.
TEST(ControlHabits, CheckedClicksOnlyOnAChangeAndRangesSetMaxFirst) {
  charts::testing::OffscreenApp();
  QCheckBox box;
  int clicks = 0;
  QObject::connect(&box, &QCheckBox::clicked, [&] { ++clicks; });
  SetChecked(&box, true);
  SetChecked(&box, true);
  SetChecked(&box, false);
  EXPECT_EQ(clicks, 2);

  FittingState state;
  QSlider slider(Qt::Vertical);
  slider.setRange(0, 5);
  bool updatingSeen = false;
  QObject::connect(&slider, &QSlider::rangeChanged, [&] { updatingSeen = state.UpdatingControls; });
  SetRange(state, &slider, 20, 30);  // a Min above the old Max only holds when Max goes first
  EXPECT_EQ(slider.minimum(), 20);
  EXPECT_EQ(slider.maximum(), 30);
  EXPECT_TRUE(updatingSeen);
  EXPECT_FALSE(state.UpdatingControls);
  MinAtTop(&slider);
  EXPECT_TRUE(slider.invertedAppearance());
}

}  // namespace
}  // namespace fitting::panels
