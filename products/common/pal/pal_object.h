// The chip abstraction layer object of one product: it knows the processor's
// memory layout, encodes and decodes its pages, lays out memories and
// requests for the programmer, computes channel and graph values and runs the
// device operations. The product-model adaptor creates one with CreatePal,
// owns it and reaches it only through CPalBase.
//
// Where the operations live (all are members of CPal):
//   internal/pal_object.cpp     creation, Init, pages added, source-input and
//                               calibration flags, layer state, page codec
//   internal/memory_ops.cpp     memories, scratch, device context, spectra,
//                               configuration checks, graph models, gains
//   internal/device_ops.cpp     device requests: identity and versions,
//                               program words, live value, parameter spaces,
//                               reset, directional-microphone freeze
//   internal/device_extras.cpp  tone generator, level detectors, volume
//                               control level, mute and fade
//   internal/indicators.cpp     acoustic indicators
//   internal/data_log.cpp       the device's data log and its hold-page bits
//   internal/noise_stimulus.cpp band-noise stimuli
//   internal/feedback_path.cpp  the feedback-path read
//   internal/trimmer_levels.cpp the trimmer levels
//   internal/lut_tables.cpp     look-up and trimmer definition tables
//   internal/device_tables.cpp  device table transfer
//   internal/trimmer_config.cpp trimmer configuration on the device, switches,
//                               digital volume control
//   internal/otp_patches.cpp    one-time-programmable write enable
// A file that answers E_NOTIMPL holds operations still to be built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/object.h"
#include "pal_codec.h"
#include "pal_records.h"
#include "qel/core.h"
#include "qel/datalog.h"
#include "qel/programmers.h"

namespace kwo {
class DeviceClock;
}

namespace pal {

// Made by CreateGraphModel; owned by the graph object that asked for it.
class CGraphModel;
// The response, gain and scratch state behind the memory and graph operations.
struct PalWorkState;
struct MemoryContext;
// Trimmer tables: one record per trimmer, and what a device read gives back
// (pal_tables.h).
struct TrimmerRecord;
struct TrimmerAssignmentRecord;

// Controller of every product of this library.
inline constexpr char16_t kControllerName[] = u"KC101";
inline constexpr int kMaxAddedPages = 19;

class CPalBase {
 public:
  virtual ~CPalBase() = default;

  // Life cycle and pages.
  virtual HRESULT Init(ICore* core, int kind) = 0;
  virtual HRESULT AfterInit() = 0;
  virtual HRESULT AddPage(int page) = 0;

  // Input spectra and graphs. A transducer curve is n, then n pairs of
  // frequency (Hz) and value (dB); null when absent.
  virtual HRESULT SetupFrequencies(const double* curveA, const double* curveB, const double* curve2,
                                   const double* curve3, const double* curve4) = 0;
  virtual HRESULT SetupFrequenciesShort(const double* curveA, const double* curve3, const double* curve4) = 0;
  virtual HRESULT SetSourceInputType(InputTypeConstants type) = 0;
  virtual HRESULT SetSourceInputFlag(int flag) = 0;
  virtual HRESULT GetSourceInputType(InputTypeConstants* type) = 0;
  virtual HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModel>* model) = 0;
  virtual HRESULT SetGraphFrequencies(LONG n, const double* frequencies) = 0;
  virtual HRESULT SetGraphFrequenciesSafe(SAFEARRAY** frequencies, LONG n) = 0;
  virtual HRESULT SetiAmbitGraphType(int type) = 0;

