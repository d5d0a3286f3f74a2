// A product of a family the toolkit has no library for here, scripted in the
// test: parameters by position and name, a first graph whose Prepare the test
// decides, and the mute, data-log and second-indicator operations with what
// they were asked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit_stubs.h"
#include "values/values.h"

namespace fitting::testing {

// A new reference to a scripted object, as one of its interfaces.
template <class I, class T>
HRESULT Hand(const com::ComPtr<T>& object, I** out) {
  I* i = object.Get();
  // This reference belongs to the caller, who must release it; the smart pointer keeps its own.
  i->AddRef();
  *out = i;
  return S_OK;
}

// Answers from plain fields that the test fills in and may change at any time. What is not
// overridden here, such as the units or the value list, still fails with E_NOTIMPL.
class ProductParameter : public ParameterStubs<ProductParameter> {
 public:
  std::string name;
  // The limits are reported but not enforced: with max at 10, putting 50 stores 50 unless
  // `refuses` turns it down.
  LONG min = 0, max = 10, value = 0;
  std::vector<std::string> texts;
  // A put the product refuses.
  std::function<bool(LONG)> refuses;

  HRESULT get_Name(BSTR* rval) override {
    *rval = com::AllocUtf8(name);
    return S_OK;
  }
  // The type follows from the texts, so adding one text is enough to turn the parameter into a
  // text list.
  HRESULT get_Type(ParameterConstants* rval) override {
    *rval = texts.empty() ? fList : fTextList;
    return S_OK;
  }
  HRESULT get_Value(LONG* rval) override {
    *rval = value;
    return S_OK;
  }
  // A refused value leaves the old one in place, so a test can check that nothing changed after
  // the error.
  HRESULT put_Value(LONG v) override {
    // Calling an empty std::function throws, hence the test for one first; without a hook each
    // value is accepted.
    if (refuses && refuses(v)) return com::ReportError(E_INVALIDARG, u"Value out of range.");
    value = v;
    return S_OK;
  }
  HRESULT get_Min(LONG* rval) override {
    *rval = min;
    return S_OK;
  }
  HRESULT get_Max(LONG* rval) override {
    *rval = max;
    return S_OK;
  }
  // The same number for each parameter, so code under test has to find them by position or name.
  HRESULT get_ParamID(LONG* rval) override {
    *rval = -1;
    return S_OK;
  }
  // The list is built anew on each call: later changes to the texts show up in the next list, and
  // changes to a returned list do not come back here.
  HRESULT get_TextList(ITextList** rval) override {
    com::ComPtr<ITextList> list;
    // The first failure stays in hr, stops further additions and is returned with the output
    // unwritten.
    HRESULT hr = qel::values::CreateTextListObject(IID_ITextList, list.OutVoid());
    for (const auto& t : texts)
      if (SUCCEEDED(hr)) hr = list->Add(com::BStr(com::FromUtf8(t)).Get());
    return FAILED(hr) ? hr : list.CopyTo(rval);
  }
};

class ProductParameters : public com::Object<ProductParameters, IParameters> {
 public:
  std::vector<com::ComPtr<ProductParameter>> items;
  // The returned reference stays good while further parameters are added, because the vector moves
  // its pointers and not the objects they point to.
  ProductParameter& Add(std::string name, LONG min, LONG max, LONG value) {
    auto p = com::Make<ProductParameter>();
    p->name = std::move(name);
    p->min = min;
    p->max = max;
    p->value = value;
    items.push_back(p);
    return *p;
  }
  HRESULT get_Count(LONG* rval) override {
    *rval = static_cast<LONG>(items.size());
    return S_OK;
  }
  // Takes a name or a zero-based position. With two parameters of one name the first added is
  // found.
  HRESULT get_Item(VARIANT* index, IParameter** rval) override {
    if (index->vt == VT_BSTR) {
      for (auto& p : items)
        if (com::FromUtf8(p->name) == com::View(index->bstrVal)) return Hand<IParameter>(p, rval);
      return com::ReportError(E_INVALIDARG, u"Element not found.");
    }
    // Apart from VT_BSTR and VT_I2, the index is read as a LONG, so callers should pass VT_I4.
    const LONG i = index->vt == VT_I2 ? index->iVal : index->lVal;
    // The sign is checked before the cast below, where -1 would turn into a huge position.
    if (i < 0 || i >= static_cast<LONG>(items.size())) return com::ReportError(E_INVALIDARG, u"Index out of bounds.");
    return Hand<IParameter>(items[std::size_t(i)], rval);
  }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
};

class ScriptedGraph : public GraphStubs<ScriptedGraph> {
 public:
  std::function<HRESULT()> prepare = [] { return S_OK; };
  int prepares = 0;
  // Counted before the hook runs, so failed calls count too and the hook already sees 1 on the
  // first call.
  HRESULT Prepare() override {
    ++prepares;
    return prepare();
  }
};

class ScriptedGraphs : public GraphsStubs<ScriptedGraphs> {
 public:
  com::ComPtr<ScriptedGraph> graph = com::Make<ScriptedGraph>();
  HRESULT get_Count(LONG* rval) override {
    *rval = 1;
    return S_OK;
  }
  // The index is not looked at; whatever is asked for, the caller gets the one graph.
  HRESULT get_Item(VARIANT*, IGraph** rval) override { return Hand<IGraph>(graph, rval); }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
};

// The test fills the parameter sets and results first, runs the code, then reads back what was
// recorded.
class ScriptedProduct : public ProductStubs<ScriptedProduct> {
 public:
  com::ComPtr<ProductParameters> ints = com::Make<ProductParameters>();
  com::ComPtr<ProductParameters> exts = com::Make<ProductParameters>();
  com::ComPtr<ScriptedGraphs> graphs = com::Make<ScriptedGraphs>();

