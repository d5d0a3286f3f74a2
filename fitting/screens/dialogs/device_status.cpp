/*
 * Builds a window with one panel per side, fills it from the fitting state and turns clicks into
 * memory counts, programs and device codes in that same state. Both sides are built before either
 * is set up, because the set-up runs the click handlers and these read the controls of both sides.
 * The three buttons record their answer, raise closing_ and call accept; done refuses to close
 * without that flag and otherwise lets FormClose complete the result. DeviceStatusPrompt keeps the
 * window alive for one question and returns a copy of that result.
 */
#include "dialogs/device_status.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "store/data_module.h"
#include "targets.h"
#include "texts/texts.h"
#include "texts/translate_form.h"
#include "ui/message_box.h"

namespace fitting::screens {

namespace {

constexpr int kPictureLanguage = 69;       // the pictures' own key in the picture table
// Indexed by the kind given to ShowOptionPicture, so the order must match the 0, 1 and 2 that
// rb_DevClick and rb_NoneClick pass.
constexpr int kPictures[] = {84, 99, 83};  // device, simulated, none
constexpr int kProgramLabels[] = {940, 941, 942, 943, 944};
constexpr int kDefaultSimulated[] = {7, 6, 52};  // model, technology, circuit
constexpr int kCircuitNameOnTheRight = 49;

// Made on first use and shared by every prompt; an empty runner means the modal loop.
DeviceStatusRunner& Runner() {
  static DeviceStatusRunner runner;
  return runner;
}

QString Label(texts::Texts& t, int id) { return QString::fromStdString(t.GetLabelText(id)); }

// The parent owns the new widget, so nothing here deletes it.
template <class W>
W* Make(QWidget* parent, const char* name, QRect geometry) {
  auto* w = new W(parent);
  w->setObjectName(name);
  w->setGeometry(geometry);
  return w;
}

// Left controls carry L or l where the right ones carry R or r.
QByteArray Name(const char* left, int side) {
  QByteArray n(left);
  // For side 1 "lrb_qf" becomes "rrb_qf", "pnl_L" becomes "pnl_R" and "ImgL_" becomes "ImgR_".
  // Side 0 keeps the name as given.
  if (side == 1) {
    if (n.startsWith("l")) n[0] = 'r';
    n.replace("Left", "Right");
    if (n.endsWith("L")) n[n.size() - 1] = 'R';
    if (n.endsWith("L_")) n[n.size() - 2] = 'R';
  }
  return n;
}

}  // namespace

void SetDeviceStatusRunner(DeviceStatusRunner runner) { Runner() = std::move(runner); }

// s_ is bound through c_, because the parameter has been moved from by then; c_ must therefore
// stay declared before s_. Construction already writes to the state: it resets the quick fit
// programs, and a side preset to quick fit gets its memory count.
Tfrm_DevStat::Tfrm_DevStat(DeviceStatusContext context, QWidget* owner)
    : QDialog(owner), c_(std::move(context)), s_(c_.state) {
  setObjectName("frm_DevStat");
  // No border icons: only the three buttons close the window.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  setFixedSize(780, 640);
  pnl_top = Make<QWidget>(this, "pnl_top", {0, 0, 780, 40});
  cb_binfit = Make<QCheckBox>(pnl_top, "cb_binfit", {10, 10, 220, 22});
  cb_binfit->setProperty("tag", 36);
  cb_prevuser = Make<QCheckBox>(pnl_top, "cb_prevuser", {240, 10, 220, 22});
  cb_prevuser->setProperty("tag", 675);
  cb_SSD = Make<QCheckBox>(pnl_top, "cb_SSD", {470, 10, 240, 22});
  cb_SSD->setProperty("tag", 1050);
  connect(cb_binfit, &QCheckBox::clicked, this, [this] { cb_binfitClick(); });
  connect(cb_prevuser, &QCheckBox::clicked, this, [this] { cb_prevuserClick(); });
  connect(cb_SSD, &QCheckBox::clicked, this, [this] { cb_SSDClick(); });
  for (int side = 0; side < 2; ++side) BuildSide(side);
  btn_Retry = Make<QPushButton>(this, "btn_Retry", {20, 596, 180, 32});
  btn_OKCounsel = Make<QPushButton>(this, "btn_OKCounsel", {300, 596, 180, 32});
  btn_OKFit = Make<QPushButton>(this, "btn_OKFit", {580, 596, 180, 32});
  connect(btn_Retry, &QPushButton::clicked, this, [this] { btn_RetryClick(); });
  connect(btn_OKCounsel, &QPushButton::clicked, this, [this] { btn_OKCounselClick(); });
  connect(btn_OKFit, &QPushButton::clicked, this, [this] { btn_OKFitClick(); });
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(500);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, [this] {
    if (c_.hideWaitIndicator) c_.hideWaitIndicator();
    Timer1->stop();
  });

