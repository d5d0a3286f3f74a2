#include "startup/program.h"

#include <QDir>
#include <QStandardPaths>

#include <clocale>

#include "startup/settings.h"
#include "store/utilities.h"

namespace fitting::screens {

ProgramGlobals& Globals() {
  static ProgramGlobals g;
  return g;
}

QString RuntimeFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir;
}

std::unique_ptr<QLockFile> AcquireInstanceLock(const QString& folder) {
  auto lock = std::make_unique<QLockFile>(QDir(folder).filePath("Quorix_" + QString::number(kCompanyIdNo) + ".lock"));
  // A holder that no longer runs is detected by its process id at once; the
  // stale time only covers a holder that cannot be checked.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) return nullptr;
  return lock;
}

void ApplyLocale(const QLocale& locale) {
  ProgramGlobals& g = Globals();
  const QString sep = locale.decimalPoint();
  g.UserDecimalSeparator = sep.isEmpty() ? '.' : sep.at(0).toLatin1();
  g.ShortDateFormat = ShortDateRule(locale.dateFormat(QLocale::ShortFormat).toStdString());
  // Every date the program shows or reads follows that rule.
  store::SetDateOrder(store::GetDateOrder(g.ShortDateFormat));
  // Our own numbers: '.', whatever the user's locale.
  QLocale::setDefault(QLocale::c());
  std::setlocale(LC_NUMERIC, "C");
}

std::filesystem::path ProgramFolderOf(const std::filesystem::path& exeFolder) {
  std::error_code ec;
  if (std::filesystem::exists(exeFolder / "DataC17", ec)) return exeFolder;
  const auto installed = exeFolder.parent_path() / "share" / "veltaro";
  if (std::filesystem::exists(installed / "DataC17", ec)) return installed;
  return exeFolder;
}

}  // namespace fitting::screens
