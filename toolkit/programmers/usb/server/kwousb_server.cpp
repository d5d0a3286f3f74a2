// KwoUSB.so: the USB component, its registration and its four exports.
#include "com/activation.h"
#include "kwousb_programmer.h"
#include "qel/qel_registration.h"

namespace {

// The class id is CLSID_KwoUSBProgrammer in text form and must stay equal to it, since kClasses
// answers for that GUID; the case of the hex digits does not matter.
constexpr qel::ClassRegistration kClassTable[] = {qel::ProgrammerClass(
    u"KwoUSB.Programmer", u"{9761E90A-6898-4c64-BF0E-DF310F725500}", u"Standard USB Component", u"KwoUSB")};
// The libid repeats LIBID_KwoUSB as text, so the two have to change together.
const qel::ComponentRegistration kRegistration{.fileName = u"KwoUSB.so",
                                               .libid = u"{73A4DB1E-E1A9-41ce-9741-B4A7891C436E}",
                                               .typeLibTitle = u"Standard USB Component 1.0 Type Library",
                                               .appId = u"{D8DC7143-1CDD-420d-B325-D58AF8C43019}",
                                               .appTitle = u"Standard USB Component",
                                               .writesCategories = false,
                                               .classes = kClassTable};

// Objects are made without arguments, so the default constructor picks their bus and clock.
com::ClassFactory gProgrammerFactory(&com::CreateInstanceOf<kwo::CKwoUSBProgrammer>);
const com::ClassEntry kClasses[] = {{&CLSID_KwoUSBProgrammer, &gProgrammerFactory}};

}  // namespace

QEL_SERVER_EXPORTS(kClasses, kRegistration)
