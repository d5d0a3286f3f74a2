// KwoVennicard.so: the card component, its registration and its four exports.
#include "com/activation.h"
#include "qel/qel_registration.h"
#include "vennicard_programmer.h"

namespace {

// The class ID must stay equal to CLSID_KwoVennicardProgrammer, which the factory table below
// uses; otherwise the registered class would have no factory here.
constexpr qel::ClassRegistration kClassTable[] = {
    qel::ProgrammerClass(u"KwoVennicard.Programmer", u"{0EE45325-670C-11d4-8AEA-0050DA1BE4C1}",
                         u"Standard Vennicard Component", u"KwoVennicard")};
// The library ID repeats LIBID_KwoVennicard as text, so the two must change together.
const qel::ComponentRegistration kRegistration{.fileName = u"KwoVennicard.so",
                                               .libid = u"{0EE45326-670C-11d4-8AEA-0050DA1BE4C1}",
                                               .typeLibTitle = {},
                                               .appId = u"{0EE45324-670C-11d4-8AEA-0050DA1BE4C1}",
                                               .appTitle = u"Standard Vennicard Component",
                                               .writesCategories = false,
                                               .classes = kClassTable};

// Must live as long as the module, since kClasses keeps its address.
com::ClassFactory gProgrammerFactory(&com::CreateInstanceOf<kwo::CKwoVennicardProgrammer>);
const com::ClassEntry kClasses[] = {{&CLSID_KwoVennicardProgrammer, &gProgrammerFactory}};

}  // namespace

QEL_SERVER_EXPORTS(kClasses, kRegistration)
