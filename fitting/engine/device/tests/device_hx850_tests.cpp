// Processors read through the catalog on the brand's reference rows: the
// milestones' checked-in KC155 of VeltaroLibrary1 and KC152 of orvia_1 on the
// simulated HI-PRO box.
#include <fstream>
#include <map>
#include <sstream>

#include "device_fixture.h"
#include "internal/toolkit_helpers.h"

namespace fitting::device {
namespace {

// set ("int" or "ext") and name -> value, as the processor file was made from.
std::map<std::pair<std::string, std::string>, long> ReadTable(const std::string& path) {
  std::map<std::pair<std::string, std::string>, long> table;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string set, name, value;
    if (std::getline(fields, set, '\t') && std::getline(fields, name, '\t') && std::getline(fields, value))
      table[{set, name}] = std::stol(value);
  }
  return table;
}

// A milestone processor file on the left side, read into the device its
// library and product name in the rows.
struct CatalogRead {
  const char* library;
  std::array<int, 3> codes;  // model, technology, circuit
  int parameters;            // int and ext
};

void PrintTo(const CatalogRead& c, std::ostream* out) { *out << c.library; }

class CatalogReadTest : public testing::DeviceTest, public ::testing::WithParamInterface<CatalogRead> {
 protected:
  static std::string ParameterName(IParameter* p) { return device::NameOf(p); }
};

TEST_P(CatalogReadTest, AMilestoneProcessorIsDetectedAndReadIntoItsDeviceFromTheRows) {
  const CatalogRead& c = GetParam();
  const std::string fixture = std::string(VARIANTS_FIXTURE_DIR "/") + c.library;
  com::testing::ScopedEnv left{"QEL_SIMULATED_LEFT", (fixture + "_left.txt").c_str()};
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH, VELTARO1_SERVER_PATH,
            ORVIA2_Q860LE_SERVER_PATH, VELTARO2_SERVER_PATH, ORVIA1_SERVER_PATH});
  DeviceLink link(state_, Host());
  link.ReadDevices(0);
  EXPECT_TRUE(ui_.messageIds.empty()) << ::testing::PrintToString(ui_.messageIds);
  EXPECT_TRUE(ui_.texts.empty()) << ::testing::PrintToString(ui_.texts);
  ASSERT_EQ(state_.SideState[0], 2);
  ASSERT_TRUE(state_.SideProducts[0]);

  com::BStr name;
  state_.SideLibraries[0].As<ILibrary2>()->get_Name(name.Out());
  EXPECT_EQ(com::ToUtf8(name.Get()), c.library);
  const auto& codes = state_.SessionImage.DeviceCodes[0];
  EXPECT_EQ((std::array<int, 4>{codes[0], codes[1], codes[2], codes[8]}),
            (std::array<int, 4>{c.codes[0], c.codes[1], c.codes[2], 1}));
  EXPECT_EQ(state_.ProductFormCode[0], c.codes[2]) << "the circuit picks the panel and the autofit";
  EXPECT_EQ(state_.LastMemoryIndex[0], 3);
  EXPECT_EQ(codes[6], 3);
  EXPECT_EQ(state_.SessionImage.SideDeviceInfo[0][0], 4);

  // Memory 0 is the product's after the read: every value the processor holds.
  const auto table = ReadTable(fixture + "_table.txt");
  auto product = state_.SideProducts[0].As<IProduct>();
  int compared = 0;
  for (const char* set : {"int", "ext"}) {
    auto parameters = std::string(set) == "int" ? IntParameters(product.Get()) : ExtParameters(product.Get());
    for (LONG k = 0; k < Count(parameters.Get()); ++k) {
      auto p = Item(parameters.Get(), k);
      const auto found = table.find({set, ParameterName(p.Get())});
      if (found == table.end()) continue;
      EXPECT_EQ(ValueOf(p.Get()), found->second) << set << " " << ParameterName(p.Get());
      ++compared;
    }
  }
  EXPECT_EQ(compared, c.parameters) << "the table names every parameter of the product";
  for (int m = 0; m < 4; ++m) EXPECT_EQ(state_.DeviceParams[0][m], state_.WorkParams[0][m]) << m;
}

INSTANTIATE_TEST_SUITE_P(Milestones, CatalogReadTest,
                         ::testing::Values(CatalogRead{"VeltaroLibrary1", {9, 6, 10}, 172 + 28},  // HX860 family, KC155
                                           CatalogRead{"orvia_1", {16, 6, 1}, 74 + 5}),           // HX420 family, KC152
                         [](const auto& info) { return std::string(info.param.library); });

}  // namespace
}  // namespace fitting::device
