/*
 * Holds the HX850 message texts and block names and hands both to the shared message code as one
 * object. A message is found by its position, not by searching for its code: number 22, which
 * AddPage raises for a bad page, finds the entry with code 23. Entries without text therefore have
 * to stay, since removing one or inserting another in the middle would give every later number the
 * wrong message. A new message goes at the end, together with a larger kPalMessageCountHx850.
 */
#include "../pal_messages_hx850.h"

namespace hx850 {

// Code n + 1 under number n, as the shared table numbers them.
const pal::PalMessage PalMessageTableHx850[kPalMessageCountHx850] = {
    {1, "The BXNL must be initialized before that method may be used. [BXNL]"},
    {2, {}},
    {3, {}},
    {4, {}},
    {5, {}},
    {6, {}},
    {7, {}},
    {8, {}},
    {9, "The compression ratio must be greater than 1. [BXNL]"},
    {10, "The low level gain must be less than 42 dB and greater than the high level gain. [BXNL]"},
    {11, "The high level gain must be less than 42 dB. [BXNL]"},
    {12, "The I/O curve has been configured in an invalid way. [BXNL]"},
    {13, {}},
    {14, "The upper threshold must be greater than the lower threshold. [BXNL]"},
    {15, "The wideband gain values must be less than 96 dB. [BXNL]"},
    {16, "The internal volume control level must be less than 0 dB. [BXNL]"},
    {17, {}},
    {18, {}},
    {19, "The frequency specified was out of the range of one of the transducer look-up tables. [BXNL]"},
    {20, "The crossover frequencies must be at least 375Hz apart. [BXNL]"},
    {21, {}},
    {22, {}},
    {23, "An invalid page number was specified. [BXNL]"},
    {24, {}},
    {25, {}},
    {26, {}},
    {27, "Filter failed stability check. [BXNL]"},
    {28, "Filter has coefficients that are out of range (-2, 2). [BXNL]"},
    {29, {}},
    {30, {}},
    {31, {}},
    {32, {}},
    {33, {}},
    {34, "Bad graph number. [BXNL]"},
    {35, {}},
    {36, {}},
    {37, {}},
    {38, "That page is reserved. [BXNL]"},
    {39, "Not enough data was supplied. [BXNL]"},
    {40, "Invalid use of fScratch (refer to IProductWithUtilities). [BXNL]"},
    {41, "There is insufficient scratch space available. [BXNL]"},
    {42, "Scratch space must be initialized with InitScratch before it can be used. [BXNL]"},
    {43, {}},
    {44, "Bad frequency index.  Was SetGraphFrequencies called with the correct frequency array? [BXNL]"},
    {45, "The lower threshold must be greater than the squelch threshold. [BXNL]"},
    {46, {}},
    {47, {}},
    {48, {}},
    {49, {}},
    {50, "The channel sizes exceed the allowable number of bands. [BXNL]"},
    {51, {}},
    {52, "Crossover graphs are not supported. [BXNL]"},
    {53, {}},
    {54, {}},
    {55, "The connected device is not supported by the calling function. [BXNL]"},
    {56, "The privacy code has not been read from the transmitter yet.  Please try again. [BXNL]"},
    {57, "The Feedback Canceller's acoustic predelay must be greater than or equal to 1 for HX855 devices. [BXNL]"},
    {58, "When the Feedback Canceller is enabled the Squelch Ratio cannot be 1:3. [BXNL]"},
    {59, "An error was found in the logged data from the part.  Data cannot be returned. [BXNL]"},
    {60, "The corner frequency of the lowcut filter must be lower than that of the highcut filter. [BXNL]"},
    {61, "The connected product does not support this functionality. [BXNL]"},
    {62, "Channel Level Detectors cannot be read while Noise Only options are selected for Tinnitus. [BXNL]"},
    {63, "An error occurred during the read of the feedback path.  Please try again. [BXNL]"},
    {64, "The number of log pages to read must be between 1 and 125. [BXNL]"},
    {65, "The maximum NR must be greater than or equal to the minimum NR. [BXNL]"},
    {66, {}},
    {67, "The upper threshold is set too high.  This is causing an invalid IO configuration.[BXNL]"},
    {68, "The lower threshold is set too high. This is causing an invalid IO configuration. [BXNL]"},
    {69, "The squelch threshold is set too high. This is causing an invalid IO configuration. [BXNL]"},
};

// Position matters here as well: 0 is the wideband block and 1 to 4 are the channels, while 5 is
// already "miccomp1". A fifth channel looked up in this list would be reported under that name,
// which is why the record check builds its channel names separately. The array size is fixed by
// the shared count, so a surplus name does not compile, but a missing one leaves an empty name at
// the end.
const std::string_view PalBlockNamesHx850[pal::kPalBlockNameCount] = {
    "wideband", "channel 1", "channel 2", "channel 3", "channel 4", "miccomp1", "miccomp2", "lowfeq",
    "pre2",     "pre3",      "pre4",      "post1",     "post2",     "post3",    "pre1",     "post4"};

const pal::PalMessageTables& Hx850MessageTables() {
  // Built on the first call, once even if several threads arrive together, and then kept until the
  // program ends. Callers may hold on to the reference, and a call made during static
  // initialisation of another source still gets a constructed object.
  static const pal::PalMessageTables tables{PalMessageTableHx850, PalBlockNamesHx850};
  return tables;
}

}  // namespace hx850
