// The chip abstraction layer object of an HX850 product: its memory page
// layout and request building, the gain configuration between physical and
// device values, the channel levels and the graph models. The product-model
// adaptor creates one per product with CreatePalHx850, owns it and reaches it
// through CPalHx850Base.
//
// Where the operations live (all are members of CPalHx850):
//   internal/pal_object_hx850.cpp   creation, Init, layouts, pages added, flags,
//                                   spectra, band power and channel levels
//   internal/gains_hx850.cpp        delay coding, gain and channel configuration
//   internal/memories_hx850.cpp     memories, requests, decoding, scratch pages
//   internal/graphs_hx850.cpp       transducer tables, frequency records, bands
//                                   and the graph models
//   internal/device_ops_hx850.cpp   commands, version, memory number, mute,
//                                   freeze, live value, tone, level detectors
//   internal/data_log_hx850.cpp     data log read, reset, length, config holds
//   internal/indicators_hx850.cpp   indicators, play, fade
//   internal/noise_hx850.cpp        noise stimuli and the feedback path
//   internal/privacy_hx850.cpp      privacy code of transmitter and instrument
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "box/device_clock.h"
#include "com/object.h"
#include "device_commands_hx850.h"
#include "page_codec_hx850.h"
#include "pal_records_hx850.h"
#include "qel/core.h"
#include "qel/datalog.h"
#include "qel/programmers.h"

namespace hx850 {

inline constexpr char16_t kControllerNameHx850[] = u"KC155";
inline constexpr int kControllerMemoriesHx850 = 5;
inline constexpr int kGraphPointsHx850 = 80;
inline constexpr int kTransducerTablesHx850 = 5;
inline constexpr int kMaxExtraPagesHx850 = 16;
inline constexpr int kScratchEntriesHx850 = 8;
// Room for the larger layout: eleven fitting pages and four control pages make 15. The smaller
// one, seven and three, fills 10.
inline constexpr int kLayoutEntriesHx850 = 15;
// The larger of the two results of BandCount(), so an array of this size holds the bands at either
// sample rate setting.
inline constexpr int kMaxBandsHx850 = 129;

// One frequency of a curve: the trigonometric terms of w = 2 pi f / fs and
// the values of the five transducer tables once looked up.
struct GraphFrequencyRecord {
  double Frequency = 0.0;
  // The starting values are those of w = 0, which agrees with a Frequency of 0. At f = fs / 4, w
  // is pi / 2, so CosW becomes 0 and SinW becomes 1. The terms depend on the sample rate as well
  // as on Frequency and must be computed again when either changes.
  double CosW = 1.0, SinW = 0.0, Sin2W = 0.0, Cos2W = 1.0;
  // Zero means that the entry of the same index in CachedValue holds nothing yet. A cached value
  // belongs to one frequency and one table, so the marks must be cleared when a record is given
  // another frequency or the tables are replaced.
  std::uint8_t Cached[kTransducerTablesHx850] = {};
  double CachedValue[kTransducerTablesHx850] = {};
};

// n, then n pairs of frequency (Hz) and value (dB) in rising frequency.
using TransducerTable = const double*;

struct PageLayoutEntryHx850 {
  int Page;
  int Bytes;
  int BitsCompared;
};

// One list holds both groups of pages, with the control entries straight after the others. With
// counts of 11 and 4, entries 0 to 10 form the first group and 11 to 14 the second. Entries
// carries no length of its own, so a loop over it must end at the sum of the two counts.
struct PageLayoutHx850 {
  PageLayoutKindHx850 Kind;
  const PageLayoutEntryHx850* Entries;
  int ResistorCount;  // entries 0 .. ResistorCount - 1
  int ControlCount;   // the entries that follow
};

const PageLayoutHx850& SevenPageLayout();
const PageLayoutHx850& ElevenPageLayout();

// The directional-microphone delay as the device holds it: two coefficients
// and a whole sample.
void EncodeDirectionalDelay(double delayUs, int sampleRateIndex, int hybridValue, int* coefA, int* coefB, int* whole);
// The three coded numbers do not tell which sample rate or hybrid value they were made for. Decode
// with the same two values that were used to encode, or the delay comes out wrong.
double DecodeDirectionalDelay(int sampleRateIndex, int hybridValue, int coefA, int coefB, int whole);

// A curve of one graph type over one PAL; the caller fills Setup's record,
// prepares once and asks for points.
class CGraphModelHx850 {
 public:
  // Models are handed out as unique_ptr to this base, so deleting one needs the virtual destructor
  // to reach the derived class.
  virtual ~CGraphModelHx850() = default;
  virtual PalParamsHx850* Setup() = 0;
  virtual HRESULT Prepare() = 0;
  virtual HRESULT CalcPoint(double level, double frequency, int curve, double* value) = 0;
  virtual HRESULT CalcPointByFreqIndex(double level, int index, int curve, double* value) = 0;
};

// The values are written out because CreateGraphModel() and its callers pass the type as a plain
// int. Renumbering would silently select another graph.
enum GraphTypeHx850 {
  kSystemGraphHx850 = 0,
  kCrossoverGraphHx850 = 1,
  kPolarGraphHx850 = 2,
  kLivePolarGraphHx850 = 3,
  kNoiseGraphHx850 = 4
};

// The operations the adaptor calls.
class CPalHx850Base {
 public:
  // CreatePalHx850() returns the layer as a unique_ptr to this base, so the destructor must be
  // virtual for the derived members to be released.
  virtual ~CPalHx850Base() = default;

