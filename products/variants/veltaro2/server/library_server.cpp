// VeltaroLibrary2.so: VeltaroLibrary3's library class over the second product
// set, its registration and its four exports.
#include "com/activation.h"
#include "data_set_veltaro2.h"
#include "internal/library.h"
#include "qel/qel_registration.h"

namespace {

// The class id, library id 1031 and manufacturer id 0 repeat what VeltaroLibrary2Data holds, so a
// change must be made in both places.
constexpr qel::ClassRegistration kClassTable[] = {
    qel::LibraryClass(u"VeltaroLibrary2.Library", u"{2B4CEBAF-C598-4FDD-9198-73EBFB61AFD0}", u"VeltaroLibrary2",
                      u"VeltaroLibrary2", /*libraryId*/ 1031, /*manId*/ 0)};
const qel::ComponentRegistration kRegistration{.fileName = u"VeltaroLibrary2.so",
                                               .libid = u"{2FB85A6C-1D3B-4C39-A77C-8762CA6DC81D}",
                                               .typeLibTitle = {},
                                               .appId = u"{7CDA2089-0550-4164-AF46-D0A6F40E330B}",
                                               .appTitle = u"VeltaroLibrary2",
                                               .writesCategories = false,
                                               .classes = kClassTable};

// Makes a new library object per call, over the one static data set. QueryNew is handed the result
// together with the caller's iid and object pointer.
HRESULT CreateLibrary(REFIID iid, void** object) {
  return com::QueryNew(com::Make<veltaro3::CLibrary>(veltaro2::VeltaroLibrary2Data()), iid, object);
}

// Has static lifetime because kClasses keeps its address.
com::ClassFactory gLibraryFactory(&CreateLibrary);
const com::ClassEntry kClasses[] = {{&veltaro2::CLSID_VeltaroLibrary2, &gLibraryFactory}};

}  // namespace

// Passes the class table, used for activation, and the registration record to the macro for the
// exports.
QEL_SERVER_EXPORTS(kClasses, kRegistration)
