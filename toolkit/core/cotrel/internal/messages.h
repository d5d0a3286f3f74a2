// The component's message table and its error identity.
#pragma once

#include "cotrel/cotrel.h"

namespace cotrel {

enum class Message { kNotAssigned, kNoConversion, kInvalidListFormat };

inline constexpr const char16_t* kMessages[] = {
    u"The value has not yet been assigned. [Cotrel]",
    u"String to number conversion and vice-versa is not supported. [Cotrel]",
    u"Invalid list format. [Cotrel]",  // kept with the table; nothing reports it
};

inline constexpr const char16_t* MessageText(Message m) { return kMessages[static_cast<int>(m)]; }

// Value errors carry the root's interface and ProgID whatever object raised them.
inline constexpr const char16_t* kErrorSource = u"Cotrel.Config.1";

// Collection index texts (E_FAIL, no interface, no source).
inline constexpr const char16_t* kIndexOutOfBounds = u"Index out of bounds.";
inline constexpr const char16_t* kElementNotFound = u"Element not found.";
inline constexpr const char16_t* kInvalidStringIndex = u"Invalid string index.";

}  // namespace cotrel