  virtual HRESULT Init(ICore* core) = 0;
  virtual HRESULT SelectPageLayout() = 0;
  virtual HRESULT AddPage(int page) = 0;
  // Each table is a bare pointer to 2n + 1 doubles. For example {2, 250, 1.5, 1000, 3} holds two
  // pairs: pair i has its frequency at index 1 + 2i and its value at 2 + 2i, so 1000 Hz is at
  // index 3 and its 3 dB at index 4. The count in front is the only length there is, so it must be
  // right.
  virtual HRESULT SetTransducerTables(TransducerTable t0, TransducerTable t1, TransducerTable t2, TransducerTable t3,
                                      TransducerTable t4) = 0;
  virtual HRESULT SetFrequencyTables(TransducerTable a, TransducerTable b, TransducerTable c) = 0;
  virtual HRESULT SetSourceInputType(int type) = 0;
  // VARIANT_BOOL uses -1 for true. Test it against zero; a comparison with 1 would take a true
  // value for false.
  virtual HRESULT SetLevelFlag(VARIANT_BOOL value) = 0;
  virtual HRESULT GetSourceInputType(int* type) = 0;
  virtual HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModelHx850>* model) = 0;
  virtual HRESULT SetGraphFrequencies(LONG n, const double* frequencies) = 0;
  // The same list as an automation array. The count comes last here but first in
  // SetGraphFrequencies(), so a call cannot be turned from one form into the other by changing the
  // array alone.
  virtual HRESULT SetGraphFrequenciesSafe(SAFEARRAY** frequencies, LONG n) = 0;
  virtual HRESULT SetiAmbitGraphType(int type) = 0;
  // The record is open to change because EncodePage() needs it so: encoding page 3 settles the
  // record's FeedbackMode. A caller that wants its record untouched must pass a copy.
  virtual HRESULT GetControllerMemoryEx(int location, int kind, IMemory** earlier, PalParamsHx850& record,
                                        IMemory** memory) = 0;
  virtual HRESULT ReadMemory(IMemory* memory, PalParamsHx850& record) = 0;
  virtual HRESULT DecodeMemoryChecked(IMemory* memory, PalParamsHx850& record) = 0;
  virtual HRESULT PrepareRecord(PalParamsHx850& record) = 0;
  virtual HRESULT GetFull(int kind, IMemory** memory) = 0;
  virtual HRESULT GetState(PalStateHx850** state) = 0;

