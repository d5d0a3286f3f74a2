/*
 * Copies the files named in the set's [Regme] section to their target folders and registers the
 * servers among them. Each line passes through the same stages: find the source, choose the
 * folder, copy if due, register if due, and add the target to lists when it exists. Problems with
 * a single line go to env.message and the loop moves on to the next one.
 */
#include "regme.h"

#include "set_config.h"

namespace setuptools {

namespace fs = std::filesystem;

namespace {

bool SameFile(const fs::path& a, const fs::path& b) {
  // A missing target makes equivalent report an error and return false, so it counts as a
  // different file and goes on to the copy.
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Does nothing when no runner is set. A nonzero exit code is reported but does not stop the
// installation.
void Register(const fs::path& target, SetupEnv& env) {
  if (!env.run) return;
  if (env.run({env.regsvr.string(), "-s", target.string()}) != 0)
    env.message("Registering failed: " + env.regsvr.string() + " -s " + target.string(), true);
}

}  // namespace

void InstallRegmeFiles(const fs::path& installerFolder, const fs::path& sourceFolder, const RegmePlaces& places,
                       InstallLists& lists, SetupEnv& env) {
  const fs::path from = sourceFolder.empty() ? installerFolder : sourceFolder;
  // The lines come from the installer folder even when the files themselves are taken from
  // sourceFolder.
  RegmeResult regme = ReadRegme(installerFolder);
  for (const std::string& m : regme.messages) env.message(m, true);
  std::error_code ec;
  fs::create_directories(places.toolkit, ec);
  for (const RegmeLine& line : regme.lines) {
    // Dereferencing is valid here and for the target below because ReadRegme keeps only lines
    // whose pathPart and fileName both pass ContainedPath, and that verdict does not depend on the
    // base.
    const fs::path source = *ContainedPath(from, line.pathPart);
    if (!fs::is_regular_file(source, ec)) {
      env.message("Missing source file: " + source.string(), true);
      continue;
    }
    lists.copiedFiles.push_back(line.fileName);
    fs::path folder;
    switch (line.folder) {
      case RegmeFolder::System: folder = places.system; break;
      case RegmeFolder::Toolkit: folder = places.toolkit; break;
      case RegmeFolder::Inf:
        if (!places.inf) {
          env.message("Skipped (needs a system installation): " + line.fileName, true);
          // This continue leaves the switch and goes to the next line of the section.
          continue;
        }
        folder = *places.inf;
        break;
      case RegmeFolder::Drivers:
        // No driver folder on this system; the boxes need none.
        continue;
    }
    const fs::path target = *ContainedPath(folder, line.fileName);
    // fileName can still hold subfolders: "a/b/c.so" gives "b/c.so", so "b" has to exist under the
    // target folder.
    fs::create_directories(target.parent_path(), ec);
    const char* kind = line.folder == RegmeFolder::Inf ? "rule" : "file";
    if (SameFile(source, target)) {
      // Already in place: only the registration is due.
      if (line.registerFlag || (line.folder == RegmeFolder::Toolkit && line.number != 0)) Register(target, env);
      continue;
    }
    if (line.folder != RegmeFolder::Toolkit || line.number == 0) {
      CopyIfNewer(source, target, line.registerFlag, env);
      if (fs::exists(target, ec)) lists.Add(kind, target.string());
      continue;
    }
    // Toolkit servers with a number: newer-only, then always registered.
    const bool exists = fs::exists(target, ec);
    // A missing target is copied without comparing versions, as there is nothing to compare with.
    if (!exists || CompareFileVersions(source, target) <= kFirstNewer) {
      if (exists) env.message("about to delete: " + target.string(), false);
      env.message("about to copy to QEL: " + target.string(), false);
      if (!CopyFileWithProgress(source, target, env)) env.message("Error in copying " + line.fileName, false);
    }
    Register(target, env);
    if (!fs::exists(target, ec))
      env.message("destination file not found: " + target.string(), false);
    else
      lists.Add(kind, target.string());
  }
}

}  // namespace setuptools
