// The screens over the reference tables and pictures the build installs, as a
// fresh installation shows them; each screen is also rendered to be looked at.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <cmath>

#include "client_finder.h"
#include "client_fixture.h"
#include "counselling.h"
#include "journal.h"
#include "patient_info.h"

namespace fitting::clients {
namespace {

// Works on installed tables instead of the small made-up ones, so the expected names and captions
// below come from that data and change with it.
class InstalledDataTest : public testing::ClientsTest {
 protected:
  // Set in the constructor because the test framework runs SetUp after it; a derived SetUp would
  // have to set the flag before calling the base.
  InstalledDataTest() { installedData = true; }

  // A caption the texts do not have shows as its id ("L#: 13").
  static std::vector<std::string> MissingCaptions(QWidget& form) {
    std::vector<std::string> missing;
    auto check = [&](const QString& text, const QObject* owner) {
      if (text.contains("L#")) missing.push_back(owner->objectName().toStdString() + " " + text.toStdString());
    };
    for (auto* w : form.findChildren<QLabel*>()) check(w->text(), w);
    for (auto* w : form.findChildren<QAbstractButton*>()) check(w->text(), w);
    for (auto* w : form.findChildren<QGroupBox*>()) check(w->title(), w);
    // Column headings are model data, not child widgets, so they have to be asked for column by
    // column.
    for (auto* grid : form.findChildren<QTableView*>())
      for (int c = 0; c < grid->model()->columnCount(); ++c)
        check(grid->model()->headerData(c, Qt::Horizontal).toString(), grid);
    return missing;
  }
  static bool HasPicture(const QLabel* box) { return !box->pixmap().isNull(); }

