/*
 * Drives the client search screen against a seeded temporary store and checks the table cursor,
 * the sort index, the session tree and the screen number it leaves behind. A test first adds
 * clients and sessions, then builds the form, because FormShow loads what the tables hold at that
 * moment. The form and the test share one client table, so a search, a title click or a deletion
 * in the form shows up directly in the test's own reads. Questions go to the scripted prompter,
 * and calls to the main window land in counters.
 */
#include "client_finder.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "client_fixture.h"
#include "client_search.h"

namespace fitting::clients {
namespace {

using testing::ClientsTest;

class ClientFinderTest : public ClientsTest {
 protected:
  // FormShow loads the data but does not make the widget visible, so a test that checks isVisible
  // must also call show().
  std::unique_ptr<TFindPtntFrm> Show() {
    auto form = std::make_unique<TFindPtntFrm>(*screens, nullptr);
    form->resize(1000, 640);
    form->FormShow();
    return form;
  }
  // Reads the row under the shared cursor, so the result changes whenever the form moves it.
  std::string Current() { return dm->Table("newclient_")["lastname"].AsString(); }
  // ASCII text is sent as key presses, so the form sees one edit per letter; other text arrives as
  // a single edit.
  void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->clear();
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 128;
    if (ascii) {
      QTest::keyClicks(edit, text);
    } else {
      // setText emits textChanged but not textEdited, so the signal that marks user typing is
      // emitted by hand.
      edit->setText(text);
      emit edit->textEdited(text);
    }
  }
};

TEST_F(ClientFinderTest, SearchMovesToTheFirstMatchOfTheTypedFieldLiterally) {
  for (auto [last, first] : std::initializer_list<std::pair<const char*, const char*>>{{"Adams", "Sam"},
                                                                                       {"Smyth", "Ann"},
                                                                                       {"Smith", "Bob"},
                                                                                       {"O'Brien", "Ed"},
                                                                                       {"50%_x", "Al"},
                                                                                       {"Östberg", "Ulf"},
                                                                                       {"Zorn", "O'Neil"}})
    AddClient(last, first);
  auto form = Show();
  // Smyth was added before Smith, so landing on Smith shows that the first match is taken in name
  // order, not in order of entry.
  Type(form->ed_lname, "Sm");
  EXPECT_EQ(Current(), "Smith");
  Type(form->ed_fname, "o'n");
  EXPECT_EQ(Current(), "Zorn");
  EXPECT_TRUE(form->ed_lname->text().isEmpty()) << "typing in one edit clears the others";
  struct Case {
    const char* typed;
    const char* lands;
  } cases[] = {{"o'b", "O'Brien"}, {"50%_", "50%_x"}, {"ö", "Östberg"}, {"q", "Östberg"}, {"%", "Östberg"}};
  // The order of the cases matters: "ö" moves the cursor to Östberg, and "q" and "%" then have to
  // leave it there. "%" would match every row if it were taken as a wildcard.
  for (const Case& c : cases) {
    Type(form->ed_lname, c.typed);
    EXPECT_EQ(Current(), c.lands) << c.typed << ": no match leaves the cursor";
  }
  // Emptying the edit leaves the cursor where it is.
  form->ed_lname->selectAll();
  // With the whole text selected, one Backspace empties the edit in a single change.
  QTest::keyClick(form->ed_lname, Qt::Key_Backspace);
  EXPECT_EQ(Current(), "Östberg");
  const auto* grid = form->patntgrid;
  // RecNo counts from 1 and model rows from 0, hence the minus one. The cursor's row has the
  // scheme colour, while row 0, which is not current here, stays grey.
  EXPECT_EQ(grid->model()->index(dm->Table("newclient_").RecNo() - 1, 0).data(Qt::BackgroundRole).value<QColor>(),
            g.SchemeColors[5]);
  EXPECT_EQ(grid->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xC0, 0xC0, 0xC0));
}

// The search seeks the case-blind index; it lands where matching every row
// in that order would.
TEST_F(ClientFinderTest, SeekingTheIndexLandsWhereMatchingEveryRowWould) {
  // The names pair up spellings that differ in case, accents and literal wildcards, such as
  // "50%_x" beside "50x", and include an empty last name.
  for (const char* last : {"Adams", "adamson", "Smith", "smyth", "O'Brien", "o'brian", "50%_x", "50x", "Östberg",
                           "östen", "Ovid", "Иванов", "иванова", "Ñandú", "", "Zorn"})
    AddClient(last, "A");
  auto& clients = dm->Table("newclient_");
  clients.SetIndexName("lastnameA");
  auto finder = store::Dataset::CloneCursor(clients, "finder");
  for (const char* typed : {"a", "AD", "adamS", "sm", "SMY", "o'",  "O'B", "50%", "50%_", "ö",    "Ö", "ÖST",
                            "o", "и",  "И",     "Ив", "ñ",   "ÑAN", "z",   "%",   "_",    " sm ", "zz"}) {
    SCOPED_TRACE(typed);
    // The expected row comes from a filter on a separate cursor, so the filter does not narrow the
    // table that the search itself moves.
    auto scan = store::Dataset::CloneCursor(clients, "scan");
    scan->SetIndexName("lastnameA");
    scan->SetFilter(StartsWithFilter("lastname", QString::fromUtf8(typed)));
    scan->First();
    // Client numbers are compared rather than names, so landing on a neighbour with a similar name
    // counts as a failure.
    const std::string want = scan->IsEmpty() ? "none" : scan->Get("clientidno").AsString();
    // Each search starts from the first row, independent of where the previous one ended.
    clients.First();
    const bool found = FindClientStartingWith(clients, *finder, "lastname", QString::fromUtf8(typed));
    EXPECT_EQ(found ? clients["clientidno"].AsString() : "none", want);
  }
}

