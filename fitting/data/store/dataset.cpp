/*
 * Keeps tables in memory as a shared store of rows read through cursors, each with its own order,
 * range, filter, master link, position and edit buffer. A change to the rows moves the store's
 * version, and Sync compares that version before a read and rebuilds the cursor's view when it
 * lags. Edit or Insert fills the buffer, the fields are set there with type checks, and Post
 * writes the buffer to the store and marks the row dirty; moving the cursor posts a pending edit
 * first. Deleted rows that have a row id are remembered in the store as pending changes.
 */
#include "store/dataset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "store/internal/row_store.h"

namespace fitting::store {

using internal::Row;
using internal::RowStore;

// ---------------------------------------------------------------- RowStore

namespace internal {

// Gives -1 for an unknown name; the callers here that look up by name turn that into a StoreError.
int RowStore::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (SameName(def.fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

bool RowStore::HasPendingChanges() const {
  if (!deleted.empty()) return true;
  // The flag has to be read as well as the list, because Remove clears a row's flag but leaves the
  // row in dirtyRows.
  return std::any_of(dirtyRows.begin(), dirtyRows.end(), [](const auto& r) { return r->dirty; });
}

// Discards all pending changes along with the old rows. The sequence numbers run on in load order,
// so the natural order of the table is the order of the vector handed in.
void RowStore::Replace(std::vector<std::shared_ptr<Row>> loaded) {
  rows = std::move(loaded);
  for (auto& r : rows) r->seq = nextSeq++;
  deleted.clear();
  for (auto& r : dirtyRows) r->dirty = false;
  dirtyRows.clear();
  active = true;
  Changed();
}

void RowStore::Remove(const Row* row) {
  auto it = std::find_if(rows.begin(), rows.end(), [row](const auto& r) { return r.get() == row; });
  if (it == rows.end()) return;
  // Only a row with an id leaves a deletion entry. A row that was inserted and removed before it
  // got one adds nothing to the pending changes.
  if ((*it)->rowid != 0) deleted.push_back({(*it)->rowid, (*it)->fileHash});
  (*it)->dirty = false;
  rows.erase(it);
  Changed(ChangeKind::Remove, row);
}

}  // namespace internal

// ---------------------------------------------------------------- helpers

namespace {

// Counts characters by skipping UTF-8 continuation bytes (binary 10xxxxxx): "é" is the two bytes
// C3 A9 and counts as 1.
std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string Describe(const FieldDef& f, const std::string& table) {
  return "field '" + f.name + "' of table '" + table + "'";
}

std::int64_t ParseInt(const Value& v, const FieldDef& f, const std::string& table) {
  if (v.IsInt()) return v.AsInt();
  if (v.IsFloat()) {
    const double d = v.AsFloat();
    // NaN fails the first test, since it never equals itself. The bound lies just under the 64-bit
    // maximum of about 9.22e18, so the cast below cannot overflow.
    if (std::trunc(d) != d || std::abs(d) > 9.2e18)
      throw StoreError("'" + v.AsString() + "' is not a whole number for " + Describe(f, table));
    return static_cast<std::int64_t>(d);
  }
  const std::string& s = v.Text();
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be the number: from_chars skips no leading blanks and takes no plus sign,
  // so "", " 12", "+5" and "12a" are all refused.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size())
    throw StoreError("'" + s + "' is not a whole number for " + Describe(f, table));
  return out;
}

// Text is read independently of the locale, with a point as the decimal sign; "1,5" stops at the
// comma and is refused.
double ParseFloat(const Value& v, const FieldDef& f, const std::string& table) {
  if (!v.IsText()) return v.AsFloat();
  const std::string& s = v.Text();
  double out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size())
    throw StoreError("'" + s + "' is not a number for " + Describe(f, table));
  return out;
}

}  // namespace

// A value converted to the field's type; a value that does not fit is refused,
// never cut.
Value ConvertForField(const FieldDef& f, const Value& v, const std::string& table) {
  // Null fits every field type, so a field can be emptied whatever its type.
  if (v.IsNull()) return v;
  switch (f.type) {
    case FieldType::Integer:
    case FieldType::Smallint:
    case FieldType::Word: {
      const std::int64_t n = ParseInt(v, f, table);
      // Integer keeps the 32-bit limits and the two smaller types narrow them: 40000 fits a Word
      // but not a Smallint, and -1 the other way round.
      std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
      if (f.type == FieldType::Smallint) lo = -32768, hi = 32767;
      if (f.type == FieldType::Word) lo = 0, hi = 65535;
      if (n < lo || n > hi) throw StoreError(std::to_string(n) + " is out of range for " + Describe(f, table));
      return Value(static_cast<long long>(n));
    }
    case FieldType::Boolean:
      // Text must be one of four words, in any letter case, while any number other than 0 counts
      // as true.
      if (v.IsText()) {
        const std::string s = FoldCase(v.Text());
        if (s == "true" || s == "1") return Value(true);
        if (s == "false" || s == "0") return Value(false);
        throw StoreError("'" + v.Text() + "' is not a Boolean for " + Describe(f, table));
      }
      return Value(v.AsFloat() != 0);
    case FieldType::Float:
    case FieldType::Date:
    // Dates and times are held as plain floating-point numbers, so they compare and sort like any
    // Float field.
    case FieldType::DateTime: return Value(ParseFloat(v, f, table));
    case FieldType::String: {
      std::string s = v.AsString();
      // The size limits characters, not bytes, so accented letters do not shorten what a field can
      // hold.
      if (Utf8Length(s) > static_cast<std::size_t>(f.size))
        throw StoreError("'" + s + "' is longer than the " + std::to_string(f.size) + " characters of " +
                         Describe(f, table));
      return Value(std::move(s));
    }
    case FieldType::Memo:
    case FieldType::Blob: return Value(v.AsString());
  }
  return v;
}

// ---------------------------------------------------------------- Order

struct Dataset::Order {
  // An empty list makes all rows compare equal, which leaves them in the table's natural order.
  std::vector<int> fields;
  std::vector<bool> desc;
  bool caseBlind = false;
  // Names the sorted row list in the store; cursors with the same key share one list and its
  // sorting cost.
  std::string cacheKey;