  // Creation.
  pnl_top->hide();
  // Must come before SetUpSide, which can overwrite the state's count through rg_ptypeClick.
  // btn_OKFitClick puts the saved count back for a side that does not leave with a quick fit.
  for (int side = 0; side < 2; ++side) savedMemoryCount_[side] = s_.SessionImage.SideDeviceInfo[side][0];
  // -1 marks a memory without a quick fit program. Only btn_OKFitClick fills these in, so the
  // other two buttons hand back -1 throughout.
  for (auto& side : s_.QuickFitPrograms) side.fill(-1);
  for (const Side& side : sides_) {
    for (int k = 0; k < 4; ++k) {
      // The first memory has to have a program, so only the later lists begin with an empty entry.
      // That gives them 6 entries instead of 5 and moves each program up by one index, which
      // UpdateProgramHint and btn_OKFitClick allow for.
      if (k > 0) side.lists[k]->addItem(QString());
      for (int id : kProgramLabels) side.lists[k]->addItem(Label(c_.texts, id));
    }
  }
  setWindowTitle(Label(c_.texts, 927));
  // The counsel button shows the fit picture after read-both.
  btn_OKCounsel->setProperty("imageIndex", c_.afterReadChoice == 99 ? 3 : 1);
  btn_OKFit->setProperty("imageIndex", 3);
  // A side that is not selected loses its panel but is still set up below, so UpdateFitButton and
  // FormClose find valid radio buttons for it.
  for (int side = 0; side < 2; ++side) sides_[side].pnl->setVisible(s_.SideSelection[side]);
  btn_Retry->setText(Label(c_.texts, 924));
  btn_OKCounsel->setText(Label(c_.texts, 925));
  btn_OKFit->setText(Label(c_.texts, 926));
  // Needs the lists filled, since rg_ptypeClick selects entries in them by index.
  for (int side = 0; side < 2; ++side) SetUpSide(side);
}

