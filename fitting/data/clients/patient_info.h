// The client information screen: the client's personal data bound to the
// client table, the session flags, the UCL numbers, the product names and
// serial numbers, the session commands and the two audiogram charts. Every
// change goes through one gate that opens a session row or asks first.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "audiogram_entry.h"
#include "client_screens.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace fitting::clients {

class TPatientInfoFrm : public QWidget {
 public:
  TPatientInfoFrm(ClientScreens& screens, QWidget* parent);
  ~TPatientInfoFrm() override;

  void FormShow();
  // Returns false when the form was only hidden (the main window is busy).
  bool FormClose();
  void FormResize();

  // The change gate; `sender` is the edit that changed, null for charts,
  // boxes and buttons.
  void OnChange(QWidget* sender);
  void cb_binfitClick();
  void cb_prevuserClick();
  void cb_SSDClick();
  void ed_uclChange(QLineEdit* box);
  void ed_emailDblClick();
  void Image1DblClick();
  void btn_addClick();
  void btn_deleteClick();
  void btn_delete_sessionClick();
  void ShowSession(bool reload);
  void ResetAndShowSession();
  void ShowProductNames();
  bool ValidateClient();
  // Shows the client's fields as the tables hold them.
  void LoadFields();
  // The typed date of birth into the client row, or refused.
  void DateOfBirthEdited();
  void ApplyTexts();
  void ed_AudioREnter();
  void ed_AudioRExit();

  // Audiogram entry.
  void ChartMouseDown(AudiogramChart* chart, QPointF pixel, Qt::MouseButton button);
  void SetAudiogramPoint(AudiogramChart* chart, QPointF pixel, AudiogramKind kind);
  void DeletePoint(AudiogramChart* chart, AudiogramKind kind, QPointF pixel);
  void AudChartMouseMove(AudiogramChart* chart, QPointF pixel);
  void ShowAudiogramSeries();
  void btn_copyClick(int fromSide);
  void btn_clearClick(int side);

  QLineEdit *ed_lname, *ed_fname, *ed_mi, *ed_dob, *ed_address, *ed_city, *ed_st, *ed_zip, *ed_phone, *ed_wph,
      *ed_acctno, *ed_email, *ed_computerid, *ed_session, *ed_prodR, *ed_prodL, *ed_uclR, *ed_uclL, *ed_AudioR;
  QCheckBox *cb_binfit, *cb_SSD, *cb_prevuser;
  QRadioButton *rb_htlR, *rb_bcR, *rb_ucl, *rb_tinnitus;
  QPushButton *btn_delete_session, *btn_copyR, *btn_copyL, *btn_clearR, *btn_clearL;
  QLabel *pnl_ProdR, *pnl_ProdL, *pnl_SNR, *pnl_SNL, *lbl_audR, *lbl_audL, *Image1;
  QWidget *pnl_top, *pnl_middle, *pnl_right, *pnl_left;
  AudiogramChart *AudRightChart, *AudLeftChart;
  bool SuppressGenderClick = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Bound {
    QLineEdit* edit;
    const char* table;
    const char* field;
  };
  void Build();
  QLineEdit* BoundEdit(const char* name, const char* table, const char* field, int label);
  void EditChanged(const Bound& bound);
  void RefreshNames();
  void FlagClick(QCheckBox* box, int bit);
  void SetFlagBoxes();
  AudiogramChart* ChartOf(int side) { return side == 1 ? AudRightChart : AudLeftChart; }
  AudiogramKind EditKind() const;
  void StoreValue(int side, AudiogramKind kind, int index, int32_t value);
  void RefillSide(int side);
  void UpdateTinnitusArrows(int side);
  void ClearCharts();
  bool SessionGateOpen();

  ClientScreens& s_;
  const bool brand17_;
  std::vector<Bound> bound_;
  std::array<int, 2> lastCrossX_{-1, -1};
  bool addingClient_ = false;
};

}  // namespace fitting::clients
