// The product library's static tables: the parameter rows of its products and
// controller, the value and text lists they show, and the arrays that turn a
// parameter's index into a physical value or a chip code.
#pragma once

#include "com/com.h"
#include "qel/typelib.h"

namespace model {

// The leading eleven fields of a parameter row: what the second-generation
// factory takes. The list ids select lists from a list cache (-1: none).
struct ParamDef2 {
  const char16_t* Name;
  LONG Min;
  LONG Max;
  LONG Initial;
  LONG Type;  // ParameterConstants
  LONG ValueList;
  LONG TextList;
  const char16_t* Units;
  LONG Channel;
  LONG Group;
  LONG Subgroup;
};

// One parameter row.
struct ParamDef : ParamDef2 {
  LONG ParamId;
  VARIANT_BOOL TrimmerCompatible;
  LONG AssignedTrimmer;
};

struct ValueListDef {
  int Id;
  int Count;
  const double* Values;
};

struct TextListDef {
  int Id;
  int Count;
  const char16_t* const* Texts;
};

inline constexpr int kInternalParamCount = 163;
inline constexpr int kControllerParamCount = 27;

// The internal rows of the two products (they differ in the low-level gains'
// initial value) and the controller rows.
extern const ParamDef kInternalParams1[kInternalParamCount];
extern const ParamDef kInternalParams2[kInternalParamCount];
extern const ParamDef kControllerParams[kControllerParamCount];

extern const ValueListDef kProductValuesDefs[];
extern const int kProductValuesCount;
extern const TextListDef kProductTextsDefs[];
extern const int kProductTextsCount;
extern const ValueListDef kControllerValuesDefs[];
extern const int kControllerValuesCount;
extern const TextListDef kControllerTextsDefs[];
extern const int kControllerTextsCount;

// Transducer curves: 80, then 80 pairs of frequency (Hz) and level (dB) from
// 100 Hz to 8 kHz. Both products share the input curve.
inline constexpr int kCurveLength = 161;
extern const double kInputCurve[kCurveLength];
extern const double kOutputCurve1[kCurveLength];
extern const double kOutputCeilingCurve1[kCurveLength];
extern const double kOutputCurve2[kCurveLength];
extern const double kOutputCeilingCurve2[kCurveLength];

// Index to value or code, one array per kind of parameter; those of list
// parameters are the lists themselves.
namespace conv {
#include "internal/conversion_arrays.inc"
}  // namespace conv

}  // namespace model
