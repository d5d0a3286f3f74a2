/*
 * Checks the descriptor parsers on byte arrays built in memory, without any device or transport.
 * Small helpers build interface and endpoint descriptors, and Config joins them behind a header
 * with a matching total length. The cases cover foreign descriptors in the list, alternate
 * settings, damaged sets, packet sizes, language choice and strings.
 */
#include <gtest/gtest.h>

#include <vector>

#include "usb/descriptors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The packet size goes in low byte first, so 0x0A00 becomes 00 0A. The final 1 is the polling
// interval.
Bytes Endpoint(std::uint8_t address, std::uint8_t attributes, std::uint16_t maxPacket) {
  return {7, 5, address, attributes, static_cast<std::uint8_t>(maxPacket), static_cast<std::uint8_t>(maxPacket >> 8),
          1};
}

Bytes Interface(std::uint8_t number, std::uint8_t alt, std::uint8_t endpoints) {
  return {9, 4, number, alt, endpoints, 0xFF, 0, 0, 0};
}

// The total length is patched in after joining. The interface count in the header stays 1 whatever
// the parts are, so tests with more interfaces also show that the parser goes by the descriptors
// it meets.
Bytes Config(std::initializer_list<Bytes> parts) {
  Bytes b = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  b[2] = static_cast<std::uint8_t>(b.size());
  b[3] = static_cast<std::uint8_t>(b.size() >> 8);
  return b;
}

TEST(Descriptors, ClassSpecificDescriptorsBetweenEndpointsAreSkipped) {
  const Bytes classSpecific = {5, 0x24, 1, 2, 3};
  const Bytes set = Config({Interface(0, 0, 3), Endpoint(0x01, 2, 64), classSpecific, classSpecific,
                            Endpoint(0x81, 2, 64), Endpoint(0x83, 3, 8)});
  const auto config = usb::ParseConfiguration(set);
  ASSERT_TRUE(config);
  ASSERT_EQ(config->interfaces.size(), 1u);
  const auto& itf = config->interfaces[0];
  ASSERT_EQ(itf.endpoints.size(), 3u);
  EXPECT_EQ(itf.endpoints[0].address, 0x01);
  EXPECT_EQ(itf.endpoints[1].address, 0x81);
  EXPECT_TRUE(itf.endpoints[1].In());
  EXPECT_EQ(itf.endpoints[2].Kind(), usb::TransferKind::kInterrupt);
  // An interface's length covers everything up to the end of the set, skipped descriptors
  // included: 9 + 3 * 7 + 2 * 5 = 40 of the 49 bytes.
  EXPECT_EQ(itf.totalLength, set.size() - 9);
}

TEST(Descriptors, AlternateSettingsAreSeparateInterfacesAndCounted) {
  const Bytes set = Config(
      {Interface(0, 0, 1), Endpoint(0x81, 2, 64), Interface(0, 1, 1), Endpoint(0x81, 1, 0x0A00), Interface(1, 0, 0)});
  const auto config = usb::ParseConfiguration(set);
  ASSERT_TRUE(config);
  ASSERT_EQ(config->interfaces.size(), 3u);
  EXPECT_EQ(config->interfaces[0].alternateCount, 2);
  EXPECT_EQ(config->interfaces[1].alternateCount, 2);
  EXPECT_EQ(config->interfaces[2].alternateCount, 1);
  // Comparing addresses shows that the result points into config and is not a copy, so config must
  // outlive it.
  EXPECT_EQ(usb::SelectAltInterface(*config, 1), &config->interfaces[1]);
  EXPECT_EQ(usb::SelectAltInterface(*config, -1), &config->interfaces[0]);
  // 0x0A00 is 512 bytes with one extra transaction, 2 * 512 = 1024.
  EXPECT_EQ(config->interfaces[1].endpoints[0].maxPacketSize, 1024u);
}

