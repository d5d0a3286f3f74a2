/*
 * Lets the user edit the practice's account, its professionals and the report picture in one modal
 * dialog. The constructor builds the widgets, makes sure an account row exists and fills the
 * fields through ShowTables; from then on each change goes straight into the two memory tables.
 * The filling_ flag separates the program's own filling of the grid from the user's typing. Saving
 * writes both tables as one batch and copies the picture only after that, while cancelling loads
 * the tables again and refills the widgets.
 */
#include "company_contact.h"

#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <system_error>

#include "texts/translate_form.h"

namespace fitting::report {

namespace {

// The three arrays are read by the same column number, and GridEdited picks the field to write by
// it, so their order must agree.
constexpr const char* kGridFields[] = {"professional", "phone", "email"};
constexpr int kGridTitles[] = {2204, 2205, 2053};
constexpr int kGridWidths[] = {20, 20, 30};  // in characters

QString Text(store::Dataset& ds, const char* field) {
  return ds.IsEmpty() ? QString() : QString::fromStdString(ds.Get(field).AsString());
}

// Edit is called only from the browse state. A row that AccountEdited has just inserted is
// therefore not opened a second time, and the one Post stores its acctaut together with the text.
void SetField(store::Dataset& ds, const char* field, const QString& text) {
  if (ds.State() == store::DatasetState::Browse) ds.Edit();
  ds.Set(field, text.toStdString());
  ds.Post();
}

}  // namespace

bool ReplaceFileWithCopy(const std::filesystem::path& source, const std::filesystem::path& target, QString* error) {
  // Being in the target's folder, the temporary file is on the same file system, so the final
  // rename needs no copying.
  const QString temp = QString::fromStdString(target.string()) + QStringLiteral(".part");
  QFile::remove(temp);
  QFile in(QString::fromStdString(source.string()));
  // Common exit for every failure: it removes the partial file and returns false, so callers can
  // return its result directly. The error pointer may be null.
  auto fail = [&](const QString& why) {
    QFile::remove(temp);
    if (error) *error = why;
    return false;
  };
  if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString());
  QFile out(temp);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(out.errorString());
  const QByteArray bytes = in.readAll();
  // readAll returns whatever it got even when reading broke off, so only the error state shows
  // that the bytes are incomplete.
  if (in.error() != QFileDevice::NoError) return fail(in.errorString());
  // Flushing here brings a full disk to light while the old target is still untouched.
  if (out.write(bytes) != bytes.size() || !out.flush()) return fail(out.errorString());
  // Closed before the rename, since some systems refuse to rename an open file.
  out.close();
  std::error_code ec;
  // The overload with an error code reports a failure instead of throwing, so the temporary file
  // is still removed.
  std::filesystem::rename(temp.toStdString(), target, ec);
  if (ec) return fail(QString::fromStdString(ec.message()));
  return true;
}

