// CPalHx420: the chip layer of the HX420 hybrid on the KC152 controller. It
// turns a fitting record into the memory requests the caller's programmer
// executes (whole pages for the non-volatile store, register chunks for the
// running part) and memories read back into a record; it keeps the controller
// settings block, the acoustic model the derivations need (transducers, input
// spectra, channel input levels) and the device operations that read the
// running part. Every operation returns an HRESULT; failures carry a message
// as the thread's error information.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "com/com.h"
#include "page_map_hx420.h"
#include "pal_records_hx420.h"
#include "qel/core.h"
#include "qel/programmers.h"

namespace hx420 {

// f, cos w, sin w, sin 2w, cos 2w at the part's sample rate.
struct FrequencyRecordHx420 {
  double f = 0.0;
  double cosW = 1.0;
  double sinW = 0.0;
  double sin2W = 0.0;
  double cos2W = 1.0;
};

inline constexpr int kGraphPointsHx420 = 80;

// A response curve over the layer: the caller fills the model's own record
// (Setup), prepares it once and asks for its points.
class CGraphModelHx420 {
 public:
  virtual ~CGraphModelHx420() = default;
  virtual HRESULT Setup(PalParamsHx420** record) = 0;
  virtual HRESULT Prepare() = 0;
  virtual HRESULT CalcPoint(double level, double f, int chan, double* value) = 0;
  virtual HRESULT CalcPointByFreqIndex(double level, long index, int chan, double* value) = 0;
};
inline constexpr int kMaxAddedPagesHx420 = 16;
inline constexpr int kMaxScratchAreasHx420 = 4;

class CPalHx420 {
 public:
  CPalHx420();
  ~CPalHx420();
  CPalHx420(const CPalHx420&) = delete;
  CPalHx420& operator=(const CPalHx420&) = delete;

  // --- object, settings ---
  HRESULT Init(ICore* core);
  HRESULT AddPage(int wordAddress);
  HRESULT SetupFrequenciesDefault(const double* a, const double* b, const double* c);
  HRESULT SetSourceInputType(int type);
  HRESULT SetInputTypeActive(short flag);
  int SourceInputType() const { return sourceInputType_; }
  HRESULT SetPageRequirements(int readPage64, int requirePage32, int requirePage64);
  HRESULT SetGraphFrequencies(long n, const double* frequencies);
  HRESULT SetGraphFrequenciesSafe(SAFEARRAY** frequencies, long n);
  HRESULT GetState(PalStateHx420** out);
  PalStateHx420& State() { return state_; }
  bool InputTypeActive() const { return inputTypeActive_; }
  int AddedPageCount() const { return addedPageCount_; }

  // --- memories ---
  HRESULT GetControllerMemoryEx(int location, int memoryType, IUnknown** since, PalParamsHx420* params, IUnknown** out);
  HRESULT SetControllerMemoryEx(IUnknown* memory, PalParamsHx420* params);
  HRESULT GetFull(int memoryType, IUnknown** out);
  HRESULT DecodeMemory(IMemory2* memory, PalParamsHx420* params);
  // The words a read of the page must deliver; `requested` is the count the
  // request itself asked for, the most demanded outside the page map.
  int ExpectedWords(int wordAddress, int requested) const { return ExpectedWordsHx420(wordAddress, requested); }

