/*
 * Carries out one exchange with the device through a programmer's memory object and its request
 * list. Open must succeed first, then requests are queued, one of ReadEx, Write or Burn transfers
 * them, and the answers are read by request index. A non-null requests_ marks the frame as usable:
 * a failed Open, Queue or Clear leaves it null, and later calls then return E_UNEXPECTED. The
 * SendCommandHx850 functions run the whole sequence on a local frame.
 */
#include "device_frame_hx850.h"

#include <algorithm>

#include "com/bstr.h"

namespace hx850::internal {

HRESULT DeviceFrameHx850::Open(IProgrammer2* programmer, EarConstants ear) {
  // Dropping the old interfaces first means that a reopened frame whose Open fails cannot go on
  // with the requests of its previous transaction.
  requests_.Reset();
  memory_.Reset();
  if (!programmer) return E_POINTER;
  programmer_ = programmer;
  ear_ = ear;
  const com::BStr controller(u"KC155");
  if (!controller.Get()) return E_OUTOFMEMORY;
  HRESULT hr = programmer->GetEmpty(ear, 0, controller.Get(), memory_.Out());
  if (FAILED(hr)) return hr;
  // A success code with a null interface is still treated as a failure, here and for the request
  // list below.
  if (!memory_) return E_POINTER;
  com::ComPtr<IMemory2> memory2;
  if (FAILED(hr = memory_->QueryInterface(IID_IMemory2, memory2.OutVoid()))) return hr;
  com::ComPtr<IRequests> requests;
  if (FAILED(hr = memory2->get_Requests(requests.Out()))) return hr;
  if (!requests) return E_POINTER;
  // Set last, so that a non-null requests_ implies a programmer, an ear and a memory as well. The
  // transfer methods test only this one member.
  requests_ = std::move(requests);
  return S_OK;
}

HRESULT DeviceFrameHx850::Queue(LONG address, LONG subAddress, bool absolute, LONG n, const BYTE* data) {
  if (!requests_) return E_UNEXPECTED;
  const HRESULT hr =
      requests_->AddRequest(address, subAddress, absolute ? VARIANT_TRUE : VARIANT_FALSE, n, const_cast<BYTE*>(data));
  // A partial queue must never run.
  if (FAILED(hr)) requests_.Reset();
  return hr;
}

HRESULT DeviceFrameHx850::Add(const CommandWord& word) {
  const CommandBytesHx850 bytes = word.Bytes();
  return Queue(0, 0, true, kCommandBytes, bytes.data());
}

HRESULT DeviceFrameHx850::Add(const CommandWord& word, const Block& payload) {
  // The payload starts directly behind the command bytes, the same offset at which CommandAnswer
  // looks for its data.
  std::array<BYTE, kCommandRequestBytes> bytes{};
  const CommandBytesHx850 head = word.Bytes();
  std::copy(head.begin(), head.end(), bytes.begin());
  std::copy(payload.begin(), payload.end(), bytes.begin() + kCommandBytes);
  return Queue(0, 0, true, kCommandRequestBytes, bytes.data());
}

// Queues two requests, which matters when counting the index to pass to an answer method. If the
// command fails, the fetch is not attempted.
HRESULT DeviceFrameHx850::AddRead(const CommandWord& word) {
  const HRESULT hr = Add(word);
  return FAILED(hr) ? hr : Add(kFetchCommand, Block{});
}

HRESULT DeviceFrameHx850::AddAddressed(LONG address, LONG subAddress, bool absolute) {
  return Queue(address, subAddress, absolute, 0, nullptr);
}

HRESULT DeviceFrameHx850::AddAddressed(LONG address, LONG subAddress, const Block& data) {
  return Queue(address, subAddress, true, kPayloadBytes, data.data());
}

HRESULT DeviceFrameHx850::Clear() {
  if (!requests_) return E_UNEXPECTED;
  const HRESULT hr = requests_->Clear();
  // After a failed clear the list may still hold old requests, so it is given up rather than
  // transferred.
  if (FAILED(hr)) requests_.Reset();
  return hr;
}

HRESULT DeviceFrameHx850::ReadEx(SHORT memory) {
  if (!requests_) return E_UNEXPECTED;
  // The call takes the address of an interface pointer. Passing a local copy keeps memory_ itself
  // unchanged, whatever is written through that address.
  IMemory* slot = memory_.Get();
  return programmer_->ReadEx(ear_, memory, &slot);
}

HRESULT DeviceFrameHx850::Write(SHORT memory) {
  if (!requests_) return E_UNEXPECTED;
  return programmer_->Write(ear_, memory, memory_.Get());
}

HRESULT DeviceFrameHx850::Burn(SHORT memory, bool verify) {
  if (!requests_) return E_UNEXPECTED;
  return programmer_->Burn(ear_, memory, memory_.Get(), verify ? VARIANT_TRUE : VARIANT_FALSE);
}

// The offset is 0 or kCommandBytes, which keeps the read within the buffer.
HRESULT DeviceFrameHx850::Answer(LONG i, int offset, Block* out) const {
  if (!requests_) return E_UNEXPECTED;
  com::ComPtr<IRequest> request;
  HRESULT hr = requests_->get_Item(i, request.Out());
  if (FAILED(hr)) return hr;
  if (!request) return E_POINTER;
  std::array<BYTE, kCommandRequestBytes> bytes{};
  LONG actual = 0;
  // GetData is given only a length, so the bytes before the offset are fetched too and skipped in
  // the copy.
  if (FAILED(hr = request->GetData(LONG(offset + kPayloadBytes), bytes.data(), &actual))) return hr;
  std::copy_n(bytes.begin() + offset, kPayloadBytes, out->begin());
  return S_OK;
}

HRESULT DeviceFrameHx850::CommandAnswer(LONG i, pal::BitImage* out) const {
  Block b{};
  const HRESULT hr = CommandAnswer(i, &b);
  // The image is written only on success; after a failure it keeps its earlier contents.
  if (SUCCEEDED(hr)) out->FromBytes(b.data(), kPayloadBytes);
  return hr;
}

HRESULT DeviceFrameHx850::AddressedAnswer(LONG i, pal::BitImage* out) const {
  Block b{};
  const HRESULT hr = AddressedAnswer(i, &b);
  if (SUCCEEDED(hr)) out->FromBytes(b.data(), kPayloadBytes);
  return hr;
}

HRESULT SendCommandHx850(IProgrammer2* programmer, EarConstants ear, const CommandWord& word) {
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  // Each step runs only if the one before succeeded, so Write is reached only with the complete
  // command queued.
  if (SUCCEEDED(hr)) hr = frame.Add(word);
  if (SUCCEEDED(hr)) hr = frame.Write(kCommandMemoryNumber);
  return hr;
}

HRESULT SendCommandHx850(IProgrammer2* programmer, EarConstants ear, const CommandWord& word, const Block& payload) {
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.Add(word, payload);
  if (SUCCEEDED(hr)) hr = frame.Write(kCommandMemoryNumber);
  return hr;
}

}  // namespace hx850::internal