// Creates and wires the controls of one side without reading the state; SetUpSide fills them in
// later. The handlers capture the side number and look the controls up again when they run.
void Tfrm_DevStat::BuildSide(int side) {
  Side& u = sides_[side];
  // The right ear stands on the left, in red; the left ear on the right, in blue.
  const int x = side == 1 ? 10 : 395;
  const char* frame = side == 1 ? "#C00000" : "#1F5C99";
  const char* caption = side == 1 ? "#800000" : "#3399CC";
  u.pnl = Make<QFrame>(this, Name("pnl_L", side), {x, 44, 375, 544});
  u.pnl->setFrameShape(QFrame::Box);
  // The object name in the selector keeps the border on the panel itself: a QLabel is a QFrame too
  // and would otherwise get one.
  u.pnl->setStyleSheet(QString("QFrame#%1 { border: 2px solid %2; } QLabel, QGroupBox { color: %3; }")
                           .arg(u.pnl->objectName(), frame, caption));
  u.circ = Make<QLabel>(u.pnl, Name("lbl_LeftCirc", side), {10, 8, 355, 22});
  u.mod = Make<QLabel>(u.pnl, Name("lbl_LeftMod", side), {10, 30, 355, 22});
  u.img = Make<QLabel>(u.pnl, Name("ImgL_", side), {10, 60, 90, 90});
  u.img->setScaledContents(true);
  u.dev = Make<QRadioButton>(u.pnl, Name("rb_DevL", side), {106, 60, 265, 22});
  u.sim = Make<QRadioButton>(u.pnl, Name("rb_SimL", side), {106, 88, 265, 22});
  u.sim->setProperty("tag", 928);
  u.none = Make<QRadioButton>(u.pnl, Name("rb_NoneL", side), {106, 116, 265, 22});
  u.none->setProperty("tag", 920);
  u.details = Make<QLabel>(u.pnl, Name("lbl_DetailsL", side), {124, 110, 245, 22});
  u.details->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so eventFilter turns a mouse release on it into
  // lbl_DetailsClick.
  u.details->installEventFilter(this);
  u.prog = Make<QGroupBox>(u.pnl, Name("lrg_prog", side), {10, 164, 355, 60});
  u.prog->setProperty("tag", 889);
  u.qf = Make<QRadioButton>(u.prog, Name("lrb_qf", side), {10, 26, 140, 22});
  u.qf->setProperty("tag", 890);
  u.man = Make<QRadioButton>(u.prog, Name("lrb_man", side), {160, 26, 160, 22});
  u.man->setProperty("tag", 891);
  u.ptype = Make<QGroupBox>(u.pnl, Name("lgb_ptype", side), {10, 230, 355, 306});
  u.ptype->setProperty("tag", 898);
  u.adult = Make<QRadioButton>(u.ptype, Name("lrb_adult", side), {10, 26, 150, 22});
  u.adult->setProperty("tag", 892);
  u.adult->setChecked(true);
  u.ped = Make<QRadioButton>(u.ptype, Name("lrb_ped", side), {10, 52, 150, 22});
  u.ped->setProperty("tag", 893);
  u.demo = Make<QRadioButton>(u.ptype, Name("lrb_demo", side), {10, 78, 150, 22});
  u.demo->setProperty("tag", 894);
  u.demo->hide();
  u.fm = Make<QCheckBox>(u.ptype, Name("lcb_fm", side), {170, 26, 150, 22});
  u.fm->setProperty("tag", 944);
  u.fm->hide();
  // Has to exist before the lists are wired: their activated handlers copy the Side struct as it
  // stands then, with this pointer in it.
  u.mems = Make<QGroupBox>(u.ptype, Name("lrg_mems", side), {10, 106, 335, 50});
  for (int k = 0; k < 4; ++k) {
    u.memItems[k] =
        Make<QRadioButton>(u.mems, Name("lrg_mems", side) + "_" + QByteArray::number(k + 1), {10 + 72 * k, 20, 60, 22});
    u.memItems[k]->setText(QString::number(k + 1));
    connect(u.memItems[k], &QRadioButton::clicked, this, [this, side] { rg_memsClick(side); });
  }
  u.memItems[0]->setChecked(true);
  for (int k = 0; k < 4; ++k) {
    u.lists[k] = Make<QComboBox>(u.ptype, Name("llu", side) + QByteArray::number(k + 1), {10, 164 + 34 * k, 335, 26});
    QComboBox* list = u.lists[k];
    // This signal follows changes made by code as well as by the user. The activated signal below
    // comes from the user alone, so the presets of rg_ptypeClick do not move the focus.
    connect(list, &QComboBox::currentIndexChanged, this, [this, list] { UpdateProgramHint(list); });
    // Choosing a program hands the focus back to the memory count.
    connect(list, &QComboBox::activated, this, [u] { u.mems->setFocus(); });
  }
  // Each choice its own group: radio buttons of one parent would also take
  // in those of the groups inside it.
  auto group = [this](std::initializer_list<QAbstractButton*> buttons) {
    auto* g = new QButtonGroup(this);
    for (QAbstractButton* b : buttons) g->addButton(b);
  };
  group({u.dev, u.sim, u.none});
  group({u.qf, u.man});
  group({u.adult, u.ped, u.demo});
  group({u.memItems[0], u.memItems[1], u.memItems[2], u.memItems[3]});
  // clicked is not emitted by setChecked. Code that checks one of these buttons itself must call
  // the handler too, as SetUpSide and lbl_DetailsClick do.
  connect(u.dev, &QRadioButton::clicked, this, [this, side] { rb_DevClick(side); });
  connect(u.sim, &QRadioButton::clicked, this, [this, side] { rb_DevClick(side); });
  connect(u.none, &QRadioButton::clicked, this, [this, side] { rb_NoneClick(side); });
  connect(u.qf, &QRadioButton::clicked, this, [this, side] { rg_progClick(side, sides_[side].qf); });
  connect(u.man, &QRadioButton::clicked, this, [this, side] { rg_progClick(side, sides_[side].man); });
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(u.adult), static_cast<QAbstractButton*>(u.ped),
                             static_cast<QAbstractButton*>(u.demo), static_cast<QAbstractButton*>(u.fm)})
    connect(b, &QAbstractButton::clicked, this, [this, side] { rg_ptypeClick(side); });
}

