/*
 * Drives a dialog that sets how many memories a hearing side has, copies memories within or
 * between sides and restores them from the product, stored data or defaults. ManageMemories binds
 * the services to a context and picks the engine, ShowMemoryManager builds and runs the window,
 * and the apply button hands the open page to ApplyPage. The work reads and writes the shared
 * FittingState and reaches the product only through the engine. Per-side work reads CurrentSide,
 * so it runs inside a wrapper that switches that field and puts it back. UpdatingControls and
 * creating_ mute handlers while controls are being filled.
 */
#include "memories_manager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "device_link.h"
#include "panel_support.h"
#include "session_image.h"
#include "session_state.h"
#include "session_storage.h"
#include "store/data_module.h"
#include "ui/message_box.h"
#include "undo_steps.h"

namespace fitting::memories {

namespace {

// An entry of the side choice, not a side: it lies past the per-side arrays used here, so code
// that indexes by side replaces it with the current side or the minimum of both.
constexpr int kBoth = 2;
// These are tab positions and must match the order in which BuildControls adds the pages; the open
// page's number also goes into the result's applyKind.
constexpr int kPageActive = 0, kPageCopy = 1, kPageRestore = 2;
constexpr int kSourceRead = 0, kSourceDatabase = 1, kSourceDefaults = 2;
constexpr int kBurnMode = 1;
// Label ids in memory order, so entry i names memory index i on both the copy and the restore
// page.
constexpr std::array<int, 5> kMemoryTags = {167, 168, 169, 170, 1228};

// The box stays enabled but takes neither mouse nor focus, so the user sees a state that only code
// can change. The property lets others read that state back.
void SetReadOnly(QCheckBox* box, bool readOnly) {
  box->setAttribute(Qt::WA_TransparentForMouseEvents, readOnly);
  box->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
  box->setProperty("readOnly", readOnly);
}

// Signals are blocked, so a caller that needs the consequences of a change must call the matching
// handler itself, as FormShow does after checking btn_defaults.
void Check(QAbstractButton* b, bool on) {
  const QSignalBlocker block(b);
  b->setChecked(on);
}

// A disabled box is also unchecked.
void Enable(QAbstractButton* b, bool on) {
  b->setEnabled(on);
  if (!on) Check(b, false);
}

}  // namespace

// ---------------------------------------------------------------- the engine on the link

void LinkMemoryEngine::TransferToProduct(int side, int memory) {
  link_.TransferSessionParams(side, memory, true, true);
}
bool LinkMemoryEngine::BurnMemory(int side, int memory, bool showWait) {
  return link_.ProgramMemory(kBurnMode, side, memory, showWait);
}
void LinkMemoryEngine::WriteSideToDevice(int side) { link_.WriteSideToDevice(side, false); }
void LinkMemoryEngine::SelectMemory(int side, int memory) { link_.SelectMemory(side, memory); }
void LinkMemoryEngine::InitSideParams(int side, int memory) { panels_.InitSideParams(side, memory); }
void LinkMemoryEngine::SetupSideDefaults(int side, int memory) { link_.SetupSideDefaults(side, memory, memory, false); }
void LinkMemoryEngine::RefreshSideForms() { undo::RefreshSideForms(link_.State()); }
// Without a waiter on the host, this and HideWait do nothing; ProcessMessages treats a missing
// pauser the same way. Callers need no test of their own.
void LinkMemoryEngine::ShowWait() {
  if (link_.Host().waiter) link_.Host().waiter->ShowWaitIndicator();
}
void LinkMemoryEngine::HideWait() {
  if (link_.Host().waiter) link_.Host().waiter->HideWaitIndicator();
}
void LinkMemoryEngine::ProcessMessages() {
  if (link_.Host().pauser) link_.Host().pauser->ProcessMessages();
}

// ---------------------------------------------------------------- the window

TManageMemsFrm::TManageMemsFrm(MemoriesContext& context, MemoriesRequest request, QWidget* parent)
    : QDialog(parent), c_(context), s_(*context.state), request_(request) {
  setObjectName("TManageMemsFrm");
  // The title bar gets no close button, so the window is left through its own buttons or a reject
  // such as Escape.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // The controls must exist first, because FormCreate sets their visibility, checks and entries
  // from the state.
  BuildControls();
  FormCreate();
}

TManageMemsFrm::~TManageMemsFrm() = default;

void TManageMemsFrm::BuildControls() {
  // Without a label function the id itself becomes the text, so the window can still be built and
  // its controls told apart.
  auto label = [this](int id) { return QString::fromStdString(c_.label ? c_.label(id) : std::to_string(id)); };
  auto named = [](QWidget* w, const char* name, int tag) {
    w->setObjectName(name);
    w->setProperty("tag", tag);
    return w;
  };
  auto* layout = new QVBoxLayout(this);
  rg_sides = new QGroupBox(this);
  rg_sides->setObjectName("rg_sides");
  rg_sides->setLayout(new QHBoxLayout);
  // The group starts empty; FormCreate adds its entries once it knows which sides have a product.
  sidesGroup = new QButtonGroup(this);
  layout->addWidget(rg_sides);

  pg_ctrl = new QTabWidget(this);
  pg_ctrl->setObjectName("pg_ctrl");
  layout->addWidget(pg_ctrl);

  tb0 = named(new QWidget, "tb0", 183);
  auto* l0 = new QVBoxLayout(tb0);
  rg_mems = new QGroupBox(tb0);
  rg_mems->setObjectName("rg_mems");
  rg_mems->setLayout(new QHBoxLayout);
  memsGroup = new QButtonGroup(this);
  l0->addWidget(rg_mems);
  cb_atc = static_cast<QCheckBox*>(named(new QCheckBox(label(1521)), "cb_atc", 1521));
  cb_AP = static_cast<QCheckBox*>(named(new QCheckBox(label(1031)), "cb_AP", 1031));
  l0->addWidget(cb_atc);
  l0->addWidget(cb_AP);
  l0->addStretch();
  pg_ctrl->addTab(tb0, label(183));

  tb_copy = named(new QWidget, "tb_copy", 184);
  auto* lc = new QHBoxLayout(tb_copy);
  auto column = [&](const char* right, const char* left, QRadioButton*& r, QRadioButton*& l) {
    auto* box = new QGroupBox(tb_copy);
    auto* v = new QVBoxLayout(box);
    // The side buttons need a group of their own: the memory radio buttons share the same parent
    // box, and Qt would otherwise make all these siblings exclude each other.
    auto* sides = new QButtonGroup(box);
    r = static_cast<QRadioButton*>(named(new QRadioButton(label(57)), right, 57));
    l = static_cast<QRadioButton*>(named(new QRadioButton(label(56)), left, 56));
    sides->addButton(r);
    sides->addButton(l);
    v->addWidget(r);
    v->addWidget(l);
    lc->addWidget(box);
    return v;
  };
  QVBoxLayout* from = column("btn_from_R", "btn_from_L", btn_from_R, btn_from_L);
  QVBoxLayout* to = column("btn_to_R", "btn_to_L", btn_to_R, btn_to_L);
  // One source memory can be chosen, hence radio buttons in a group; the targets are check boxes,
  // since one source may fill several memories.
  auto* fromGroup = new QButtonGroup(tb_copy);
  for (int i = 0; i < 5; ++i) {
    const std::string rb = "rb_c" + std::to_string(i + 1), cb = "cb_c" + std::to_string(i + 1);
    FromButtons[i] =
        static_cast<QRadioButton*>(named(new QRadioButton(label(kMemoryTags[i])), rb.c_str(), kMemoryTags[i]));
    ToBoxes[i] = static_cast<QCheckBox*>(named(new QCheckBox(label(kMemoryTags[i])), cb.c_str(), kMemoryTags[i]));
    fromGroup->addButton(FromButtons[i]);
    from->addWidget(FromButtons[i]);
    to->addWidget(ToBoxes[i]);
    connect(FromButtons[i], &QRadioButton::clicked, this, [this] { rb_copyClick(); });
    connect(ToBoxes[i], &QCheckBox::clicked, this, [this] { cb_cClick(); });
  }
  for (QRadioButton* b : {btn_from_R, btn_from_L, btn_to_R, btn_to_L})
    connect(b, &QRadioButton::clicked, this, [this] { btn_fromto_Click(); });
  pg_ctrl->addTab(tb_copy, label(184));

  tb_restore = named(new QWidget, "tb_restore", 185);
  auto* lr = new QHBoxLayout(tb_restore);
  auto* sources = new QVBoxLayout;
  btn_read = static_cast<QRadioButton*>(named(new QRadioButton(label(195)), "btn_read", 195));
  btn_db = static_cast<QRadioButton*>(named(new QRadioButton(label(196)), "btn_db", 196));
  btn_defaults = static_cast<QRadioButton*>(named(new QRadioButton(label(197)), "btn_defaults", 197));
  lu_session = new QComboBox(tb_restore);
  lu_session->setObjectName("lu_session");
  for (QWidget* w : std::initializer_list<QWidget*>{btn_read, btn_db, lu_session, btn_defaults}) sources->addWidget(w);
  sources->addStretch();
  lr->addLayout(sources);
  auto* boxes = new QVBoxLayout;
  cb_resa = static_cast<QCheckBox*>(named(new QCheckBox(label(148)), "cb_resa", 148));
  boxes->addWidget(cb_resa);
  connect(cb_resa, &QCheckBox::clicked, this, [this] { cb_resClick(cb_resa); });
  for (int i = 0; i < 5; ++i) {
    const std::string n = "cb_res" + std::to_string(i + 1);
    RestoreBoxes[i] = static_cast<QCheckBox*>(named(new QCheckBox(label(kMemoryTags[i])), n.c_str(), kMemoryTags[i]));
    boxes->addWidget(RestoreBoxes[i]);
    connect(RestoreBoxes[i], &QCheckBox::clicked, this, [this, i] { cb_resClick(RestoreBoxes[i]); });
  }
  lr->addLayout(boxes);
  connect(btn_read, &QRadioButton::clicked, this, [this] { btn_readClick(); });
  connect(btn_db, &QRadioButton::clicked, this, [this] { btn_dbClick(); });
  connect(btn_defaults, &QRadioButton::clicked, this, [this] { btn_defaultsClick(); });
  connect(lu_session, QOverload<int>::of(&QComboBox::activated), this, [this] { lu_sessionCloseUp(); });
  pg_ctrl->addTab(tb_restore, label(185));

  auto* bottom = new QHBoxLayout;
  cb_progall = static_cast<QCheckBox*>(named(new QCheckBox(label(433)), "cb_progall", 433));
  btn_applynclose = static_cast<QPushButton*>(named(new QPushButton(label(189)), "btn_applynclose", 189));
  btn_cancelnclose = static_cast<QPushButton*>(named(new QPushButton(label(191)), "btn_cancelnclose", 191));
  bottom->addWidget(cb_progall);
  bottom->addStretch();
  bottom->addWidget(btn_applynclose);
  bottom->addWidget(btn_cancelnclose);
  layout->addLayout(bottom);
  // Nothing to apply until a choice differs from the side's settings.
  btn_applynclose->setEnabled(false);

  // Connected only after the tabs are in place. Adding the first tab already changes the current
  // page, and pg_ctrlChange would then run before the controls below it exist.
  connect(pg_ctrl, &QTabWidget::currentChanged, this, [this] { pg_ctrlChange(); });
  // idClicked reports clicks, not setChecked, so selecting an entry in code does not run the
  // handler; SetSideIndex and SetMemsIndex call it themselves.
  connect(sidesGroup, &QButtonGroup::idClicked, this, [this] { rg_sidesClick(); });
  connect(memsGroup, &QButtonGroup::idClicked, this, [this] { rg_memsClick(); });
  connect(cb_atc, &QCheckBox::clicked, this, [this] { cb_atcClick(); });
  connect(cb_AP, &QCheckBox::clicked, this, [this] { cb_APClick(); });
  connect(btn_applynclose, &QPushButton::clicked, this, [this] { btn_applyClick(); });
  connect(btn_cancelnclose, &QPushButton::clicked, this, [this] { btn_cancelncloseClick(); });
  setWindowTitle(label(187));
}

// ---------------------------------------------------------------- helpers

int TManageMemsFrm::Field(int side, int field) const { return s_.SessionImage.SideDeviceInfo[side][field]; }
// Field 0 is the number of active memories, field 1 the option shown by cb_atc and field 2 the one
// shown by cb_AP. Writing through this reference changes the session image at once.
int& TManageMemsFrm::FieldRef(int side, int field) { return s_.SessionImage.SideDeviceInfo[side][field]; }
// Both ends are included. Burning, choosing the memory on the product and the mutual exclusion of
// the two options depend on this range.
bool TManageMemsFrm::FormCode1to59(int side) const {
  return s_.ProductFormCode[side] >= 1 && s_.ProductFormCode[side] <= 59;
}

bool TManageMemsFrm::DeviceMemoryInUse(int side, int memory) const {
  // Looks at values 0 to 100 of the memory as read from the product. One positive value is enough;
  // a row of zeros or negative values counts as not in use.
  const auto& row = s_.DeviceParams[side][memory];
  return std::any_of(row.begin(), row.begin() + 101, [](int32_t v) { return v > 0; });
}

int TManageMemsFrm::SideIndex() const {
  const auto buttons = sidesGroup->buttons();
  for (int i = 0; i < buttons.size(); ++i)
    if (buttons[i]->isChecked()) return i;
  return -1;
}
void TManageMemsFrm::SetSideIndex(int index) {
  const auto buttons = sidesGroup->buttons();
  // An index out of range leaves the choice as it is, but the handler still runs and brings the
  // dependent controls up to date.
  if (index >= 0 && index < buttons.size()) Check(buttons[index], true);
  rg_sidesClick();
}

int TManageMemsFrm::MemsIndex() const {
  const auto buttons = memsGroup->buttons();
  for (int i = 0; i < buttons.size(); ++i)
    if (buttons[i]->isChecked()) return i;
  return -1;
}
void TManageMemsFrm::SetMemsIndex(int index) {
  const auto buttons = memsGroup->buttons();
  // A disabled entry is refused too, such as the fourth one while an option is checked on a side
  // with form code 1 to 59.
  if (index >= 0 && index < buttons.size() && buttons[index]->isEnabled()) Check(buttons[index], true);
  rg_memsClick();
}
int TManageMemsFrm::MemsCount() const { return static_cast<int>(memsGroup->buttons().size()); }

void TManageMemsFrm::FillMems(int count, int select) {
  // buttons() returns a copy of the list, so removing entries inside the loop does not disturb it.
  for (QAbstractButton* b : memsGroup->buttons()) {
    memsGroup->removeButton(b);
    delete b;
  }
  // Without a checked entry a radio group still needs exclusivity off to show none.
  memsGroup->setExclusive(false);
  for (int i = 0; i < count; ++i) {
    auto* b = new QRadioButton(QString::number(i + 1), rg_mems);
    b->setObjectName(QString("rg_mems_%1").arg(i + 1));
    rg_mems->layout()->addWidget(b);
    // The id is the count minus one: id 2 stands for three memories. rg_sidesClick finds the
    // button of a stored count through this id, so the two must stay in step.
    memsGroup->addButton(b, i);
    // A select of -1, which a stored count of 0 also gives, matches no entry; MemsIndex then
    // returns -1 and UpdateApplyForOneSide keeps Apply off.
    if (i == select) b->setChecked(true);
  }
  memsGroup->setExclusive(true);
}

int TManageMemsFrm::ChosenSide() const {
  // With one product the lone entry decides; without any, the current side does. With two products
  // the entries are 0, 1 and kBoth, so a caller must be ready for a result that is no array index.
  if (sideEntries_.size() < 2) return sideEntries_.empty() ? s_.CurrentSide : sideEntries_[0];
  const int i = SideIndex();
  return i < 0 ? s_.CurrentSide : sideEntries_[i];
}
bool TManageMemsFrm::BothChosen() const { return ChosenSide() == kBoth; }

bool TManageMemsFrm::CopyPageVisible() const { return pg_ctrl->isTabVisible(kPageCopy); }
bool TManageMemsFrm::RestorePageVisible() const { return pg_ctrl->isTabVisible(kPageRestore); }
void TManageMemsFrm::OpenPage(int page) {
  // Qt sends no currentChanged for the page that is already open, so the handler is called
  // directly; otherwise setCurrentIndex triggers it.
  if (pg_ctrl->currentIndex() == page)
    pg_ctrlChange();
  else
    pg_ctrl->setCurrentIndex(page);
}

void TManageMemsFrm::SetApply(bool enabled) { btn_applynclose->setEnabled(enabled); }

void TManageMemsFrm::SetProgAll(bool enabled, bool checked) {
  cb_progall->setEnabled(enabled);
  // When a change has to be burned the box is checked and locked, so the user sees the burn but
  // cannot drop it. A disabled box keeps its earlier lock state.
  if (enabled) SetReadOnly(cb_progall, checked);
  Check(cb_progall, checked);
}

bool TManageMemsFrm::RestoreSourceAvailable() const {
  // isHidden tells whether the button itself was hidden. isVisible would also be false merely
  // because the window or the tab is not on screen, which is the case during creation.
  return btn_read->isEnabled() || btn_db->isEnabled() || !btn_defaults->isHidden();
}

// ---------------------------------------------------------------- creation and show

void TManageMemsFrm::FormCreate() {
  const int side = s_.CurrentSide;
  result_.cancelled = false;
  // Mutes rg_memsClick until the count, options and sides are all filled in, as it would compare
  // half-set controls with the stored settings.
  creating_ = true;
  pg_ctrl->setCurrentIndex(kPageActive);
  btn_from_R->setStyleSheet(QString("color: %1").arg(c_.sideColors[1].name()));
  btn_to_R->setStyleSheet(btn_from_R->styleSheet());
  btn_from_L->setStyleSheet(QString("color: %1").arg(c_.sideColors[0].name()));
  btn_to_L->setStyleSheet(btn_from_L->styleSheet());

  cb_atc->setVisible(s_.SideHasDetail43[side]);
  Check(cb_atc, Field(side, 1) == 1);
  // The choices are kept apart from the boxes and start equal to the stored fields; Apply becomes
  // possible when they or the count differ.
  atcChoice_ = Field(side, 1);
  cb_AP->setVisible(s_.SideHasDetail82[side]);
  Check(cb_AP, Field(side, 2) == 1);
  apChoice_ = Field(side, 2);

  // At most four counts are offered. With LastMemoryIndex 2 and a stored count of 2 there are
  // three entries and the second, index 1, is checked.
  FillMems(std::min<int>(s_.LastMemoryIndex[side] + 1, 4), Field(side, 0) - 1);

  copyPageAllowed_ = s_.FeatureSwitch(7) && !request_.factoryDefaults;
  pg_ctrl->setTabVisible(kPageCopy, copyPageAllowed_);
  for (int i = 0; i < 4; ++i) ToBoxes[i]->setVisible(i <= s_.LastMemoryIndex[side]);

  restorePageAllowed_ = s_.FeatureSwitch(8);
  btn_read->setEnabled(s_.SideState[side] > 0);
  btn_db->setEnabled(s_.MemoryInUse(side, 0, false, false));
  btn_defaults->setVisible(s_.FeatureSwitch(52) || s_.ProductFormCode[side] != 253);
  // Must follow the lines that set the three source buttons, since the page is shown only if at
  // least one source can be used.
  pg_ctrl->setTabVisible(kPageRestore, restorePageAllowed_ && RestoreSourceAvailable());
  lu_session->setVisible(false);
  // The auto-telecoil memory exists only on products of form code 253.
  RestoreBoxes[4]->setVisible(s_.ProductFormCode[side] == 253 && !cb_atc->isHidden());

  auto addSide = [this](int entry, int labelId) {
    auto* b =
        new QRadioButton(QString::fromStdString(c_.label ? c_.label(labelId) : std::to_string(labelId)), rg_sides);
    b->setObjectName(QString("rg_sides_%1").arg(entry));
    rg_sides->layout()->addWidget(b);
    // The size of sideEntries_ before the append is the new button's id, so button and entry share
    // one position, which ChosenSide relies on.
    sidesGroup->addButton(b, static_cast<int>(sideEntries_.size()));
    sideEntries_.push_back(entry);
  };
  if (s_.ProductFormCode[0] > 0) addSide(0, 56);
  if (s_.ProductFormCode[1] > 0) {
    addSide(1, 57);
    rightListed_ = true;
  }
  if (sideEntries_.size() == 1) {
    Check(sidesGroup->buttons()[0], true);
  } else if (sideEntries_.size() == 2) {
    addSide(kBoth, 1920);
    // With both products listed, position 0 is side 0, position 1 is side 1 and position 2 is
    // both. Linked sides start on both, others on the current side.
    Check(sidesGroup->buttons()[s_.SidesLinked ? 2 : side], true);
  }
  if (c_.applySideSkin) c_.applySideSkin(side);
  // A disabled group fixes the memory count for this controller; pg_ctrlChange then also disables
  // the burn box on the first page.
  if (FormCode1to59(side) && c_.controllerName && c_.controllerName(side) == "KC120") rg_mems->setEnabled(false);
  creating_ = false;
  // The last entry is kBoth when two products are listed; with only one product it is that side.
  if (request_.bothSides && !sideEntries_.empty()) Check(sidesGroup->buttons().back(), true);
  pg_ctrlChange();
}

void TManageMemsFrm::FormShow() {
  // Makes the next visit to the restore page build the session list afresh.
  sessionsListed_ = false;
  optionsChanged_ = 0;
  // While this is set, the option handlers neither record a change nor clear the other option.
  showing_ = true;
  cb_progall->setVisible(true);
  if (request_.factoryDefaults) {
    OpenPage(kPageRestore);
    Check(btn_defaults, true);
    // Has to come before the boxes are checked: it decides which ones are enabled, and a box it
    // disables is also unchecked.
    btn_defaultsClick();
    Check(cb_resa, true);
    for (QCheckBox* b : RestoreBoxes)
      if (!b->isHidden() && b->isEnabled()) Check(b, true);
    // Set directly, because cb_resClick, which normally decides this, returns early while
    // UpdatingControls is set.
    SetApply(true);
  } else {
    rg_sidesClick();
    OpenPage(kPageActive);
  }
  rg_sidesClick();
  // ManageMemories sets this flag before the window is built. Clearing it here, after the last
  // setup call, is what lets later clicks update Apply.
  s_.UpdatingControls = false;
  showing_ = false;
}

// ---------------------------------------------------------------- pages and sides

void TManageMemsFrm::pg_ctrlChange() {
  const int page = pg_ctrl->currentIndex();
  const int side = s_.CurrentSide;
  // On the first page a locked count group also rules out burning; the other pages only need a
  // positive state of the current side.
  const bool enabled = s_.SideState[side] > 0 && (rg_mems->isEnabled() || page != kPageActive);
  cb_progall->setEnabled(enabled);
  if (enabled) {
    Check(cb_progall, true);
    const bool same = Field(side, 0) == MemsIndex() + 1 && Field(side, 1) == atcChoice_ && Field(side, 2) == apChoice_;
    // The user may uncheck the burn only while count and options still equal the stored ones; with
    // a pending change it is locked on.
    SetReadOnly(cb_progall, !same);
  }
  if (page == kPageActive) {
    rg_memsClick();
  } else if (page == kPageCopy) {
    Check(side == 1 ? btn_from_R : btn_from_L, true);
    Check(side == 1 ? btn_to_R : btn_to_L, true);
    // Copying across sides is offered only between equal devices. Otherwise the other side's
    // buttons are disabled and the copy stays within the current side.
    const bool same = undo::SameDeviceBothSides(s_);
    btn_from_R->setEnabled(same || side == 1);
    btn_to_R->setEnabled(same || side == 1);
    btn_from_L->setEnabled(same || side == 0);
    btn_to_L->setEnabled(same || side == 0);
    btn_fromto_Click();
  } else if (page == kPageRestore) {
    // Filled on the first visit. If no session qualified, sessionsListed_ stays false and the
    // search is repeated the next time the page opens.
    if (s_.FeatureSwitch(78) && !sessionsListed_) FillSessionList();
  }
}

void TManageMemsFrm::rg_sidesClick() {
  const int chosen = ChosenSide();
  if (c_.applySideSkin) c_.applySideSkin(chosen == kBoth ? s_.CurrentSide : chosen);
  // The earlier value is saved rather than assumed false, so a call made during creation does not
  // end the muting too soon.
  const bool wasCreating = creating_;
  creating_ = true;
  int n = 0;
  if (chosen == kBoth) {
    // Both sides can only get a count that each can hold: last indexes 3 and 1 give min 1, plus 1,
    // so two entries.
    const int size = std::min<int>(std::min(s_.LastMemoryIndex[0], s_.LastMemoryIndex[1]) + 1, 4);
    // A rebuilt list starts without a selection, since the two sides may have different counts; a
    // list of the same size keeps its selection.
    if (size != MemsCount()) FillMems(size, -1);
    cb_atc->setVisible(s_.SideHasDetail43[0] && s_.SideHasDetail43[1]);
    cb_AP->setVisible(s_.SideHasDetail82[0] && s_.SideHasDetail82[1]);
    btn_read->setEnabled(s_.SideState[0] >= 1 && s_.SideState[1] >= 1);
    btn_db->setEnabled(s_.MemoryInUse(0, 0, false, false) && s_.MemoryInUse(1, 0, false, false));
    n = std::min(Field(0, 0), Field(1, 0));
  } else {
    const int size = std::min<int>(s_.LastMemoryIndex[chosen] + 1, 4);
    // If the size is unchanged, only the check moves: a stored count of 3 checks the button with
    // id 2, and a count of 0 finds no button and changes nothing.
    if (size != MemsCount())
      FillMems(size, Field(chosen, 0) - 1);
    else if (auto* b = memsGroup->button(Field(chosen, 0) - 1))
      Check(b, true);
    cb_atc->setVisible(s_.SideHasDetail43[chosen]);
    cb_AP->setVisible(s_.SideHasDetail82[chosen]);
    btn_read->setEnabled(s_.SideState[chosen] > 0);
    btn_db->setEnabled(s_.MemoryInUse(chosen, 0, false, false));
    n = Field(chosen, 0);
  }
  // Boxes up to the stored count are enabled, and the fourth also while cb_atc is checked: a count
  // of 2 with that option enables boxes 1, 2 and 4.
  if (RestorePageVisible())
    for (int k = 1; k <= 5; ++k) RestoreBoxes[k - 1]->setEnabled(k <= n || (k == 4 && cb_atc->isChecked()));
  creating_ = wasCreating;
  // On the other pages Apply follows their own boxes, so the comparison of counts must not run
  // there.
  if (pg_ctrl->currentIndex() == kPageActive) rg_memsClick();
}

// ---------------------------------------------------------------- count and options

void TManageMemsFrm::UpdateApplyForOneSide(int side) {
  bool apply = false;
  bool anyDevice = false;
  // No selection gives 0 here, which would differ from a stored count; the later test of MemsIndex
  // keeps that from enabling Apply.
  const int selected = MemsIndex() + 1;
  if (side != kBoth) {
    apply = selected != Field(side, 0) || (!cb_AP->isHidden() && apChoice_ != Field(side, 2)) ||
            (!cb_atc->isHidden() && atcChoice_ != Field(side, 1));
    anyDevice = s_.SideState[side] > 0;
  } else {
    apply = selected != Field(0, 0) || selected != Field(1, 0) ||
            (!cb_AP->isHidden() && apChoice_ != Field(0, 2) && apChoice_ != Field(1, 2)) ||
            (!cb_atc->isHidden() && atcChoice_ != Field(0, 1)) || atcChoice_ != Field(1, 1);
    anyDevice = s_.SideState[0] > 0 || s_.SideState[1] > 0;
  }
  // Applying without a count would leave the side without memories.
  if (MemsIndex() < 0) apply = false;
  SetApply(apply);
  // The burn box can be used only with a device and a pending change, and SetProgAll then locks it
  // checked.
  SetProgAll(anyDevice && apply, apply);
  // The copy page works from the stored counts, so it is hidden as long as a different selection
  // has not been applied.
  pg_ctrl->setTabVisible(kPageCopy, copyPageAllowed_ && !apply);
  pg_ctrl->setTabVisible(kPageRestore, restorePageAllowed_ && RestoreSourceAvailable());
}

void TManageMemsFrm::rg_memsClick() {
  // Keeps the filling of controls from being taken for a user's change.
  if (creating_ || s_.UpdatingControls) return;
  int side = ChosenSide();
  if (sideEntries_.size() == 1 && rightListed_) side = 1;
  UpdateApplyForOneSide(side);
}

void TManageMemsFrm::cb_APClick() {
  const int side = ChosenSide() == kBoth ? s_.CurrentSide : ChosenSide();
  if (!showing_ && FormCode1to59(side)) {
    // Makes ApplyActiveMemories set up every memory of the side again unless the count grows, and
    // adds one to applyKind.
    optionsChanged_ = 1;
    // The two options exclude each other on these products, so checking this one clears the other
    // along with its remembered choice. cb_atcClick does the same the other way round.
    if (cb_AP->isChecked() && cb_atc->isChecked()) {
      Check(cb_atc, false);
      atcChoice_ = 0;
    }
  }
  apChoice_ = cb_AP->isChecked() ? 1 : 0;
  // A count of four cannot be picked while either option is on, so the fourth entry is open only
  // when both are off.
  if (FormCode1to59(side) && MemsCount() == 4)
    memsGroup->button(3)->setEnabled(!cb_atc->isChecked() && !cb_AP->isChecked());
  if (c_.extraProgramActive) (*c_.extraProgramActive)[side] = cb_atc->isChecked() || cb_AP->isChecked();
  if (!creating_ && !s_.UpdatingControls) UpdateApplyForOneSide(ChosenSide());
}

void TManageMemsFrm::cb_atcClick() {
  const int side = ChosenSide() == kBoth ? s_.CurrentSide : ChosenSide();
  if (!showing_ && FormCode1to59(side)) {
    optionsChanged_ = 1;
    if (cb_atc->isChecked() && cb_AP->isChecked()) {
      Check(cb_AP, false);
      apChoice_ = 0;
    }
  }
  if (MemsCount() != 4) return;
  atcChoice_ = cb_atc->isChecked() ? 1 : 0;
  if (c_.extraProgramActive) (*c_.extraProgramActive)[side] = cb_atc->isChecked() || cb_AP->isChecked();
  if (FormCode1to59(side)) {
    memsGroup->button(3)->setEnabled(!cb_atc->isChecked() && !cb_AP->isChecked());
    // With the option on, the fourth restore box gets the option's label and is open whatever the
    // count. With it off, the plain label returns and the box needs a stored count above 3.
    if (cb_atc->isChecked()) {
      RestoreBoxes[3]->setText(QString::fromStdString(c_.label ? c_.label(1228) : "1228"));
      RestoreBoxes[3]->setEnabled(true);
    } else {
      RestoreBoxes[3]->setText(QString::fromStdString(c_.label ? c_.label(170) : "170"));
      RestoreBoxes[3]->setEnabled(Field(side, 0) > 3);
    }
  }
  if (!creating_ && !s_.UpdatingControls) UpdateApplyForOneSide(ChosenSide());
}

// ---------------------------------------------------------------- copy

void TManageMemsFrm::btn_fromto_Click() {
  copyFromSide_ = btn_from_R->isChecked() ? 1 : 0;
  copyToSide_ = btn_to_R->isChecked() ? 1 : 0;
  const bool same = copyFromSide_ == copyToSide_;
  for (int i = 0; i < 4; ++i) {
    // A source must lie within the source side's count. With counts 4 and 2 on different sides,
    // sources 1 to 4 and targets 1 and 2 are open.
    Enable(FromButtons[i], i + 1 <= Field(copyFromSide_, 0));
    // Within one side, each active memory except the chosen source can be a target: count 3 with
    // source 1 leaves targets 2 and 3.
    Enable(ToBoxes[i],
           same ? FromButtons[i]->isEnabled() && !FromButtons[i]->isChecked() : i + 1 <= Field(copyToSide_, 0));
  }
  const bool form253 = s_.ProductFormCode[s_.CurrentSide] == 253;
  // The fifth memory takes part only with form code 253, and only on a side whose stored field 1
  // is set.
  FromButtons[4]->setVisible(Field(copyFromSide_, 1) == 1 && form253);
  ToBoxes[4]->setVisible(Field(copyToSide_, 1) == 1 && form253);
  ToBoxes[4]->setEnabled(!FromButtons[4]->isChecked());
  if (ToBoxes[4]->isHidden()) Check(ToBoxes[4], false);
  // A source that has just been hidden cannot stay chosen, so the choice falls back to the first
  // memory.
  if (FromButtons[4]->isHidden() && FromButtons[4]->isChecked()) Check(FromButtons[0], true);
  cb_cClick();
}

void TManageMemsFrm::rb_copyClick() {
  const bool same = copyFromSide_ == copyToSide_;
  for (int i = 0; i < 5; ++i) {
    // A new source clears all targets, so a memory checked earlier cannot end up being copied onto
    // itself.
    Check(ToBoxes[i], false);
    ToBoxes[i]->setEnabled(i < 4 ? i + 1 <= Field(copyToSide_, 0) : !ToBoxes[i]->isHidden());
    if (same && FromButtons[i]->isChecked()) ToBoxes[i]->setEnabled(false);
  }
  cb_cClick();
}

void TManageMemsFrm::cb_cClick() {
  SetApply(std::any_of(ToBoxes.begin(), ToBoxes.end(), [](QCheckBox* b) { return b->isChecked(); }));
}

// ---------------------------------------------------------------- restore

void TManageMemsFrm::UpdateRestoreBoxes(int source) {
  restoreSource_ = source;
  // Saved and put back, because this also runs from FormShow, where the flag may already be set
  // and has to stay so.
  const bool wasUpdating = s_.UpdatingControls;
  s_.UpdatingControls = true;
  const int chosen = ChosenSide();
  const int side = chosen == kBoth ? s_.CurrentSide : chosen;
  // For both sides the lower count limits the boxes, while the data tests below look at the
  // current side.
  const int n = chosen == kBoth ? std::min(Field(0, 0), Field(1, 0)) : Field(side, 0);
  for (int i = 1; i <= 4; ++i) {
    bool on = i <= n;
    // Restoring needs data at the source: with count 3 and nothing positive read for memory 2,
    // only boxes 1 and 3 are enabled.
    if (source == kSourceRead) on = on && DeviceMemoryInUse(side, i - 1);
    if (source == kSourceDatabase) on = on && s_.MemoryInUse(side, i - 1, false, false);
    Enable(RestoreBoxes[i - 1], on);
  }
  // RestoreMemories reads this box to decide whether each restored memory is also burned.
  if (source == kSourceDatabase) Check(cb_progall, true);
  if (s_.ProductFormCode[side] == 253) {
    RestoreBoxes[4]->setVisible(!cb_atc->isHidden());
    Enable(RestoreBoxes[4],
           Field(side, 1) == 1 && (source != kSourceDatabase || s_.MemoryInUse(side, 4, false, false)));
  } else {
    RestoreBoxes[4]->setVisible(false);
  }
  // On these products the fourth box opens for a count above 3 or a checked cb_atc, even where the
  // source test above closed it.
  if (FormCode1to59(side)) Enable(RestoreBoxes[3], RestoreBoxes[3]->isEnabled() || cb_atc->isChecked() || n > 3);
  lu_session->setVisible(source == kSourceDatabase && s_.FeatureSwitch(78) && lu_session->count() > 0);
  s_.UpdatingControls = wasUpdating;
  // Called after the flag is back, or it would return at once. Null means no box was clicked, so
  // the check of cb_resa is left alone and only the buttons are updated.
  cb_resClick(nullptr);
}

void TManageMemsFrm::btn_readClick() { UpdateRestoreBoxes(kSourceRead); }
void TManageMemsFrm::btn_dbClick() { UpdateRestoreBoxes(kSourceDatabase); }
void TManageMemsFrm::btn_defaultsClick() { UpdateRestoreBoxes(kSourceDefaults); }

void TManageMemsFrm::cb_resClick(QCheckBox* box) {
  if (s_.UpdatingControls) return;
  // Checking cb_resa takes in each box that is shown and enabled; a click on a single box clears
  // cb_resa again, as it no longer speaks for the whole set.
  if (box == cb_resa && cb_resa->isChecked()) {
    for (QCheckBox* b : RestoreBoxes)
      if (!b->isHidden() && b->isEnabled()) Check(b, true);
  } else if (box) {
    Check(cb_resa, false);
  }
  const int side = ChosenSide() == kBoth ? s_.CurrentSide : ChosenSide();
  bool anyInUse = false;
  for (int m = 0; m < 5; ++m) anyInUse = anyInUse || s_.MemoryInUse(side, m, false, false);
  btn_db->setEnabled(anyInUse);
  const bool anyChecked =
      std::any_of(RestoreBoxes.begin(), RestoreBoxes.end(), [](QCheckBox* b) { return b->isChecked(); });
  bool apply = anyChecked || cb_AP->isChecked();
  // Entry 0 of the list is a label, not a session, so a shown list needs a real entry before Apply
  // is possible.
  if (!lu_session->isHidden() && lu_session->currentIndex() == 0) apply = false;
  SetApply(apply);
}

void TManageMemsFrm::lu_sessionCloseUp() {
  const bool anyChecked =
      std::any_of(RestoreBoxes.begin(), RestoreBoxes.end(), [](QCheckBox* b) { return b->isChecked(); });
  SetApply(anyChecked && lu_session->currentIndex() > 0);
}

namespace {
// The stored value as the current image; nothing when no layout fits it.
std::optional<TSessionImage> ImageOf(const std::vector<uint8_t>& value) {
  // Only a value the check rejects is turned into nothing here; other exceptions pass on to the
  // caller.
  try {
    CheckStoredSessionValue(value, {}, {});
  } catch (const SessionValueError&) {
    return std::nullopt;
  }
  if (value.empty()) return std::nullopt;
  // The size tells the layout: the two fixed sizes are converted to the current image, and
  // anything else is decoded as the current format.
  if (value.size() == 9868) return FromImage9868(DecodeImage9868(value));
  if (value.size() == 23104) return FromImage23104(DecodeImage23104(value));
  return DecodeSessionImage(value);
}
}  // namespace

void TManageMemsFrm::FillSessionList() {
  lu_session->clear();
  sessions_.clear();
  lu_session->addItem(QString::fromStdString(c_.label ? c_.label(1002) : "1002"));
  const int side = ChosenSide() == kBoth ? s_.CurrentSide : ChosenSide();
  if (c_.storedSessions) {
    for (StoredSession& session : c_.storedSessions()) {
      // The session being worked on is left out, recognised by its date text, which also serves as
      // the key when a chosen entry is looked up later.
      if (session.dateText == s_.SessionDateText) continue;
      const auto image = ImageOf(session.value);
      if (!image) continue;
      const auto& codes = image->DeviceCodes[side];
      const auto& mine = s_.SessionImage.DeviceCodes[side];
      // The first three device codes of the side must match, so that values are offered only from
      // a session with the same device.
      if (!std::equal(codes.begin(), codes.begin() + 3, mine.begin())) continue;
      bool qualifies = false;
      // For versions above 3 the context is asked whether memory rows exist. Older images carry
      // the values themselves and need one positive value among 1 to 50 of the first memory.
      if (image->Version > 3) {
        qualifies = c_.rowFormHasMemories && c_.rowFormHasMemories(session, side);
      } else {
        const auto& first = image->MemoryParams[side][0];
        qualifies = std::any_of(first.begin() + 1, first.begin() + 51, [](int32_t v) { return v > 0; });
      }
      if (!qualifies) continue;
      lu_session->addItem(QString::fromStdString(session.dateText));
      // Kept so that LoadSessionForRestore can find the value by the text shown; after the move,
      // session must not be read again.
      sessions_.push_back(std::move(session));
    }
  }
  lu_session->setCurrentIndex(0);
  // The label entry counts as one, so only a second entry means that a session was found.
  sessionsListed_ = lu_session->count() > 1;
  btn_db->setVisible(sessionsListed_);
}

bool TManageMemsFrm::SessionChosen() const {
  return s_.FeatureSwitch(78) && lu_session->count() > 0 && lu_session->currentIndex() > 0 &&
         lu_session->currentText().toStdString() != s_.SessionDateText;
}

void TManageMemsFrm::ShowError(const std::string& text) {
  if (c_.showError)
    c_.showError(text);
  else
    ui::MessDlg(QString::fromStdString(text), ui::DialogType::Error, ui::mbOK);
}

void TManageMemsFrm::btn_cancelncloseClick() {
  result_.cancelled = true;
  reject();
}

// ---------------------------------------------------------------- apply

void TManageMemsFrm::ProgramMemoryIfFitting(int memory, bool showWait) {
  // Works on CurrentSide, so a caller handling another side must have switched it first. Sides
  // outside form codes 1 to 59 are skipped without a message.
  const int side = s_.CurrentSide;
  if (!FormCode1to59(side)) return;
  // A failed burn has been reported by the link (message 37 and its Retry);
  // the apply goes on with the next memory.
  c_.engine->BurnMemory(side, memory, showWait);
}

bool TManageMemsFrm::LoadSessionForRestore() {
  const std::string text = lu_session->currentText().toStdString();
  const int side = s_.CurrentSide;
  // The reason shown if no listed session carries the chosen text; a failure further down replaces
  // it.
  std::string why = "no such session";
  for (const StoredSession& session : sessions_) {
    if (session.dateText != text) continue;
    try {
      // Checked again, this time against the client's name and the session's date, which ImageOf
      // leaves empty.
      CheckStoredSessionValue(session.value, s_.ClientDisplayName, session.dateText);
      const auto image = ImageOf(session.value);
      if (!image) throw std::runtime_error("it holds no values");
      // Newer sessions are loaded for this side by the context. An older image supplies the
      // parameters of all sides at once.
      if (image->Version > 3) {
        if (c_.loadOtherSessionMemories) c_.loadOtherSessionMemories(session, side);
      } else {
        s_.OtherSessionParams = image->MemoryParams;
      }
      return true;
    } catch (const std::exception& e) {
      why = e.what();
    }
    break;
  }
  ShowError("The session of " + text + " cannot be restored: " + why);
  return false;
}

void TManageMemsFrm::ApplyActiveMemories() {
  const int s = s_.CurrentSide;
  // Both counts are taken before field 0 is overwritten, since the loop below works on the
  // difference between them.
  const int oldCount = Field(s, 0), newCount = MemsIndex() + 1;
  const int form = s_.ProductFormCode[s];
  // A count the side cannot hold is never stored (one to its last memory).
  if (newCount < 1 || newCount > std::min<int>(s_.LastMemoryIndex[s] + 1, 4)) return;
  FieldRef(s, 0) = newCount;
  bool optionsChanged = false;
  bool program = newCount != oldCount;
  // A hidden option cannot count as changed by itself, but once a shown one differs both fields
  // are written.
  if ((!cb_atc->isHidden() && Field(s, 1) != atcChoice_) || (!cb_AP->isHidden() && Field(s, 2) != apChoice_)) {
    FieldRef(s, 1) = atcChoice_;
    FieldRef(s, 2) = apChoice_;
    optionsChanged = true;
    program = true;
    if (newCount != oldCount && form == 253) program = false;
  }
  // The wait window goes away however the work ends.
  struct WaitShown {
    MemoryEngine* engine;
    ~WaitShown() { engine->HideWait(); }
  } wait{c_.engine};
  if (program) {
    s_.SideSelection = {s == 0, s == 1};
    // Only a connected side shows the wait window; the guard above calls HideWait in either case.
    if (s_.SideState[s] > 0) c_.engine->ShowWait();
    for (int i = 0; i <= s_.LastMemoryIndex[s]; ++i) {
      if (newCount > oldCount) {
        // A growing count burns just the added memories: from 2 to 4 that is indexes 2 and 3.
        if (i >= oldCount && i < newCount) {
          ProgramMemoryIfFitting(i, false);
          if (form == 253) break;
        }
      } else if (newCount < oldCount || optionsChanged_ == 1) {
        // A falling count resets the dropped memories: from 4 to 2 that is indexes 2 and 3. A
        // changed option resets each index up to the side's last one.
        if ((i >= newCount && i < oldCount) || optionsChanged_ == 1) {
          // For these form codes value 6 of the first memory holds a memory index; it is set to -1
          // when the memory it points to is reset.
          if (form >= 99 && form <= 105 && s_.WorkParams[s][0][6] == i) s_.WorkParams[s][0][6] = -1;
          // The product must not stay on a memory that is about to go: with a new count of 2,
          // current index 2 exceeds 1 and memory 0 is selected.
          if (FormCode1to59(s) && (s_.CurrentMemory[s] > newCount - 1 || optionsChanged_ == 1))
            c_.engine->SelectMemory(s, 0);
          c_.engine->InitSideParams(s, i);
          // The product holds memory 0 now; a memory kept burns its own values.
          if (optionsChanged_ == 1 && FormCode1to59(s)) c_.engine->TransferToProduct(s, i);
          ProgramMemoryIfFitting(i, false);
          if (form == 253) break;
        }
      } else if (optionsChanged && i == 3 && FormCode1to59(s) && newCount < 3) {
        c_.engine->TransferToProduct(s, 3);
        ProgramMemoryIfFitting(3, false);
      }
    }
  }
  // The loop may have left another memory's values in the product, so the current memory is
  // transferred last.
  if (FormCode1to59(s)) c_.engine->TransferToProduct(s, s_.CurrentMemory[s]);
  c_.engine->ProcessMessages();
}

void TManageMemsFrm::RestoreMemories() {
  const int s = s_.CurrentSide;
  const int cur = s_.CurrentMemory[s];
  const bool progAll = cb_progall->isChecked();
  // A box can be checked and hidden at once, so both are tested before its memory is touched.
  auto checked = [this](int i) { return RestoreBoxes[i]->isChecked() && !RestoreBoxes[i]->isHidden(); };
  if (btn_read->isChecked()) {
    for (int i = 0; i < 5; ++i) {
      if (!checked(i)) continue;
      s_.WorkParams[s][i] = s_.DeviceParams[s][i];
      // The current memory waits until after the loop, so that the product ends up holding its
      // values and not those of another memory.
      if (i != cur) {
        c_.engine->TransferToProduct(s, i);
        if (progAll) ProgramMemoryIfFitting(i, true);
      }
    }
    // The limit of 5 guards the index into the restore boxes before checked() uses it.
    if (cur < 5 && checked(cur) && FormCode1to59(s)) {
      c_.engine->TransferToProduct(s, cur);
      c_.engine->WriteSideToDevice(s);
    }
    // Puts back the memory that was current at the start, whatever the engine calls did to the
    // field.
    s_.CurrentMemory[s] = static_cast<int16_t>(cur);
  } else if (btn_db->isChecked()) {
    // Without a chosen stored session the values come from the baseline of the open one.
    const ParamTable* source = &s_.BaselineParams;
    if (s_.FeatureSwitch(78) && lu_session->count() > 0 &&
        lu_session->currentText().toStdString() != s_.SessionDateText && lu_session->currentIndex() > 0) {
      // Loaded for every side before the apply changed anything.
      source = &s_.OtherSessionParams;
    }
    for (int i = 0; i < 5; ++i) {
      if (!checked(i)) continue;
      s_.WorkParams[s][i] = (*source)[s][i];
      if (progAll) {
        c_.engine->TransferToProduct(s, i);
        ProgramMemoryIfFitting(i, true);
      }
    }
    // Ends on the current memory even if it was not restored itself, as burning may have put
    // others into the product.
    c_.engine->TransferToProduct(s, cur);
    if (cur < 5 && checked(cur) && FormCode1to59(s)) {
      c_.engine->TransferToProduct(s, cur);
      c_.engine->WriteSideToDevice(s);
    }
    s_.CurrentMemory[s] = static_cast<int16_t>(cur);
  } else if (btn_defaults->isChecked() && FormCode1to59(s)) {
    for (int i = 0; i < 5; ++i) {
      // A disabled box is skipped here as well, because FormShow's later call of rg_sidesClick can
      // disable a box that is still checked.
      if (!checked(i) || !RestoreBoxes[i]->isEnabled()) continue;
      c_.engine->SetupSideDefaults(s, i);
      if (i != cur) c_.engine->TransferToProduct(s, i);
    }
    c_.engine->TransferToProduct(s, cur);
    if (cur < 5 && checked(cur)) {
      // The side's forms are refreshed with the new defaults before the side is written to the
      // device.
      c_.engine->RefreshSideForms();
      c_.engine->WriteSideToDevice(s);
    }
  }
}

void TManageMemsFrm::btn_applyClick() {
  const int page = pg_ctrl->currentIndex();
  // Raised only for the copy and restore pages, and lowered on each way out of this method, so it
  // does not outlast the apply.
  if (page != kPageActive) s_.BurnFlag = cb_progall->isChecked();
  result_.appliedBoth = result_.appliedOther = false;
  const int current = s_.CurrentSide;
  // Runs `work` with CurrentSide switched to the side, then back.
  auto onSide = [this, current](int side, const std::function<void()>& work) {
    s_.CurrentSide = static_cast<uint8_t>(side);
    try {
      work();
    } catch (...) {
      // Put back before the error travels on; the handler further down closes the window, and the
      // fitting screen must not be left on the wrong side.
      s_.CurrentSide = static_cast<uint8_t>(current);
      throw;
    }
    s_.CurrentSide = static_cast<uint8_t>(current);
  };
  // The sides the active and restore pages work on, the current one first.
  std::vector<int> targets;
  const int chosen = ChosenSide();
  if (sideEntries_.size() < 2 || chosen == current)
    targets = {current};
  else if (chosen == kBoth)
    targets = {current, FittingState::OtherSide[current]};
  else
    targets = {chosen};
  auto sides = [&](const std::function<void(int)>& work) {
    // Set before the work starts, so the result names the sides even if the work fails halfway.
    result_.appliedBoth = targets.size() == 2;
    result_.appliedOther = targets.size() == 1 && targets[0] != current;
    for (int side : targets) onSide(side, [&] { work(side); });
  };
  if (page == kPageRestore && btn_db->isChecked() && SessionChosen()) {
    bool loaded = true;
    // All targets are loaded before anything is changed, so a session that fails for the second
    // side leaves the first untouched. After one failure the remaining sides are not tried, which
    // gives a single message.
    for (int side : targets) onSide(side, [&] { loaded = loaded && LoadSessionForRestore(); });
    if (!loaded) {
      s_.BurnFlag = false;
      return;  // nothing applied; the window stays open
    }
  }
  try {
    ApplyPage(page, current, sides, onSide);
  } catch (const std::exception& e) {
    // What was applied stays applied; the fitting screen shows it.
    ShowError(e.what());
  }
  // A count change alone gives 0, the page's index; an option click on a side with form code 1 to
  // 59 adds 1.
  result_.applyKind = page + optionsChanged_;
  s_.BurnFlag = false;
  accept();
}

void TManageMemsFrm::ApplyPage(int page, int current, const std::function<void(const std::function<void(int)>&)>& sides,
                               const std::function<void(int, const std::function<void()>&)>& onSide) {
  if (page == kPageActive) {
    // The side argument is ignored because ApplyActiveMemories reads CurrentSide, which the
    // wrapper has already switched.
    sides([this](int) { ApplyActiveMemories(); });
  } else if (page == kPageCopy) {
    // The copy page has its own choice of sides and ignores the side entries at the top of the
    // window.
    const int target = copyToSide_;
    result_.appliedOther = target != current;
    onSide(target, [&] {
      const int cur = s_.CurrentMemory[target];
      int from = 0;
      for (int i = 0; i < 5; ++i)
        if (FromButtons[i]->isChecked()) from = i;
      for (int t = 0; t < 5; ++t) {
        if (!ToBoxes[t]->isChecked() || (t == 4 && s_.ProductFormCode[target] != 253)) continue;
        // Value 0 of the fifth memory belongs to the target and is put back after the whole row
        // has been overwritten.
        const int32_t keep = s_.WorkParams[target][t][0];
        s_.WorkParams[target][t] = s_.WorkParams[copyFromSide_][from];
        if (t == 4) s_.WorkParams[target][t][0] = keep;
        // Other memories go through the product first; the current one follows after the loop so
        // that the product ends on it.
        if (t != cur) {
          c_.engine->TransferToProduct(target, t);
          if (cb_progall->isChecked()) ProgramMemoryIfFitting(t, true);
        }
      }
      if (FormCode1to59(target)) {
        c_.engine->TransferToProduct(target, cur);
        if (cur < 5 && ToBoxes[cur]->isChecked()) {
          c_.engine->TransferToProduct(target, cur);
          // The current memory is either burned or, without burning, only written to the device.
          if (cb_progall->isChecked())
            ProgramMemoryIfFitting(cur, true);
          else
            c_.engine->WriteSideToDevice(target);
        }
      }
      // A copy fills memories the target already has: its count stays.
      s_.CurrentMemory[target] = static_cast<int16_t>(cur);
    });
  } else {
    sides([this](int side) {
      s_.CommonSettingsPending[side] = true;
      RestoreMemories();
    });
  }
}

MemoriesResult ShowMemoryManager(MemoriesContext& context, MemoriesRequest request,
                                 const std::function<void(TManageMemsFrm&)>& run) {
  TManageMemsFrm form(context, request);
  // Called here so that the state is set up on both paths, including when `run` drives the window
  // and exec is not used.
  form.FormShow();
  if (run)
    run(form);
  else
    form.exec();
  MemoriesResult r = form.Result();
  // Anything but an accepted window counts as cancelled, such as Escape or a `run` that did not
  // apply, even though btn_cancelncloseClick was not called.
  if (form.result() != QDialog::Accepted) r.cancelled = true;
  return r;
}

void BindStoredSessions(MemoriesContext& context, store::Tdm& dm, SessionStorage& storage,
                        std::function<std::string(double)> dateText) {
  // The default text is day, month and four-digit year with dots. A caller's own function must
  // give the same form as SessionDateText, or the current session is not recognised in the list.
  if (!dateText) {
    dateText = [](double when) {
      const store::CivilDate d = store::DecodeDate(when);
      char text[16];
      std::snprintf(text, sizeof text, "%02d.%02d.%04d", d.day, d.month, d.year);
      return std::string(text);
    };
  }
  // The functions stored in the context refer to dm and storage, so both must outlive it.
  context.storedSessions = [&dm, dateText] {
    std::vector<StoredSession> out;
    const store::Value client = dm.Table("newclient_").Get("clientidno");
    auto rows = store::Dataset::CloneCursor(dm.Table("clientdata_"), "memories_sessions");
    rows->SetIndexFieldNames("clientidno;sessdate_asfloat");
    // The range fixes only the client, the first index field, so all the client's sessions come in
    // order of their date value.
    rows->SetRange({client});
    for (rows->First(); !rows->Eof(); rows->Next()) {
      // A value that is not text becomes an empty one, which ImageOf turns into nothing, so the
      // session is not listed.
      const std::string& bytes = rows->Get("patientdata").IsText() ? rows->Get("patientdata").Text() : std::string();
      // Two date columns are used: one is the key to find the row again, the other is the source
      // of the text shown.
      out.push_back({rows->Get("sessdate_asfloat").AsFloat(), dateText(rows->Get("sessiondate").AsFloat()),
                     std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    return out;
  };
  context.rowFormHasMemories = [&dm](const StoredSession& session, int side) {
    if (!dm.TableFileExists("newdata_")) return false;
    // The table is loaded at the first session that needs it, not when the context is bound.
    if (!dm.Files().IsBound(dm.Table("newdata_"))) dm.LoadTable("newdata_");
    const TSessionHeader header = DecodeSessionHeader(session.value);
    auto rows = store::Dataset::CloneCursor(dm.Table("newdata_"), "memories_rows");
    rows->SetIndexFieldNames("clientidno;SideID;TypeID");
    return rows->FindKey({dm.Table("newclient_").Get("clientidno"), header.SideID.at(side), 200});
  };
  context.loadOtherSessionMemories = [&dm, &storage](const StoredSession& session, int side) {
    store::Dataset& clone = dm.Table("clonedata_");
    // The storage call is given only the side, so the table has to stand on the session's row
    // before it.
    if (clone.Locate("clientidno;sessdate_asfloat", {dm.Table("newclient_").Get("clientidno"), session.when}))
      storage.LoadOtherSessionMemories(side);
  };
}

MemoriesResult ManageMemories(MemoriesServices& services, MemoriesRequest request,
                              const std::function<void(TManageMemsFrm&)>& run) {
  // Both engines live on the stack and the context keeps a bare pointer to one, which holds
  // because the window is finished before this function returns.
  LinkMemoryEngine onLink(*services.link, *services.panels);
  DeviceWorkEngine onWorker(onLink, services.runDeviceWork);
  MemoriesContext context;
  context.state = services.state;
  // Without a runner for device work the calls go straight to the link; with one they pass through
  // the wrapper around the same link engine.
  context.engine = services.runDeviceWork ? static_cast<MemoryEngine*>(&onWorker) : &onLink;
  context.label = services.label;
  context.controllerName = services.controllerName;
  context.sideColors = services.sideColors;
  context.applySideSkin = services.applySideSkin;
  context.extraProgramActive = services.extraProgramActive;
  // Without both services no session source is bound, and the session list stays at its label
  // entry.
  if (services.dm && services.sessions) BindStoredSessions(context, *services.dm, *services.sessions);
  FittingState& s = *services.state;
  // Mutes the handlers while the window is built; FormShow lifts it.
  s.UpdatingControls = true;
  MemoriesResult result;
  try {
    result = ShowMemoryManager(context, request, run);
  } catch (...) {
    // An error while building the window could come before FormShow clears the flag, and a flag
    // left set would keep handlers muted afterwards.
    s.UpdatingControls = false;
    throw;
  }
  s.UpdatingControls = false;
  return result;
}

}  // namespace fitting::memories