  // What the device operations were asked, and how they answer.
  std::vector<std::pair<int, bool>> mutes;  // ear, on
  std::function<HRESULT()> muteResult = [] { return S_OK; };
  std::vector<int> indicator2Ears;
  INT indicator2Setting = 0;
  HRESULT indicator2Result = S_OK;
  struct LogEntry {
    LONG time, battery;
    INT memory;
    double vc;
    LONG leq, ec;
  };
  std::vector<LogEntry> log;
  std::vector<LONG> counters;
  bool logFlag = false;
  int logResets = 0;

  HRESULT get_IntParameters(IParameters** rval) override { return Hand<IParameters>(ints, rval); }
  HRESULT get_ExtParameters(IParameters** rval) override { return Hand<IParameters>(exts, rval); }
  HRESULT get_Graphs(IGraphs** rval) override { return Hand<IGraphs>(graphs, rval); }

  // Recorded before the result is decided, so a mute that fails is still in the list. Any nonzero
  // flag counts as on.
  HRESULT Mute(IProgrammer2*, EarConstants ear, VARIANT_BOOL on) override {
    mutes.emplace_back(ear, on != VARIANT_FALSE);
    return muteResult();
  }
  // The ear is recorded even when the call fails. On success the amplitude alone is written; the
  // three arrays stay as the caller left them.
  HRESULT GetIndicator2Safe(IProgrammer2*, EarConstants ear, INT, LONG, SAFEARRAY**, INT* amp, SAFEARRAY**,
                            SAFEARRAY**) override {
    indicator2Ears.push_back(ear);
    if (FAILED(indicator2Result)) return indicator2Result;
    *amp = indicator2Setting;
    return S_OK;
  }
  // Counts the request and keeps the scripted log, so a read after a reset still returns the same
  // entries.
  HRESULT ResetLog(IProgrammer2*, EarConstants) override {
    ++logResets;
    return S_OK;
  }
  // The outputs are written at the very end, so a failure on the way leaves them untouched. The
  // requested maximum is not applied: all scripted entries are returned.
  HRESULT ReadLogSafe(IProgrammer2*, EarConstants, LONG, SAFEARRAY** data, VARIANT_BOOL* flag,
                      IDataLog** out) override {
    com::ComPtr<IDataLog> made;
    HRESULT hr = qel::values::CreateDataLogObject(IID_IDataLog, made.OutVoid());
    for (const LogEntry& e : log) {
      com::ComPtr<IDataLogEntry2> entry;
      if (SUCCEEDED(hr)) hr = qel::values::CreateDataLogEntryObject(IID_IDataLogEntry2, entry.OutVoid());
      if (FAILED(hr)) return hr;
      entry->put_TimeStamp(e.time);
      entry->put_LogBattLevel(e.battery);
      entry->put_LogMemory(e.memory);
      entry->put_LogVC(e.vc);
      entry->put_LogLEQ(e.leq);
      entry->put_LogEC(e.ec);
      made->Add(entry.Get());
    }
    // With no entries the loop never runs, so a failure to create the log has to be caught here.
    if (FAILED(hr)) return hr;
    // The element type matches the LONG counters. Without counters this is an array of length zero
    // and not null; the caller owns it and must destroy it.
    SAFEARRAY* words = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(counters.size()));
    for (LONG i = 0; i < static_cast<LONG>(counters.size()); ++i)
      SafeArrayPutElement(words, &i, &counters[std::size_t(i)]);
    *data = words;
    *flag = logFlag ? VARIANT_TRUE : VARIANT_FALSE;
    *out = made.Detach();
    return S_OK;
  }
};

}  // namespace fitting::testing