  // --- device operations and scratch areas ---
  HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled);
  HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, double* value);
  HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, long max, double* data, long* actual);
  HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, long max, SAFEARRAY** data);
  HRESULT InitScratch(long length, int count, const int* addresses);
  HRESULT ScratchArrayToMemory(long n, const std::uint8_t* data, IUnknown** out);
  HRESULT MemoryToScratchArray(IUnknown* memory, long max, std::uint8_t* data, long* actual);
  HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, long n, IUnknown** out);
  HRESULT MemoryToScratchArraySafe(IUnknown* memory, long max, SAFEARRAY** data);

  // --- frequencies, transducers, derivation, checks ---
  HRESULT SetupFrequencies(const double* a, const double* b, const double* c, const double* d, const double* e);
  HRESULT RefreshTransducers();
  HRESULT DeriveCodes(std::uint8_t flag, PalParamsHx420* params);
  HRESULT DerivePhysical(PalParamsHx420* params);
  HRESULT SetupInputGains(PalParamsHx420* params);
  HRESULT CheckParams(const PalParamsHx420* params) const;
  static HRESULT CheckFilter(const PalFilterSectionHx420* section, const char* name);

  static HRESULT LookupTransducer(double f, const double* table, double* out);
  static HRESULT TransducerAtGraphPoints(const double* table, double out[kGraphPointsHx420]);
  void ComputeFrequencyRecords(int n, FrequencyRecordHx420* records) const;
  HRESULT BuildInputSpectrum(const double* table, std::complex<double> out[kGraphPointsHx420]) const;
  static void FindBand(double f, bool stacked, int* band, int* side);
  static HRESULT FindChannel(int band, const int sizes[4], int* channel, int* position);
  void ChannelInputLevelsFromSpectrum(PalParamsHx420& record) const;
  void ChannelInputLevelsAtCentres(PalParamsHx420& record) const;
  std::complex<double> FrontEndResponse(const PalParamsHx420& record, double x, std::complex<double> input,
                                        const FrequencyRecordHx420& point) const;
  HRESULT FrontEndLevel(const PalParamsHx420& record, double level, const FrequencyRecordHx420& point,
                        double* out) const;
  double InputOffset(const PalParamsHx420& record, int input) const;
  static int InputOf(const PalParamsHx420& record);

  static void DelayCodes(double delay, int* coefficient, int* square, int* extra);
  static double DelayFromCodes(int coefficient, int square, int extra);
  static int RoundHalfAway(double x);
  static int RoundCode(double x) { return RoundHalfAway(x * 255.0); }
  static double CodeToLog(int code);
  static double GainFromCode(int code, int shift);
  static double ChannelCentreFrequency(int a, int b, bool stacked);

  const std::vector<FrequencyRecordHx420>& GraphFrequencies() const { return graphFrequencies_; }
  const double* DefaultInputTable() const { return defaultInputTable_; }
  double ReferenceLevel(int input) const { return referenceLevel_[input]; }
  const double* InputTable(int input) const;
  const double* OutputTable() const { return outputTable_; }
  const double* OutputLimitTable() const { return outputLimitTable_; }
  // --- graph models ---
  // Type 0 the system response, 2 the polar plot; the model keeps this layer
  // by pointer, so the layer must outlive it.
  HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModelHx420>* out);

 private:
  HRESULT CreateMemory(int memoryType, IMemory** out);
  void AfterControlPage();

  PalStateHx420 state_;
  int sourceInputType_ = 0;
  com::ComPtr<ICore> core_;
  com::ComPtr<IControllerInfo> controllerInfo_;
  bool inputTypeActive_ = false;
  int addedPages_[kMaxAddedPagesHx420] = {};
  int addedPageCount_ = 0;
  struct ScratchArea {
    int bytes = 0;
    int wordAddress = 0;
  };
  ScratchArea scratch_[kMaxScratchAreasHx420];
  int scratchCount_ = 0;
  bool scratchReady_ = false;
  int readPage64_ = 1;
  int requirePage32_ = 1;
  int requirePage64_ = 1;
  bool initialised_ = false;

  // Input tables A, B, C, the output and the output limit; counts first.
  const double* inputTable_[3] = {};
  const double* outputTable_ = nullptr;
  const double* outputLimitTable_ = nullptr;
  double defaultInputTable_[7] = {};
  // Levels of inputs A, B, C and of the output at the reference frequency.
  double referenceLevel_[4] = {};
  std::vector<FrequencyRecordHx420> graphFrequencies_;
  std::array<std::array<std::complex<double>, kGraphPointsHx420>, 3> spectra_{};
  std::array<FrequencyRecordHx420, kGraphPointsHx420> graphPoints_{};
};

HRESULT CreatePalHx420(CPalHx420** out);

// A one-dimensional array with at least n elements (n < 0: all of them);
// reports the array texts with 0x800A0005 otherwise.
HRESULT CheckArrayExtent(SAFEARRAY* array, long* n, LONG* lower);

}  // namespace hx420
