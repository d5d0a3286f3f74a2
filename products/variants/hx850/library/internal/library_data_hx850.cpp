/*
 * Holds the fixed data of the two HX850 libraries: each record joins the library's identity and
 * parameter data to a table of its products. The library object walks that table to make its
 * products, which keep references to these records, so the data has to live as long as the
 * program.
 */
#include "library_data_hx850.h"

namespace hx850 {
namespace {

constexpr ProductIdentityHx850 kVeltaroLibrary1Products[] = {{u"VeltaroO2", u"VeltaroO2", 106.8, 78.0}};
constexpr ProductIdentityHx850 kOrvia2Q860LEProducts[] = {
    {u"orvia2_q860vak", u"orvia2_q860", 106.8, 78.0},
    {u"VeltaroOrvia", u"VeltaroOrvia", 106.8, 78.0},
    {u"VeltaroOrviaDAI", u"VeltaroOrviaDAI", 106.8, 78.0},
    {u"VeltaroOrvia2", u"VeltaroOrvia2", 106.8, 78.0},
};

}  // namespace

// The initialisers go by position, so a new field must be added at the same place in both records.
// The count comes from std::size, so a new product row needs no second change.
const LibraryDataHx850 kVeltaroLibrary1{u"VeltaroLibrary1",
                                        u"1.0.0.0 [2012-11-02 14:22:49]",
                                        0,
                                        5744,
                                        CLSID_VeltaroLibrary1,
                                        &kVeltaroLibrary1Data,
                                        u"VeltaroOrvia2",
                                        kVeltaroLibrary1Products,
                                        int(std::size(kVeltaroLibrary1Products))};
const LibraryDataHx850 kOrvia2Q860LE{u"orvia2_q860LE",
                                     u"1.1.0.6 [2011-05-12 19:03:20]",
                                     0,
                                     8604,
                                     CLSID_Orvia2Q860LE,
                                     &kOrvia2Q860LEData,
                                     u"orvia2_Velt",
                                     kOrvia2Q860LEProducts,
                                     int(std::size(kOrvia2Q860LEProducts))};

}  // namespace hx850
