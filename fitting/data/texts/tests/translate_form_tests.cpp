/*
 * Checks how a control's tag and the options become caption and hint ids, and how far a bad tag
 * reaches. The text tables are left empty, so each lookup returns a missing text that names the id
 * asked for. Every test builds controls under one form, calls TranslateForm on it and reads the
 * results back by object name.
 */
#include "texts/translate_form.h"

#include <gtest/gtest.h>

#include "testing/offscreen_app.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "texts/texts.h"

namespace fitting::texts {
namespace {

QApplication& App() { return charts::testing::OffscreenApp(); }

template <typename T>
T* Make(QWidget* parent, const char* name, int tag, bool hint = true) {
  auto* w = new T(parent);
  w->setObjectName(name);
  w->setProperty("tag", tag);
  w->setProperty("showHint", hint);
  return w;
}

// Missing texts name their ids, which is all these rules need to show.
class Translate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables must be open, though empty, for the lookups to search them.
    dm.Table("label_").CreateDataSet();
    dm.Table("errorhin_").CreateDataSet();
  }
  std::string Caption(const char* name) {
    auto* l = form.findChild<QLabel*>(name);
    return l ? l->text().toStdString() : form.findChild<QAbstractButton*>(name)->text().toStdString();
  }
  std::string Hint(const char* name) { return form.findChild<QWidget*>(name)->toolTip().toStdString(); }
  // Members are built in this order: the application must exist before the form, and dm before the
  // texts that refer to it.
  QApplication& app = App();
  store::Tdm dm;
  Texts texts{dm};
  QWidget form;
};

TEST_F(Translate, TagsChooseCaptionAndHintIds) {
  struct Case {
    int tag;
    TranslateOptions options;
    const char* caption;
    const char* hint;
  };
  // With tag -18, switch85 alone gives 18 + 4000 and a form code in range gives 18 + 1000; when
  // both hold, the second caption overwrites the first. Tag -12 meets neither rule, so it gets
  // only the hint 2012.
  const Case cases[] = {
      {-18, {false, 55}, "L#: 1018", "Update Messages, #: 2018"},
      {-18, {true, 0}, "L#: 4018", "Update Messages, #: 2018"},
      {-18, {true, 55}, "L#: 1018", "Update Messages, #: 2018"},
      {-12, {true, 55}, "", "Update Messages, #: 2012"},
      {4018, {}, "L#: 4018", "Update Messages, #: 2016"},
      {4099, {}, "L#: 4099", "Update Messages, #: 5099"},
      {4100, {}, "L#: 4100", "Update Messages, #: 1000"},
      {4199, {}, "L#: 4199", "Update Messages, #: 5199"},
      {7, {}, "L#: 7", "Update Messages, #: 1007"},
      {0, {}, "", ""},
  };
  for (const Case& c : cases) {
    auto* label = Make<QLabel>(&form, "lbl_case", c.tag);
    TranslateForm(texts, &form, c.options);
    EXPECT_EQ(Caption("lbl_case"), c.caption) << c.tag;
    EXPECT_EQ(Hint("lbl_case"), c.hint) << c.tag;
    // Every case reuses the name, so an old label would be the one found next time.
    delete label;
  }
  auto* quiet = Make<QPushButton>(&form, "btn_quiet", 7, false);
  TranslateForm(texts, &form, {});
  EXPECT_EQ(Caption("btn_quiet"), "L#: 7");
  EXPECT_EQ(Hint("btn_quiet"), "") << "no hint without showHint";
  delete quiet;
}

TEST_F(Translate, AnIdOutOfRangeSkipsThatControlAndWhatItHoldsOnly) {
  // 70000 is above 65535, so the lookup is refused before the box's children are visited.
  auto* box = Make<QGroupBox>(&form, "grp_bad", 70000);
  box->setTitle("kept");
  auto* inner = Make<QLabel>(box, "lbl_inner", 5);
  inner->setText("kept too");
  Make<QLabel>(&form, "lbl_next", 6);
  // Tag 0 gives the panel no text of its own, but its children are still reached.
  auto* panel = Make<QWidget>(&form, "pnl_plain", 0);
  Make<QPushButton>(panel, "btn_deep", 8);
  auto* action = new QAction(&form);
  action->setProperty("tag", 9);
  TranslateForm(texts, &form, {});
  EXPECT_EQ(box->title().toStdString(), "kept");
  EXPECT_EQ(inner->text().toStdString(), "kept too");
  EXPECT_EQ(Caption("lbl_next"), "L#: 6");
  EXPECT_EQ(Caption("btn_deep"), "L#: 8") << "nested widgets are translated";
  EXPECT_EQ(action->text().toStdString(), "L#: 9");
}

}  // namespace
}  // namespace fitting::texts