  // Device operations.
  virtual HRESULT EnableToneGenerator(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enabled) = 0;
  virtual HRESULT EnableADMFreeze(IProgrammer2* programmer, EarConstants ear, int enable) = 0;
  virtual HRESULT ReadVCLevel(IProgrammer2* programmer, EarConstants ear, double* value) = 0;
  virtual HRESULT ReadLevelDetectors(IProgrammer2* programmer, EarConstants ear, LONG max, double* data,
                                     LONG* actual) = 0;
  virtual HRESULT ReadLevelDetectorsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data) = 0;
  virtual HRESULT SetLivePolarPlotParams(IProgrammer2* programmer, EarConstants ear) = 0;
  virtual HRESULT ReadDeviceValue(IProgrammer2* programmer, EarConstants ear, double* value) = 0;
  virtual HRESULT WriteDeviceValue(IProgrammer2* programmer, EarConstants ear, double value) = 0;
  virtual HRESULT ReadLog(IProgrammer2* programmer, EarConstants ear, LONG max, LONG* memoryCount, LONG* actual,
                          VARIANT_BOOL* corrupted, IDataLog** log) = 0;
  virtual HRESULT ReadLogSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data,
                              VARIANT_BOOL* corrupted, IDataLog** log) = 0;
  virtual HRESULT ResetLog(IProgrammer2* programmer, EarConstants ear) = 0;
  // Takes no programmer: the length is a setting of the layer, 125 until it is changed, and not a
  // value fetched from the instrument.
  virtual HRESULT SetLogLength(LONG length) = 0;
  virtual HRESULT GetLogLength(LONG* length) = 0;
  virtual HRESULT StimulateNoise(IProgrammer2* programmer, EarConstants ear, int centreFrequency, int level,
                                 int duration) = 0;
  virtual HRESULT StimulateNoiseMultiple(IProgrammer2* programmer, EarConstants ear, LONG n,
                                         const int* centreFrequencies, const int* levels, int duration) = 0;
  // Both arrays are read in step, one level for each centre frequency, and the single duration
  // applies to the whole set. The count moves to the end, unlike in the pointer form.
  virtual HRESULT StimulateNoiseMultipleSafe(IProgrammer2* programmer, EarConstants ear, SAFEARRAY** centreFrequencies,
                                             SAFEARRAY** levels, int duration, LONG n) = 0;
  virtual HRESULT ReadFirmwareID(IProgrammer2* programmer, EarConstants ear, BSTR* id) = 0;
  virtual HRESULT ReadFBPath(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, LONG* path,
                             LONG* actual) = 0;
  virtual HRESULT ReadFBPathSafe(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, SAFEARRAY** path) = 0;
  virtual HRESULT GetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG max, double* frequency,
                               LONG* amplitude, LONG* start, LONG* end, LONG* decay, LONG* actual, VARIANT_BOOL* faded,
                               int* totalDuration) = 0;
  virtual HRESULT GetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, LONG max,
                                   SAFEARRAY** frequency, SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end,
                                   SAFEARRAY** decay, VARIANT_BOOL* faded, int* totalDuration) = 0;
  // The start, end, decay and amplitude lists are const int here, while GetIndicator() fills LONG
  // lists. The two are distinct types, so what was read must be converted element by element
  // before it can be written back.
  virtual HRESULT SetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG n, const double* frequency,
                               const int* amplitude, const int* start, const int* end, const int* decay,
                               VARIANT_BOOL faded, int totalDuration) = 0;
  virtual HRESULT SetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency,
                                   SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                                   VARIANT_BOOL faded, int totalDuration, LONG n) = 0;
  virtual HRESULT PlayIndicator(IProgrammer2* programmer, EarConstants ear, int index) = 0;
  virtual HRESULT FadeOutAudio(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enable) = 0;
  virtual HRESULT ReadAlgVersion(IProgrammer2* programmer, EarConstants ear, int* major, int* minor) = 0;
  virtual HRESULT ReadMemNo(IProgrammer2* programmer, EarConstants ear, int* memory) = 0;
  // Accepts a transmitter whose HybridID is 11 or 17 behind a KC155 controller. It sends a
  // command, waits, and takes the 16 bits 4 to 19 of the answer as the code, which stays in the
  // layer for BurnPrivacyCode(). A failed read leaves the earlier code standing.
  virtual HRESULT ReadPrivacyCode(IProgrammer2* programmer, EarConstants ear) = 0;
  // Needs a successful ReadPrivacyCode() on the same object first; a code of 0 is refused before
  // the programmer is touched. The instrument must report HybridID 12 or 18. Its page is read, the
  // code is put into bits 2 to 17, or 18 to 33 when it is 31906, and the page is burnt with
  // read-back. Reading first keeps the other bits of the page as they were.
  virtual HRESULT BurnPrivacyCode(IProgrammer2* programmer, EarConstants ear) = 0;
  virtual HRESULT Mute(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL mute) = 0;

  // Scratch memory and read flags.
  virtual HRESULT InitScratch(LONG size, int pageCount, const int* pages) = 0;
  virtual HRESULT ScratchToMemory(LONG size, const std::uint8_t* bytes, IMemory** memory) = 0;
  virtual HRESULT MemoryToScratch(IMemory* memory, LONG size, std::uint8_t* bytes, LONG* count) = 0;
  virtual HRESULT ScratchArrayToMemory(SAFEARRAY** bytes, LONG size, IMemory** memory) = 0;
  virtual HRESULT MemoryToScratchArray(IMemory* memory, LONG size, SAFEARRAY** bytes) = 0;
  // Neither array carries a length. The caller must size them by the layout in use, ResistorCount
  // flags in the first and ControlCount in the second, which makes 10 or 15 in all.
  virtual HRESULT SetPageReadFlags(const int* resistorFlags, const int* controlFlags, int sampleRateIndex,
                                   int page31Code) = 0;

  virtual HRESULT SetHybridValue(int value) = 0;
  virtual HRESULT SetSecondValue(int value) = 0;

  // Gains.
  virtual HRESULT ConfigureGains(bool graph, PalParamsHx850& record) = 0;
  virtual HRESULT ConfigureChannels(PalParamsHx850& record) = 0;
  virtual HRESULT ChannelLevels(PalParamsHx850& record) = 0;
  virtual HRESULT CheckRecord(const PalParamsHx850& record) = 0;
};

