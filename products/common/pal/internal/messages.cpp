/*
 * Turns a message number into COM error information and an HRESULT that the caller can return
 * directly. The number is looked up in the active table set, which one process-wide atomic pointer
 * selects and which starts as the set defined here. The raise functions differ only in the prefix
 * and the result code they add, and they all end in ReportComError, which reports the text and
 * gives the code back unchanged. A replacement set must be installed before the messages it is
 * meant to supply are raised, and must stay alive while it is active.
 */
#include <atomic>

#include "com/activation.h"
#include "pal_messages.h"

namespace pal {

// Messages are raised by position, the number in the trailing comment, and not by the first number
// in the row, which is one higher except in the last row, where it is 0. Raising 60, for example,
// gives the row that starts with 61, the one about a connected product without the functionality.
// A row inserted or removed in the middle would shift the text of every later message, so new rows
// belong at the end, with kPalMessageCount raised to match.
const PalMessage PalMessageTable[kPalMessageCount] = {
    {1, "The TAVPL must be initialized before that method may be used. [TAVPL]"},                                 // 0
    {2, "Invalid boolean value. [TAVPL]"},                                                                        // 1
    {3, "Too many biquads. [TAVPL]"},                                                                             // 2
    {4, "Not enough biquads. [TAVPL]"},                                                                           // 3
    {5, "Invalid biquad format. [TAVPL]"},                                                                        // 4
    {6, "Too few crossover elements. [TAVPL]"},                                                                   // 5
    {7, "Too few AGC elements. [TAVPL]"},                                                                         // 6
    {8, "Filter not found. [TAVPL]"},                                                                             // 7
    {9, "The compression ratio must be greater than 1. [TAVPL]"},                                                 // 8
    {10, "The low level gain must be less than 42 dB and greater than the high level gain. [TAVPL]"},             // 9
    {11, "The high level gain must be less than 42 dB. [TAVPL]"},                                                 // 10
    {12, "The I/O curve has been configured in an invalid way. [TAVPL]"},                                         // 11
    {13, "The lower threshold is too low.  It must be higher than approximately -100 dBV or 30 dBSPL. [TAVPL]"},  // 12
    {14, "The upper threshold must be greater than the lower threshold. [TAVPL]"},                                // 13
    {15, "The wideband gain values must be less than 96 dB. [TAVPL]"},                                            // 14
    {16, "The internal volume control level must be less than 0 dB. [TAVPL]"},                                    // 15
    {17, "Invalid shift value. [TAVPL]"},                                                                         // 16
    {18, "The channel number must be between 0 and 3. [TAVPL]"},                                                  // 17
    {19, "The frequency specified was out of the range of one of the transducer look-up tables. [TAVPL]"},        // 18
    {20, "The crossover frequencies must be at least 375Hz apart. [TAVPL]"},                                      // 19
    {21, "The release time must be greater than the attack time. [TAVPL]"},                                       // 20
    {22, "There is not enough scratch space available in the specified page. [TAVPL]"},                           // 21
    {23, "An invalid page number was specified. [TAVPL]"},                                                        // 22
    {24, "The PAL tried to use more scratch space than was allocated. [TAVPL]"},                                  // 23
    {25, "Invalid scratch memory type. [TAVPL]"},                                                                 // 24
    {26, "The notch depth must be between 2 dB and 30 dB. [TAVPL]"},                                              // 25
    {27, "Filter failed stability check. [TAVPL]"},                                                               // 26
    {28, "Filter has coefficients that are out of range (-2, 2). [TAVPL]"},                                       // 27
    {29, "HRX block not found. [TAVPL]"},                                                                         // 28
    {30, "HRX block not needed. [TAVPL]"},                                                                        // 29
    {31, "Redundant HRX block. [TAVPL]"},                                                                         // 30
    {32, "Invalid block name. [TAVPL]"},                                                                          // 31
    {33, "The HRX thresholds must be in the range 0-15. [TAVPL]"},                                                // 32
    {34, "Bad graph number. [TAVPL]"},                                                                            // 33
    {35, "Complex input signals are not supported by this library. [TAVPL]"},                                     // 34
    {36, "Error accessing file. [TAVPL]"},                                                                        // 35
    {37, "The incorrect number of bits was read. [TAVPL]"},                                                       // 36
    {38, "That page is reserved. [TAVPL]"},                                                                       // 37
    {39, "Not enough data was supplied1. [TAVPL]"},                                                               // 38
    {40, "Invalid use of fScratch (refer to IProductWithUtilities). [TAVPL]"},                                    // 39
    {41, "There is insufficient scratch space available. [TAVPL]"},                                               // 40
    {42, "Scratch space must be initialized with InitScratch before it can be used. [TAVPL]"},                    // 41
    {43, "The notch CF2 parameter must be greater than CF1.  [TAVPL]"},                                           // 42
    {44, "Bad frequency index.  Was SetGraphFrequencies called with the correct frequency array? [TAVPL]"},       // 43
    {45, "The lower threshold must be greater than the squelch threshold. [TAVPL]"},                              // 44
    {46, "An invalid parameter ID was specified.  [TAVPL]"},                                                      // 45
    {47, "The minimum tone generator frequency is 62.5 Hz.  [TAVPL]"},                                            // 46
    {48, "An overflow error occurred when calculating a lookup table.  [TAVPL]"},                                 // 47
    {49, "An unrecoverable configuration problem occurred.  [TAVPL]"},                                            // 48
    {50, "The channel sizes exceed the allowable number of bands. [TAVPL]"},                                      // 49
    // Nothing raises this one; its text follows the table's style.
    {51, "The channel configuration is not supported. [TAVPL]"},                                                 // 50
    {52, "Crossover graphs are not supported. [TAVPL]"},                                                         // 51
    {53, "Reduce the overall gain in the device or shorten the longest AGCO time constant. [TAVPL]"},            // 52
    {54, "The allocated scratch size must be a number that is a multiple of 32. [TAVPL]"},                       // 53
    {55, "The connected device is not supported by the calling function. [TAVPL]"},                              // 54
    {56, "The privacy code has not been read from the transmitter yet.  Please try again. [TAVPL]"},             // 55
    {57, "The Feedback Canceller's acoustic predelay must be greater than or equal to 1. [TAVPL]"},              // 56
    {58, "When the Feedback Canceller is enabled the Squelch Ratio cannot be 1:3. [TAVPL]"},                     // 57
    {59, "An error was found in the logged data from the part.  Data cannot be returned. [TAVPL]"},              // 58
    {60, "The corner frequency of the lowcut filter must be lower than that of the highcut filter. [TAVPL]"},    // 59
    {61, "The connected product does not support this functionality. [TAVPL]"},                                  // 60
    {62, "Channel Level Detectors cannot be read while Noise Only options are selected for Tinnitus. [TAVPL]"},  // 61
    {63, "An error occurred during the read of the feedback path.  Please try again. [TAVPL]"},                  // 62
    {64, "The number of log pages to read must be between 1 and 125. [TAVPL]"},                                  // 63
    {65, "The maximum NR must be greater than or equal to the minimum NR. [TAVPL]"},                             // 64
    {66, "The NR attenuation must be less than or equal to the EC maximum NR. [TAVPL]"},                         // 65
    {67, "The upper threshold is set too high.  This is causing an invalid IO configuration.[TAVPL]"},           // 66
    {68, "The lower threshold is set too high. This is causing an invalid IO configuration. [TAVPL]"},           // 67
    {69, "The squelch threshold is set too high. This is causing an invalid IO configuration. [TAVPL]"},         // 68
    {70, "Look-up tables must be defined before programming trimmer assignments. [TAVPL]"},                      // 69
    {71,
     "The look-up table or trimmer definition table space has been exceeded.  The number of trimmer assignments must "
     "be reduced. [TAVPL]"},  // 70
    {72,
     "The maximum number of trimmer look-up tables has been exceeded.  The number of trimmer assignments must be "
     "reduced. [TAVPL]"},                                                     // 71
    {73, "The crossover frequencies must be at least 250Hz apart. [TAVPL]"},  // 72
    {74,
     "The existing look-up tables or trimmer definition table space in the connected device conflicts with the current "
     "settings.  [TAVPL]"},                                                                   // 73
    {75, "The trimmer table write command returned an invalid status value."},                // 74
    {76, "The current firmware version is not compatible with the EnableOTPWrites method."},  // 75
    {0, "Not enough data was supplied2. [TAVPL]"},                                            // 76
};

// Indexed by filter block number, and the order is not regular: block 8 is "pre2" while "pre1" is
// block 14, and "post4" is block 15, apart from the other post filters. Keep each name at its
// position, since PalRaiseBlockMessage uses the block number as the index without translating it.
const std::string_view PalFilterBlockNames[kPalBlockNameCount] = {
    "wideband", "channel 1", "channel 2", "channel 3", "channel 4", "miccomp1", "miccomp2", "lowfeq",
    "pre2",     "pre3",      "pre4",      "post1",     "post2",     "post3",    "pre1",     "post4"};

namespace {

// Holds the active pointer in a function-local static, so it is set up on the first call. Code
// that raises a message while other globals are still being initialised thus finds a valid table
// set, whatever order the files are initialised in.
std::atomic<const PalMessageTables*>& ActiveTables() {
  static std::atomic<const PalMessageTables*> active{&Veltaro3MessageTables()};
  return active;
}

}  // namespace

// The static object is built once and keeps its address until the program ends, which is why
// ActiveTables() can store a plain pointer to it.
const PalMessageTables& Veltaro3MessageTables() {
  static const PalMessageTables tables{PalMessageTable, PalFilterBlockNames};
  return tables;
}

// Installs another table set and returns the one that was active, so a caller can put it back
// later by passing the result in again. Only the address is stored: the argument must outlive its
// time as the active set, so never pass a temporary. Exchange reads and replaces the pointer in
// one step, so two threads switching at once cannot both get the same previous entry for their
// separate swaps.
const PalMessageTables& PalUseMessageTables(const PalMessageTables& tables) {
  return *ActiveTables().exchange(&tables);
}

// The pointer is loaded anew on each call, so a switch takes effect from the next lookup on.
const PalMessageTables& PalActiveMessageTables() { return *ActiveTables().load(); }

// A number below 0 or past the end gives an empty text instead of reading outside the table. The
// raise functions then still report and return their error code, just without a description.
std::string_view PalMessageText(int n) {
  const auto messages = PalActiveMessageTables().Messages;
  return n >= 0 && static_cast<size_t>(n) < messages.size() ? messages[n].Text : std::string_view();
}

// Channels count from 0 in the code and from 1 in messages: channel 0 becomes "channel 1". The
// wording matches the channel entries in PalFilterBlockNames, so both kinds of prefix read alike.
std::string PalChannelPrefix(int channel) { return "channel " + std::to_string(channel + 1); }

// Reports the text with no class and no interface named, and returns hr itself, so a check can
// report and leave in one statement: return PalRaiseMessage(60, kPalDeviceError).
HRESULT PalRaiseMessage(int n, HRESULT hr) { return ReportComError(GUID_NULL, PalMessageText(n), GUID_NULL, hr); }

// For failures in the settings, which share the configuration error code.
HRESULT PalRaiseMessageDefault(int n) { return PalRaiseMessage(n, kPalConfigError); }

// Joins prefix and message with a colon: prefix "channel 2" and number 26 give "channel 2: Filter
// failed stability check. [TAVPL]". An unknown number leaves only the prefix and the colon.
HRESULT PalRaiseMessageText(int n, std::string_view prefix, HRESULT hr) {
  std::string text(prefix);
  text += ": ";
  text += PalMessageText(n);
  return ReportComError(GUID_NULL, text, GUID_NULL, hr);
}

// Puts the block's name in front of the message, so block 7 with number 26 starts with "lowfeq: ".
HRESULT PalRaiseBlockMessage(int n, int block) {
  const auto names = PalActiveMessageTables().BlockNames;
  // A block number outside the name table drops the prefix but keeps the message and the same
  // error code, so the caller still gets the real cause.
  if (block < 0 || static_cast<size_t>(block) >= names.size()) return PalRaiseMessage(n, kPalConfigError);
  return PalRaiseMessageText(n, names[block], kPalConfigError);
}

// For places that have no block number: the caller supplies the prefix as text, and the code is
// the configuration error as for blocks.
HRESULT PalRaiseSectionMessage(int n, std::string_view text) { return PalRaiseMessageText(n, text, kPalConfigError); }

// The last step of every raise function. The class is optional: with GUID_NULL, as the raise
// functions pass it, no ProgID is looked up and the error is reported without a source name.
HRESULT ReportComError(REFCLSID clsid, std::string_view text, REFIID iid, HRESULT hr) {
  LPOLESTR progId = nullptr;
  // A class without a registered ProgID must not stop the report, so a failed lookup just sets the
  // name back to null and the error goes out without it.
  if (clsid != GUID_NULL && FAILED(ProgIDFromCLSID(clsid, &progId))) progId = nullptr;
  com::ReportErrorUtf8(hr, text, iid, progId);
  // ProgIDFromCLSID allocates the string with the COM task allocator and leaves it to the caller
  // to free. That has to wait until the report above has used it.
  if (progId) CoTaskMemFree(progId);
  return hr;
}

}  // namespace pal
