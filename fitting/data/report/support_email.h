// A new message to the support address in the user's mail program, with one
// of the practice's professionals as the contact in its subject line.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

#include "store/data_module.h"
#include "texts/texts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace fitting::report {

// "mailto:" address "?subject=" ... "&body=" ..., every character of the
// subject and body that is not unreserved percent-encoded (UTF-8), so the
// mail program gets them exactly as typed.
QUrl SupportMailLink(const QString& address, const QString& subject, const QString& body);

struct EmailHost {
  store::Tdm& dm;
  texts::Texts& texts;
  std::function<void(const QString&)> error;
};

class Tfrm_email_support : public QDialog {
 public:
  explicit Tfrm_email_support(EmailHost host, QWidget* parent = nullptr);

  QLabel *sLabel1, *sLabel2;
  QComboBox* lu_contact;
  QLineEdit* ed_subject;
  QPushButton *btn_create, *sButton1;

  // Account name, professional and phone of the contact, nothing trimmed.
  void lu_contactCloseUp();
  // Hands the link to the URL opener and closes, also when none handles it.
  void btn_createClick();
  void sButton1Click() { close(); }

 private:
  EmailHost host_;
};

void ShowSupportEmail(EmailHost host, QWidget* parent = nullptr);

}  // namespace fitting::report
