// One memory between the working table and a real product of the library
// (a side simulated from the brand's rows): stored values the product cannot
// take, kept values and the ext slots.
#include <fstream>
#include <sstream>

#include "device_fixture.h"
#include "internal/toolkit_helpers.h"

namespace fitting::device {
namespace {

class TransferTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    Register({QEL_SERVER_PATH, VELTARO3_SERVER_PATH});
    state_.CompanyIdNo = 17;
    state_.SessionImage.DeviceCodes[0] = {7, 6, 52};
    state_.ProductFormCode[0] = 52;
    link_ = std::make_unique<DeviceLink>(state_, Host());
    link_->doSimStuff(0);
    ASSERT_TRUE(state_.SideProducts[0]);
    for (auto& slot : state_.ExtParamSlots[0]) slot = -1;
    link_->TransferSessionParams(0, 0, false, false);
  }
  void TearDown() override {
    link_.reset();
    DeviceTest::TearDown();
    qel::testing::ExpectNoObjectsLeft();
  }
  LONG Int(int index) { return ValueOf(Item(IntParameters(Product().Get()).Get(), index).Get()); }
  LONG Ext(int key) { return ValueOf(Item(ExtParameters(Product().Get()).Get(), key).Get()); }
  com::ComPtr<IProduct> Product() { return state_.SideProducts[0].As<IProduct>(); }
  std::unique_ptr<DeviceLink> link_;
};

TEST_F(TransferTest, StoredValuesOutsideTheRangeResetTheMemoryWhenReported) {
  state_.ExtParamSlots[0][0] = 4;  // "MemIndicatorEn", 0 to 1, kept at position 200
  link_->TransferSessionParams(0, 0, false, false);
  const auto starting = state_.WorkParams[0][0];
  ASSERT_EQ(starting[0], 5);  // "LTH1", 0 to 20
  const LONG indicator = Ext(4);
  struct Case {
    int position;
    int32_t stored;
    bool report;
    std::vector<std::string> plains;
  };
  const Case cases[] = {
      {0, 21, true, {"Left :: Session Data Corrupted (LTH1/0) - resetting to defaults.IMX :: 21 > 20"}},
      {0, -1, true, {"Session Data Corrupted(LTH1) - resetting to defaults.IMN"}},
      {0, 21, false, {}},
      {0, -1, false, {}},
      // An ext value is held to its limits the same way.
      {200, 9999, true, {"Left :: Session Data Corrupted (MemIndicatorEn/4) - resetting to defaults.IMX :: 9999 > 1"}},
      {200, 9999, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position << ": " << c.stored << (c.report ? " reported" : ""));
    ui_.plains.clear();
    state_.WorkParams[0][0] = starting;
    state_.WorkParams[0][0][c.position] = c.stored;
    if (c.position == 0) state_.WorkParams[0][0][1] = 9;  // behind the bad value: never reaches the product
    link_->TransferSessionParams(0, 0, true, c.report);
    EXPECT_EQ(ui_.plains, c.plains);
    EXPECT_EQ(Int(1), starting[1]);
    EXPECT_EQ(Ext(4), indicator) << "the bad value never reaches the product";
    const int32_t limit = c.position == 0 ? 20 : 1;
    if (c.report) {
      EXPECT_GE(state_.WorkParams[0][0][c.position], 0) << "the memory took its starting settings";
      EXPECT_LE(state_.WorkParams[0][0][c.position], limit);
    } else {
      EXPECT_EQ(state_.WorkParams[0][0][c.position], c.stored) << "the row stays as it was";
    }
  }
}

