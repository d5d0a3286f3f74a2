// Another processor put in where a side was read, on every family's library
// through the catalog and its simulated processor: whatever the user answers,
// the side goes offline and the processor put in keeps every stored byte. And
// a read leaves no processor muted while the window says otherwise.
#include <memory>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "kc152_chip.h"
#include "kc155_chip.h"
#include "processor_description.h"
#include "simulated_wire.h"
//
#include "device_features.h"
#include "device_fixture.h"

namespace fitting::device {
namespace {

struct Family {
  const char* name;
  const char* processorFile;  // of the milestones, or null for VeltaroLibrary3's KC101
  int form;                   // the circuit the rows give it
};

void PrintTo(const Family& f, std::ostream* out) { *out << f.name; }

// Every byte a processor keeps when it is switched off.
std::vector<uint8_t> Stored(const sim::SimulatedChip& chip) {
  std::vector<uint8_t> bytes;
  if (auto* kc101 = dynamic_cast<const sim::KC101Chip*>(&chip)) {
    for (const auto& page : kc101->NvImage()) bytes.insert(bytes.end(), page.begin(), page.end());
  } else if (auto* kc155 = dynamic_cast<const sim::KC155Chip*>(&chip)) {
    for (const auto& [address, page] : kc155->StoredPages()) {
      bytes.push_back(static_cast<uint8_t>(address >> 8));
      bytes.push_back(static_cast<uint8_t>(address));
      bytes.insert(bytes.end(), page.begin(), page.end());
    }
  } else if (auto* kc152 = dynamic_cast<const sim::KC152Chip*>(&chip)) {
    for (int bank = 0; bank < 4; ++bank) {
      const auto words = kc152->StoredWords(bank);
      bytes.insert(bytes.end(), words.begin(), words.end());
    }
  }
  return bytes;
}

bool Muted(const sim::SimulatedChip& chip) {
  if (auto* kc101 = dynamic_cast<const sim::KC101Chip*>(&chip)) return kc101->Quiet();
  if (auto* kc155 = dynamic_cast<const sim::KC155Chip*>(&chip)) return kc155->Muted();
  if (auto* kc152 = dynamic_cast<const sim::KC152Chip*>(&chip)) return kc152->Muted();
  return false;
}

class SwapTest : public testing::DeviceTest, public ::testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH, VELTARO1_SERVER_PATH,
              ORVIA2_Q860LE_SERVER_PATH, ORVIA1_SERVER_PATH});
  }
  void TearDown() override {
    features_.reset();
    link_.reset();
    DeviceTest::TearDown();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
    qel::testing::ExpectNoObjectsLeft();
  }
  sim::ProcessorDescription Description(std::uint32_t serial) {
    sim::ProcessorDescription d;
    if (const char* file = GetParam().processorFile) {
      std::string error;
      EXPECT_TRUE(sim::LoadProcessorDescription(std::string(VARIANTS_FIXTURE_DIR "/") + file, &d, &error)) << error;
    } else {
      d.library = 9;  // VeltaroLibrary3, product 0
    }
    d.serial = serial;
    return d;
  }
  sim::SimulatedChip& Put(const sim::ProcessorDescription& d) {
    std::string error;
    auto chip = sim::MakeSimulatedChip(d, &error);
    EXPECT_TRUE(chip) << error;
    // A KC152's described identity block (bank 3 word 288) holds the file's serial.
    if (auto* kc152 = dynamic_cast<sim::KC152Chip*>(chip.get()))
      for (int i = 0; i < 4; ++i) kc152->StoredBlock(3, 288)[std::size_t(i)] = std::uint8_t(d.serial >> (24 - 8 * i));
    sim::SimulatedChip& put = *chip;
    wire_->Attach(0, std::move(chip));
    return put;
  }
  // The left side read afresh from its processor, with one value changed in
  // the current memory as a panel does.
  void ReadLeft() {
    features_.reset();
    link_.reset();
    testing::ReleaseToolkitObjects(state_);
    state_ = FittingState{};
    state_.CompanyIdNo = 17;
    link_ = std::make_unique<DeviceLink>(state_, Host());
    features_ = std::make_unique<DeviceFeatures>(*link_, nullptr);
    Put(Description(4000));
    link_->ReadDevices(0);
    ASSERT_EQ(state_.SideState[0], 2);
    ASSERT_EQ(state_.ProductFormCode[0], GetParam().form);
    const auto [position, value] = testing::ChangeablePosition(state_, 0, 0);
    state_.WorkParams[0][0][position] = value;
    link_->TransferSessionParams(0, 0, true, true);
    ui_ = testing::ScriptedUi{};
  }

  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  std::unique_ptr<DeviceLink> link_;
  std::unique_ptr<DeviceFeatures> features_;
};

