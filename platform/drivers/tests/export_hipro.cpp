// A HI-PRO driver library for the tests: the simulated driver exported under
// the vendor's entry-point names.
#include "drivers/simulated_hipro.h"

#define QEL_EXPORT(name, result, params, args)                           \
  extern "C" __attribute__((visibility("default"))) result name params { \
    return drivers::SimulatedHiPro::Instance().name args;                \
  }
QEL_HIPRO_ENTRY_POINTS(QEL_EXPORT)
QEL_HIPRO_OPTIONAL_ENTRY_POINTS(QEL_EXPORT)
