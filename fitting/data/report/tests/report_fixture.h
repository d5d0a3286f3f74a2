// A seeded temporary store, scripted products behind the toolkit interfaces
// and a fitting state with sessions, for the report's tests. The report on
// the real libraries' products through the catalog is CatalogReportTest's;
// a scripted product gives the pages, texts and charts that do not depend on
// what a library holds, and the faults a library cannot make.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/object.h"
#include "fitting_state.h"
#include "qel/products.h"
#include "report_model.h"
#include "scripted_product.h"
#include "store/data_module.h"
#include "store/datetime.h"
#include "texts/texts.h"
#include "toolkit_call.h"
#include "ui/message_box.h"

namespace fitting::report::testing {

using fitting::testing::MakeParameters;
using fitting::testing::ScriptedParameter;

QApplication& TestApp();

// A product with the parameter lists and channel count a case needs.
class ScriptedProduct : public com::Object<ScriptedProduct, IProduct2> {
 public:
  // `failing` affects only the int parameter list; the other calls answer as before.
  ScriptedProduct(com::ComPtr<IParameters> ints, com::ComPtr<IParameters> exts, LONG channels, bool failing = false)
      : ints_(std::move(ints)), exts_(std::move(exts)), channels_(channels), failing_(failing) {}

  HRESULT get_Name(BSTR* r) override { return Text(r); }
  HRESULT get_Title(BSTR* r) override { return Text(r); }
  HRESULT get_IntParameters(IParameters** r) override {
    // Fails with an error text attached, as a toolkit object would, so the caller's error path can
    // be tested with a known message.
    if (failing_) return com::ReportError(E_FAIL, u"The product's parameters could not be read.");
    return ints_.CopyTo(r);
  }
  HRESULT get_ExtParameters(IParameters** r) override { return exts_.CopyTo(r); }
  // Calls the report's tests do not script return E_NOTIMPL, here and below, so code that starts
  // to depend on one gets an error instead of an invented value.
  HRESULT get_ControllerMemory(IMemory**) override { return E_NOTIMPL; }
  HRESULT put_ControllerMemory(IMemory*) override { return E_NOTIMPL; }
  HRESULT get_ControllerInfo(IControllerInfo**) override { return E_NOTIMPL; }
  HRESULT get_Graphs(IGraphs**) override { return E_NOTIMPL; }
  HRESULT get_Hybrid(BSTR* r) override { return Text(r); }
  HRESULT get_IsAcoustic(VARIANT_BOOL* r) override { return Flag(r); }
  HRESULT get_HasWDRC(VARIANT_BOOL* r) override { return Flag(r); }
  HRESULT get_MaxOutput(DOUBLE* r) override { return Number(r); }
  HRESULT GetFull(MemoryConstants, IMemory**) override { return E_NOTIMPL; }
  HRESULT GetControllerMemoryEx(LocationConstants, MemoryConstants, IMemory**, IMemory**) override { return E_NOTIMPL; }
  HRESULT SetControllerMemoryEx(IMemory*) override { return E_NOTIMPL; }
  HRESULT get_MaxGain(DOUBLE* r) override { return Number(r); }
  HRESULT get_ParamGroups(IParamGroups**) override { return E_NOTIMPL; }
  HRESULT get_ChannelHeadings(ITextList**) override { return E_NOTIMPL; }
  HRESULT get_NumChannels(LONG* r) override {
    if (!r) return E_POINTER;
    *r = channels_;
    return S_OK;
  }
  HRESULT get_ParameterMap(BSTR* r) override { return Text(r); }

