// The page codec of the HX850 chip: turns the chip records into 32-byte
// memory pages and back. The bit layouts are the device's own format.
//
// Pages with a layout: 0 to 11 (fitting memory and the page-11 block of the
// state), 27, 31, 47 and 63 (control memory). Every other page encodes as 32
// zero bytes and decodes to nothing.
#pragma once

#include <cstdint>
#include <span>

#include "pal_records_hx850.h"

namespace hx850 {

// Which memory layout the processor uses: seven fitting pages and three
// control pages, or eleven and four (hybrid values 33 and 35).
enum class PageLayoutKindHx850 { SevenPage, ElevenPage };

using PageBytesHx850 = std::span<std::uint8_t, kPageBytesHx850>;
using ConstPageBytesHx850 = std::span<const std::uint8_t, kPageBytesHx850>;

// Encodes one page. Besides the image, page 3 settles the record's
// FeedbackMode (10 with the canceller on, 7 without) and page 31 the state's
// Page31EchoA/B, as the device reads them back.
void EncodePage(int page, PalParamsHx850& record, PalStateHx850& state, int hybridValue, PageBytesHx850 out);

// Decodes one page into the record and the state and sets the page's
// PageDecoded flag; a page without a layout changes nothing.
void DecodePage(int page, PalParamsHx850& record, PalStateHx850& state, int hybridValue, PageLayoutKindHx850 layout,
                ConstPageBytesHx850 bytes);

// The PageDecoded flag a page sets under a layout, or -1 for none.
int PageDecodedFlag(int page, PageLayoutKindHx850 layout);

}  // namespace hx850
