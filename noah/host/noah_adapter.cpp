/*
 * Turns the host's COM calls into C++ and Qt values, and Qt values back into COM ones. Each
 * wrapper method makes one host call through its pointer and hands the HRESULT to Check, so a
 * failed call leaves by exception before its out value is used. Objects come back wrapped, so a
 * caller can walk from the module server to clients, sessions, lists and actions without raw
 * pointers. Texts, dates and byte arrays go through the free conversion functions at the top, and
 * byte data keeps null and empty apart in both directions.
 */
#include "noah_adapter.h"

#include <cmath>
#include <cstring>

#include "toolkit_call.h"

namespace noah {

using fitting::Check;

// The length is given, so fromUtf16 does not look for a terminating zero.
QString ToQString(BSTR text) {
  const auto view = com::View(text);
  return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

// The caller owns the new BSTR. An empty text gives an allocated BSTR of length 0, not null; null
// means the allocation failed.
BSTR AllocBstr(const QString& text) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), static_cast<UINT>(text.size()));
}

namespace {
// Day 0 of a DATE, local time.
QDateTime Epoch() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }
// Must stay a floating-point value: ToDate divides an integer by it, and integer division would
// turn every time of day into 0.
constexpr double kMsPerDay = 86400000.0;
}  // namespace

QDateTime FromDate(DATE date) {
  // Negative dates count the day backwards and the time forwards.
  const double days = date < 0 ? std::ceil(date) : std::floor(date);
  const double fraction = std::fabs(date - days);
  // Rounded to the nearest millisecond, because a time of day is seldom exact as a binary fraction
  // and cutting off could land one millisecond early.
  return Epoch().addDays(static_cast<qint64>(days)).addMSecs(static_cast<qint64>(std::llround(fraction * kMsPerDay)));
}

// Before day 0 the time is subtracted, so 1899-12-29 06:00 gives -1 - 0.25 = -1.25. Adding it
// would give -0.75, which FromDate reads as 1899-12-30 18:00.
DATE ToDate(const QDateTime& time) {
  const QDateTime local = time.toLocalTime();
  const qint64 days = Epoch().date().daysTo(local.date());
  const double fraction = local.time().msecsSinceStartOfDay() / kMsPerDay;
  return days >= 0 ? days + fraction : days - fraction;
}

// The result is emptied first, so a later failure leaves nullopt. A null array succeeds with
// nullopt, an array without elements with an empty QByteArray.
HRESULT FromByteArray(SAFEARRAY* array, std::optional<QByteArray>* bytes) {
  if (!bytes) return E_POINTER;
  bytes->reset();
  if (!array) return S_OK;
  VARTYPE vt = VT_EMPTY;
  // The bounds below are read for dimension 1 alone, and the element count is used as a byte
  // count, so any other shape or element type has to be refused here.
  if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vt)) || (vt != VT_UI1 && vt != VT_I1))
    return E_INVALIDARG;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  void* data = nullptr;
  if (HRESULT hr = SafeArrayAccessData(array, &data); FAILED(hr)) return hr;
  // Both bounds are inclusive: 0 to 9 is 10 bytes, 0 to -1 is none. The bytes are copied here,
  // before access to the array ends.
  bytes->emplace(static_cast<const char*>(data), static_cast<qsizetype>(upper - lower + 1));
  SafeArrayUnaccessData(array);
  return S_OK;
}

SAFEARRAY* ToByteArray(const std::optional<QByteArray>& bytes) {
  if (!bytes) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes->size()));
  if (!array) return nullptr;
  void* data = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
    // An empty array may have no storage to point at, so the copy is skipped; the caller still
    // gets an array, not null.
    if (!bytes->isEmpty()) std::memcpy(data, bytes->constData(), static_cast<std::size_t>(bytes->size()));
    SafeArrayUnaccessData(array);
  }
  return array;
}

namespace {

// The member pointer picks the property, so public and private data share one path. An array of
// the wrong shape raises an error through Check, just as a failed host call does.
std::optional<QByteArray> ReadBytes(IAction* a, HRESULT (IAction::*get)(SAFEARRAY**)) {
  com::SafeArray array;
  Check((a->*get)(array.Out()));
  std::optional<QByteArray> bytes;
  Check(FromByteArray(array.Get(), &bytes));
  return bytes;
}

void WriteBytes(IAction* a, HRESULT (IAction::*put)(SAFEARRAY*), const std::optional<QByteArray>& bytes) {
  com::SafeArray array(ToByteArray(bytes));
  // ToByteArray returns null both for nullopt and for a failed allocation. Without this test a
  // failed allocation would reach the host as "no data".
  if (bytes && !array.Get()) Check(E_OUTOFMEMORY);
  Check((a->*put)(array.Get()));
}

QString ReadText(auto* p, HRESULT (std::remove_pointer_t<decltype(p)>::*get)(BSTR*)) {
  com::BStr text;
  Check((p->*get)(text.Out()));
  return ToQString(text.Get());
}

}  // namespace

SHORT DataType::Code() const {
  SHORT code = 0;
  Check(p_->get_Code(&code));
  return code;
}
void DataType::SetCode(SHORT code) const { Check(p_->put_Code(code)); }
LONG DataType::Format() const {
  LONG format = 0;
  Check(p_->get_Format(&format));
  return format;
}
void DataType::SetFormat(LONG format) const { Check(p_->put_Format(format)); }
void DataType::SetNewDevice(LONG value) const { Check(p_->put_NewDevice(value)); }