  // Memories.
  virtual HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** tracking,
                                        PalParams& record, IMemory** memory) = 0;
  virtual HRESULT SetControllerMemoryEx(IMemory* memory, PalParams& record) = 0;
  virtual HRESULT DecodeControllerMemory(IMemory* memory, PalParams& record) = 0;
  virtual HRESULT LayOutChannels(PalParams& record) = 0;
  virtual HRESULT GetFull(MemoryConstants type, IMemory** memory) = 0;

  // Device values, tone, level detectors, log, noise, versions, feedback path, indicators.
  virtual HRESULT ReadDeviceValue(IProgrammer2* programmer, EarConstants ear, double* value) = 0;
  virtual HRESULT WriteDeviceValue(IProgrammer2* programmer, EarConstants ear, double value) = 0;
  virtual HRESULT EnableToneGenerator(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enabled) = 0;
  virtual HRESULT SetupToneGenerator(double amplitude, double frequency) = 0;
  virtual HRESULT ReadVCLevel(IProgrammer2* programmer, EarConstants ear, double* value) = 0;
  virtual HRESULT ReadLevelDetectors(IProgrammer2* programmer, EarConstants ear, LONG max, double* data,
                                     LONG* actual) = 0;
  virtual HRESULT ReadLevelDetectorsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data) = 0;
  virtual HRESULT ReadLog(IProgrammer2* programmer, EarConstants ear, LONG max, LONG* memoryCount, LONG* actual,
                          VARIANT_BOOL* corrupted, IDataLog** log) = 0;
  virtual HRESULT ReadLogSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data,
                              VARIANT_BOOL* corrupted, IDataLog** log) = 0;
  virtual HRESULT ResetLog(IProgrammer2* programmer, EarConstants ear) = 0;
  virtual HRESULT SetLogLength(LONG length) = 0;
  virtual HRESULT GetLogLength(LONG* length) = 0;
  virtual HRESULT StimulateNoise(IProgrammer2* programmer, EarConstants ear, int centreFrequency, int level,
                                 int duration) = 0;
  virtual HRESULT StimulateNoiseMultiple(IProgrammer2* programmer, EarConstants ear, LONG n,
                                         const int* centreFrequencies, const int* levels, int duration) = 0;
  virtual HRESULT StimulateNoiseMultipleSafe(IProgrammer2* programmer, EarConstants ear, SAFEARRAY** centreFrequencies,
                                             SAFEARRAY** levels, int duration, LONG n) = 0;
  // The chip's name (length - 1 characters and a zero) and version.
  virtual HRESULT ReadChipVersion(IProgrammer2* programmer, EarConstants ear, char* name, int length, int* major,
                                  int* minor, int* revision) = 0;
  virtual HRESULT ReadFirmwareID(IProgrammer2* programmer, EarConstants ear, BSTR* id) = 0;
  virtual HRESULT ReadSWIntVersion(IProgrammer2* programmer, EarConstants ear, int* version) = 0;
  virtual HRESULT ReadFBPath(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, LONG* path,
                             LONG* actual) = 0;
  virtual HRESULT ReadFBPathSafe(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, SAFEARRAY** path) = 0;
  virtual HRESULT GetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG max, double* frequency,
                               LONG* amplitude, LONG* start, LONG* end, LONG* decay, LONG* actual, VARIANT_BOOL* faded,
                               int* totalDuration) = 0;
  virtual HRESULT GetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, LONG max,
                                   SAFEARRAY** frequency, SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end,
                                   SAFEARRAY** decay, VARIANT_BOOL* faded, int* totalDuration) = 0;
  virtual HRESULT SetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG n, const double* frequency,
                               const int* amplitude, const int* start, const int* end, const int* decay,
                               VARIANT_BOOL faded, int totalDuration) = 0;
  virtual HRESULT SetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency,
                                   SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                                   VARIANT_BOOL faded, int totalDuration, LONG n) = 0;
  virtual HRESULT GetIndicator2(IProgrammer2* programmer, EarConstants ear, int index, LONG max, double* frequency,
                                int* amplitude, LONG* toneLength, LONG* silenceLength, LONG* actual) = 0;
  virtual HRESULT GetIndicator2Safe(IProgrammer2* programmer, EarConstants ear, int index, LONG max,
                                    SAFEARRAY** frequency, int* amplitude, SAFEARRAY** toneLength,
                                    SAFEARRAY** silenceLength) = 0;
  virtual HRESULT SetIndicator2(IProgrammer2* programmer, EarConstants ear, int index, LONG n, const double* frequency,
                                int amplitude, const int* toneLength, const int* silenceLength) = 0;
  virtual HRESULT SetIndicator2Safe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency,
                                    int amplitude, SAFEARRAY** toneLength, SAFEARRAY** silenceLength, LONG n) = 0;
  virtual HRESULT PlayIndicator(IProgrammer2* programmer, EarConstants ear, int index) = 0;
  virtual HRESULT FadeOutAudio(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enable) = 0;

  virtual HRESULT SetLivePolarPlotParams(IProgrammer2* programmer, EarConstants ear) = 0;
  virtual HRESULT DisableVCCalibrationAdjustments(int flag) = 0;

  // Look-up tables, trimmers, switches and levels.
  virtual HRESULT InitializeLUTs(LONG pairs) = 0;
  virtual HRESULT AddLUT(LONG id, const PalParams* records, LONG count, const PalParams& base) = 0;
  virtual HRESULT FindLUTIndex(LONG key, LONG* index) = 0;
  virtual HRESULT GetLUTDefinitions(LONG max, LONG* data, LONG* actual) = 0;
  virtual HRESULT GetLUTDefinitionsSafe(LONG max, SAFEARRAY** data) = 0;
  virtual HRESULT GetTrimmerDefinitions(LONG count, const TrimmerRecord* records, LONG max, LONG* data,
                                        LONG* actual) = 0;
  virtual HRESULT GetTrimmerDefinitionsSafe(LONG count, const TrimmerRecord* records, LONG max, SAFEARRAY** data) = 0;
  virtual HRESULT SetExistingTableDefinitions(LONG lutCount, const LONG* lutData, LONG trimmerCount,
                                              const LONG* trimmerData) = 0;
  virtual HRESULT SetExistingTableDefinitionsSafe(SAFEARRAY** lutData, SAFEARRAY** trimmerData, LONG lutCount,
                                                  LONG trimmerCount) = 0;
  virtual HRESULT ProgramTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, int verify, LONG count,
                                            const TrimmerRecord* records) = 0;
  virtual HRESULT VerifyTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, LONG count,
                                           const TrimmerRecord* records) = 0;
  virtual HRESULT IsConfigured(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL* configured) = 0;
  virtual HRESULT ReadTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, int readValues, LONG count,
                                         TrimmerAssignmentRecord* records) = 0;
  virtual HRESULT CalculateTableUpdates(IProgrammer2* programmer, EarConstants ear) = 0;
  virtual HRESULT ClearTrimmerAssignments(IProgrammer2* programmer, EarConstants ear) = 0;
  virtual HRESULT IsParameterSpaceBlank(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL* blank) = 0;
  virtual HRESULT EnableMMI(IProgrammer2* programmer, EarConstants ear, int enable, int second) = 0;
  virtual HRESULT ReadTrimmerLevels(IProgrammer2* programmer, EarConstants ear, LONG max, LONG* levels,
                                    LONG* actual) = 0;
  virtual HRESULT ReadTrimmerLevelsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** levels) = 0;
  virtual HRESULT ReadDVCLevel(IProgrammer2* programmer, EarConstants ear, LONG* value) = 0;
  virtual HRESULT WriteDVCLevel(IProgrammer2* programmer, EarConstants ear, const LONG* value) = 0;
  virtual HRESULT ResetDevice(IProgrammer2* programmer, EarConstants ear) = 0;

  // Gain configuration.
  virtual HRESULT SetMaximumWDRCGain(PalParams& record) = 0;
  virtual HRESULT ClearMaximumWDRCGain() = 0;

  virtual HRESULT EnableOTPWrites(IProgrammer2* programmer, EarConstants ear) = 0;

  // Device reads and writes.
  virtual HRESULT ReadAlgVersion(IProgrammer2* programmer, EarConstants ear, int* major, int* minor) = 0;
  virtual HRESULT ReadMemNo(IProgrammer2* programmer, EarConstants ear, int* memory) = 0;
  virtual HRESULT ReadPrivacyCode(IProgrammer2* programmer, EarConstants ear) = 0;
  virtual HRESULT BurnPrivacyCode(IProgrammer2* programmer, EarConstants ear) = 0;
  virtual HRESULT EnableADMFreeze(IProgrammer2* programmer, EarConstants ear, int enable) = 0;
  virtual HRESULT MoveParameterSpace(IProgrammer2* programmer, EarConstants ear, SHORT space) = 0;
  virtual HRESULT GetParameterSpaceStatus(IProgrammer2* programmer, EarConstants ear, SHORT* spaces, SHORT* current,
                                          SHORT* changesRemaining) = 0;
  virtual HRESULT ReadSpaceByte(IProgrammer2* programmer, EarConstants ear, int* value) = 0;

  // Scratch memory and device context.
  virtual HRESULT InitScratch(LONG length, int pageCount, const int* pages) = 0;
  virtual HRESULT ScratchArrayToMemory(LONG n, const uint8_t* data, IMemory** memory) = 0;
  virtual HRESULT MemoryToScratchArray(IMemory* memory, LONG max, uint8_t* data, LONG* actual) = 0;
  virtual HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** memory) = 0;
  virtual HRESULT MemoryToScratchArraySafe(IMemory* memory, LONG max, SAFEARRAY** data) = 0;
  virtual HRESULT SetDeviceContext(const int* programPages, const int* controlPages, int reserved, int wideBandwidth,
                                   int deviceOption) = 0;

  virtual HRESULT SetModelVariant(int variant) = 0;
  virtual HRESULT Mute(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL mute) = 0;

  // The layer's own PalState, in place; it lives as long as the layer.
  virtual HRESULT GetPalState(PalState** state) = 0;
  virtual HRESULT GetStateBlock(PalState** state) = 0;
};

