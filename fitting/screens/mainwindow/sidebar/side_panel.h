// The side bar: the navigation column at the left of the main window. Four
// stacked sections (Patients, device status, Fitting, Save and Close) and the
// two side buttons; the section of the current work opens with a short
// animation, the others collapse to one line.
#pragma once

#include <QWidget>

#include <array>

class QLabel;
class QPushButton;

namespace fitting::ui {
class IPauser;
}

namespace fitting::screens {

class TMainFrm;

class Tfrm_SidePanel2 : public QWidget {
 public:
  static constexpr int kPatientsOpen = 140;
  static constexpr int kFittingOpen = 230;

  Tfrm_SidePanel2(TMainFrm& main, ui::IPauser& pauser);

  void FormCreate();
  void FormShow();
  void FormClose();
  // 1 Patients, 2 device status, 3 Fitting, 4 Save and Close.
  void ShowSection(int kind);
  bool IsPanelPageShown(int page) const;
  void ApplyFontSizes();

  void btn_PFindClick();
  void btn_PInfoClick();
  void btn_CounselClick();
  void lbl_PatientsClick();
  void lbl_DevStatClick();
  void lbl_fittingClick();
  void ShowPagesClick(int page);
  void btn_ManageMemsClick();
  void lbl_saveCloseClick();
  void pnl_LeftClick();
  void pnl_RightClick();

  // The glyph a section button shows: 0 plain, 1 current, 2 the memories
  // manager is open.
  static int Glyph(const QPushButton* button);
  // The width a section button leaves its caption.
  static int CaptionRoom(const QPushButton* button);
  void SetGlyph(QPushButton* button, int glyph);

  int SectionHeight = 40;
  int DevStatLines = 1;
  // How many animation steps the last ShowSection took.
  int LastSteps = 0;

  QWidget *pnl_Patient, *pnl_DevStat, *pnl_Fitting, *pnl_SaveClose, *pnl_Right, *pnl_Left;
  QLabel *lbl_Patients, *lbl_DevStat, *lbl_fitting, *lbl_saveClose, *img_R, *img_L;
  QPushButton *btn_PFind, *btn_PInfo, *btn_Counsel, *btn_InitialFit, *btn_bands, *btn_filters, *btn_Features,
      *btn_ManageMems, *btn_Advanced;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Layout();
  std::array<QPushButton*, 9> Buttons() const;
  std::array<QLabel*, 4> Labels() const;

  TMainFrm& main_;
  ui::IPauser& pauser_;
};

}  // namespace fitting::screens
