#include "drivers/simulator_wire.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kc101_chip.h"
#include "kc152_chip.h"
#include "kc155_chip.h"
#include "processor_description.h"

namespace drivers {
namespace {

bool Blank(const std::array<std::uint8_t, 32>& bytes) {
  for (std::uint8_t b : bytes)
    if (b != 0) return false;
  return true;
}

// What a part keeps across a restart: its non-volatile pages, and a KC155's
// plain pages (version, level and privacy blocks), all but the blank ones.
std::vector<sim::PageContents> Kept(const sim::KC101Chip& chip) {
  std::vector<sim::PageContents> pages;
  for (int page = 0; page < sim::KC101Chip::kPages; ++page) {
    const auto& bytes = chip.NvImage()[std::size_t(page)];
    if (!Blank(bytes)) pages.push_back({true, page, {bytes.begin(), bytes.end()}});
  }
  return pages;
}
std::vector<sim::PageContents> Kept(const sim::KC155Chip& chip) {
  std::vector<sim::PageContents> pages;
  for (const auto& [address, bytes] : chip.StoredPages())
    if (!Blank(bytes)) pages.push_back({true, address, {bytes.begin(), bytes.end()}});
  for (const auto& [address, bytes] : chip.PlainPages())
    if (!Blank(bytes)) pages.push_back({false, address, {bytes.begin(), bytes.end()}, true});
  return pages;
}

// A KC152 keeps one run of words per bank: each run of non-zero words, in
// pieces of the 32 words a description line holds, at its word address.
std::vector<sim::PageContents> Kept(const sim::KC152Chip& chip) {
  constexpr int kWords = 512, kPieceWords = 32;
  std::vector<sim::PageContents> pages;
  for (int bank = 0; bank < 4; ++bank) {
    const auto words = chip.StoredWords(bank);
    auto zero = [&](int w) { return words[2 * w] == 0 && words[2 * w + 1] == 0; };
    for (int w = 0; w < kWords;) {
      if (zero(w)) {
        ++w;
        continue;
      }
      int end = w;
      while (end < kWords && end - w < kPieceWords && !zero(end)) ++end;
      pages.push_back({true, bank * kWords + w, {words.begin() + 2 * w, words.begin() + 2 * end}});
      w = end;
    }
  }
  return pages;
}

// A KC152 starts from the description's identity and valid fields, then its
// pages; a word burned to zero is in no page, so the fields follow the part.
void Refresh(const sim::KC101Chip&, sim::ProcessorDescription&) {}
void Refresh(const sim::KC155Chip&, sim::ProcessorDescription&) {}
void Refresh(const sim::KC152Chip& chip, sim::ProcessorDescription& d) {
  const auto id = chip.StoredBlock(3, 288);
  d.serial = chip.Serial();
  d.hybrid = id[4];
  d.manufacturer = id[5];
  d.library = (id[6] << 8) | id[7];
  d.libraryVersion = (id[8] << 8) | id[9];
  d.product = (id[10] << 8) | id[11];
  for (int m = 0; m < 4; ++m) d.valid[std::size_t(m)] = chip.Valid(m);
  d.staticMode = chip.StaticMode();
}

// A KC101's device tables are non-volatile too: each up to its last non-zero
// word. A KC155 has none.
using TableBytes = std::array<std::vector<std::uint8_t>, 2>;
TableBytes KeptTableBytes(const sim::KC101Chip& chip) { return {chip.Table(0), chip.Table(1)}; }
TableBytes KeptTableBytes(const sim::KC155Chip&) { return {}; }
TableBytes KeptTableBytes(const sim::KC152Chip&) { return {}; }
std::vector<sim::TableContents> Tables(const sim::KC101Chip& chip) {
  std::vector<sim::TableContents> tables;
  for (int t = 0; t < 2; ++t) {
    int used = sim::KC101Chip::kTableWordCount;
    while (used > 0 && chip.TableWord(t, used - 1) == 0) --used;
    if (used == 0) continue;
    sim::TableContents table{t, 0, {}};
    for (int i = 0; i < used; ++i) table.words.push_back(chip.TableWord(t, i));
    tables.push_back(std::move(table));
  }
  return tables;
}
std::vector<sim::TableContents> Tables(const sim::KC155Chip&) { return {}; }
std::vector<sim::TableContents> Tables(const sim::KC152Chip&) { return {}; }

// A part that keeps its memory across a restart, as a device does: after
// each transfer that changed what it keeps, its description (identity, the
// pages and tables above) is written to a file that the next run starts from.
template <class Chip>
class SavedChip final : public sim::SimulatedChip {
 public:
  SavedChip(std::unique_ptr<Chip> chip, sim::ProcessorDescription description, std::string path)
      : chip_(std::move(chip)),
        description_(std::move(description)),
        path_(std::move(path)),
        saved_(Kept(*chip_)),
        savedTables_(KeptTableBytes(*chip_)) {}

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
    std::vector<sim::PageContents> kept = Kept(*chip_);
    TableBytes tables = KeptTableBytes(*chip_);
    if (kept == saved_ && tables == savedTables_) return answered;
    saved_ = std::move(kept);
    savedTables_ = std::move(tables);
    sim::ProcessorDescription d = description_;
    Refresh(*chip_, d);
    d.pages = saved_;
    // The words written here stand for the whole tables.
    d.blankTables = false;
    d.tables = Tables(*chip_);
    std::string error;
    if (!sim::SaveProcessorDescription(path_, d, &error))
      std::fprintf(stderr, "simulated processor: %s\n", error.c_str());
    return answered;
  }

  std::unique_ptr<Chip> chip_;
  sim::ProcessorDescription description_;
  std::string path_;
  std::vector<sim::PageContents> saved_;
  TableBytes savedTables_;
};

template <class Chip>
std::unique_ptr<sim::SimulatedChip> Saved(std::unique_ptr<sim::SimulatedChip> chip,
                                          sim::ProcessorDescription description, const char* path) {
  return std::make_unique<SavedChip<Chip>>(std::unique_ptr<Chip>(static_cast<Chip*>(chip.release())),
                                           std::move(description), path);
}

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
  if (description.controller == "KC101") return Saved<sim::KC101Chip>(std::move(chip), std::move(description), save);
  if (description.controller == "KC155") return Saved<sim::KC155Chip>(std::move(chip), std::move(description), save);
  if (description.controller == "KC152") return Saved<sim::KC152Chip>(std::move(chip), std::move(description), save);
  std::fprintf(stderr, "simulated processor: only a KC101, KC152 or KC155 keeps its memory in a file\n");
  return chip;
}

}  // namespace

std::shared_ptr<sim::SimulatedWire> MakeSimulatorWire() {
  auto wire = std::make_shared<sim::SimulatedWire>();
  for (int side = 0; side < 2; ++side) wire->Attach(side, MakeSide(side));
  return wire;
}

}  // namespace drivers
