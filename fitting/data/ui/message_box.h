// The program-wide message box: a text, an icon and a title by dialog type,
// and a row of translated buttons, laid out from the font's average
// character size so that any translation fits.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace fitting::texts {
class Texts;
}

namespace fitting::ui {

enum class DialogType : std::uint8_t { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

// Bit k of a button set stands for kind k; buttons are laid out in kind order.
enum ButtonKind { kYes, kNo, kOK, kCancel, kAbort, kRetry, kIgnore, kAll, kNoToAll, kYesToAll, kHelp, kButtonKinds };
using ButtonSet = std::uint16_t;
constexpr ButtonSet Buttons(std::initializer_list<ButtonKind> kinds) {
  ButtonSet set = 0;
  for (ButtonKind k : kinds) set = static_cast<ButtonSet>(set | (1u << k));
  return set;
}
constexpr ButtonSet mbYesNo = 3, mbOK = 4, mbOKCancel = 12, mbRetryCancel = 40, mbYesNoCancel = 11;

enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10
};

// The box as built; its children are named "Image", "Message" and the kind
// names ("Yes", "No", "OK", ...).
class TMessageForm_ : public QDialog {
 public:
  explicit TMessageForm_(QWidget* parent = nullptr);
  int HelpContext = 0;
  QString HelpFile;
  QPushButton* DefaultButton() const { return default_; }
  QPushButton* EscapeButton() const { return escape_; }
  void HelpButtonClick();
  // Escape: a click of the cancel button, if the box has one.
  void reject() override;

 private:
  friend TMessageForm_* CreateMessDialog(const QString&, DialogType, ButtonSet);
  QPushButton* default_ = nullptr;
  QPushButton* escape_ = nullptr;
};

// Reads the button captions and titles in the current language.
void LoadMessDlgCaptions(texts::Texts& texts);
// Forgets the measured button widths (tests only; a run keeps them).
void ResetMessageBoxWidths();

// Laid out, not shown; the caller deletes it.
TMessageForm_* CreateMessDialog(const QString& text, DialogType type, ButtonSet buttons);

// Shows a box modally and returns its result; tests put their own in place.
class MessagePrompter {
 public:
  virtual ~MessagePrompter() = default;
  virtual int Run(TMessageForm_& box) = 0;
};
// Null: the box runs its own modal loop.
void SetMessagePrompter(MessagePrompter* prompter);
// Opens the help file at a context; by default the file is opened by the desktop.
void SetHelpHandler(std::function<void(const QString& file, int context)> handler);

int MessDlgPosHelp(const QString& text, DialogType type, ButtonSet buttons, int helpContext, int x, int y,
                   const QString& helpFile);
inline int MessDlg(const QString& text, DialogType type, ButtonSet buttons, int helpContext = 0) {
  return MessDlgPosHelp(text, type, buttons, helpContext, -1, -1, QString());
}

}  // namespace fitting::ui
