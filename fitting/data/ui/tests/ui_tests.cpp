/*
 * Exercises message boxes, caption fitting, control scaling and the device link's sinks on real
 * widgets. The fixtures write rows into the label_ and errorhin_ tables, keyed by 17, 1 and a
 * code, and the tests check what of them reaches the boxes. A MessagePrompter takes the user's
 * place: it gets the finished box, clicks a button and returns the result. Prompter, help handler,
 * measured button widths and application title outlive a single box, so the tests set or reset
 * them around their use. Expected box sizes are computed from the font in use, not written as
 * fixed pixels.
 */
#include "ui/controls.h"
#include "ui/device_ui.h"
#include "ui/message_box.h"
#include "ui/screen_scaling.h"

#include <gtest/gtest.h>

#include "testing/offscreen_app.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>

#include "texts/texts.h"

namespace fitting::ui {
namespace {

QApplication& App() { return charts::testing::OffscreenApp(); }

class MessageBox : public ::testing::Test {
 protected:
  // Button widths are measured once and then kept, so without the reset a test would depend on the
  // boxes shown before it. The captions are loaded last because the rows must be there to be read.
  void SetUp() override {
    ResetMessageBoxWidths();
    dm.Table("label_").CreateDataSet();
    for (auto [id, text] : std::vector<std::pair<int, const char*>>{
             {58, "Yes"}, {59, "No"}, {60, "OK"}, {61, "Cancel"}, {64, "Retry"}, {69, "Warning"}, {72, "Confirm"}})
      Label(id, text);
    LoadMessDlgCaptions(texts);
  }
  // Adds the caption row or rewrites the one that is there, so a test can call it again for a code
  // that SetUp has filled.
  void Label(int id, const std::string& text) {
    store::Dataset& labels = dm.Table("label_");
    // FindKey matches its values to these fields in order, so {17, 1, 58} means company 17,
    // language 1, code 58.
    labels.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;Code");
    if (labels.FindKey({17, 1, id})) {
      labels.Edit();
    } else {
      labels.Insert();
      labels["COMPANYIDNO"] = 17;
      labels["LANGIDNO"] = 1;
      labels["Code"] = id;
    }
    labels["item"] = text;
    labels.Post();
  }
  // The dialog comes back as a bare pointer; the unique_ptr takes it over and deletes it at the
  // end of the test.
  std::unique_ptr<TMessageForm_> Box(const QString& text, DialogType type, ButtonSet set) {
    return std::unique_ptr<TMessageForm_>(CreateMessDialog(text, type, set));
  }
  // Members are built in this order: the application before anything that may need it, and dm
  // before texts, which is constructed from it.
  QApplication& app = App();
  store::Tdm dm;
  texts::Texts texts{dm};
};

TEST_F(MessageBox, LongTextsWrapAtHalfTheScreenAndShortOnesKeepTheButtonRow) {
  const int half = QApplication::primaryScreen()->geometry().width() / 2;
  // 80 times five characters gives a text of 400, far more than half a screen holds on one line.
  QString longText;
  for (int i = 0; i < 80; ++i) longText += QStringLiteral("word ");
  auto wide = Box(longText, DialogType::Warning, mbOK);
  const QLabel* message = wide->findChild<QLabel*>("Message");
  EXPECT_LE(message->width(), half);
  EXPECT_GT(message->height(), 2 * QFontMetrics(wide->font()).height()) << "wrapped onto several lines";
  EXPECT_EQ(wide->findChild<QLabel*>("Image")->geometry().size(), QSize(32, 32));
  EXPECT_EQ(wide->windowTitle(), "Warning");

  auto small = Box("Hi", DialogType::Confirmation, mbYesNoCancel);
  const auto buttons = small->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 3);
  const QPushButton* yes = small->findChild<QPushButton*>("Yes");
  const QPushButton* cancel = small->findChild<QPushButton*>("Cancel");
  EXPECT_LT(yes->x(), small->findChild<QPushButton*>("No")->x()) << "kind order";
  EXPECT_GE(yes->x(), 0);
  EXPECT_LE(cancel->geometry().right(), small->width());
  EXPECT_EQ(yes->width(), cancel->width());
  // The mean letter width in whole pixels, taken over the 52 letters; the button width below is
  // derived from it.
  const int w =
      QFontMetrics(small->font()).size(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").width() / 52;
  // 50 quarters of the letter width, rounded to the nearest pixel by the added 2: with w = 7 that
  // is 352 / 4 = 88, where 350 / 4 would be cut to 87.
  EXPECT_EQ(yes->width(), (50 * w + 2) / 4) << "short captions keep the minimum width";
  EXPECT_EQ(small->windowTitle(), "Confirm");
}

// With a single OK button that button is both default and escape, so Escape returns mrOk. A set
// with neither a default nor an escape button leaves the result as it was.
TEST_F(MessageBox, DefaultAndEscapeButtonsFollowTheSet) {
  struct Case {
    ButtonSet set;
    const char* defaultButton;  // "" none
    const char* escapeButton;
    int escapeResult;
  };
  const Case cases[] = {
      {mbYesNo, "Yes", "No", mrNo},
      {mbOK, "OK", "OK", mrOk},
      {mbOKCancel, "OK", "Cancel", mrCancel},
      {mbRetryCancel, "Retry", "Cancel", mrCancel},
      {mbYesNoCancel, "Yes", "Cancel", mrCancel},
      {Buttons({kAbort, kIgnore}), "", "", mrNone},
  };
  for (const Case& c : cases) {
    auto box = Box("?", DialogType::Confirmation, c.set);
    EXPECT_EQ(box->DefaultButton() ? box->DefaultButton()->objectName().toStdString() : "", c.defaultButton);
    EXPECT_EQ(box->EscapeButton() ? box->EscapeButton()->objectName().toStdString() : "", c.escapeButton);
    // Cleared first, so that the result checked below can come only from reject().
    box->setResult(mrNone);
    box->reject();  // what Escape does
    EXPECT_EQ(box->result(), c.escapeResult) << c.set;
  }
}

TEST_F(MessageBox, TheCustomTypeHasNoIconAndTheProgramsTitle) {
  // The display name belongs to the whole process and stays set after this test; a test that
  // checks a title from it sets its own first.
  QApplication::setApplicationDisplayName("VELTARO Fitting System");
  auto box = Box("text", DialogType::Custom, mbRetryCancel);
  EXPECT_EQ(box->findChild<QLabel*>("Image"), nullptr);
  EXPECT_EQ(box->windowTitle(), "VELTARO Fitting System");
  // Without an icon the text starts at the left margin of 8 quarters of the letter width: with a
  // width of 7 that is (56 + 2) / 4 = 14.
  EXPECT_EQ(
      box->findChild<QLabel*>("Message")->x(),
      (8 * (QFontMetrics(box->font()).size(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").width() / 52) +
       2) /
          4);
}

TEST_F(MessageBox, ButtonWidthsMeasuredOnceHoldAfterALanguageChange) {
  // The first box after SetUp's reset, so it is the one that measures the widths. The box itself
  // is gone at the end of this line; only the number is kept.
  const int before = Box("x", DialogType::Information, mbYesNo)->findChild<QPushButton*>("Yes")->width();
  Label(58, "A much, much longer caption for yes");
  LoadMessDlgCaptions(texts);
  auto after = Box("x", DialogType::Information, mbYesNo);
  EXPECT_EQ(after->findChild<QPushButton*>("Yes")->text(), "A much, much longer caption for yes");
  // The new caption is shown but the width is still the one measured for "Yes"; only after the
  // reset below does a box measure again.
  EXPECT_EQ(after->findChild<QPushButton*>("Yes")->width(), before);
  ResetMessageBoxWidths();
  EXPECT_GT(Box("x", DialogType::Information, mbYesNo)->findChild<QPushButton*>("Yes")->width(), before);
}

TEST_F(MessageBox, MessDlgShowsThroughThePrompterAndReturnsTheClickedResult) {
  // Plays a user who answers No. It notes the text and position while the box is at hand, and a
  // box without a No button is returned unclicked.
  struct ClickNo : MessagePrompter {
    int Run(TMessageForm_& box) override {
      seen = box.findChild<QLabel*>("Message")->text();
      pos = box.pos();
      if (auto* no = box.findChild<QPushButton*>("No")) no->click();
      return box.result();
    }
    QString seen;
    QPoint pos;
  } prompter;
  SetMessagePrompter(&prompter);
  EXPECT_EQ(MessDlg("Save changes?", DialogType::Confirmation, mbYesNo), mrNo);
  EXPECT_EQ(prompter.seen, "Save changes?");
  MessDlgPosHelp("at", DialogType::Information, mbOK, 0, 10, 20, QString());
  EXPECT_EQ(prompter.pos, QPoint(10, 20));
  // The prompter is local to this test, so it must be taken out before it goes out of scope.
  SetMessagePrompter(nullptr);

  int helpContext = -1;
  SetHelpHandler([&](const QString&, int context) { helpContext = context; });
  auto box = Box("help", DialogType::Information, Buttons({kOK, kHelp}));
  box->HelpContext = 7;
  // Starts from mrNone so that a Help click that ended the box with a result would be noticed.
  box->setResult(mrNone);
  box->findChild<QPushButton*>("Help")->click();
  EXPECT_EQ(helpContext, 7);
  EXPECT_EQ(box->result(), mrNone) << "Help leaves the box open";
  // The handler refers to the local helpContext and must not outlive it.
  SetHelpHandler(nullptr);
}

TEST(Controls, TreeNodesByTextAndRadioButtonsByIndex) {
  App();
  QTreeWidget tree;
  EXPECT_EQ(FindTreeNode(&tree, "x", false), nullptr);
  auto* a = new QTreeWidgetItem(&tree, QStringList{"Smith"});
  auto* b = new QTreeWidgetItem(a, QStringList{"Session 1"});
  // A root with the same text as the nested b, placed after Smith: the search has to return b,
  // which comes first when children are visited before the next root.
  new QTreeWidgetItem(&tree, QStringList{"session 1"});
  EXPECT_EQ(FindTreeNode(&tree, "SESSION 1", true), b) << "the first in tree order";
  EXPECT_EQ(FindTreeNode(&tree, "smith", false), a);
  EXPECT_EQ(FindTreeNode(&tree, "none", false), nullptr);

  QGroupBox group;
  auto* r0 = new QRadioButton("a", &group);
  auto* r1 = new QRadioButton("b", &group);
  EXPECT_EQ(GetGroupRadioButton(0, &group), r0);
  EXPECT_EQ(GetAdvGroupRadioButton(1, &group), r1);
  // With two buttons the valid indexes are 0 and 1; one past the end and a negative index both
  // give null.
  EXPECT_EQ(GetGroupRadioButton(2, &group), nullptr);
  EXPECT_EQ(GetGroupRadioButton(-1, &group), nullptr);
}

// A caption shrinks only where it is cut: on the shown page by its own width
// or a parent that clips it, on a page not laid out yet by its own width.
TEST(Controls, CaptionsShrinkOnlyWhereTheyAreCut) {
  App();
  QWidget root;
  root.resize(400, 300);
  auto* tabs = new QTabWidget(&root);
  tabs->setGeometry(0, 0, 400, 300);
  // The second page holds a tab row of its own, as the chip panels' pages do.
  QWidget* pages[] = {new QWidget, new QWidget};
  tabs->addTab(pages[0], "Shown");
  auto* later = new QWidget;
  // Never the current page before the fit, so its contents, the inner tab row included, have not
  // been laid out when FitCaptions runs.
  tabs->addTab(later, "Later");
  auto* inner = new QTabWidget(later);
  inner->setGeometry(0, 0, 390, 260);
  inner->addTab(pages[1], "Inner");
  // A label's page and place, and whether its caption must shrink. The third label is wide enough
  // at 200 but starts at 380 on a page at most 400 wide, so only the page's edge cuts it.
  struct Case {
    int page;
    QRect at;
    bool cut;
  } cases[] = {
      {0, {10, 10, 200, 20}, false},  // room enough
      {0, {10, 40, 30, 20}, true},    // too narrow itself
      {0, {380, 70, 200, 20}, true},  // cut by the page's edge
      {1, {10, 10, 200, 20}, false},  // the page not laid out yet
      {1, {10, 40, 30, 20}, true},
  };
  std::vector<QLabel*> labels;
  for (const Case& c : cases) {
    auto* label = new QLabel("Data log caption", pages[c.page]);
    label->setGeometry(c.at);
    labels.push_back(label);
  }
  root.show();
  // Showing and layout finish in the event loop; the fit needs the shown page at its final size.
  QApplication::processEvents();
  const double size = labels.front()->font().pointSizeF();
  FitCaptions(&root);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // A smaller font or a tool tip each count as a sign that the caption was treated as cut.
    const bool shrunk = labels[i]->font().pointSizeF() < size || !labels[i]->toolTip().isEmpty();
    EXPECT_EQ(shrunk, cases[i].cut) << i;
  }
  tabs->setCurrentWidget(later);
  QApplication::processEvents();
  // Once its page is shown, the fourth label's room is measured against laid-out parents and must
  // still hold the whole text, which confirms that leaving it alone was right.
  EXPECT_GE(CaptionRoom(labels[3], &root), labels[3]->fontMetrics().horizontalAdvance(labels[3]->text()))
      << "fits where the page is shown";
}

// Scaling controls with the main window, and the widgets behind the device
// link's sinks.
TEST(ScreenScaling, FactorsAreRoundedToTwoDecimalsWithoutTheSideBar) {
  App();
  EXPECT_DOUBLE_EQ(Round2(1.005), 1.0);   // 100.49999.. below the half
  EXPECT_DOUBLE_EQ(Round2(1.125), 1.12);  // halves go to the even neighbour
  EXPECT_DOUBLE_EQ(Round2(0.3333), 0.33);
  // Vertical is 900 / 600 = 1.5. The side bar's 200 comes off the new width only: (1300 - 200) /
  // 1000 = 1.1.
  const ScaleFactors f = GetScaleFactors(QSize(1300, 900), QSize(1000, 600), 200);
  EXPECT_DOUBLE_EQ(f.vertical, 1.5);
  EXPECT_DOUBLE_EQ(f.horizontal, 1.1);
  const ScaleFactors same = GetScaleFactors(QSize(1000, 600), QSize(1000, 600), 0);
  EXPECT_EQ(same.vertical, 1.0);
  EXPECT_EQ(same.horizontal, 1.0);
}

// Position and size normally follow both factors. A horizontal slider and a combo box keep their
// height, and an upright slider keeps its width, though all of them still move.
TEST(ScreenScaling, ControlsScaleByKindAndNestedOnesFollow) {
  App();
  QWidget window;
  auto* plain = new QFrame(&window);
  auto* across = new QSlider(Qt::Horizontal, &window);
  auto* upright = new QSlider(Qt::Vertical, &window);
  auto* lookup = new QComboBox(&window);
  auto* picture = new QScrollArea(&window);
  auto* group = new QGroupBox(&window);
  auto* inner = new QFrame(group);
  for (QWidget* w : std::initializer_list<QWidget*>{plain, across, upright, lookup, picture, group, inner})
    w->setGeometry(10, 20, 100, 40);
  // v and h are the vertical and horizontal factors; the rectangles are what 10, 20, 100, 40 must
  // become. In the last case the picture's width takes the factor 1.5 instead of 2, giving 150 by
  // 60, while its position still moves by both.
  struct Case {
    double v, h;
    bool sideBarHidden;
    QRect plain, across, upright, lookup, picture, inner;
  };
  const Case cases[] = {
      {1.0,
       1.0,
       false,
       {10, 20, 100, 40},
       {10, 20, 100, 40},
       {10, 20, 100, 40},
       {10, 20, 100, 40},
       {10, 20, 100, 40},
       {10, 20, 100, 40}},
      // 12.5 rounds to 12: halves go to the even neighbour.
      {1.0,
       1.25,
       false,
       {12, 20, 125, 40},
       {12, 20, 125, 40},
       {12, 20, 100, 40},
       {12, 20, 125, 40},
       {12, 20, 125, 40},
       {12, 20, 125, 40}},
      {1.5,
       1.0,
       false,
       {10, 30, 100, 60},
       {10, 30, 100, 40},
       {10, 30, 100, 60},
       {10, 30, 100, 40},
       {10, 30, 100, 60},
       {10, 30, 100, 60}},
      // With the side bar hidden the picture keeps its aspect.
      {1.5,
       2.0,
       true,
       {20, 30, 200, 60},
       {20, 30, 200, 40},
       {20, 30, 100, 60},
       {20, 30, 200, 40},
       {20, 30, 150, 60},
       {20, 30, 200, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.v << " x " << c.h);
    // Scaling changes the geometry in place, so each case has to start again from the same
    // rectangle.
    for (QWidget* w : std::initializer_list<QWidget*>{plain, across, upright, lookup, picture, group, inner})
      w->setGeometry(10, 20, 100, 40);
    ScaleControls(&window, c.v, c.h, c.sideBarHidden);
    EXPECT_EQ(plain->geometry(), c.plain);
    EXPECT_EQ(across->geometry(), c.across);
    EXPECT_EQ(upright->geometry(), c.upright);
    EXPECT_EQ(lookup->geometry(), c.lookup);
    EXPECT_EQ(picture->geometry(), c.picture);
    // The inner frame sits in the group box and is scaled relative to it, which shows that the
    // scaling goes down into children.
    EXPECT_EQ(inner->geometry(), c.inner);
  }
}

// Gives the sinks one error text, code 37, and an empty label_ table; boxes are answered by the
// recorder, so none waits for a user.
class DeviceSinks : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    auto& errors = dm.Table("errorhin_");
    errors.CreateDataSet();
    errors.Append();
    errors["COMPANYIDNO"] = 17;
    errors["LANGIDNO"] = 1;
    errors["Code"] = 37;
    errors["item"] = std::string("The left device does not answer.");
    errors.Post();
    dm.Table("label_").CreateDataSet();
    SetMessagePrompter(&prompter);
  }
  // The prompter is a member of the fixture and must be unregistered before the fixture is
  // destroyed.
  void TearDown() override { SetMessagePrompter(nullptr); }
  // Keeps text, title and button count of each box in the order shown, then clicks Retry if there
  // is one, otherwise OK, and returns the box's result.
  struct Recorder : MessagePrompter {
    int Run(TMessageForm_& box) override {
      texts.push_back(box.findChild<QLabel*>("Message")->text());
      titles.push_back(box.windowTitle());
      buttons.push_back(static_cast<int>(box.findChildren<QPushButton*>().size()));
      if (auto* retry = box.findChild<QPushButton*>("Retry"))
        retry->click();
      else if (auto* ok = box.findChild<QPushButton*>("OK"))
        ok->click();
      return box.result();
    }
    std::vector<QString> texts, titles;
    std::vector<int> buttons;
  } prompter;
  store::Tdm dm;
  texts::Texts texts{dm};
};

TEST_F(DeviceSinks, MessagesByIdTextsAndPlainNotices) {
  DeviceMessages messages(texts);
  EXPECT_EQ(messages.Message(37, DialogType::Confirmation, mbRetryCancel), mrRetry);
  EXPECT_EQ(messages.Text("Bad reply CRC [TAVPL]", DialogType::Warning, mbOK), mrOk);
  QApplication::setApplicationDisplayName("Fitting");
  messages.Plain("Scratchdump");
  EXPECT_EQ(prompter.texts,
            (std::vector<QString>{"The left device does not answer.", "Bad reply CRC [TAVPL]", "Scratchdump"}));
  // Retry and Cancel make two buttons; the other two boxes have only one.
  EXPECT_EQ(prompter.buttons, (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(prompter.titles.back(), "Fitting");
}

TEST_F(DeviceSinks, TheSimulationLabelShowsOnlyForAShownSideWithoutDevice) {
  // Side 0 has state 0 and counts as having no device; side 1 with state 2 counts as having one.
  std::array<int32_t, 2> states{0, 2};
  TopPanels panels(states);
  std::array<QWidget, 2> top;
  std::array<QLabel*, 2> label{};
  for (int side = 0; side < 2; ++side) {
    label[side] = new QLabel(&top[side]);
    label[side]->setObjectName("lbl_sim");
    // Hidden explicitly, because a child that is not would appear together with its parent.
    label[side]->hide();
    panels.panel[side] = &top[side];
  }
  panels.ShowSimulationLabel(0);  // not shown yet
  EXPECT_TRUE(label[0]->isHidden());
  top[0].show();
  top[1].show();
  panels.ShowSimulationLabel(0);
  panels.ShowSimulationLabel(1);
  EXPECT_FALSE(label[0]->isHidden());
  EXPECT_TRUE(label[1]->isHidden()) << "a side with a device";
  // State 0 would now call for the label, so it is the null panel alone that this last call has to
  // cope with.
  panels.panel[1] = nullptr;
  states[1] = 0;
  panels.ShowSimulationLabel(1);  // no panel: nothing to show
}

}  // namespace
}  // namespace fitting::ui
