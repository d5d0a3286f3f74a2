/*
 * Turns the parameters of a toolkit collection into the texts shown at each slider position, in
 * one row per side and parameter. Callers size the tables and fill the id map first; the int
 * builder uses the map just to see whether an id exists and takes the collection index separately.
 * The helpers turn failed toolkit calls into exceptions, and the builders end the row at that
 * point, the int one with a message and the ext one silently. Texts built up to then stay, while a
 * bad side or key goes to the caller.
 */
#include "value_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "toolkit_call.h"

namespace fitting {

namespace {

// Both ends belong to the range, so {49, 49} is the single id 49.
struct IdRange {
  int first, last;
};

// Flipped parameter ids by brand; every other brand uses the default row.
constexpr IdRange kFlipped14[] = {{5, 8}, {13, 16}, {49, 49}, {67, 67}, {200, 200}, {204, 226}, {264, 267}, {272, 275}};
constexpr IdRange kFlipped17[] = {{9, 24},    {49, 49},   {67, 67},   {73, 76},   {85, 88},
                                  {204, 226}, {240, 240}, {268, 283}, {304, 307}, {316, 320}};
constexpr IdRange kFlipped23[] = {{49, 49}, {67, 67}, {73, 76}, {85, 88}, {204, 226}, {304, 307}, {316, 320}};
constexpr IdRange kFlippedDefault[] = {{9, 24},    {49, 49},   {67, 67},   {73, 76},  {85, 88},
                                       {204, 226}, {268, 283}, {304, 307}, {316, 320}};

constexpr int kOffLabel = 200;
constexpr int kOnLabel = 201;
constexpr int kBetaParamId = 94;

template <std::size_t N>
bool InRanges(const IdRange (&ranges)[N], int id) {
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [id](const IdRange& r) { return id >= r.first && id <= r.last; });
}

ParameterConstants TypeOf(IParameter* p) {
  ParameterConstants type{};
  Check(p->get_Type(&type));
  return type;
}

std::string ReplaceDots(std::string s, const std::string& separator) {
  std::string out;
  for (char c : s) {
    if (c == '.')
      out += separator;
    else
      out += c;
  }
  return out;
}

// Without a label callback the text is empty; calling an empty std::function would throw and end
// the row.
std::string Label(const ValueTextContext& c, int id) { return c.label ? c.label(id) : std::string(); }

// Tests for a negative key before indexing and does not grow the table, so SizeValueTexts must
// have made room for the key.
std::vector<std::string>& Entry(ValueTextTable& table, int key) {
  if (key < 0 || key >= static_cast<int>(table.size()))
    throw std::out_of_range("Value text table index " + std::to_string(key) + " out of range");
  return table[key];
}

}  // namespace

// Indexes count from 0. A null collection and a call that succeeds but returns no object both
// throw, so callers can use the result without a test.
com::ComPtr<IParameter> ParameterAt(IParameters* params, int index) {
  if (!params) throw ToolkitError(E_POINTER, "No parameters.");
  com::Variant at = com::Variant::I4(index);
  com::ComPtr<IParameter> p;
  Check(params->get_Item(&at, p.Out()));
  if (!p) throw ToolkitError(E_POINTER, "No parameter.");
  return p;
}

// The position is not checked here; a position the list refuses comes back as a failed result and
// throws.
double ValueListItem(IParameter* p, int position) {
  com::ComPtr<IValueList> list;
  Check(p->get_List(list.Out()));
  if (!list) throw ToolkitError(E_POINTER, "No value list.");
  double x = 0;
  Check(list->get_Item(position, &x));
  return x;
}

// The text list belongs to the newer IParameter2 interface, so a parameter that lacks it throws as
// well.
std::string TextListItem(IParameter* p, int position) {
  const auto p2 = com::ComPtr<IParameter>(p).As<IParameter2>();
  if (!p2) throw ToolkitError(E_NOINTERFACE, "No text list.");
  com::ComPtr<ITextList> list;
  Check(p2->get_TextList(list.Out()));
  if (!list) throw ToolkitError(E_POINTER, "No text list.");
  com::BStr text;
  Check(list->get_Item(position, text.Out()));
  return text.Utf8();
}

// Whole numbers skip the rounding: 3.0 gives "3", while 1.23456 gives "1.23".
std::string ListValueText(double x) {
  if (std::fabs(x) == std::fabs(std::trunc(x))) return FloatText(x);
  return FloatText(RoundDecimals(x, 2));
}

