// How the relation rows turn a library's ids into device codes, and a device
// known only by its codes back into a product: on rows written for each case,
// and on the brand's reference rows as the build made them.
#include <set>

#include "device_fixture.h"
#include "internal/toolkit_helpers.h"

namespace fitting::device {
namespace {

// Hand-written relation rows go into an in-memory data module, a DeviceLink is pointed at them,
// and what it leaves in a FittingState is compared with the expected codes, messages and memory
// counts. One direction starts from a library and product and ends in device codes; the other
// starts from codes and ends in a simulated product. The last test runs the second direction over
// the fixture's own module and rows instead. Each state that may hold toolkit objects has to give
// them up before the test ends, because the tear-down expects none left.
struct Relation {
  int company;
  std::array<int, 8> pairs;  // MT1, MI1 .. MT4, MI4
  int dt, di;
};

// A data module holding only the given items and relation rows.
class AuthoredRows {
 public:
  // The member dm is built from the company first, then relations from dm, and only then does the
  // body fill the two tables, so rows are looked up when a test asks and not at construction.
  // Library items are stored under type 61, the same number the relation rows carry in DT when
  // their DI names a library item.
  AuthoredRows(int company, std::initializer_list<std::pair<int, const char*>> libraryItems,
               std::initializer_list<Relation> relations)
      : dm(company) {
    dm.context.companyIdNo = company;
    auto& items = dm.Table("tsitem_");
    items.CreateDataSet();
    for (const auto& [id, name] : libraryItems) {
      items.Append();
      items["COMPANYIDNO"] = company;
      items["LANGIDNO"] = 1;
      items["TYPEIDNO"] = 61;
      items["IDNO"] = id;
      items["Name"] = std::string(name);
      items["inactiveflag"] = 0;
      items.Post();
    }
    auto& rel = dm.Table("tsrelate_");
    rel.CreateDataSet();
    static constexpr const char* kFields[] = {"MT1", "MI1", "MT2", "MI2", "MT3", "MI3", "MT4", "MI4"};
    // Inside the constructor this name is the parameter, which hides the member of the same name.
    for (const Relation& r : relations) {
      rel.Append();
      rel["COMPANYIDNO"] = r.company;
      // The order of kFields must match the order of Relation::pairs: pairs[0] goes to MT1,
      // pairs[1] to MI1, and so on. A change to one alone would silently mix types with ids.
      for (int k = 0; k < 8; ++k) rel[kFields[k]] = r.pairs[k];
      rel["DT"] = r.dt;
      rel["DI"] = r.di;
      rel["INACTIVEFLAG"] = 0;
      rel.Post();
    }
  }
  // Must stay declared before relations, which is initialised from it.
  store::Tdm dm;
  TdmRelations relations{dm};
};

class RelationTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    // All five product libraries are registered because the last test walks the brand's rows, and
    // those may name any of them.
    Register({QEL_SERVER_PATH, VELTARO3_SERVER_PATH, VELTARO1_SERVER_PATH, ORVIA2_Q860LE_SERVER_PATH,
              VELTARO2_SERVER_PATH, ORVIA1_SERVER_PATH});
  }
  void TearDown() override {
    // The base class tears down first, so that the count of remaining objects is taken after the
    // fixture has let go of its own.
    DeviceTest::TearDown();
    qel::testing::ExpectNoObjectsLeft();
  }
};

