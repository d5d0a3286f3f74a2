// The panels' benchmark body: one step of a slider, back and forth between
// its limits, to the response chart repainted offscreen.
#pragma once

#include <benchmark/benchmark.h>

#include <QAbstractSlider>

#include "recording_host.h"
#include "response_chart.h"

namespace fitting::panels::testing {

// `create`(host, engine) makes the panel of the side; the benchmark deletes it.
template <class Create>
void StepsToRepaintedChart(benchmark::State& st, FittingState& state, const char* slider, Create create) {
  ResponseChart chart(state);
  RecordingHost host;
  PanelEngine engine = host.Engine();
  chart.Wire(engine, true);
  QWidget* panel = create(host, engine);
  panel->show();
  auto* gain = panel->findChild<QAbstractSlider*>(slider);
  bool up = true;
  for (auto _ : st) {
    if (gain->value() >= gain->maximum()) up = false;
    if (gain->value() <= gain->minimum()) up = true;
    gain->setValue(gain->value() + (up ? 1 : -1));
    host.log.clear();
  }
  st.counters["points"] = static_cast<double>(chart.chart.series[0].points.size());
  delete panel;
}

}  // namespace fitting::panels::testing
