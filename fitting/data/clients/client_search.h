// The client list's search and sort rules, apart from the form: the typed
// text is matched as it stands, never built into an expression.
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "store/dataset.h"

namespace fitting::clients {

// Rows whose field starts with the trimmed text, ignoring case.
store::Dataset::Filter StartsWithFilter(std::string field, const QString& typed);

// Moves `clients` to the first row (in the field's ascending order) whose
// field starts with the typed text, using `finder`, a second cursor on the
// same rows. Returns false, leaving `clients` where it was, when none does.
bool FindClientStartingWith(store::Dataset& clients, store::Dataset& finder, const std::string& field,
                            const QString& typed);

// The index a click on a column title gives, from the index in use.
std::string SortIndexAfterTitleClick(std::string_view current, std::string_view field);

// The serial number as the session tree shows it: a dash after the first two
// characters when it has none.
QString TreeSerialText(const QString& serial);

}  // namespace fitting::clients