TEST_F(TransferTest, KeptValuesAndExtSlots) {
  const LONG lth2 = Int(1);
  state_.ExtParamSlots[0][0] = 3;  // "DOnly"
  state_.ExtParamSlots[0][1] = 4;  // "MemIndicatorEn"
  const LONG indicator = Ext(4);

  // A row of kept values changes no parameter and ends at the first ext slot.
  state_.WorkParams[0][0].fill(kNoParamValue);
  state_.WorkParams[0][0][201] = 1 - indicator;
  link_->TransferSessionParams(0, 0, true, true);
  EXPECT_EQ(Int(1), lth2);
  EXPECT_EQ(Ext(4), indicator) << "the negative value before it stopped the transfer";

  // Values of memory 0's ext places go into the product.
  state_.WorkParams[0][0][200] = 1;
  link_->TransferSessionParams(0, 0, true, true);
  EXPECT_EQ(Ext(3), 1);
  EXPECT_EQ(Ext(4), 1 - indicator);

  // Read back, the ext values stand in all 8 rows of the side.
  state_.WorkParams[0] = {};
  link_->TransferSessionParams(0, 2, false, true);
  for (int m = 0; m < 8; ++m) {
    EXPECT_EQ(state_.WorkParams[0][m][200], 1) << m;
    EXPECT_EQ(state_.WorkParams[0][m][201], 1 - indicator) << m;
  }
  EXPECT_EQ(state_.WorkParams[0][2][1], lth2);
  EXPECT_EQ(state_.WorkParams[0][0][1], 0) << "only the chosen memory's parameters";
  EXPECT_TRUE(ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
}

TEST_F(TransferTest, NoMemoryIsSelectedWithoutAForm) {
  state_.ProductFormCode[0] = 0;
  state_.CurrentMemory[0] = 2;
  link_->SelectMemory(0, 1);
  EXPECT_EQ(state_.CurrentMemory[0], 2);
  state_.ProductFormCode[0] = 52;
  link_->SelectMemory(0, 1);
  EXPECT_EQ(state_.CurrentMemory[0], 1);
  EXPECT_TRUE(ui_.messageIds.empty());
}

TEST_F(TransferTest, StartingSettingsByFormInputModeAndStoredValues) {
  state_.SessionImage.DeviceCodes[1] = {8, 6, 53};
  state_.ProductFormCode[1] = 53;
  link_->doSimStuff(1);
  ASSERT_TRUE(state_.SideProducts[1]);
  auto value = [&](int side, int paramId) {
    return static_cast<int>(ValueOf(
        Item(IntParameters(state_.SideProducts[side].As<IProduct>().Get()).Get(), state_.ParamIndexMap[side][paramId])
            .Get()));
  };
  auto set = [&](int side, int paramId, LONG v) {
    Item(IntParameters(state_.SideProducts[side].As<IProduct>().Get()).Get(), state_.ParamIndexMap[side][paramId])
        ->put_Value(v);
  };
  constexpr int kInputMode = 48, kGain1 = 13, kGain3 = 15, kGain5 = 272, kCanceller = 241;
  struct Case {
    int side, inputBefore, inputAfter, gain1, gain3, gain5;
  };
  const Case cases[] = {
      {0, 0, 1, 24, 24, 24},  // "1 mic omni" becomes "2 mic omni"; circuit 52 keeps the gains' defaults
      {0, 2, 2, 24, 24, 24},  // any other input mode stays, it never returns to its default
      {1, 0, 1, 25, 21, 21},  // circuit 53 takes the brand's gains
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "side " << c.side << " input " << c.inputBefore);
    set(c.side, kInputMode, c.inputBefore);
    set(c.side, kGain1, 3);
    set(c.side, kCanceller, 0);
    link_->SetupSideDefaults(c.side, 1, 1, true);
    EXPECT_EQ(value(c.side, kInputMode), c.inputAfter);
    EXPECT_EQ(value(c.side, kGain1), c.gain1);
    EXPECT_EQ(value(c.side, kGain3), c.gain3);
    EXPECT_EQ(value(c.side, kGain5), c.gain5);
    EXPECT_EQ(value(c.side, kCanceller), 1);
    EXPECT_EQ(state_.WorkParams[c.side][1][state_.ParamIndexMap[c.side][kGain1]], c.gain1) << "into the table";
    EXPECT_TRUE(state_.ReadMemoryImage(c.side, 1));
  }

  // Without defaults a memory in use keeps its input mode and ext values.
  state_.ExtParamSlots[0][0] = 3;  // "DOnly", default 0
  auto& row = state_.WorkParams[0][1];
  row[state_.ParamIndexMap[0][kInputMode]] = 3;
  row[state_.ParamIndexMap[0][kGain1]] = 7;
  state_.WorkParams[0][0][200] = 1;
  link_->SetupSideDefaults(0, 1, 1, false);
  EXPECT_EQ(row[state_.ParamIndexMap[0][kInputMode]], 3);
  EXPECT_EQ(row[state_.ParamIndexMap[0][kGain1]], 24);
  EXPECT_EQ(row[200], 1);

  // A range that ends before it starts only resets the ext values.
  const auto before = state_.WorkParams[0];
  link_->SetupSideDefaults(0, 2, 1, true);
  EXPECT_EQ(state_.WorkParams[0], before);
  EXPECT_EQ(Ext(3), 0);
  EXPECT_TRUE(ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
}

// The dump's lines, each of which must end in CR LF.
std::vector<std::string> DumpLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> lines;
  std::string text = all.str(), line;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF: " << text.substr(at);
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST_F(TransferTest, TheParameterDumpInBothModes) {
  link_->Host().userDataFolder = folder_;
  const LONG ints = Count(IntParameters(Product().Get()).Get());
  const LONG exts = Count(ExtParameters(Product().Get()).Get());

  link_->WriteParamDump(0, "LeftBadData.txt", true);
  auto lines = DumpLines(folder_ / "LeftBadData.txt");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(ints + 1 + exts));
  EXPECT_EQ(lines[0], std::to_string(Int(0)));
  EXPECT_EQ(lines[ints], "----------ext----------");
  EXPECT_TRUE(ui_.plains.empty()) << "values only: no message";

  link_->WriteParamDump(0, "LeftBadData.txt", false);
  lines = DumpLines(folder_ / "LeftBadData.txt");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 + ints + 2 + exts + 2 + 316));
  EXPECT_EQ(lines[1], "Index\tName\tVal\t");
  EXPECT_EQ(lines[2].substr(0, 7), "0\tLTH1\t");
  EXPECT_EQ(lines[2 + ints + 1], "Index\tName\tVal\tDflt");
  EXPECT_EQ(lines[2 + ints + 2 + exts], "----------:::--------");
  EXPECT_EQ(lines[2 + ints + 2 + exts + 1], "Frequency Response @ 65dB Input");
  const std::string& low = lines[2 + ints + 2 + exts + 2];
  EXPECT_EQ(low.substr(0, 4), "125\t");
  EXPECT_EQ(low.find(','), std::string::npos) << "a '.' for the decimals";
  EXPECT_EQ(lines.back().substr(0, 5), "8000\t");
  EXPECT_EQ(ui_.plains, std::vector<std::string>{"File saved as: " + (folder_ / "LeftBadData.txt").string()});

  // A single bit is "On" for any value but 0.
  auto list = IntParameters(Product().Get());
  for (LONG i = 0; i < ints; ++i) {
    auto p = Item(list.Get(), i);
    ParameterConstants type{};
    p->get_Type(&type);
    if (type != fSingleBit) continue;
    LONG id = 0;
    p.As<IParameter3>()->get_ParamID(&id);
    EXPECT_EQ(link_->DescribeParamValue(0, id, 3), "1: On");
    EXPECT_EQ(link_->DescribeParamValue(0, id, 0), "0: Off");
    break;
  }
  EXPECT_EQ(link_->DescribeParamValue(0, 0, 1), std::string(24, '?')) << "an id the product lacks";
}

