#include "ui/controls.h"
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include "testing/offscreen_app.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>

#include "texts/texts.h"

namespace fitting::ui {
namespace {

QApplication& App() { return charts::testing::OffscreenApp(); }

class MessageBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageBoxWidths();
    dm.Table("label_").CreateDataSet();
    for (auto [id, text] : std::vector<std::pair<int, const char*>>{
             {58, "Yes"}, {59, "No"}, {60, "OK"}, {61, "Cancel"}, {64, "Retry"}, {69, "Warning"}, {72, "Confirm"}})
      Label(id, text);
    LoadMessDlgCaptions(texts);
  }
  void Label(int id, const std::string& text) {
    store::Dataset& labels = dm.Table("label_");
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
  std::unique_ptr<TMessageForm_> Box(const QString& text, DialogType type, ButtonSet set) {
    return std::unique_ptr<TMessageForm_>(CreateMessDialog(text, type, set));
  }
  QApplication& app = App();
  store::Tdm dm;
  texts::Texts texts{dm};
};

TEST_F(MessageBox, LongTextsWrapAtHalfTheScreenAndShortOnesKeepTheButtonRow) {
  const int half = QApplication::primaryScreen()->geometry().width() / 2;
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
  const int w =
      QFontMetrics(small->font()).size(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").width() / 52;
  EXPECT_EQ(yes->width(), (50 * w + 2) / 4) << "short captions keep the minimum width";
  EXPECT_EQ(small->windowTitle(), "Confirm");
}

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
    box->setResult(mrNone);
    box->reject();  // what Escape does
    EXPECT_EQ(box->result(), c.escapeResult) << c.set;
  }
}

TEST_F(MessageBox, TheCustomTypeHasNoIconAndTheProgramsTitle) {
  QApplication::setApplicationDisplayName("VELTARO Fitting System");
  auto box = Box("text", DialogType::Custom, mbRetryCancel);
  EXPECT_EQ(box->findChild<QLabel*>("Image"), nullptr);
  EXPECT_EQ(box->windowTitle(), "VELTARO Fitting System");
  EXPECT_EQ(
      box->findChild<QLabel*>("Message")->x(),
      (8 * (QFontMetrics(box->font()).size(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").width() / 52) +
       2) /
          4);
}

TEST_F(MessageBox, ButtonWidthsMeasuredOnceHoldAfterALanguageChange) {
  const int before = Box("x", DialogType::Information, mbYesNo)->findChild<QPushButton*>("Yes")->width();
  Label(58, "A much, much longer caption for yes");
  LoadMessDlgCaptions(texts);
  auto after = Box("x", DialogType::Information, mbYesNo);
  EXPECT_EQ(after->findChild<QPushButton*>("Yes")->text(), "A much, much longer caption for yes");
  EXPECT_EQ(after->findChild<QPushButton*>("Yes")->width(), before);
  ResetMessageBoxWidths();
  EXPECT_GT(Box("x", DialogType::Information, mbYesNo)->findChild<QPushButton*>("Yes")->width(), before);
}

TEST_F(MessageBox, MessDlgShowsThroughThePrompterAndReturnsTheClickedResult) {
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
  SetMessagePrompter(nullptr);

  int helpContext = -1;
  SetHelpHandler([&](const QString&, int context) { helpContext = context; });
  auto box = Box("help", DialogType::Information, Buttons({kOK, kHelp}));
  box->HelpContext = 7;
  box->setResult(mrNone);
  box->findChild<QPushButton*>("Help")->click();
  EXPECT_EQ(helpContext, 7);
  EXPECT_EQ(box->result(), mrNone) << "Help leaves the box open";
  SetHelpHandler(nullptr);
}

TEST(Controls, TreeNodesByTextAndRadioButtonsByIndex) {
  App();
  QTreeWidget tree;
  EXPECT_EQ(FindTreeNode(&tree, "x", false), nullptr);
  auto* a = new QTreeWidgetItem(&tree, QStringList{"Smith"});
  auto* b = new QTreeWidgetItem(a, QStringList{"Session 1"});
  new QTreeWidgetItem(&tree, QStringList{"session 1"});
  EXPECT_EQ(FindTreeNode(&tree, "SESSION 1", true), b) << "the first in tree order";
  EXPECT_EQ(FindTreeNode(&tree, "smith", false), a);
  EXPECT_EQ(FindTreeNode(&tree, "none", false), nullptr);

  QGroupBox group;
  auto* r0 = new QRadioButton("a", &group);
  auto* r1 = new QRadioButton("b", &group);
  EXPECT_EQ(GetGroupRadioButton(0, &group), r0);
  EXPECT_EQ(GetAdvGroupRadioButton(1, &group), r1);
  EXPECT_EQ(GetGroupRadioButton(2, &group), nullptr);
  EXPECT_EQ(GetGroupRadioButton(-1, &group), nullptr);
}

}  // namespace
}  // namespace fitting::ui
