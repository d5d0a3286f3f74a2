// The toolkit core as a library: the core objects, the install-location check
// and the search-path step of the core's construction. Qel.so serves these
// through its exports; in-process tests of other areas make a core directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qel/core.h"

namespace qel {

// A new Core2 (catalogs from the registry's catalog keys) answering `iid`,
// without activation and without the install-location check.
HRESULT CreateCore2Object(REFIID iid, void** out);
// A new Core (catalogs from the component categories).
HRESULT CreateCoreObject(REFIID iid, void** out);

// The messages of a failed install-location check.
enum class InstallLocationMessage { M1, M2, M3 };
std::u16string_view InstallLocationText(InstallLocationMessage message);

// The install-location check of the core's class-object requests: passes when
// HKLM\SOFTWARE\Dravik\QEL "AnyLocation" reads 1 (4 bytes, any type), or when
// the folder of `modulePath` is the configured toolkit folder (letters A-Z
// compared without case). Otherwise the message to report: M2 for a module
// elsewhere, M1 when no toolkit folder is configured. nullopt means it passed.
std::optional<InstallLocationMessage> CheckInstallLocation(std::string_view modulePath);
// The check as DllGetClassObject runs it: S_OK when it passes; otherwise
// E_FAIL with the message as error information and as a line on stderr.
HRESULT RunInstallLocationCheck(std::string_view modulePath);

// Puts the toolkit folder in front of PATH for this process, once: nothing
// when PATH already begins with it (exactly), when no folder is configured, or
// when the result would exceed 4096 bytes. Loading never relies on PATH.
void PrependQelDirToPath();

}  // namespace qel