// Shows what the state holds for one side and picks its first choice: the connected device when
// SideState is not 0, else none. The click handlers are run by hand so that pictures, groups and
// lists match that choice.
void Tfrm_DevStat::SetUpSide(int side) {
  Side& u = sides_[side];
  const bool device = s_.SideState[side] != 0;
  u.prog->setVisible(device);
  const auto& codes = s_.SessionImage.DeviceCodes[side];
  if (device) {
    const std::string circuit = ItemName(3, codes[2]);
    const auto bracket = circuit.find('(');
    // The name is cut at its first bracket. Without one, find gives npos and substr keeps the
    // whole name, which the next line then limits to 49 bytes on the right side only.
    std::string shown = circuit.substr(0, bracket);
    if (bracket == std::string::npos && side == 1) shown = circuit.substr(0, kCircuitNameOnTheRight);
    u.circ->setText(QString::fromStdString(shown));
    u.mod->setText(QString::fromStdString(ItemName(2, codes[1]) + " - " + ItemName(1, codes[0])));
    u.dev->setChecked(true);
    rb_DevClick(side);
    // Quick fit is preselected only when memory 0 is not in use and the side has an audiogram; in
    // the other cases the side starts on manual.
    const bool fitted = s_.MemoryInUse(side, 0, false, true);
    const bool audiogram =
        HasAudiogram(s_.SessionImage.Audiogram, s_.CompanyIdNo, s_.SessionImage.ClientFlags, side, false);
    (fitted || !audiogram ? u.man : u.qf)->setChecked(true);
    // Remembered so that rg_progClick can warn when the user moves such a side to quick fit.
    startedManual_[side] = u.man->isChecked();
    // rb_DevClick has just shown the patient group along with the program group; with manual
    // chosen it goes away again.
    u.ptype->setVisible(u.qf->isChecked());
    if (u.qf->isChecked()) rg_ptypeClick(side);
  } else {
    u.circ->setText(Label(c_.texts, 922 + side));
    u.mod->setText(Label(c_.texts, 2115));
    u.ptype->hide();
  }
  const auto& baseline = s_.BaselineDeviceCodes[side];
  // Without a baseline circuit the text names model 7, the model btn_OKFitClick gives a simulated
  // side that has no codes.
  u.details->setText(QString::fromStdString(ItemName(1, baseline[2] != 0 ? baseline[0] : 7)));
  const std::string& serial = side == 0 ? s_.SerialNoL : s_.SerialNoR;
  u.dev->setText(Label(c_.texts, 921) + " - " + Label(c_.texts, 39) + ": " + QString::fromStdString(serial));
  u.none->hide();
  if (!device) {
    // Checked before the handler runs, because UpdateFitButton looks at this button to tell
    // whether the side is empty.
    u.none->setChecked(true);
    rb_NoneClick(side);
    // None takes the place of the device button, which is hidden just after; the two are not
    // offered together.
    u.none->move(u.dev->pos());
    u.none->show();
    u.dev->hide();
  }
}

