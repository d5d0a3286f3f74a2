// A card driver library for the tests: the simulated driver exported under
// the vendor's entry-point names.
#include "drivers/simulated_vennicard.h"

#define QEL_EXPORT(name, result, params, args)                           \
  extern "C" __attribute__((visibility("default"))) result name params { \
    return drivers::SimulatedVennicard::Instance().name args;            \
  }
QEL_VENNICARD_ENTRY_POINTS(QEL_EXPORT)
