// Device features of the newer processor families: muting a side, the second
// indicator read, and clearing and reading the processor's data log into the
// file the outside log viewer opens. GUI thread only.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "device_link.h"
#include "store/utilities.h"

namespace fitting::device {

// Indexed by the product's "LogInterval" value.
inline constexpr std::array<int, 12> LogIntervalValues = {0, 2, 6, 14, 28, 72, 146, 219, 292, 438, 658, 878};
// The outside viewer, looked for beside the program.
inline constexpr std::array<const char*, 3> LogViewerFiles = {"Trailog.exe", "Zedgraph.dll", "config.xml"};

class DeviceFeatures {
 public:
  // The runner starts the log viewer; without one the viewer is not started.
  DeviceFeatures(DeviceLink& link, store::ProcessRunner* runner) : link_(link), runner_(runner) {}

  // Sends the side's SideMuted value to its processor.
  void MuteSide(int side);
  // An indicator setting through the second indicator operation; -1 without
  // an initialised device, 0 when the product cannot tell.
  int ReadIndicator2Level(int side, int indicator);
  void ClearDataLog(int side);
  // Reads the log into "Trailog Data/Trailog.csv" in the user data folder and
  // starts the viewer on it.
  void ReadDataLog(int side);

  std::filesystem::path LogFolder() const;

 private:
  void OpenForIndicators();
  int Message(int id, ui::DialogType type, ui::ButtonSet buttons);
  void Text(const std::string& text);
  void Plain(const std::string& text);
  std::string MessageText(int id);
  void ShowWait(int side);
  void HideWait();
  // The CSV text of a log read from the side; empty when there is nothing to write.
  std::string LogText(int side, int version);

  DeviceLink& link_;
  store::ProcessRunner* runner_;
};

}  // namespace fitting::device
