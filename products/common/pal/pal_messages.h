// The chip layer's numbered messages and how they are reported: each failure
// sets the thread's error information to a table text (optionally behind a
// block or section prefix) and returns its HRESULT unchanged, so that a
// failure reads `return PalRaiseMessage(22, kPalDeviceError);`.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "com/com.h"

namespace pal {

// Configuration values the device cannot take.
inline constexpr HRESULT kPalConfigError = MakeHResult(0x800405E8);
// Device, memory, graph and conversion failures.
inline constexpr HRESULT kPalDeviceError = MakeHResult(0x800405E9);
// A frequency outside a transducer curve, a bad graph frequency index.
inline constexpr HRESULT kPalRangeError = MakeHResult(0x800405EC);
// Device status and timing failures.
inline constexpr HRESULT kPalStatusError = MakeHResult(0x800405ED);

struct PalMessage {
  int Code;
  std::string_view Text;
};

inline constexpr int kPalMessageCount = 77;
extern const PalMessage PalMessageTable[kPalMessageCount];
inline constexpr int kPalBlockNameCount = 16;
// Index 0 is the wideband block, 1-4 channels 1-4, 5-15 the filter sections
// of PalParams::Section in order.
extern const std::string_view PalFilterBlockNames[kPalBlockNameCount];
inline constexpr int kPalSectionBlock = 5;

// The texts a library reports with. Every library built on this layer keeps
// its own message and block-name tables and registers them once for its module.
struct PalMessageTables {
  std::span<const PalMessage> Messages;
  std::span<const std::string_view> BlockNames;
};
// This library's tables (the default of every module).
const PalMessageTables& Veltaro3MessageTables();
// Makes `tables` (which must outlive the module's use) the ones the reporting
// functions read; returns the previous ones.
const PalMessageTables& PalUseMessageTables(const PalMessageTables& tables);
const PalMessageTables& PalActiveMessageTables();

// Entry n's text, empty for a number outside the table.
std::string_view PalMessageText(int n);
// The prefix of a channel's messages, "channel N" for channel index N - 1:
// the block-name table names only the first four channels.
std::string PalChannelPrefix(int channel);

HRESULT PalRaiseMessage(int n, HRESULT hr);
HRESULT PalRaiseMessageDefault(int n);
// "prefix: text".
HRESULT PalRaiseMessageText(int n, std::string_view prefix, HRESULT hr);
// Prefixed with PalFilterBlockNames[block], with kPalConfigError.
HRESULT PalRaiseBlockMessage(int n, int block);
HRESULT PalRaiseSectionMessage(int n, std::string_view text);
// Sets the thread's error information: text as description, the class's
// ProgID (when it has one) as source, the interface id; returns hr.
HRESULT ReportComError(REFCLSID clsid, std::string_view text, REFIID iid, HRESULT hr);

}  // namespace pal
