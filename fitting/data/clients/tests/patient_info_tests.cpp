/*
 * Tests the client information screen by typing into its fields, clicking its charts and comparing
 * the form with the client tables and the session state. An edit passes a gate that marks the
 * session as modified, or first asks and puts the old data back on No; changes to session data may
 * also need a session row first. Show opens the form on whatever was stored before, so a test
 * prepares its client and switches first. The prompter replaces the dialogs, recording messages
 * and giving queued answers.
 */
#include "patient_info.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QWheelEvent>

#include "client_fixture.h"
#include "store/utilities.h"
#include "ui/ui_script.h"

namespace fitting::clients {
namespace {

using testing::ClientsTest;

class PatientInfoTest : public ClientsTest {
 protected:
  void SetUp() override {
    ClientsTest::SetUp();
    // Names for codes 7, 6 and 52, the device codes used below; the product fields show the last
    // of them, "Core".
    Item(1, 7, "Mini");
    Item(2, 6, "Digital");
    Item(3, 52, "Core");
  }
  std::unique_ptr<TPatientInfoFrm> Show() {
    auto form = std::make_unique<TPatientInfoFrm>(*screens, nullptr);
    // The handler keeps a plain pointer to the form, so it is good only while the returned form
    // lives. A further call to Show points it at the newer form.
    main.addHandler = [f = form.get()] { f->btn_addClick(); };
    form->resize(1100, 700);
    form->show();
    form->FormShow();
    return form;
  }
  // A client with one stored session, the session loaded as opening it does.
  void StoredClient(const TSessionImage& image) {
    AddClient("Doe", "Jane");
    AddSession(image, "first");
    storage->LoadSession(true);
  }
  // Takes axis units, not pixels: x is the position on the frequency axis and y the level in dB.
  // The chart must already be shown at its size, since PixelOf depends on it.
  void ClickAt(AudiogramChart* chart, double x, double y, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(chart, button, {}, chart->PixelOf(x, y).toPoint());
  }
  // Builds an audiogram row from pairs of index and level and leaves the rest at -66, not
  // measured. Row({{3, 35}}) has 35 at index 3 and ten unset entries.
  static std::array<int32_t, 11> Row(std::initializer_list<std::pair<int, int>> set) {
    std::array<int32_t, 11> row;
    row.fill(-66);
    for (auto [i, v] : set) row[i] = v;
    return row;
  }
};

TEST_F(PatientInfoTest, TheGateMarksAtOnceOrAsksAndReloadsOnNo) {
  StoredClient(EmptyImage());
  auto form = Show();
  QTest::keyClicks(form->ed_lname, "X");
  EXPECT_TRUE(st.SessionModified && st.SavePending);
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_EQ(dm->Table("newclient_")["lastname"].AsString(), "DoeX");
  // The cancel restores the table; ShowSession then brings the fields of the open form back in
  // line with it.
  main.CancelCommand(false);
  form->ShowSession(true);
  EXPECT_EQ(dm->Table("newclient_")["lastname"].AsString(), "Doe");

  // With the confirmation on, No gives back the stored client.
  auto again = Show();
  main.confirm = true;
  prompter.answers = {ui::mrNo};
  QTest::keyClicks(again->ed_city, "Q");
  EXPECT_EQ(prompter.shown.size(), 1u);
  EXPECT_FALSE(st.SessionModified);
  EXPECT_EQ(again->ed_city->text(), "");
  // The whole client is reloaded on No, so a field that was not touched must still show its stored
  // value.
  EXPECT_EQ(again->ed_lname->text(), "Doe");
  EXPECT_TRUE(dm->Table("newclient_")["city"].AsString().empty());
}

TEST_F(PatientInfoTest, FlagBoxesAskForASessionRowAndTouchOnlyTheirBit) {
  TSessionImage image = EmptyImage();
  // 5 is binary 101, so two other flags are set from the start. Single-sided deafness is the bit
  // worth 8: setting it gives 13, and clearing it must give 5 again.
  image.ClientFlags = 5;
  StoredClient(image);
  auto form = Show();
  ASSERT_FALSE(st.SessionRecordReady);
  prompter.answers = {ui::mrNo};
  form->cb_SSD->click();
  EXPECT_EQ(prompter.shown.size(), 1u) << "the session question";
  EXPECT_FALSE(form->cb_SSD->isChecked());
  EXPECT_EQ(st.SessionImage.ClientFlags, 5);
  // The queued No was used up by the first click, so this one goes through and gets its session
  // row.
  form->cb_SSD->click();
  EXPECT_TRUE(st.SessionRecordReady);
  EXPECT_EQ(st.SessionImage.ClientFlags, 13);
  form->cb_SSD->click();
  EXPECT_EQ(st.SessionImage.ClientFlags, 5);
  form->cb_binfit->click();
  // Binaural fitting has a field of its own and is not one of the flag bits.
  EXPECT_EQ(st.SessionImage.Binaural, 1);
}

TEST_F(PatientInfoTest, UclBoxesTakeDigitsOnlyTypedOrPasted) {
  StoredClient(EmptyImage());
  st.CompanyIdNo = 1;  // brand 17 hides the boxes
  auto form = Show();
  struct Case {
    QString text;
    QString shown;
    int value;
  } cases[] = {{"a1b", "1", 1}, {"", "", 0}, {"12345", "123", 123}, {"9x9", "99", 99}};
  for (const Case& c : cases) {
    form->ed_uclR->setText(c.text);
    // Called directly, so that the cases do not depend on which signals setText emits; the typed
    // case below goes through real key events.
    form->ed_uclChange(form->ed_uclR);
    EXPECT_EQ(form->ed_uclR->text(), c.shown) << c.text.toStdString();
    EXPECT_EQ(st.UclValues[1], c.value);
  }
  form->ed_uclL->setFocus();
  form->ed_uclL->clear();
  QTest::keyClicks(form->ed_uclL, "4z2");
  EXPECT_EQ(form->ed_uclL->text(), "42");
  EXPECT_EQ(st.UclValues[0], 42);
}

TEST_F(PatientInfoTest, EmptyTableStartsOneNewClientWithOneSessionRow) {
  // With no client in the table, opening the form itself adds the client and its first session,
  // and already counts as a modification.
  auto form = Show();
  EXPECT_EQ(dm->Table("newclient_").RecordCount(), 1);
  EXPECT_EQ(dm->Table("clonedata_").RecordCount(), 1);
  EXPECT_TRUE(g.NewClientPending);
  EXPECT_TRUE(st.SessionModified);
  EXPECT_FALSE(form->ValidateClient()) << "no last name";
  QTest::keyClicks(form->ed_lname, "New");
  EXPECT_TRUE(form->ValidateClient());
}

TEST_F(PatientInfoTest, DeletingTheLastSessionEmptiesTheCharts) {
  TSessionImage image = EmptyImage();
  image.Audiogram[1][0] = Row({{2, 30}, {4, 40}});
  StoredClient(image);
  auto form = Show();
  // Two points for eleven entries: those at -66 are not drawn.
  EXPECT_EQ(form->AudRightChart->Of(AudiogramKind::Air).points.size(), 2u);
  form->btn_delete_sessionClick();
  EXPECT_TRUE(form->AudRightChart->Of(AudiogramKind::Air).points.empty());
  EXPECT_FALSE(form->btn_delete_session->isEnabled());
  // Reading the tables again from storage drops whatever was changed just in memory, so a count of
  // 0 proves that the deletion was written.
  dm->LoadClientTables();
  EXPECT_EQ(dm->Table("clonedata_").RecordCount(), 0) << "saved at once";
}

TEST_F(PatientInfoTest, BrandLayoutProductTextAndEvaluationEntry) {
  TSessionImage image = EmptyImage();
  image.DeviceCodes[1] = {7, 6, 52, 0, 0, 0, 2, 0, 0, 0};
  StoredClient(image);
  auto form = Show();
  EXPECT_TRUE(form->rb_bcR->isChecked());
  EXPECT_FALSE(form->rb_ucl->isVisible());
  EXPECT_FALSE(form->ed_uclR->isVisible());
  EXPECT_EQ(form->ed_prodR->text(), "Core");
  EXPECT_EQ(form->pnl_ProdR->text(), "Core");
  EXPECT_EQ(form->ed_prodL->text(), "");

  // Eleven values separated by tabs. They are stored one place on: 10 goes to index 1 and 100 to
  // index 10, index 0 stays unset and 110 finds no place. The entry on the right fills the air row
  // of both sides.
  form->ed_AudioR->setText("10\t20\t30\t40\t50\t60\t70\t80\t90\t100\t110");
  form->ed_AudioRExit();
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(st.SessionImage.Audiogram[side][0][0], -66);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(st.SessionImage.Audiogram[side][0][i], 10 * i);
  }
}

TEST_F(PatientInfoTest, PointsSnapToFrequenciesAndFiveDecibels) {
  StoredClient(EmptyImage());
  auto form = Show();
  form->rb_htlR->setChecked(true);
  AudiogramChart* right = form->AudRightChart;
  prompter.answers = {ui::mrYes};  // the session row
  // 0.55 and 0.7 lie too far from a frequency position to belong to one, so these clicks add
  // nothing.
  ClickAt(right, 0.55, 30);
  ClickAt(right, 0.7, 30);
  EXPECT_TRUE(right->Of(AudiogramKind::Air).points.empty());
  // 2.3 is nearer to 2.5, the position of index 3, than to 2. The level goes to the nearest five:
  // 37 becomes 35, and 38 in the next click becomes 40.
  ClickAt(right, 2.3, 37);
  ClickAt(right, 3, 38);
  EXPECT_EQ(st.SessionImage.Audiogram[1][0], Row({{3, 35}, {4, 40}}));
  EXPECT_EQ(st.WorkAudiogram[1][0], Row({{3, 35}, {4, 40}}));
  // Index 3 already has a point at this position, and a frequency holds one level per curve, so
  // its 35 becomes 60.
  ClickAt(right, 2.5, 60);
  EXPECT_EQ(right->Of(AudiogramKind::Air).points.size(), 2u) << "moved, not added";
  EXPECT_EQ(st.SessionImage.Audiogram[1][0][3], 60);
  EXPECT_TRUE(st.SessionModified);
}

TEST_F(PatientInfoTest, RightClickDeletesLeftTinnitusOnlyThroughTheGate) {
  switches[55] = true;
  TSessionImage image = EmptyImage();
  // Index 6 lies at axis position 4, which is where the right clicks below are aimed.
  image.ExtraAudiometry[0][0] = Row({{6, 50}});  // 2 kHz
  image.ExtraAudiometry[1][0] = Row({{6, 50}});
  StoredClient(image);
  auto form = Show();
  ASSERT_FALSE(st.SessionRecordReady);
  prompter.answers = {ui::mrNo};
  ClickAt(form->AudLeftChart, 4, 50, Qt::RightButton);
  EXPECT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(st.SessionImage.ExtraAudiometry[0][0][6], 50);
  // The session row was just refused, yet the right side deletes without asking; the left side's
  // point stayed because its question was answered No.
  ClickAt(form->AudRightChart, 4, 50, Qt::RightButton);
  EXPECT_EQ(prompter.shown.size(), 1u) << "no question on the right";
  EXPECT_EQ(st.SessionImage.ExtraAudiometry[1][0][6], -66);
  EXPECT_TRUE(form->AudRightChart->Of(AudiogramKind::Tinnitus).points.empty());
}

TEST_F(PatientInfoTest, SelectiveCopyOfTinnitusTakesTheWorkingAirRowOnly) {
  switches[55] = switches[77] = true;
  TSessionImage image = EmptyImage();
  image.Audiogram[1][0] = Row({{2, 30}});
  image.ExtraAudiometry[1][0] = Row({{2, 40}});
  StoredClient(image);
  auto form = Show();
  // The working row gets 31 where the session has 30, so the copied value tells which of the two
  // was the source.
  st.WorkAudiogram[1][0] = Row({{2, 31}});
  form->rb_tinnitus->setChecked(true);
  // The argument is the side copied from. The tinnitus row arrives in the session image, but the
  // air row arrives just in the working audiogram, and the left air row of the session stays
  // empty.
  form->btn_copyClick(1);
  EXPECT_EQ(st.SessionImage.ExtraAudiometry[0][0], Row({{2, 40}}));
  EXPECT_EQ(st.WorkAudiogram[0][0], Row({{2, 31}}));
  EXPECT_EQ(st.SessionImage.Audiogram[0][0], Row({}));
}

TEST_F(PatientInfoTest, ReadoutCrosshairAndWheel) {
  EXPECT_EQ(AxisFrequencyLabel(3, ","), "1,0k Hz: ");
  EXPECT_EQ(AxisFrequencyLabel(4.5, ","), "3k Hz: ");
  // 1.5 is not the position of a frequency, so there is no label.
  EXPECT_EQ(AxisFrequencyLabel(1.5, "."), "");
  StoredClient(EmptyImage());
  auto form = Show();
  st.SessionRecordReady = true;
  st.UserDecimalSeparator = ",";
  AudiogramChart* right = form->AudRightChart;
  // The readout snaps as clicks do: 3.1 goes to the 1 kHz position at 3, and 42 to 40 dB.
  form->AudChartMouseMove(right, right->PixelOf(3.1, 42));
  EXPECT_EQ(form->lbl_audR->text(), "1,0k Hz: 40dB");
  ASSERT_TRUE(right->chart().crosshair());
  form->AudChartMouseMove(form->AudLeftChart, form->AudLeftChart->PixelOf(4, 10));
  EXPECT_FALSE(right->chart().crosshair()) << "the other side's crosshair goes";
  EXPECT_EQ(form->lbl_audR->text(), "");
  const auto before = std::make_pair(right->chart().yAxis.min, right->chart().yAxis.max);
  QWheelEvent wheel(QPointF(50, 50), right->mapToGlobal(QPointF(50, 50)), {}, {0, 120}, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(right, &wheel);
  // An ignored wheel event would travel on to the parent widget, so the chart has to accept it
  // even though its axis stays as it was.
  EXPECT_TRUE(wheel.isAccepted());
  EXPECT_EQ(std::make_pair(right->chart().yAxis.min, right->chart().yAxis.max), before);
}

// The date of birth is shown and typed in the order the locale gives, and
// only days of the calendar are stored. No product takes part: the date is
// the client record's alone.
TEST_F(PatientInfoTest, DatesOfBirthFollowTheDateOrderAndImpossibleDatesAreRefused) {
  struct Case {
    int order;  // 1 day first, 0 month first
    const char* typed;
    store::CivilDate stored;  // {} : refused, the date before stays
  };
  // 1952 is a leap year and 1951 is not, so 29 February is stored for the one and refused for the
  // other. 31121950 is a date with the day first, but with the month first it would need a month
  // 31.
  const Case cases[] = {
      {1, "29021952", {1952, 2, 29}},
      {1, "31121950", {1950, 12, 31}},
      {1, "31021950", {}},
      {1, "29021951", {}},
      {1, "00011950", {}},
      {0, "02291952", {1952, 2, 29}},
      {0, "12311950", {1950, 12, 31}},
      {0, "31121950", {}},
      {0, "04311950", {}},
  };
  StoredClient(EmptyImage());
  auto& clients = dm->Table("newclient_");
  clients.Edit();
  clients.Set("dob", store::EncodeDate(1950, 3, 4));
  clients.Post();
  // The date must be saved, as the cancel at the end of each round returns to it and so gives
  // every case the same start.
  dm->SaveTable(clients);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.order == 0 ? " month first" : " day first"));
    // Set before Show, because the form formats the stored date as it opens.
    store::SetDateOrder(c.order);
    const double before = clients["dob"].AsFloat();
    auto form = Show();
    EXPECT_EQ(form->ed_dob->text(), QString::fromStdString(store::FormatDate(before, '/')));
    prompter.shown.clear();
    form->ed_dob->clear();
    form->ed_dob->setCursorPosition(0);
    QTest::keyClicks(form->ed_dob, c.typed);
    // A year of 0, from the empty braces, marks the cases that must be refused.
    if (c.stored.year) {
      EXPECT_TRUE(prompter.shown.empty());
      EXPECT_EQ(clients["dob"].AsFloat(), store::EncodeDate(c.stored.year, c.stored.month, c.stored.day));
    } else {
      ASSERT_EQ(prompter.shown.size(), 1u);
      EXPECT_NE(prompter.shown[0].find("is not a date"), std::string::npos);
      EXPECT_EQ(clients["dob"].AsFloat(), before);
      EXPECT_EQ(form->ed_dob->text(), QString::fromStdString(store::FormatDate(before, '/')));
    }
    main.CancelCommand(false);
  }
  // Here the order is passed as an argument, so the result does not depend on the setting left by
  // the last case.
  EXPECT_EQ(store::FormatDate(store::EncodeDate(1950, 3, 4), '/', 1), "04/03/1950");
  EXPECT_EQ(store::FormatDate(store::EncodeDate(1950, 3, 4), '/', 0), "03/04/1950");
  // The date order outlives this test, so it is put back to day first for those that follow.
  store::SetDateOrder(1);
}