  // The first field that differs decides. With a second field marked descending, (1,5) against
  // (1,3) compares as greater, is negated, and so comes first.
  int Compare(const Row& a, const Row& b) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      int c = CompareValues(a.values[fields[i]], b.values[fields[i]], caseBlind);
      if (c) return desc[i] ? -c : c;
    }
    return 0;
  }
};

// ---------------------------------------------------------------- RecordView, Field

Value RecordView::Get(std::string_view field) const {
  const int i = store_.FieldIndex(field);
  if (i < 0) throw StoreError("Table '" + store_.def.name + "' has no field '" + std::string(field) + "'");
  return row_.values[i];
}

const Value& RecordView::Get(int fieldIndex) const { return row_.values.at(fieldIndex); }

const FieldDef& Field::Def() const { return ds_->Fields()[index_]; }
Value Field::Get() const { return ds_->GetField(index_); }
void Field::Set(const Value& v) { ds_->SetField(index_, v); }

// ---------------------------------------------------------------- Dataset

Dataset::Dataset(TableDef def) : name_(def.name), store_(std::make_shared<RowStore>()) {
  store_->def = std::move(def);
  // Read from the store because def has just been moved from. The key may be the name of an index
  // or a plain list of fields.
  const std::string key = store_->def.key;
  if (!key.empty()) {
    const bool named = std::any_of(store_->def.indexes.begin(), store_->def.indexes.end(),
                                   [&](const IndexDef& i) { return SameName(i.name, key); });
    if (named)
      SetIndexName(key);
    else
      SetIndexFieldNames(key);
  }
}

// The clone starts without an order, range or filter, and is ready to browse if the shared store
// is already open.
Dataset::Dataset(std::string name, std::shared_ptr<RowStore> store) : name_(std::move(name)), store_(std::move(store)) {
  if (store_->active) state_ = DatasetState::Browse;
}

// Unlinks in both directions, so that neither a master nor a detail keeps a pointer to the
// destroyed cursor.
Dataset::~Dataset() {
  ClearMaster();
  for (Dataset* d : details_) d->master_ = nullptr;
}

// Both cursors work on the same rows, field definitions and indexes; an edit posted through one
// shows in the other at its next read.
std::unique_ptr<Dataset> Dataset::CloneCursor(Dataset& source, std::string name) {
  std::unique_ptr<Dataset> clone(new Dataset(std::move(name), source.store_));
  clone->Tag = source.Tag;
  return clone;
}

