// The records and messages the numeric operations work with.
#pragma once

#include "pal_messages.h"
#include "pal_records.h"
