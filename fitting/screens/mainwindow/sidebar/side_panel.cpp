/*
 * Builds the navigation column once, in the constructor, and later moves, resizes and re-parents
 * it to suit the screen. Clicks on the buttons arrive through signals, those on the headings and
 * side pictures through eventFilter, and the handlers mostly pass the request on to the main
 * window. ShowSection is the centre: it blocks while it steps the sections to their new heights,
 * restacking them after each step, then marks the buttons that match the screen and moves the
 * panel into the window that should hold it. FormShow sets the collapsed heights those steps
 * normally start from.
 */
#include "mainwindow/sidebar/side_panel.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

#include "client_finder.h"
#include "mainwindow/mainfrm.h"
#include "texts/translate_form.h"
#include "ui/device_sinks.h"

namespace fitting::screens {

namespace {

// Halves to even, as every rounding of the program.
int RoundEven(double x) { return static_cast<int>(std::nearbyint(x)); }

// The side pictures: the side's letter on its colour.
QPixmap SidePicture(const QString& letter, const QColor& colour) {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(colour.darker(150));
  // The circle is inset by one pixel so that its outline stays inside the 32 pixel picture.
  painter.drawEllipse(QRectF(1, 1, 30, 30));
  QFont f = painter.font();
  f.setBold(true);
  f.setPixelSize(18);
  painter.setFont(f);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, letter);
  return p;
}

QPixmap GlyphPixmap(int glyph) { return QPixmap(QString(":/sidebar/sidebar-glyph%1.png").arg(glyph)); }

// One step of a section that opens or closes by a fifth of what is left;
// true once it has its end height.
bool StepByFifth(QWidget* section, int end) {
  // The step shrinks with the distance, so the movement slows toward the end. From 40 to 140 the
  // heights run 60, 76, 89, 99 and so on to 137, and the 17th call snaps to 140. At the smallest
  // distance that still steps, 4, the fifth is 0.8 and rounds to 1, so the height keeps moving.
  const int h = section->height();
  if (std::abs(h - end) <= 3) {
    section->setFixedHeight(end);
    return true;
  }
  const int step = std::max(1, RoundEven(std::abs(h - end) / 5.0));
  section->setFixedHeight(h < end ? h + step : h - step);
  return false;
}

// Three pixels toward the end, from either side.
bool StepBy3(int& value, int end) {
  // Snapping inside the last three pixels keeps the value from stepping past the end and swinging
  // around it. From 58 to 40 it goes 55, 52, 49, 46, 43 and then 40.
  if (std::abs(value - end) <= 3) {
    value = end;
    return true;
  }
  value += value < end ? 3 : -3;
  return false;
}

}  // namespace

