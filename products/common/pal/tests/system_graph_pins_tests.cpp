// The system graph's predicted points, pinned bit for bit over the layouts,
// source inputs and records that take different paths through the model, in
// the order the response graphs ask for them: three response curves, four
// input-output curves, the graph list, then the first curve again. The pins
// hold for the filter bank built at every point as the chip builds it; the
// kept per-channel responses stay within a hair of it. A model kept over
// changes of everything it depends on answers as a new one does.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "internal/graph_models.h"
#include "numerics_fixture.h"
#include "value_digest.h"

namespace pal {
namespace {

using testing::FourChannelRecord;

// A curve is a flat array: the number of points, then that many pairs of frequency and value. Here
// 4 is followed by four pairs, 1 + 2 * 4 = 9 numbers, so a point added or dropped has to change
// the count as well.
const double kInputCurve[] = {4, 100.0, -2.0, 1000.0, 0.0, 4000.0, 3.0, 10000.0, -6.0};
const double kOutputCurve[] = {3, 100.0, 100.0, 1500.0, 110.0, 10000.0, 95.0};
const double kCeilingCurve[] = {2, 100.0, 118.0, 10000.0, 112.0};

struct Pin {
  const char* name;
  int kind;
  int sourceType;  // 0 tone, 1 flat, 2 speech
  bool curves;
  // The shape may write the state as well as the record, which is why the test resets the state
  // before applying one.
  void (*shape)(PalParams&, PalState&);
  uint64_t first, second;  // digest of the record, then of its changed copy prepared on the same model
};

// The changed copy: more gain in the low channels, a lower knee in the others.
void Change(PalParams& r) {
  // Covers all sixteen channel slots whatever ChannelCount says. Channels 0 and 1 gain 6 dB and
  // keep their threshold; channels 2 to 15 keep their gain and have the threshold lowered by 10
  // dB. The edit is relative, so a second call on the same record moves the values again.
  for (int c = 0; c < 16; ++c) {
    r.Channel[c].LowGainDb += c < 2 ? 6.0 : 0.0;
    r.Channel[c].LowerThresholdDb -= c < 2 ? 0.0 : 10.0;
  }
}

void Plain(PalParams& r, PalState&) {
  // The assignment replaces the whole section: a coefficient left out of the list takes its
  // default and does not keep what the record had before.
  r.Section[6] = {.Enabled = 1, .Num0 = 0.9, .Num1 = -0.5, .Num2 = 0.1, .Den1 = -0.6, .Den2 = 0.2};
  r.Work.PowerControlDb = 10.0;
}
// The shapes stack: this one starts from Plain, and Directional and Limited start from this one. A
// change here therefore moves the digests of five of the six pins.
void Shaped(PalParams& r, PalState& s) {
  Plain(r, s);
  r.Section[3] = {.Enabled = 1, .Num0 = 0.8, .Num1 = 0.3, .Num2 = 0.05, .Den1 = -0.2, .Den2 = 0.1};
  r.Section[8] = {.Enabled = 1, .Num0 = 1.1, .Num1 = -0.2, .Den1 = 0.1};
  r.Work.EqBandGainCode[1] = 6;
  r.Work.EqBandGainCode[5] = 12;
  s.CtlX16 = 10.0;
}
void Directional(PalParams& r, PalState& s) {
  Shaped(r, s);
  r.Work.FrontEndMode = 2;
  r.DirectionalDelay = 30.0;
  s.CtlX65 = 12.0;
}
void Limited(PalParams& r, PalState& s) {
  Shaped(r, s);
  r.WidebandWeight = 0.3;
  r.Work.AgcoThresholdDb = -30.0;
  // Has to follow the call to Shaped, which through Plain sets the same field to 10.
  r.Work.PowerControlDb = -6.0;
  r.Section[7] = {.Enabled = 1, .Num0 = 0.7, .Num1 = 0.2, .Den1 = -0.3};
}

const Pin kPins[] = {
    {"16-channel tone", 0, 0, false, Plain, 0xec7b9f73b9071996ull, 0x0a79192a3c7da670ull},
    {"16-channel flat with curves", 0, 1, true, Shaped, 0x363c814e378301e4ull, 0x67a92a7202ee53acull},
    {"16-channel speech, directional", 0, 2, true, Directional, 0x534e4f0d4230a648ull, 0xd59c207767214d20ull},
    {"8-channel tone, limited", 4, 0, false, Limited, 0xfe4bdb3f475a73c3ull, 0xb4e0923129b1981dull},
    {"8-channel flat with curves", 4, 1, true, Shaped, 0xce1909255661674bull, 0x9d891f4413152895ull},
    {"8-channel inverted equaliser, tone", 6, 0, true, Limited, 0xa1d6977d886b4b34ull, 0x8ec2848f172edce6ull},
};

class SystemGraphPinsTest : public testing::NumericsTest {
 protected:
  // Returns one flat list, so a failing index can be traced back to its point. With 40 graph
  // points, 0 to 947 are the response curves, 948 to 1111 the input-output curves, 1112 to 1151
  // the graph list and 1152 to 1467 the repeated curve. The caller must pass no more graph points
  // than SetGraphFrequencies was given.
  std::vector<double> Run(CGraphModel& model, int graphPoints) {
    std::vector<double> out;
    double v = 0;
    // Appends v even after a failed call, so the list keeps its length and later points keep their
    // index; the EXPECT reports the failure itself.
    auto keep = [&](HRESULT hr) {
      EXPECT_EQ(hr, S_OK) << Reported();
      out.push_back(v);
    };
    for (double level : {-70.0, -45.0, -20.0})
      for (int f = 125; f <= 8000; f += 25) keep(model.CalcPoint(level, f, 0, &v));
    int channel = 0;
    for (double f : {350.0, 1200.0, 2500.0, 4500.0}) {
      // Steps of 3.0 are exact in a double, so the loop reaches 20.0 itself and gives 41 levels.
      for (double level = -100.0; level <= 20.0; level += 3.0) keep(model.CalcPoint(level, f, channel, &v));
      channel ^= 1;
    }
    for (int i = 0; i < graphPoints; ++i) keep(model.CalcPointByFreqIndex(-50.0, i, 0, &v));
    // Asks for the -70 curve once more after other levels, channels and the graph list have been
    // through the model. Something wrongly held over from them would change these values.
    for (int f = 125; f <= 8000; f += 25) keep(model.CalcPoint(-70.0, f, 0, &v));
    return out;
  }
};

TEST_F(SystemGraphPinsTest, PointsKeepTheirValues) {
  std::vector<double> list(40);
  // Spaced evenly on a logarithmic scale: i = 0 gives 100 Hz, i = 39 gives 100 * 100 = 10000 Hz,
  // and neighbours differ by about 12.5 percent.
  for (int i = 0; i < 40; ++i) list[i] = 100.0 * std::pow(100.0, i / 39.0);
  for (const Pin& pin : kPins) {
    SCOPED_TRACE(pin.name);
    state_.Reset();
    Bind(pin.kind);
    numerics_.SelectLayout(EightChannelKind(pin.kind));
    numerics_.sourceInputFlag = true;
    if (pin.curves)
      ASSERT_EQ(numerics_.SetupFrequencies(kInputCurve, nullptr, nullptr, kOutputCurve, kCeilingCurve), S_OK);
    else
      ASSERT_EQ(numerics_.SetupFrequencies(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(numerics_.SetSourceInputType(pin.sourceType), S_OK) << Reported();
    numerics_.SetGraphFrequencies(list.data(), 40);

    PalParams r = FourChannelRecord(-70.0, -30.0);
    pin.shape(r, state_);
    std::unique_ptr<CGraphModel> direct, kept;
    ASSERT_EQ(CreateGraphModel(numerics_, kSystemGraph, &direct), S_OK);
    ASSERT_EQ(CreateGraphModel(numerics_, kSystemGraph, &kept), S_OK);
    // The cast relies on the model having been created as kSystemGraph. This model becomes the
    // reference that builds the filter bank at every point; the other one stays on its default
    // path.
    static_cast<CSystemGraphModel&>(*direct).SetDirectFilterBank(true);
    std::vector<double> values[2][2];
    // Both models live through both steps, so the second step also checks that Prepare picks up a
    // changed record on a model that has already answered points. The values are indexed by model,
    // then by step.
    for (int step = 0; step < 2; ++step) {
      if (step == 1) Change(r);
      int m = 0;
      for (CGraphModel* model : {direct.get(), kept.get()}) {
        *model->Setup() = r;
        ASSERT_EQ(model->Prepare(), S_OK) << Reported();
        values[m++][step] = Run(*model, 40);
      }
    }
    // The digests come from the direct model alone. The kept one may differ in the last bits, so
    // it is compared within 1e-6 further down and not by digest.
    const uint64_t first = testing::ValueDigest(values[0][0]);
    const uint64_t second = testing::ValueDigest(values[0][1]);
    EXPECT_EQ(first, pin.first) << std::hex << "0x" << first;
    EXPECT_EQ(second, pin.second) << std::hex << "0x" << second;
    // Guards the pins themselves: equal digests would mean that the changed record never reached
    // the points.
    EXPECT_NE(first, second);
    for (int step = 0; step < 2; ++step)
      for (std::size_t i = 0; i < values[0][step].size(); ++i)
        ASSERT_NEAR(values[1][step][i], values[0][step][i], 1e-6) << "step " << step << " point " << i;
  }
}

// The layouts and sources of the pins again, over records that reach the
// paths the pins do not: both bandwidths of the 16-channel layout, channels
// of the fewest bands the chip runs, eight and sixteen channels, squelch, the equaliser,
// the limiter and the input limit, frequencies past the last band. The kept
// model answers within a hair of the chip's way at every point.
TEST_F(SystemGraphPinsTest, TheKeptPathAgreesWithTheChipsWay) {
  struct Case {
    const char* name;
    int kind;
    int wide;
    bool curves;
    void (*shape)(PalParams&);
  };
  // Static, so that the lambda below can call it without a capture. A lambda with a capture would
  // not convert to the plain function pointer that Case holds.
  static constexpr auto eight = [](PalParams& r) {
    r.ChannelCount = 8;
    const int edges[] = {4, 7, 11, 17, 22, 30, 41};
    for (int i = 0; i < 7; ++i) r.Work.CrossoverEdge[i] = edges[i];
    // Slot 0 is rewritten in the first pass and then copied on, which is harmless because each
    // pass sets the gain and the slope again. Gains run from 14 to 21 dB, and the slopes alternate
    // between -0.5 and -1/3.
    for (int c = 0; c < 8; ++c) {
      r.Channel[c] = r.Channel[0];
      r.Channel[c].LowGainDb = 14.0 + c;
      r.Channel[c].SlopeWord = c % 2 ? -1.0 / 3.0 : -0.5;
    }
    r.Work.AgcoThresholdDb = -25.0;
  };
  // The 8-channel layout's 33 bands.
  auto eightOn33 = [](PalParams& r) {
    eight(r);
    // Replaces the edges that eight has just set, since its last ones, up to 41, lie outside 33
    // bands. The order of the two steps matters.
    const int edges[] = {3, 6, 9, 12, 15, 19, 24};
    for (int i = 0; i < 7; ++i) r.Work.CrossoverEdge[i] = edges[i];
  };
  auto sixteen = [](PalParams& r) {
    r.ChannelCount = 16;
    const int edges[] = {3, 6, 9, 12, 15, 18, 21, 24, 28, 32, 36, 40, 45, 50, 56};
    for (int i = 0; i < 15; ++i) r.Work.CrossoverEdge[i] = edges[i];
    // The patterns have different periods, so neighbouring channels rarely share a setting. Gains
    // stay within 8 to 20 dB (channel 3: 8 + 21 % 13 = 16), and the thresholds rise from -75 to
    // -45 dB.
    for (int c = 0; c < 16; ++c) {
      r.Channel[c] = r.Channel[0];
      r.Channel[c].LowGainDb = 8.0 + (c * 7) % 13;
      r.Channel[c].LowerThresholdDb = -75.0 + 2.0 * c;
      r.Channel[c].SlopeWord = -0.1 * (c % 6);
      // Every third channel squelches: channels 0, 6 and 12 get 1, channels 3, 9 and 15 get 2, the
      // others 0.
      r.Channel[c].SquelchRatio = c % 3 == 0 ? 1 + c % 2 : 0;
      r.Channel[c].FloorDb = -95.0;
    }
    for (int b = 0; b < 16; ++b) r.Work.EqBandGainCode[b] = (b * 5) % 9;
    r.Work.AgcoThresholdDb = -20.0;
    r.Work.PowerControlDb = -3.0;
  };
  const Case kCases[] = {
      {"16-channel narrow", 0, 0, false, nullptr},
      {"16-channel narrow, eight channels", 0, 0, true, eight},
      {"16-channel wide, eight channels", 0, 1, false, eight},
      {"16-channel narrow, sixteen channels", 0, 0, true, sixteen},
      {"16-channel wide, sixteen channels", 0, 1, true, sixteen},
      {"8-channel narrow, eight channels", 4, 0, true, eightOn33},
  };
  std::vector<double> list = {20.0, 50.0, 62.5, 100.0, 187.5, 1000.0, 3999.0, 7999.0, 8000.0, 8050.0, 8200.0, 9000.0};
  for (const Case& c : kCases) {
    for (int source : {0, 1, 2}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", source " << source);
      state_.Reset();
      // Set after Reset, which would otherwise put the field back, and before Bind.
      state_.WideBandwidth = c.wide;
      Bind(c.kind);
      numerics_.sourceInputFlag = true;
      if (c.curves)
        ASSERT_EQ(numerics_.SetupFrequencies(kInputCurve, nullptr, nullptr, kOutputCurve, kCeilingCurve), S_OK);
      else
        ASSERT_EQ(numerics_.SetupFrequencies(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
      ASSERT_EQ(numerics_.SetSourceInputType(source), S_OK) << Reported();
      numerics_.SetGraphFrequencies(list.data(), static_cast<int>(list.size()));
      PalParams r = FourChannelRecord(-70.0, -30.0);
      // The case's own shape runs after this and overrides part of it; sixteen, for instance,
      // turns the power control from -6 into -3. A case without a shape tests this record as it
      // is.
      Limited(r, state_);
      if (c.shape) c.shape(r);
      std::unique_ptr<CGraphModel> direct, kept;
      ASSERT_EQ(CreateGraphModel(numerics_, kSystemGraph, &direct), S_OK);
      ASSERT_EQ(CreateGraphModel(numerics_, kSystemGraph, &kept), S_OK);
      static_cast<CSystemGraphModel&>(*direct).SetDirectFilterBank(true);
      for (int step = 0; step < 2; ++step) {
        if (step == 1) Change(r);
        std::vector<double> values[2];
        int m = 0;
        for (CGraphModel* model : {direct.get(), kept.get()}) {
          *model->Setup() = r;
          ASSERT_EQ(model->Prepare(), S_OK) << Reported();
          values[m] = Run(*model, static_cast<int>(list.size()));
          double v = 0;
          // Goes beyond the levels Run covers, at -110 and 30, and takes the listed frequencies
          // directly instead of by index. Fifteen levels by twelve frequencies add 180 points;
          // levels above zero ask for channel 1.
          for (double level = -110.0; level <= 30.0; level += 10.0)
            for (double f : list) {
              EXPECT_EQ(model->CalcPoint(level, f, level > 0 ? 1 : 0, &v), S_OK) << Reported();
              values[m].push_back(v);
            }
          ++m;
        }
        ASSERT_EQ(values[0].size(), values[1].size());
        for (std::size_t i = 0; i < values[0].size(); ++i)
          ASSERT_NEAR(values[1][i], values[0][i], 1e-6) << "step " << step << " point " << i;
      }
    }
  }
}

// Each edit is made between two runs of one kept model; a model made and
// prepared after the change must give the same points.
TEST_F(SystemGraphPinsTest, AKeptModelAnswersAsAFreshOne) {
  // Edits are not undone: each one is applied on top of those before it, so their order in the
  // table is part of the test.
  struct Edit {
    const char* name;
    void (*apply)(PalParams&, PalState&, PalNumerics&);
  };
  // Static because the edit that uses it must be a lambda without captures, and because its data
  // is handed to the numerics.
  static std::vector<double> shortList = {250.0, 1000.0, 3000.0};
  const Edit edits[] = {
      {"channel gains", [](PalParams& r, PalState&, PalNumerics&) { Change(r); }},
      {"an output filter", [](PalParams& r, PalState&, PalNumerics&) { r.Section[6].Num1 = -0.3; }},
      {"an input filter", [](PalParams& r, PalState&,
                             PalNumerics&) { r.Section[4] = {.Enabled = 1, .Num0 = 0.6, .Num1 = 0.2, .Den1 = -0.4}; }},
      {"the directional front end",
       [](PalParams& r, PalState&, PalNumerics&) {
         // Stays in force for the edits that follow, so the microphone distance is changed with
         // this front end selected.
         r.Work.FrontEndMode = 2;
         r.DirectionalDelay = 30.0;
       }},
      {"the microphone distance", [](PalParams&, PalState& s, PalNumerics&) { s.CtlX65 = 20.0; }},
      {"the transducer curves",
       [](PalParams&, PalState&, PalNumerics& n) {
         // A failed ASSERT here leaves the lambda and not the test, which then goes on with the
         // next steps.
         ASSERT_EQ(n.SetupFrequencies(kInputCurve, nullptr, nullptr, kOutputCurve, kCeilingCurve), S_OK);
       }},
      {"other transducer curves",
       [](PalParams&, PalState&, PalNumerics& n) {
         ASSERT_EQ(n.SetupFrequencies(kCeilingCurve, nullptr, nullptr, kInputCurve, kOutputCurve), S_OK);
       }},
      {"the graph list", [](PalParams&, PalState&, PalNumerics& n) { n.SetGraphFrequencies(shortList.data(), 3); }},
      {"the bandwidth", [](PalParams&, PalState& s, PalNumerics&) { s.WideBandwidth = 0; }},
      {"an equaliser band", [](PalParams& r, PalState&, PalNumerics&) { r.Work.EqBandGainCode[2] = 9; }},
      {"a crossover", [](PalParams& r, PalState&, PalNumerics&) { r.Work.CrossoverEdge[1] = 18; }},
  };
  for (int kind : {0, 4}) {
    for (int source : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " source " << source);
      state_.Reset();
      Bind(kind);
      numerics_.sourceInputFlag = true;
      ASSERT_EQ(numerics_.SetupFrequencies(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
      ASSERT_EQ(numerics_.SetSourceInputType(source), S_OK) << Reported();
      std::vector<double> list = {200.0, 500.0, 2000.0, 6000.0};
      numerics_.SetGraphFrequencies(list.data(), 4);
      PalParams r = FourChannelRecord(-70.0, -30.0);
      Plain(r, state_);
      std::unique_ptr<CGraphModel> kept;
      ASSERT_EQ(CreateGraphModel(numerics_, kSystemGraph, &kept), S_OK);
      *kept->Setup() = r;
      ASSERT_EQ(kept->Prepare(), S_OK) << Reported();
      int listed = 4;
      for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Makes the kept model answer under the old settings right before the edit, so that
        // whatever it holds is filled with values the edit makes stale.
        const std::vector<double> before = Run(*kept, listed);
        edit.apply(r, state_, numerics_);
        // The edit of the graph list shortens it from 4 to 3, and the runs after it must not ask
        // for the fourth index.
        if (numerics_.GraphPointCount() != listed) listed = numerics_.GraphPointCount();
        *kept->Setup() = r;
        ASSERT_EQ(kept->Prepare(), S_OK) << Reported();
        std::unique_ptr<CGraphModel> fresh;
        ASSERT_EQ(CreateGraphModel(numerics_, kSystemGraph, &fresh), S_OK);
        *fresh->Setup() = r;
        ASSERT_EQ(fresh->Prepare(), S_OK) << Reported();
        const std::vector<double> after = Run(*kept, listed);
        // Exact equality without a tolerance: both models take the same path, so keeping one must
        // not change a single bit.
        EXPECT_EQ(after, Run(*fresh, listed));
        EXPECT_NE(after, before);
      }
    }
  }
}

}  // namespace
}  // namespace pal