QDateTime Action::Date() const {
  DATE date = 0;
  Check(p_->get_ActionDate(&date));
  return FromDate(date);
}
void Action::SetDate(const QDateTime& date) const { Check(p_->put_ActionDate(ToDate(date))); }
void Action::SetModifiedDate(const QDateTime& date) const { Check(p_->put_ModifiedDate(ToDate(date))); }
// If the host succeeds but hands out null, the wrapper is empty, so callers test it before use, as
// CodeOf does.
DataType Action::Type() const {
  com::ComPtr<INoahDataType> type;
  Check(p_->get_DataType(type.Out()));
  return DataType(type);
}
void Action::SetType(const DataType& type) const { Check(p_->put_DataType(type.Get())); }
void Action::SetNewFitting(LONG value) const { Check(p_->put_NewFitting(value)); }
void Action::SetDescription(const QString& text) const {
  com::BStr b = com::BStr::Attach(AllocBstr(text));
  Check(p_->put_Description(b.Get()));
}
Actions Action::Related() const {
  com::ComPtr<IActions> list;
  Check(p_->get_RelatedActions(list.Out()));
  return Actions(list);
}
std::optional<QByteArray> Action::PublicData() const { return ReadBytes(p_.Get(), &IAction::get_PublicData); }
void Action::SetPublicData(const std::optional<QByteArray>& data) const {
  WriteBytes(p_.Get(), &IAction::put_PublicData, data);
}
std::optional<QByteArray> Action::PrivateData() const { return ReadBytes(p_.Get(), &IAction::get_PrivateData); }
void Action::SetPrivateData(const std::optional<QByteArray>& data) const {
  WriteBytes(p_.Get(), &IAction::put_PrivateData, data);
}
Actions Action::SessionActions() const {
  com::ComPtr<IActions> list;
  Check(p_->get_SessionActions(list.Out()));
  return Actions(list);
}
Action Action::ConvertTo(LONG format) const {
  com::ComPtr<IAction> converted;
  Check(p_->ConvertTo(format, converted.Out()));
  return Action(converted);
}
LONG Action::CreatorCode() const {
  LONG code = 0;
  Check(p_->get_CreatorCode(&code));
  return code;
}

LONG Actions::Count() const {
  LONG n = 0;
  Check(p_->get_Count(&n));
  return n;
}
Action Actions::Item(LONG index) const {
  com::ComPtr<IAction> a;
  Check(p_->get_Item(index, a.Out()));
  return Action(a);
}
void Actions::Add(const Action& action) const { Check(p_->Add(action.Get())); }

Actions Session::ActionList() const {
  com::ComPtr<IActions> list;
  Check(p_->get_Actions(list.Out()));
  return Actions(list);
}

LONG Sessions::Count() const {
  LONG n = 0;
  Check(p_->get_Count(&n));
  return n;
}
Session Sessions::Item(LONG index) const {
  com::ComPtr<INoahSession> s;
  Check(p_->get_Item(index, s.Out()));
  return Session(s);
}

QString Client::FirstName() const { return ReadText(p_.Get(), &INoahClient::get_FirstName); }
QString Client::LastName() const { return ReadText(p_.Get(), &INoahClient::get_LastName); }
QDateTime Client::Date() const {
  DATE date = 0;
  Check(p_->get_Date(&date));
  return FromDate(date);
}
Sessions Client::SessionList() const {
  com::ComPtr<INoahSessions> list;
  Check(p_->get_Sessions(list.Out()));
  return Sessions(list);
}

QString ModuleEntry::Key() const { return ReadText(p_.Get(), &INoahModuleEntry::get_Key); }
LONG ModuleEntry::ModuleNumber() const {
  LONG n = 0;
  Check(p_->get_ModuleNumber(&n));
  return n;
}

LONG Modules::Count() const {
  LONG n = 0;
  Check(p_->get_Count(&n));
  return n;
}
ModuleEntry Modules::Item(LONG index) const {
  com::ComPtr<INoahModuleEntry> e;
  Check(p_->get_Item(com::Variant::I4(index), e.Out()));
  return ModuleEntry(e);
}
ModuleEntry Modules::Item(const QString& key) const {
  com::ComPtr<INoahModuleEntry> e;
  // The temporary variant lives until the whole call has returned, so the host can read the key
  // during it.
  Check(p_->get_Item(com::Variant::Str(std::u16string_view(reinterpret_cast<const char16_t*>(key.utf16()),
                                                           static_cast<std::size_t>(key.size()))),
                     e.Out()));
  return ModuleEntry(e);
}

// Having no client open is not a failure: the wrapper comes back empty, and SearchNoahClient then
// turns to the current session.
Client ModuleServer::CurrentClient() const {
  com::ComPtr<INoahClient> c;
  Check(p_->get_CurrentClient(c.Out()));
  return Client(c);
}
Session ModuleServer::CurrentSession() const {
  com::ComPtr<INoahSession> s;
  Check(p_->get_CurrentSession(s.Out()));
  return Session(s);
}
Modules ModuleServer::ModuleList() const {
  com::ComPtr<INoahModules> m;
  Check(p_->get_Modules(m.Out()));
  return Modules(m);
}
void ModuleServer::CloseModule() const { Check(p_->CloseModule()); }
void ModuleServer::OpenModule(const ModuleEntry& entry) const { Check(p_->OpenModule(entry.Get(), 0)); }
// Creates the action only; WritePass fills it and then adds it to the session's list.
Action ModuleServer::NewAction() const {
  com::ComPtr<IAction> a;
  Check(p_->NewAction(a.Out()));
  return Action(a);
}
DataType ModuleServer::NewDataType() const {
  com::ComPtr<INoahDataType> t;
  Check(p_->NewDataType(t.Out()));
  return DataType(t);
}

}  // namespace noah