// A new layer; E_OUTOFMEMORY when it cannot be allocated (out untouched).
HRESULT CreatePalHx850(std::unique_ptr<CPalHx850Base>* out);

// One object carries its settings from call to call: tables, hybrid value, state, added pages and
// privacy code are left by one operation and used by later ones, so the order of calls matters.
// The adaptor sees only the base class; the further public members serve the graph models and the
// tests.
class CPalHx850 final : public CPalHx850Base {
 public:
  // Must set pageReadFlags_ and layout_, the two members declared without a starting value.
  CPalHx850();
  ~CPalHx850() override;
  // Copying is ruled out because an entry of tables_ can point into this object's own buffer_. A
  // member-by-member copy would go on reading the numbers of the original, even after that was
  // gone.
  CPalHx850(const CPalHx850&) = delete;
  CPalHx850& operator=(const CPalHx850&) = delete;

  HRESULT Init(ICore* core) override;
  HRESULT SelectPageLayout() override;
  HRESULT AddPage(int page) override;
  HRESULT SetTransducerTables(TransducerTable t0, TransducerTable t1, TransducerTable t2, TransducerTable t3,
                              TransducerTable t4) override;
  HRESULT SetFrequencyTables(TransducerTable a, TransducerTable b, TransducerTable c) override;
  HRESULT SetSourceInputType(int type) override;
  HRESULT SetLevelFlag(VARIANT_BOOL value) override;
  HRESULT GetSourceInputType(int* type) override;
  HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModelHx850>* model) override;
  HRESULT SetGraphFrequencies(LONG n, const double* frequencies) override;
  HRESULT SetGraphFrequenciesSafe(SAFEARRAY** frequencies, LONG n) override;
  HRESULT SetiAmbitGraphType(int type) override;
  HRESULT GetControllerMemoryEx(int location, int kind, IMemory** earlier, PalParamsHx850& record,
                                IMemory** memory) override;
  HRESULT ReadMemory(IMemory* memory, PalParamsHx850& record) override;
  HRESULT DecodeMemoryChecked(IMemory* memory, PalParamsHx850& record) override;
  HRESULT PrepareRecord(PalParamsHx850& record) override;
  HRESULT GetFull(int kind, IMemory** memory) override;
  HRESULT GetState(PalStateHx850** state) override;

  HRESULT EnableToneGenerator(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enabled) override;
  HRESULT EnableADMFreeze(IProgrammer2* programmer, EarConstants ear, int enable) override;
  HRESULT ReadVCLevel(IProgrammer2* programmer, EarConstants ear, double* value) override;
  HRESULT ReadLevelDetectors(IProgrammer2* programmer, EarConstants ear, LONG max, double* data, LONG* actual) override;
  HRESULT ReadLevelDetectorsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data) override;
  HRESULT SetLivePolarPlotParams(IProgrammer2* programmer, EarConstants ear) override;
  HRESULT ReadDeviceValue(IProgrammer2* programmer, EarConstants ear, double* value) override;
  HRESULT WriteDeviceValue(IProgrammer2* programmer, EarConstants ear, double value) override;
  HRESULT ReadLog(IProgrammer2* programmer, EarConstants ear, LONG max, LONG* memoryCount, LONG* actual,
                  VARIANT_BOOL* corrupted, IDataLog** log) override;
  HRESULT ReadLogSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data, VARIANT_BOOL* corrupted,
                      IDataLog** log) override;
  HRESULT ResetLog(IProgrammer2* programmer, EarConstants ear) override;
  HRESULT SetLogLength(LONG length) override;
  HRESULT GetLogLength(LONG* length) override;
  HRESULT StimulateNoise(IProgrammer2* programmer, EarConstants ear, int centreFrequency, int level,
                         int duration) override;
  HRESULT StimulateNoiseMultiple(IProgrammer2* programmer, EarConstants ear, LONG n, const int* centreFrequencies,
                                 const int* levels, int duration) override;
  HRESULT StimulateNoiseMultipleSafe(IProgrammer2* programmer, EarConstants ear, SAFEARRAY** centreFrequencies,
                                     SAFEARRAY** levels, int duration, LONG n) override;
  HRESULT ReadFirmwareID(IProgrammer2* programmer, EarConstants ear, BSTR* id) override;
  HRESULT ReadFBPath(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, LONG* path,
                     LONG* actual) override;
  HRESULT ReadFBPathSafe(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, SAFEARRAY** path) override;
  HRESULT GetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG max, double* frequency,
                       LONG* amplitude, LONG* start, LONG* end, LONG* decay, LONG* actual, VARIANT_BOOL* faded,
                       int* totalDuration) override;
  HRESULT GetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, LONG max, SAFEARRAY** frequency,
                           SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                           VARIANT_BOOL* faded, int* totalDuration) override;
  HRESULT SetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG n, const double* frequency,
                       const int* amplitude, const int* start, const int* end, const int* decay, VARIANT_BOOL faded,
                       int totalDuration) override;
  HRESULT SetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency,
                           SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                           VARIANT_BOOL faded, int totalDuration, LONG n) override;
  HRESULT PlayIndicator(IProgrammer2* programmer, EarConstants ear, int index) override;
  HRESULT FadeOutAudio(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enable) override;
  HRESULT ReadAlgVersion(IProgrammer2* programmer, EarConstants ear, int* major, int* minor) override;
  HRESULT ReadMemNo(IProgrammer2* programmer, EarConstants ear, int* memory) override;
  HRESULT ReadPrivacyCode(IProgrammer2* programmer, EarConstants ear) override;
  HRESULT BurnPrivacyCode(IProgrammer2* programmer, EarConstants ear) override;
  HRESULT Mute(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL mute) override;

  HRESULT InitScratch(LONG size, int pageCount, const int* pages) override;
  HRESULT ScratchToMemory(LONG size, const std::uint8_t* bytes, IMemory** memory) override;
  HRESULT MemoryToScratch(IMemory* memory, LONG size, std::uint8_t* bytes, LONG* count) override;
  HRESULT ScratchArrayToMemory(SAFEARRAY** bytes, LONG size, IMemory** memory) override;
  HRESULT MemoryToScratchArray(IMemory* memory, LONG size, SAFEARRAY** bytes) override;
  HRESULT SetPageReadFlags(const int* resistorFlags, const int* controlFlags, int sampleRateIndex,
                           int page31Code) override;

  HRESULT SetHybridValue(int value) override;
  HRESULT SetSecondValue(int value) override;

  HRESULT ConfigureGains(bool graph, PalParamsHx850& record) override;
  HRESULT ConfigureChannels(PalParamsHx850& record) override;
  HRESULT ChannelLevels(PalParamsHx850& record) override;
  // This member hides the free function of the same name, which also takes the hybrid and second
  // values. Inside the class, a call to that one must be written hx850::CheckRecord.
  HRESULT CheckRecord(const PalParamsHx850& record) override;

  // Memory pieces.
  HRESULT WritePageIfChanged(int page, int requestIndex, const std::uint8_t* image, int n, IRequests* working,
                             IRequests* earlier, int bits, bool* changed) const;
  HRESULT DecodeMemory(IMemory* memory, PalParamsHx850& record);

  // Channel levels and spectra.
  HRESULT InputSpectrum(TransducerTable table, double* out) const;
  HRESULT SumBandPower(const PalParamsHx850& record, const GraphFrequencyRecord* points, const double* weights,
                       int count, double* out) const;
  HRESULT ChannelOutputs(PalParamsHx850& record);
  HRESULT ChannelGains(PalParamsHx850& record);
  // Both ends are band numbers. With the sizes PalParamsHx850::Reset() gives, laid end to end from
  // band 0, the channels cover bands 0 to 5, 6 to 13, 14 to 25 and 26 to 128.
  double ChannelCentre(int firstBand, int lastBand) const;

  // Graph pieces.
  HRESULT LookupReferenceLevels();
  // Const for the layer, but not for the record passed in: that is where looked-up values are
  // kept, under the table's index. A record must therefore stay with one frequency.
  HRESULT TransducerLookup(double frequency, GraphFrequencyRecord* record, int table, double* value) const;
  HRESULT InputReferenceLevels(const PalParamsHx850& record, double* offset, double* headroom) const;
  // Both level and point are taken by non-const reference and may come back changed. A caller that
  // runs one level over several frequencies should hand in a fresh copy each time.
  HRESULT InputLevelAtFrequency(const PalParamsHx850& record, double& level, GraphFrequencyRecord& point, double offset,
                                double headroom, bool limit, double* amplitude, double* broadband) const;
  HRESULT FrontEndResponse(const PalParamsHx850& record, double x, const GraphFrequencyRecord& point,
                           double* out) const;
  // The records are the caller's, with room for n. Results depend on the sample rate in state_, so
  // records made before a change of SampleRateIndex no longer fit.
  HRESULT ComputeFrequencyRecords(int n, GraphFrequencyRecord* records) const;
  // The bands the shape reaches lie in reachedFirst..reachedLast; all others are 0.
  HRESULT BandShapeResponses(double frequency, int bandCount, double* out, int* reachedFirst = nullptr,
                             int* reachedLast = nullptr) const;
  HRESULT FindBand(double frequency, bool* upperHalf, int* band) const;
  HRESULT BandToGroup(int band, int* group) const;
  // Only index 1 gives 129; every other value, 0 included, gives 65. Loops over bands should ask
  // here and not use kMaxBandsHx850, which is the room and not the count.
  int BandCount() const { return state_.SampleRateIndex == 1 ? 129 : 65; }

  // What the tests and the graph models read.
  bool Initialised() const { return initialised_; }
  bool LevelFlag() const { return levelFlag_; }
  int HybridValue() const { return hybrid_; }
  int SecondValue() const { return second_; }
  int IAmbitGraphType() const { return iAmbitGraphType_; }
  double LivePolarWeight() const { return livePolarWeight_; }
  int GroupCount() const { return groupCount_; }
  // Follows layout_ without a null check, so the pointer must be set from construction on.
  const PageLayoutHx850& Layout() const { return *layout_; }
  const std::vector<int>& ExtraPages() const { return extraPages_; }
  const int* PageReadFlags() const { return pageReadFlags_; }
  const double* ReferenceOffsets() const { return referenceOffsets_; }
  // n must be 0 to 4 and is not checked. The result is null for a table that has not been set.
  TransducerTable Table(int n) const { return tables_[n]; }
  bool DefaultTable2() const { return defaultTable2_; }
  // n must be 0 to 2 and is not checked. The pointer leads to kGraphPointsHx850 values inside the
  // layer, so a caller that keeps it sees later changes.
  const double* Spectrum(int n) const { return spectra_[n].data(); }
  int GraphFrequencyCount() const { return static_cast<int>(graphFrequencies_.size()); }
  // Returns the stored record itself, so values cached through the reference are there for the
  // next curve. The index is not checked against GraphFrequencyCount(), and the reference must not
  // be kept once the list is set anew, since the vector may move its records.
  GraphFrequencyRecord& GraphFrequency(int i) { return graphFrequencies_[i]; }
  // The live state and not a copy: a write through it takes effect at once, for example on
  // BandCount() when SampleRateIndex changes.
  PalStateHx850& State() { return state_; }
  int ScratchEntryCount() const { return scratchCount_; }
  // When false, an earlier image's page is found only at its own position.
  void SetEarlierImageSearch(bool on) { earlierImageSearch_ = on; }

  // Where the device pauses are slept; the process clock unless set.
  void SetDeviceClock(kwo::DeviceClock* clock) { clock_ = clock; }
  // The tone the generator plays on hybrid 35 (Hz, dB); 0 Hz and 0 dB at first.
  void SetToneSettings(int frequencyHz, int levelDb) {
    toneFrequency_ = frequencyHz;
    toneLevel_ = levelDb;
  }
  int PrivacyCode() const { return privacyCode_; }

  // Device pieces.
  HRESULT ReadNoisePage(IProgrammer2* programmer, EarConstants ear, std::uint8_t* page) const;
  HRESULT WriteNoiseStimulus(IProgrammer2* programmer, EarConstants ear, const std::uint8_t* page,
                             const FilterSectionHx850* sections) const;
  // The page is the caller's buffer and may be altered here, whereas WriteNoiseStimulus() only
  // reads the one it is given.
  HRESULT StopNoiseStimulus(IProgrammer2* programmer, EarConstants ear, std::uint8_t* page) const;
  HRESULT FlushFeedbackPathBlocks(IProgrammer2* programmer, EarConstants ear, int first) const;
  // Not const, unlike the noise functions above, because the bit's earlier value has to be kept in
  // the layer between taking hold and restoring.
  HRESULT HoldConfigBit0(IProgrammer2* programmer, EarConstants ear, LONG restore);
  HRESULT HoldConfigBit83(IProgrammer2* programmer, EarConstants ear, LONG restore);
  // Pages of 32 bytes; words with room for 186 (ring) or 6 per page.
  HRESULT ParseLogRing(const std::uint8_t* pages, LONG* words, LONG* count, VARIANT_BOOL* corrupted,
                       LONG* counters) const;
  // Three pages, for example, are 96 bytes of input and need room for 18 words. The caller
  // provides that room, as no size is passed for it.
  HRESULT ParseLogPages(const std::uint8_t* pages, int pageCount, LONG* words, LONG* count,
                        VARIANT_BOOL* corrupted) const;

 private:
  HRESULT CreateMemoryOfKind(int kind, bool withParameters, IMemory** out) const;
  // The shared worker of the two functions for bits 0 and 83. Each passes its own place for the
  // saved value, so holding one bit does not disturb what is kept for the other.
  HRESULT HoldConfigBit(IProgrammer2* programmer, EarConstants ear, LONG restore, int bit, int* saved);
  HRESULT StimulateOne(IProgrammer2* programmer, EarConstants ear, std::uint8_t* page, int band, int level) const;
  // Waits on clock_, or on the process clock when none is set. The privacy operations call it
  // between ReadEx() and taking the answer, and that order must be kept so that the device has
  // time to respond.
  void Pause(DWORD milliseconds) const;
  // Being const, it can only report that Init() has not been done; it cannot make up for it.
  HRESULT RequireInit() const;

  com::ComPtr<ICore> core_;
  com::ComPtr<IControllerInfo> controllerInfo_;
  // When the default is in use, the pointer for table 2 leads in here. Anything that makes the
  // vector grow or refills it can move the numbers, so that pointer must then be set again.
  std::vector<double> buffer_;  // the default table 2
  // Bare pointers, not owned. Tables supplied by a caller must stay alive and in place for as long
  // as the layer may look something up in them.
  TransducerTable tables_[kTransducerTablesHx850] = {};
  bool defaultTable2_ = false;
  double referenceOffsets_[4] = {};
  std::array<std::array<double, kGraphPointsHx850>, 3> spectra_{};
  std::array<GraphFrequencyRecord, kGraphPointsHx850> spectrumPoints_{};
  std::vector<GraphFrequencyRecord> graphFrequencies_;
  // Selects between device kinds: 33 goes with seven fitting pages and the ring log, 35 with
  // eleven and the log pages of six slots. The starting 0 matches neither. It is not the
  // "HybridID" that the privacy operations read from the part, which has values such as 11 and 12.
  int hybrid_ = 0;
  int second_ = 0;
  int iAmbitGraphType_ = 0;
  double livePolarWeight_ = 0.0;
  int groupCount_ = 7;
  LONG logLength_ = 125;
  // The braces do not run PalStateHx850::Reset(). Its values, such as the SampleRateIndex of 1
  // that makes BandCount() give 129, are in place once that has been called.
  PalStateHx850 state_{};
  int sourceInputType_ = 0;
  bool levelFlag_ = false;
  std::vector<int> extraPages_;
  struct ScratchEntry {
    int Bytes = 0;
    int Page = 0;
  };
  // A fixed array, so at most eight pages can be described. Entries from scratchCount_ on are not
  // in use.
  ScratchEntry scratch_[kScratchEntriesHx850] = {};
  int scratchCount_ = 0;
  bool scratchReady_ = false;
  bool initialised_ = false;
  // Sized for the larger layout; with the smaller one the last five flags belong to no entry.
  int pageReadFlags_[kLayoutEntriesHx850];
  const PageLayoutHx850* layout_;
  bool earlierImageSearch_ = true;
  // Not owned. Null stands for the process clock, and a clock that was set must outlive its use
  // here.
  kwo::DeviceClock* clock_ = nullptr;
  int privacyCode_ = 0;  // 0: not read
  // One saved value per bit, not per ear. A hold must be restored on one ear before the same bit
  // is held on the other.
  int savedBit0_ = 0;
  int savedBit83_ = 0;
  int toneFrequency_ = 0;
  int toneLevel_ = 0;
};

}  // namespace hx850
