/*
 * Writes and deletes the HKEY_CLASSES_ROOT entries of every row in kClassScripts: a versioned
 * ProgID key, a version-independent one and a class key under CLSID. Registration takes the rows
 * in order and returns at the first failed write, while removal tries every key and returns the
 * first failure it met. The helpers pass plain Win32 codes along; only the two public functions
 * turn them into an HRESULT.
 */
#include "registration.h"

#include <new>
#include <string>

#include "com/registry.h"

namespace cotrel {
namespace {

// Registration and removal both build the class key here, so they address the same path.
std::u16string ClassKey(const ClassScript& script) { return u"CLSID\\" + com::FormatGuidW(script.clsid); }

// Writes the keys of a ProgID: its title and class id, and for the
// version-independent one the current version.
LONG WriteProgId(const ClassScript& script, std::u16string_view progId, const std::u16string& clsid, bool curVer) {
  const std::u16string key(progId);
  LONG rc = com::reg::WriteString(HKEY_CLASSES_ROOT, key, u"", script.title);
  if (rc == ERROR_SUCCESS) rc = com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\CLSID", u"", clsid);
  // For Cotrel.Config this stores Cotrel.Config.1; the versioned key gets no CurVer.
  if (rc == ERROR_SUCCESS && curVer)
    rc = com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\CurVer", u"", script.versionedProgId);
  return rc;
}

LONG WriteClassKey(const ClassScript& script, const std::u16string& clsid, std::u16string_view modulePath) {
  const std::u16string key = ClassKey(script);
  // The class key is replaced whole.
  LONG rc = com::reg::DeleteTree(HKEY_CLASSES_ROOT, key);
  // DeleteTree has to succeed for an absent key too, or a first registration would end here.
  if (rc == ERROR_SUCCESS) rc = com::reg::WriteString(HKEY_CLASSES_ROOT, key, u"", script.title);
  if (rc == ERROR_SUCCESS)
    rc = com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\ProgID", u"", script.versionedProgId);
  if (rc == ERROR_SUCCESS)
    rc = com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\VersionIndependentProgID", u"", script.progId);
  if (rc == ERROR_SUCCESS) rc = com::reg::CreateKey(HKEY_CLASSES_ROOT, key + u"\\Programmable");
  if (rc == ERROR_SUCCESS) rc = com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"", modulePath);
  // "Both" lets single-threaded and multithreaded apartments create the class directly, without a
  // proxy.
  if (rc == ERROR_SUCCESS)
    rc = com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel", u"Both");
  if (rc == ERROR_SUCCESS)
    rc = com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"", com::FormatGuidW(LIBID_Cotrel));
  return rc;
}

}  // namespace

HRESULT RegisterClasses(std::u16string_view modulePath) {
  try {
    for (const ClassScript& script : kClassScripts) {
      const std::u16string clsid = com::FormatGuidW(script.clsid);
      LONG rc = WriteProgId(script, script.versionedProgId, clsid, false);
      if (rc == ERROR_SUCCESS) rc = WriteProgId(script, script.progId, clsid, true);
      if (rc == ERROR_SUCCESS) rc = WriteClassKey(script, clsid, modulePath);
      if (rc != ERROR_SUCCESS) return com::HResultFromWin32(rc);
    }
  } catch (const std::bad_alloc&) {
    // Building the key strings can throw, and an exception must not cross the exported HRESULT
    // functions that call this.
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT UnregisterClasses() {
  HRESULT result = S_OK;
  try {
    for (const ClassScript& script : kClassScripts) {
      for (const std::u16string& key :
           {std::u16string(script.versionedProgId), std::u16string(script.progId), ClassKey(script)}) {
        const LONG rc = com::reg::DeleteTree(HKEY_CLASSES_ROOT, key);
        // Keep going so that one stuck key does not leave the others behind.
        if (rc != ERROR_SUCCESS && SUCCEEDED(result)) result = com::HResultFromWin32(rc);
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return result;
}

}  // namespace cotrel
