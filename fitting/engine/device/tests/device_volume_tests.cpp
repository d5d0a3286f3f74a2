// The volume control's position and the attenuation it puts on the targets,
// on a scripted HX860-family product whose volume-control level the test sets.
#include <gtest/gtest.h>

#include "device_link.h"
#include "scripted_product.h"

namespace fitting::device {
namespace {

// Answers ReadVCLevel and its ext parameters; nothing else is asked.
class VolumeProduct final : public com::Object<VolumeProduct, IProductWithUtilities2> {
 public:
  // The parameter set is moved in, so the product takes over the caller's reference and holds it
  // until it is destroyed itself.
  explicit VolumeProduct(com::ComPtr<IParameters> ext) : ext_(std::move(ext)) {}
  // The test changes this between reads; it is the raw level, which the cases below take from 0 up
  // to 255.
  double level = 0;
  // The programmer and the ear are ignored, so the link can be tested without either being real.
  HRESULT ReadVCLevel(IProgrammer2*, EarConstants, DOUBLE* value) override {
    *value = level;
    return S_OK;
  }
  HRESULT get_ExtParameters(IParameters** rval) override { return ext_.CopyTo(rval); }

  // From here on an unplanned call comes back as a failed HRESULT with its output unwritten, so it
  // cannot pass for a plausible answer.
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Title(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_IntParameters(IParameters**) override { return E_NOTIMPL; }
  HRESULT get_ControllerMemory(IMemory**) override { return E_NOTIMPL; }
  HRESULT put_ControllerMemory(IMemory*) override { return E_NOTIMPL; }
  HRESULT get_ControllerInfo(IControllerInfo**) override { return E_NOTIMPL; }
  HRESULT get_Graphs(IGraphs**) override { return E_NOTIMPL; }
  HRESULT get_Hybrid(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_IsAcoustic(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_HasWDRC(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_MaxOutput(DOUBLE*) override { return E_NOTIMPL; }
  HRESULT GetFull(MemoryConstants, IMemory**) override { return E_NOTIMPL; }
  HRESULT GetControllerMemoryEx(LocationConstants, MemoryConstants, IMemory**, IMemory**) override { return E_NOTIMPL; }
  HRESULT SetControllerMemoryEx(IMemory*) override { return E_NOTIMPL; }
  HRESULT get_MaxGain(DOUBLE*) override { return E_NOTIMPL; }
  HRESULT get_ParamGroups(IParamGroups**) override { return E_NOTIMPL; }
  HRESULT get_ChannelHeadings(ITextList**) override { return E_NOTIMPL; }
  HRESULT get_NumChannels(LONG*) override { return E_NOTIMPL; }
  HRESULT get_ParameterMap(BSTR*) override { return E_NOTIMPL; }
  HRESULT EnableToneGenerator(IProgrammer2*, EarConstants, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT ReadLevelDetectors(IProgrammer2*, EarConstants, LONG, DOUBLE*, LONG*) override { return E_NOTIMPL; }
  HRESULT ReadLevelDetectorsSafe(IProgrammer2*, EarConstants, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT InitScratch(LONG) override { return E_NOTIMPL; }
  HRESULT ScratchArrayToMemory(LONG, BYTE*, IMemory**) override { return E_NOTIMPL; }
  HRESULT MemoryToScratchArray(IMemory*, LONG, BYTE*, LONG*) override { return E_NOTIMPL; }
  HRESULT ScratchArrayToMemorySafe(SAFEARRAY**, LONG, IMemory**) override { return E_NOTIMPL; }
  HRESULT MemoryToScratchArraySafe(IMemory*, LONG, SAFEARRAY**) override { return E_NOTIMPL; }

 private:
  com::ComPtr<IParameters> ext_;
};

TEST(VolumeControlTest, LevelToPercentAndAttenuation) {
  {
    // Ext 5: the volume control is on; ext 6: its range, 20 dB from the list.
    auto product = com::Make<VolumeProduct>(fitting::testing::MakeParameters(
        {{}, {}, {}, {}, {}, {.value = 1}, {.max = 2, .values = {0, 10, 20}, .value = 2}}));
    // Declared before the link, which works on this same object: the changes made to it further
    // down must reach the link.
    FittingState s;
    s.FeatureSwitch = [](int n) { return n == 56; };
    s.SideProducts[1] = product;
    s.ProductFormCode[1] = 12;
    DeviceLink link(s, DeviceHost{});
    struct Case {
      int sideState;
      double level;
      int percent, attenuation;
    };
    const Case cases[] = {
        {2, 255, 100, 0},  {2, 0, 0, 20},  {2, 127.5, 50, 10},
        {2, 63.7, 25, 15}, {0, 0, 100, 0},  // no device: full volume
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.sideState << " " << c.level);
      // State and level are both inputs of the read, so they are set before it.
      s.SideState[1] = c.sideState;
      product->level = c.level;
      EXPECT_EQ(link.ReadVolumeControl(1), c.percent);
      // The attenuation is left in the state by the read in the line above, so the two checks must
      // stay in this order.
      EXPECT_EQ(s.VCAttenuation[1], c.attenuation);
    }
    // Without the volume control, or outside the family, nothing is taken off.
    EXPECT_EQ(link.VolumeControlAttenuation(1, 0), 20);
    // The same position that just gave 20 dB must now give 0, so the product form alone decides.
    s.ProductFormCode[1] = 52;
    EXPECT_EQ(link.VolumeControlAttenuation(1, 0), 0);
    // The last case left the side without a device, which reads as 100; with a device present the
    // answer has to come from the family.
    s.SideState[1] = 2;
    EXPECT_EQ(link.ReadVolumeControl(1), 999) << "a family without a level to read";
    // Drops the state's reference to the product before the objects are counted.
    s.SideProducts = {};
  }
  // Counted outside the inner block, once the product, state and link are gone; a reference that
  // was not released would keep the count above zero.
  EXPECT_EQ(com::ThisModule().objects.load(), 0);
}

}  // namespace
}  // namespace fitting::device