TEST_F(ClientFinderTest, TitleClicksToggleTheSortAndAnyOtherTitleSortsByLastName) {
  EXPECT_EQ(SortIndexAfterTitleClick("lastnameA", "lastname"), "lastnameD");
  EXPECT_EQ(SortIndexAfterTitleClick("lastnameD", "lastname"), "lastnameA");
  EXPECT_EQ(SortIndexAfterTitleClick("lastnameA", "computer_id"), "lastnameA");
  EXPECT_EQ(SortIndexAfterTitleClick("phoneD", "phonenumber"), "phoneA");
  AddClient("Brown", "x");
  AddClient("Adams", "y");
  auto form = Show();
  auto& clients = dm->Table("newclient_");
  std::vector<std::string> order;
  // Three clicks from lastnameA give D, A, D, which leaves the list descending, with Brown above
  // Adams.
  for (int i = 0; i < 3; ++i) {
    form->patntgridTitleButtonClick(0);
    order.push_back(clients.IndexName());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"lastnameD", "lastnameA", "lastnameD"}));
  EXPECT_EQ(form->patntgrid->model()->index(0, 0).data().toString(), "Brown");
  // The switch is read when the columns are set up, so SetupGridColumns has to run again before
  // column 4 exists. The index is still lastnameD here, so the click has to change it.
  switches[65] = true;
  form->SetupGridColumns();
  form->patntgridTitleButtonClick(4);
  EXPECT_EQ(clients.IndexName(), "lastnameA");
  EXPECT_EQ(form->patntgrid->model()->columnCount(), 5);
}

TEST_F(ClientFinderTest, SessionTreeStatesDeviceTextsAndTheScreenTheyChoose) {
  Label(56, "Left");
  Label(57, "Right");
  Label(39, "SN");
  Item(1, 7, "Mini");
  Item(2, 6, "Digital");
  Item(3, 52, "Core");
  AddClient("Doe", "Jane");
  TSessionImage nothing = EmptyImage();
  TSessionImage air = EmptyImage();
  // A single audiogram cell that differs from the empty image is enough to move a session from
  // state 0 to state 1.
  air.Audiogram[1][0][3] = 20;
  TSessionImage device = air;
  // The first three codes match the items added above: type 1 id 7, type 2 id 6 and type 3 id 52,
  // which gives "Mini Digital Core".
  device.DeviceCodes[1] = {7, 6, 52, 0, 0, 0, 2, 0, 0, 0};
  device.DeviceCodes[0] = {7, 6, 52, 0, 0, 0, 2, 0, 0, 0};
  AddSession(nothing, "a");
  AddSession(air, "b");
  AddSession(device, "c", "AB12", "123");
  AddSession(device, "d", "", "", true);
  AddSession(EmptyImage(), "e");
  auto& cd = dm->Table("clientdata_");
  cd.Edit();
  // Replaces the stored data of the newest session with 17 characters; its node must still be
  // listed, with state 0 and no children.
  cd.Set("patientdata", std::string(17, 'x'));
  cd.Post();
  dm->SaveTable(cd);

  auto form = Show();
  QTreeWidget* tree = form->tv_;
  ASSERT_EQ(tree->topLevelItemCount(), 5);
  const int states[] = {0, 3, 2, 1, 0};  // newest first
  // States and pictures are not the same number: state 0 uses picture 1, as state 1 does. Read
  // from the newest, the sessions are e, d, c, b, a.
  const int pictures[] = {1, 3, 2, 1, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(TFindPtntFrm::NodeData(tree->topLevelItem(i)).state, states[i]) << "node " << i;
    EXPECT_EQ(TFindPtntFrm::NodePicture(tree->topLevelItem(i)), pictures[i]) << "node " << i;
  }
  // Node 2 is session "c". Its right serial AB12 is shown as AB-12, while the left serial 123 adds
  // nothing to the left line.
  QTreeWidgetItem* third = tree->topLevelItem(2);
  ASSERT_EQ(third->childCount(), 2);
  EXPECT_EQ(third->child(0)->text(0).toStdString(), "Left: Mini Digital Core");
  EXPECT_EQ(third->child(1)->text(0).toStdString(), "Right: Mini Digital Core SN AB-12");
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);

  // The radio button's number is not the screen's number: session "c" checks rb_4, which chooses
  // screen 3.
  struct Pick {
    int node;
    const char* radio;
    int screen;
  } picks[] = {{3, "rb_1", 1}, {2, "rb_4", 3}, {0, "rb_0", 0}};
  for (const Pick& p : picks) {
    tree->setCurrentItem(tree->topLevelItem(p.node));
    form->SelectSessionNode(false);
    EXPECT_TRUE(form->findChild<QRadioButton*>(p.radio)->isChecked()) << p.radio;
    EXPECT_EQ(form->ChosenScreen(), p.screen);
  }
  // The last pick was node 0, so selecting has to store screen 0 and open the client exactly once.
  form->btn_selectClick();
  EXPECT_EQ(g.ScreenState, 0);
  EXPECT_EQ(main.openedClients, 1);
}