TEST_F(RelationTest, LibraryIdsBecomeDeviceCodesThroughTheRows) {
  constexpr int b = 17;
  // Circuit 52 belongs to library item 9; technology 5 has no device of the
  // product, technology 6 has model 7; model 7 is kind 4 on the left.
  const std::initializer_list<Relation> brandRows = {
      {b, {3, 52, 0, 0, 0, 0, 0, 0}, 61, 9}, {b, {2, 5, 0, 0, 0, 0, 0, 0}, 3, 52},
      {b, {2, 6, 0, 0, 0, 0, 0, 0}, 3, 52},  {b, {1, 7, 2, 6, 3, 52, 0, 0}, 30, 100},
      {b, {1, 7, 68, 0, 0, 0, 0, 0}, 9, 4},  {b, {1, 7, 68, 1, 0, 0, 0, 0}, 9, 5},
      {12, {3, 53, 0, 0, 0, 0, 0, 0}, 61, 9}};  // another brand's row is never read
  struct Case {
    const char* what;
    int company;
    std::initializer_list<std::pair<int, const char*>> items;
    // An initializer_list does not own its elements. The cases that share brandRows only view its
    // array, so brandRows has to stay in scope as long as they are used.
    std::initializer_list<Relation> rows;
    int side, productId;
    bool found;
    std::array<int, 4> codes;  // model, technology, circuit, kind (code 8)
  };
  // In the first case the name leads to item 9, the DT 61 row to circuit 52, and the DT 3 rows to
  // technologies 5 and 6. Only 6 has a DT 30 row, which gives model 7; its DI of 100 answers
  // product 0 but not product 1. The DT 9 row for side 0 then gives kind 4, for side 1 kind 5.
  const Case cases[] = {
      {"the second technology has the device", b, {{9, "VeltaroLibrary3"}}, brandRows, 0, 0, true, {7, 6, 52, 4}},
      {"the kind is the side's", b, {{9, "VeltaroLibrary3"}}, brandRows, 1, 0, true, {7, 6, 52, 5}},
      {"no device of that product", b, {{9, "VeltaroLibrary3"}}, brandRows, 0, 1, false, {0, 0, 0, 0}},
      {"the library has no item", b, {{9, "OtherLibrary"}}, brandRows, 0, 0, false, {0, 0, 0, 0}},
      {"no kind row gives kind 1",
       b,
       {{9, "VeltaroLibrary3"}},
       {{b, {3, 52, 0, 0, 0, 0, 0, 0}, 61, 9},
        {b, {2, 6, 0, 0, 0, 0, 0, 0}, 3, 52},
        {b, {1, 7, 2, 6, 3, 52, 0, 0}, 30, 100}},
       0,
       0,
       true,
       {7, 6, 52, 1}},
      {"brand 22 takes its one row as it stands",
       22,
       {{3, "VeltaroLibrary3"}},
       {{22, {1, 11, 2, 12, 3, 57, 0, 0}, 61, 3}},
       0,
       0,
       true,
       {11, 12, 57, 0}},
      {"brand 22 with two rows looks for the device of their circuits",
       22,
       {{3, "VeltaroLibrary3"}},
       {{22, {1, 11, 2, 12, 3, 57, 0, 0}, 61, 3},
        {22, {1, 13, 2, 12, 3, 58, 0, 0}, 61, 3},
        {22, {2, 12, 0, 0, 0, 0, 0, 0}, 3, 58},
        {22, {1, 13, 2, 12, 3, 58, 0, 0}, 30, 100}},
       0,
       0,
       true,
       {13, 12, 58, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthoredRows rows(c.company, c.items, c.rows);
    FittingState state;
    state.CompanyIdNo = c.company;
    DeviceHost host = Host();
    // The host now points into rows, which is declared before link and therefore destroyed after
    // it.
    host.relations = &rows.relations;
    DeviceLink link(state, host);
    // The 9 is the library's own number and not the item id: the brand 22 cases keep the item
    // under id 3 and pass the same 9. The item is matched by name, so "OtherLibrary" under id 9 is
    // not found.
    EXPECT_EQ(link.LoadProductLibrary(c.side, 0, 9, c.productId), c.found);
    const auto& codes = state.SessionImage.DeviceCodes[c.side];
    // A failed lookup must leave no partial result: for product 1 the circuit is known before the
    // search fails, yet all four codes stay 0. For brand 22 a single row leaves the kind at 0,
    // while the search among two rows ends at circuit 58 and, lacking a kind row, gives kind 1.
    EXPECT_EQ((std::array<int, 4>{codes[0], codes[1], codes[2], codes[8]}), c.codes);
    EXPECT_EQ(state.ProductFormCode[c.side], c.found ? c.codes[2] : 0);
    testing::ReleaseToolkitObjects(state);
  }
}

TEST_F(RelationTest, ASimulatedSideTellsWhatItsRowsLack) {
  constexpr int b = 17;
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, const char*>> items;
    std::initializer_list<Relation> rows;
    std::vector<std::string> plains;
    bool product;
    int model;  // device code 0 afterwards
  };
  // The full device is resolved by three rows: DT 61 names the library item, DT 30 the product and
  // DT 4 the number of memories, here 6. A blank library still goes on to the memory count and so
  // reports both gaps, whereas a library that cannot be opened reports only that and clears the
  // model code.
  const Case cases[] = {
      {"a full device",
       {{9, "VeltaroLibrary3"}},
       {{b, {3, 53, 0, 0, 0, 0, 0, 0}, 61, 9},
        {b, {1, 8, 2, 6, 3, 53, 0, 0}, 30, 101},
        {b, {1, 8, 2, 6, 3, 53, 0, 0}, 4, 6}},
       {},
       true,
       8},
      {"no product row: product 0",
       {{9, "VeltaroLibrary3"}},
       {{b, {3, 53, 0, 0, 0, 0, 0, 0}, 61, 9}, {b, {1, 8, 2, 6, 3, 53, 0, 0}, 4, 6}},
       {"Prod ID not defined in db - doSimStuff..."},
       true,
       8},
      {"the device's own row names the library when the circuit has none",
       {{9, "VeltaroLibrary3"}},
       {{b, {1, 8, 2, 6, 3, 53, 0, 0}, 61, 9},
        {b, {1, 8, 2, 6, 3, 53, 0, 0}, 30, 101},
        {b, {1, 8, 2, 6, 3, 53, 0, 0}, 4, 6}},
       {},
       true,
       8},
      {"no library row",
       {{9, "VeltaroLibrary3"}},
       {{b, {1, 8, 2, 6, 3, 53, 0, 0}, 30, 101}},
       {"kwo_lib_ is blank in doSimStuff.", "Right Maxmem not defined in db, using 3 for now..."},
       false,
       8},
      {"a library the catalog lacks",
       {{9, "NoSuchLibrary"}},
       {{b, {3, 53, 0, 0, 0, 0, 0, 0}, 61, 9}, {b, {1, 8, 2, 6, 3, 53, 0, 0}, 30, 101}},
       {"E404: Could not open m_lib: NoSuchLibrary."},
       false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AuthoredRows rows(b, c.items, c.rows);
    // This module has its own context, so its messages reach ui_ only through this hook. The list
    // is emptied for each case because ui_ is shared by the whole test.
    rows.dm.context.plainMessage = [this](const std::string& t) { ui_.plains.push_back(t); };
    ui_.plains.clear();
    FittingState state;
    // Model, technology and circuit as the rows above have them. The form code must be set too,
    // since a side without one gets no product.
    state.SessionImage.DeviceCodes[1] = {8, 6, 53};
    state.ProductFormCode[1] = 53;
    state.SessionImage.SideDeviceInfo[1][0] = 8;  // a session of more memories than the device has
    DeviceHost host = Host();
    host.relations = &rows.relations;
    DeviceLink link(state, host);
    link.doSimStuff(1);
    EXPECT_EQ(ui_.plains, c.plains);
    EXPECT_EQ(static_cast<bool>(state.SideProducts[1]), c.product);
    EXPECT_EQ(state.SessionImage.DeviceCodes[1][0], c.model);
    if (c.product) {
      // Six memories give a last index of 5, and the session's 8 is lowered to 6.
      EXPECT_EQ(state.LastMemoryIndex[1], 5);
      EXPECT_EQ(state.SessionImage.SideDeviceInfo[1][0], 6) << "cut to the device's memories";
      EXPECT_EQ(state.SessionImage.DeviceCodes[1][6], 5);
    }
    testing::ReleaseToolkitObjects(state);
  }
}

TEST_F(RelationTest, ASideWithADeviceOrWithoutAFormOnlyKeepsOrCountsItsMemories) {
  FittingState state;
  DeviceLink link(state, Host());
  // Both sides carry the same codes, so only the side state and the form code can explain the
  // different outcomes.
  state.SessionImage.DeviceCodes = {TDeviceCodes{7, 6, 52}, TDeviceCodes{7, 6, 52}};
  state.SideState[0] = 2;
  state.ProductFormCode[1] = 0;
  link.doSimStuff(0);
  link.doSimStuff(1);
  EXPECT_EQ(state.LastMemoryIndex[0], 0) << "a side with a device is never touched";
  // Without a form the side falls back to a last index of 3, that is 4 memories, and no message is
  // shown for it.
  EXPECT_EQ(state.LastMemoryIndex[1], 3);
  EXPECT_EQ(state.SessionImage.SideDeviceInfo[1][0], 4);
  EXPECT_FALSE(state.SideProducts[0]);
  EXPECT_FALSE(state.SideProducts[1]);
  EXPECT_TRUE(ui_.plains.empty());
}

// Every device of the brand's rows can be read and simulated: its library
// item names the catalog entry, its product exists, it has a memory count,
// and its microphone/receiver set fits the product's parameters.
TEST_F(RelationTest, EveryAuthoredDeviceIsComplete) {
  dm_.LoadTable("tsmicrecval_");
  auto& sets = dm_.Table("tsmicrecval_");
  // The order of these fields lets SetRange fix company, type and set id below, leaving the values
  // of one set in index order.
  sets.SetIndexFieldNames("COMPANYIDNO;micrectypeidno;idno;index");
  const auto devices = relations_.RelationRows("COMPANYIDNO;DT", {30});
  // Without this check an empty table would let the loop, and most of the test, pass unnoticed.
  ASSERT_FALSE(devices.empty());
  std::set<int> models;
  bool counselled = false;
  for (const auto& d : devices) {
    const int model = d.mi[0], tech = d.mi[1], circuit = d.mi[2];
    SCOPED_TRACE(::testing::Message() << model << "/" << tech << "/" << circuit);
    models.insert(model);
    counselled |= model == 7 && tech == 6 && circuit == 52;
    EXPECT_FALSE(dm_.GetItemName(1, model).empty());
    EXPECT_FALSE(dm_.GetItemName(2, tech).empty());
    EXPECT_FALSE(dm_.GetItemName(3, circuit).empty());
    EXPECT_GT(relations_.FindRelationDetail(1, model, 2, tech, 3, circuit, 0, 0, 4, 0), 0);
    const int item = relations_.FindRelationDetail(3, circuit, 0, 0, 0, 0, 0, 0, 61, 0);
    const std::set<std::string> libraries{"VeltaroLibrary3", "VeltaroLibrary1", "orvia2_q860LE", "VeltaroLibrary2",
                                          "orvia_1"};
    EXPECT_TRUE(libraries.count(dm_.GetItemNameAnyLang(61, item))) << item;
    // This is the step from circuit to technology that the library lookup in the first test
    // depends on; simulating from known codes would not reveal its absence.
    EXPECT_FALSE(relations_.RelationRows("COMPANYIDNO;MT1;MI1;DT;DI", {2, tech, 3, circuit}).empty());
    // A missing kind row would not fail a lookup but quietly give kind 1, so both sides are
    // checked here.
    for (int side = 0; side < 2; ++side)
      EXPECT_GT(relations_.FindRelationDetail(1, model, 68, side, 0, 0, 0, 0, 9, 0), 0);

    FittingState state;
    state.SessionImage.DeviceCodes[0] = {static_cast<uint16_t>(model), static_cast<uint16_t>(tech),
                                         static_cast<uint16_t>(circuit)};
    state.ProductFormCode[0] = circuit;
    DeviceLink link(state, Host());
    link.doSimStuff(0);
    ASSERT_TRUE(state.SideProducts[0]);
    auto ints = IntParameters(state.SideProducts[0].As<IProduct>().Get());
    LONG n = 0;
    ints->get_Count(&n);
    // The DT 61 row of the whole device gives the set's id, while the one asked by circuit alone
    // above gives the library item.
    const int set = relations_.FindRelationDetail(1, model, 2, tech, 3, circuit, 0, 0, 61, 0);
    sets.SetRange({17, 61, set});
    int k = 0;
    // The value -9999 closes a set, and k counts the values before it. A set with too many values
    // stops at the ASSERT_LT before an index beyond the list is used; one with too few is caught
    // by the comparison of k with n.
    for (sets.First(); !sets.Eof() && sets["val"].AsFloat() != -9999; sets.Next(), ++k) {
      ASSERT_LT(k, n);
      com::Variant key = com::Variant::I4(k);
      com::ComPtr<IParameter> p;
      ints->get_Item(&key, p.Out());
      LONG lo = 0, hi = 0;
      p->get_Min(&lo);
      p->get_Max(&hi);
      EXPECT_GE(sets["val"].AsFloat(), lo) << k;
      EXPECT_LE(sets["val"].AsFloat(), hi) << k;
    }
    EXPECT_EQ(k, n) << "one value for each parameter, then the end of the block";
    sets.CancelRange();
    testing::ReleaseToolkitObjects(state);
  }
  EXPECT_TRUE(counselled) << "the counselling screen's device";
  EXPECT_EQ(dm_.GetItemName(1, 0), "No device");
  // Item 0, "No device", has to sort ahead of every model found in the rows.
  for (int model : models) EXPECT_LT(dm_.GetItemSortView(1, 0), dm_.GetItemSortView(1, model));
  EXPECT_TRUE(ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
}

}  // namespace
}  // namespace fitting::device
