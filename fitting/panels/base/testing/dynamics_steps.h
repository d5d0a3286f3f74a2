// The channel choice of the dynamics on a real product, for the panels of the
// families with channel-specific dynamics.
#pragma once

#include "channel_tables.h"
#include "toggle_steps.h"

namespace fitting::panels::testing {

// The channel choice of the dynamics on a panel with `ChannelButtons` ("all",
// channels 1 to 8) and `SelectedChannel`: with channel K chosen each of the six
// dynamics sliders (`dynamics` tells them) writes channel K's own parameter;
// "all" writes `copyOf` the chosen channel, and then each slider writes every
// channel's own parameter. The last channel is stepped twice, so that the
// copy has values to write.
template <class Panel>
void StepDynamicsOfEveryChannel(Panel& panel, FittingState& s, int side, int channels, const IsBound& dynamics,
                                const std::function<Writes(int channel)>& copyOf) {
  auto row = [](int tag) { return channels::kDynamics[static_cast<std::size_t>(channels::DynamicsRow(tag))]; };
  for (int k = 1; k <= channels + 1; ++k) {
    const int channel = std::min(k, channels);
    UserClick(panel.ChannelButtons[static_cast<std::size_t>(channel)]);
    ASSERT_EQ(panel.SelectedChannel, channel);
    EXPECT_EQ(
        StepEverySlider(
            panel, s, side,
            [&](QAbstractSlider*, int tag) { return std::set<int>{row(tag)[static_cast<std::size_t>(channel - 1)]}; },
            dynamics),
        6)
        << "channel " << channel;
  }
  const Memory before = MemoryOf(s, side);
  const Writes copy = copyOf(channels);
  ASSERT_FALSE(copy == Writes{}) << "the channels differ after their steps";
  UserClick(panel.ChannelButtons[0]);
  EXPECT_EQ(WritesSince(s, side, before), copy);
  EXPECT_EQ(StepEverySlider(
                panel, s, side,
                [&](QAbstractSlider*, int tag) {
                  std::set<int> all;
                  for (int k = 1; k <= channels; ++k) all.insert(row(tag)[static_cast<std::size_t>(k - 1)]);
                  return all;
                },
                dynamics),
            6);
}

}  // namespace fitting::panels::testing
