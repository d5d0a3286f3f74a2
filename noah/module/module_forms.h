// What the host form needs of the module's own screens: the session load, the
// main form and its close question. The module's forms implement it; until
// they do, a plain stand-in form records what it is asked.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace noah::module {

class ModuleMainForm {
 public:
  virtual ~ModuleMainForm() = default;
  virtual QWidget* Widget() = 0;
  // The show routine, then the skin hues, as the host form starts it.
  virtual void ShowForm() = 0;
  virtual void ApplySkinHues() = 0;
  virtual void ShowFittingScreen() = 0;
  // Raised by the host form for each removed or updated action; the form
  // tells the user only while it is 1 (the first of a burst).
  virtual int& EventCounter() = 0;
  // 1 action removed, 2 action updated, 3 language changed.
  virtual void HandleNoahEvent(int kind) = 0;
  // Asks whether to save before closing: 1 closes (saved or not wanted),
  // 0 keeps the module open (the save failed or cannot be done; the form has
  // said why).
  virtual int CloseQuestion() = 0;
  // Closes the form; the host form forgets it afterwards.
  virtual void CloseForm() = 0;
};

class ModuleForms {
 public:
  virtual ~ModuleForms() = default;
  // Reads the client's audiogram and last fitting record from the host.
  virtual void LoadNoahSession(bool first) = 0;
  virtual bool NoAudiogram() const = 0;
  // Message 109: no audiogram in the host.
  virtual void WarnNoAudiogram() = 0;
  // Shows the next note the session load held back until the main form had
  // its texts (the box's buttons read them); false when none is left.
  virtual bool ShowStartMessage() { return false; }
  virtual std::unique_ptr<ModuleMainForm> CreateMainForm(QWidget* parent) = 0;
  // An error for the application's error display.
  virtual void ShowError(const QString& text) = 0;
};

// The module's forms; the stand-in until set.
ModuleForms& Forms();
void SetForms(ModuleForms* forms);  // null: the stand-in

}  // namespace noah::module
