/*
 * Maps message numbers to the English error texts that the engine puts into COM error information.
 * The texts sit in one constant table indexed by the number, and the lookup checks the range
 * first.
 */
#include "programmer_messages.h"

namespace kwo {
namespace {
// A text's position is its message number, counted from 0: id 3 is the text about no device or an
// unrecognized device. Inserting or moving an entry changes the numbers of those after it, so the
// constants must change with it. Adjacent literals without a comma form one text, as in the entry
// about a new device; a lost comma would therefore merge two messages and shift the rest. Too many
// entries do not compile, but too few leave empty texts at the end.
constexpr std::u16string_view kTexts[kProgrammerMessageCount] = {
    u"The programming box has not been opened (using Open).",
    u"The device for the specified ear has not been initialized (using Init).",
    u"The device for the specified ear has not been identified (using WhichChip).",
    u"Either no device or an unrecognized device is connected.",
    u"A controller must be specified.",
    u"The memory that you chose is out of range.",
    u"An unrecognized controller name was specified.",
    u"The wrong structure for the given controller and memory number was used.",
    u"Burn verification failed.  The settings were not correctly programmed into the device.",
    u"The connected controller is not the same model that was identified by WhichChip.",
    u"An attempt was made to write to an address that can only be burned to.",
    u"Requests in the control word must have absolute addresses.",
    u"An invalid memory address was requested.",
    u"The memory must be valid to be able to switch to it.",
    u"It is not possible to burn to the Ulmar or Krakel registers if the memory is not valid.",
    u"It is not possible to burn to the other memories while in static mode.",
    u"It is not possible to switch to the other memories while in static mode.",
    u"A new device has been connected to programming box.  The new device must be initialized before it can be "
    u"burned.",
    u"The present configuration is incompatible with the connected device.",
    u"The programming box was unable to switch to the requested memory.",
    u"The controller component DLL must be installed in the Windows\\QEL directory to function properly.",
    u"Only baud rates 0 to 2 may be permanently programmed into the device, to ensure compatibility with lower "
    u"speed programming boxes.",
    u"Analog devices are not presently supported by the DSP Programmer.",
    u"The requested command is not compatible with the connected device.",
    u"The CRC returning from the part failed.  The data may have been corrupted.",
    u"Only baud rates 0 to 6 may be written into the device.",
    u"The connected part has been set into an invalid mode.  Please return the part to Dravik.",
    u"The previous command was invalid.  Please return the part to Dravik.",
    u"The selected communications protocol is not supported by the programming box.",
    u"Raw communication mode reads are presently unsupported via I2C in QEL.",
    u"Low level communication commands are presently unsupported in QEL.",
    u"The connected device is not re-programmable and has already been configured.",
    u"The device received an invalid CRC from the programming box.  The data may have been corrupted.",
};
}  // namespace

// A number below 0 or at the count gives an empty view. Other views point to string literals, so
// they stay valid for the whole run and need no copy.
std::u16string_view ProgrammerMessageText(int id) {
  if (id < 0 || id >= kProgrammerMessageCount) return {};
  return kTexts[id];
}

}  // namespace kwo
