// orvia_1, the HX420 product library: its identity and class id.
#pragma once

#include "com/com.h"

namespace hx420 {

inline constexpr GUID CLSID_Orvia1Library = com::Guid("{F97A65A1-1A85-49C8-B42C-C3C84AEE9F61}");
inline constexpr char16_t kLibraryNameHx420[] = u"orvia_1";
inline constexpr char16_t kLibraryTitleHx420[] = u"orvia_1_vak";
inline constexpr char16_t kLibraryVersionHx420[] = u"1.0.0.20 [2010-03-01 10:15:46]";
inline constexpr SHORT kManIdHx420 = 0;
inline constexpr SHORT kLibraryIdHx420 = 12002;

}  // namespace hx420
