// Field values and field definitions of the in-memory tables.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fitting::store {

// Raised for every refused table operation: a missing field, a value that does
// not fit, a file that cannot be read or written.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A save refused because another program changed the rows since they were read.
class StoreConflict : public StoreError {
 public:
  using StoreError::StoreError;
};

enum class FieldType { Integer, Smallint, Word, Float, Boolean, Date, DateTime, String, Memo, Blob };

// A nullable value. Whole numbers (also Booleans) are kept as int64, Date and
// DateTime as their day count (see datetime.h), texts and blobs as bytes.
class Value {
 public:
  Value() = default;
  Value(int v) : v_(static_cast<std::int64_t>(v)) {}
  Value(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}

  bool IsNull() const { return v_.index() == 0; }
  bool IsInt() const { return v_.index() == 1; }
  bool IsFloat() const { return v_.index() == 2; }
  bool IsText() const { return v_.index() == 3; }

  // Conversions as the table fields read: null gives 0, false or "".
  std::int64_t AsInt() const;
  double AsFloat() const;
  bool AsBool() const { return AsInt() != 0; }
  std::string AsString() const;
  const std::string& Text() const { return std::get<std::string>(v_); }

  friend bool operator==(const Value& a, const Value& b) = default;

 private:
  std::variant<std::monostate, std::int64_t, double, std::string> v_;
};

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Integer;
  int size = 0;  // characters of a String field
  bool calculated = false;
};

// Case-blind comparison of field and table names.
bool SameName(std::string_view a, std::string_view b);

// Orders two values as the indexes do: null first, numbers by value, texts by
// bytes or, case-blind, by their folded form.
int CompareValues(const Value& a, const Value& b, bool caseBlind);

// Whether the text starts with the prefix, optionally ignoring case.
bool StartsWith(std::string_view text, std::string_view prefix, bool caseBlind);

// Folds ASCII and the Latin-1 letters of UTF-8 text to lower case.
std::string FoldCase(std::string_view text);

// Splits "a;b;c" into its names (blanks around a name dropped).
std::vector<std::string> SplitFieldNames(std::string_view names);

}  // namespace fitting::store