const std::string& Dataset::TableName() const { return store_->def.name; }
const std::vector<FieldDef>& Dataset::Fields() const { return store_->def.fields; }
int Dataset::FieldIndex(std::string_view name) const { return store_->FieldIndex(name); }

Field Dataset::FieldByName(std::string_view name) {
  const int i = FieldIndex(name);
  if (i < 0) throw StoreError("Table '" + name_ + "' has no field '" + std::string(name) + "'");
  return Field(*this, i);
}

void Dataset::SetFieldSize(std::string_view name, int size) {
  const int i = FieldIndex(name);
  if (i < 0) throw StoreError("Table '" + name_ + "' has no field '" + std::string(name) + "'");
  // Sizes are checked only when a value is converted, so a smaller size would leave rows already
  // held unchecked.
  if (!store_->rows.empty()) throw StoreError("Table '" + name_ + "' holds rows; its field sizes are fixed");
  store_->def.fields[i].size = size;
}

void Dataset::CreateDataSet() {
  store_->Replace({});
  state_ = DatasetState::Browse;
  viewStale_ = true;
  First();
}

// Acts on the shared store: all cursors on it stop being active, and its recorded deletions are
// dropped.
void Dataset::Close() {
  store_->rows.clear();
  store_->deleted.clear();
  store_->active = false;
  store_->Changed();
  state_ = DatasetState::Inactive;
  buffer_.clear();
  editing_.reset();
  current_.reset();
  view_.clear();
}

bool Dataset::Active() const { return store_->active; }

void Dataset::CheckActive() const {
  if (!store_->active) throw StoreError("Table '" + name_ + "' is not open");
}

// Every move and search goes through here, so leaving a row being edited saves it; call Cancel
// first to discard the buffer. A cursor still marked inactive wakes up if the store was opened
// through another one.
void Dataset::CheckBrowse() {
  CheckActive();
  if (state_ == DatasetState::Inactive) state_ = DatasetState::Browse;
  if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) Post();
}

// ---- order

void Dataset::AddIndex(IndexDef def) { store_->def.indexes.push_back(std::move(def)); }

void Dataset::SetIndexName(std::string_view name) {
  auto& idx = store_->def.indexes;
  auto it = std::find_if(idx.begin(), idx.end(), [&](const IndexDef& i) { return SameName(i.name, name); });
  if (it == idx.end()) throw StoreError("Table '" + name_ + "' has no index '" + std::string(name) + "'");
  // Choosing the current index again changes nothing, so an active range survives.
  if (order_ && indexName_ == it->name) return;
  // Built aside and installed only at the end, so an unknown field name throws with the old order
  // still in force.
  auto order = std::make_unique<Order>();
  const auto desc = SplitFieldNames(it->descFields);
  for (const auto& f : SplitFieldNames(it->fields)) {
    const int fi = FieldIndex(f);
    if (fi < 0) throw StoreError("Index '" + it->name + "' of table '" + name_ + "' names no field '" + f + "'");
    order->fields.push_back(fi);
    order->desc.push_back(std::any_of(desc.begin(), desc.end(), [&](const std::string& d) { return SameName(d, f); }));
  }
  order->caseBlind = it->caseBlind;
  // The prefix keeps named indexes apart from the "f:" keys of plain field lists in the shared
  // cache.
  order->cacheKey = "i:" + FoldCase(it->name);
  indexName_ = it->name;
  indexFields_.clear();
  order_ = std::move(order);
  // A range holds values for the fields of the old order, so it cannot outlive that order.
  hasRange_ = false;
  viewStale_ = true;
}

void Dataset::SetIndexFieldNames(std::string_view names) {
  if (order_ && indexName_.empty() && indexFields_ == names) return;
  auto order = std::make_unique<Order>();
  order->cacheKey = "f:";
  for (const auto& f : SplitFieldNames(names)) {
    const int fi = FieldIndex(f);
    if (fi < 0) throw StoreError("Table '" + name_ + "' has no field '" + f + "'");
    order->fields.push_back(fi);
    order->desc.push_back(false);
    // Field numbers rather than names make the key, so different spellings share a list: fields 2
    // and 5 give "f:2,5,". The comma keeps 1 and 2 apart from 12.
    order->cacheKey += std::to_string(fi) + ",";
  }
  indexName_.clear();
  indexFields_ = std::string(names);
  order_ = std::move(order);
  hasRange_ = false;
  viewStale_ = true;
}

