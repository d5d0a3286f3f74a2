// Translates a window from the "tag" property of its controls: captions from
// the label table, tool tips from the message table.
#pragma once

#include <functional>

class QObject;

namespace fitting::texts {

class Texts;

struct TranslateOptions {
  bool switch85 = false;    // captions of tags below -16 from label |tag| + 4000
  int productFormCode = 0;  // of the current side
};

// Walks the container's children in order, recursing into widgets. A control
// whose text id leaves the 16-bit range is skipped with all it contains.
void TranslateForm(Texts& texts, QObject* container, const TranslateOptions& options);

}  // namespace fitting::texts