  // Jane Doe with an audiogram on both ears and a bone row on the right.
  void StoredClient() {
    AddClient("Doe", "Jane", "555-0142", "A-1001");
    for (int i = 0; i < 6; ++i) AddClient("Client" + std::to_string(i), "Sam", "555-01" + std::to_string(i));
    // Six more clients were added after Doe, so the table is put back on her row before her
    // sessions are stored.
    dm->Table("newclient_").Locate("lastname", {std::string("Doe")});
    TSessionImage image = EmptyImage();
    // The first index is the side, the second the row: 0 for air, 1 for bone. A row has eleven
    // levels, one per frequency, and -66 marks a frequency that was not measured, as at both ends
    // of the bone row.
    image.Audiogram[1][0] = {15, 20, 25, 30, 40, 45, 50, 55, 65, 70, 70};
    image.Audiogram[0][0] = {10, 15, 25, 30, 35, 40, 50, 55, 60, 70, 75};
    image.Audiogram[1][1] = {-66, 15, 20, 25, 35, 40, 45, 50, 60, -66, -66};
    image.DeviceCodes[1] = {7, 6, 52, 0, 0, 0, 2, 0, 0, 0};  // the counselled device
    // The empty session goes in first, so the list and the loaded session can be told apart from
    // it by the device, serial number and audiogram of the second.
    AddSession(EmptyImage(), "first visit");
    AddSession(image, "fitting", "AB1234");
    storage->LoadSession(true);
  }
};

TEST_F(InstalledDataTest, ClientListHasEveryCaption) {
  StoredClient();
  TFindPtntFrm form(*screens, nullptr);
  form.resize(1000, 640);
  form.show();
  form.FormShow();
  EXPECT_EQ(MissingCaptions(form), std::vector<std::string>{});
  EXPECT_EQ(form.patntgrid->model()->headerData(0, Qt::Horizontal).toString(), "Last name");
  EXPECT_FALSE(form.image1->isVisible()) << "the brand shows no picture here";
  // The session stored last comes first in the tree. It has one child because just its right side
  // carries device codes.
  const QTreeWidgetItem* fitting = form.tv_->topLevelItem(0);
  ASSERT_EQ(fitting->childCount(), 1);
  // The names belong to codes 7, 6 and 52, and the stored serial number AB1234 is shown with a
  // hyphen after its letters.
  EXPECT_EQ(fitting->child(0)->text(0), "Right: Orvia2 RCB T1 Receiver in canal HX912 T1 Serial No. AB-1234");
  testing::SaveScreenshot(form, "client-finder");
}

TEST_F(InstalledDataTest, ClientInformationShowsTheBrandPictureAndTheAudiogramAxes) {
  StoredClient();
  TPatientInfoFrm form(*screens, nullptr);
  // The handler refers to the local form, so the main window's add command must not be used after
  // this test has ended.
  main.addHandler = [&form] { form.btn_addClick(); };
  form.resize(1100, 700);
  form.show();
  form.FormShow();
  EXPECT_EQ(MissingCaptions(form), std::vector<std::string>{});
  EXPECT_TRUE(HasPicture(form.Image1));
  EXPECT_EQ(form.pnl_ProdR->text(), "HX912 T1") << "the circuit's name";
  EXPECT_EQ(form.pnl_ProdL->text(), "---");
  for (AudiogramChart* chart : {form.AudRightChart, form.AudLeftChart}) {
    EXPECT_EQ(chart->chart().yAxis.min, -10);
    EXPECT_EQ(chart->chart().yAxis.max, 120);
    EXPECT_EQ(chart->chart().yAxis.title, "Hearing level (dB HL)");
  }
  // The brand's layout: three rows of fields from one left edge, the picture
  // as far from the right edge, single-sided deafness under previous user, and
  // only the air and bone choices.
  QApplication::processEvents();
  // Positions are taken relative to pnl_top, since x() and y() count from each widget's own parent
  // and could not be compared across parents.
  auto at = [&](const QWidget* w) { return w->mapTo(form.pnl_top, QPoint(0, 0)); };
  for (QLineEdit* e : {form.ed_fname, form.ed_mi, form.ed_dob, form.ed_phone})
    EXPECT_EQ(at(e).y(), at(form.ed_lname).y());
  EXPECT_EQ(at(form.ed_email).y(), at(form.ed_address).y());
  EXPECT_GT(at(form.ed_address).y(), at(form.ed_lname).y());
  EXPECT_GT(at(form.ed_city).y(), at(form.ed_address).y());
  for (QLineEdit* e : {form.ed_address, form.ed_city}) EXPECT_EQ(at(e).x(), at(form.ed_lname).x());
  // The gap right of the picture equals the left margin of the fields. In a panel 1000 wide with
  // fields at 12, a picture 112 wide would start at 876.
  EXPECT_EQ(form.pnl_top->width() - at(form.Image1).x() - form.Image1->width(), at(form.ed_lname).x());
  // The width follows from the height in the ratio 56 to 27, rounded to whole pixels: a height of
  // 54 gives 112.
  EXPECT_EQ(form.Image1->width(), std::lround(form.Image1->height() * 56.0 / 27));
  EXPECT_GT(form.cb_SSD->y(), form.cb_prevuser->y());
  // The list type is spelled out because the elements are pointers to different classes, from
  // which it could not be deduced.
  for (const QWidget* w : std::initializer_list<const QWidget*>{form.rb_ucl, form.rb_tinnitus, form.ed_uclR,
                                                                form.findChild<QLabel*>("lbl_uclR")})
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
  EXPECT_TRUE(form.rb_bcR->isChecked());
  testing::SaveScreenshot(form, "client-information");
}

TEST_F(InstalledDataTest, CounsellingShowsTheModelsTheirPicturesTheRangeAndTheSpeechArea) {
  StoredClient();
  TCounselingFrm form(*screens, nullptr);
  form.resize(1000, 700);
  form.show();
  form.FormShow();
  EXPECT_EQ(MissingCaptions(form), std::vector<std::string>{});
  QStringList names;
  const auto items = form.rg_modcolor->findChildren<QRadioButton*>();
  for (const QRadioButton* r : items) names << r->text();
  EXPECT_EQ(names, (QStringList{"No device", "Orvia2 beige", "Orvia2 silver", "Orvia2 graphite", "Orvia2 bronze"}));
  for (const QLabel* tile : {form.img_veltaro, form.img_proc, form.img_attach}) EXPECT_TRUE(HasPicture(tile));
  EXPECT_FALSE(form.AudRightChart->chart().plotPicture.isNull()) << "speech area for the axis up to 120 dB";
  EXPECT_TRUE(HasPicture(form.img_)) << "the family picture before a choice";
  // Kept as an image before the click, to prove below that the model's picture replaced the family
  // picture and did not merely leave it there.
  const QImage family = form.img_->pixmap().toImage();

  // Counted from the end: with five choices, 5 - 3 is index 2, the silver one. A change in the
  // installed list fails the name check above and may also move this index.
  items[items.size() - 3]->click();          // silver
  EXPECT_TRUE(prompter.shown.size() <= 1u);  // at most the new-session question
  // The speech area belongs to the state before a choice; once a model is chosen the chart draws
  // the model's range instead.
  EXPECT_TRUE(form.AudRightChart->chart().plotPicture.isNull());
  EXPECT_TRUE(form.ed_description->toPlainText().contains("receiver-in-canal"));
  ASSERT_TRUE(HasPicture(form.img_));
  EXPECT_NE(form.img_->pixmap().toImage(), family);
  const auto& series = form.AudRightChart->chart().series;
  // Series 4, 5 and 6 hold the range, with a point for each of the eleven audiogram frequencies.
  for (int i : {4, 5, 6}) EXPECT_EQ(series[i].points.size(), 11u) << series[i].name.toStdString();
  testing::SaveScreenshot(form, "counselling");
}

TEST_F(InstalledDataTest, JournalHasEveryCaption) {
  StoredClient();
  auto& c = dm->Table("newclient_");
  c.Edit();
  // The notes mix lone carriage returns with a CR LF pair, the two kinds of line break that the
  // journal has to show.
  c.Set("notes", std::string("12.02.2026 09:30:00\r\rHearing aid trial agreed; beige preferred.\r\n"
                             "Works in a noisy workshop."));
  c.Post();
  // The constructor already fills the memo from the current client row, so the notes must be
  // posted before this line.
  Tnotesfrm journal(*screens, nullptr);
  journal.show();
  EXPECT_EQ(MissingCaptions(journal), std::vector<std::string>{});
  EXPECT_TRUE(journal.DBMemo1->toPlainText().contains("noisy workshop"));
  testing::SaveScreenshot(journal, "journal");
}

}  // namespace
}  // namespace fitting::clients
