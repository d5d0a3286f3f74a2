// The component runtime: everything a server or a client includes.
#pragma once

#include "com/base.h"
#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/enumerator.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "com/unknown.h"
#include "com/variant.h"
