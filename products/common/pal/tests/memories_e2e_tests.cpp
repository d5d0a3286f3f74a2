// A program memory end to end on a simulated KC101 through the HI-PRO
// component: burnt whole, read back with GetFull and decoded, then changed
// through the tracking memory so that only the changed page is burnt again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "chip_records.h"
#include "pal_graph_models.h"
#include "pal_object.h"
#include "simulated_hipro.h"

namespace pal {
namespace {

// Runs the layer, the programmer component and a simulated chip together, so that a record passes
// through pages, a burn, a read and the decoder. The layer builds the memories, the programmer
// moves them to and from the chip, and the tests compare decoded values or the chip's page image.
// A chip is attached before the connection is made, and Init chooses the device kind before the
// layer is used. The graph tests take the same layer further, to models that use a device value or
// a frequency list held by it.
class MemoriesEndToEnd : public testing::SimulatedHiProTest {
 protected:
  // Thresholds and gains rise by 1 dB per channel, so channels decoded in the wrong order would
  // show.
  static PalParams Record() {
    PalParams r = testing::FourChannelRecord(-70.0, -30.0);
    for (int c = 0; c < 4; ++c) {
      r.Channel[c].LowGainDb += c;
      r.Channel[c].LowerThresholdDb += c;
    }
    return r;
  }
};

TEST_F(MemoriesEndToEnd, BurnReadDecodeAndBurnOnlyWhatChanged) {
  sim::KC101Chip& chip = Attach(fLeft, {});
  Connect(fLeft);
  std::unique_ptr<CPalBase> pal;
  ASSERT_EQ(CreatePal(&pal), S_OK);
  ASSERT_EQ(pal->Init(Core(), 0), S_OK) << com::TakeErrorDescription();

  com::ComPtr<IMemory> tracking;
  ASSERT_EQ(pal->GetFull(fResistor, tracking.Out()), S_OK);
  // The layer takes the tracking memory by pointer to pointer, so the test holds a raw reference
  // across both writes and releases it at the end.
  IMemory* t = tracking.Detach();
  PalParams first = Record();
  com::ComPtr<IMemory> whole;
  // The tracking memory holds no page data yet, so this first write carries the whole program
  // memory.
  ASSERT_EQ(pal->GetControllerMemoryEx(fROM, fResistor, &t, first, whole.Out()), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(Programmer()->Burn(fLeft, 0, whole.Get(), VARIANT_FALSE), S_OK) << com::TakeErrorDescription();

  com::ComPtr<IMemory> read;
  ASSERT_EQ(pal->GetFull(fResistor, read.Out()), S_OK);
  // ReadEx also takes a pointer to pointer. The reference is detached for the call and attached
  // again afterwards, which keeps the count balanced.
  IMemory* filled = read.Detach();
  ASSERT_EQ(Programmer()->ReadEx(fLeft, 0, &filled), S_OK) << com::TakeErrorDescription();
  read = com::ComPtr<IMemory>::Attach(filled);
  PalParams decoded;
  decoded.Reset();
  ASSERT_EQ(pal->SetControllerMemoryEx(read.Get(), decoded), S_OK) << com::TakeErrorDescription();
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(decoded.Channel[c].LowerThresholdDb, -70.0 + c, 1e-3) << c;
    EXPECT_NEAR(decoded.Channel[c].UpperThresholdDb, -30.0, 1e-3) << c;
    // The gain is checked less tightly than the thresholds: within 0.26 dB instead of 0.001.
    EXPECT_NEAR(decoded.Channel[c].LowGainDb, first.Channel[c].LowGainDb, 0.26) << c;
  }

  // This is a copy of the pages, so the second burn cannot alter it.
  const auto before = chip.NvImage();
  PalParams louder = Record();
  // Channel 1 had about 21 dB. Its low gain lies in page 2, the one page expected to differ.
  louder.Channel[1].LowGainDb = 22.5;
  com::ComPtr<IMemory> changed;
  ASSERT_EQ(pal->GetControllerMemoryEx(fROM, fResistor, &t, louder, changed.Out()), S_OK)
      << com::TakeErrorDescription();
  ASSERT_EQ(Programmer()->Burn(fLeft, 0, changed.Get(), VARIANT_FALSE), S_OK) << com::TakeErrorDescription();
  const auto after = chip.NvImage();
  std::vector<int> differing;
  for (int p = 0; p < sim::KC101Chip::kPages; ++p)
    if (before[p] != after[p]) differing.push_back(p);
  EXPECT_EQ(differing, std::vector<int>{2});
  t->Release();
}

TEST_F(MemoriesEndToEnd, ControlPagesReadAndDecode) {
  sim::KC101Chip& chip = Attach(fLeft, {});
  Connect(fLeft);
  std::unique_ptr<CPalBase> pal;
  ASSERT_EQ(CreatePal(&pal), S_OK);
  ASSERT_EQ(pal->Init(Core(), 0), S_OK);
  // The state belongs to the layer and is not freed here. Control pages are built from it and
  // decoded into it, while the record is passed just to fill the parameter.
  PalState* state = nullptr;
  ASSERT_EQ(pal->GetPalState(&state), S_OK);
  state->CtlX65 = 12.0;  // port spacing, control page X
  PalParams unused = Record();
  com::ComPtr<IMemory> control;
  // With no tracking memory there is nothing to compare against, so the control pages are written
  // in full.
  ASSERT_EQ(pal->GetControllerMemoryEx(fROM, fControl, nullptr, unused, control.Out()), S_OK)
      << com::TakeErrorDescription();
  ASSERT_EQ(Programmer()->Burn(fLeft, 0, control.Get(), VARIANT_FALSE), S_OK) << com::TakeErrorDescription();
  EXPECT_NE(chip.NvImage()[47], sim::KC101Chip::Page{});

  // Clearing the field makes sure that the 12.0 checked below comes from the chip and not from the
  // earlier assignment.
  state->CtlX65 = 0.0;
  com::ComPtr<IMemory> read;
  ASSERT_EQ(pal->GetFull(fControl, read.Out()), S_OK);
  IMemory* filled = read.Detach();
  ASSERT_EQ(Programmer()->ReadEx(fLeft, 0, &filled), S_OK) << com::TakeErrorDescription();
  read = com::ComPtr<IMemory>::Attach(filled);
  PalParams record;
  ASSERT_EQ(pal->DecodeControllerMemory(read.Get(), record), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(state->CtlX65, 12.0);
}

// The live polar plot takes its value from the device, on the directional
// products only.
TEST_F(MemoriesEndToEnd, LivePolarValueFromTheDevice) {
  Attach(fLeft, {});
  Connect(fLeft);
  std::unique_ptr<CPalBase> pal;
  ASSERT_EQ(CreatePal(&pal), S_OK);
  ASSERT_EQ(pal->Init(Core(), 0), S_OK);
  EXPECT_EQ(pal->SetLivePolarPlotParams(Programmer(), fLeft), MakeHResult(0x800405E9));
  EXPECT_EQ(com::TakeErrorDescription(), "The connected product does not support this functionality. [TAVPL]");

  // The same object is initialised again, now as a kind that supports the live plot.
  ASSERT_EQ(pal->Init(Core(), 1), S_OK);
  // The 0.5 goes to the device first, since SetLivePolarPlotParams reads it from there. It returns
  // as the factor of the rear term at a right angle.
  ASSERT_EQ(pal->WriteDeviceValue(Programmer(), fLeft, 0.5), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(pal->SetLivePolarPlotParams(Programmer(), fLeft), S_OK) << com::TakeErrorDescription();
  std::unique_ptr<CGraphModel> model;
  ASSERT_EQ(pal->CreateGraphModel(kLivePolarGraph, &model), S_OK);
  PalParams* record = model->Setup();
  *record = Record();
  record->Work.FrontEndMode = 15;
  ASSERT_EQ(model->Prepare(), S_OK) << com::TakeErrorDescription();
  double v = 0;
  ASSERT_EQ(model->CalcPoint(0.0, 1000.0, 0, &v), S_OK);
  // At 1000 Hz q is about 0.183, which gives about 0.358 at 0 rad and 0.091 at a right angle. The
  // first point does not depend on the device value, the second does.
  const double q = 2 * M_PI * 1000.0 * 10.0 / 343000.0;
  EXPECT_NEAR(v, std::abs(std::sin(2 * q)), 1e-9);  // the rear term vanishes at 0 rad
  ASSERT_EQ(model->CalcPoint(M_PI / 2, 1000.0, 0, &v), S_OK);
  EXPECT_NEAR(v, std::abs(std::sin(q) - std::sin(q) * 0.5), 1e-9);
}

TEST_F(MemoriesEndToEnd, GraphFrequenciesFromASafeArray) {
  std::unique_ptr<CPalBase> pal;
  ASSERT_EQ(CreatePal(&pal), S_OK);
  ASSERT_EQ(pal->Init(Core(), 0), S_OK);
  SAFEARRAY* f = SafeArrayCreateVector(VT_R8, 0, 3);
  const double values[] = {250.0, 1000.0, 4000.0};
  for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(f, &i, const_cast<double*>(&values[i]));
  // Three elements cannot satisfy a stated length of 4; -1 takes the length from the array.
  EXPECT_EQ(pal->SetGraphFrequenciesSafe(&f, 4), MakeHResult(0x800A0005));
  EXPECT_EQ(com::TakeErrorDescription(), "The array must be as large as specified.");
  ASSERT_EQ(pal->SetGraphFrequenciesSafe(&f, -1), S_OK);
  // The array is gone before the model runs, so the layer must hold its own copy of the
  // frequencies.
  SafeArrayDestroy(f);
  std::unique_ptr<CGraphModel> model;
  ASSERT_EQ(pal->CreateGraphModel(kSystemGraph, &model), S_OK);
  *model->Setup() = Record();
  ASSERT_EQ(model->Prepare(), S_OK) << com::TakeErrorDescription();
  double v = 0;
  // Index 2 is the last of the three frequencies; index 3 is refused.
  EXPECT_EQ(model->CalcPointByFreqIndex(-40.0, 2, 0, &v), S_OK);
  EXPECT_EQ(model->CalcPointByFreqIndex(-40.0, 3, 0, &v), MakeHResult(0x800405EC));
  // A null array is accepted and leaves the stored frequencies alone, whatever length is stated.
  SAFEARRAY* none = nullptr;
  EXPECT_EQ(pal->SetGraphFrequenciesSafe(&none, 2), S_OK);
  EXPECT_EQ(model->CalcPointByFreqIndex(-40.0, 2, 0, &v), S_OK);  // unchanged
}

}  // namespace
}  // namespace pal