std::string Tfrm_DevStat::ItemName(int type, int id) {
  return c_.itemName ? c_.itemName(type, id) : c_.dm.GetItemName(type, id);
}

void Tfrm_DevStat::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A later show must not restart the timer or translate again.
  if (shownOnce_) return;
  shownOnce_ = true;
  Timer1->start();
  texts::TranslateForm(c_.texts, this, {});
  // Both sides get 2 in entry 8 where it was 0. This waits for the first show, so a runner that
  // never shows the window leaves the codes as they were.
  for (auto& codes : s_.SessionImage.DeviceCodes)
    if (codes[8] == 0) codes[8] = 2;
  UpdateFitButton();
}

// Serves both the device and the simulated button. Choosing simulated hides the program group, and
// a hidden program group counts as no quick fit in rg_progClick and btn_OKFitClick.
void Tfrm_DevStat::rb_DevClick(int side) {
  Side& u = sides_[side];
  UpdateFitButton();
  if (u.dev->isChecked())
    ShowOptionPicture(side, 0);
  else if (u.sim->isChecked())
    ShowOptionPicture(side, 1);
  u.prog->setVisible(u.dev->isChecked());
  // isHidden tells whether the group itself was hidden. isVisible would be false for everything
  // while the window is not yet shown, as it is during SetUpSide.
  u.ptype->setVisible(!u.prog->isHidden());
}

void Tfrm_DevStat::rb_NoneClick(int side) {
  UpdateFitButton();
  ShowOptionPicture(side, 2);
}

void Tfrm_DevStat::lbl_DetailsClick(int side) {
  Side& u = sides_[side];
  if (!u.sim->isEnabled()) return;
  u.sim->setChecked(true);
  rb_DevClick(side);
}

// When the row is missing or the image cannot be loaded, the former picture and its id both stay,
// so ShownPicture keeps telling what is on screen.
void Tfrm_DevStat::ShowOptionPicture(int side, int kind) {
  store::Dataset& pictures = c_.dm.Table("tcds_");
  // FindKey matches its values against these fields in this order, so the index has to be set
  // first.
  pictures.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;graphicIDNo");
  if (!pictures.FindKey({s_.CompanyIdNo, kPictureLanguage, kPictures[kind]})) return;
  const std::string blob = pictures.Get("image").AsString();
  QPixmap picture;
  if (blob.empty() ||
      !picture.loadFromData(reinterpret_cast<const uchar*>(blob.data()), static_cast<uint>(blob.size()), "PNG"))
    return;
  sides_[side].img->setPixmap(picture);
  shownPicture_[side] = kPictures[kind];
}

// The fit button needs one usable side: left on none and right on a device enables it, both on
// none disables it. A side whose device and simulated buttons are both disabled counts as empty
// too.
void Tfrm_DevStat::UpdateFitButton() {
  auto empty = [this](const Side& u) { return u.none->isChecked() || (!u.dev->isEnabled() && !u.sim->isEnabled()); };
  btn_OKFit->setEnabled(!(empty(sides_[0]) && empty(sides_[1])));
}

// Moving to quick fit can first bring the warning and then the question about the audiogram. A
// refusal checks manual again.
void Tfrm_DevStat::rg_progClick(int side, QRadioButton* sender) {
  Side& u = sides_[side];
  if (u.prog->isHidden()) return;
  if (sender == u.qf) {
    if (startedManual_[side]) {
      if (c_.warn)
        c_.warn(103);
      else
        ui::MessDlg(QString::fromStdString(c_.texts.GetMessageText(103)), ui::DialogType::Warning, ui::mbOK);
    }
    if (c_.confirmMissingAudiogram && !c_.confirmMissingAudiogram(side)) {
      u.man->setChecked(true);
      u.man->setFocus();
    }
  }
  // Reads the button again instead of the sender, since a refused question has put the side back
  // on manual by now.
  u.ptype->setVisible(u.qf->isChecked());
  if (u.qf->isChecked()) rg_ptypeClick(side);
}

