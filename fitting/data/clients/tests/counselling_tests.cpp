/*
 * Drives the counselling screen as a user would and checks what it leaves in the shared session
 * state. The fixture stores a client, pictures and model names, and a test then opens the form,
 * clicks a model and reads the result from st, g, the prompter or the charts. A click first lands
 * in Chosen for the side shown; the tests read the device codes after ApplyChosenModels. Side 0 is
 * left and side 1 is right throughout.
 */
#include "counselling.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

#include <fstream>

#include "client_fixture.h"
#include "ui/url_opener.h"

namespace fitting::clients {
namespace {

using testing::ClientsTest;

class CounsellingTest : public ClientsTest {
 protected:
  // Items are listed by position, not by code: choice 3 is "Silver" with code 6, while choices 1
  // and 2 have codes 1 and 2. Tests pass the position to Choose and compare the code with Chosen.
  void SetUp() override {
    ClientsTest::SetUp();
    Item(1, 1, "No model");
    Item(9, 1, "Beige", 1);
    Item(9, 2, "Grey", 2);
    Item(9, 6, "Silver", 3);
    // The red channel equals the graphic number, so one pixel tells which stored picture is on the
    // screen.
    for (int graphic : {85, 43, 42, 41, 40}) Picture(graphic, QColor(graphic, 0, 0));
    g.ExePath = dir;
    QImage banana(20, 20, QImage::Format_RGB32);
    banana.fill(Qt::yellow);
    banana.save(QString::fromStdString((dir / "banana2.JPG").string()), "JPG");
    banana.save(QString::fromStdString((dir / "banana0-120.png").string()), "PNG");
    AddClient("Doe", "Jane");
    AddSession(EmptyImage(), "first");
    storage->LoadSession(true);
  }
  void Picture(int graphic, QColor color) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto& t = dm->Table("tcds_");
    t.Insert();
    t.Set("COMPANYIDNO", 17);
    t.Set("LANGIDNO", 69);
    t.Set("graphicIDNo", graphic);
    // The size is passed explicitly because PNG data contains zero bytes, at which a string built
    // from the pointer alone would end.
    t.Set("image", std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    t.Post();
  }
  std::unique_ptr<TCounselingFrm> Show() {
    auto form = std::make_unique<TCounselingFrm>(*screens, nullptr);
    form->resize(900, 700);
    form->show();
    form->FormShow();
    return form;
  }
  // click() also emits clicked, which setChecked would not, so the choice takes the same path as a
  // user's mouse.
  void Choose(TCounselingFrm& form, int item) {
    form.findChild<QGroupBox*>("rg_modcolor")->findChildren<QRadioButton*>()[item]->click();
  }
  // The mask drops the alpha byte. An empty picture gives 0, which no fixture picture can give,
  // since their red values are 40 or more.
  QRgb PictureColour(TCounselingFrm& form) {
    const QPixmap pixmap = form.img_->pixmap();
    return pixmap.isNull() ? 0 : pixmap.toImage().pixel(0, 0) & 0xFFFFFF;
  }
};

TEST_F(CounsellingTest, FirstChoiceOnASideWithoutProductNamesTheCounselModel) {
  auto form = Show();
  ASSERT_EQ(form->SelectedItem(), 0);
  Choose(*form, 1);
  EXPECT_TRUE(st.SessionModified);
  EXPECT_EQ(form->Chosen(0), 1);
  // A value other than -99 is planted so that the check after "no model" proves the parameters
  // were really reset.
  st.WorkParams[0][2][7] = 5;
  form->ApplyChosenModels();
  // A side without a product takes 7, 6, 52 as its first three codes; the chosen model's code goes
  // to index 8.
  const TDeviceCodes expect = {7, 6, 52, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(form->FormDeviceCodes()[0], expect);
  EXPECT_EQ(st.SessionImage.SideDeviceInfo[0][0], 3);
  EXPECT_EQ(PictureColour(*form), QColor(85, 0, 0).rgb() & 0xFFFFFF);

  Choose(*form, 0);
  form->ApplyChosenModels();
  EXPECT_EQ(form->FormDeviceCodes()[0], TDeviceCodes{});
  EXPECT_EQ(st.WorkParams[0][2][7], -99);
  EXPECT_EQ(st.BaselineParams[0][2][7], -99);
}

TEST_F(CounsellingTest, ASideWithAProductKeepsItsCodes) {
  // Product codes that differ from 7, 6, 52 show whether the choice overwrites them; just index 8
  // may change, here to 2.
  st.SessionImage.DeviceCodes[1] = {3, 4, 12, 0, 0, 0, 0, 0, 0, 0};
  st.CurrentSide = 1;
  auto form = Show();
  form->btn_RClick();
  Choose(*form, 2);
  form->ApplyChosenModels();
  const TDeviceCodes expect = {3, 4, 12, 0, 0, 0, 0, 0, 2, 0};
  EXPECT_EQ(form->FormDeviceCodes()[1], expect);
}

TEST_F(CounsellingTest, SideShownFollowsAudiogramThenChoiceThenLeft) {
  struct Case {
    int airSide;    // -1 none
    int choseSide;  // -1 none
    int shown;
  } cases[] = {{1, 0, 1}, {-1, 1, 1}, {-1, -1, 0}};
  // The cases run in order on the same state. The second leaves CurrentSide at 1, so the last one
  // passes only if the form itself goes back to left.
  for (const Case& c : cases) {
    st.WorkAudiogram = {};
    // Zero is a real hearing level, so the cleared rows must be filled with -66, the mark for "not
    // measured", or both sides would seem to have an audiogram.
    for (auto& side : st.WorkAudiogram)
      for (auto& row : side) row.fill(-66);
    st.SessionImage.DeviceCodes = {};
    if (c.airSide >= 0) st.WorkAudiogram[c.airSide][0] = {10, 20, 30, -66, -66, -66, -66, -66, -66, -66, -66};
    if (c.choseSide >= 0) st.SessionImage.DeviceCodes[c.choseSide] = {7, 6, 52, 0, 0, 0, 0, 0, 2, 0};
    g.PreviousScreenState = 0;
    auto form = Show();
    EXPECT_EQ(st.CurrentSide, c.shown) << c.airSide << " " << c.choseSide;
  }
}

TEST_F(CounsellingTest, ConnectedSideRefusesAndCodesWithoutPictureKeepThePicture) {
  auto form = Show();
  st.SideState[0] = 2;
  Choose(*form, 1);
  ASSERT_EQ(prompter.shown.size(), 1u) << "message 10";
  EXPECT_EQ(form->Chosen(0), 0);
  EXPECT_EQ(form->SelectedItem(), 0) << "the stored choice is back";
  EXPECT_FALSE(st.SessionModified);

  st.SideState[0] = 0;
  Choose(*form, 2);
  const QRgb before = PictureColour(*form);
  // The picture from choice 2 has to stay up, so the colour is taken just before this click.
  Choose(*form, 3);  // code 6: no picture of its own
  EXPECT_EQ(form->Chosen(0), 6);
  EXPECT_EQ(PictureColour(*form), before);
  // The shown side's own button does nothing.
  form->btn_LClick();
  EXPECT_EQ(form->SelectedItem(), 3);
}

TEST_F(CounsellingTest, SpeechAreaPictureByAxisMaximumAndMissingFilesNamed) {
  g.AudiogramAxisMax = 120;
  auto tall = Show();
  EXPECT_FALSE(tall->AudRightChart->chart().plotPicture.isNull());
  EXPECT_FALSE(tall->AudRightChart->chart().xAxis.grid);
  EXPECT_TRUE(prompter.shown.empty());
  // 117 leads to the file name for 115, a multiple of five. It lies below the midpoint 117.5, so
  // rounding down and rounding to nearest agree here.
  g.AudiogramAxisMax = 117;  // "banana0-115.png" is not there
  auto missing = Show();
  ASSERT_FALSE(prompter.shown.empty());
  EXPECT_NE(prompter.shown.back().find("banana0-115.png"), std::string::npos);
  EXPECT_TRUE(missing->AudRightChart->chart().plotPicture.isNull());
  Choose(*missing, 1);
  EXPECT_EQ(missing->Chosen(0), 1) << "the choice is kept";
  EXPECT_TRUE(missing->AudRightChart->chart().xAxis.grid);
}

TEST_F(CounsellingTest, LinksOpenAddressesOrPlainFilesAndDescriptionCopies) {
  Label(884, "https://example.org/intro");
  Label(885, "videos/missing.mp4");
  std::vector<QUrl> opened;
  // Stands in for the desktop so that no browser starts. The lambda refers to the local vector,
  // hence the reset to nullptr after the clicks.
  ui::SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  auto form = Show();
  QTest::mouseClick(form->img_veltaro, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), "https://example.org/intro");
  QTest::mouseClick(form->sWebLabel2, Qt::LeftButton);
  // The count stays at 1: a file that does not exist is reported by name and never reaches the
  // opener.
  EXPECT_EQ(opened.size(), 1u);
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_NE(prompter.shown[0].find("videos/missing.mp4"), std::string::npos);
  ui::SetUrlOpener(nullptr);
  form->ed_description->setPlainText("A small processor");
  form->ed_descriptionClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "A small processor");
}

}  // namespace
}  // namespace fitting::clients