// Changes just the letters a to z, so the bytes of other UTF-8 characters pass through and the
// locale has no effect.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Resizing keeps the rows below the new size, so going from panel to report size loses no texts. A
// negative size counts as 0, and the beta texts are not touched.
void SizeValueTexts(ValueTexts& texts, int intEntries, int extEntries) {
  for (auto& side : texts.IntParamValueTexts) side.resize(static_cast<std::size_t>(std::max(0, intEntries)));
  for (auto& side : texts.ExtParamValueTexts) side.resize(static_cast<std::size_t>(std::max(0, extEntries)));
}

void BuildParamIndexMap(IParameters* intParameters, ParamIndexRow& map) {
  // The map is cleared before anything can throw, so a failure cannot leave indexes of an earlier
  // product behind.
  map.fill(-1);
  if (!intParameters) throw ToolkitError(E_POINTER, "No parameters.");
  LONG count = 0;
  Check(intParameters->get_Count(&count));
  for (LONG j = 0; j < count; ++j) {
    const auto p3 = ParameterAt(intParameters, j).As<IParameter3>();
    if (!p3) throw ToolkitError(E_NOINTERFACE, "Parameter without an id.");
    LONG id = -1;
    Check(p3->get_ParamID(&id));
    // A negative id gets no entry. When an id occurs twice, the later index overwrites the earlier
    // one.
    if (id < 0) continue;
    if (id >= kParamIdCount) throw std::out_of_range("Parameter id " + std::to_string(id) + " out of range");
    map[id] = j;
  }
}

bool ParamToBeFlipped(int companyId, int paramId) {
  switch (companyId) {
    case 14: return InRanges(kFlipped14, paramId);
    case 17: return InRanges(kFlipped17, paramId);
    case 23: return InRanges(kFlipped23, paramId);
    default: return InRanges(kFlippedDefault, paramId);
  }
}

// Gives the shortest text that reads back as the same number, with a dot in every locale; the
// separator replacement later relies on that dot.
std::string FloatText(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

// Halves go up, toward positive infinity: 0.125 becomes 0.13 but -0.125 becomes -0.12, since
// floor(-12.5 + 0.5) is -12.
double RoundDecimals(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::floor(value * scale + 0.5) / scale;
}

// Keeps digits, slashes, colons and separators, turns dots into the separator and drops the rest,
// signs and spaces included: "1.5 kHz" with a comma gives "1,5".
std::string LocalizeNumberText(std::string_view text, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A separator may be longer than one character, so it is copied whole and skipped. The test
    // for empty is needed: an empty separator would match at every position and the step of size -
    // 1 would wrap, so the loop would not end.
    if (!separator.empty() && text.substr(i, separator.size()) == separator) {
      out += separator;
      i += separator.size() - 1;
    } else if (c == '.') {
      out += separator;
    } else if ((c >= '0' && c <= '9') || c == '/' || c == ':') {
      out += c;
    }
  }
  return out;
}

