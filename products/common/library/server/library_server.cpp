// VeltaroLibrary3.so: the library class, its registration and its four exports.
#include "com/activation.h"
#include "internal/library.h"
#include "qel/qel_registration.h"
#include "veltaro3_library.h"

namespace {

// One row is enough for the module's single class. The library id 9 and the manId 0 are the same
// numbers that the library itself answers from get_LibraryID and get_ManID, as the library tests
// check, so the two places have to change together.
constexpr qel::ClassRegistration kClassTable[] = {qel::LibraryClass(
    u"VeltaroLibrary3.Library", u"{F9860F67-03A2-4A01-934E-A4E2E18AEBAE}", u"VeltaroLibrary3", u"VeltaroLibrary3",
    /*libraryId*/ 9, /*manId*/ 0)};
const qel::ComponentRegistration kRegistration{.fileName = u"VeltaroLibrary3.so",
                                               .libid = u"{506F46DB-E5D5-4058-8DD8-0C11C22E5140}",
                                               .typeLibTitle = u"VeltaroLibrary3 1.0 Type Library",
                                               .appId = u"{375FA1A7-D248-4BFA-8BDA-56285575FE6A}",
                                               .appTitle = u"VeltaroLibrary3",
                                               .writesCategories = false,
                                               .classes = kClassTable};

// kClasses keeps the address of this factory rather than a copy, so it has static storage and
// stays valid for as long as the module is loaded.
com::ClassFactory gLibraryFactory(&com::CreateInstanceOf<veltaro3::CLibrary>);
const com::ClassEntry kClasses[] = {{&CLSID_VeltaroLibrary3, &gLibraryFactory}};

}  // namespace

QEL_SERVER_EXPORTS(kClasses, kRegistration)
