// The practice's own account and its professionals, and the picture that
// heads its reports. Edits stay in memory until save-and-exit writes both
// tables at once; cancel drops them and the dialog stays open.
#pragma once

#include <QDialog>
#include <QString>

#include <filesystem>
#include <functional>

#include "store/data_module.h"
#include "texts/texts.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace fitting::report {

inline constexpr const char* kReportPictureFile = "logorep.jpg";

struct ContactHost {
  store::Tdm& dm;
  texts::Texts& texts;
  // Asks for a picture file; empty when none is chosen.
  std::function<QString(QWidget* parent, const QString& filter)> chooseFile;
  std::function<void(const QString&)> error;
};

// Copies a file over `target` through a temporary file in the target's
// folder, so a failed copy leaves the old file as it was. False, with the
// reason in `error`, on failure.
bool ReplaceFileWithCopy(const std::filesystem::path& source, const std::filesystem::path& target, QString* error);

class Tfrm_company_ct : public QDialog {
 public:
  explicit Tfrm_company_ct(ContactHost host, QWidget* parent = nullptr);

  QLabel *Label19x, *Label12, *Label26x, *Label1, *Label15;
  QLineEdit *wwDBEdit3x, *wwDBEdit2, *wwDBEdit5x, *DBEdit1;
  QTableWidget* grd_pro;
  QWidget* DBNavigator1;
  QToolButton *nbInsert, *nbDelete;
  QLabel* img2_;
  QPushButton *btn_imgrep, *btn_save_n_exit, *btn_cancel;
  // The newly chosen picture; empty until one is chosen.
  QString ChosenPicture;

  void btn_imgrepClick();
  void btn_save_n_exitClick();
  void btn_cancelClick();
  // Esc does nothing: the dialog closes only through save-and-exit.
  void reject() override {}

 private:
  void ShowTables();
  void ShowPicture(const QString& file);
  void AccountEdited(const char* field, const QString& text);
  void GridEdited(int row, int column);
  void InsertProfessional();
  void DeleteProfessional();

  ContactHost host_;
  bool filling_ = false;
};

// Opens the dialog modally.
void ShowCompanyContact(ContactHost host, QWidget* parent = nullptr);

}  // namespace fitting::report
