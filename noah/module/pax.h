// The module's component server: a table of class ids and the forms they
// show, the class factory and the embedding object that the host activates
// in place inside its own window.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "ole.h"

class QWidget;

namespace noah::module {

class TNoahMainFrm;

struct FormClass {
  QString name;  // "TNoahMainFrm"
  // Creates the host form as a child of the host's window.
  std::function<TNoahMainFrm*(QWidget* parent)> create;
};

struct FormClassEntry {
  CLSID clsid;
  FormClass form;
};

std::vector<FormClassEntry>& FormClassTable();
void RegisterFormClass(const CLSID& clsid, FormClass form);

inline constexpr CLSID CLSID_NoahMainFrm = com::Guid("{3EA834B7-CA6C-4220-B596-E420629DA6B7}");

// The library's file name without its extension, ".", and the form class
// name without a leading "T".
std::u16string ProgIdOf(std::string_view modulePath, const QString& formClassName);

// Writes or removes each entry's keys under HKEY_CLASSES_ROOT. Keys that
// cannot be opened are skipped; SELFREG_E_CLASS when anything was left
// unwritten (a key already gone on removal is fine).
HRESULT UpdateComRegistration(bool doRegister, const std::string& modulePath);

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
// No embedding object, factory reference, host form or lock left.
HRESULT CanUnloadNow();
long LiveObjectCount();

// The library's start: the host form's class, and the decimal separator.
void RegisterModuleClasses();

// The locale's decimal separator, kept at library start; the module formats
// its own numbers with '.' and never changes the host's locale.
QChar UserDecimalSeparator();

}  // namespace noah::module
