/*
 * Checks that the journal shows a client's notes with uniform line breaks yet leaves the stored
 * bytes of untouched text alone. ShowNotes makes the text for the memo, and StoreNotes merges an
 * edited text back into the stored one. The form tests then type, stamp, cancel and close, and
 * compare the notes field with the exact bytes expected. Notes reach the table at once, while
 * saving is left to the main window, whose cancel can still undo them.
 */
#include "journal.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "client_fixture.h"

namespace fitting::clients {
namespace {

using testing::ClientsTest;

TEST(JournalText, LineBreaksShowAsOneAndUntouchedPartsKeepTheirBytes) {
  const QString stored = "a\rb\nc\r\nd\r\r";
  const ShownNotes shown = ShowNotes(stored);
  // CR, LF and CR LF each show as one line feed, so the two CRs at the end show as two.
  EXPECT_EQ(shown.text, "a\nb\nc\nd\n\n");
  EXPECT_EQ(StoreNotes(stored, shown, shown.text), stored);
  EXPECT_EQ(StoreNotes(stored, shown, "a\nbX\nc\nd\n\n"), "a\rbX\nc\r\nd\r\r");
  // The break typed after "b" is stored as CR LF, while the old LF before it and the other breaks
  // keep their form.
  EXPECT_EQ(StoreNotes(stored, shown, "a\nb\n\nc\nd\n\n"), "a\rb\n\r\nc\r\nd\r\r");
  EXPECT_EQ(StoreNotes(stored, shown, ""), "");
}

class JournalTest : public ClientsTest {
 protected:
  void SetUp() override {
    ClientsTest::SetUp();
    AddClient("Doe", "Jane");
    auto& c = dm->Table("newclient_");
    c.Edit();
    c.Set("notes", std::string("first\r\nsecond\rthird"));
    c.Post();
    // Saved as well as posted, because cancelling goes back to the saved notes.
    dm->SaveTable(c);
  }
  std::string Notes() { return dm->Table("newclient_")["notes"].AsString(); }
};

TEST_F(JournalTest, FirstChangeAsksOnceAndNoRestoresTheTextExactly) {
  Tnotesfrm journal(*screens, nullptr);
  EXPECT_EQ(journal.DBMemo1->toPlainText(), "first\nsecond\nthird");
  prompter.answers = {ui::mrNo};
  QTest::keyClicks(journal.DBMemo1, "x");
  EXPECT_EQ(journal.DBMemo1->toPlainText(), "first\nsecond\nthird");
  EXPECT_EQ(Notes(), "first\r\nsecond\rthird");
  EXPECT_FALSE(st.SessionModified);
  prompter.answers = {ui::mrYes};
  // Two keys but one question: the Yes to "y" also covers "z". With the earlier No that makes two
  // prompts.
  QTest::keyClicks(journal.DBMemo1, "yz");
  EXPECT_EQ(prompter.shown.size(), 2u) << "asked once more, then not again";
  EXPECT_EQ(Notes(), "yzfirst\r\nsecond\rthird");
  EXPECT_TRUE(st.SessionModified && st.SavePending);
}

TEST_F(JournalTest, StampsGoOnTopAndCancelRestoresNotesAndModifiedState) {
  {
    Tnotesfrm journal(*screens, nullptr);
    int stamp = 0;
    g.DateTimeText = [&](double) { return QStringLiteral("stamp%1").arg(++stamp); };
    journal.timedatebtnClick();
    journal.timedatebtnClick();
    EXPECT_EQ(Notes(), "stamp2\r\rstamp1\r\rfirst\r\nsecond\rthird");
    // Six characters of "stamp2" and two line breaks make 8.
    EXPECT_EQ(journal.DBMemo1->textCursor().position(), 8) << "caret after the stamp";
    journal.btn_cancelClick();
  }
  EXPECT_EQ(Notes(), "first\r\nsecond\rthird");
  EXPECT_FALSE(st.SessionModified);
  EXPECT_FALSE(st.SavePending);
  {
    Tnotesfrm journal(*screens, nullptr);
    g.DateTimeText = [](double) { return QStringLiteral("now"); };
    journal.timedatebtnClick();
    journal.closebtnClick();
  }
  EXPECT_EQ(Notes(), "now\r\rfirst\r\nsecond\rthird");
  EXPECT_TRUE(st.SessionModified);
  EXPECT_EQ(dm->Table("newclient_").State(), store::DatasetState::Browse) << "posted, saved later";
  // Closing has posted the row, so the form can no longer undo it; the main window restores it
  // from the saved table.
  main.CancelCommand(false);
  EXPECT_EQ(Notes(), "first\r\nsecond\rthird") << "the main window's cancel gives back the stored notes";
}

}  // namespace
}  // namespace fitting::clients