 private:
  // The getters refuse a null result pointer, as COM callers expect. Detach hands the string to
  // the caller, who must free it.
  static HRESULT Text(BSTR* r) {
    if (!r) return E_POINTER;
    *r = com::BStr(u"scripted").Detach();
    return S_OK;
  }
  static HRESULT Flag(VARIANT_BOOL* r) {
    if (!r) return E_POINTER;
    *r = VARIANT_FALSE;
    return S_OK;
  }
  static HRESULT Number(DOUBLE* r) {
    if (!r) return E_POINTER;
    *r = 0;
    return S_OK;
  }
  com::ComPtr<IParameters> ints_, exts_;
  LONG channels_;
  bool failing_;
};

// Returned as IDispatch because that is what the fitting state stores for each side.
inline com::ComPtr<IDispatch> MakeProduct(const std::vector<ScriptedParameter>& ints,
                                          const std::vector<ScriptedParameter>& exts, LONG channels,
                                          bool failing = false) {
  auto product = com::Make<ScriptedProduct>(MakeParameters(ints), MakeParameters(exts), channels, failing);
  return product.As<IDispatch>();
}

// One parameter per row of a row table, each a ramp 0..max of the given list.
inline std::vector<ScriptedParameter> ParametersFor(std::span<const ReportRow> rows, long max = 3) {
  std::vector<ScriptedParameter> params;
  // Indexed by parameter id, so ids from 0 to 1000 fit and a larger one would run past the end.
  std::vector<bool> seen(1001);
  for (const ReportRow& r : rows) {
    // A table may name an id more than once, such as 322 with three labels, but a product has each
    // parameter once.
    if (seen[r.paramId]) continue;
    seen[r.paramId] = true;
    ScriptedParameter p{.id = r.paramId, .type = fList, .min = 0, .max = max};
    // Steps of ten plus the id's last digit: id 327 with max 3 gives 7, 17, 27 and 37, so a wrong
    // step or a neighbouring parameter shows in the printed value.
    for (long v = 0; v <= max; ++v) p.values.push_back(static_cast<double>(v * 10 + r.paramId % 10));
    // Parameter 48 is a text list with four entries, whatever `max` says. The first two are known
    // input modes; "Directional" differs by its capital and "x" is unknown, so both must find no
    // item.
    if (r.paramId == 48)
      p = {.id = 48, .type = fTextList, .min = 0, .max = 3, .texts = {"1 mic omni", "directional", "Directional", "x"}};
    params.push_back(p);
  }
  return params;
}

// Renders a window offscreen into the build's screenshot folder.
inline void SaveScreenshot(QWidget& w, const std::string& name) {
  // The folder is made on demand, and an image of the same name is overwritten.
  const std::filesystem::path folder = std::filesystem::path(QEL_BUILD_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  w.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

// Each test gets its own folder, data module, texts and fitting state. A test usually describes
// the devices with Side and Values and then calls Build, or passes Sources to the code under test.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before any widget is made.
    TestApp();
    // Process id and test name keep tests that run at the same time apart. The folder is emptied
    // first, as a process that ended early may have left one of the same name.
    dir = std::filesystem::temp_directory_path() / ("report-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The files must exist before the module below loads its tables from them.
    store::WriteEmptyUserTables(dir);
    dm = std::make_unique<store::Tdm>(17);
    dm->UserDataPath = dir;
    dm->LoadTable("counter_");
    dm->LoadClientTables();
    // These three start empty in memory instead of being loaded, so the tests see just the items
    // and labels they add.
    for (const char* t : {"label_", "errorhin_", "tsitem_"}) dm->Table(t).CreateDataSet();
    for (const char* t : {"taccount_", "tprofessional_"}) dm->LoadTable(t);
    txt = std::make_unique<texts::Texts>(*dm);
    st.CompanyIdNo = 17;
    for (auto& side : st.SessionImage.Audiogram)
      for (auto& row : side) row.fill(-66);
    ClearTable(st.WorkParams);
    // Ids 12 and 52 lie in the circuit ranges of the HX860 and HX910 families. Type 5 holds the
    // input modes: 1 for "1 mic omni" and 2 for "directional".
    Item(3, 12, "Orvia 860");
    Item(3, 52, "Orvia 910");
    Item(5, 1, "Omni");
    Item(5, 2, "Directional mode");
    AddClient();
  }
  void TearDown() override {
    ui::SetMessagePrompter(nullptr);
    // The state is a member and outlives this function, so its products are released here, before
    // the object count is checked.
    st.SideProducts = {};
    // The texts were built on the data module and go before it; the folder is removed once both
    // are gone.
    txt.reset();
    dm.reset();
    std::filesystem::remove_all(dir);
    // Finds COM objects that a test or the report did not release.
    EXPECT_EQ(com::ThisModule().objects.load(), 0);
  }

  // Company 17 is the one the module and the fitting state are set up with.
  void Item(int type, int id, const std::string& name) {
    auto& t = dm->Table("tsitem_");
    t.Insert();
    t.Set("COMPANYIDNO", 17);
    t.Set("LANGIDNO", 1);
    t.Set("TYPEIDNO", type);
    t.Set("IDNO", id);
    t.Set("SortView", 0.0);
    t.Set("Name", name);
    t.Set("inactiveflag", 0);
    t.Post();
  }
  void Label(int id, const std::string& text) {
    auto& t = dm->Table("label_");
    t.Insert();
    t.Set("COMPANYIDNO", 17);
    t.Set("LANGIDNO", 1);
    t.Set("Code", id);
    t.Set("item", text);
    t.Post();
  }
  void AddClient(const std::string& mi = "") {
    auto& c = dm->Table("newclient_");
    dm->bulkMaintenance = true;
    c.Insert();
    c.Set("clientidno", 101);
    c.Set("lastname", "Berger");
    c.Set("firstname", "Anna");
    c.Set("mi_new", mi);
    c.Set("city", "Linz");
    c.Set("notes", "Prefers the quiet programme.");
    c.Post();
    auto& cd = dm->Table("clientdata_");
    cd.Insert();
    // A fixed session date keeps the report's output the same from run to run.
    cd.Set("sessiondate", store::EncodeDateTime(2026, 3, 12, 10, 0, 0));
    cd.Post();
    dm->bulkMaintenance = false;
  }
  // A side with a device: circuit code, memory count and product.
  void Side(int side, int circuit, int memories, com::ComPtr<IDispatch> product) {
    // A circuit code other than zero marks a side with a device. Without a product the print
    // command would ask for a simulated one.
    st.SessionImage.DeviceCodes[side][0] = 1;
    st.SessionImage.DeviceCodes[side][2] = static_cast<uint16_t>(circuit);
    st.SessionImage.SideDeviceInfo[side][0] = memories;
    st.SideProducts[side] = std::move(product);
  }
  // Every memory of the side holds `value` for every int parameter.
  void Values(int side, int value, int count = 200) {
    // `count` is a number of list positions, not of parameter ids, and must not exceed the row's
    // length.
    for (auto& row : st.WorkParams[side])
      for (int i = 0; i < count; ++i) row[i] = value;
  }
  // The shipped captions, so that what a screenshot shows reads as the
  // program does; without them a caption shows its id.
  void UseShippedTexts() {
    // The path has to be set before the table is loaded from it.
    dm->InstallDataPath = QEL_INSTALL_DATA_DIR;
    dm->LoadTable("label_");
    shippedTexts = true;
  }
  // The result refers to the fixture's state and store, so it may not be used after TearDown.
  // Captions such as "L106" let a test check which label a row asked for without knowing its text.
  ReportSources Sources() {
    std::function<std::string(int)> label = [](int id) { return "L" + std::to_string(id); };
    if (shippedTexts) label = [this](int id) { return txt->GetLabelText(id); };
    return ReportSources{.st = st,
                         .dm = *dm,
                         .label = std::move(label),
                         .sideDisplayColors = {0xF0C0A0, 0xA0C0F0},
                         .screenState = 3,
                         .doSimStuff = {},
                         .plainMessage = [this](const std::string& m) { plain.push_back(m); },
                         .dateText = {}};
  }
  // Errors thrown while building are not caught here, so a test can expect them.
  ReportModel Build() {
    auto sources = Sources();
    return BuildReport(sources);
  }

  std::filesystem::path dir;
  FittingState st;
  std::unique_ptr<store::Tdm> dm;
  std::unique_ptr<texts::Texts> txt;
  std::vector<std::string> plain;
  bool shippedTexts = false;
};

}  // namespace fitting::report::testing
