// The engine's tables: frame CRCs, link speed codes, chip classification,
// the controller collection and the memory layouts.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "chip_identification.h"
#include "controller_models.h"
#include "crc.h"
#include "engine_fixture.h"
#include "kc101/kc101_controller.h"

namespace kwo::testing {
namespace {

// Each vector runs through the bare CRC, the two CRC bytes appended behind the payload, and the
// check of both together. The empty vector pins the start value: with no bytes the CRC stays
// 0x0000.
TEST(FrameCrc, Vectors) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint16_t crc;
  };
  const Case cases[] = {
      {{0x00, 0xAA, 0xAA}, 0xE615},
      {{0x1F, 0x60, 0x00}, 0x6478},
      {{0x84, 0x00, 0x00}, 0xE79A},
      {{0x1F, 0x40, 0x0B}, 0xD3F5},
      {{}, 0x0000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc16(c.bytes.data(), c.bytes.size()), c.crc);
    std::vector<std::uint8_t> framed = c.bytes;
    // AppendCrc16 gets the payload length and writes behind it, so the two extra bytes must exist
    // before the call.
    framed.resize(c.bytes.size() + 2);
    AppendCrc16(framed.data(), c.bytes.size());
    // The high byte goes first: for the CRC 0xE615 behind three payload bytes, framed[3] is 0xE6.
    EXPECT_EQ(framed[c.bytes.size()], c.crc >> 8);
    EXPECT_TRUE(CheckCrc16(framed.data(), c.bytes.size()));
    // One flipped bit must break the check. In the empty case framed[0] is the CRC's own high
    // byte, so damage to the CRC itself is covered as well.
    framed[0] ^= 0x01;
    EXPECT_FALSE(CheckCrc16(framed.data(), c.bytes.size()));
  }
}

TEST(FrameCrc, EightBitAndKC152Tables) {
  // CRC-8/0x07 of "123456789" is F4; CRC-16/0x8005 unreflected ("UMTS") is FEE8.
  const std::uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc8(text, 9), 0xF4);
  EXPECT_EQ(Crc16_8005(text, 9), 0xFEE8);
  // In a table that shifts the high bit out first, entry 1 equals the polynomial, so this value
  // pins both 0x1021 and the bit order.
  EXPECT_EQ(kCrc16Table[1], 0x1021);
}

// A speed between two steps takes the lower code, so the pairs sit on both sides of a step: 31999
// still gives 2 and 32000 gives 3.
TEST(LinkSpeed, CodeFromTopSpeed) {
  const std::pair<LONG, int> cases[] = {{16000, 2},  {31999, 2},  {32000, 3},  {127999, 4}, {128000, 5},
                                        {255999, 5}, {256000, 6}, {511999, 6}, {512000, 7}, {1024000, 8}};
  for (auto [speed, code] : cases) EXPECT_EQ(kc101::SpeedCode(speed), code) << speed;
}

TEST(WhichChipClassification, FirstAndSecondByte) {
  struct Case {
    std::uint8_t first, second;
    std::u16string_view name;  // empty: unrecognised (id 3)
  };
  // The second byte counts only behind certain first bytes: 0xD2 0x43 is KC101, yet 0x90 0x43 and
  // 0xD3 0x43 stay unrecognised.
  const Case cases[] = {
      {0x09, 0x00, u"KP22"},  {0x35, 0x00, u"KP23"},  {0x0A, 0x00, u""},      {0x70, 0x00, u"KR02"},
      {0x7F, 0x00, u"KR02"},  {0x60, 0x00, u""},      {0x90, 0x43, u""},      {0xD2, 0x02, u"KC152"},
      {0xD2, 0x22, u"KC150"}, {0xD2, 0x42, u"KC155"}, {0xD2, 0x43, u"KC101"}, {0xC2, 0x82, u"KC120"},
      {0xFA, 0x43, u"KC101"}, {0xD2, 0x44, u""},      {0xD3, 0x43, u""},      {0x00, 0x00, u""},
  };
  for (const Case& c : cases) {
    // The casts to int make a failure print numbers; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(ClassifySdaIdentity(StandardControllerModels(), c.first, c.second), c.name)
        << int(c.first) << " " << int(c.second);
    // A second byte is needed when the top two bits are 11 and the low three are 010. 0xD2 is
    // 11010010 and qualifies; 0xD3 ends in 011 and does not.
    EXPECT_EQ(SdaIdentityNeedsSecondByte(StandardControllerModels(), c.first),
              (c.first >> 6) == 3 && (c.first & 7) == 2);
  }
}

