// Every text id the program shows, in the caption table (labels) and the
// message table (messages and hints). Ids worked out at run time (a side or
// memory added to a base, a tag's offsets) are listed by each id they reach;
// captions that windows take from their controls' tags are listed too.
#pragma once

#include <span>

namespace fitting::texts {

enum class TextTable { Label, Message };

struct TextIdRange {
  TextTable table;
  int first;
  int last;
  const char* use;  // for ids computed from a base
};

std::span<const TextIdRange> TextIdCatalogue();

}  // namespace fitting::texts
