// What the program body does before any window exists: one instance per
// user session, the date rule and the number format.
#pragma once

#include <QLocale>
#include <QLockFile>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

namespace fitting::screens {

inline constexpr int kCompanyIdNo = 17;

struct ProgramGlobals {
  int CompanyIdNo = kCompanyIdNo;
  char UserDecimalSeparator = '.';
  std::string ShortDateFormat = "DD/MM/YYYY";
};
ProgramGlobals& Globals();

// The instance lock "Quorix_17.lock" in the folder; null while another live
// process holds it. A lock left by a killed process is taken over.
std::unique_ptr<QLockFile> AcquireInstanceLock(const QString& folder);
// The user's run-time folder (the temporary folder when there is none).
QString RuntimeFolder();

// The program folder that holds "DataC17", "exclude" and "lang.ini": the
// program's own folder in the build tree, the installation's share/veltaro
// when installed (programs in bin/, data beside them under share/).
std::filesystem::path ProgramFolderOf(const std::filesystem::path& exeFolder);

// Keeps the locale's decimal separator for texts shown to the user and makes
// the program's own numbers use '.'; sets the date rule from the short format.
void ApplyLocale(const QLocale& locale);

}  // namespace fitting::screens