// A new client's last name: a script's "set" stores it as typing would, and
// validation reads the row the save would write, not the edit. A UI script,
// not a product: no product library takes part in the client record.
TEST_F(PatientInfoTest, AScriptedLastNameIsStoredAndValidationReadsTheRow) {
  StoredClient(EmptyImage());
  auto form = Show();
  form->btn_addClick();
  auto& clients = dm->Table("newclient_");
  // setText does not emit textEdited as typing does, so the name stays out of the row and
  // validation still finds it empty.
  form->ed_lname->setText("Shown");  // on the screen only
  EXPECT_FALSE(form->ValidateClient());
  EXPECT_EQ(prompter.shown.size(), 1u);
  ui::UiScript script;
  script.SetLines({"set ed_lname Smith", "set ed_fname Ann"});
  // An empty result means that the script ran without an error.
  EXPECT_EQ(script.RunAll(), "");
  EXPECT_EQ(clients["lastname"].AsString(), "Smith");
  EXPECT_EQ(clients["firstname"].AsString(), "Ann");
  EXPECT_TRUE(form->ValidateClient());
}

TEST_F(PatientInfoTest, CancelGivesBackTheStoredFieldsAndNotes) {
  StoredClient(EmptyImage());
  auto form = Show();
  QTest::keyClicks(form->ed_phone, "555");
  QTest::keyClicks(form->ed_email, "a@b.c");
  auto& c = dm->Table("newclient_");
  // Typing may have left the row in edit state already, so Edit is called just when the row is
  // merely being browsed.
  if (c.State() == store::DatasetState::Browse) c.Edit();
  c.Set("notes", std::string("changed"));
  main.CancelCommand(false);
  EXPECT_EQ(dm->Table("newclient_")["phonenumber"].AsString(), "");
  EXPECT_EQ(dm->Table("newclient_")["notes"].AsString(), "");
  // E-mail addresses are kept in a table of their own, so the cancel has to undo that one along
  // with the client row.
  EXPECT_FALSE(dm->Table("p_email_").Locate("email", {std::string("a@b.c")}));
}

}  // namespace
}  // namespace fitting::clients
