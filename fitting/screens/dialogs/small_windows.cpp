/*
 * Builds four small windows in code and keeps the wait window on screen while work runs. Texts and
 * pictures come from the shared texts tables by number, and each constructor fetches what its
 * window displays. The about box fills itself from its constructor and handles a typed computer id
 * when its finished signal fires. The language list writes a pick straight to the caller's
 * variable and to the shared language context, so the captions follow the selection before it is
 * confirmed or cancelled. The wait indicator creates its window on show and drops it on hide.
 */
#include "dialogs/small_windows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>

#include "texts/translate_form.h"
#include "ui/message_box.h"

namespace fitting::screens {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// The image is read from the current row of tcds_, the one LocateImage has just found, so the two
// steps must stay together. Bytes that do not decode as PNG also leave the pixmap null.
QPixmap LocatePicture(texts::Texts& texts, int pictureId) {
  QPixmap picture;
  if (!texts.LocateImage(pictureId)) return picture;
  const std::string data = texts.Data().Table("tcds_")["image"].AsString();
  if (!data.empty()) picture.loadFromData(reinterpret_cast<const uchar*>(data.data()), data.size(), "PNG");
  return picture;
}

TSplashFrm::TSplashFrm(texts::Texts& texts, QWidget* owner) : QDialog(owner) {
  setObjectName("SplashFrm");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Closing destroys the window, so it has to be created with new and not used after a double
  // click.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(758, 519);
  img_splash_ = new QLabel(this);
  img_splash_->setObjectName("img_splash");
  img_splash_->setGeometry(0, 0, 758, 519);
  img_splash_->setScaledContents(true);
  const QPixmap picture = LocatePicture(texts, 1);
  hasPicture_ = !picture.isNull();
  if (hasPicture_) img_splash_->setPixmap(picture);
}

void TSplashFrm::mouseDoubleClickEvent(QMouseEvent*) { close(); }

Taboutfrm::Taboutfrm(texts::Texts& texts, AboutContext context, QWidget* owner)
    : QDialog(owner), texts_(texts), context_(std::move(context)) {
  setObjectName("aboutfrm");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(393, 255);
  auto* column = new QVBoxLayout(this);
  auto add = [&](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    column->addWidget(l);
    return l;
  };
  QLabel* name = add("lblName");
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  add("lbl_ad");
  add("lbl_phone");
  for (const char* link : {"lbl_web", "lbl_copyright", "lbl_email"}) {
    QLabel* l = add(link);
    // Position 4 is the first letter after lbl_, so only lbl_copyright stays plain text; lbl_web
    // has 'w' there and becomes clickable.
    if (link[4] != 'c') {
      l->setCursor(Qt::PointingHandCursor);
      l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
      connect(l, &QLabel::linkActivated, this, [this, l](const QString&) { lbl_webxClick(l); });
    }
  }
  auto* row = new QHBoxLayout;
  auto* idLabel = new QLabel(this);
  idLabel->setObjectName("lbl_compidval");
  ed_compidval = new QLineEdit(this);
  ed_compidval->setObjectName("ed_compidval");
  ed_compidval->setMaxLength(3);
  // Only digits are accepted.
  ed_compidval->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), ed_compidval));
  row->addWidget(idLabel);
  row->addWidget(ed_compidval);
  column->addLayout(row);
  auto* close = new QPushButton(this);
  close->setObjectName("btnclose");
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  column->addWidget(close, 0, Qt::AlignHCenter);
  connect(this, &QDialog::finished, this, &Taboutfrm::FormClose);
  FormShow();
}