// Damage after the header is not an error: what was parsed before it is kept, and the walk stops
// there.
TEST(Descriptors, MalformedSetsEndTheWalk) {
  struct Case {
    const char* what;
    Bytes set;
    std::size_t interfaces;
    std::size_t endpoints;
  };
  Bytes truncated = Config({Interface(0, 0, 2), Endpoint(0x01, 2, 64), Endpoint(0x81, 2, 64)});
  // Cuts 32 bytes to 29, so the last endpoint has 4 of its 7 bytes while the header still claims
  // 32.
  truncated.resize(truncated.size() - 3);
  const Case cases[] = {
      {"zero-length descriptor", Config({Interface(0, 0, 2), Endpoint(0x01, 2, 64), Bytes{0, 5, 0}}), 1, 1},
      {"endpoint cut short", truncated, 1, 1},
      {"fewer endpoints than announced",
       Config({Interface(0, 0, 4), Endpoint(0x01, 2, 64), Interface(1, 0, 1), Endpoint(0x82, 2, 64)}), 2, 1},
  };
  for (const auto& c : cases) {
    const auto config = usb::ParseConfiguration(c.set);
    ASSERT_TRUE(config) << c.what;
    ASSERT_EQ(config->interfaces.size(), c.interfaces) << c.what;
    EXPECT_EQ(config->interfaces[0].endpoints.size(), c.endpoints) << c.what;
  }
  // The set must begin with a configuration descriptor; type 4 in the second byte is an interface,
  // so nothing is returned.
  EXPECT_FALSE(usb::ParseConfiguration(Bytes{9, 4, 0, 0, 0, 0, 0, 0, 0}));
}

// The low 11 bits are the size, and the next two the extra transactions. 0x1400 is 1024 with two
// extra, so 3 * 1024 = 3072; 0x0FFF is 2047 with one extra, so 4094.
TEST(Descriptors, MaxPacketSizeCountsExtraTransactions) {
  const std::pair<std::uint16_t, std::uint32_t> cases[] = {
      {0x0040, 64}, {0x0200, 512}, {0x0A00, 1024}, {0x1400, 3072}, {0x0FFF, 4094}};
  for (const auto& [w, size] : cases) EXPECT_EQ(usb::MaxPacketSize(w), size) << std::hex << w;
}

// Each entry is two bytes, low byte first, after a two-byte header: 07 04 is 0x0407. With no
// entries the result is 0, the value CUsbDevice also has before it reads a language.
TEST(Descriptors, LanguagePrefersEnglishUsAnywhereInTheList) {
  const std::pair<Bytes, std::uint16_t> cases[] = {
      {{6, 3, 0x07, 0x04, 0x09, 0x04}, 0x0409},  // second in the list
      {{6, 3, 0x07, 0x04, 0x0C, 0x04}, 0x0407},  // absent: the first
      {{4, 3, 0x09, 0x04}, 0x0409},
      {{2, 3}, 0},  // empty list
      {{}, 0},
  };
  for (const auto& [bytes, lang] : cases) EXPECT_EQ(usb::ChooseLanguage(bytes), lang);
}

TEST(Descriptors, DeviceDescriptorAndStrings) {
  const Bytes device = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x20, 0x0F, 0x02, 0x10, 0x00, 0x01, 1, 2, 3, 1};
  const auto d = usb::ParseDeviceDescriptor(device);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->vendorId, 0x0F20);
  EXPECT_EQ(d->productId, 0x1002);
  EXPECT_EQ(d->maxPacketSize0, 64);
  EXPECT_EQ(d->configurationCount, 1);
  // One byte short of 18 is enough for the device descriptor to be rejected.
  EXPECT_FALSE(usb::ParseDeviceDescriptor(Bytes(device.begin(), device.end() - 1)));
  EXPECT_EQ(usb::ParseStringDescriptor(Bytes{8, 3, 'D', 0, 'S', 0, 'P', 0}), u"DSP");
}

}  // namespace
