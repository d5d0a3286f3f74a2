/*
 * Composes a support message and passes it to the mail program as a mailto link. The dialog fills
 * its contact list from the professional table and keeps that table's current record in step with
 * the choice, because the subject is read from the current records. The user may still edit the
 * subject; the address and body come from the label texts when the button is pressed.
 */
#include "support_email.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "texts/translate_form.h"
#include "ui/url_opener.h"

namespace fitting::report {

namespace {

constexpr int kSupportAddress = 2206;
constexpr int kMessageBody = 2210;

// An empty table gives an empty text, so the subject still gets its separators.
QString Text(store::Dataset& ds, const char* field) {
  return ds.IsEmpty() ? QString() : QString::fromStdString(ds.Get(field).AsString());
}

}  // namespace

// The address keeps its "@" and loses outer blanks. In the other parts "A & B" becomes
// "A%20%26%20B", so the only bare "&" is the one before body. StrictMode takes the link as already
// encoded.
QUrl SupportMailLink(const QString& address, const QString& subject, const QString& body) {
  QByteArray link = "mailto:" + QUrl::toPercentEncoding(address.trimmed(), "@");
  link += "?subject=" + QUrl::toPercentEncoding(subject);
  link += "&body=" + QUrl::toPercentEncoding(body);
  return QUrl::fromEncoded(link, QUrl::StrictMode);
}

Tfrm_email_support::Tfrm_email_support(EmailHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
  setObjectName(QStringLiteral("Tfrm_email_support"));
  setModal(true);
  // ShowSupportEmail keeps the dialog on the stack, so closing must not delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QGridLayout;
  sLabel1 = new QLabel(this);
  sLabel1->setObjectName(QStringLiteral("sLabel1"));
  sLabel1->setProperty("tag", 2204);
  lu_contact = new QComboBox(this);
  lu_contact->setObjectName(QStringLiteral("lu_contact"));
  sLabel2 = new QLabel(this);
  sLabel2->setObjectName(QStringLiteral("sLabel2"));
  sLabel2->setProperty("tag", 2211);
  ed_subject = new QLineEdit(this);
  ed_subject->setObjectName(QStringLiteral("ed_subject"));
  ed_subject->setMinimumWidth(360);
  form->addWidget(sLabel1, 0, 0);
  form->addWidget(lu_contact, 0, 1);
  form->addWidget(sLabel2, 1, 0);
  form->addWidget(ed_subject, 1, 1);
  layout->addLayout(form);
  btn_create = new QPushButton(this);
  btn_create->setObjectName(QStringLiteral("btn_create"));
  btn_create->setProperty("tag", 2252);  // 66 is the message box's "No to All"
  sButton1 = new QPushButton(this);
  sButton1->setObjectName(QStringLiteral("sButton1"));
  sButton1->setProperty("tag", 21);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_create);
  buttons->addWidget(sButton1);
  layout->addLayout(buttons);

  texts::TranslateForm(host_.texts, this, {});
  setWindowTitle(QString::fromStdString(host_.texts.GetLabelText(2209)));

  auto& pros = host_.dm.Table("tprofessional_");
  int current = -1;
  if (!pros.IsEmpty()) {
    // The loop below moves the table's cursor, so the record number is kept and restored. Records
    // count from 1 and list entries from 0, hence at - 1 here and index + 1 on a choice.
    const int at = pros.RecNo();
    for (pros.First(); !pros.Eof(); pros.Next()) lu_contact->addItem(Text(pros, "professional"));
    pros.MoveTo(at);
    current = at - 1;
  }
  lu_contact->setCurrentIndex(current);
  // `activated` comes only from the user's choice, not from setCurrentIndex, so the first subject
  // is set by the direct call below.
  connect(lu_contact, &QComboBox::activated, this, [this](int index) {
    host_.dm.Table("tprofessional_").MoveTo(index + 1);
    lu_contactCloseUp();
  });
  lu_contactCloseUp();
  connect(btn_create, &QPushButton::clicked, this, &Tfrm_email_support::btn_createClick);
  connect(sButton1, &QPushButton::clicked, this, &Tfrm_email_support::sButton1Click);
}

void Tfrm_email_support::lu_contactCloseUp() {
  auto& account = host_.dm.Table("taccount_");
  auto& pros = host_.dm.Table("tprofessional_");
  ed_subject->setText(Text(account, "accountname") + QStringLiteral(" - ") + Text(pros, "professional") +
                      QStringLiteral(" - ") + Text(pros, "phone"));
}

void Tfrm_email_support::btn_createClick() {
  const QString address = QString::fromStdString(host_.texts.GetLabelText(kSupportAddress));
  // The subject is taken from the edit field, so changes made by hand are sent.
  const QUrl link =
      SupportMailLink(address, ed_subject->text(), QString::fromStdString(host_.texts.GetLabelText(kMessageBody)));
  if (!ui::OpenUrl(link) && host_.error)
    host_.error(tr("No mail program could start the message to %1. Please write to that address from your mail "
                   "program.")
                    .arg(address));
  close();
}

void ShowSupportEmail(EmailHost host, QWidget* parent) {
  Tfrm_email_support dialog(std::move(host), parent);
  dialog.exec();
}

}  // namespace fitting::report
