// Moved to the platform box library; kept so that existing includes build.
#pragma once

#include "box/device_clock.h"
