// The splash window, the about box and the language choice.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <optional>

#include "texts/texts.h"
#include "ui/device_sinks.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace fitting::screens {

// Picture id of the picture table in the current language (or English);
// null when there is none.
QPixmap LocatePicture(texts::Texts& texts, int pictureId);

// Frameless and on top; picture 1 of the picture table, closed by a double click.
class TSplashFrm : public QDialog {
 public:
  TSplashFrm(texts::Texts& texts, QWidget* owner);
  bool HasPicture() const { return hasPicture_; }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QLabel* img_splash_;
  bool hasPicture_ = false;
};

struct AboutContext {
  std::string version;
  bool switch65 = false;
  int screenState = 0;
  // Opens a web or mail address; by default the desktop does.
  std::function<void(const QString&)> openUrl;
};

class Taboutfrm : public QDialog {
 public:
  Taboutfrm(texts::Texts& texts, AboutContext context, QWidget* owner);
  void FormShow();
  void lbl_webxClick(QLabel* label);
  // A computer id typed into the visible row is set once the user agrees.
  void FormClose();
  QLineEdit* ed_compidval = nullptr;

 private:
  texts::Texts& texts_;
  AboutContext context_;
};

class Tfrmlangpopup : public QDialog {
 public:
  // langIdNo is changed while the user browses and restored on cancel.
  Tfrmlangpopup(texts::Texts& texts, const texts::LanguageSettings& languages, int& langIdNo, QWidget* owner);
  void lb_Click();
  void btnCloseClick();
  void btncancelClick();
  int LangChoiceResult = 0;
  int SavedLangId = 0;

 private:
  texts::Texts& texts_;
  const texts::LanguageSettings& languages_;
  int& langIdNo_;
  QListWidget* lb_;
  QPushButton* btnclose_;
  QPushButton* btncancel_;
  bool filling_ = false;
};

// Shown at the main window's top edge while device work runs.
class Twaitfrm : public QWidget {
 public:
  Twaitfrm(texts::Texts& texts, QWidget* owner);
};

// Shows the wait window on the owner's top edge, centred on the part right of
// the side bar (the whole width when the side bar is hidden). Shown once
// however often asked; the first hide closes it, and the next show makes a
// new one.
class WaitIndicator : public ui::IWaiter {
 public:
  WaitIndicator(texts::Texts& texts, QWidget* owner, QWidget* sideBar) : texts_(texts), owner_(owner), side_(sideBar) {}
  void ShowWaitIndicator() override;
  void HideWaitIndicator() override;
  void BusyCursor(bool busy) override;
  Twaitfrm* Window() const { return window_; }
  bool WaitIndicatorShown() const { return shown_; }
  // Where a window of that size goes in place of the owner's top edge; none
  // keeps the owner's rule (a window embedded in another program centres on
  // its host's form).
  std::function<std::optional<QPoint>(QSize window)> place;

 private:
  texts::Texts& texts_;
  QWidget* owner_;
  QWidget* side_;
  QPointer<Twaitfrm> window_;
  bool shown_ = false;
  bool busy_ = false;
};

}  // namespace fitting::screens
