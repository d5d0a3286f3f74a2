/*
 * Supplies the fixed texts of the HX420 layer: numbered error messages and the names of its signal
 * blocks. Both are constant arrays, and one accessor bundles them into a single tables object that
 * is handed out by reference. The code that raises an error passes only a message number, so the
 * wording can change here without touching the callers, while the numbers cannot.
 */
#include "pal_messages_hx420.h"

namespace hx420 {

// The ids run from 0 to 50 without gaps, so each entry's id equals its index; add new messages at
// the end to keep that and the existing numbers. Limits such as 42 dB, 200 Hz or 0-15 are typed
// into the texts, so a changed limit has to be edited here too. Entries 39 to 41 differ only in
// the digit before the tag, which is what tells them apart in a report.
const pal::PalMessage PalMessageTableHx420[kPalMessageCountHx420] = {
    {0, "The QV must be initialized before that method may be used. [QV]"},
    {1, "Invalid boolean value. [QV]"},
    {2, "Too many biquads. [QV]"},
    {3, "Not enough biquads. [QV]"},
    {4, "Invalid biquad format. [QV]"},
    {5, "Too few crossover elements. [QV]"},
    {6, "Too few AGC elements. [QV]"},
    {7, "Filter not found. [QV]"},
    {8, "The compression ratio must be greater than 1. [QV]"},
    {9, "The low level gain must be less than 42 dB and greater than the high level gain. [QV]"},
    {10, "The high level gain must be less than 42 dB. [QV]"},
    {11, "The I/O curve has been configured in an invalid way. [QV]"},
    {12, "The lower threshold is too low.  It must be higher than approximately -100 dBV or 30 dBSPL. [QV]"},
    {13, "The upper threshold must be greater than the lower threshold. [QV]"},
    {14, "The wideband gain values must be less than 30 dB. [QV]"},
    {15, "The internal volume control level must be less than 0 dB. [QV]"},
    {16, "Invalid shift value. [QV]"},
    {17, "The channel number must be between 0 and 3. [QV]"},
    {18, "The frequency specified was out of the range of one of the transducer look-up tables. [QV]"},
    {19, "The crossover frequencies must be at least 200 Hz apart. [QV]"},
    {20, "The release time must be greater than the attack time. [QV]"},
    {21, "There is not enough scratch space available in the specified page. [QV]"},
    {22, "An invalid page number was specified. [QV]"},
    {23, "The PAL tried to use more scratch space than was allocated. [QV]"},
    {24, "Invalid scratch memory type. [QV]"},
    {25, "The notch depth must be between 2 dB and 30 dB. [QV]"},
    {26, "Filter failed stability check. [QV]"},
    {27, "Filter has coefficients that are out of range (-2, 2). [QV]"},
    {28, "HRX block not found. [QV]"},
    {29, "HRX block not needed. [QV]"},
    {30, "Redundant HRX block. [QV]"},
    {31, "Invalid block name. [QV]"},
    {32, "The HRX thresholds must be in the range 0-15. [QV]"},
    {33, "Bad graph number. [QV]"},
    {34, "Crossover graphs are not supported. [QV]"},
    {35, "Complex input signals are not supported by this library. [QV]"},
    {36, "Error accessing file. [QV]"},
    {37, "The incorrect number of bits was read. [QV]"},
    {38, "That page is reserved. [QV]"},
    {39, "Not enough data was supplied. 1[QV]"},
    {40, "Not enough data was supplied. 2[QV]"},
    {41, "Not enough data was supplied. 3[QV]"},
    {42, "Invalid use of fScratch (refer to IProductWithUtilities). [QV]"},
    {43, "There is insufficient scratch space available. [QV]"},
    {44, "Scratch space must be initialized with InitScratch before it can be used. [QV]"},
    {45, "The notch CF2 parameter must be greater than CF1.  [QV]"},
    {46, "Bad frequency index.  Was SetGraphFrequencies called with the correct frequency array? [QV]"},
    {47, "Invalid band number. [QV]"},
    {48, "Sum of channel sizes is larger than allowed number of bands. [QV]"},
    {49,
     "The beta/microphone-port-spacing combination chosen calls for a delay that is beyond the maximum "
     "possible.  Please select a lower beta value or a smaller microphone port spacing. [QV]"},
    {50, "The allocated scratch size must be a number that is a multiple of 2. [QV]"},
};

// Names are found by position, so reordering them would rename blocks: index 0 is the wideband
// block, 5 is pre1, 7 is post1, 11 is postagco1 and 13 is miccomp1. The views point at string
// literals, which last for the whole run.
const std::string_view PalBlockNamesHx420[16] = {
    "wideband", "channel 1", "channel 2", "channel 3", "channel 4", "pre1",     "pre2",     "post1",
    "post2",    "post3",     "post4",     "postagco1", "postagco2", "miccomp1", "miccomp2", ""};

const pal::PalMessageTables& Hx420MessageTables() {
  // Built once, on the first call, so even a caller running during another file's static
  // initialisation gets a constructed object. The language makes that first construction
  // thread-safe, and the returned reference stays valid until static objects are destroyed at
  // exit.
  static const pal::PalMessageTables tables{PalMessageTableHx420, PalBlockNamesHx420};
  return tables;
}

}  // namespace hx420
