// KwoHiPro.so: the HI-PRO component, its registration and its four exports.
#include "com/activation.h"
#include "hipro_programmer.h"
#include "qel/qel_registration.h"

namespace {

// This CLSID text has to name the same GUID as CLSID_KwoHiProProgrammer, which kClasses uses: a
// client finds the class by the registered text and is then served by the constant. The two differ
// in letter case alone.
constexpr qel::ClassRegistration kClassTable[] = {qel::ProgrammerClass(
    u"KwoHiPro.Programmer", u"{D6C95BB1-C38B-11d3-B7A1-00104B6EFA25}", u"Standard HiPro Component", u"KwoHiPro")};
// The libid repeats LIBID_KwoHiPro as text, so both change together.
const qel::ComponentRegistration kRegistration{.fileName = u"KwoHiPro.so",
                                               .libid = u"{7B0016C0-A347-11D3-B796-00104B6EFA25}",
                                               .typeLibTitle = {},
                                               .appId = u"{699406F0-A34A-11d3-B796-00104B6EFA25}",
                                               .appTitle = u"Standard HiPro Component",
                                               .writesCategories = false,
                                               .classes = kClassTable};

com::ClassFactory gProgrammerFactory(&com::CreateInstanceOf<kwo::CKwoHiProProgrammer>);
// Holds the factory's address, so gProgrammerFactory has to live as long as this table.
const com::ClassEntry kClasses[] = {{&CLSID_KwoHiProProgrammer, &gProgrammerFactory}};

}  // namespace

QEL_SERVER_EXPORTS(kClasses, kRegistration)