TEST_P(SwapTest, AnotherProcessorIsNeverProgrammed) {
  enum class Step { kBurn, kMute, kMemoryChoice };
  struct Answers {
    std::deque<int> given;
    std::vector<int> messages;
  };
  const Answers answers[] = {
      {{ui::mrRetry}, {37, kOtherProcessorMessage}},
      {{ui::mrRetry, ui::mrCancel}, {37, kOtherProcessorMessage}},
      {{ui::mrCancel}, {37}},
  };
  for (Step step : {Step::kBurn, Step::kMute, Step::kMemoryChoice}) {
    for (const Answers& a : answers) {
      SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(step) << ", first answer " << a.given.front());
      ReadLeft();
      const sim::SimulatedChip& other = Put(Description(4001));
      const auto stored = Stored(other);
      ui_.answers = a.given;
      switch (step) {
        case Step::kBurn: EXPECT_FALSE(link_->ProgramMemory(1, 0, 0, true)); break;
        case Step::kMute:
          state_.SideMuted[0] = true;
          features_->MuteSide(0);
          break;
        case Step::kMemoryChoice:
          // The switch fails until the dialog, where the box is plugged in again.
          wire_->InjectFault({sim::FaultKind::kUnplug, 0});
          ui_.onMessage = [&] { wire_->Replug(); };
          link_->SelectMemory(0, 1);
          EXPECT_EQ(state_.CurrentMemory[0], 1) << "the memory is chosen in the product";
          break;
      }
      EXPECT_EQ(ui_.messageIds, a.messages);
      EXPECT_EQ(state_.SideState[0], 0);
      EXPECT_FALSE(ui_.simulationLabels.empty());
      EXPECT_TRUE(Stored(other) == stored) << "the processor put in keeps what it stored";
      // Offline now: later changes reach no processor.
      EXPECT_TRUE(link_->ProgramMemory(1, 0, 0, true));
      EXPECT_TRUE(Stored(other) == stored);
    }
  }
}

// The KC155 families: a processor whose hybrid the read refuses.
using HybridSwapTest = SwapTest;

TEST_P(HybridSwapTest, ARefusedHybridPutInIsNotProgrammed) {
  ReadLeft();
  sim::ProcessorDescription refused = Description(4001);
  refused.hybrid = 20;
  const sim::SimulatedChip& other = Put(refused);
  const auto stored = Stored(other);
  ui_.answers = {ui::mrRetry};
  EXPECT_FALSE(link_->ProgramMemory(1, 0, 0, true));
  EXPECT_EQ(ui_.messageIds, (std::vector<int>{37, kOtherProcessorMessage}));
  EXPECT_EQ(state_.SideState[0], 0);
  EXPECT_TRUE(Stored(other) == stored);
}

TEST_P(SwapTest, AReadUnmutesWhatItReaches) {
  ReadLeft();
  const sim::SimulatedChip& chip = *wire_->Chip(0);
  state_.SideMuted[0] = true;
  features_->MuteSide(0);
  ASSERT_TRUE(Muted(chip)) << ::testing::PrintToString(ui_.messageIds);
  link_->ReadDevices(0);
  ASSERT_EQ(state_.SideState[0], 2);
  EXPECT_FALSE(Muted(chip)) << "audible after the read";
  EXPECT_FALSE(state_.SideMuted[0]);
  EXPECT_TRUE(ui_.messageIds.empty()) << ::testing::PrintToString(ui_.messageIds);
  // One press mutes it again.
  state_.SideMuted[0] = true;
  features_->MuteSide(0);
  EXPECT_TRUE(Muted(chip));
}

INSTANTIATE_TEST_SUITE_P(Families, SwapTest,
                         ::testing::Values(Family{"VeltaroLibrary3", nullptr, 52},
                                           Family{"VeltaroLibrary1", "VeltaroLibrary1_left.txt", 10},
                                           Family{"orvia2_q860LE", "orvia2_q860LE_left.txt", 11},
                                           Family{"orvia_1", "orvia_1_left.txt", 1}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Families, HybridSwapTest,
                         ::testing::Values(Family{"VeltaroLibrary1", "VeltaroLibrary1_left.txt", 10},
                                           Family{"orvia2_q860LE", "orvia2_q860LE_left.txt", 11}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fitting::device