// The window hints leave a title bar without a close button. The body uses host_ throughout
// because host has been moved from; the data module and texts it refers to must outlive the
// dialog.
Tfrm_company_ct::Tfrm_company_ct(ContactHost host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), host_(std::move(host)) {
  setObjectName(QStringLiteral("Tfrm_company_ct"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QGridLayout;
  // Creates one labelled field and stores both widgets in the members passed by reference. The
  // slot keeps the field pointer itself, so field must be a string literal or something else that
  // lives as long as the dialog.
  auto pair = [&](QLabel*& label, QLineEdit*& edit, const char* labelName, const char* editName, int tag,
                  const char* field, int row) {
    label = new QLabel(this);
    label->setObjectName(QLatin1String(labelName));
    label->setProperty("tag", tag);
    edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(editName));
    edit->setMaxLength(row == 3 ? 20 : 50);
    form->addWidget(label, row, 0);
    form->addWidget(edit, row, 1);
    // textEdited fires for typing only, not for setText, so ShowTables can fill these fields
    // without writing back to the table.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) { AccountEdited(field, text); });
  };
  pair(Label19x, wwDBEdit3x, "Label19x", "wwDBEdit3x", 2200, "accountname", 0);
  pair(Label12, wwDBEdit2, "Label12", "wwDBEdit2", 2201, "ADDRESS1", 1);
  pair(Label26x, wwDBEdit5x, "Label26x", "wwDBEdit5x", 2202, "ADDRESS2", 2);
  pair(Label1, DBEdit1, "Label1", "DBEdit1", 2052, "CITY", 3);
  layout->addLayout(form);

  Label15 = new QLabel(this);
  Label15->setObjectName(QStringLiteral("Label15"));
  Label15->setProperty("tag", 2208);
  layout->addWidget(Label15);
  grd_pro = new QTableWidget(0, 3, this);
  grd_pro->setObjectName(QStringLiteral("grd_pro"));
  grd_pro->verticalHeader()->hide();
  grd_pro->setSelectionBehavior(QAbstractItemView::SelectRows);
  grd_pro->setSelectionMode(QAbstractItemView::SingleSelection);
  const int charWidth = fontMetrics().averageCharWidth();
  QStringList titles;
  for (int c = 0; c < 3; ++c) {
    titles << QString::fromStdString(host_.texts.GetLabelText(kGridTitles[c]));
    grd_pro->setColumnWidth(c, kGridWidths[c] * charWidth);
  }
  grd_pro->setHorizontalHeaderLabels(titles);
  // Unlike textEdited, cellChanged also fires when the program sets an item, which is why
  // GridEdited checks filling_.
  connect(grd_pro, &QTableWidget::cellChanged, this, &Tfrm_company_ct::GridEdited);
  layout->addWidget(grd_pro);

  DBNavigator1 = new QWidget(this);
  DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
  auto* nav = new QHBoxLayout(DBNavigator1);
  nav->setContentsMargins(0, 0, 0, 0);
  nbInsert = new QToolButton(DBNavigator1);
  nbInsert->setObjectName(QStringLiteral("nbInsert"));
  nbInsert->setText(QStringLiteral("+"));
  nbDelete = new QToolButton(DBNavigator1);
  nbDelete->setObjectName(QStringLiteral("nbDelete"));
  nbDelete->setText(QStringLiteral("-"));
  nav->addWidget(nbInsert);
  nav->addWidget(nbDelete);
  nav->addStretch();
  connect(nbInsert, &QToolButton::clicked, this, &Tfrm_company_ct::InsertProfessional);
  connect(nbDelete, &QToolButton::clicked, this, &Tfrm_company_ct::DeleteProfessional);
  layout->addWidget(DBNavigator1);

  img2_ = new QLabel(this);
  img2_->setObjectName(QStringLiteral("img2_"));
  img2_->setFixedSize(240, 120);
  img2_->setAlignment(Qt::AlignCenter);
  img2_->setFrameShape(QFrame::StyledPanel);
  btn_imgrep = new QPushButton(this);
  btn_imgrep->setObjectName(QStringLiteral("btn_imgrep"));
  btn_imgrep->setProperty("tag", 2213);
  auto* picture = new QHBoxLayout;
  picture->addWidget(img2_);
  picture->addWidget(btn_imgrep, 0, Qt::AlignBottom);
  picture->addStretch();
  layout->addLayout(picture);

  btn_save_n_exit = new QPushButton(this);
  btn_save_n_exit->setObjectName(QStringLiteral("btn_save_n_exit"));
  btn_save_n_exit->setProperty("tag", 1230);
  btn_cancel = new QPushButton(this);
  btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
  btn_cancel->setProperty("tag", 2214);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_save_n_exit);
  buttons->addWidget(btn_cancel);
  layout->addLayout(buttons);
  connect(btn_imgrep, &QPushButton::clicked, this, &Tfrm_company_ct::btn_imgrepClick);
  connect(btn_save_n_exit, &QPushButton::clicked, this, &Tfrm_company_ct::btn_save_n_exitClick);
  connect(btn_cancel, &QPushButton::clicked, this, &Tfrm_company_ct::btn_cancelClick);

  texts::TranslateForm(host_.texts, this, {});
  setWindowTitle(QString::fromStdString(host_.texts.GetLabelText(2207)));

  // A first opening starts the account and its first professional, in memory only.
  auto& account = host_.dm.Table("taccount_");
  if (account.IsEmpty()) {
    account.Insert();
    account.Set("acctaut", 1);
    account.Post();
    auto& pros = host_.dm.Table("tprofessional_");
    pros.Insert();
    pros.Set("acctaut", 1);
    pros.Post();
  }
  ShowTables();
  const auto stored = host_.dm.UserDataPath / kReportPictureFile;
  if (std::filesystem::exists(stored)) ShowPicture(QString::fromStdString(stored.string()));
}

