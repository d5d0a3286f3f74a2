// A side fitted without a processor: its product is built from the session's
// device codes through the relation rows and the library catalog, so panels,
// graphs and the report work as with a device.
#include "device_link.h"
#include "internal/toolkit_helpers.h"

namespace fitting::device {
void DeviceLink::doSimStuff(int side) {
  auto& codes = s_.SessionImage.DeviceCodes[side];
  if (s_.SideState[side] != 0 || codes[0] == 0) return;
  IDeviceRelations* rel = host_.relations;
  std::vector<int> rows;  // the DIs of the product-id rows: product id + 100
  if (rel)
    for (const auto& row : rel->RelationRows("COMPANYIDNO;MT1;MI1;MT2;MI2;MT3;MI3;MT4;DT",
                                             {1, codes[0], 2, codes[1], 3, codes[2], 0, 30}))
      rows.push_back(row.di);
  int productId = 0;
  if (rows.empty())
    Plain("Prod ID not defined in db - doSimStuff...");
  else
    productId = rows.front() - 100;
  const int form = s_.ProductFormCode[side];
  if (form >= 1 && form <= 59) {
    s_.SideProducts[side].Reset();
    int item = rel ? rel->FindRelationDetail(3, codes[2], 0, 0, 0, 0, 0, 0, 61, 0) : -1;
    if (item == -1) item = DeviceDetail(side, 61);
    const std::string name = rel ? rel->GetItemNameAnyLang(61, item) : std::string();
    if (name.empty()) {
      Plain("kwo_lib_ is blank in doSimStuff.");
    } else {
      com::ComPtr<ILibrary2> library;
      try {
        com::ComPtr<ICatalog> catalog;
        Check(Core()->get_Libraries(catalog.Out()));
        com::Variant key = com::Variant::Str(com::FromUtf8(name));
        com::ComPtr<ICatalogEntry> entry;
        Check(catalog->get_Item(&key, entry.Out()));
        com::ComPtr<IDispatch> object;
        Check(entry->CreateObject(object.Out()));
        library = object.As<ILibrary2>();
        if (!library) throw ToolkitError(E_NOINTERFACE, "");
      } catch (const ToolkitError&) {
        Plain("E404: Could not open m_lib: " + name + ".");
        codes[0] = codes[1] = codes[2] = 0;
        return;
      }
      s_.SideLibraries[side] = library;
      bool tried = false;
      if (rows.size() >= 2) {
        // The first candidate that accepts the stored memory 0; else the last tried.
        for (int di : rows) {
          tried = true;
          s_.SideProducts[side] = ProductOf(library.Get(), di - 100);
          s_.RebuildParamIndexMap(side, IntParameters(Product(side).Get()).Get());
          TransferSessionParams(side, 0, true, false);
          try {
            Prepare(Product(side).Get());
            break;
          } catch (const ToolkitError&) {
          }
        }
      }
      if (!tried) s_.SideProducts[side] = ProductOf(library.Get(), productId);
      s_.RebuildParamIndexMap(side, IntParameters(Product(side).Get()).Get());
    }
  }
  LoadMaxMemories(side);
  if (s_.SessionImage.SideDeviceInfo[side][0] == 0)
    s_.SessionImage.SideDeviceInfo[side][0] = s_.LastMemoryIndex[side] + 1;
}

}  // namespace fitting::device