const Dataset::Order& Dataset::CurrentOrder() {
  if (!order_) order_ = std::make_unique<Order>();
  return *order_;
}

// ---- view

std::vector<Value> Dataset::MasterKey() const {
  std::vector<Value> key;
  if (!master_) return key;
  // Goes through GetField, so while the master is being edited the details follow its unposted
  // values.
  for (int f : masterFields_) key.push_back(master_->GetField(f));
  return key;
}

bool Dataset::InView(const Row& row) const {
  if (master_) {
    if (viewMasterKey_.empty()) return false;
    for (std::size_t i = 0; i < detailFields_.size(); ++i)
      if (CompareValues(row.values[detailFields_[i]], viewMasterKey_[i], false) != 0) return false;
  }
  if (filter_ && !filter_(RecordView(*store_, row))) return false;
  return true;
}

// Tells where the row lies relative to the key, looking only at the fields the key gives: key {5}
// equals both (5,1) and (5,9). Needs order_ to be set, which callers ensure through CurrentOrder.
int Dataset::CompareKey(const Row& row, const std::vector<Value>& key, std::size_t count) const {
  const Order& o = *order_;
  for (std::size_t i = 0; i < count && i < o.fields.size(); ++i) {
    int c = CompareValues(row.values[o.fields[i]], key[i], o.caseBlind);
    if (c) return o.desc[i] ? -c : c;
  }
  return 0;
}

// Brings the shared sorted list up to date, narrows it by range and master link, filters the rest
// into view_, then settles the position. Other code reaches it through Sync.
void Dataset::Rebuild() {
  const Order& o = CurrentOrder();
  auto& sorted = store_->sorted[o.cacheKey];
  if (sorted.version != store_->version) {
    // Equal keys keep the table's natural order.
    auto less = [&o](const Row* a, const Row* b) {
      const int c = o.Compare(*a, *b);
      return c != 0 ? c < 0 : a->seq < b->seq;
    };
    const auto& last = store_->last;
    // A list exactly one change behind, say at version 7 with the store at 8, has just that row
    // moved; a wider gap means a full sort.
    if (sorted.version + 1 == store_->version && last.version == store_->version &&
        last.kind != RowStore::ChangeKind::None) {
      auto& v = sorted.rows;
      // The row is looked up by address: after an update its key no longer tells where it used to
      // stand, and for a removal the address is all that is needed.
      if (last.kind != RowStore::ChangeKind::Append) v.erase(std::find(v.begin(), v.end(), last.row));
      if (last.kind != RowStore::ChangeKind::Remove)
        v.insert(std::upper_bound(v.begin(), v.end(), last.row, less), last.row);
    } else {
      sorted.rows.clear();
      sorted.rows.reserve(store_->rows.size());
      for (const auto& r : store_->rows) sorted.rows.push_back(r.get());
      if (!o.fields.empty()) std::sort(sorted.rows.begin(), sorted.rows.end(), less);
    }
    sorted.version = store_->version;
  }
  const std::vector<Value> masterKey = MasterKey();
  // A new master key means a different set of detail rows, so the cursor restarts on the first one
  // instead of keeping its old place.
  const bool masterMoved = master_ && masterKey != viewMasterKey_;
  viewMasterKey_ = masterKey;

  auto lo = sorted.rows.begin(), hi = sorted.rows.end();
  if (hasRange_ && !o.fields.empty()) {
    // Both searches compare only the values given, so a start or end shorter than the order takes
    // in every row with that prefix.
    lo = std::lower_bound(lo, hi, rangeStart_,
                          [&](const Row* r, const auto& k) { return CompareKey(*r, k, k.size()) < 0; });
    hi = std::upper_bound(lo, hi, rangeEnd_,
                          [&](const auto& k, const Row* r) { return CompareKey(*r, k, k.size()) > 0; });
  }
  // A link on the leading fields of the order narrows by search, not by scan.
  if (master_ && !masterKey.empty() && detailFields_.size() <= o.fields.size() &&
      std::equal(detailFields_.begin(), detailFields_.end(), o.fields.begin()) && !o.caseBlind) {
    lo = std::lower_bound(lo, hi, masterKey,
                          [&](const Row* r, const auto& k) { return CompareKey(*r, k, k.size()) < 0; });
    hi = std::upper_bound(lo, hi, masterKey,
                          [&](const auto& k, const Row* r) { return CompareKey(*r, k, k.size()) > 0; });
  }
  view_.clear();
  for (auto it = lo; it != hi; ++it)
    if (InView(**it)) view_.push_back(*it);
  viewVersion_ = store_->version;
  viewStale_ = false;

  if (view_.empty()) {
    pos_ = 0;
    eof_ = bof_ = true;
    current_.reset();
    return;
  }
  if (masterMoved) {
    pos_ = 0;
    eof_ = false;
    bof_ = true;
  } else {
    // The current row is followed by address, even if its key moved it elsewhere. If it has left
    // the view, the old index is kept and clamped: after deleting the last of five rows, index 4
    // becomes 3.
    auto found = current_ ? std::find(view_.begin(), view_.end(), current_.get()) : view_.end();
    if (found != view_.end())
      pos_ = static_cast<int>(found - view_.begin());
    else
      pos_ = std::clamp(pos_, 0, static_cast<int>(view_.size()) - 1);
  }
  Pin();
}

