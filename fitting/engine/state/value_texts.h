// The parameter index map (parameter id -> position in the product's
// IntParameters) and the display texts shown beside the panels' sliders for
// every slider position, built once per slider so that moving it only looks
// a text up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qel/parameters.h"

namespace fitting {

inline constexpr int kParamIdCount = 1001;
// Position of each parameter id in IntParameters, -1 when the product lacks it.
using ParamIndexRow = std::array<int32_t, kParamIdCount>;

// Fills `map` for one product's IntParameters. A failing toolkit call
// (ToolkitError) or a parameter id above 1000 (std::out_of_range) reaches the
// caller; entries not yet set keep -1.
void BuildParamIndexMap(IParameters* intParameters, ParamIndexRow& map);

// Whether the parameter is shown inverted on its slider.
bool ParamToBeFlipped(int companyId, int paramId);

// Number texts: shortest form with '.', and the user's own separator.
std::string FloatText(double value);
double RoundDecimals(double value, int decimals);
// Keeps digits, '.', '/', ':' and the separator; '.' becomes the separator.
std::string LocalizeNumberText(std::string_view text, std::string_view separator);

// Toolkit look-ups of the text builders; each raises ToolkitError.
com::ComPtr<IParameter> ParameterAt(IParameters* params, int index);
double ValueListItem(IParameter* parameter, int position);
std::string TextListItem(IParameter* parameter, int position);
// A list value as shown: whole numbers as they are, others to 2 decimals.
std::string ListValueText(double x);
std::string UpperAscii(std::string s);

struct ValueTextContext {
  int companyId = 0;
  std::string userDecimalSeparator = ".";
  std::function<std::string(int id)> label;
  // Plain, untranslated diagnostics.
  std::function<void(const std::string&)> showMessage;
};

// Per side: texts by parameter id (or ext key), then by slider position. The
// outer length is set by the callers before the builders run.
using ValueTextTable = std::vector<std::vector<std::string>>;
inline constexpr int kBetaPositions = 101;

struct ValueTexts {
  std::array<ValueTextTable, 2> IntParamValueTexts;
  std::array<ValueTextTable, 2> ExtParamValueTexts;
  std::array<std::array<std::string, kBetaPositions>, 2> BetaValueTexts;
};

// The outer lengths the callers give the tables: the HX910 panel, and the
// report printing when the tables are still empty.
inline constexpr int kPanelIntTextEntries = 350;
inline constexpr int kPanelExtTextEntries = 35;
inline constexpr int kReportIntTextEntries = 500;
inline constexpr int kReportExtTextEntries = 50;
// Sets both sides' outer lengths; entries that stay keep their texts.
void SizeValueTexts(ValueTexts& texts, int intEntries, int extEntries);

// An id or key at or beyond the outer length of its table is a
// std::out_of_range to the caller; failures inside the position loop end the
// loop as described by the builders and keep the texts built so far.
void BuildIntParamValueTexts(const ValueTextContext& context, IParameters* intParameters, const ParamIndexRow& map,
                             ValueTexts& texts, int side, int paramId, int sliderMin, int index, int sliderMax);
void BuildExtParamValueTexts(const ValueTextContext& context, IParameters* extParameters, ValueTexts& texts, int side,
                             int extKey, int sliderMin, int index, int sliderMax);

}  // namespace fitting
