/*
 * Keeps the choice of the module's forms: Forms() returns the object last given to SetForms, or a
 * built-in fallback while that is null. The fallback creates a plain widget as main form, writes
 * each recorded call into a property of that widget, and searches the client's sessions for an
 * audiogram. Both read the host only when a connection already exists.
 */
#include "module_forms.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "noah_connection.h"
#include "ui/message_box.h"

namespace noah::module {

namespace {

// The stand-in main form: it shows whom the host opened the module for and
// keeps a journal of what the host form asked, as its "calls" property.
class StandInMainForm final : public ModuleMainForm {
 public:
  explicit StandInMainForm(QWidget* parent) : form_(new QWidget(parent)) {
    form_->setObjectName("MainFrm");
    auto* layout = new QVBoxLayout(form_);
    label_ = new QLabel(form_);
    label_->setObjectName("lbl_client");
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_);
    Record("Create");
  }
  // A parent widget may have deleted the form first; the QPointer is then null and the delete does
  // nothing.
  ~StandInMainForm() override { delete form_.data(); }
  QWidget* Widget() override { return form_; }
  void ShowForm() override {
    Record("Show");
    // Tested first because GetNoah would otherwise try to connect, and raises when it cannot.
    if (NoahConnected()) {
      const Client client = GetNoah()->GetModuleServer().CurrentClient();
      if (client) label_->setText(client.FirstName() + ' ' + client.LastName());
    }
    form_->show();
  }
  void ApplySkinHues() override { Record("ApplySkinHues"); }
  void ShowFittingScreen() override { Record("ShowFittingScreen"); }
  int& EventCounter() override { return counter_; }
  // The counter is recorded too: an update with the counter at 1 gives "HandleNoahEvent 2 1".
  void HandleNoahEvent(int kind) override { Record(QStringLiteral("HandleNoahEvent %1 %2").arg(kind).arg(counter_)); }
  int CloseQuestion() override {
    Record("CloseQuestion");
    return 1;
  }
  void CloseForm() override {
    Record("Close");
    form_->hide();
  }

 private:
  void Record(const QString& call) {
    if (!form_) return;
    // The property yields a copy of the list, so the longer list has to be written back.
    QStringList calls = form_->property("calls").toStringList();
    calls << call;
    form_->setProperty("calls", calls);
  }
  QPointer<QWidget> form_;
  QLabel* label_;
  int counter_ = 0;
};

class StandInForms final : public ModuleForms {
 public:
  void LoadNoahSession(bool) override {
    // Starts from true on every load, so no connection, no client or no matching action all leave
    // it true.
    noAudiogram_ = true;
    if (!NoahConnected()) return;
    const Client client = GetNoah()->GetModuleServer().CurrentClient();
    if (!client) return;
    const Sessions sessions = client.SessionList();
    // The host's lists count from 1, so the last item is Count() itself. The outer loop ends once
    // an audiogram is found.
    for (LONG s = 1; s <= sessions.Count() && noAudiogram_; ++s) {
      const Actions actions = sessions.Item(s).ActionList();
      for (LONG a = 1; a <= actions.Count(); ++a)
        if (const DataType t = actions.Item(a).Type(); t && t.Code() == kAudiogram) noAudiogram_ = false;
    }
  }
  bool NoAudiogram() const override { return noAudiogram_; }
  void WarnNoAudiogram() override {}
  std::unique_ptr<ModuleMainForm> CreateMainForm(QWidget* parent) override {
    return std::make_unique<StandInMainForm>(parent);
  }
  void ShowError(const QString& text) override {
    fitting::ui::MessDlg(text, fitting::ui::DialogType::Error, fitting::ui::Buttons({fitting::ui::kOK}));
  }

 private:
  bool noAudiogram_ = true;
};

// Returns a reference so that SetForms can assign through it. As a function's static it is ready
// even when another source file calls SetForms during its own static initialisation.
ModuleForms*& Current() {
  static ModuleForms* forms = nullptr;
  return forms;
}

}  // namespace

ModuleForms& Forms() {
  static StandInForms standIn;
  return Current() ? *Current() : standIn;
}

// Only the pointer is kept: the caller owns the object, which must outlive its use through
// Forms().
void SetForms(ModuleForms* forms) { Current() = forms; }

}  // namespace noah::module