// A new layer: E_OUTOFMEMORY when it cannot be allocated.
HRESULT CreatePal(std::unique_ptr<CPalBase>* pal);

class CPal final : public CPalBase {
 public:
  CPal();
  ~CPal() override;

  HRESULT Init(ICore* core, int kind) override;
  HRESULT AfterInit() override;
  HRESULT AddPage(int page) override;

  HRESULT SetupFrequencies(const double* curveA, const double* curveB, const double* curve2, const double* curve3,
                           const double* curve4) override;
  HRESULT SetupFrequenciesShort(const double* curveA, const double* curve3, const double* curve4) override;
  HRESULT SetSourceInputType(InputTypeConstants type) override;
  HRESULT SetSourceInputFlag(int flag) override;
  HRESULT GetSourceInputType(InputTypeConstants* type) override;
  HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModel>* model) override;
  HRESULT SetGraphFrequencies(LONG n, const double* frequencies) override;
  HRESULT SetGraphFrequenciesSafe(SAFEARRAY** frequencies, LONG n) override;
  HRESULT SetiAmbitGraphType(int type) override;

  HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** tracking, PalParams& record,
                                IMemory** memory) override;
  HRESULT SetControllerMemoryEx(IMemory* memory, PalParams& record) override;
  HRESULT DecodeControllerMemory(IMemory* memory, PalParams& record) override;
  HRESULT LayOutChannels(PalParams& record) override;
  HRESULT GetFull(MemoryConstants type, IMemory** memory) override;

  HRESULT ReadDeviceValue(IProgrammer2* programmer, EarConstants ear, double* value) override;
  HRESULT WriteDeviceValue(IProgrammer2* programmer, EarConstants ear, double value) override;
  HRESULT EnableToneGenerator(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enabled) override;
  HRESULT SetupToneGenerator(double amplitude, double frequency) override;
  HRESULT ReadVCLevel(IProgrammer2* programmer, EarConstants ear, double* value) override;
  HRESULT ReadLevelDetectors(IProgrammer2* programmer, EarConstants ear, LONG max, double* data, LONG* actual) override;
  HRESULT ReadLevelDetectorsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data) override;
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
  HRESULT ReadChipVersion(IProgrammer2* programmer, EarConstants ear, char* name, int length, int* major, int* minor,
                          int* revision) override;
  HRESULT ReadFirmwareID(IProgrammer2* programmer, EarConstants ear, BSTR* id) override;
  HRESULT ReadSWIntVersion(IProgrammer2* programmer, EarConstants ear, int* version) override;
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
  HRESULT GetIndicator2(IProgrammer2* programmer, EarConstants ear, int index, LONG max, double* frequency,
                        int* amplitude, LONG* toneLength, LONG* silenceLength, LONG* actual) override;
  HRESULT GetIndicator2Safe(IProgrammer2* programmer, EarConstants ear, int index, LONG max, SAFEARRAY** frequency,
                            int* amplitude, SAFEARRAY** toneLength, SAFEARRAY** silenceLength) override;
  HRESULT SetIndicator2(IProgrammer2* programmer, EarConstants ear, int index, LONG n, const double* frequency,
                        int amplitude, const int* toneLength, const int* silenceLength) override;
  HRESULT SetIndicator2Safe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency, int amplitude,
                            SAFEARRAY** toneLength, SAFEARRAY** silenceLength, LONG n) override;
  HRESULT PlayIndicator(IProgrammer2* programmer, EarConstants ear, int index) override;
  HRESULT FadeOutAudio(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enable) override;

  HRESULT SetLivePolarPlotParams(IProgrammer2* programmer, EarConstants ear) override;
  HRESULT DisableVCCalibrationAdjustments(int flag) override;

  HRESULT InitializeLUTs(LONG pairs) override;
  HRESULT AddLUT(LONG id, const PalParams* records, LONG count, const PalParams& base) override;
  HRESULT FindLUTIndex(LONG key, LONG* index) override;
  HRESULT GetLUTDefinitions(LONG max, LONG* data, LONG* actual) override;
  HRESULT GetLUTDefinitionsSafe(LONG max, SAFEARRAY** data) override;
  HRESULT GetTrimmerDefinitions(LONG count, const TrimmerRecord* records, LONG max, LONG* data, LONG* actual) override;
  HRESULT GetTrimmerDefinitionsSafe(LONG count, const TrimmerRecord* records, LONG max, SAFEARRAY** data) override;
  HRESULT SetExistingTableDefinitions(LONG lutCount, const LONG* lutData, LONG trimmerCount,
                                      const LONG* trimmerData) override;
  HRESULT SetExistingTableDefinitionsSafe(SAFEARRAY** lutData, SAFEARRAY** trimmerData, LONG lutCount,
                                          LONG trimmerCount) override;
  HRESULT ProgramTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, int verify, LONG count,
                                    const TrimmerRecord* records) override;
  HRESULT VerifyTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, LONG count,
                                   const TrimmerRecord* records) override;
  HRESULT IsConfigured(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL* configured) override;
  HRESULT ReadTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, int readValues, LONG count,
                                 TrimmerAssignmentRecord* records) override;
  HRESULT CalculateTableUpdates(IProgrammer2* programmer, EarConstants ear) override;
  HRESULT ClearTrimmerAssignments(IProgrammer2* programmer, EarConstants ear) override;
  HRESULT IsParameterSpaceBlank(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL* blank) override;
  HRESULT EnableMMI(IProgrammer2* programmer, EarConstants ear, int enable, int second) override;
  HRESULT ReadTrimmerLevels(IProgrammer2* programmer, EarConstants ear, LONG max, LONG* levels, LONG* actual) override;
  HRESULT ReadTrimmerLevelsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** levels) override;
  HRESULT ReadDVCLevel(IProgrammer2* programmer, EarConstants ear, LONG* value) override;
  HRESULT WriteDVCLevel(IProgrammer2* programmer, EarConstants ear, const LONG* value) override;
  HRESULT ResetDevice(IProgrammer2* programmer, EarConstants ear) override;

  HRESULT SetMaximumWDRCGain(PalParams& record) override;
  HRESULT ClearMaximumWDRCGain() override;

  HRESULT EnableOTPWrites(IProgrammer2* programmer, EarConstants ear) override;

  HRESULT ReadAlgVersion(IProgrammer2* programmer, EarConstants ear, int* major, int* minor) override;
  HRESULT ReadMemNo(IProgrammer2* programmer, EarConstants ear, int* memory) override;
  HRESULT ReadPrivacyCode(IProgrammer2* programmer, EarConstants ear) override;
  HRESULT BurnPrivacyCode(IProgrammer2* programmer, EarConstants ear) override;
  HRESULT EnableADMFreeze(IProgrammer2* programmer, EarConstants ear, int enable) override;
  HRESULT MoveParameterSpace(IProgrammer2* programmer, EarConstants ear, SHORT space) override;
  HRESULT GetParameterSpaceStatus(IProgrammer2* programmer, EarConstants ear, SHORT* spaces, SHORT* current,
                                  SHORT* changesRemaining) override;
  HRESULT ReadSpaceByte(IProgrammer2* programmer, EarConstants ear, int* value) override;

  HRESULT InitScratch(LONG length, int pageCount, const int* pages) override;
  HRESULT ScratchArrayToMemory(LONG n, const uint8_t* data, IMemory** memory) override;
  HRESULT MemoryToScratchArray(IMemory* memory, LONG max, uint8_t* data, LONG* actual) override;
  HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** memory) override;
  HRESULT MemoryToScratchArraySafe(IMemory* memory, LONG max, SAFEARRAY** data) override;
  HRESULT SetDeviceContext(const int* programPages, const int* controlPages, int reserved, int wideBandwidth,
                           int deviceOption) override;

  HRESULT SetModelVariant(int variant) override;
  HRESULT Mute(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL mute) override;

  HRESULT GetPalState(PalState** state) override;
  HRESULT GetStateBlock(PalState** state) override;

  // Where the layer waits (stimulus lengths, the pauses between stimuli and
  // after a log reset); null for real time. The clock must outlive the layer.
  void SetDeviceClock(kwo::DeviceClock* clock) { clock_ = clock; }
  // 0 for 16000 Hz, any other value 32000 Hz; the product set-up gives it
  // through SetDeviceContext.
  void SetSampleRateIndex(int index) { sampleRateIndex_ = index; }
  // The chip clock in Hz that the tone generator's frequency code divides by:
  // the record's clock rate (PalState::ClockRate).
  void SetClockFrequency(float hertz) { state_.ClockRate = hertz; }
  // What SetupToneGenerator keeps for the next enable.
  int ToneLevelCode() const { return toneLevelCode_; }
  int ToneFrequencyCode() const { return toneFrequencyCode_; }
  // The software interface version the last log read found.
  int SWInterfaceVersion() const { return swInterfaceVersion_; }

  // The configuration page's bit 0 or bit 83: flag 0 keeps the bit and
  // clears it on the device; any other flag sets it again when it was set.
  HRESULT HoldPageBit0(IProgrammer2* programmer, EarConstants ear, int flag);
  HRESULT HoldPageBit83(IProgrammer2* programmer, EarConstants ear, int flag);
  // The log words of count ring pages (32 bytes each) whose checksums hold,
  // in page and entry order; corrupted is -1 when a page was dropped.
  HRESULT DecodeLogPages(const uint8_t* pages, int count, uint32_t* words, int* wordCount,
                         VARIANT_BOOL* corrupted) const;
  // The stimulus and tinnitus control page (RAM page 524).
  HRESULT ReadStimulusPage(IProgrammer2* programmer, EarConstants ear, uint8_t* page);
  // The stimulus page and four filter sections, then audio on; and audio off,
  // then the page with its mode cleared.
  HRESULT StartStimulus(IProgrammer2* programmer, EarConstants ear, const uint8_t* page, const FilterSection* sections);
  HRESULT StopStimulus(IProgrammer2* programmer, EarConstants ear, uint8_t* page);
  // Reads and drops the feedback-path pages after page `sequence`, so that the
  // next read starts at page 1.
  HRESULT DrainFBPathPages(IProgrammer2* programmer, EarConstants ear, int sequence);

  // Device tables (0: trimmer table, 1: look-up table) as 20-bit words. A
  // write ends with the table command and waits until the device takes it.
  HRESULT WriteDeviceTable(IProgrammer2* programmer, EarConstants ear, int verify, int table, LONG n,
                           const LONG* words);
  HRESULT ReadDeviceTable(IProgrammer2* programmer, EarConstants ear, int table, LONG first, LONG n, LONG* words);
  HRESULT ReadDeviceTableBytes(IProgrammer2* programmer, EarConstants ear, int table, LONG n, std::vector<BYTE>* bytes);
  // Nothing to check: a written table is confirmed by the status poll.
  HRESULT VerifyDeviceTable(IProgrammer2*, EarConstants, int, LONG, const LONG*) { return S_OK; }

  // The configured flag of page 27 (1 after programming, 0 after clearing),
  // read, changed and burnt.
  HRESULT WriteConfiguredFlag(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL verify, bool set);

  // Where the one-time-programmable patch images are looked up: the
  // toolkit folder's "otp" folder unless set.
  void SetPatchFolder(std::string folder) { patchFolder_ = std::move(folder); }
  std::string PatchFolder() const;

  // Look-up table storage and the adoption of existing tables.
  HRESULT StoreLUT(LONG key, LONG n, const LONG* values);
  static HRESULT SearchLUTDirectory(LONG key, LONG pairs, const LONG* directory, LONG* index);
  HRESULT AdoptExistingTables();
  // Takes tables read from a device or given by the caller, refusing ones
  // whose layout would lead a walk outside them (message 73).
  HRESULT AdoptTables(std::vector<LONG> lut, std::vector<LONG> trimmer);
  LONG LutCapacity() const { return lutCapacity_; }
  LONG LutCount() const { return lutCount_; }
  LONG LutNextFree() const { return lutNextFree_; }
  bool HasLutTable() const { return !lutTable_.empty(); }
  bool ExistingTables() const { return existingTables_; }
  // The record as a device would take it: gains configured, filters checked.
  HRESULT PrepareRecord(PalParams& record);

  // Program words from device word address start, in blocks by link; the
  // one-time-programmable write enable hands over its patches through it.
  HRESULT WriteProgramWords(IProgrammer2* programmer, EarConstants ear, SHORT header, LONG start, const LONG* words,
                            LONG count);

  // The page codec under this layer's kind, state and reported kind.
  void EncodePage(int page, PalParams& record, uint8_t* out);
  void DecodePage(int page, PalParams& record, int byteCount, const uint8_t* in);

  bool Initialised() const { return initialised_; }
  int Kind() const { return kind_; }
  int StoredKind() const { return storedKind_; }
  bool SourceInputFlag() const { return sourceInputFlag_; }
  bool VcCalibrationDisabled() const { return vcCalibrationDisabled_; }
  int AddedPageCount() const { return addedPageCount_; }
  int AddedPage(int i) const { return addedPages_[i]; }
  IControllerInfo* ControllerInfo() const { return controllerInfo_.Get(); }
  // Page-table slots of this layer's kind.
  bool SlotSkipped(int slot) const { return skipped_[slot]; }

 private:
  com::ComPtr<ICore> core_;
  com::ComPtr<IControllerInfo> controllerInfo_;
  bool initialised_ = false;
  int kind_ = 0;
  // The kind control page Y reports; -1 until one is read.
  int storedKind_ = -1;
  PalState state_;

  InputTypeConstants sourceInputType_ = fINPUT_SINE;
  bool sourceInputFlag_ = false;
  bool vcCalibrationDisabled_ = false;

  bool skipped_[kPageSlots] = {};
  uint8_t expectedPage_[kPageSlots] = {};
  int addedPages_[kMaxAddedPages] = {};
  int addedPageCount_ = 0;

  // Values the device operations keep between calls.
  int sampleRateIndex_ = 0;
  LONG logLength_ = 125;
  int swInterfaceVersion_ = 0;
  int toneLevelCode_ = 0;
  int toneFrequencyCode_ = 0;
  int savedConfigBitA_ = 0;
  int savedConfigBitB_ = 0;
  kwo::DeviceClock* clock_ = nullptr;
  kwo::DeviceClock& Clock() const;
  HRESULT HoldPageBit(IProgrammer2* programmer, EarConstants ear, int flag, int bit, int& saved);
  HRESULT PlayNoise(IProgrammer2* programmer, EarConstants ear, uint8_t* page, int centre, int level);

  std::string patchFolder_;
  // The trimmer configuration being built; an empty table is absent.
  std::vector<LONG> lutTable_;
  LONG lutCapacity_ = 0;
  LONG lutCount_ = 0;
  LONG lutNextFree_ = 0;
  bool existingTables_ = false;
  std::vector<LONG> existingLut_;
  std::vector<LONG> existingTrimmer_;
  HRESULT BuildTrimmerTable(LONG count, const TrimmerRecord* records, std::vector<LONG>& table, LONG* used);

  // Response, graph and gain working values.
  int modelVariant_ = 0;
  int iAmbitGraphType_ = 0;
  // Made on first use; shared so that this header needs only its name.
  std::shared_ptr<PalWorkState> work_;
  // The state, bound to this layer's kind and flags.
  PalWorkState& Work();
  struct MemoryContext Context();
};

}  // namespace pal