TEST_F(ClientFinderTest, DeletingASessionOrTheClientAsksAndRemovesOnlyThat) {
  AddClient("Keep", "k");
  AddSession(EmptyImage(), "k1");
  AddClient("Doe", "Jane");
  AddSession(EmptyImage(), "a");
  AddSession(EmptyImage(), "b");
  auto form = Show();
  ASSERT_EQ(form->tv_->topLevelItemCount(), 2);
  // Only one answer is queued. The first right click gets No and keeps the session; the second
  // finds the queue empty and gets Yes.
  prompter.answers = {ui::mrNo};
  form->tv_RightClick(form->tv_->topLevelItem(0));
  EXPECT_EQ(form->tv_->topLevelItemCount(), 2);
  form->tv_RightClick(form->tv_->topLevelItem(0));
  ASSERT_EQ(form->tv_->topLevelItemCount(), 1);
  EXPECT_TRUE(form->tv_->topLevelItem(0)->text(0).endsWith(" - a"));
  // Session "b" is gone, leaving "a" and the other client's "k1".
  EXPECT_EQ(dm->Table("clonedata_").RecordCount(), 2);

  ASSERT_EQ(Current(), "Doe");
  prompter.answers = {ui::mrYes};
  form->btn_deleteClick();
  EXPECT_EQ(dm->Table("newclient_").RecordCount(), 1);
  EXPECT_EQ(dm->Table("clonedata_").RecordCount(), 1) << "the other client's session stays";
  // The button stays enabled while a client is left, and goes off after the second deletion
  // empties the table.
  EXPECT_TRUE(form->btn_delete->isEnabled());
  form->btn_deleteClick();
  EXPECT_FALSE(form->btn_delete->isEnabled());
  // From the files, in a fresh load.
  dm->LoadClientTables();
  // The tables were just read again from disk, so these counts prove that the deletions were saved
  // and not only made in memory.
  EXPECT_EQ(dm->Table("newclient_").RecordCount(), 0);
  EXPECT_EQ(dm->Table("clonedata_").RecordCount(), 0);
}

TEST_F(ClientFinderTest, ButtonsSetTheScreenAndTheBrandLayout) {
  AddClient("Doe", "Jane");
  auto form = Show();
  // Children of a hidden window report isVisible as false, so without show() the three checks
  // below would pass whatever the layout did.
  form->show();
  EXPECT_FALSE(form->btn_select->isVisible());
  EXPECT_FALSE(form->btn_cancel->isVisible());
  EXPECT_FALSE(form->image1->isVisible());
  EXPECT_TRUE(form->btn_new->font().bold());
  // The argument is the height of the click: 15 falls in the title row and must do nothing, 40
  // falls on a client row.
  form->patntgridDblClick(15);
  EXPECT_EQ(main.fittingCommands, 0) << "the title row";
  form->patntgridDblClick(40);
  EXPECT_EQ(main.fittingCommands, 1);
  EXPECT_EQ(g.ScreenState, kClientListScreen);
  main.simulation = true;
  form->btn_fittingclick();
  EXPECT_EQ(g.ScreenState, 3);
  EXPECT_TRUE(st.ReadWithoutStatusWindow);
  auto again = Show();
  again->btn_newClick();
  EXPECT_TRUE(g.NewClientPending);
  EXPECT_EQ(g.ScreenState, 0);
  // With four columns the last takes what is left.
  again->show();
  again->resize(1200, 600);
  again->resizegrid();
  const int w = again->patntgrid->width();
  EXPECT_EQ(again->patntgrid->columnWidth(0), (w - 20) / 4);
  // Integer division sets the first three widths. If w were 820, they would be 200 each and the
  // last 820 - 25 - 600 = 195.
  EXPECT_EQ(again->patntgrid->columnWidth(3), w - 25 - 3 * ((w - 20) / 4));
}

}  // namespace
}  // namespace fitting::clients
