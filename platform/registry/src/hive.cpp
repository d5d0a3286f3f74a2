/*
 * Keeps a registry hive as a tree of keys in memory and converts it to and from a line-based text
 * form. SerializeHive writes a [path] line for each key, followed by its values, and ParseHive
 * rebuilds the tree from such text or refuses it whole with a line number and a reason. Names
 * compare without regard to ASCII case, and subkeys stay sorted in that same order, on which the
 * binary searches depend. Walks over whole trees use their own stacks, so the depth of a hive does
 * not use up the call stack. Nothing here takes a lock.
 */
#include "hive.h"

#include <algorithm>
#include <cstdio>

#include "com/bstr.h"

namespace com::reg::internal {

namespace {

// Folds only ASCII letters and does not depend on the locale; the bytes of other UTF-8 characters
// compare exactly.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned char b) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0xF];
}

// REG_SZ data that reads back unchanged from text: UTF-16 ending in its only
// NUL, with well-formed surrogate pairs. Anything else is kept as hex.
std::optional<std::string> TextOf(const std::vector<BYTE>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::u16string text(data.size() / 2, u'\0');
  // Joins the bytes low byte first: 0x41 0x00 becomes u'A'. DataOfText writes them in the same
  // order.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  // The terminator must be present, because DataOfText adds one when reading back; data stored
  // without it would return two bytes longer.
  if (text.back() != u'\0') return std::nullopt;
  text.pop_back();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\0') return std::nullopt;
    if (c >= 0xD800 && c < 0xDC00) {
      // A high surrogate needs a low one right after it. A lone half has no valid UTF-8 form and
      // would not come back as the same bytes.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return std::nullopt;
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return std::nullopt;
    }
  }
  return ToUtf8(text);
}

// The inverse of TextOf: UTF-16 with the low byte first, plus one NUL. Empty text therefore
// becomes two zero bytes, not empty data.
std::vector<BYTE> DataOfText(std::string_view utf8) {
  const std::u16string text = FromUtf8(utf8);
  std::vector<BYTE> data;
  data.reserve(text.size() * 2 + 2);
  for (char16_t c : text) {
    data.push_back(static_cast<BYTE>(c & 0xFF));
    data.push_back(static_cast<BYTE>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

// Line breaks must be escaped because the parser splits the file into lines before it looks at
// quotes. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          AppendHexByte(out, c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Key names cannot hold '\'; '%', brackets and control characters are
// percent-encoded so that a header line always reads back.
void AppendKeyName(std::string& out, std::string_view name) {
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']' || c == '\\') {
      out += '%';
      AppendHexByte(out, c);
    } else {
      out += ch;
    }
  }
}

// Picks the most readable form that keeps the exact bytes and falls back to hex with the type
// number. The default value, whose name is empty, is written as '@'.
void AppendValue(std::string& out, const RegistryValue& v) {
  if (v.name.empty())
    out += '@';
  else
    AppendQuoted(out, v.name);
  out += '=';
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
    // Text that would not survive the round trip falls through to the hex form below, which still
    // records the type.
    if (auto text = TextOf(v.data)) {
      out += v.type == REG_SZ ? "s:" : "expand:";
      AppendQuoted(out, *text);
      out += '\n';
      return;
    }
  }
  // A REG_DWORD of any other length is not forced into this form; it goes out as hex(4) with its
  // real bytes.
  if (v.type == REG_DWORD && v.data.size() == 4) {
    char buffer[16];
    // The bytes are stored low first, so 01 02 00 00 is written as dword:00000201.
    const DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
    std::snprintf(buffer, sizeof buffer, "dword:%08x\n", d);
    out += buffer;
    return;
  }
  if (v.type == REG_BINARY) {
    out += "hex:";
  } else {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "hex(%x):", v.type);
    out += buffer;
  }
  for (std::size_t i = 0; i < v.data.size(); ++i) {
    if (i) out += ',';
    AppendHexByte(out, v.data[i]);
  }
  out += '\n';
}