// Holding the row by shared pointer keeps its address from being reused, so the search in Rebuild
// cannot mistake a new row for the old one.
void Dataset::Pin() {
  if (view_.empty())
    current_.reset();
  else
    current_ = const_cast<Row*>(view_[pos_])->shared_from_this();
}

// Three things make a view stale: a changed setting of this cursor, a change to the store through
// any cursor, and a moved master. Reading the master's key syncs the master first, so chains of
// links update from the top.
void Dataset::Sync() {
  if (!store_->active) {
    view_.clear();
    current_.reset();
    return;
  }
  if (viewStale_ || viewVersion_ != store_->version || (master_ && MasterKey() != viewMasterKey_)) Rebuild();
}

const Row* Dataset::CurrentRow() {
  Sync();
  if (view_.empty()) return nullptr;
  return view_[pos_];
}

void Dataset::Scrolled() {
  if (AfterScroll) AfterScroll(*this);
}

// ---- navigation

void Dataset::First() {
  CheckBrowse();
  Sync();
  pos_ = 0;
  bof_ = true;
  eof_ = view_.empty();
  Pin();
  Scrolled();
}

void Dataset::Last() {
  CheckBrowse();
  Sync();
  pos_ = view_.empty() ? 0 : static_cast<int>(view_.size()) - 1;
  eof_ = true;
  bof_ = view_.empty();
  Pin();
  Scrolled();
}

// On the last row the position stays and only eof_ is set, without calling the hook. A loop from
// First until Eof thus visits each of three rows once and ends at the third Next.
void Dataset::Next() {
  CheckBrowse();
  Sync();
  if (pos_ + 1 < static_cast<int>(view_.size())) {
    ++pos_;
    bof_ = false;
    Pin();
    Scrolled();
  } else {
    eof_ = true;
  }
}

void Dataset::Prior() {
  CheckBrowse();
  Sync();
  if (pos_ > 0) {
    --pos_;
    eof_ = false;
    Pin();
    Scrolled();
  } else {
    bof_ = true;
  }
}

// Row numbers start at 1 and are clamped: in a view of five rows, 0 goes to the first and 99 to
// the fifth. An empty view does nothing.
void Dataset::MoveTo(int recNo) {
  CheckBrowse();
  Sync();
  if (view_.empty()) return;
  pos_ = std::clamp(recNo, 1, static_cast<int>(view_.size())) - 1;
  bof_ = pos_ == 0;
  eof_ = false;
  Pin();
  Scrolled();
}

bool Dataset::Eof() {
  Sync();
  return view_.empty() || eof_;
}

bool Dataset::Bof() {
  Sync();
  return view_.empty() || bof_;
}

bool Dataset::IsEmpty() {
  Sync();
  return view_.empty();
}

int Dataset::RecordCount() {
  Sync();
  return static_cast<int>(view_.size());
}

// The number is the place within the current view, so it depends on order, range and filter; 0
// means no row.
int Dataset::RecNo() {
  Sync();
  return view_.empty() ? 0 : pos_ + 1;
}

// ---- searching