// A product that already holds values it refuses (its noise filter's low
// corner above its high one): the transfer leaves the side's parameter dump,
// says so, and the memory takes its starting settings.
TEST_F(TransferTest, AProductThatRefusesItsOwnValuesLeavesADump) {
  link_->Host().userDataFolder = folder_;
  auto ints = IntParameters(Product().Get());
  auto corner = Item(ints.Get(), 158);
  ASSERT_EQ(device::NameOf(corner.Get()), "Noise LC Corner");
  const LONG starting = ValueOf(corner.Get());
  LONG hi = 0;
  Check(corner->get_Max(&hi));
  Check(corner->put_Value(hi));
  ASSERT_FALSE(SUCCEEDED(FirstGraph(Product().Get())->Prepare()));
  com::TakeErrorDescription();

  link_->TransferSessionParams(0, 0, false, true);
  const auto dump = folder_ / "LeftBadData.txt";
  ASSERT_GE(ui_.plains.size(), 3u) << ::testing::PrintToString(ui_.plains);
  EXPECT_EQ(ui_.plains[0], "File saved as: " + dump.string());
  EXPECT_EQ(ui_.plains[1], "already bad");
  EXPECT_EQ(ui_.plains[2], "Invalid IntData in Left Session - resetting to defaults ");
  LONG id = 0;
  Check(corner.As<IParameter3>()->get_ParamID(&id));
  const auto lines = DumpLines(dump);
  const std::string refused = "158\tNoise LC Corner\t" + link_->DescribeParamValue(0, id, hi);
  EXPECT_NE(std::find(lines.begin(), lines.end(), refused), lines.end()) << "the dump holds the refused value";
  EXPECT_EQ(state_.WorkParams[0][0][158], starting) << "the memory took its starting settings";
  EXPECT_EQ(ValueOf(corner.Get()), starting);
}
}  // namespace
}  // namespace fitting::device
