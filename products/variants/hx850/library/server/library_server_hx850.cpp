// VeltaroLibrary1.so and orvia2_q860LE.so: one source, built once per data
// set (HX850_LIBRARY names it); the library class, its registration and its
// four exports.
#include "com/activation.h"
#include "internal/library_hx850.h"
#include "library_data_hx850.h"
#include "pal_messages.h"
#include "pal_messages_hx850.h"
#include "qel/qel_registration.h"

namespace {

#if HX850_LIBRARY == 1
const hx850::LibraryDataHx850& kData = hx850::kVeltaroLibrary1;
// The class id is repeated here as text and has to match CLSID_VeltaroLibrary1 in
// library_data_hx850.h, because activation below goes by the data set's Clsid while registration
// uses this string.
constexpr qel::ClassRegistration kClassTable[] = {
    qel::LibraryClass(u"VeltaroLibrary1.Library", u"{135B4CB4-E41C-45E9-989C-E156CCC3E1CA}", u"VeltaroLibrary1",
                      u"VeltaroLibrary1", /*libraryId*/ 5744, /*manId*/ 0)};
const qel::ComponentRegistration kRegistration{.fileName = u"VeltaroLibrary1.so",
                                               .libid = u"{FD79448A-A933-44C0-9737-66F151486D15}",
                                               .typeLibTitle = {},
                                               .appId = u"{260D9B82-D561-465D-99CB-679593ED22F9}",
                                               .appTitle = u"VeltaroLibrary1",
                                               .writesCategories = false,
                                               .classes = kClassTable};
#else
// Taken for any HX850_LIBRARY other than 1, and also when the macro is undefined, since the
// preprocessor then reads it as 0.
const hx850::LibraryDataHx850& kData = hx850::kOrvia2Q860LE;
// Here too the id text has to equal its constant, CLSID_Orvia2Q860LE, and 8604 is the library
// number the tests expect from this data set.
constexpr qel::ClassRegistration kClassTable[] = {
    qel::LibraryClass(u"orvia2_q860LE.Library", u"{EDE4AF2E-2305-4671-A468-A1EF60F1FA56}", u"orvia2_q860LE",
                      u"orvia2_q860LE", /*libraryId*/ 8604, /*manId*/ 0)};
const qel::ComponentRegistration kRegistration{.fileName = u"orvia2_q860LE.so",
                                               .libid = u"{E53DAE94-E167-448A-9949-87623812B591}",
                                               .typeLibTitle = {},
                                               .appId = u"{57B1F5EB-62A6-4C54-A228-C1D81A4FC5B0}",
                                               .appTitle = u"orvia2_q860LE",
                                               .writesCategories = false,
                                               .classes = kClassTable};
#endif

// The class factory calls this for each new library object. The static initialiser runs on the
// first call, so the message tables are in place before the first library is made and are not set
// again. The comma expression discards the tables that were active before and yields true, which
// gives the static a value to hold.
HRESULT CreateLibrary(REFIID iid, void** object) {
  // The chip layer reports from the HX850 texts in this module.
  static const bool tables = (pal::PalUseMessageTables(hx850::Hx850MessageTables()), true);
  (void)tables;
  return com::QueryNew(com::Make<hx850::CLibraryHx850>(kData), iid, object);
}

com::ClassFactory gLibraryFactory(&CreateLibrary);
// The entry stores addresses, not copies, so the data set and the factory have to live as long as
// the module; both are namespace-scope objects.
const com::ClassEntry kClasses[] = {{&kData.Clsid, &gLibraryFactory}};

}  // namespace

QEL_SERVER_EXPORTS(kClasses, kRegistration)
