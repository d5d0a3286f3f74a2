// What one build of the product library is made of: its identity, its two
// products, their rows, lists, code tables and transducer curves. The library,
// product and conversion code is the same for every data set.
#pragma once

#include "com/com.h"
#include "model_tables.h"

namespace model {

// Chip codes of an index parameter, one per index.
struct CodeTable {
  const double* Codes;
  int Count;
};

// The code tables a product may replace; the shared ones otherwise.
struct CodeTables {
  CodeTable Eq3Centre;
};

struct ProductDataSet {
  const char16_t* Name;  // name and title
  const char16_t* ParameterMap;
  double MaxOutput;
  double MaxGain;
  const ParamDef* InternalRows;  // kInternalParamCount rows
  // Count, then pairs of frequency (Hz) and level (dB).
  const double* InputCurve;
  const double* OutputCurve;
  const double* OutputCeilingCurve;
  CodeTables Codes;
};

struct DataSet {
  const char16_t* Name;  // name and title
  const char16_t* Version;
  SHORT ManId;
  SHORT LibraryId;
  GUID Clsid;  // names the library in the errors of its products
  const ValueListDef* ProductValues;
  int ProductValueCount;
  const TextListDef* ProductTexts;
  int ProductTextCount;
  ProductDataSet Products[2];
};

extern const CodeTables kSharedCodeTables;
extern const DataSet kVeltaroLibrary3Data;

}  // namespace model