// Refills all widgets from the tables and leaves both on their first row. While filling_ is set
// GridEdited returns at once; otherwise every new item would move and post the very table this
// loop is stepping through.
void Tfrm_company_ct::ShowTables() {
  filling_ = true;
  auto& account = host_.dm.Table("taccount_");
  account.First();
  wwDBEdit3x->setText(Text(account, "accountname"));
  wwDBEdit2->setText(Text(account, "ADDRESS1"));
  wwDBEdit5x->setText(Text(account, "ADDRESS2"));
  DBEdit1->setText(Text(account, "CITY"));
  auto& pros = host_.dm.Table("tprofessional_");
  // The rows must exist before items are set, because the grid does not take items outside its
  // range.
  grd_pro->setRowCount(pros.RecordCount());
  int row = 0;
  for (pros.First(); !pros.Eof(); pros.Next(), ++row)
    for (int c = 0; c < 3; ++c) grd_pro->setItem(row, c, new QTableWidgetItem(Text(pros, kGridFields[c])));
  pros.First();
  filling_ = false;
}

// A file that cannot be read as a picture empties the label. Otherwise the picture is fitted into
// 240 by 120 with its proportions kept: one of 600 by 600 shows as 120 by 120.
void Tfrm_company_ct::ShowPicture(const QString& file) {
  const QPixmap pixmap(file);
  if (pixmap.isNull()) {
    img2_->clear();
    return;
  }
  img2_->setPixmap(pixmap.scaled(img2_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The table can be empty here when a cancel has loaded it without any stored account; the first
// keystroke then starts a new row.
void Tfrm_company_ct::AccountEdited(const char* field, const QString& text) {
  auto& account = host_.dm.Table("taccount_");
  if (account.IsEmpty()) {
    account.Insert();
    account.Set("acctaut", 1);
  }
  SetField(account, field, text);
}

void Tfrm_company_ct::GridEdited(int row, int column) {
  if (filling_ || column < 0 || column >= 3) return;
  auto& pros = host_.dm.Table("tprofessional_");
  // Grid rows count from 0 and records from 1, so grid row 0 is record 1. This holds because
  // ShowTables fills the grid in the table's order.
  pros.MoveTo(row + 1);
  const QTableWidgetItem* item = grd_pro->item(row, column);
  SetField(pros, kGridFields[column], item ? item->text() : QString());
}

void Tfrm_company_ct::InsertProfessional() {
  auto& pros = host_.dm.Table("tprofessional_");
  pros.Insert();
  pros.Set("acctaut", 1);
  pros.Post();
  ShowTables();
  grd_pro->setCurrentCell(grd_pro->rowCount() - 1, 0);
}

// Without a selected cell the current row is -1 and nothing happens. The grid is refilled
// afterwards so that its rows match the record numbers again.
void Tfrm_company_ct::DeleteProfessional() {
  const int row = grd_pro->currentRow();
  auto& pros = host_.dm.Table("tprofessional_");
  if (row < 0 || row >= pros.RecordCount()) return;
  pros.MoveTo(row + 1);
  pros.Delete();
  ShowTables();
}

// Only remembers and shows the choice; the file is copied when the dialog is saved.
void Tfrm_company_ct::btn_imgrepClick() {
  const QString filter = QStringLiteral("JPEG (*.jpg)");
  const QString file = host_.chooseFile ? host_.chooseFile(this, filter)
                                        : QFileDialog::getOpenFileName(this, QString(), QString(), filter);
  if (file.isEmpty()) return;
  ChosenPicture = file;
  ShowPicture(file);
}

void Tfrm_company_ct::btn_save_n_exitClick() {
  store::Tdm& dm = host_.dm;
  try {
    // An exception from either save skips Commit, so the account is never committed without its
    // professionals.
    store::TableFiles::Batch batch(dm.Files());
    dm.SaveTable("taccount_");
    dm.SaveTable("tprofessional_");
    batch.Commit();
  } catch (const std::exception& e) {
    // Nothing is written; the edits stay for another try.
    if (host_.error)
      host_.error(tr("The company details could not be saved: %1").arg(QString::fromStdString(e.what())));
    return;
  }
  if (!ChosenPicture.isEmpty()) {
    QString why;
    // The copy stands first in the condition so that it runs even without an error handler. If it
    // fails the dialog still closes, as the tables are already written.
    if (!ReplaceFileWithCopy(ChosenPicture.toStdString(), dm.UserDataPath / kReportPictureFile, &why) && host_.error)
      host_.error(tr("The report picture \"%1\" could not be copied (%2); the previous picture is kept.")
                      .arg(ChosenPicture, why));
  }
  accept();
}

void Tfrm_company_ct::btn_cancelClick() {
  host_.dm.LoadTable("taccount_");
  host_.dm.LoadTable("tprofessional_");
  ShowTables();
}

void ShowCompanyContact(ContactHost host, QWidget* parent) {
  Tfrm_company_ct dialog(std::move(host), parent);
  dialog.exec();
}

}  // namespace fitting::report
