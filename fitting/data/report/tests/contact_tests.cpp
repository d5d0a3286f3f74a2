/*
 * Tests the company contact dialog and the support mail dialog against real table files in a
 * temporary folder. Edits go through the widgets, and a second data module reads the files back,
 * which separates what is only in memory from what was saved. File choice, error messages and the
 * URL opener are replaced by callbacks that record what they get, so no outside program or file
 * dialog is needed. The mail tests build on the contact fixture and add an account, two
 * professionals and the label texts.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <fstream>
#include <iterator>

#include "company_contact.h"
#include "report_fixture.h"
#include "support_email.h"
#include "ui/url_opener.h"

namespace fitting::report::testing {
namespace {

// Reads in binary mode, so that pictures are compared byte for byte.
std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `chosen` is the answer of the next file choice; `filters` and `errors` collect what the dialog
// asked and reported.
class ContactTest : public ReportTest {
 protected:
  // The callbacks capture the fixture and the host refers to its store, so a dialog must be gone
  // before TearDown.
  ContactHost Host() {
    return ContactHost{*dm, *txt,
                       [this](QWidget*, const QString& filter) {
                         filters.push_back(filter);
                         return chosen;
                       },
                       [this](const QString& text) { errors.push_back(text.toStdString()); }};
  }
  // What another start of the program would read from the files.
  std::unique_ptr<store::Tdm> Stored() {
    auto other = std::make_unique<store::Tdm>(17);
    other->UserDataPath = dir;
    other->LoadTable("taccount_");
    other->LoadTable("tprofessional_");
    return other;
  }
  // Different colours give files with different bytes, which lets a test tell whether the stored
  // picture was replaced.
  QString Picture(const char* name, QColor color) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(color);
    const auto file = dir / name;
    image.save(QString::fromStdString(file.string()), "JPG");
    return QString::fromStdString(file.string());
  }

  QString chosen;
  std::vector<QString> filters;
  std::vector<std::string> errors;
};

// Opening adds one record to each empty table, but the files must stay empty until a save.
TEST_F(ContactTest, FirstOpeningStartsTheAccountInMemoryOnly) {
  Tfrm_company_ct dialog(Host());
  auto& account = dm->Table("taccount_");
  auto& pros = dm->Table("tprofessional_");
  ASSERT_EQ(account.RecordCount(), 1);
  ASSERT_EQ(pros.RecordCount(), 1);
  EXPECT_EQ(account.Get("acctaut").AsInt(), 1);
  EXPECT_EQ(pros.Get("acctaut").AsInt(), 1);
  EXPECT_EQ(dialog.grd_pro->rowCount(), 1);
  auto stored = Stored();
  EXPECT_TRUE(stored->Table("taccount_").IsEmpty());
  EXPECT_TRUE(stored->Table("tprofessional_").IsEmpty());
  // No close box, and Esc does nothing.
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
}

// Goes through the same edits twice, first dropped by cancel and then saved. Opening gave one row,
// so a single insert makes two.
TEST_F(ContactTest, EditsAreWrittenOnlyBySaveAndDroppedByCancel) {
  UseShippedTexts();
  Tfrm_company_ct dialog(Host());
  dialog.show();
  QTest::keyClicks(dialog.wwDBEdit3x, "Hearing Studio");
  dialog.grd_pro->item(0, 0)->setText("Dr. Lang");
  QTest::mouseClick(dialog.nbInsert, Qt::LeftButton);
  ASSERT_EQ(dialog.grd_pro->rowCount(), 2);
  dialog.grd_pro->item(1, 0)->setText("M. Kurz");
  dialog.grd_pro->item(1, 1)->setText("0732 1234");
  EXPECT_TRUE(Stored()->Table("taccount_").IsEmpty());

  // Cancel leaves the window open and falls back to the stored tables. These are empty, so even
  // the row made on opening is gone and the second round needs two inserts.
  dialog.btn_cancelClick();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.wwDBEdit3x->text(), "");
  EXPECT_EQ(dialog.grd_pro->rowCount(), 0);

  QTest::keyClicks(dialog.wwDBEdit3x, "Hearing Studio");
  QTest::keyClicks(dialog.DBEdit1, "Linz");
  QTest::mouseClick(dialog.nbInsert, Qt::LeftButton);
  QTest::mouseClick(dialog.nbInsert, Qt::LeftButton);
  dialog.grd_pro->item(0, 0)->setText("Dr. Lang");
  dialog.grd_pro->item(1, 0)->setText("M. Kurz");
  SaveScreenshot(dialog, "company-contact");
  // Deletes the first of the two rows; only "M. Kurz" may reach the file.
  dialog.grd_pro->setCurrentCell(0, 0);
  QTest::mouseClick(dialog.nbDelete, Qt::LeftButton);
  QTest::mouseClick(dialog.btn_save_n_exit, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  auto stored = Stored();
  auto& account = stored->Table("taccount_");
  ASSERT_EQ(account.RecordCount(), 1);
  EXPECT_EQ(account.Get("accountname").AsString(), "Hearing Studio");
  EXPECT_EQ(account.Get("CITY").AsString(), "Linz");
  auto& pros = stored->Table("tprofessional_");
  ASSERT_EQ(pros.RecordCount(), 1);
  EXPECT_EQ(pros.Get("professional").AsString(), "M. Kurz");
  EXPECT_EQ(pros.Get("acctaut").AsInt(), 1);
  EXPECT_TRUE(errors.empty());
}

// The first half follows a picture through choice, cancel and save, the second a copy that fails.
TEST_F(ContactTest, ThePictureIsCopiedOnlyBySave) {
  const auto stored = dir / kReportPictureFile;
  std::filesystem::copy_file(Picture("old.jpg", Qt::red).toStdString(), stored);
  const std::string old = Bytes(stored);
  chosen = Picture("new.jpg", Qt::blue);
  {
    Tfrm_company_ct dialog(Host());
    EXPECT_FALSE(dialog.img2_->pixmap().isNull());  // the stored picture
    dialog.btn_imgrepClick();
    EXPECT_EQ(filters, std::vector<QString>{"JPEG (*.jpg)"});
    // Cancel does not forget the chosen picture: the file is still the old one, and the save that
    // follows copies the new one.
    dialog.btn_cancelClick();
    EXPECT_EQ(dialog.ChosenPicture, chosen);
    EXPECT_EQ(Bytes(stored), old);
    dialog.btn_save_n_exitClick();
  }
  EXPECT_EQ(Bytes(stored), Bytes(chosen.toStdString()));
  EXPECT_TRUE(errors.empty());

  // A copy that fails keeps the picture there was; the tables are saved.
  const std::string kept = Bytes(stored);
  chosen = Picture("gone.jpg", Qt::green);
  Tfrm_company_ct dialog(Host());
  dialog.btn_imgrepClick();
  // The file vanishes between choice and save, so the copy has no source. One error must name it,
  // the old picture must stay and no partial file may be left.
  std::filesystem::remove(chosen.toStdString());
  QTest::keyClicks(dialog.wwDBEdit3x, "Studio");
  dialog.btn_save_n_exitClick();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("gone.jpg"), std::string::npos) << errors[0];
  EXPECT_EQ(Bytes(stored), kept);
  EXPECT_FALSE(std::filesystem::exists(dir / "logorep.jpg.part"));
  EXPECT_EQ(Stored()->Table("taccount_").Get("accountname").AsString(), "Studio");
}

// Gives each mail test a filled store and an opener that records links. `openerWorks` is the
// opener's answer, so false plays a system without a mail program.
class EmailTest : public ContactTest {
 protected:
  void SetUp() override {
    ContactTest::SetUp();
    Label(2206, "support@veltaro.example");
    Label(2210, body);
    auto& account = dm->Table("taccount_");
    account.Insert();
    account.Set("accountname", "Hearing Studio");
    account.Post();
    auto& pros = dm->Table("tprofessional_");
    // The first professional has no phone, which makes a subject that ends in a separator and a
    // blank.
    for (auto [name, phone] : {std::pair{"Dr. Lang", ""}, std::pair{"M. Kurz", "0732 1234"}}) {
      pros.Insert();
      pros.Set("professional", name);
      pros.Set("phone", phone);
      pros.Post();
    }
    // Inserting leaves the cursor elsewhere; the dialog preselects the current record, so the
    // tests start at "Dr. Lang".
    pros.First();
    ui::SetUrlOpener([this](const QUrl& url) {
      opened.push_back(url);
      return openerWorks;
    });
  }
  void TearDown() override {
    // The opener captures this fixture and must not stay set after it is gone.
    ui::SetUrlOpener(nullptr);
    ContactTest::TearDown();
  }
  EmailHost Host() {
    return EmailHost{*dm, *txt, [this](const QString& text) { errors.push_back(text.toStdString()); }};
  }

  std::string body = "Please describe the problem:";
  std::vector<QUrl> opened;
  bool openerWorks = true;
};

TEST_F(EmailTest, SubjectFollowsTheContact) {
  UseShippedTexts();
  Tfrm_email_support dialog(Host());
  EXPECT_EQ(dialog.lu_contact->count(), 2);
  EXPECT_EQ(dialog.ed_subject->text(), "Hearing Studio - Dr. Lang - ");  // nothing trimmed
  // Setting the index alone does not emit `activated`, so the user's choice is played by emitting
  // it by hand.
  dialog.lu_contact->setCurrentIndex(1);
  emit dialog.lu_contact->activated(1);
  EXPECT_EQ(dialog.ed_subject->text(), "Hearing Studio - M. Kurz - 0732 1234");
  dialog.show();
  SaveScreenshot(dialog, "support-email");
}

TEST_F(EmailTest, TheLinkCarriesTheTextsExactly) {
  // The cases hold characters that have a meaning in a link or are easily lost: blanks at the
  // ends, "&", "=", "?", "#", "%", "+", letters outside ASCII and a line break.
  struct Case {
    QString subject, body;
  } cases[] = {
      {"  two  blanks ", "body"}, {"A & B", "x"},         {"x=1?#", "y=2&z"}, {"50%", "100%"}, {"a+b", "c+d"},
      {"Müller", "Grüße"},        {"line", "one\r\ntwo"},
  };
  for (const Case& c : cases) {
    const QUrl url = SupportMailLink("support@veltaro.example", c.subject, c.body);
    const QByteArray encoded = url.toEncoded();
    EXPECT_TRUE(encoded.startsWith("mailto:support@veltaro.example?subject=")) << encoded.toStdString();
    EXPECT_FALSE(encoded.contains(' ')) << encoded.toStdString();
    // The one "&" left is the separator before the body; a second would cut a text short.
    EXPECT_EQ(encoded.count('&'), 1) << encoded.toStdString();
    // Some readers take a bare "+" for a blank, so it must be sent as "%2B".
    EXPECT_FALSE(encoded.contains('+')) << encoded.toStdString();
    if (c.subject.contains(QLatin1Char('+'))) {
      EXPECT_TRUE(encoded.contains("a%2Bb")) << encoded.toStdString();
    }
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), c.subject) << encoded.toStdString();
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), c.body) << encoded.toStdString();
  }

  // The same check through the dialog: the edited subject and the body label must reach the opener
  // unchanged.
  Tfrm_email_support dialog(Host());
  dialog.show();
  dialog.ed_subject->setText("Hearing Studio - Dr. Lang - ");
  dialog.btn_createClick();
  ASSERT_EQ(opened.size(), 1u);
  const QUrlQuery query(opened[0]);
  EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Hearing Studio - Dr. Lang - ");
  EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), QString::fromStdString(body));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(errors.empty());
}

// A failed opener gives one error that names the address, so the user can still write by hand, and
// the dialog closes all the same.
TEST_F(EmailTest, AnOpenerThatFailsIsTold) {
  openerWorks = false;
  Tfrm_email_support dialog(Host());
  dialog.show();
  dialog.btn_createClick();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("support@veltaro.example"), std::string::npos);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace fitting::report::testing
