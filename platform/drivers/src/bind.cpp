/*
 * Fills each driver's table of function pointers by symbol name, working in a local copy that
 * replaces the caller's table only once the required names are found.
 */
#include "drivers/hipro.h"
#include "drivers/vennicard.h"

namespace drivers {

bool BindHiProDriver(const DriverLibrary& library, HiProDriver* table, std::string* missing) {
  HiProDriver bound;
// Returns from the enclosing function at the first absent name, which also wipes any earlier
// binding in *table. The cast takes the signature on trust from the header's list.
#define QEL_BIND_REQUIRED(name, result, params, args)                     \
  bound.name = reinterpret_cast<result(*) params>(library.Symbol(#name)); \
  if (!bound.name) {                                                      \
    if (missing) *missing = #name;                                        \
    *table = HiProDriver{};                                               \
    return false;                                                         \
  }
// An absent symbol just stays null, so test these members before calling them.
#define QEL_BIND_OPTIONAL(name, result, params, args) \
  bound.name = reinterpret_cast<result(*) params>(library.Symbol(#name));
  QEL_HIPRO_ENTRY_POINTS(QEL_BIND_REQUIRED)
  QEL_HIPRO_OPTIONAL_ENTRY_POINTS(QEL_BIND_OPTIONAL)
#undef QEL_BIND_REQUIRED
#undef QEL_BIND_OPTIONAL
  *table = bound;
  // The table holds no reference to the library, so its pointers are valid only while that stays
  // loaded.
  return true;
}

bool BindVennicardDriver(const DriverLibrary& library, VennicardDriver* table, std::string* missing) {
  VennicardDriver bound;
// Without vennicardClose, for example, two names bind, then *missing becomes "vennicardClose" and
// the table is emptied.
#define QEL_BIND_REQUIRED(name, result, params, args)                     \
  bound.name = reinterpret_cast<result(*) params>(library.Symbol(#name)); \
  if (!bound.name) {                                                      \
    if (missing) *missing = #name;                                        \
    *table = VennicardDriver{};                                           \
    return false;                                                         \
  }
  QEL_VENNICARD_ENTRY_POINTS(QEL_BIND_REQUIRED)
#undef QEL_BIND_REQUIRED
  *table = bound;
  return true;
}

}  // namespace drivers