int Dataset::KeyLowerBound(const std::vector<Value>& key) {
  // The view can be searched by halves because filtering keeps the sorted order. It must be
  // synced, and the key already converted to the field types.
  const auto it = std::lower_bound(view_.begin(), view_.end(), key,
                                   [&](const Row* r, const auto& k) { return CompareKey(*r, k, k.size()) < 0; });
  return static_cast<int>(it - view_.begin());
}

namespace {
std::vector<Value> KeyForOrder(const std::vector<Value>& key, const std::vector<int>& fields,
                               const std::vector<FieldDef>& defs, const std::string& table) {
  // Fewer values than the order has fields are allowed and search by the leading fields only.
  if (key.size() > fields.size()) throw StoreError("Too many key values for the order of table '" + table + "'");
  std::vector<Value> out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    FieldDef f = defs[fields[i]];
    f.size = std::numeric_limits<int>::max();  // a longer key finds nothing, it is no error
    // Conversion makes the text "12" match the number 12 in an integer field, and throws if the
    // value cannot be one.
    out.push_back(ConvertForField(f, key[i], table));
  }
  return out;
}
}  // namespace

// Lands on the first of several equal rows. When nothing matches, the cursor stays where it was
// and the hook is not called.
bool Dataset::FindKey(const std::vector<Value>& key) {
  CheckBrowse();
  Sync();
  const Order& o = CurrentOrder();
  if (o.fields.empty()) throw StoreError("Table '" + name_ + "' has no order to search");
  const auto k = KeyForOrder(key, o.fields, Fields(), name_);
  const int i = KeyLowerBound(k);
  if (i >= static_cast<int>(view_.size()) || CompareKey(*view_[i], k, k.size()) != 0) return false;
  pos_ = i;
  eof_ = bof_ = false;
  Pin();
  Scrolled();
  return true;
}

void Dataset::FindNearest(const std::vector<Value>& key) {
  CheckBrowse();
  Sync();
  const Order& o = CurrentOrder();
  if (o.fields.empty()) throw StoreError("Table '" + name_ + "' has no order to search");
  const auto k = KeyForOrder(key, o.fields, Fields(), name_);
  const int i = KeyLowerBound(k);
  // With keys 10, 20 and 30, a search for 15 lands on 20; a search for 40 stays on 30 with eof_
  // set to show that no row follows the key.
  pos_ = std::min(i, std::max(0, static_cast<int>(view_.size()) - 1));
  eof_ = i >= static_cast<int>(view_.size());
  bof_ = false;
  Pin();
  Scrolled();
}

// Scans the view row by row, so it works on any fields without a matching order, but takes time in
// proportion to the view. Rows outside the range, filter or master link are not found.
bool Dataset::Locate(std::string_view fields, const std::vector<Value>& values, LocateOptions options) {
  CheckBrowse();
  Sync();
  std::vector<int> idx;
  for (const auto& f : SplitFieldNames(fields)) {
    const int fi = FieldIndex(f);
    if (fi < 0) throw StoreError("Table '" + name_ + "' has no field '" + f + "'");
    idx.push_back(fi);
  }
  if (idx.size() != values.size()) throw StoreError("Locate on table '" + name_ + "': fields and values differ");
  std::vector<Value> want;
  for (std::size_t i = 0; i < idx.size(); ++i) {
    FieldDef f = Fields()[idx[i]];
    f.size = std::numeric_limits<int>::max();
    want.push_back(ConvertForField(f, values[i], name_));
  }
  for (std::size_t r = 0; r < view_.size(); ++r) {
    bool match = true;
    for (std::size_t i = 0; i < idx.size() && match; ++i) {
      const Value& have = view_[r]->values[idx[i]];
      // Prefix matching applies to text alone, so "Smi" finds "Smith"; numbers must still be
      // equal.
      if (options.partialKey && have.IsText() && want[i].IsText()) {
        match = StartsWith(have.Text(), want[i].Text(), options.caseBlind);
      } else {
        match = CompareValues(have, want[i], options.caseBlind) == 0;
      }
    }
    if (match) {
      pos_ = static_cast<int>(r);
      eof_ = bof_ = false;
      Pin();
      Scrolled();
      return true;
    }
  }
  return false;
}

