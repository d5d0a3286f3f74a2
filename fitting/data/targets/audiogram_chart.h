// Audiogram chart routines shared by the client, counselling, fitting and
// report screens: frequency <-> octave position mappings, axis labels, the
// audiogram, UCL and fitting-range series of a side, the areas between curves
// and the vent bands, completing a curve with gaps, and the audiogram tests.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "chart.h"
#include "targets.h"

namespace fitting {

double FreqToOctave(double frequency);
double FreqIndexToAxis(int index);
int AxisTenthsToFreqIndex(int tenths);
int AxisToFreqIndex(double x);
double RoundToHalf(double x);
int RoundToFive(int n);

// A colour as the colour tables store it (0x00BBGGRR).
QColor FromTColor(uint32_t color);
inline const QColor kSilver(0xC0, 0xC0, 0xC0);

// Labels at the octave positions; `decimalSeparator` goes into "1,5k" and the like.
void AddFreqAxisLabels(charts::Axis& axis, const QString& decimalSeparator);
void AddKHzAxisLabels(charts::Axis& axis, const QString& decimalSeparator);
void AddHalfOctaveLines(charts::Series& series);

// The parts of the session the routines read, and the reference tables.
struct AudiogramSource {
  int companyId = 0;
  std::array<std::array<std::array<int32_t, kFrequencyCount>, 2>, 2> audiogram{};  // [side][air, bone]
  std::array<AudiogramRow, 2> ucl{};                                               // ExtraAudiometry row 1
  std::array<QColor, 9> colors{};                                                  // colour table by code
  struct Range {
    std::string minimum, maximum;
  };
  // tsrange_ by (model, technology, circuit).
  std::function<std::optional<Range>(int model, int technology, int circuit)> range;
  // tsrangemid_ "middle"; no function when that table is not open.
  std::function<std::optional<std::string>(int model, int technology, int circuit)> rangeMiddle;
};

struct AudiogramSeriesSet {
  charts::Series* airLeft = nullptr;
  charts::Series* airRight = nullptr;
  charts::Series* boneLeft = nullptr;
  charts::Series* boneRight = nullptr;
  charts::Series* minimum = nullptr;
  charts::Series* middle = nullptr;
  charts::Series* maximum = nullptr;
};

void PlotRangeText(const std::string& text, charts::Series* series, const QColor& color, int companyId);
void DrawAudiogramSeries(const AudiogramSource& source, int side, int model, int technology, int circuit,
                         const AudiogramSeriesSet& set, bool withBone);
void DrawUclSeries(const AudiogramSource& source, int side, charts::Series* right, charts::Series* left);

void FillBetweenSeries(charts::Chart& chart, const charts::Series& upper, const charts::Series& lower,
                       const QColor& color);
void DrawAudiogramAreas(charts::Chart& chart, const charts::Series& s1, const charts::Series& s2,
                        const charts::Series* s3, const std::array<QColor, 9>& colors, int currentSide,
                        bool showVentRanges);

// Completes an integer curve in place (values[0..lastIndex]).
void FillMissingPoints(int32_t* values, int lastIndex);

// Audiogram tests: bone row when asked (always for brand 17), the other side
// for single-sided deafness.
bool HasAudiogram(const AudiogramSource& source, uint16_t clientFlags, int side, bool bone);
bool HasWorkAudiogram(const AudiogramRow& workAir);

}  // namespace fitting