Tfrm_SidePanel2::Tfrm_SidePanel2(TMainFrm& main, ui::IPauser& pauser) : main_(main), pauser_(pauser) {
  setObjectName("frm_SidePanel2");
  setFixedSize(184, 679);
  // The height is fixed as well as set, because the animation later changes it through
  // setFixedHeight and reads it back with height().
  auto section = [this](const char* name, int top, int height) {
    auto* p = new QWidget(this);
    p->setObjectName(name);
    p->setAutoFillBackground(true);
    p->setGeometry(0, top, 184, height);
    p->setFixedHeight(height);
    return p;
  };
  auto label = [](QWidget* parent, const char* name, int tag, int help, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    l->setProperty("tag", tag);
    // For the Patients heading this number is also the section kind that lbl_PatientsClick reads
    // back and hands to ShowSection.
    l->setProperty("helpContext", help);
    l->setProperty("sideSection", true);
    l->setCursor(Qt::PointingHandCursor);
    l->setGeometry(8, 6, 170, 28);
    return l;
  };
  auto button = [](QWidget* parent, const char* name, int tag, int row, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    b->setProperty("tag", tag);
    // The property must agree with the icon set below it, since SetGlyph compares against the
    // property and skips the icon when they match.
    b->setProperty("glyph", 0);
    b->setIcon(GlyphPixmap(0));
    b->setIconSize({22, 22});
    b->setStyleSheet("text-align: left");
    // Rows are 31 pixels apart and start at 42, just below the 40 pixels of a collapsed section,
    // so collapsing hides them by clipping. Row 5 ends at 42 + 155 + 28 = 225, inside the 230 of
    // the open Fitting section.
    b->setGeometry(10, 42 + row * 31, 166, 28);
    return b;
  };
  pnl_Patient = section("pnl_Patient", 5, 140);
  lbl_Patients = label(pnl_Patient, "lbl_Patients", 2, 1, "Patients");
  btn_PFind = button(pnl_Patient, "btn_PFind", 11, 0, "Find");
  btn_PInfo = button(pnl_Patient, "btn_PInfo", 27, 1, "Client information");
  btn_Counsel = button(pnl_Patient, "btn_Counsel", 3, 2, "Counselling");
  pnl_DevStat = section("pnl_DevStat", 167, 58);
  lbl_DevStat = label(pnl_DevStat, "lbl_DevStat", 927, 2, "Device status");
  lbl_DevStat->setWordWrap(true);
  pnl_Fitting = section("pnl_Fitting", 235, 230);
  lbl_fitting = label(pnl_Fitting, "lbl_fitting", 5, 3, "Fitting");
  btn_InitialFit = button(pnl_Fitting, "btn_InitialFit", 282, 0, "Initial fit");
  btn_bands = button(pnl_Fitting, "btn_bands", 101, 1, "Bands");
  btn_filters = button(pnl_Fitting, "btn_filters", 103, 2, "Filters");
  btn_Features = button(pnl_Fitting, "btn_Features", 105, 3, "Features");
  btn_ManageMems = button(pnl_Fitting, "btn_ManageMems", 176, 4, "Memories");
  btn_Advanced = button(pnl_Fitting, "btn_Advanced", 177, 5, "Advanced");
  pnl_SaveClose = section("pnl_SaveClose", 494, 68);
  lbl_saveClose = label(pnl_SaveClose, "lbl_saveClose", 1230, 4, "Save and close");
  pnl_Right = new QWidget(this);
  pnl_Right->setObjectName("pnl_Right");
  pnl_Right->setProperty("tag", -10);
  pnl_Right->setGeometry(0, 568, 92, 41);
  pnl_Left = new QWidget(this);
  pnl_Left->setObjectName("pnl_Left");
  pnl_Left->setProperty("tag", -9);
  pnl_Left->setGeometry(92, 568, 92, 41);
  img_R = new QLabel(pnl_Right);
  img_R->setObjectName("img_R");
  img_R->setFixedSize(32, 32);
  img_L = new QLabel(pnl_Left);
  img_L->setObjectName("img_L");
  img_L->setFixedSize(32, 32);
  img_R->setPixmap(SidePicture("R", QColor(0xC8, 0x30, 0x30)));
  img_L->setPixmap(SidePicture("L", QColor(0x30, 0x50, 0xC8)));
  // The side buttons stand behind Save and Close unless counselling shows them.
  pnl_Right->lower();
  pnl_Left->lower();
  // Plain widgets and labels have no clicked signal, so their mouse releases are caught by the
  // filter. The side pictures are listed beside their panels because a release over a picture is
  // delivered to the picture first.
  for (QWidget* w : {static_cast<QWidget*>(lbl_Patients), static_cast<QWidget*>(lbl_DevStat),
                     static_cast<QWidget*>(lbl_fitting), static_cast<QWidget*>(lbl_saveClose), pnl_Left, pnl_Right,
                     static_cast<QWidget*>(img_L), static_cast<QWidget*>(img_R)})
    w->installEventFilter(this);
  connect(btn_PFind, &QPushButton::clicked, this, [this] { btn_PFindClick(); });
  connect(btn_PInfo, &QPushButton::clicked, this, [this] { btn_PInfoClick(); });
  connect(btn_Counsel, &QPushButton::clicked, this, [this] { btn_CounselClick(); });
  // Page numbers are those ShowPanelPage and IsPanelPageShown take, and they do not follow the
  // order of the buttons. ShowSection holds the same pairs, so a change here belongs there too.
  const std::array<std::pair<QPushButton*, int>, 5> pages{
      {{btn_InitialFit, 0}, {btn_bands, 1}, {btn_Advanced, 2}, {btn_filters, 3}, {btn_Features, 5}}};
  // The capture copies the page number, so each button keeps its own after the loop has ended.
  for (auto [b, page] : pages) connect(b, &QPushButton::clicked, this, [this, page = page] { ShowPagesClick(page); });
  connect(btn_ManageMems, &QPushButton::clicked, this, [this] { btn_ManageMemsClick(); });
  // Runs last because it hands the whole panel to the translation, which needs the controls to
  // exist.
  FormCreate();
}

std::array<QPushButton*, 9> Tfrm_SidePanel2::Buttons() const {
  return {btn_PFind,   btn_PInfo,    btn_Counsel,    btn_InitialFit, btn_bands,
          btn_filters, btn_Features, btn_ManageMems, btn_Advanced};
}
std::array<QLabel*, 4> Tfrm_SidePanel2::Labels() const {
  return {lbl_Patients, lbl_DevStat, lbl_fitting, lbl_saveClose};
}