// Both ends belong to the range: {3} to {3} keeps all rows with 3 in the first order field. The
// cursor moves to the first row inside.
void Dataset::SetRange(const std::vector<Value>& start, const std::vector<Value>& end) {
  CheckBrowse();
  const Order& o = CurrentOrder();
  if (o.fields.empty()) throw StoreError("Table '" + name_ + "' has no order for a range");
  rangeStart_ = KeyForOrder(start, o.fields, Fields(), name_);
  rangeEnd_ = KeyForOrder(end, o.fields, Fields(), name_);
  hasRange_ = true;
  viewStale_ = true;
  First();
}

void Dataset::CancelRange() {
  if (!hasRange_) return;
  hasRange_ = false;
  viewStale_ = true;
  if (store_->active) First();
}

// Can be set while the table is closed; it then takes effect at the first read after opening. An
// empty function removes the filter.
void Dataset::SetFilter(Filter filter) {
  filter_ = std::move(filter);
  viewStale_ = true;
  if (store_->active) First();
}

void Dataset::SetMaster(Dataset& master, std::string_view masterFields, std::string_view detailFields) {
  ClearMaster();
  std::vector<int> mf, df;
  for (const auto& f : SplitFieldNames(masterFields)) {
    const int i = master.FieldIndex(f);
    if (i < 0) throw StoreError("Table '" + master.name_ + "' has no field '" + f + "'");
    mf.push_back(i);
  }
  for (const auto& f : SplitFieldNames(detailFields)) {
    const int i = FieldIndex(f);
    if (i < 0) throw StoreError("Table '" + name_ + "' has no field '" + f + "'");
    df.push_back(i);
  }
  if (mf.size() != df.size() || mf.empty()) throw StoreError("Link of table '" + name_ + "': fields differ");
  master_ = &master;
  masterFields_ = std::move(mf);
  detailFields_ = std::move(df);
  // The master needs to know its details so that its destructor can cut their links.
  master.details_.push_back(this);
  viewStale_ = true;
  // An empty remembered key differs from any real one, so the next read rebuilds the view and
  // starts at its first row.
  viewMasterKey_.clear();
}

void Dataset::ClearMaster() {
  if (!master_) return;
  auto& d = master_->details_;
  d.erase(std::remove(d.begin(), d.end(), this), d.end());
  master_ = nullptr;
  masterFields_.clear();
  detailFields_.clear();
  viewStale_ = true;
}

// ---- editing

void Dataset::Edit() {
  CheckActive();
  // A second call keeps the buffer, so values already set are not lost.
  if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) return;
  const Row* row = CurrentRow();
  if (!row) throw StoreError("Table '" + name_ + "' has no current row to edit");
  // Remembers the row itself, not its position, so Post writes to the right one even if another
  // cursor has changed the order meanwhile.
  editing_ = const_cast<Row*>(row)->shared_from_this();
  buffer_ = row->values;
  state_ = DatasetState::Edit;
}

void Dataset::Insert() {
  CheckBrowse();
  // Runs while the cursor is still browsing and cannot set fields yet; AfterInsert runs in insert
  // mode, where defaults and new ids can be filled in.
  if (BeforeInsert) BeforeInsert(*this);
  buffer_.assign(Fields().size(), Value());
  if (master_) {
    const auto key = MasterKey();
    // The link fields are copied from the master, so that the new row belongs to it and shows up
    // in the linked view.
    for (std::size_t i = 0; i < detailFields_.size() && i < key.size(); ++i) buffer_[detailFields_[i]] = key[i];
  }
  editing_.reset();
  state_ = DatasetState::Insert;
  if (AfterInsert) AfterInsert(*this);
}

void Dataset::Post() {
  if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) return;
  std::shared_ptr<Row> row;
  const bool inserting = state_ == DatasetState::Insert;
  if (inserting) {
    row = std::make_shared<Row>();
    row->values = std::move(buffer_);
    row->seq = store_->nextSeq++;
    store_->rows.push_back(row);
  } else {
    row = editing_;
    // Another cursor on the same store may have deleted the row since Edit. Cancel then drops the
    // buffer before the throw, so the cursor is usable again.
    const bool stillThere =
        std::any_of(store_->rows.begin(), store_->rows.end(), [&](const auto& r) { return r.get() == row.get(); });
    if (!stillThere) {
      Cancel();
      throw StoreError("The row of table '" + name_ + "' being edited was deleted");
    }
    row->values = std::move(buffer_);
  }
  // Calculated fields are blanked so that no computed value is kept with the row.
  for (std::size_t i = 0; i < row->values.size(); ++i)
    if (Fields()[i].calculated) row->values[i] = Value();
  store_->MarkDirty(row);
  // Naming the kind of change and the row lets Rebuild move that one row instead of sorting again.
  store_->Changed(inserting ? RowStore::ChangeKind::Append : RowStore::ChangeKind::Update, row.get());
  buffer_.clear();
  editing_.reset();
  state_ = DatasetState::Browse;
  // The view finds its place by this row, so the cursor follows it to wherever its new key puts
  // it.
  current_ = row;
  viewStale_ = true;  // the order is brought up to date when next read
  // Comes last, when the cursor is browsing again, so the hook can read the posted row or start
  // another edit.
  if (AfterPost) AfterPost(*this);
}

