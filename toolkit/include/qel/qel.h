// Every interface of the toolkit: what the fitting programs and the servers include.
#pragma once

#include "com/com.h"
#include "qel/typelib.h"
#if __has_include("qel/core.h")
#include "qel/core.h"
#endif
#if __has_include("qel/parameters.h")
#include "qel/parameters.h"
#endif
#if __has_include("qel/lists.h")
#include "qel/lists.h"
#endif
#if __has_include("qel/memory.h")
#include "qel/memory.h"
#endif
#if __has_include("qel/paramgroups.h")
#include "qel/paramgroups.h"
#endif
#if __has_include("qel/datalog.h")
#include "qel/datalog.h"
#endif
#if __has_include("qel/programmers.h")
#include "qel/programmers.h"
#endif
#if __has_include("qel/graphs.h")
#include "qel/graphs.h"
#endif
#if __has_include("qel/products.h")
#include "qel/products.h"
#endif
#if __has_include("qel/library.h")
#include "qel/library.h"
#endif
