// The counselling screen: one ear's audiogram over the speech area or the
// fitting range, a processor model chosen per ear with its picture and
// description, and links to introduction videos.
#pragma once

#include <QWidget>

#include <array>
#include <memory>

#include "chart_widget.h"
#include "client_screens.h"
#include "store/dataset.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;

namespace fitting::clients {

class TCounselingFrm : public QWidget {
 public:
  TCounselingFrm(ClientScreens& screens, QWidget* parent);
  ~TCounselingFrm() override;

  void FormShow();
  void btn_RClick() { SideClick(1); }
  void btn_LClick() { SideClick(0); }
  void ApplyChosenModels();
  void LoadModelList();
  void DeviceReadNotify() {}

  bool BeginModelChange(bool refuse);
  int ChoiceCode(int radioGroup, int itemIndex);
  void SelectStoredChoice();
  void StoreChoice(int radioGroup, int itemIndex, int code);
  void DrawAudiogram();
  void ShowPlainChart();
  // False, with a message naming the file, when the picture cannot be read.
  bool ShowSpeechAreaPicture();
  void ClearSideParams();
  void LoadVideoPictures();
  void rg_modcolorClick();
  void OpenLabelLink(int label);
  void ed_descriptionClick();

  int SelectedItem() const;
  void SelectItem(int index);
  uint16_t Chosen(int side) const { return chosen_[side]; }
  const std::array<TDeviceCodes, 2>& FormDeviceCodes() const { return codes_; }

  charts::ChartWidget* AudRightChart = nullptr;
  QGroupBox* rg_modcolor = nullptr;
  QLabel *img_ = nullptr, *img_veltaro = nullptr, *img_proc = nullptr, *img_attach = nullptr;
  QLabel *sWebLabel1 = nullptr, *sWebLabel2 = nullptr, *sWebLabel3 = nullptr;
  QPlainTextEdit* ed_description = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void SideClick(int side);
  bool LoadPicture(QLabel* box, int graphicId);

  ClientScreens& s_;
  std::unique_ptr<store::Dataset> cds_;
  std::array<uint16_t, 2> chosen_{};
  std::array<TDeviceCodes, 2> codes_{};
  bool suppressClick_ = false;
  bool showing_ = false;
  int shownSide_ = -1;
};

}  // namespace fitting::clients