class ControllerCollectionTest : public EngineFixture {};

TEST_F(ControllerCollectionTest, PositionsNamesAndErrors) {
  com::ComPtr<IControllers> controllers;
  ASSERT_EQ(engine->GetControllers(controllers.Out()), S_OK);
  LONG count = 0;
  ASSERT_EQ(controllers->get_Count(&count), S_OK);
  EXPECT_EQ(count, 10);
  // The positions are part of the contract, since callers may index by number. The memories array
  // below runs parallel to this one, so both must change together.
  const char16_t* order[] = {u"KR02",  u"KP22",    u"KP23",  u"KC150", u"KRP1",
                             u"KC120", u"KRPFPGA", u"KC152", u"KC155", u"KC101"};
  const SHORT memories[] = {5, 2, 6, 5, 5, 5, 5, 5, 5, 5};
  for (LONG i = 0; i < 10; ++i) {
    com::Variant index = com::Variant::I4(i);
    com::ComPtr<IControllerInfo> info;
    ASSERT_EQ(controllers->get_Item(&index, info.Out()), S_OK);
    com::BStr name;
    info->get_Name(name.Out());
    SHORT n = 0;
    info->get_MemoryCount(&n);
    EXPECT_EQ(name.View(), order[i]);
    EXPECT_EQ(n, memories[i]);
  }
  // 9.7 is cut to 9, the position of KC101, so the lookup by name and the one by position must
  // meet at the same object, compared by pointer.
  com::Variant byName = com::Variant::Str(u"KC101"), byPosition = com::Variant::R8(9.7);
  com::ComPtr<IControllerInfo> a, b;
  EXPECT_EQ(controllers->get_Item(&byName, a.Out()), S_OK);
  EXPECT_EQ(controllers->get_Item(&byPosition, b.Out()), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  com::Variant first = com::Variant::I4(0), almostZero = com::Variant::R8(-0.5);  // truncates to 0
  EXPECT_EQ(controllers->get_Item(&first, a.Out()), S_OK);
  EXPECT_EQ(controllers->get_Item(&almostZero, b.Out()), S_OK);
  EXPECT_EQ(a.Get(), b.Get());

  struct Bad {
    com::Variant index;
    HRESULT hr;
    const char* text;
  };
  // The huge values and NaN have no integer equivalent, so they must be refused before any
  // conversion. -1.0 is refused although -0.5 is accepted, because only the latter truncates to 0.
  // Names are case-sensitive, and a Boolean is the wrong kind of index, with its own code and no
  // text.
  Bad bad[] = {{com::Variant::I4(10), E_FAIL, "Index out of bounds."},
               {com::Variant::I2(-1), E_FAIL, "Index out of bounds."},
               {com::Variant::R8(-1.0), E_FAIL, "Index out of bounds."},
               {com::Variant::R8(1e300), E_FAIL, "Index out of bounds."},
               {com::Variant::R8(-1e300), E_FAIL, "Index out of bounds."},
               {com::Variant::R8(std::numeric_limits<double>::quiet_NaN()), E_FAIL, "Index out of bounds."},
               {com::Variant::Str(u"kc101"), E_FAIL, "Element not found."},
               {com::Variant::Bool(true), CTL_E_ILLEGALFUNCTIONCALL, ""}};
  for (Bad& c : bad) {
    com::ComPtr<IControllerInfo> info;
    EXPECT_EQ(controllers->get_Item(&c.index, info.Out()), c.hr);
    EXPECT_EQ(Text(), c.text);
  }
  com::ComPtr<IUnknown> unknown;
  ASSERT_EQ(controllers->get__NewEnum(unknown.Out()), S_OK);
  auto e = unknown.As<IEnumVARIANT>();
  ASSERT_TRUE(e);
  com::Variant items[10];
  ULONG fetched = 0;
  // Asking for exactly as many items as exist must still give S_OK; IEnumVARIANT uses S_FALSE when
  // it delivers fewer than requested.
  EXPECT_EQ(e->Next(10, items, &fetched), S_OK);
  EXPECT_EQ(fetched, 10u);
  EXPECT_EQ(items[9].vt, VT_DISPATCH);
}

class LayoutTest : public EngineFixture {};

TEST_F(LayoutTest, EmptyMemoriesByName) {
  struct Case {
    const char16_t* controller;
    SHORT memory;
    HRESULT hr;
    MemoryConstants type;
    LONG parameters;
  };
  // The valid range depends on the controller: memory 5 exists for KP23, which has six memories,
  // but not for KC101 or KC155 with five. In the failing rows the type and parameter count are
  // placeholders that are not compared.
  const Case cases[] = {
      {u"KC101", 0, S_OK, fResistor, 1},
      {u"KC101", 4, S_OK, fControl, 6},
      {u"KC101", 5, QEL_E_LOCATION, fResistor, 0},
      {u"KC155", 5, QEL_E_LOCATION, fResistor, 0},
      {u"KC155", -1, QEL_E_LOCATION, fResistor, 0},
      {u"KP23", 5, S_OK, fStorage, 2},
      {u"KP23", 0, S_OK, fResistor, 10},
      {u"KP22", 1, S_OK, fResistor, 9},
      {u"KR02", 0, S_OK, fResistor, 9},
      {u"KC152", 4, S_OK, fControl, 7},
      {u"KRP1", 4, S_OK, fControl, 20},
      {u"KC150", 4, S_OK, fControl, 20},
      {u"KC120", 0, S_OK, fResistor, 8},
      {u"KRPFPGA", 4, S_OK, fControl, 6},
  };
  for (const Case& c : cases) {
    com::BStr name(c.controller);
    com::ComPtr<IMemory> memory;
    EXPECT_EQ(engine->GetEmpty(0, c.memory, name.Get(), memory.Out()), c.hr) << com::ToUtf8(c.controller);
    if (FAILED(c.hr)) {
      EXPECT_EQ(Text(), Message(kMsgMemoryOutOfRange));
      continue;
    }
    // No row expects fScratch, nor the count of -1 below, so a getter that leaves its output
    // untouched cannot pass by accident.
    MemoryConstants type = fScratch;
    memory->get_Type(&type);
    EXPECT_EQ(type, c.type);
    com::ComPtr<IParameters> parameters;
    memory->get_Parameters(parameters.Out());
    LONG count = -1;
    parameters->get_Count(&count);
    EXPECT_EQ(count, c.parameters) << com::ToUtf8(c.controller) << " " << c.memory;
  }
  com::BStr unknown(u"KC999");
  com::ComPtr<IMemory> memory;
  // An unknown controller is told apart from a bad memory number by its own code and message, even
  // though memory 0 is asked for.
  EXPECT_EQ(engine->GetEmpty(0, 0, unknown.Get(), memory.Out()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgUnknownController));
}

TEST(ControllerClassTable, KRP1AndKC150ShareLayoutsAndKC120HasTwoVariants) {
  const ControllerClass* krp1 = FindControllerClass(u"KRP1");
  const ControllerClass* kc150 = FindControllerClass(u"KC150");
  // The pointers are dereferenced below, so the test must stop here if either class is absent.
  ASSERT_TRUE(krp1 && kc150);
  // The layouts are compared by pointer: both classes must refer to the same tables, and equal
  // copies would not do.
  for (LONG variant = 0; variant < 3; ++variant)
    for (LONG m = 0; m < 5; ++m) EXPECT_EQ(FindMemoryLayout(*krp1, m, variant), FindMemoryLayout(*kc150, m, variant));
  EXPECT_EQ(FindMemoryLayout(*krp1, 4, 0)->count, 12);
  EXPECT_EQ(FindMemoryLayout(*krp1, 4, 1)->count, 19);
  const ControllerClass* kc120 = FindControllerClass(u"KC120");
  EXPECT_EQ(FindMemoryLayout(*kc120, 0, 0)->count, 0);
  EXPECT_EQ(FindMemoryLayout(*kc120, 0, 1)->count, 8);
  const MemoryLayout* kr02 = FindMemoryLayout(*FindControllerClass(u"KR02"), 0, 0);
  EXPECT_EQ(kr02->rows[6].max, 31);  // R5 has 32 values
  EXPECT_EQ(kr02->rows[6].valueCount, 32);
  // This lookup is case-sensitive too, and reports a miss with a null pointer instead of an error.
  EXPECT_EQ(FindControllerClass(u"kc101"), nullptr);
}

}  // namespace
}  // namespace kwo::testing