// Writes the key line even when there are no values, so empty keys survive the round trip.
void AppendKeyLines(std::string& out, const RegistryKey& key, const std::string& path) {
  out += '[';
  out += path;
  out += "]\n";
  for (const auto& v : key.Values()) AppendValue(out, v);
  out += '\n';
}

// Depth first in name order, as a walk with its own stack of positions.
void AppendTree(std::string& out, const RegistryKey& root) {
  // The root has no name, so its values go under "[]", which ParseKeyPath reads as the empty path.
  // A root without values needs no such line.
  if (!root.Values().empty()) AppendKeyLines(out, root, {});
  struct Level {
    const RegistryKey* key;
    std::size_t next;
    // The length of the path before this key's name was added; cutting back to it restores the
    // parent's path.
    std::size_t pathLength;
  };
  std::vector<Level> stack{{&root, 0, 0}};
  std::string path;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.key->SubKeys().size()) {
      path.resize(level.pathLength);
      stack.pop_back();
      continue;
    }
    const RegistryKey& sub = *level.key->SubKeys()[level.next++];
    // Taken before the separator is added: going from "A" to "A\B" the mark is 1, so leaving B
    // cuts off the backslash as well.
    const std::size_t mark = path.size();
    if (stack.size() > 1) path += '\\';
    AppendKeyName(path, sub.Name());
    AppendKeyLines(out, sub, path);
    // push_back may move the stack's storage, so `level` must not be used after this line.
    stack.push_back({&sub, 0, mark});
  }
}