void Taboutfrm::FormClose() {
  const int n = ed_compidval->text().toInt();
  // isVisibleTo is asked because the dialog itself is already hidden when finished arrives, and
  // isVisible would then be false. Blank text converts to 0, so it leaves here just as 000 does; 1
  // to 999 go on.
  if (!ed_compidval->isVisibleTo(this) || ed_compidval->isReadOnly() || n <= 0) return;
  if (ui::MessDlg(Q(texts_.GetMessageText(78)), ui::DialogType::Warning, ui::mbYesNo) != ui::mrYes) return;
  try {
    texts_.Data().SetComputerId(n);
  } catch (const std::exception& e) {
    ui::MessDlg(QString::fromUtf8(e.what()), ui::DialogType::Error, ui::mbOK);
  }
}

void Taboutfrm::FormShow() {
  texts::TranslateForm(texts_, this, {});
  setWindowTitle(Q(texts_.GetLabelText(1)));
  findChild<QLabel*>("lblName")->setText(windowTitle() + " (" + Q(context_.version) + ")");
  const std::pair<const char*, int> labels[] = {
      {"lbl_ad", 295}, {"lbl_phone", 296}, {"lbl_copyright", 297}, {"lbl_web", 298}, {"lbl_email", 299}};
  for (auto [name, id] : labels) findChild<QLabel*>(name)->setText(Q(texts_.GetLabelText(id)));
  auto* web = findChild<QLabel*>("lbl_web");
  auto* mail = findChild<QLabel*>("lbl_email");
  // The tooltips carry the link targets for lbl_webxClick, so they are taken before the label
  // texts turn into markup.
  web->setToolTip(web->text());
  mail->setToolTip("mailto:" + mail->text());
  for (QLabel* l : {web, mail}) l->setText("<a href=\"#\">" + l->text().toHtmlEscaped() + "</a>");
  findChild<QPushButton*>("btnclose")->setText(Q(texts_.GetLabelText(199)));
  auto* idLabel = findChild<QLabel*>("lbl_compidval");
  idLabel->setText(Q(texts_.GetLabelText(2109)));
  const bool idRow = context_.switch65 && context_.screenState == 254;
  idLabel->setVisible(idRow);
  ed_compidval->setVisible(idRow);
  if (idRow) {
    store::Dataset& counters = texts_.Data().Table("counter_");
    // FindKey searches by the active index, so type_ is selected first. A stored id is shown
    // read-only, which also makes FormClose skip it.
    counters.SetIndexFieldNames("type_");
    if (counters.Active() && counters.FindKey({1000})) {
      ed_compidval->setReadOnly(true);
      ed_compidval->setText(QString::number(counters["counter"].AsInteger()));
    }
  }
}

void Taboutfrm::lbl_webxClick(QLabel* label) {
  const QString target = label->toolTip().section('|', 0, 0);
  if (context_.openUrl)
    context_.openUrl(target);
  else
    QDesktopServices::openUrl(QUrl(target));
}

Tfrmlangpopup::Tfrmlangpopup(texts::Texts& texts, const texts::LanguageSettings& languages, int& langIdNo,
                             QWidget* owner)
    : QDialog(owner), texts_(texts), languages_(languages), langIdNo_(langIdNo) {
  setObjectName("frmlangpopup");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setFixedSize(379, 322);
  auto* column = new QVBoxLayout(this);
  lb_ = new QListWidget(this);
  lb_->setObjectName("lb_");
  column->addWidget(lb_);
  auto* row = new QHBoxLayout;
  btnclose_ = new QPushButton(this);
  btnclose_->setObjectName("btnclose");
  btncancel_ = new QPushButton(this);
  btncancel_->setObjectName("btncancel");
  row->addWidget(btnclose_);
  row->addWidget(btncancel_);
  column->addLayout(row);
  connect(btnclose_, &QPushButton::clicked, this, &Tfrmlangpopup::btnCloseClick);
  connect(btncancel_, &QPushButton::clicked, this, &Tfrmlangpopup::btncancelClick);

  filling_ = true;
  // Kept before lb_Click below can change the caller's variable, since cancel goes back to it.
  SavedLangId = langIdNo_;
  const int count = languages_.Count();
  int selected = 0;
  for (int n = 0; n < count; ++n) {
    lb_->addItem(Q(languages_.names[n]));
    // With codes 3, 5, 5 and language 5, row 1 is chosen and the second 5 is skipped. An unknown
    // language leaves row 0, whose code lb_Click then makes current.
    if (languages_.codes[n] == langIdNo_ && selected == 0) selected = n;
  }
  if (count > 0) lb_->setCurrentRow(selected);
  lb_Click();
  // Connected after the first selection, so filling the list runs lb_Click just once.
  connect(lb_, &QListWidget::currentRowChanged, this, [this] { lb_Click(); });
  filling_ = false;
}

