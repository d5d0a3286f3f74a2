// A small product's parameter collections made of the toolkit's own value
// objects, for tests that need IntParameters or ExtParameters.
#pragma once

#include <string>
#include <vector>

#include "com/com.h"
#include "qel/parameters.h"
#include "values/values.h"

namespace fitting::testing {

// The defaults describe a list parameter with id -1, which BuildParamIndexMap skips, so tests that
// address parameters by position can leave the id out. Keep the field order: tests fill this
// struct by position and by designated initializers, which must follow it.
struct ScriptedParameter {
  long id = -1;
  ParameterConstants type = fList;
  long min = 0;
  long max = 0;
  std::vector<double> values{};      // the value list
  std::vector<std::string> texts{};  // the text list
  long value = 0;
};

// Parameters are added in the order given, so a vector index is also the index to pass to
// ParameterAt. The returned pointer holds a reference, which a test must drop before its object
// count is checked.
inline com::ComPtr<IParameters> MakeParameters(const std::vector<ScriptedParameter>& params) {
  com::ComPtr<IParameters> list;
  qel::values::CreateParameterListObject(IID_IParameters, list.OutVoid());
  const auto add = list.As<ICreateParameters>();
  int n = 0;
  for (const ScriptedParameter& s : params) {
    com::BStr name = com::BStr::FromUtf8("P" + std::to_string(n++));
    com::BStr units(u"");
    com::ComPtr<IParameter3> p;
    qel::values::CreateParameter3Object(name.Get(), s.min, s.max, s.value, s.type, units.Get(), 0, 0, 0, s.id,
                                        VARIANT_FALSE, 0, IID_IParameter3, p.OutVoid());
    com::ComPtr<IValueList> values;
    qel::values::CreateValueListObject(IID_IValueList, values.OutVoid());
    for (double v : s.values) values->Add(v);
    com::ComPtr<ITextList> texts;
    qel::values::CreateTextListObject(IID_ITextList, texts.OutVoid());
    for (const std::string& t : s.texts) texts->Add(com::BStr::FromUtf8(t).Get());
    // Both lists are attached even when they are empty.
    p->SetList(values.Get());
    p->SetTextList(texts.Get());
    add->Add(p.Get());
  }
  return list;
}

}  // namespace fitting::testing
