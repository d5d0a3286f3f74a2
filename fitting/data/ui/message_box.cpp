/*
 * Builds the message box by hand from font measurements and runs it modally. LoadMessDlgCaptions
 * fills a shared store of captions, CreateMessDialog measures and places the children from it, and
 * MessDlgPosHelp adds the help data and position, then runs the box or hands it to the installed
 * prompter. A button's click ends the box with the result of its kind, except Help, which leaves
 * it open.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>

#include <memory>

#include "texts/texts.h"

namespace fitting::ui {

namespace {

// One button kind: the object name of its button, the label id of its caption and the modal result
// of its click. The table is indexed by ButtonKind, so its rows must keep the order of that enum.
struct Kind {
  const char* name;
  int label;
  int result;
};
// The All button has no caption of its own in the tables; it reads label 68.
constexpr Kind kKinds[kButtonKinds] = {
    {"Yes", 58, mrYes},           {"No", 59, mrNo},       {"OK", 60, mrOk},
    {"Cancel", 61, mrCancel},     {"Abort", 63, mrAbort}, {"Retry", 64, mrRetry},
    {"Ignore", 65, mrIgnore},     {"All", 68, mrAll},     {"NoToAll", 66, mrNoToAll},
    {"YesToAll", 67, mrYesToAll}, {"Help", 62, mrNone},
};
// Indexed by DialogType from Warning to Confirmation. Custom has no entry, so it must be tested
// for before the lookup.
constexpr int kTitleLabels[4] = {69, 70, 71, 72};

struct Captions {
  std::array<QString, kButtonKinds> buttons;
  std::array<QString, 4> titles;
  // Zero means not measured yet.
  std::array<int, kButtonKinds> widths{};  // measured once per run
};

Captions& Store() {
  static Captions captions;
  return captions;
}

// Not owned: whoever sets a prompter keeps it alive until it is replaced or set to null.
MessagePrompter* g_prompter = nullptr;
std::function<void(const QString&, int)> g_help;

// Windows' MulDiv: a * b / c rounded to the nearest integer.
int MulDiv(int a, int b, int c) {
  // The product is formed in 64 bits so that it can't overflow. Half the divisor is added away
  // from zero: 10 * 7 / 4 is 17.5 and gives 18, and -17.5 gives -18. The divisor must be positive.
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

}  // namespace

TMessageForm_::TMessageForm_(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
}

// QDialog also sends the closing of the window through here. With no escape button nothing
// happens, and the box stays open until a button is clicked.
void TMessageForm_::reject() {
  // Escape answers only through the box's cancel button, as its own click.
  if (escape_) escape_->click();
}

void TMessageForm_::HelpButtonClick() {
  if (g_help)
    g_help(HelpFile, HelpContext);
  else if (!HelpFile.isEmpty())
    QDesktopServices::openUrl(QUrl::fromLocalFile(HelpFile));
}

// Must run before the first box is built, or its buttons and title are blank; run it again after a
// change of language.
void LoadMessDlgCaptions(texts::Texts& texts) {
  Captions& c = Store();
  for (int k = 0; k < kButtonKinds; ++k) c.buttons[k] = QString::fromStdString(texts.GetLabelText(kKinds[k].label));
  for (int t = 0; t < 4; ++t) c.titles[t] = QString::fromStdString(texts.GetLabelText(kTitleLabels[t]));
}

void ResetMessageBoxWidths() { Store().widths.fill(0); }

void SetMessagePrompter(MessagePrompter* prompter) { g_prompter = prompter; }
void SetHelpHandler(std::function<void(const QString&, int)> handler) { g_help = std::move(handler); }

TMessageForm_* CreateMessDialog(const QString& text, DialogType type, ButtonSet buttons) {
  auto form = std::make_unique<TMessageForm_>(QApplication::activeWindow());
  form->setLayoutDirection(QApplication::layoutDirection());
  const QFontMetrics fm(form->font());
  // The average letter sets the scale, as in Windows dialog units: a quarter of its width across,
  // an eighth of its height down. At 6 by 13 pixels a button is at least 75 wide (50 * 6 / 4) and
  // 23 high (14 * 13 / 8, rounded).
  const QSize avg = fm.size(0, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int w = avg.width() / 52, h = avg.height();
  const int hMargin = MulDiv(8, w, 4), vMargin = MulDiv(8, h, 8);
  const int hSpacing = MulDiv(10, w, 4), vSpacing = MulDiv(10, h, 8);
  const int buttonHeight = MulDiv(14, h, 8), buttonSpacing = MulDiv(4, w, 4);
  int buttonWidth = MulDiv(50, w, 4);

  Captions& captions = Store();
  int count = 0;
  for (int k = 0; k < kButtonKinds; ++k) {
    if (!(buttons & (1u << k))) continue;
    ++count;
    if (captions.widths[k] == 0) captions.widths[k] = fm.horizontalAdvance(captions.buttons[k]) + 8;
    // All buttons share the width of the widest caption, and never less than the minimum above.
    buttonWidth = std::max(buttonWidth, captions.widths[k]);
  }

  const QScreen* screen = QApplication::primaryScreen();
  const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
  // Text wraps at half the screen's width; the zero height is no limit, as the returned rectangle
  // grows with the lines.
  const QRect textRect =
      fm.boundingRect(QRect(0, 0, screenSize.width() / 2, 0), Qt::TextWordWrap | Qt::TextExpandTabs, text);
  const bool hasIcon = type != DialogType::Custom;
  const int iconTextWidth = hasIcon ? textRect.width() + hSpacing + 32 : textRect.width();
  const int iconTextHeight = hasIcon ? std::max(textRect.height(), 32) : textRect.height();
  // Gaps lie only between buttons: three of 75 with gaps of 6 take 237. An empty set is caught so
  // that it does not count a gap of -1.
  const int groupWidth = count ? count * buttonWidth + (count - 1) * buttonSpacing : 0;
  const int clientWidth = std::max(iconTextWidth, groupWidth) + 2 * hMargin;
  const int clientHeight = iconTextHeight + buttonHeight + vSpacing + 2 * vMargin;
  form->setFixedSize(clientWidth, clientHeight);
  form->move(screenSize.width() / 2 - clientWidth / 2, screenSize.height() / 2 - clientHeight / 2);

  form->setWindowTitle(type == DialogType::Custom ? QApplication::applicationDisplayName()
                                                  : captions.titles[static_cast<int>(type)]);
  if (hasIcon) {
    static constexpr QStyle::StandardPixmap kIcons[4] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                         QStyle::SP_MessageBoxInformation,
                                                         QStyle::SP_MessageBoxQuestion};
    auto* image = new QLabel(form.get());
    image->setObjectName(QStringLiteral("Image"));
    image->setGeometry(hMargin, vMargin, 32, 32);
    image->setPixmap(form->style()->standardIcon(kIcons[static_cast<int>(type)]).pixmap(32, 32));
  }
  auto* message = new QLabel(text, form.get());
  message->setObjectName(QStringLiteral("Message"));
  message->setWordWrap(true);
  int left = iconTextWidth - textRect.width() + hMargin;
  if (form->layoutDirection() == Qt::RightToLeft) left = clientWidth - left - textRect.width();
  message->setGeometry(left, vMargin, textRect.width(), textRect.height());

  auto has = [&](ButtonKind k) { return (buttons & (1u << k)) != 0; };
  // A kind chosen here but absent from the set never comes up in the loop below, so its pointer
  // stays null. The set 11 (Yes, No, Cancel) gets Yes for Enter and Cancel for Escape; a lone OK
  // serves as both.
  const ButtonKind defaultKind = has(kOK) ? kOK : has(kYes) ? kYes : kRetry;
  const ButtonKind escapeKind = has(kCancel) ? kCancel : has(kNo) ? kNo : kOK;
  int x = (clientWidth - groupWidth) / 2;
  const int y = iconTextHeight + vMargin + vSpacing;
  for (int k = 0; k < kButtonKinds; ++k) {
    if (!has(static_cast<ButtonKind>(k))) continue;
    auto* button = new QPushButton(captions.buttons[k], form.get());
    button->setObjectName(QString::fromLatin1(kKinds[k].name));
    button->setGeometry(x, y, buttonWidth, buttonHeight);
    // Push buttons in a dialog are auto-default otherwise, and Enter would follow the focus
    // instead of the chosen default.
    button->setAutoDefault(false);
    TMessageForm_* f = form.get();
    if (k == kHelp) {
      QObject::connect(button, &QPushButton::clicked, f, [f] { f->HelpButtonClick(); });
    } else {
      const int result = kKinds[k].result;
      QObject::connect(button, &QPushButton::clicked, f, [f, result] { f->done(result); });
    }
    if (k == defaultKind) {
      button->setDefault(true);
      form->default_ = button;
    }
    if (k == escapeKind) form->escape_ = button;
    x += buttonWidth + buttonSpacing;
  }
  // Until here the unique_ptr frees a half-built box if something throws; now ownership passes to
  // the caller.
  return form.release();
}

int MessDlgPosHelp(const QString& text, DialogType type, ButtonSet buttons, int helpContext, int x, int y,
                   const QString& helpFile) {
  std::unique_ptr<TMessageForm_> box(CreateMessDialog(text, type, buttons));
  box->HelpContext = helpContext;
  box->HelpFile = helpFile;
  // A negative coordinate keeps the centred position on that axis; MessDlg passes -1 for both.
  if (x >= 0) box->move(x, box->y());
  if (y >= 0) box->move(box->x(), y);
  // The box is deleted on return, so a prompter must not keep the reference.
  return g_prompter ? g_prompter->Run(*box) : box->exec();
}

}  // namespace fitting::ui
