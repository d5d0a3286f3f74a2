/*
 * Walks the rows in order and puts each one into the side's product. The paramindex picks the
 * path: below 500 it is a position among the integer parameters, and the new value is tried on the
 * product and walked back if refused; from 500 up it is an input-mode code, turned into a position
 * by comparing the mode parameter's texts. Each row starts from the values the rows before it
 * left, so their order matters.
 */
#include "wizard_params.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel/products.h"
#include "toolkit_call.h"

namespace fitting::work {

namespace {

constexpr int kModeBase = 500;
// Codes run from 0 to 25 inclusive, so paramindex 525 is the last one accepted and 526 throws.
constexpr int kModeCodes = 25;
constexpr int kSkippedForm = 253;

struct ModeText {
  int code;
  const char* text;
};
// Two texts may share a code, as 1 and 7 do; if a product's list holds both, the later position
// wins.
constexpr ModeText kModeTexts[] = {
    {1, "1 mic omni"},    {1, "mic 1"},      {2, "directional"}, {3, "adaptive directional"},
    {4, "telecoil only"}, {7, "dai only"},   {7, "dai mode"},    {8, "mic plus dai"},
    {10, "auto adm"},     {18, "2 mic omni"}};

com::ComPtr<IParameter> Param(IProduct* product, LONG position) {
  com::ComPtr<IParameters> ints;
  Check(product->get_IntParameters(ints.Out()));
  com::Variant key = com::Variant::I4(position);
  com::ComPtr<IParameter> item;
  Check(ints->get_Item(&key, item.Out()));
  return item;
}

LONG Get(IParameter* p, HRESULT (IParameter::*getter)(LONG*)) {
  LONG v = 0;
  Check((p->*getter)(&v));
  return v;
}

// Whether the product accepts the values it holds now.
bool Prepares(IProduct* product) {
  com::ComPtr<IGraphs> graphs;
  com::ComPtr<IGraph> graph;
  com::Variant first = com::Variant::I4(0);
  const bool ok = SUCCEEDED(product->get_Graphs(graphs.Out())) && graphs &&
                  SUCCEEDED(graphs->get_Item(&first, graph.Out())) && graph && SUCCEEDED(graph->Prepare());
  // A refusal is an ordinary answer here, so its error description is taken and dropped instead of
  // being thrown.
  if (!ok) com::TakeErrorDescription();
  return ok;
}

bool Put(IParameter* p, LONG value) {
  if (SUCCEEDED(p->put_Value(value))) return true;
  com::TakeErrorDescription();
  return false;
}

std::string RowName(store::Dataset& rows) {
  std::string name = "wizard row";
  for (const char* field : {"catcode", "itemcode", "detailcode", "circcode", "paramindex"})
    name += std::string(" ") + field + " " + std::to_string(rows.Get(field).AsInt());
  return name;
}

void ApplyParameterRow(IProduct* product, LONG position, LONG val, bool relative, ui::IUserMessages* messages) {
  auto p = Param(product, position);
  const LONG before = Get(p.Get(), &IParameter::get_Value);
  const LONG min = Get(p.Get(), &IParameter::get_Min), max = Get(p.Get(), &IParameter::get_Max);
  if (relative) {
    const LONG v = before + val;
    // Only the limit in the step's direction is applied: from 8 with val 5 and max 10, the sum 13
    // becomes 10.
    Check(p->put_Value(val > 0 ? (v < max ? v : max) : (v > min ? v : min)));
  } else if (!Put(p.Get(), val) && messages) {
    com::BStr name;
    Check(p->get_Name(name.Out()));
    messages->Plain("failed setting " + com::ToUtf8(name.Get()) + " to " + std::to_string(val));
  }
  if (Prepares(product)) return;
  // Back one position at a time toward the value before the row, never past
  // it nor past the limits; with nothing on the way, that value again.
  LONG v = Get(p.Get(), &IParameter::get_Value);
  // With 4 before the row and 7 refused, the loop tries 6, 5 and then 4. A val of 0 takes no steps
  // and goes straight back to the earlier value.
  const LONG step = val == 0 ? 0 : v < before ? 1 : -1;
  while (step != 0 && v != before && v + step >= min && v + step <= max) {
    v += step;
    if (Put(p.Get(), v) && Prepares(product)) return;
  }
  Put(p.Get(), before);
}

void ApplyModeRow(IProduct* product, LONG inputModePosition, int code) {
  auto p = Param(product, inputModePosition).As<IParameter2>();
  if (!p) throw ToolkitError(E_NOINTERFACE, "");
  com::ComPtr<ITextList> texts;
  Check(p->get_TextList(texts.Out()));
  // One slot more than kModeCodes, so that code 25 is still a valid index.
  std::array<LONG, kModeCodes + 1> positions{};
  const LONG min = Get(p.Get(), &IParameter::get_Min), max = Get(p.Get(), &IParameter::get_Max);
  for (LONG pos = min; pos <= max; ++pos) {
    com::BStr text;
    Check(texts->get_Item(pos, text.Out()));
    const std::string t = com::ToUtf8(text.Get());
    for (const ModeText& m : kModeTexts)
      if (t == m.text) positions[std::size_t(m.code)] = pos;
  }
  Check(p->put_Value(positions[std::size_t(code)]));
}

}  // namespace

void ApplyWizardParams(FittingState& state, store::Dataset& rows, int side, bool modesOnly,
                       ui::IUserMessages* messages) {
  auto product = state.SideProducts.at(side).As<IProduct>();
  if (!product) return;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    if (state.ProductFormCode[side] == kSkippedForm) continue;
    // This is only a notice; the row is applied all the same.
    if (!Prepares(product.Get()) && messages) messages->Plain("bad data going into DCD");
    const LONG index = static_cast<LONG>(rows.Get("paramindex").AsInt());
    const LONG val = static_cast<LONG>(rows.Get("val").AsInt());
    if (index < kModeBase) {
      if (!modesOnly) ApplyParameterRow(product.Get(), index, val, rows.Get("isDelta").AsInt() == 1, messages);
      continue;
    }
    // Tested before the check for a missing mode position, so a bad code throws even on a side
    // without one.
    if (index > kModeBase + kModeCodes) throw std::out_of_range(RowName(rows) + ": no such input mode");
    if (state.InputModeParamIndex[side] == -1) continue;
    ApplyModeRow(product.Get(), state.InputModeParamIndex[side], static_cast<int>(index - kModeBase));
  }
}

}  // namespace fitting::work
