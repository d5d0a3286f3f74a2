// The module's side of the host boundary in C++ and Qt types: each wrapper
// holds one host object and raises fitting::ToolkitError (with the host's
// error text) when a call fails, so a failed host call ends the routine that
// made it. The conversions are shared with the host's own objects.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "noah_host.h"

namespace noah {

// BSTR <-> QString; a null BSTR reads as an empty text.
QString ToQString(BSTR text);
BSTR AllocBstr(const QString& text);

// DATE (days since 1899-12-30, the fraction the time of day) <-> local time.
QDateTime FromDate(DATE date);
DATE ToDate(const QDateTime& time);

// Byte arrays: a null SAFEARRAY is "no data" (nullopt), which differs from
// an empty array. FromByteArray fails on an array that is not 1-D bytes.
HRESULT FromByteArray(SAFEARRAY* array, std::optional<QByteArray>* bytes);
// Null for nullopt; otherwise a new 1-D byte array (freed by the receiver).
SAFEARRAY* ToByteArray(const std::optional<QByteArray>& bytes);

class DataType {
 public:
  DataType() = default;
  explicit DataType(com::ComPtr<INoahDataType> p) : p_(std::move(p)) {}
  SHORT Code() const;
  void SetCode(SHORT code) const;
  LONG Format() const;
  void SetFormat(LONG format) const;
  void SetNewDevice(LONG value) const;
  INoahDataType* Get() const { return p_.Get(); }
  explicit operator bool() const { return bool(p_); }

 private:
  com::ComPtr<INoahDataType> p_;
};

class Actions;

class Action {
 public:
  Action() = default;
  explicit Action(com::ComPtr<IAction> p) : p_(std::move(p)) {}
  QDateTime Date() const;
  void SetDate(const QDateTime& date) const;
  void SetModifiedDate(const QDateTime& date) const;
  DataType Type() const;
  void SetType(const DataType& type) const;
  void SetNewFitting(LONG value) const;
  void SetDescription(const QString& text) const;
  Actions Related() const;
  std::optional<QByteArray> PublicData() const;
  void SetPublicData(const std::optional<QByteArray>& data) const;
  std::optional<QByteArray> PrivateData() const;
  void SetPrivateData(const std::optional<QByteArray>& data) const;
  Actions SessionActions() const;
  Action ConvertTo(LONG format) const;
  LONG CreatorCode() const;
  IAction* Get() const { return p_.Get(); }
  explicit operator bool() const { return bool(p_); }

 private:
  com::ComPtr<IAction> p_;
};

class Actions {
 public:
  Actions() = default;
  explicit Actions(com::ComPtr<IActions> p) : p_(std::move(p)) {}
  LONG Count() const;
  Action Item(LONG index) const;  // from 1
  void Add(const Action& action) const;
  explicit operator bool() const { return bool(p_); }

 private:
  com::ComPtr<IActions> p_;
};

class Session {
 public:
  Session() = default;
  explicit Session(com::ComPtr<INoahSession> p) : p_(std::move(p)) {}
  Actions ActionList() const;
  explicit operator bool() const { return bool(p_); }

 private:
  com::ComPtr<INoahSession> p_;
};

class Sessions {
 public:
  Sessions() = default;
  explicit Sessions(com::ComPtr<INoahSessions> p) : p_(std::move(p)) {}
  LONG Count() const;
  Session Item(LONG index) const;  // from 1
  explicit operator bool() const { return bool(p_); }

 private:
  com::ComPtr<INoahSessions> p_;
};

class Client {
 public:
  Client() = default;
  explicit Client(com::ComPtr<INoahClient> p) : p_(std::move(p)) {}
  QString FirstName() const;
  QString LastName() const;
  QDateTime Date() const;
  Sessions SessionList() const;
  INoahClient* Get() const { return p_.Get(); }
  explicit operator bool() const { return bool(p_); }

 private:
  com::ComPtr<INoahClient> p_;
};

class ModuleEntry {
 public:
  ModuleEntry() = default;
  explicit ModuleEntry(com::ComPtr<INoahModuleEntry> p) : p_(std::move(p)) {}
  QString Key() const;
  LONG ModuleNumber() const;
  INoahModuleEntry* Get() const { return p_.Get(); }
  explicit operator bool() const { return bool(p_); }

 private:
  com::ComPtr<INoahModuleEntry> p_;
};

class Modules {
 public:
  Modules() = default;
  explicit Modules(com::ComPtr<INoahModules> p) : p_(std::move(p)) {}
  LONG Count() const;
  ModuleEntry Item(LONG index) const;  // from 1
  ModuleEntry Item(const QString& key) const;
  explicit operator bool() const { return bool(p_); }

 private:
  com::ComPtr<INoahModules> p_;
};

class ModuleServer {
 public:
  ModuleServer() = default;
  explicit ModuleServer(com::ComPtr<IModuleServer> p) : p_(std::move(p)) {}
  Client CurrentClient() const;
  Session CurrentSession() const;
  Modules ModuleList() const;
  void CloseModule() const;
  void OpenModule(const ModuleEntry& entry) const;
  Action NewAction() const;
  DataType NewDataType() const;
  IModuleServer* Get() const { return p_.Get(); }
  explicit operator bool() const { return bool(p_); }

 private:
  com::ComPtr<IModuleServer> p_;
};

}  // namespace noah
