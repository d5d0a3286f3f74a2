// Tone generator, level detectors, data log, noise stimuli, feedback path,
// indicators and muting.
// Still to be built: each answers E_NOTIMPL.
#include "pal_object.h"

namespace pal {

HRESULT CPal::EnableToneGenerator(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enabled) {
  return E_NOTIMPL;
}
HRESULT CPal::SetupToneGenerator(double amplitude, double frequency) { return E_NOTIMPL; }
HRESULT CPal::ReadVCLevel(IProgrammer2* programmer, EarConstants ear, double* value) { return E_NOTIMPL; }
HRESULT CPal::ReadLevelDetectors(IProgrammer2* programmer, EarConstants ear, LONG max, double* data, LONG* actual) {
  return E_NOTIMPL;
}
HRESULT CPal::ReadLevelDetectorsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data) {
  return E_NOTIMPL;
}
HRESULT CPal::ReadLog(IProgrammer2* programmer, EarConstants ear, LONG max, LONG* memoryCount, LONG* actual,
                      VARIANT_BOOL* corrupted, IDataLog** log) {
  return E_NOTIMPL;
}
HRESULT CPal::ReadLogSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data,
                          VARIANT_BOOL* corrupted, IDataLog** log) {
  return E_NOTIMPL;
}
HRESULT CPal::ResetLog(IProgrammer2* programmer, EarConstants ear) { return E_NOTIMPL; }
HRESULT CPal::SetLogLength(LONG length) { return E_NOTIMPL; }
HRESULT CPal::GetLogLength(LONG* length) { return E_NOTIMPL; }
HRESULT CPal::StimulateNoise(IProgrammer2* programmer, EarConstants ear, int centreFrequency, int level, int duration) {
  return E_NOTIMPL;
}
HRESULT CPal::StimulateNoiseMultiple(IProgrammer2* programmer, EarConstants ear, LONG n, const int* centreFrequencies,
                                     const int* levels, int duration) {
  return E_NOTIMPL;
}
HRESULT CPal::StimulateNoiseMultipleSafe(IProgrammer2* programmer, EarConstants ear, SAFEARRAY** centreFrequencies,
                                         SAFEARRAY** levels, int duration, LONG n) {
  return E_NOTIMPL;
}
HRESULT CPal::ReadFBPath(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, LONG* path, LONG* actual) {
  return E_NOTIMPL;
}
HRESULT CPal::ReadFBPathSafe(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, SAFEARRAY** path) {
  return E_NOTIMPL;
}
HRESULT CPal::GetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG max, double* frequency,
                           LONG* amplitude, LONG* start, LONG* end, LONG* decay, LONG* actual, VARIANT_BOOL* faded,
                           int* totalDuration) {
  return E_NOTIMPL;
}
HRESULT CPal::GetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, LONG max, SAFEARRAY** frequency,
                               SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                               VARIANT_BOOL* faded, int* totalDuration) {
  return E_NOTIMPL;
}
HRESULT CPal::SetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG n, const double* frequency,
                           const int* amplitude, const int* start, const int* end, const int* decay, VARIANT_BOOL faded,
                           int totalDuration) {
  return E_NOTIMPL;
}
HRESULT CPal::SetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency,
                               SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                               VARIANT_BOOL faded, int totalDuration, LONG n) {
  return E_NOTIMPL;
}
HRESULT CPal::GetIndicator2(IProgrammer2* programmer, EarConstants ear, int index, LONG max, double* frequency,
                            int* amplitude, LONG* toneLength, LONG* silenceLength, LONG* actual) {
  return E_NOTIMPL;
}
HRESULT CPal::GetIndicator2Safe(IProgrammer2* programmer, EarConstants ear, int index, LONG max, SAFEARRAY** frequency,
                                int* amplitude, SAFEARRAY** toneLength, SAFEARRAY** silenceLength) {
  return E_NOTIMPL;
}
HRESULT CPal::SetIndicator2(IProgrammer2* programmer, EarConstants ear, int index, LONG n, const double* frequency,
                            int amplitude, const int* toneLength, const int* silenceLength) {
  return E_NOTIMPL;
}
HRESULT CPal::SetIndicator2Safe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency,
                                int amplitude, SAFEARRAY** toneLength, SAFEARRAY** silenceLength, LONG n) {
  return E_NOTIMPL;
}
HRESULT CPal::PlayIndicator(IProgrammer2* programmer, EarConstants ear, int index) { return E_NOTIMPL; }
HRESULT CPal::FadeOutAudio(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enable) { return E_NOTIMPL; }
HRESULT CPal::Mute(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL mute) { return E_NOTIMPL; }

}  // namespace pal