void BuildIntParamValueTexts(const ValueTextContext& ctx, IParameters* intParameters, const ParamIndexRow& map,
                             ValueTexts& texts, int side, int paramId, int sliderMin, int index, int sliderMax) {
  auto message = [&](const std::string& m) {
    if (ctx.showMessage) ctx.showMessage(m);
  };
  if (paramId < 0 || paramId >= kParamIdCount)
    throw std::out_of_range("Parameter id " + std::to_string(paramId) + " out of range");
  if (map[paramId] == -1) {
    message("ERR:q910FL-1 - " + std::to_string(paramId));
    return;
  }
  // This read just checks that the parameter can be reached. A failure is reported, but the row is
  // still tried below, which may add a second message.
  try {
    LONG probe = 0;
    Check(ParameterAt(intParameters, index)->get_Value(&probe));
  } catch (const ToolkitError&) {
    message("ERR:q910FL-2");
  }
  std::vector<std::string>& entry = Entry(texts.IntParamValueTexts.at(side), paramId);
  // An entry's index is the slider position itself, so the row starts at 0 and positions below
  // sliderMin stay empty.
  entry.assign(static_cast<std::size_t>(std::max(0, sliderMax + 1)), std::string());

  const int brand = ctx.companyId;
  const bool flipped = ParamToBeFlipped(brand, paramId);
  // Declared outside the try block so that the handler can name the position that failed.
  int p = sliderMin;
  try {
    for (; p <= sliderMax; ++p) {
      if (p < 0) throw std::out_of_range("position");
      // Mirrors the position within the slider's range: from 2 to 8, position 2 reads item 8 + 2 -
      // 2 = 8. The brand rules below that use p ignore this mirroring.
      const int v = flipped ? sliderMax + sliderMin - p : p;
      const auto param = ParameterAt(intParameters, index);
      std::string text;
      switch (TypeOf(param.Get())) {
        case fList:
        case fData:
        case fDiscrete: {
          // Read before the brand rules, so a list that is too short ends the row even where a
          // rule shows just a label or the position.
          const double x = ValueListItem(param.Get(), v);
          if (brand == 6 && paramId == 322) {
            text = Label(ctx, p == 0 ? kOffLabel : kOnLabel);
          } else if (brand == 6 && paramId == 48) {
          } else if (brand == 6 && paramId == 49) {
            // Counts down without using the value: a slider from 0 to 2 shows 2, 1, 0.
            text = std::to_string(sliderMax - p + sliderMin);
          } else if (brand == 14 && (paramId == 49 || paramId == 67)) {
            // Min serves as a list position here: the text is how far the value at p lies below
            // the value at Min. It reads by p although both ids are flipped for this brand.
            LONG min = 0;
            Check(param->get_Min(&min));
            text = FloatText(ValueListItem(param.Get(), min) - ValueListItem(param.Get(), p));
          } else if (brand == 17 && paramId >= 90 && paramId <= 105) {
            text = FloatText(x + 6);
          } else if (brand == 17 && paramId == 49) {
            text = FloatText(x - 6);
          } else {
            text = ListValueText(x);
            if (brand == 6 && paramId == 240) text = Label(ctx, p + 915);
            if (ctx.userDecimalSeparator != "." && text.find('.') != std::string::npos)
              text = ReplaceDots(text, ctx.userDecimalSeparator);
            if (paramId == kBetaParamId) {
              // Stored before the limit is tested, so the first position past the beta table still
              // gets its text in the row before the loop stops.
              entry[p] = text;
              if (p >= kBetaPositions) throw std::out_of_range("beta position");
              texts.BetaValueTexts.at(side)[p] = text;
            }
          }
          break;
        }
        case fSingleBit: text = Label(ctx, p + kOffLabel); break;
        case fTextList: {
          const std::string t = TextListItem(param.Get(), v);
          const std::string up = UpperAscii(t);
          // OFF is tested first, so "on/OFF" counts as off. Both tests match inside words, so
          // "Phone" counts as on.
          if (up.find("OFF") != std::string::npos)
            text = Label(ctx, kOffLabel);
          else if (up.find("ON") != std::string::npos)
            text = Label(ctx, kOnLabel);
          else
            text = LocalizeNumberText(t, ctx.userDecimalSeparator);
          break;
        }
        default: break;
      }
      entry[p] = text;
    }
  } catch (const std::exception&) {
    message(std::to_string(paramId) + ", " + std::to_string(p));
  }
}

// Ext texts are not flipped and know no brand rules; the company id in the context plays no part.
void BuildExtParamValueTexts(const ValueTextContext& ctx, IParameters* extParameters, ValueTexts& texts, int side,
                             int extKey, int sliderMin, int index, int sliderMax) {
  std::vector<std::string>& entry = Entry(texts.ExtParamValueTexts.at(side), extKey);
  entry.assign(static_cast<std::size_t>(std::max(0, sliderMax + 1)), std::string());
  try {
    for (int p = sliderMin; p <= sliderMax; ++p) {
      // A negative start ends the build at once and leaves the row sized but empty.
      if (p < 0) return;
      const auto param = ParameterAt(extParameters, index);
      switch (TypeOf(param.Get())) {
        case fList:
        case fData: entry[p] = ListValueText(ValueListItem(param.Get(), p)); break;
        case fSingleBit:
        case fTextList:
        case fDiscrete:
          // These two keys show the off and on labels for positions 0 and 1 without reading the
          // text list, so they work even when it is empty.
          entry[p] = (extKey == 15 || extKey == 19)
                         ? Label(ctx, p + kOffLabel)
                         : LocalizeNumberText(TextListItem(param.Get(), p), ctx.userDecimalSeparator);
          break;
        default: break;
      }
    }
  } catch (const std::exception&) {
    // Ext texts end quietly; what was built stays.
  }
}

}  // namespace fitting
