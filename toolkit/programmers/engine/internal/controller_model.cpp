/*
 * Gives the chip models their common ground: layouts looked up in a class's table, requests copied
 * out of COM objects into plain fields, reply bytes put back, and one process-wide clock. A model
 * reads a request first, runs its frames, then stores the reply through the request pointer it was
 * handed.
 */
#include "controller_model.h"

#include <chrono>
#include <thread>

namespace kwo {

const MemoryLayout* FindMemoryLayout(const ControllerClass& cls, LONG memory, LONG variant) {
  if (memory < 0 || memory >= cls.memoryCount) return nullptr;
  if (variant < 0) variant = 0;
  if (variant >= cls.variantCount) variant = cls.variantCount - 1;
  // The table holds one run of memoryCount layouts per variant: with memoryCount 5, variant 1 and
  // memory 2 give index 7.
  return &cls.layouts[variant * cls.memoryCount + memory];
}

HRESULT CControllerModel::GetMemoryLayout(LONG memory, LONG variant, const MemoryLayout** layout) {
  *layout = FindMemoryLayout(class_, memory, variant);
  if (!*layout) return Fail(kMsgMemoryOutOfRange, QEL_E_LOCATION);
  return S_OK;
}

HRESULT ReadRequest(IRequests* requests, LONG index, RequestFields* out, IRequest** request, LONG maxBytes) {
  com::ComPtr<IRequest> item;
  HRESULT hr = requests->get_Item(index, item.Out());
  if (FAILED(hr)) return hr;
  if (!item) return E_POINTER;
  VARIANT_BOOL absolute = VARIANT_FALSE;
  if (FAILED(hr = item->get_Address(&out->address))) return hr;
  if (FAILED(hr = item->get_SubAddress(&out->subAddress))) return hr;
  if (FAILED(hr = item->get_AbsoluteAddress(&absolute))) return hr;
  out->absolute = absolute != VARIANT_FALSE;
  out->data.resize(static_cast<std::size_t>(maxBytes > 0 ? maxBytes : 0));
  LONG actual = 0;
  // With maxBytes 0 no bytes are asked for, so a caller can take the addresses alone.
  if (maxBytes > 0 && FAILED(hr = item->GetData(maxBytes, out->data.data(), &actual))) return hr;
  out->data.resize(static_cast<std::size_t>(actual < 0 ? 0 : actual));
  if (request) *request = item.Detach();
  return S_OK;
}

HRESULT StoreRequestData(IRequest* request, const BYTE* data, LONG count) {
  return request->SetData(count, const_cast<BYTE*>(data));
}

namespace {
class SystemClock final : public DeviceClock {
 public:
  DWORD TickCount() override {
    using namespace std::chrono;
    // The cast wraps after 2^32 ms, about 49.7 days, so ticks are to be compared by unsigned
    // difference.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void Sleep(DWORD milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};
}  // namespace

DeviceClock& SystemDeviceClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace kwo