void Dataset::Cancel() {
  if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) return;
  buffer_.clear();
  editing_.reset();
  state_ = DatasetState::Browse;
  // Calculated values may come from the discarded buffer, so they must be worked out again.
  calcFor_ = nullptr;
}

void Dataset::Delete() {
  CheckActive();
  // A row being inserted is not in the store yet, so dropping the buffer is the whole deletion.
  if (state_ == DatasetState::Insert) {
    Cancel();
    return;
  }
  Cancel();
  const Row* row = CurrentRow();
  if (!row) throw StoreError("Table '" + name_ + "' has no current row to delete");
  // With no current row to look for, Rebuild keeps the index, and the row after the deleted one
  // becomes current.
  current_.reset();
  store_->Remove(row);
  Sync();
  Scrolled();
}

void Dataset::EmptyDataSet() {
  CheckActive();
  Cancel();
  for (const auto& r : store_->rows) {
    // Unlike Close, this leaves the table open and records each row that has an id as deleted.
    if (r->rowid != 0) store_->deleted.push_back({r->rowid, r->fileHash});
    r->dirty = false;
  }
  store_->dirtyRows.clear();
  store_->rows.clear();
  store_->Changed();
  current_.reset();
  Sync();
}

// ---- fields

Value Dataset::GetField(int index) {
  const FieldDef& f = Fields()[index];
  if (f.calculated) {
    // A read from within the hook returns what the hook has set so far; calculating again there
    // would recurse without end.
    if (state_ != DatasetState::CalcFields) Calculate();
    return calc_.size() > static_cast<std::size_t>(index) ? calc_[index] : Value();
  }
  if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) return buffer_[index];
  // A filled buffer here means the hook was started during an edit, so it calculates from the
  // unposted values.
  if (state_ == DatasetState::CalcFields && !buffer_.empty()) return buffer_[index];
  const Row* row = CurrentRow();
  return row ? row->values[index] : Value();
}

void Dataset::Calculate() {
  const bool editing = state_ == DatasetState::Edit || state_ == DatasetState::Insert;
  const void* key = editing ? static_cast<const void*>(&buffer_) : CurrentRow();
  // Results are reused for the same row at the same store version. During an edit they are worked
  // out at each read, because setting a field does not change the version.
  if (!editing && key == calcFor_ && calcVersion_ == store_->version) return;
  calc_.assign(Fields().size(), Value());
  calcFor_ = key;
  calcVersion_ = store_->version;
  if (!OnCalcFields || !key) return;
  const DatasetState saved = state_;
  state_ = DatasetState::CalcFields;
  try {
    OnCalcFields(*this);
  } catch (...) {
    state_ = saved;
    // Forgetting the row makes the next read call the hook again instead of returning half-filled
    // values.
    calcFor_ = nullptr;
    throw;
  }
  state_ = saved;
}

void Dataset::SetField(int index, const Value& v) {
  const FieldDef& f = Fields()[index];
  if (f.calculated) {
    if (state_ != DatasetState::CalcFields)
      throw StoreError("Calculated " + Describe(f, name_) + " is set only while calculating");
    calc_[index] = ConvertForField(f, v, name_);
    return;
  }
  // This also stops OnCalcFields from writing ordinary fields, since the state is then neither
  // edit nor insert.
  if (state_ != DatasetState::Edit && state_ != DatasetState::Insert)
    throw StoreError("Table '" + name_ + "' is not in edit or insert mode");
  // A value that cannot be converted throws before the assignment, so the buffer keeps the old
  // one.
  buffer_[index] = ConvertForField(f, v, name_);
}

}  // namespace fitting::store
