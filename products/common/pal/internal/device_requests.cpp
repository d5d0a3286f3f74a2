/*
 * Runs transactions with the device through the programmer's COM objects. Open gets an empty
 * memory and its request queue, Add fills the queue, and Read, Write or Burn sends it; calls that
 * use the queue first go through Ready. A failed Add or Clear drops the queue, so the frame must
 * be opened again before further use. The queue outlives a transfer, so a caller that wants
 * different requests next must call Clear. ReadDevicePage and SendDeviceRequest wrap a whole
 * transaction for a single request.
 */
#include "device_requests.h"

#include <algorithm>

#include "pal_messages.h"

namespace pal {

namespace device {

std::array<BYTE, 35> RawPageFrame(BYTE opcode, std::uint16_t page, const DevicePage& bytes) {
  std::array<BYTE, 35> frame{};
  const std::array<BYTE, 3> head = RawFrame(opcode, page);
  std::copy(head.begin(), head.end(), frame.begin());
  // Three header bytes and the page fill the 35-byte frame.
  std::copy(bytes.begin(), bytes.end(), frame.begin() + 3);
  return frame;
}

}  // namespace device

HRESULT DeviceRequestFrame::Open(IProgrammer2* programmer, EarConstants ear) {
  // The old objects go first, so a failed reopening can't leave the previous queue in use.
  requests_.Reset();
  memory_.Reset();
  if (!programmer) return E_POINTER;
  programmer_ = programmer;
  ear_ = ear;
  const com::BStr controller(u"KC101");
  if (!controller.Get()) return E_OUTOFMEMORY;
  // A step that fails ends the transaction: going on would queue into a
  // memory that is not there or send half a queue.
  HRESULT hr = programmer->GetEmpty(ear, 0, controller.Get(), memory_.Out());
  if (FAILED(hr)) return hr;
  if (!memory_) return E_POINTER;
  com::ComPtr<IMemory2> memory2;
  hr = memory_->QueryInterface(IID_IMemory2, memory2.OutVoid());
  if (FAILED(hr)) return hr;
  com::ComPtr<IRequests> requests;
  hr = memory2->get_Requests(requests.Out());
  if (FAILED(hr)) return hr;
  if (!requests) return E_POINTER;
  // Stored last: requests_ is set only once every step above has succeeded.
  requests_ = std::move(requests);
  return S_OK;
}

HRESULT DeviceRequestFrame::Add(LONG address, LONG subAddress, const BYTE* data, LONG n) {
  if (const HRESULT hr = Ready(); FAILED(hr)) return hr;
  // AddRequest takes a non-const pointer, hence the cast.
  const HRESULT hr = requests_->AddRequest(address, subAddress, VARIANT_TRUE, n, const_cast<BYTE*>(data));
  if (FAILED(hr)) requests_.Reset();
  return hr;
}

HRESULT DeviceRequestFrame::Clear() {
  if (const HRESULT hr = Ready(); FAILED(hr)) return hr;
  const HRESULT hr = requests_->Clear();
  if (FAILED(hr)) requests_.Reset();
  return hr;
}

HRESULT DeviceRequestFrame::Read(std::span<DevicePage> pages) {
  std::vector<std::vector<BYTE>> blocks(pages.size());
  if (const HRESULT hr = ReadBlocks(blocks, LONG(DevicePage().size())); FAILED(hr)) return hr;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // A short answer is padded with zeros: 20 bytes received leave the rest of the page zero, not
    // stale.
    pages[i].fill(0);
    std::copy(blocks[i].begin(), blocks[i].end(), pages[i].begin());
  }
  return S_OK;
}

HRESULT DeviceRequestFrame::ReadBlocks(std::vector<std::vector<BYTE>>& blocks, LONG maxBytes) {
  if (const HRESULT hr = Ready(); FAILED(hr)) return hr;
  IMemory* slot = memory_.Get();
  HRESULT hr = programmer_->ReadEx(ear_, device::kQueueTransfer, &slot);
  if (FAILED(hr)) return hr;
  // The answers live in the requests of the memory's queue.
  com::ComPtr<IMemory2> memory2;
  if (FAILED(hr = memory_->QueryInterface(IID_IMemory2, memory2.OutVoid()))) return hr;
  com::ComPtr<IRequests> requests;
  if (FAILED(hr = memory2->get_Requests(requests.Out()))) return hr;
  if (!requests) return E_POINTER;
  // Answers are gathered in a local vector, so the caller's blocks stay unchanged if any request
  // fails.
  std::vector<std::vector<BYTE>> read(blocks.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    com::ComPtr<IRequest> request;
    // Answer i belongs to the i-th request queued, so blocks must not have more entries than the
    // queue has requests.
    if (FAILED(hr = requests->get_Item(LONG(i), request.Out()))) return hr;
    if (!request) return E_POINTER;
    read[i].assign(std::size_t(maxBytes), 0);
    LONG actual = 0;
    if (FAILED(hr = request->GetData(maxBytes, read[i].data(), &actual))) return hr;
    // The reported length is held between 0 and maxBytes: 40 reported for a 32-byte buffer keeps
    // 32, and -1 keeps none.
    read[i].resize(std::size_t(std::clamp<LONG>(actual, 0, maxBytes)));
  }
  blocks = std::move(read);
  return S_OK;
}

HRESULT DeviceRequestFrame::Write(SHORT memory) {
  if (const HRESULT hr = Ready(); FAILED(hr)) return hr;
  // The queue is still filled after this; WriteDeviceTable clears it before it queues its status
  // read.
  return programmer_->Write(ear_, memory, memory_.Get());
}

HRESULT DeviceRequestFrame::Burn(VARIANT_BOOL verify) {
  if (const HRESULT hr = Ready(); FAILED(hr)) return hr;
  return programmer_->Burn(ear_, device::kQueueTransfer, memory_.Get(), verify);
}

HRESULT PalReportText(std::string_view text, HRESULT hr) { return ReportComError(GUID_NULL, text, GUID_NULL, hr); }

// The page must not be null, and it is written only when the read succeeds.
HRESULT ReadDevicePage(IProgrammer2* programmer, EarConstants ear, LONG subAddress, DevicePage* page) {
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.AddRead(subAddress);
  if (SUCCEEDED(hr)) hr = frame.Read(std::span<DevicePage>(page, 1));
  return hr;
}

HRESULT SendDeviceRequest(IProgrammer2* programmer, EarConstants ear, LONG address, LONG subAddress,
                          std::span<const BYTE> data, SHORT memory) {
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.Add(address, subAddress, data);
  if (SUCCEEDED(hr)) hr = frame.Write(memory);
  return hr;
}

}  // namespace pal
