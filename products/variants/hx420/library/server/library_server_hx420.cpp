// orvia_1.so: the library class, its registration and its four exports.
#include "com/activation.h"
#include "internal/library_hx420.h"
#include "library_identity_hx420.h"
#include "pal_messages.h"
#include "pal_messages_hx420.h"
#include "qel/qel_registration.h"

namespace {

// The class id, names and numbers repeat those of library_identity_hx420.h and must change
// together with them. The class id matters most: kClasses below serves objects under
// CLSID_Orvia1Library, so a different id here would register a class the module does not create.
constexpr qel::ClassRegistration kClassTable[] = {
    qel::LibraryClass(u"orvia_1.Library", u"{F97A65A1-1A85-49C8-B42C-C3C84AEE9F61}", u"orvia_1", u"orvia_1_vak",
                      /*libraryId*/ 12002, /*manId*/ 0)};
const qel::ComponentRegistration kRegistration{.fileName = u"orvia_1.so",
                                               .libid = u"{F4263121-B5EC-4848-9F3D-BB29FDDC1B09}",
                                               .typeLibTitle = {},
                                               .appId = u"{C7B3B033-8605-436E-A626-720760A79B86}",
                                               .appTitle = u"orvia_1_vak",
                                               .writesCategories = false,
                                               .classes = kClassTable};

HRESULT CreateLibrary(REFIID iid, void** object) {
  // The chip layer reports from the HX420 texts in this module.
  static const bool tables = (pal::PalUseMessageTables(hx420::Hx420MessageTables()), true);
  (void)tables;
  return com::QueryNew(com::Make<hx420::CLibraryHx420>(), iid, object);
}

com::ClassFactory gLibraryFactory(&CreateLibrary);
// Holds the factory's address, so the factory needs static storage too.
const com::ClassEntry kClasses[] = {{&hx420::CLSID_Orvia1Library, &gLibraryFactory}};

}  // namespace

QEL_SERVER_EXPORTS(kClasses, kRegistration)