// Presets count, programs and the extra check box from the patient type. Each click here replaces
// programs the user had picked in the lists that are set.
void Tfrm_DevStat::rg_ptypeClick(int side) {
  Side& u = sides_[side];
  u.fm->setVisible(!u.demo->isChecked());
  const bool fm = u.fm->isChecked();
  // One memory for ped and demo, whatever fm says; an adult gets 3 with fm and 2 without.
  const int count = u.ped->isChecked() || u.demo->isChecked() ? 1 : fm ? 3 : 2;
  u.memItems[count - 1]->setChecked(true);
  s_.SessionImage.SideDeviceInfo[side][0] = count;
  auto set = [&](int list, int index) { u.lists[list]->setCurrentIndex(index); };
  // An adult gets index 0 in the first list and index 2 in the second, which are programs 0 and 1
  // once the empty entry is taken off. With fm the third list's index 5 is program 4, and the
  // fourth goes to its empty entry.
  if (u.adult->isChecked()) {
    u.fm->setText(Label(c_.texts, 944));
    u.fm->move(u.adult->x() + 160, u.adult->y());
    set(0, 0);
    set(1, 2);
    if (fm) {
      set(2, 5);
      set(3, 0);
    }
  } else if (u.ped->isChecked()) {
    u.fm->setText(Label(c_.texts, 895));
    // The one fm box serves both types, so it moves beside the chosen button and changes its
    // caption.
    u.fm->move(u.ped->x() + 160, u.ped->y());
    set(0, fm ? 3 : 2);
  } else if (u.demo->isChecked()) {
    for (int k = 0; k < 4; ++k) set(k, 0);
  }
  // setChecked above did not run the handler, so the lists are shown or hidden here.
  rg_memsClick(side);
  // setCurrentIndex signals only a changed index; this also refreshes the hints of lists that kept
  // theirs.
  for (const Side& each : sides_)
    for (QComboBox* list : each.lists) UpdateProgramHint(list);
}

// Counts from 0, so item 2 means three memories.
int Tfrm_DevStat::MemoryItem(int side) const {
  for (int k = 0; k < 4; ++k)
    if (sides_[side].memItems[k]->isChecked()) return k;
  return 0;
}

// Hidden lists keep their selection, but btn_OKFitClick stops at the memory count and does not
// store them.
void Tfrm_DevStat::rg_memsClick(int side) {
  const int item = MemoryItem(side);
  for (int k = 0; k < 4; ++k) sides_[side].lists[k]->setVisible(k <= item);
}

void Tfrm_DevStat::UpdateProgramHint(QComboBox* list) {
  // The same program gives the same hint in every list: index 0 of the 5-entry list and index 1 of
  // a 6-entry list both give 4801. The empty entry gives 4800.
  const int id = 4800 + list->currentIndex() + (list->count() != 6 ? 1 : 0);
  list->setToolTip(QString::fromStdString(c_.texts.GetMessageText(id)));
}

// Writes the counts first, because the program loop below uses them as its limit.
void Tfrm_DevStat::btn_OKFitClick() {
  for (int side = 0; side < 2; ++side) {
    const Side& u = sides_[side];
    s_.SessionImage.SideDeviceInfo[side][0] =
        u.qf->isChecked() && !u.prog->isHidden() ? MemoryItem(side) + 1 : savedMemoryCount_[side];
  }
  result_.afterReadChoice = 3;
  for (int side = 0; side < 2; ++side) {
    auto& codes = s_.SessionImage.DeviceCodes[side];
    // Only a simulated side without a circuit gets the default codes. This has to precede accept,
    // since FormClose may take them over as the baseline.
    if (sides_[side].sim->isChecked() && codes[2] == 0) {
      for (int i = 0; i < 3; ++i) codes[i] = static_cast<uint16_t>(kDefaultSimulated[i]);
      codes[8] = 3;
    }
  }
  // Index 2 in the second list is stored as 1, and its empty entry as -1, the same mark as a
  // memory never set.
  for (int side : {1, 0}) {
    const Side& u = sides_[side];
    if (u.prog->isHidden() || !u.qf->isChecked()) continue;
    for (int i = 0; i < s_.SessionImage.SideDeviceInfo[side][0] && i < 4; ++i)
      s_.QuickFitPrograms[side][i] = u.lists[i]->currentIndex() - (i > 0 ? 1 : 0);
  }
  // Must be raised before accept, whose call to done returns at once without it.
  closing_ = true;
  accept();
}

