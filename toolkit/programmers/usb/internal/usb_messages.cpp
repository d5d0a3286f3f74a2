/*
 * Turns a message id into the pair a USB box failure reports: an HRESULT for the caller and a text
 * for its error information. The lookup is a plain index into one constant table, so it allocates
 * nothing and keeps no state between calls.
 */
#include "usb_messages.h"

namespace kwo {

namespace {

// The row order is the key: row n belongs to the UsbMessage of value n, so kUsbTimingOutOfRange
// (9) picks the tenth row, the one with QEL_E_DEVICESTATUS. A row too many fails to compile, but a
// missing one leaves a zero entry at the end, whose hr reads as S_OK.
constexpr UsbBoxMessage kUsbBoxMessages[kUsbBoxMessageCount] = {
    {QEL_E_PROGRAMMER, u"The USB programmer is already being used by another application."},
    {QEL_E_PROGRAMMER,
     u"Communication error in reading from connected device. Please check connections or reopen the programmer and try "
     u"again.\n\n\t If you are using an analog part, it is not supported by this programmer"},
    {QEL_E_PROGRAMMER, u"The USB is not connected.  Please reconnect and wait 5 seconds before reopening."},
    {QEL_E_PROGRAMMER, u"No device was detected."},
    {QEL_E_PROGRAMMER, u"Error setting baud rate."},
    {QEL_E_PROGRAMMER,
     u"An error occurred and the USB could not reset. Please disconnect and reconnect the USB, then try again."},
    {QEL_E_PROGRAMMER, u"The DSP Programmer was not found"},
    {QEL_E_PROGRAMMER,
     u"Warning: the DSP Programmer has been unplugged since the last communication. \n\n        The accuracy of "
     u"further communication cannot be guaranteed. \n\t\t     Reopen the device to proceed."},
    {QEL_E_PROGRAMMER, u"The DSP Programmer could not be opened."},
    {QEL_E_DEVICESTATUS,
     u"The timing of the connected part has been set out of range. \n Further communication will only be possible with "
     u"a HiPro."},
    {QEL_E_PROGRAMMER, u"The DSP Programmer cannot burn to programmable analog devices."},
    {QEL_E_PROGRAMMER, u"The DSP Programmer cannot accept the number of bytes that was sent."},
    {QEL_E_PROGRAMMER, u"The DSP Programmer was not synchronized with the connected device."},
    {QEL_E_PROGRAMMER,
     u"Communication error in writing to connected device. Please check connections or reopen the programmer and try "
     u"again.\n\n\t If you are using an analog part, it is not supported by this programmer"},
    {QEL_E_PROGRAMMER,
     u"Error occurred in locating DSP Programmer. Please check connections and drivers and try again."},
    {QEL_E_PROGRAMMER, u"The selected programming box does not have support for the I2C protocol."},
    {QEL_E_PROGRAMMER, u"I2C transaction attempt returned a NACK."},
};

}  // namespace

// The id is the index itself, so it must lie in 0 to 16. The reference points into static storage
// and stays valid while the module is loaded.
const UsbBoxMessage& UsbBoxMessageOf(UsbMessage id) { return kUsbBoxMessages[id]; }

}  // namespace kwo
