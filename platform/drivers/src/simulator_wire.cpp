#include "drivers/simulator_wire.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kc101_chip.h"
#include "processor_description.h"

namespace drivers {
namespace {

// A KC101 that keeps its memory across a restart, as a device does: after
// each transfer that changed its non-volatile image, its description
// (identity and every non-zero non-volatile page) is written to a file that
// the next run starts from.
class SavedChip final : public sim::SimulatedChip {
 public:
  SavedChip(std::unique_ptr<sim::KC101Chip> chip, sim::ProcessorDescription description, std::string path)
      : chip_(std::move(chip)),
        description_(std::move(description)),
        path_(std::move(path)),
        saved_(chip_->NvImage()) {}

  std::string Controller() const override { return chip_->Controller(); }
  bool ExchangeSda(const sim::SdaTransfer& transfer) override { return SaveAfter(chip_->ExchangeSda(transfer)); }
  bool MeasureTiming(std::uint32_t* bitTimeMicros) override { return chip_->MeasureTiming(bitTimeMicros); }
  std::uint32_t SdaBitRate() const override { return chip_->SdaBitRate(); }
  bool I2CWrite(const std::uint8_t* data, std::size_t count) override {
    return SaveAfter(chip_->I2CWrite(data, count));
  }
  bool I2CRead(std::uint8_t* data, std::size_t count) override { return chip_->I2CRead(data, count); }
  sim::FrameClass Classify(const std::uint8_t* frame, std::size_t bytes, bool i2c) const override {
    return chip_->Classify(frame, bytes, i2c);
  }

 private:
  bool SaveAfter(bool answered) {
    if (chip_->NvImage() == saved_) return answered;
    saved_ = chip_->NvImage();
    sim::ProcessorDescription d = description_;
    d.pages.clear();
    for (int page = 0; page < sim::KC101Chip::kPages; ++page) {
      const auto& bytes = saved_[std::size_t(page)];
      bool blank = true;
      for (std::uint8_t b : bytes) blank = blank && b == 0;
      if (!blank) d.pages.push_back({true, page, {bytes.begin(), bytes.end()}});
    }
    std::string error;
    if (!sim::SaveProcessorDescription(path_, d, &error))
      std::fprintf(stderr, "simulated processor: %s\n", error.c_str());
    return answered;
  }

  std::unique_ptr<sim::KC101Chip> chip_;
  sim::ProcessorDescription description_;
  std::string path_;
  std::array<sim::KC101Chip::Page, sim::KC101Chip::kPages> saved_;
};

std::unique_ptr<sim::SimulatedChip> MakeSide(int side) {
  sim::ProcessorDescription description;
  description.serial = static_cast<std::uint32_t>(side + 1);
  std::string error;
  if (const char* path = std::getenv(side == 0 ? "QEL_SIMULATED_LEFT" : "QEL_SIMULATED_RIGHT"); path && *path) {
    if (!sim::LoadProcessorDescription(path, &description, &error)) {
      std::fprintf(stderr, "simulated processor %s: %s\n", path, error.c_str());
      return nullptr;
    }
  }
  auto chip = sim::MakeSimulatedChip(description, &error);
  if (!chip) {
    std::fprintf(stderr, "simulated processor: %s\n", error.c_str());
    return chip;
  }
  const char* save = std::getenv(side == 0 ? "QEL_SIMULATED_LEFT_SAVE" : "QEL_SIMULATED_RIGHT_SAVE");
  if (!save || !*save) return chip;
  if (description.controller != "KC101") {
    std::fprintf(stderr, "simulated processor: only a KC101 keeps its memory in a file\n");
    return chip;
  }
  return std::make_unique<SavedChip>(std::unique_ptr<sim::KC101Chip>(static_cast<sim::KC101Chip*>(chip.release())),
                                     std::move(description), save);
}

}  // namespace

std::shared_ptr<sim::SimulatedWire> MakeSimulatorWire() {
  auto wire = std::make_shared<sim::SimulatedWire>();
  for (int side = 0; side < 2; ++side) wire->Attach(side, MakeSide(side));
  return wire;
}

}  // namespace drivers