void Tfrm_DevStat::btn_OKCounselClick() {
  result_.afterReadChoice = 1;
  closing_ = true;
  accept();
}

// FormClose still runs on this way out, so the choices and codes are filled in beside the reread
// flag.
void Tfrm_DevStat::btn_RetryClick() {
  result_.reread = true;
  closing_ = true;
  accept();
}

// Refuses a close asked for by the window system until one of the buttons has raised closing_.
void Tfrm_DevStat::closeEvent(QCloseEvent* event) {
  if (!closing_) event->ignore();
}

bool Tfrm_DevStat::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease)
    for (int side = 0; side < 2; ++side)
      if (watched == sides_[side].details) lbl_DetailsClick(side);
  return QDialog::eventFilter(watched, event);
}

// accept ends here. FormClose goes first, so the result is complete before exec returns.
void Tfrm_DevStat::done(int result) {
  if (!closing_) return;
  FormClose();
  QDialog::done(result);
}

void Tfrm_DevStat::FormClose() {
  // The choice is 1 for the device, 2 for simulated and 0 for none.
  for (int side : {1, 0}) {
    const Side& u = sides_[side];
    const int mode = u.dev->isChecked() ? 1 : u.sim->isChecked() ? 2 : 0;
    result_.choice[side] = mode;
    auto& baseline = s_.BaselineDeviceCodes[side];
    const auto& session = s_.SessionImage.DeviceCodes[side];
    if (mode == 2) {
      // An empty baseline takes the session's codes, which makes the comparison below equal and
      // keeps the parameters. With baseline circuit 40 and session circuit 52 the side's rows are
      // zeroed instead, while the baseline codes stay.
      if (baseline[2] == 0) baseline = session;
      // Another circuit's settings mean nothing to this one.
      if (baseline[2] != session[2])
        for (ParamRow& row : s_.BaselineParams[side]) row.fill(0);
    }
    result_.detectedCodes[side] = baseline;
    result_.memoryCounts[side] = s_.SessionImage.SideDeviceInfo[side][0];
  }
  result_.quickFitPrograms = s_.QuickFitPrograms;
}

void Tfrm_DevStat::cb_binfitClick() { s_.SessionImage.Binaural = cb_binfit->isChecked() ? 1 : 0; }

void Tfrm_DevStat::cb_prevuserClick() {
  auto& flags = s_.SessionImage.ClientFlags;
  // Changes bit 0 alone: flags of 9 become 8 when the box is cleared.
  flags = static_cast<uint16_t>(cb_prevuser->isChecked() ? flags | 1u : flags & ~1u);
}

void Tfrm_DevStat::cb_SSDClick() {
  auto& flags = s_.SessionImage.ClientFlags;
  // Bit 3 alone, so flags of 1 become 9 when the box is ticked.
  flags = static_cast<uint16_t>(cb_SSD->isChecked() ? flags | 8u : flags & ~8u);
}

// Asks for a fresh context on each read and takes the side states from it, not from the argument.
// chosen_ is told after every answer, a reread included.
ui::DeviceStatusResult DeviceStatusPrompt::Run(const std::array<int32_t, 2>&) {
  Tfrm_DevStat window(context_(), owner_);
  if (Runner())
    Runner()(window);
  else
    window.exec();
  if (chosen_) chosen_(window.Result().afterReadChoice);
  return window.Result();
}

}  // namespace fitting::screens