bool Tfrm_SidePanel2::eventFilter(QObject* watched, QEvent* event) {
  // Only releases are handled here; other events go on to the widget as usual.
  if (event->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(watched, event);
  if (watched == lbl_Patients) lbl_PatientsClick();
  if (watched == lbl_DevStat) lbl_DevStatClick();
  if (watched == lbl_fitting) lbl_fittingClick();
  if (watched == lbl_saveClose) lbl_saveCloseClick();
  if (watched == pnl_Left || watched == img_L) pnl_LeftClick();
  if (watched == pnl_Right || watched == img_R) pnl_RightClick();
  // The release counts as used up, so a click on a side picture does not reach the panel under it
  // and run the handler twice.
  return true;
}

void Tfrm_SidePanel2::FormCreate() {
  hide();
  SectionHeight = 40;
  // During a language switch the translation is left out here.
  if (!main_.LanguageSwitching) texts::TranslateForm(main_.Texts(), this, {});
}

void Tfrm_SidePanel2::FormShow() {
  // Comes first because it resets SectionHeight and DevStatLines, which the heights below are made
  // from.
  ApplyFontSizes();
  for (QWidget* p : {pnl_Patient, pnl_Fitting, pnl_SaveClose, pnl_Right, pnl_Left}) p->setFixedHeight(SectionHeight);
  pnl_DevStat->setFixedHeight(SectionHeight * DevStatLines);
  // The side buttons take their top from Save and Close, so the stack has to be placed before
  // them. With the first section at 5 and one line of 40 for each, the tops are 5, 45, 85 and 125.
  Layout();
  pnl_Right->setGeometry(0, pnl_SaveClose->y(), 92, SectionHeight);
  pnl_Left->setGeometry(92, pnl_SaveClose->y(), 92, SectionHeight);
  // Centres the 32 pixel pictures: (40 - 32) / 2 = 4 from the top and (92 - 32) / 2 = 30 from the
  // left. Both panels have the same size, so one result serves both.
  const int top = RoundEven((pnl_Right->height() - img_R->height()) / 2.0);
  const int left = RoundEven((pnl_Right->width() - img_R->width()) / 2.0);
  img_R->move(left, top);
  img_L->move(left, top);
  clients::TFindPtntFrm* list = main_.ClientList();
  // Patients opens by itself only when the panel already sits inside the client list.
  if (list && parentWidget() == list->pnl_left) ShowSection(1);
}

void Tfrm_SidePanel2::FormClose() {
  hide();
  if (parentWidget()) {
    // Leaving the parent also takes the panel out of its ownership, so the panel is not deleted
    // when that window is.
    if (parentWidget()->layout()) parentWidget()->layout()->removeWidget(this);
    setParent(nullptr);
  }
}

// The stack of sections, each under the one before.
void Tfrm_SidePanel2::Layout() {
  // The first section keeps its own top, which anchors the others. The side buttons are not part
  // of the stack and are placed by the callers.
  pnl_Patient->move(0, pnl_Patient->y());
  int top = pnl_Patient->y() + pnl_Patient->height();
  for (QWidget* p : {pnl_DevStat, pnl_Fitting, pnl_SaveClose}) {
    p->setGeometry(0, top, 184, p->height());
    top += p->height();
  }
}

// Only kinds 1 and 3 open a section; 2 and 4 just collapse Patients. The call returns after the
// animation has finished, so callers may rely on the final heights.
void Tfrm_SidePanel2::ShowSection(int kind) {
  if (main_.Screens.ProgramClosing) return;
  if (isHidden()) show();
  const int base = SectionHeight;
  const int devStat = SectionHeight * DevStatLines;
  pnl_Right->setFixedHeight(base);
  pnl_Left->setFixedHeight(base);
  // Read once, so the animation, the glyphs and the choice of parent below all work from the same
  // screen.
  const int state = main_.Screens.ScreenState;
  LastSteps = 0;
  // The count is an upper limit; the loop normally leaves through the break once every part has
  // arrived.
  for (int i = 0; i < 10000; ++i) {
    pauser_.Pause(8);
    ++LastSteps;
    const bool patients = StepByFifth(pnl_Patient, kind == 1 ? kPatientsOpen : base);
    int h = pnl_DevStat->height();
    const bool dev = StepBy3(h, devStat);
    pnl_DevStat->setFixedHeight(h);
    // On the fitting screen a kind other than 3 leaves the Fitting section at its present height,
    // and this starting value keeps it from holding up the loop.
    bool fitting = true;
    if (kind == 3)
      fitting = StepByFifth(pnl_Fitting, kFittingOpen);
    else if (state != kFittingScreen)
      fitting = StepByFifth(pnl_Fitting, base);
    h = pnl_SaveClose->height();
    const bool save = StepBy3(h, base);
    pnl_SaveClose->setFixedHeight(h);
    // Must come before the side buttons' target is worked out, because Save and Close may have
    // moved in this step.
    Layout();
    // Under Save and Close on counselling, behind it elsewhere.
    const int end = state == kCounsellingScreen ? pnl_SaveClose->y() + pnl_SaveClose->height() : pnl_SaveClose->y();
    int top = pnl_Right->y();
    // The side buttons chase a moving target at three pixels a step and often arrive last. Opening
    // Patients from the fully collapsed state outside counselling lowers Save and Close by 100,
    // which takes them 34 steps against 17 for the section.
    const bool sides = StepBy3(top, end);
    pnl_Right->move(pnl_Right->x(), top);
    pnl_Left->move(pnl_Left->x(), top);
    if (state == kCounsellingScreen) {
      pnl_Right->raise();
      pnl_Left->raise();
    } else {
      pnl_Right->lower();
      pnl_Left->lower();
    }
    repaint();
    if (patients && dev && fitting && save && sides) break;
  }
  pauser_.ProcessMessages();
  // The memories button is absent from these updates: btn_ManageMemsClick sets and clears its
  // glyph itself.
  SetGlyph(btn_PFind, state == clients::kClientListScreen ? 1 : 0);
  SetGlyph(btn_PInfo, state == kClientInfoScreen ? 1 : 0);
  SetGlyph(btn_Counsel, state == kCounsellingScreen ? 1 : 0);
  const std::array<std::pair<QPushButton*, int>, 5> pages{
      {{btn_InitialFit, 0}, {btn_bands, 1}, {btn_filters, 3}, {btn_Features, 5}, {btn_Advanced, 2}}};
  for (auto [b, page] : pages) SetGlyph(b, state == kFittingScreen && IsPanelPageShown(page) ? 1 : 0);
  if (state == clients::kClientListScreen) {
    // While controls are being updated the panel stays with its present parent.
    if (main_.State.UpdatingControls) return;
    if (clients::TFindPtntFrm* list = main_.ClientList()) {
      if (parentWidget() != list->pnl_left) {
        setParent(list->pnl_left);
        if (list->pnl_left->layout()) list->pnl_left->layout()->addWidget(this);
        // Qt hides a widget when its parent changes, so it has to be shown again.
        show();
      }
    }
    return;
  }
  // On the other screens the panel belongs in the main window's side bar. The check avoids a
  // needless hide and show when it is already there.
  if (parentWidget() != main_.pnl_sidebar) {
    setParent(main_.pnl_sidebar);
    move(0, 0);
    show();
  }
}

bool Tfrm_SidePanel2::IsPanelPageShown(int page) const {
  // Without a link or a panels host no page counts as shown, and the page buttons stay plain.
  ui::ISidePanelsHost* panels = main_.Link ? main_.Link->Host().panels : nullptr;
  return panels && panels->IsPanelPageShown(page);
}

void Tfrm_SidePanel2::ApplyFontSizes() {
  SectionHeight = 40;
  DevStatLines = 1;
  // The first language's texts are the short ones.
  const bool first = main_.LangIdNo == 1;
  for (QLabel* l : Labels()) {
    QFont f = l->font();
    f.setPointSize(first ? 14 : 11);
    l->setFont(f);
  }
  for (QPushButton* b : Buttons()) {
    QFont f = b->font();
    // Other languages start at 8 points, the floor of the loop below, so only the first language's
    // captions ever shrink.
    f.setPointSize(first ? 12 : 8);
    // A caption wider than its button steps down a point at a time rather than being cut off.
    while (f.pointSize() > 8 && QFontMetrics(f).horizontalAdvance(b->text()) > CaptionRoom(b))
      f.setPointSize(f.pointSize() - 1);
    b->setFont(f);
  }
}

int Tfrm_SidePanel2::CaptionRoom(const QPushButton* button) {
  // A button of 166 with an icon of 22 leaves 166 - 22 - 20 = 124 pixels.
  return button->width() - button->iconSize().width() - 20;  // border, padding and the glyph's gap
}

int Tfrm_SidePanel2::Glyph(const QPushButton* button) { return button->property("glyph").toInt(); }

void Tfrm_SidePanel2::SetGlyph(QPushButton* button, int glyph) {
  // Saves loading the picture again when ShowSection repeats the glyph already shown.
  if (Glyph(button) == glyph) return;
  button->setProperty("glyph", glyph);
  button->setIcon(GlyphPixmap(glyph));
}

void Tfrm_SidePanel2::btn_PFindClick() {
  if (main_.Screens.ScreenState != clients::kClientListScreen) main_.btn_findClick();
}

void Tfrm_SidePanel2::btn_PInfoClick() {
  if (main_.Screens.ScreenState == kClientInfoScreen) return;
  // Set before the branch, so it holds whether the screen is reached through the closing list or
  // directly.
  main_.Screens.PreviousScreenState = kFittingAgain;
  if (clients::TFindPtntFrm* list = main_.ClientList()) {
    // The list opens the chosen client on that screen as it closes.
    main_.Screens.ScreenState = kClientInfoScreen;
    list->close();
  } else {
    main_.GoToClientInfo();
  }
}

void Tfrm_SidePanel2::btn_CounselClick() {
  if (main_.Screens.ScreenState == kCounsellingScreen) return;
  if (clients::TFindPtntFrm* list = main_.ClientList()) {
    // The target screen has to be in place before the list closes. Unlike client information, this
    // route leaves PreviousScreenState alone.
    main_.Screens.ScreenState = kCounsellingScreen;
    list->close();
  } else {
    main_.GoToCounselling();
  }
}

void Tfrm_SidePanel2::lbl_PatientsClick() { ShowSection(lbl_Patients->property("helpContext").toInt()); }

void Tfrm_SidePanel2::lbl_DevStatClick() {
  // The action is unchecked before the fitting command runs; a missing action is simply passed
  // over.
  if (QAction* sim = main_.Action("mnu_dosimmode")) sim->setChecked(false);
  main_.btn_fit2Click();
}

void Tfrm_SidePanel2::lbl_fittingClick() {
  // With a fitting screen already present there is nowhere to go. Otherwise the way depends on the
  // screen being left: the client list has its own fitting command, the other two use the main
  // window's.
  if (main_.FittingScreen()) return;
  const int state = main_.Screens.ScreenState;
  if (state == kClientInfoScreen || state == kCounsellingScreen)
    main_.btn_fit2Click();
  else if (state == clients::kClientListScreen && main_.ClientList())
    main_.ClientList()->btn_fittingclick();
}

void Tfrm_SidePanel2::ShowPagesClick(int page) {
  // The page is changed first because ShowSection asks which page is shown when it marks the
  // buttons. Without a fitting screen the section still opens.
  if (FittingScreenForm* fitting = main_.FittingScreen()) fitting->ShowPanelPage(page);
  ShowSection(3);
}

void Tfrm_SidePanel2::btn_ManageMemsClick() {
  main_.MemsBothRequest = true;
  // Side 0 is preferred when it has a product code above zero, then side 1. If neither has one,
  // the selected side stays as it was.
  const auto& codes = main_.State.ProductFormCode;
  if (codes[0] > 0)
    main_.SelectSide(0);
  else if (codes[1] > 0)
    main_.SelectSide(1);
  SetGlyph(btn_ManageMems, 2);
  // The destructor runs however the function is left, after ManageMemories has returned.
  // ShowSection does not touch this button, so its glyph stays at 2 until the animation is over.
  struct Restore {
    Tfrm_SidePanel2* self;
    ~Restore() {
      self->ShowSection(3);
      self->SetGlyph(self->btn_ManageMems, 0);
    }
  } restore{this};
  // Only sides 0 and 1 have memories to manage here; a larger CurrentSide goes straight to the
  // restore.
  if (FittingScreenForm* fitting = main_.FittingScreen(); fitting && main_.State.CurrentSide < 2)
    fitting->ManageMemories(main_.State.CurrentSide);
}

void Tfrm_SidePanel2::lbl_saveCloseClick() { main_.SaveAndCloseCommand(main_.Control("btn_save_n_exit")); }

// The same panel means two things: a counselling command on that screen and the choice of side 0
// on the fitting screen. Elsewhere the click does nothing.
void Tfrm_SidePanel2::pnl_LeftClick() {
  if (main_.Screens.ScreenState == kCounsellingScreen)
    main_.btn_LcClick();
  else if (main_.Screens.ScreenState == kFittingScreen)
    main_.SelectSide(0);
}

// Mirrors pnl_LeftClick with side 1.
void Tfrm_SidePanel2::pnl_RightClick() {
  if (main_.Screens.ScreenState == kCounsellingScreen)
    main_.btn_RcClick();
  else if (main_.Screens.ScreenState == kFittingScreen)
    main_.SelectSide(1);
}

}  // namespace fitting::screens