// Reads a quoted text at text[pos] (the opening quote); advances pos past the
// closing quote.
bool ParseQuoted(std::string_view text, std::size_t& pos, std::string* out) {
  if (pos >= text.size() || text[pos] != '"') return false;
  ++pos;
  out->clear();
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (pos >= text.size()) return false;
    const char e = text[pos++];
    switch (e) {
      case '\\': *out += '\\'; break;
      case '"': *out += '"'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'x': {
        if (pos + 2 > text.size()) return false;
        const int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// Splits at backslashes and decodes %xx, so "A%5bx\B" gives "A[x" and "B". An empty component, as
// in "A\\B" with two backslashes or a trailing one, is refused. Empty text means the root.
bool ParseKeyPath(std::string_view text, std::vector<std::string>* path) {
  path->clear();
  if (text.empty()) return true;
  std::string component;
  // Runs one step past the end so that the last component is stored by the same branch as the
  // others.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\\') {
      if (component.empty()) return false;
      path->push_back(std::move(component));
      component.clear();
      continue;
    }
    if (text[i] == '%') {
      if (i + 2 >= text.size()) return false;
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      component += static_cast<char>(hi * 16 + lo);
      i += 2;
      continue;
    }
    component += text[i];
  }
  return true;
}

// Accepts pairs of hex digits with single commas between them. Empty text is empty data, and a
// trailing comma is refused because a pair must follow it.
bool ParseHexBytes(std::string_view text, std::vector<BYTE>* data) {
  data->clear();
  if (text.empty()) return true;
  std::size_t pos = 0;
  while (true) {
    if (pos + 2 > text.size()) return false;
    const int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    data->push_back(static_cast<BYTE>(hi * 16 + lo));
    pos += 2;
    if (pos == text.size()) return true;
    if (text[pos] != ',') return false;
    ++pos;
  }
}

// Reads what AppendValue writes. The key changes only once the whole line has been understood. The
// caller passes a line that is not empty.
bool ParseValueLine(std::string_view line, RegistryKey* key) {
  std::size_t pos = 0;
  std::string name;
  if (line[0] == '@') {
    pos = 1;
  } else if (!ParseQuoted(line, pos, &name)) {
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  // Searched for only after the name has been read, so a colon inside a quoted name does no harm.
  const std::size_t colon = line.find(':', pos);
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = line.substr(pos, colon - pos);
  const std::string_view rest = line.substr(colon + 1);

  if (kind == "s" || kind == "expand") {
    std::size_t p = 0;
    std::string text;
    // Nothing may follow the closing quote; leftover text means a damaged line.
    if (!ParseQuoted(rest, p, &text) || p != rest.size()) return false;
    key->SetValue(name, kind == "s" ? REG_SZ : REG_EXPAND_SZ, DataOfText(text));
    return true;
  }
  if (kind == "dword") {
    if (rest.size() != 8) return false;
    DWORD d = 0;
    for (char c : rest) {
      const int h = HexValue(c);
      if (h < 0) return false;
      d = (d << 4) | static_cast<DWORD>(h);
    }
    key->SetValue(
        name, REG_DWORD,
        {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8), static_cast<BYTE>(d >> 16), static_cast<BYTE>(d >> 24)});
    return true;
  }
  DWORD type = REG_BINARY;
  if (kind.size() > 5 && kind.substr(0, 4) == "hex(" && kind.back() == ')') {
    // Drops "hex(" and ")": for "hex(7)" the size is 6, so one digit is taken and the type is 7.
    const std::string_view digits = kind.substr(4, kind.size() - 5);
    // Eight hex digits fill a DWORD; a ninth would shift the first one out.
    if (digits.size() > 8) return false;
    type = 0;
    for (char c : digits) {
      const int h = HexValue(c);
      if (h < 0) return false;
      type = (type << 4) | static_cast<DWORD>(h);
    }
  } else if (kind != "hex") {
    return false;
  }
  std::vector<BYTE> data;
  if (!ParseHexBytes(rest, &data)) return false;
  key->SetValue(name, type, std::move(data));
  return true;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Orders the folded bytes as unsigned, with a prefix before the longer name: "Ab" comes before
// "abc". It must use the same folding as NamesEqual, or FindSubKey could miss keys that are
// present.
bool NameLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(Fold(a[i])), cb = static_cast<unsigned char>(Fold(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

RegistryKey* RegistryKey::FindSubKey(std::string_view name) const {
  auto it = std::lower_bound(
      subKeys_.begin(), subKeys_.end(), name,
      [](const std::unique_ptr<RegistryKey>& k, std::string_view n) { return NameLess(k->Name(), n); });
  // lower_bound gives the first name not less than the one sought, which may be a different name,
  // so equality is checked as well.
  if (it != subKeys_.end() && NamesEqual((*it)->Name(), name)) return it->get();
  return nullptr;
}

// Returns the existing key when the name differs only in case, keeping its first spelling. A new
// key goes in at the sorted position; pointers to its siblings stay valid because the vector holds
// unique_ptrs.
RegistryKey* RegistryKey::AddSubKey(std::string_view name, bool* created) {
  auto it = std::lower_bound(
      subKeys_.begin(), subKeys_.end(), name,
      [](const std::unique_ptr<RegistryKey>& k, std::string_view n) { return NameLess(k->Name(), n); });
  if (it != subKeys_.end() && NamesEqual((*it)->Name(), name)) {
    if (created) *created = false;
    return it->get();
  }
  if (created) *created = true;
  return subKeys_.insert(it, std::make_unique<RegistryKey>(std::string(name)))->get();
}

// Destroys the key with everything below it, so pointers into that subtree are no longer valid.
bool RegistryKey::RemoveSubKey(std::string_view name) {
  for (auto it = subKeys_.begin(); it != subKeys_.end(); ++it) {
    if (NamesEqual((*it)->Name(), name)) {
      subKeys_.erase(it);
      return true;
    }
  }
  return false;
}

const RegistryValue* RegistryKey::FindValue(std::string_view name) const {
  for (const auto& v : values_)
    if (NamesEqual(v.name, name)) return &v;
  return nullptr;
}

// Replaces type and data in place, keeping the value's position and first spelling. New values go
// to the end, so values are written out in order of creation, not sorted.
void RegistryKey::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
  for (auto& v : values_) {
    if (NamesEqual(v.name, name)) {
      v.type = type;
      v.data = std::move(data);
      return;
    }
  }
  values_.push_back(RegistryValue{std::string(name), type, std::move(data)});
}

bool RegistryKey::RemoveValue(std::string_view name) {
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (NamesEqual(it->name, name)) {
      values_.erase(it);
      return true;
    }
  }
  return false;
}

RegistryKey::~RegistryKey() {
  // Children are moved out before they go, so each destructor below finds
  // its own subkeys already taken.
  std::vector<std::unique_ptr<RegistryKey>> pending = std::move(subKeys_);
  while (!pending.empty()) {
    std::unique_ptr<RegistryKey> key = std::move(pending.back());
    pending.pop_back();
    for (auto& sub : key->subKeys_) pending.push_back(std::move(sub));
    // Only null pointers are left here after the moves; clearing them keeps the key's own
    // destructor from looping over them.
    key->subKeys_.clear();
  }
}

// Makes a deep copy that shares nothing with the source. Children are appended in the source's
// order, which is already sorted, so no search is needed.
std::unique_ptr<RegistryKey> RegistryKey::Clone() const {
  auto copy = std::make_unique<RegistryKey>(name_);
  std::vector<std::pair<const RegistryKey*, RegistryKey*>> pending{{this, copy.get()}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->values_ = from->values_;
    to->subKeys_.reserve(from->subKeys_.size());
    for (const auto& sub : from->subKeys_) {
      to->subKeys_.push_back(std::make_unique<RegistryKey>(sub->name_));
      // The child is still empty here; its values and subkeys are filled in when the pair is taken
      // off the stack.
      pending.emplace_back(sub.get(), to->subKeys_.back().get());
    }
  }
  return copy;
}

// Returns null as soon as a component is missing and creates nothing; an empty path gives the root
// itself. The result is writable although the root comes in as const.
RegistryKey* FindPath(const RegistryKey& root, const std::vector<std::string>& path) {
  const RegistryKey* key = &root;
  for (const auto& name : path) {
    key = key->FindSubKey(name);
    if (!key) return nullptr;
  }
  return const_cast<RegistryKey*>(key);
}

std::string SerializeHive(const RegistryKey& root) {
  std::string out = "; registry hive: one [key] line, then its values\n\n";
  AppendTree(out, root);
  return out;
}

// Returns the whole tree or null, never a partly read one. Empty text gives an empty root. Keys
// and values that appear twice are merged, with the later value winning.
std::unique_ptr<RegistryKey> ParseHive(std::string_view text, HiveDamage* damage) {
  auto root = std::make_unique<RegistryKey>();
  RegistryKey* current = nullptr;
  std::vector<std::string> path;
  std::size_t start = 0, lineNumber = 0;
  // `lineNumber` is captured by reference, so the damage report carries the line being read at the
  // time, counted from 1.
  const auto refuse = [&](std::string what) -> std::unique_ptr<RegistryKey> {
    if (damage) *damage = HiveDamage{lineNumber, std::move(what)};
    return nullptr;
  };
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // Blanks around a line (hand edits) mean nothing; names and texts sit
    // inside brackets or quotes.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Skipped lines have already been counted, so reported numbers match what a text editor shows.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return refuse("a key line without its closing ']'");
      const std::string_view keyPath = line.substr(1, line.size() - 2);
      // Counted before the names are split, so a huge path costs no memory.
      if (std::count(keyPath.begin(), keyPath.end(), '\\') >= static_cast<std::ptrdiff_t>(kMaxKeyDepth))
        return refuse("a key more than " + std::to_string(kMaxKeyDepth) + " levels deep");
      if (!ParseKeyPath(keyPath, &path)) return refuse("a key name that cannot be read");
      current = root.get();
      // Parents that have no line of their own are created on the way, and a key that is listed
      // again is simply reopened.
      for (const auto& name : path) current = current->AddSubKey(name);
      continue;
    }
    if (!current) return refuse("a value line before the first [key] line");
    if (!ParseValueLine(line, current)) return refuse("a value line that cannot be read");
  }
  return root;
}

}  // namespace com::reg::internal
