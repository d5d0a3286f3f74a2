// What a chip panel asks of the window around it and of the engine. The
// fitting screen gives the real ones; tests record the calls.
#pragma once

#include <QColor>
#include <array>
#include <functional>
#include <string>

#include "ui/screen_scaling.h"

class QWidget;

namespace fitting::panels {

class PanelHost {
 public:
  virtual ~PanelHost() = default;

  // The session-changed flag of the main window.
  virtual void SetModified(bool modified) = 0;
  // A click on the main window's side button ("btn_L" or "btn_R"): the side
  // becomes the current side.
  virtual void ClickSideButton(int side) = 0;
  virtual void ApplySideSkin(QWidget* panel, int side) = 0;
  virtual QColor SideColor(int side) const = 0;
  // Ends the hover over the response chart (MouseInChart off, Timer7 stopped).
  virtual void StopChartHover() = 0;
  // The top panel's targets of a side, its channel count and undo button.
  virtual void DrawTargets(int side) = 0;
  virtual void SetChannelCount(int side, int channels) = 0;
  virtual void UpdateUndoButton(int side) = 0;
  virtual QWidget* WindowHandle() = 0;
  // The width of the fitting screen's image box "imgr" (half the screen).
  virtual int PanelAreaWidth() const = 0;
  // The main window's scale against its design size.
  virtual ui::ScaleFactors ScaleFactors() const = 0;
};

// The engine steps a panel runs; any may be empty.
struct PanelEngine {
  std::function<void(int set, int side)> prepareResponseGraph;
  std::function<void(int side, bool readBack)> writeSideToDevice;
  std::function<void(int side)> storeCommonSettings;
  std::function<void()> pushUndoStep;
  // Captions and hints of the panel by control tag.
  std::function<void(QWidget* panel)> translateForm;
  std::function<std::string(int id)> labelText;
  std::function<std::string(int id)> messageText;
  // Untranslated diagnostics.
  std::function<void(const std::string&)> plainMessage;
  // A message by id (information, OK).
  std::function<void(const std::string&)> showMessage;
};

// What a family's panel asks of the engine and the response chart beyond the
// base's steps; any may be empty.
struct FamilyEngine {
  std::function<bool(int side, int feature)> sideHasFeature;
  std::function<void(int side, int memory)> initSideParams;
  std::function<void(int side, int memory)> transferSessionParams;  // product to working values, with report
  // The index of a text in a parameter's text list between its Min and Max; -1 when absent.
  std::function<int(const std::string& text, int side, int paramId)> indexOfParamText;
  // The response chart's drag selection.
  const std::array<bool, 17>* crossoverSelected = nullptr;
  const std::array<bool, 21>* eqBandSelected = nullptr;
};

}  // namespace fitting::panels
