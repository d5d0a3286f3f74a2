// The menu commands that are neither client nor device commands: target
// rules and their variants, adaption level, the display switches, language,
// computer id, options and the Help menu with what it opens.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "audiogram_chart.h"
#include "client_finder.h"
#include "com/registry.h"
#include "company_contact.h"
#include "counselling.h"
#include "dialogs/progoptfrm.h"
#include "dialogs/small_windows.h"
#include "mainwindow/mainfrm.h"
#include "mainwindow/sidebar/side_panel.h"
#include "panel_support.h"
#include "patient_info.h"
#include "support_email.h"
#include "texts/translate_form.h"
#include "ui/message_box.h"
#include "ui/url_opener.h"

namespace fitting::screens {
namespace fs = std::filesystem;

namespace {

// Adds menu items from a table to the window's existing menus, connects the actions to their
// handlers by object name, and holds those handlers. Handlers for target choices change State and
// then recompute both sides' targets, redrawing them if the fitting screen is open. Handlers for
// display choices update a member or a twin menu item and save the switch through StoreSwitch. A
// language change rewrites action texts from the same "tag" numbers that the table sets. Dialogs
// run through ExecDialog and outside programs through StartProgram. BuildShellMenus assigns
// StartProgram and AskAccessText, so a replacement for either must be set after it has run.
struct ShellItem {
  const char* menu;  // the menu's object name; an item's name for a sub-menu
  const char* name;  // "-" a separator
  // Stored as the action's "tag" property. Above 0 it is also the label number that
  // mnu_selectlangClick uses for the new text; with 0 that step leaves the text alone.
  int tag;
  const char* text;
  bool checkable = false;
  bool visible = true;
};

// Items of the menus the window's commands here need beyond the designed ones.
const ShellItem kShellItems[] = {
    {"mnu_target", "-", 0, ""},
    {"mnu_target", "mnu_reir", 667, "REIR", true},
    {"mnu_target", "mnu_rearnal", 669, "REAR", true},
    {"mnu_target", "mnu_2cc", 668, "2cc coupler", true},
    {"mnu_target", "-", 0, ""},
    {"mnu_target", "mnu_use_insitu_4targets", 0, "In-situ targets", true},
    {"mnu_target", "mnu_assrc", 0, "ASSR corrected", true, false},
    {"mnu_target", "mnu_assr", 0, "ASSR", true, false},
    {"mnu_target", "mnu_REM", 0, "REM", false, false},
    {"mnu_adaption_level", "mnu_initial", 2093, "Initial", true},
    {"mnu_adaption_level", "mnu_intermediate", 2092, "Intermediate", true},
    {"mnu_adaption_level", "mnu_final", 2091, "Final", true},
    {"mnu_fitting", "mnu_expcontrolsmain", 18, "Expand all", true},
    {"mnu_fitting", "mnu_managemems", 176, "Manage memories"},
    {"mnu_fitting", "mnu_BurnWrite", 0, "Programming", false, false},
    {"mnu_BurnWrite", "mnu_AlwaysWrite", 0, "Always write", true},
    {"mnu_settings", "mnu_set_computeridno", 0, "Computer ID", false, false},
    {"mnu_helpmenu", "mnu_webpage", 4200, "On the web", false, false},
    {"mnu_helpmenu", "mnu_TV", 2222, "Remote support", false, false},
    {"mnu_helpmenu", "mnu_scopeview", 2223, "Sound analyser", false, false},
    {"pmnu_service", "mnu_scopeview2", 2223, "Sound analyser", false, false},
    {"pmnu_service", "mnu_managemems2", 176, "Manage memories"},
};

// The name must belong to a menu or action that already exists, as the action is used without a
// null check. This is why the mnu_BurnWrite row stands in the table before the row that names it
// as its menu.
QMenu* MenuOf(QMainWindow* w, const char* name) {
  if (auto* m = w->findChild<QMenu*>(name)) return m;
  // An item that opens a sub-menu of its own.
  auto* item = w->findChild<QAction*>(name);
  // QAction::setMenu does not take ownership, so the window is made the parent and deletes the
  // sub-menu.
  auto* sub = new QMenu(w);
  sub->setObjectName(QString(name) + "_sub");
  item->setMenu(sub);
  return sub;
}

// Makes the items exclude one another: ticking one unticks the rest of the group. The callers here
// drop the returned pointer; the group lives on as a child of the owner.
QActionGroup* RadioGroup(QObject* owner, std::initializer_list<QAction*> items) {
  auto* group = new QActionGroup(owner);
  group->setExclusive(true);
  for (QAction* a : items) {
    a->setCheckable(true);
    group->addAction(a);
  }
  return group;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A plain relative file name inside the folder, naming an existing file that
// is not a program.
bool IsOpenableDocument(const fs::path& folder, const std::string& name) {
  const fs::path relative(name);
  // An absolute name would replace the folder in the "/" join below, and "://" marks a URL rather
  // than a file name.
  if (name.empty() || relative.is_absolute() || name.find("://") != std::string::npos) return false;
  for (const auto& part : relative)
    if (part == "..") return false;
  std::error_code ec;
  // Both paths are resolved, links included, before they are compared, so a link inside the folder
  // that leads out of it is judged by its target.
  const fs::path file = fs::weakly_canonical(folder / relative, ec);
  const fs::path root = fs::weakly_canonical(folder, ec);
  if (ec || !fs::is_regular_file(file, ec)) return false;
  // Compares whole path components, not characters. With root /data, the file /data/docs/a.pdf
  // matches up to the root's end and counts as inside; /data2/a.pdf already differs at "data2" and
  // is refused.
  const auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (end != root.end()) return false;
  return !QFileInfo(QString::fromStdString(file.string())).isExecutable();
}

}  // namespace

// The table's items are made first, because the lookups by name further down need them; the
// designed menus and actions must exist before the call. It is meant for a single run: a second
// one would add the items again and connect the handlers twice.
void TMainFrm::BuildShellMenus() {
  for (const ShellItem& e : kShellItems) {
    QMenu* menu = MenuOf(this, e.menu);
    if (std::string_view(e.name) == "-") {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromUtf8(e.text));
    a->setObjectName(e.name);
    a->setProperty("tag", e.tag);
    a->setCheckable(e.checkable);
    a->setVisible(e.visible);
  }
  // Always burn and always write under the item that shows them (the device
  // commands make them one choice).
  QAction* burn = Action("mnu_AlwaysBurn");
  // An action can sit in several menus at once, so it has to be taken out here or it would show in
  // both. removeAction does not delete it.
  findChild<QMenu*>("mnu_fitting")->removeAction(burn);
  MenuOf(this, "mnu_BurnWrite")->insertAction(Action("mnu_AlwaysWrite"), burn);
  // Target rules: one group per menu; the two menus are kept in step by index.
  const char* const popup[] = {"mnu_targ0",     "mnu_targ1", "mnu_nal",    "mnu_pogoII",  "mnu_plum",
                               "mnu_rtitarget", "mnu_nl2",   "mnu_dslmio", "mnu_MorlaFit"};
  // Must keep the order of the popup list: the same position means the same rule in both menus.
  const char* const main[] = {"mnu_targ0main",     "mnu_targ1main", "mnu_nalmain",    "mnu_pogoIImain",  "mnu_plummain",
                              "mnu_rtitargetmain", "mnu_NL2Main",   "mnu_dslmiomain", "mnu_MorlaFitMain"};
  auto* popupGroup = new QActionGroup(this);
  auto* mainGroup = new QActionGroup(this);
  for (int i = 0; i < 9; ++i) {
    QAction* p = Action(popup[i]);
    QAction* m = Action(main[i]);
    p->setCheckable(true);
    m->setCheckable(true);
    popupGroup->addAction(p);
    mainGroup->addAction(m);
    // triggered comes from a click or trigger(), not from setChecked, so ticking the twin item in
    // mnu_targ0Click does not start the handler again.
    connect(p, &QAction::triggered, this, [this, p] { mnu_targ0Click(p); });
    // The main menu's last three rules have no command of their own.
    if (i < 6) connect(m, &QAction::triggered, this, [this, m] { mnu_targ0Click(m); });
  }
  RadioGroup(this, {Action("mnu_reir"), Action("mnu_rearnal"), Action("mnu_2cc")});
  Action("mnu_2cc")->setChecked(true);
  // n is copied into the lambda and points at a string literal, so it is still valid at the click,
  // when the action is looked up anew.
  for (const char* n : {"mnu_reir", "mnu_rearnal", "mnu_2cc"})
    connect(Action(n), &QAction::triggered, this, [this, n] { mnu_reirClick(Action(n)); });
  connect(Action("mnu_use_insitu_4targets"), &QAction::triggered, this, [this] { mnu_use_insitu_4targets_Click(); });
  for (const char* n : {"mnu_assrc", "mnu_assr"})
    connect(Action(n), &QAction::triggered, this, [this, n] { mnu_assrcClick(Action(n)); });
  RadioGroup(this, {Action("mnu_initial"), Action("mnu_intermediate"), Action("mnu_final")});
  for (const char* n : {"mnu_initial", "mnu_intermediate", "mnu_final"})
    connect(Action(n), &QAction::triggered, this, [this, n] { mnu_initialClick(Action(n)); });
  connect(MenuOf(this, "mnu_adaption_level"), &QMenu::aboutToShow, this, [this] { mnu_adaption_levelClick(); });
  connect(Action("mnu_hints"), &QAction::triggered, this, [this] { mnu_hintsClick(); });
  connect(Action("mnu_flip_sides"), &QAction::triggered, this, [this] { mnu_flip_sidesClick(); });
  for (const char* n : {"mnu_display_confirmationMain", "mnu_display_confirmation"})
    connect(Action(n), &QAction::triggered, this, [this, n] { mnu_display_confirmationClick(Action(n)); });
  for (const char* n : {"mnu_expcontrols", "mnu_expcontrolsmain"})
    connect(Action(n), &QAction::triggered, this, [this, n] { mnu_expcontrolsClick(Action(n)); });
  if (auto* b = findChild<QToolButton*>("btn_Expand"))
    connect(b, &QToolButton::clicked, this, [this] { btn_ExpandClick(); });
  connect(Action("mnu_selectlang"), &QAction::triggered, this, [this] { mnu_selectlangClick(); });
  connect(Action("mnu_set_computeridno"), &QAction::triggered, this, [this] { mnu_set_computeridnoClick(); });
  connect(Action("mnu_help"), &QAction::triggered, this, [this] { mnu_helpClick(); });
  connect(Action("mnu_webpage"), &QAction::triggered, this, [this] { mnu_webpageClick(); });
  connect(Action("mnu_TV"), &QAction::triggered, this, [this] { mnu_TVClick(); });
  for (const char* n : {"mnu_scopeview", "mnu_scopeview2"})
    connect(Action(n), &QAction::triggered, this, [this] { mnu_scopeviewClick(); });
  connect(Action("mnu_about"), &QAction::triggered, this, [this] { mnu_aboutClick(); });
  connect(Action("mnu_contact_support"), &QAction::triggered, this, [this] { mnu_contact_supportClick(); });
  connect(Action("mnu_company_ct"), &QAction::triggered, this, [this] { mnu_company_ctClick(); });
  for (const char* n : {"mnu_managemems", "mnu_managemems2", "mnu_fact_defaults", "mnu_fact_defs2"})
    connect(Action(n), &QAction::triggered, this, [this, n] { mnu_fact_defaultsClick(Action(n)); });
  // The common questions are made at creation; their menu carries the clicks.
  connect(Action("mnu_commonqs"), &QAction::hovered, this, [this] {
    // hovered fires again and again, so the "bound" property marks a menu that is already
    // connected. Without it one click would run CommonQuestionClick once per earlier hover. Until
    // the action has a menu, nothing happens.
    if (QMenu* m = Action("mnu_commonqs")->menu(); m && !m->property("bound").toBool()) {
      m->setProperty("bound", true);
      connect(m, &QMenu::triggered, this, [this](QAction* a) { CommonQuestionClick(a); });
    }
  });
  // startDetached does not wait, and the started program keeps running after this one ends. The
  // result is false when the start fails.
  StartProgram = [](const fs::path& program, const QStringList& arguments) {
    return QProcess::startDetached(QString::fromStdString(program.string()), arguments);
  };
  AskAccessText = [this](const QString& caption, const QString& prompt) {
    return QInputDialog::getText(this, caption, prompt, QLineEdit::Password);
  };
}

// Recomputes the targets in State for both sides even when there is no fitting screen; just the
// drawing depends on it. With onlyWithAudiogram, a side without a work audiogram keeps its present
// targets.
void TMainFrm::RedrawTargets(bool onlyWithAudiogram) {
  for (int side = 0; side < 2; ++side) {
    if (onlyWithAudiogram && !HasWorkAudiogram(State.WorkAudiogram[side][0])) continue;
    State.CalcTargets(side);
    if (fittingForm_) fittingForm_->DrawTargets(side);
  }
}

// Takes an item of either menu, ticks its twin in the other and stores the rule's index. Both item
// lists must hold at least nine entries in the same order. A sender found in neither changes no
// rule, though the session has by then been marked as modified.
void TMainFrm::mnu_targ0Click(QAction* sender) {
  SetModified(true);
  sender->setChecked(true);
  int index = -1;
  // The index < 0 test ends the search at the first match and also skips the second loop when the
  // popup list has matched. The item at position 2, for example, gives index 2, ticks
  // TargetRuleItemsMain[2] and puts 2 into codes[9].
  for (int i = 0; i < 9 && index < 0; ++i)
    if (TargetRuleItems[i] == sender) {
      index = i;
      TargetRuleItemsMain[i]->setChecked(true);
    }
  for (int i = 0; i < 9 && index < 0; ++i)
    if (TargetRuleItemsMain[i] == sender) {
      index = i;
      TargetRuleItems[i]->setChecked(true);
    }
  if (index < 0) return;
  for (auto& codes : State.SessionImage.DeviceCodes) codes[9] = static_cast<uint16_t>(index);
  for (int side = 0; side < 2; ++side) {
    // Unlike RedrawTargets, this computes nothing while there is no fitting screen. With one, the
    // autofit button is updated even for a side that has no audiogram.
    if (!fittingForm_) break;
    fittingForm_->UpdateAutofitButton(side);
    if (HasWorkAudiogram(State.WorkAudiogram[side][0])) {
      State.CalcTargets(side);
      fittingForm_->DrawTargets(side);
    }
  }
  // Choosing another rule hides the item again.
  Action("mnu_REM")->setVisible(sender == Action("mnu_dslmio"));
}

// Ticks the chosen item, with an unknown sender counting as mnu_rearnal, and then applies the
// mnu_nal rule. The choice therefore replaces whatever target rule was active and marks the
// session as modified.
void TMainFrm::mnu_reirClick(QAction* sender) {
  if (sender == Action("mnu_reir"))
    Action("mnu_reir")->setChecked(true);
  else if (sender == Action("mnu_2cc"))
    Action("mnu_2cc")->setChecked(true);
  else
    Action("mnu_rearnal")->setChecked(true);
  mnu_targ0Click(Action("mnu_nal"));
}

void TMainFrm::mnu_use_insitu_4targets_Click() {
  UseInSituTargets = Action("mnu_use_insitu_4targets")->isChecked();
  // One element serves both sides. It is set before RedrawTargets so that the new value is in
  // State when the targets are computed.
  State.InSituValues[0][0][8] = UseInSituTargets ? 1 : 0;
  RedrawTargets(false);
}

// Makes the two items behave as a radio pair without an action group. Qt has already toggled the
// clicked item when this runs, so the handler compares its tick with AssrcTargetRule, which still
// holds the previous choice.
void TMainFrm::mnu_assrcClick(QAction* sender) {
  QAction* assrc = Action("mnu_assrc");
  QAction* assr = Action("mnu_assr");
  if (sender == assrc) {
    // The active item was clicked again and has lost its tick; the tick is put back and nothing is
    // recomputed.
    if (State.AssrcTargetRule && !assrc->isChecked()) {
      assrc->setChecked(true);
      return;
    }
    assr->setChecked(false);
    // Must come before the next assignment, since it reads the old rule: switching over from
    // mnu_assr gives true, while a rule that was already on gives false.
    State.AssrSwitchPending = !State.AssrcTargetRule;
    State.AssrcTargetRule = true;
  } else {
    // The same case for the other item: mnu_assr was already the active choice, so its tick is
    // restored.
    if (!State.AssrcTargetRule) {
      assr->setChecked(true);
      return;
    }
    State.AssrcTargetRule = false;
    assrc->setChecked(false);
  }
  RedrawTargets(false);
}

void TMainFrm::mnu_initialClick(QAction* sender) {
  // Turns the item's tag into the level: 2093 gives 2 for mnu_initial, 2092 gives 3 for
  // mnu_intermediate and 2091 gives 4 for mnu_final. mnu_adaption_levelClick expects the same
  // numbers, so tags and levels must change together.
  State.SessionImage.ClientFlags =
      AdaptionLevelWord(State.SessionImage.ClientFlags, 2095 - sender->property("tag").toInt());
  RedrawTargets(true);
}

// Runs as the menu opens and takes the tick from the session, as ClientFlags may have changed
// since the last click. Levels 2, 3 and 4 match the items at positions 0, 1 and 2; with another
// value the ticks stay as they were.
void TMainFrm::mnu_adaption_levelClick() {
  const int level = State.SessionImage.ClientFlags;
  const char* const items[] = {"mnu_initial", "mnu_intermediate", "mnu_final"};
  for (int i = 0; i < 3; ++i)
    if (level == i + 2) Action(items[i])->setChecked(true);
}

// A failed write is reported but undoes nothing: the callers keep the new state for the current
// run.
void TMainFrm::StoreSwitch(std::string_view name, bool on) {
  if (!WriteDisplaySwitch(name, on)) ui::MessDlg("Error in Opening Created Key", ui::DialogType::Error, ui::mbOK);
}

void TMainFrm::mnu_hintsClick() {
  ShowHints = Action("mnu_hints")->isChecked();
  StoreSwitch("showhints", ShowHints);
}

// Saves the choice and does nothing else; the open screens are not rearranged here.
void TMainFrm::mnu_flip_sidesClick() { StoreSwitch("flip_sides", Action("mnu_flip_sides")->isChecked()); }

void TMainFrm::mnu_display_confirmationClick(QAction* sender) {
  QAction* main = Action("mnu_display_confirmationMain");
  QAction* popup = Action("mnu_display_confirmation");
  (sender == main ? popup : main)->setChecked(sender->isChecked());
  // Reading the main item is right for a click in either menu, because the two were brought into
  // step just above.
  StoreSwitch("display_confirmation", main->isChecked());
  FeatureSwitches[40] = main->isChecked();
  // Assigned after the change, so that the data module's context gets the new value of switch 40
  // too.
  dm_->context.featureSwitches = FeatureSwitches;
}

void TMainFrm::mnu_expcontrolsClick(QAction* sender) {
  QAction* popup = Action("mnu_expcontrols");
  QAction* main = Action("mnu_expcontrolsmain");
  (sender == main ? popup : main)->setChecked(sender->isChecked());
  // Read after the twin was set, so it holds the new state whichever of the two items was clicked.
  ExpandControls = popup->isChecked();
  if (auto* b = findChild<QToolButton*>("btn_Expand")) b->setProperty("picture", ExpandControls ? 57 : 56);
  StoreSwitch("showexpctrl", ExpandControls);
  // Link must already exist here, as it is dereferenced without a check.
  work::PanelSupport(*Link, nullptr).HidePanelTabs();
  // Several widgets may share the name FTopBin, so all of them are searched, and tb_io is hidden
  // where one has it.
  for (QWidget* top : findChildren<QWidget*>("FTopBin"))
    if (QWidget* io = top->findChild<QWidget*>("tb_io")) io->hide();
}

void TMainFrm::btn_ExpandClick() {
  // trigger() toggles the checkable item and runs mnu_expcontrolsClick before it returns, so
  // ExpandControls is already up to date on the next line. A disabled action does nothing, and the
  // picture then follows the unchanged value.
  Action("mnu_expcontrolsmain")->trigger();
  if (auto* b = findChild<QToolButton*>("btn_Expand")) b->setProperty("picture", ExpandControls ? 57 : 56);
}

void TMainFrm::mnu_selectlangClick() {
  // Declared outside the block so that the choice outlives the popup, which is destroyed before
  // the window is translated.
  int chosen = 0;
  {
    Tfrmlangpopup popup(*texts_, Languages, LangIdNo, this);
    ExecDialog(popup);
    chosen = popup.LangChoiceResult;
  }
  // Done before the early return, so the context is given LangIdNo even when the command goes no
  // further.
  dm_->context.langIdNo = LangIdNo;
  if (LangIdNo == chosen) return;
  QApplication::processEvents();
  SideBar()->ApplyFontSizes();
  // If lang.ini cannot be written, the user is told and the window is still translated for this
  // run.
  if (!texts::WriteLangIniLanguage(UserDataPath / "lang.ini", LangIdNo))
    ui::MessDlg("Cannot write " + QString::fromStdString((UserDataPath / "lang.ini").string()), ui::DialogType::Error,
                ui::mbOK);
  // Holds back painting so that the window is not seen half translated. Nothing between here and
  // setUpdatesEnabled(true) may return early, or the window would stay frozen.
  setUpdatesEnabled(false);
  texts::TranslateForm(*texts_, this, {});
  qApp->setApplicationDisplayName(Q(texts_->GetLabelText(1)));
  // The help file is looked up again after the change, and the item is hidden when there is none.
  Action("mnu_help")->setVisible(!texts_->HelpFile(ExePath).empty());
  // Covers the actions by their tag: mnu_managemems, for instance, gets label 176. Tag 0 leaves
  // the text as it is.
  for (QAction* a : findChildren<QAction*>()) {
    const int tag = a->property("tag").toInt();
    if (tag > 0) a->setText(Q(texts_->GetLabelText(tag)));
  }
  // Raised just while the current screen reloads its texts, so code reached from there can tell
  // this from an ordinary refresh.
  LanguageSwitching = true;
  switch (Screens.ScreenState) {
    case clients::kClientListScreen:
      if (findForm_) findForm_->SetupGridColumns();
      break;
    case kClientInfoScreen:
      if (infoForm_) infoForm_->ApplyTexts();
      break;
    case kCounsellingScreen:
      if (counselForm_) counselForm_->LoadModelList();
      break;
    case kFittingScreen:
      if (fittingForm_) fittingForm_->RetranslateSides();
      break;
    default: break;
  }
  LanguageSwitching = false;
  ui::LoadMessDlgCaptions(*texts_);
  UpdateMainCaption();
  QApplication::processEvents();
  setUpdatesEnabled(true);
  repaint();
}

// Shows the stored number when the counter table has a row of type 1000, and the about dialog
// otherwise. The search moves the table's cursor and leaves it on the row found or at the end.
void TMainFrm::mnu_set_computeridnoClick() {
  auto& counters = dm_->Table("counter_");
  for (counters.First(); !counters.Eof(); counters.Next())
    if (counters["type_"].AsInteger() == 1000) {
      ui::MessDlg(Q(texts_->GetMessageText(77)) + " " + QString::number(counters["counter"].AsInteger()),
                  ui::DialogType::Warning, ui::mbOK);
      return;
    }
  mnu_aboutClick();
  // Checked after the about dialog has returned. The client list is then shown afresh, and both
  // delete buttons are enabled only when there are clients.
  if (Screens.RequestedScreenState == -999) {
    Screens.RequestedScreenState = kRequestClientList;
    const bool any = !dm_->Table("newclient_").IsEmpty();
    if (findForm_) {
      findForm_->FormShow();
      findForm_->btn_delete->setEnabled(any);
    }
    if (QWidget* b = Control("btn_delete")) b->setEnabled(any);
  }
}

void TMainFrm::mnu_helpClick() {
  const fs::path help = texts_->HelpFile(ExePath);
  if (help.empty()) return;
  if (!ui::OpenUrl(QUrl::fromLocalFile(QString::fromStdString(help.string()))))
    ui::MessDlg(Q(texts_->ShellExecuteErrorText(2, help.string())), ui::DialogType::Error, ui::mbOK);
}

// The address is message text 4200, so it can differ by language. A failure to open it is not
// reported.
void TMainFrm::mnu_webpageClick() { ui::OpenUrl(QUrl(Q(texts_->GetMessageText(4200)))); }

void TMainFrm::mnu_TVClick() {
  // The access code is a setting of the installation, not a text of the
  // translation tables, and a wrong entry is never echoed.
  const auto code = com::reg::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX\\CO_17", u"RemoteSupportCode");
  // Without a configured code the command ends silently, before asking for anything.
  if (!code || code->empty()) return;
  const QString entry = AskAccessText(Q(texts_->GetLabelText(2222)), Q(texts_->GetMessageText(3080)));
  // The comparison is exact, including case. Cancelling gives an empty entry, which cannot equal
  // the non-empty code and so brings up the same warning.
  if (entry != QString::fromStdU16String(*code)) {
    ui::MessDlg(Q(texts_->GetMessageText(3081)), ui::DialogType::Warning, ui::mbOK);
    return;
  }
  const fs::path program = RemoteSupportProgram();
  std::error_code ec;
  if (!program.empty() && fs::is_regular_file(program, ec)) StartProgram(program, {});
}

// An absolute label text is used as it is and a relative one is joined to the program folder:
// "tools/rs" with /opt/app gives /opt/app/tools/rs. An empty label gives an empty path, which
// mnu_TVClick tests for.
fs::path TMainFrm::RemoteSupportProgram() const {
  const std::string name = texts_->GetLabelText(2226);
  if (name.empty()) return {};
  const fs::path p(name);
  return p.is_absolute() ? p : BinFolder() / p;
}

fs::path TMainFrm::BinFolder() const { return env_.binFolder.empty() ? ExePath : env_.binFolder; }

void TMainFrm::mnu_scopeviewClick() {
  const fs::path program = BinFolder() / "scopeview";
  std::error_code ec;
  if (fs::is_regular_file(program, ec)) StartProgram(program, {});
}

// Also called by mnu_set_computeridnoClick, which carries on once ExecDialog has returned.
void TMainFrm::mnu_aboutClick() {
  AboutContext context;
  context.version = VersionText;
  context.switch65 = FeatureSwitches[65];
  context.screenState = Screens.ScreenState;
  Taboutfrm about(*texts_, context, this);
  about.FormShow();
  ExecDialog(about);
}

void TMainFrm::mnu_contact_supportClick() {
  report::Tfrm_email_support dialog(
      report::EmailHost{*dm_, *texts_, [](const QString& text) { ui::MessDlg(text, ui::DialogType::Error, ui::mbOK); }},
      nullptr);
  ExecDialog(dialog);
}

void TMainFrm::mnu_company_ctClick() {
  // Declared before the dialog, so it is destroyed after it and stays valid for the dialog's whole
  // life.
  report::ContactHost host{
      *dm_, *texts_, {}, [](const QString& text) { ui::MessDlg(text, ui::DialogType::Error, ui::mbOK); }};
  report::Tfrm_company_ct dialog(host, this);
  ExecDialog(dialog);
}

void TMainFrm::CommonQuestionClick(QAction* item) {
  const int tag = item->property("tag").toInt();
  // Question tags start from 1700: an item tagged 1703 asks for entry 3 of list 101.
  const std::string name = dm_->GetItemName(101, tag - 1700);
  if (name.empty()) {
    ui::MessDlg("No file specified for menu item " + item->text(), ui::DialogType::Information, ui::mbOK);
    return;
  }
  const fs::path path = InstallDataPath / name;
  // The name is checked first, and OpenUrl runs only if it passes. A refused name, a missing file
  // and a failed opening all end in the same message.
  if (!IsOpenableDocument(InstallDataPath, name) ||
      !ui::OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path.string()))))
    ui::MessDlg("File " + QString::fromStdString(path.string()) + " not found!", ui::DialogType::Information, ui::mbOK);
}

}  // namespace fitting::screens