void Tfrmlangpopup::lb_Click() {
  const int row = lb_->currentRow();
  if (row >= 0) langIdNo_ = languages_.codes[row];
  // Set before the captions are read, so they are fetched under the language just picked.
  texts_.Data().context.langIdNo = langIdNo_;
  btnclose_->setText(Q(texts_.GetLabelText(701)));
  btncancel_->setText(Q(texts_.GetLabelText(702)));
  setWindowTitle(Q(texts_.GetLabelText(507)));
  if (!filling_) update();
}

void Tfrmlangpopup::btnCloseClick() {
  // 0 reports a change of language: going from 2 to 3 gives 0, staying on 2 gives 2.
  LangChoiceResult = langIdNo_ == SavedLangId ? langIdNo_ : 0;
  accept();
}

void Tfrmlangpopup::btncancelClick() {
  // Undoes both places lb_Click writes to, the caller's variable and the shared context.
  LangChoiceResult = SavedLangId;
  langIdNo_ = SavedLangId;
  texts_.Data().context.langIdNo = SavedLangId;
  reject();
}

Twaitfrm::Twaitfrm(texts::Texts& texts, QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName("waitfrm");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setFixedSize(405, 86);
  auto* panel = new QFrame(this);
  panel->setObjectName("sPanel1");
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setGeometry(0, 0, 405, 86);
  auto* txt = new QLabel(panel);
  txt->setObjectName("txt_");
  txt->setAlignment(Qt::AlignCenter);
  txt->setGeometry(0, 0, 405, 86);
  QFont f = txt->font();
  f.setPointSize(f.pointSize() + 2);
  txt->setFont(f);
  const QString text = Q(texts.GetLabelText(471));
  setWindowTitle(text);
  txt->setText(text);
}

void WaitIndicator::ShowWaitIndicator() {
  if (shown_) return;
  shown_ = true;
  if (!window_) {
    window_ = new Twaitfrm(texts_, owner_);
    window_->setAttribute(Qt::WA_DeleteOnClose);
  }
  if (const std::optional<QPoint> at = place ? place(window_->size()) : std::nullopt) {
    window_->move(*at);
  } else {
    const double side = side_ && side_->isVisible() ? side_->width() / 2.0 : 0.0;
    const QPoint origin = owner_->mapToGlobal(QPoint(0, 0));
    // With an owner 1000 wide, a side bar of 200 and a window of 405, the offset is 500 - 202.5 +
    // 100 = 397.5, cut to 397.
    window_->move(origin.x() + static_cast<int>(owner_->width() / 2.0 - window_->width() / 2.0 + side), origin.y());
  }
  window_->show();
  // Lets the window paint now, before the caller's work holds up the event loop.
  QApplication::processEvents();
}

void WaitIndicator::HideWaitIndicator() {
  QApplication::processEvents();
  if (window_) {
    window_->close();
    // Deletion after close is deferred, so the pointer is cleared by hand and the next show builds
    // a new window.
    window_ = nullptr;
  }
  QApplication::processEvents();
  // Cleared last, so a show request that arrives while events run here is ignored.
  shown_ = false;
}

void WaitIndicator::BusyCursor(bool busy) {
  // Override cursors stack in Qt; skipping repeats keeps one restore for each set.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

}  // namespace fitting::screens
