/*
 * Converts nullable values between whole number, float and text, and supplies the ordering and
 * case folding used to compare values and names. The conversions switch on the variant's index, so
 * its order in the header (null, int64, double, string) must not change without them. FoldAt alone
 * decides what case-blind means: CompareFolded, StartsWith and FoldCase go through it and
 * therefore agree.
 */
#include "store/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace fitting::store {

std::int64_t Value::AsInt() const {
  switch (v_.index()) {
    case 1: return std::get<std::int64_t>(v_);
    case 2: return static_cast<std::int64_t>(std::get<double>(v_));
    case 3: {
      const std::string& s = std::get<std::string>(v_);
      std::int64_t out = 0;
      // Reads the leading number and ignores what follows: "12abc" gives 12. Text that starts with
      // anything else, even a blank, or a number too large for int64 leaves out at 0.
      std::from_chars(s.data(), s.data() + s.size(), out);
      return out;
    }
    default: return 0;
  }
}

double Value::AsFloat() const {
  switch (v_.index()) {
    case 1: return static_cast<double>(std::get<std::int64_t>(v_));
    case 2: return std::get<double>(v_);
    case 3: {
      const std::string& s = std::get<std::string>(v_);
      double out = 0;
      // The decimal sign is a point whatever the locale, so "1,5" reads as 1.
      std::from_chars(s.data(), s.data() + s.size(), out);
      return out;
    }
    default: return 0;
  }
}

std::string Value::AsString() const {
  switch (v_.index()) {
    case 1: return std::to_string(std::get<std::int64_t>(v_));
    case 2: {
      char buf[32];
      // Fifteen significant digits hide binary noise, so 0.1 prints as 0.1; a value that needs
      // more digits does not survive the trip through text exactly.
      std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(v_));
      return buf;
    }
    case 3: return std::get<std::string>(v_);
    default: return {};
  }
}

namespace {

// Folds one byte, looking at the byte before it to recognise a two-byte letter: the pair C3 89
// becomes C3 A9. The length never changes, which lets callers compare sizes before folding.
unsigned char FoldAt(std::string_view s, std::size_t k) {
  const auto c = static_cast<unsigned char>(s[k]);
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Latin-1 capitals in UTF-8: 0xC3 0x80..0x9E, except the multiplication sign.
  if (k > 0 && static_cast<unsigned char>(s[k - 1]) == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97)
    return static_cast<unsigned char>(c + 0x20);
  return c;
}

int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char ca = FoldAt(a, k), cb = FoldAt(b, k);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one text is the beginning of the other, the shorter sorts first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool StartsWith(std::string_view text, std::string_view prefix, bool caseBlind) {
  if (text.size() < prefix.size()) return false;
  if (!caseBlind) return text.substr(0, prefix.size()) == prefix;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (FoldAt(text, k) != FoldAt(prefix, k)) return false;
  return true;
}

std::string FoldCase(std::string_view text) {
  std::string out(text);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<char>(FoldAt(text, k));
  return out;
}

bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareFolded(a, b) == 0; }

int CompareValues(const Value& a, const Value& b, bool caseBlind) {
  // Two nulls are equal, so null works as an ordinary key value.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (a.IsText() != b.IsText()) return a.IsText() ? 1 : -1;  // numbers before texts
  if (a.IsText()) {
    if (caseBlind) return CompareFolded(a.Text(), b.Text());
    const int c = a.Text().compare(b.Text());
    return c == 0 ? 0 : (c < 0 ? -1 : 1);
  }
  // Whole numbers are compared as int64 because a double cannot tell neighbours above 2^53 apart;
  // a mixed pair is compared as doubles.
  if (a.IsInt() && b.IsInt()) {
    const auto x = a.AsInt(), y = b.AsInt();
    return x == y ? 0 : (x < y ? -1 : 1);
  }
  const double x = a.AsFloat(), y = b.AsFloat();
  return x == y ? 0 : (x < y ? -1 : 1);
}

std::vector<std::string> SplitFieldNames(std::string_view names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The last name ends at the end of the text, which puts start one past the size and stops the
  // loop. Empty parts are dropped: "A; B;;" gives A and B, and an empty text gives no names.
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view part = names.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

}  // namespace fitting::store
