/*
 * Turns audiogram levels and range texts into chart series and filled areas, and converts between
 * frequency indexes and axis positions. The series functions come first: FillBetweenSeries and
 * DrawAudiogramAreas read the points already in the series and draw nothing when one of the two
 * main series is empty. Two frequency scales are in use. FreqIndexToAxis and AddFreqAxisLabels put
 * 750 Hz at 2.5, while FreqToOctave and AddKHzAxisLabels use true octaves and put it at 2.58, so
 * labels and points on one chart must come from the same scale.
 */
#include "audiogram_chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace fitting {

namespace {

// Axis position of each frequency index; it must stay in step with the positions in
// AddFreqAxisLabels and with the lookup tables of the two reverse conversions.
constexpr std::array<double, kFrequencyCount> kAxisPosition = {0, 1, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6};
// Points are drawn from this level up; lower values mean "none".
constexpr int32_t kLowestDrawn = -19;
// The range texts: 11 fields of 3 characters.
constexpr std::size_t kRangeField = 3;
// Entry of the colour array for side 0; side 1 uses the entry two further on.
constexpr int kLeftAreaColor = 4;
constexpr QRgb kMiddleAreaBrush = 0xE4E4E4;

bool Shown(int32_t v) { return v >= kLowestDrawn; }

std::vector<QPointF> Points(const charts::Series& s) {
  std::vector<QPointF> out;
  out.reserve(s.points.size());
  for (const auto& p : s.points) out.emplace_back(p.x, p.y);
  return out;
}

}  // namespace

double FreqToOctave(double frequency) {
  // Written as a negated test so that NaN is caught as well. Beyond it, 250 Hz gives 1, 1000 Hz
  // gives 3 and 125 Hz gives 0.
  if (!(frequency > 0)) return 0;
  const double v = std::log2(frequency / 250.0) + 1;
  return std::isfinite(v) ? v : 0;
}

double FreqIndexToAxis(int index) {
  if (index < 0 || index >= kFrequencyCount) return kNoAudiogramValue;
  return kAxisPosition[index];
}

int AxisTenthsToFreqIndex(int tenths) {
  // Index 10, position 6, has no entry because it is also the answer for any value not listed: 25
  // gives 3, while 60 and 26 both give 10.
  static constexpr std::array<int, 10> kTenths = {0, 10, 20, 25, 30, 35, 40, 45, 50, 55};
  const auto it = std::find(kTenths.begin(), kTenths.end(), tenths);
  return it == kTenths.end() ? 10 : static_cast<int>(it - kTenths.begin());
}

int AxisToFreqIndex(double x) {
  // Upper limits, each 0.2 to the right of its frequency's position: 2.6 is below 2.7 and gives
  // index 3, while 2.75 already gives index 4.
  static constexpr std::array<double, 10> kBounds = {0.2, 1.2, 2.2, 2.7, 3.2, 3.7, 4.2, 4.7, 5.2, 5.7};
  for (int i = 0; i < static_cast<int>(kBounds.size()); ++i)
    if (x < kBounds[i]) return i;
  return 10;
}

double RoundToHalf(double x) {
  const double b = std::trunc(x);
  const double d = x - b;
  // For positive x the limits lie midway between the half steps: 2.2 gives 2, 2.3 gives 2.5 and
  // 2.75 gives 3.
  if (d >= 0) return d < 0.25 ? b : d < 0.75 ? b + 0.5 : b + 1;
  return d > -0.25 ? b : b - 0.5;
}

int RoundToFive(int n) {
  // For positive n, a remainder of 3 or 4 goes up: 12 gives 10 and 13 gives 15.
  const int r = n % 5;
  return r < 3 ? n - r : n - r + 5;
}

// The low byte is red and the third byte blue, the reverse of QRgb: 0x807CE6 gives red 230, green
// 124, blue 128.
QColor FromTColor(uint32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

void AddFreqAxisLabels(charts::Axis& axis, const QString& sep) {
  axis.labels = {{0, "125"}, {1, "250"},  {2, "500"}, {2.5, "750"}, {3, "1k"}, {3.5, "1" + sep + "5k"},
                 {4, "2k"},  {4.5, "3k"}, {5, "4k"},  {5.5, "6k"},  {6, "8k"}};
}

void AddKHzAxisLabels(charts::Axis& axis, const QString& sep) {
  // In-between positions are logarithms: 1.5 kHz lies log2(1.5) = 0.58 above the 1 kHz position 3.
  axis.labels = {{0, "125"},  {1, "0.25"},
                 {2, "0.5"},  {2.58, "0.75"},
                 {3, "1"},    {3.58, "1" + sep + "5"},
                 {4, "2"},    {4.32, "2" + sep + "5"},
                 {4.58, "3"}, {5, "4"},
                 {5.32, "5"}, {5.58, "6"},
                 {6, "8"}};
}

void AddHalfOctaveLines(charts::Series& series) {
  series.clear();
  // One unbroken stroke gives four vertical lines, at 2.5, 3.5, 4.5 and 5.5. Its joining pieces
  // run along levels 120 and -3, so the order of the points matters.
  static constexpr std::array<std::pair<double, double>, 8> kPoints = {
      {{2.5, -3}, {2.5, 120}, {3.5, 120}, {3.5, -3}, {4.5, -3}, {4.5, 120}, {5.5, 120}, {5.5, -5}}};
  for (const auto& [x, y] : kPoints) series.add(x, y);
}

// Adds a point for each readable field, the field's place giving the frequency: " 20 35---" gives
// 20 at position 0, 35 at position 1 and nothing at 2. The series is not cleared here; the caller
// does that.
void PlotRangeText(const std::string& text, charts::Series* series, const QColor& color, int companyId) {
  if (!series) return;
  QColor c = color;
  if (companyId == 6) {
    c = kSilver;
    series->lineWidth = 1;
  }
  // Text behind the eleventh field is ignored, and a shorter text simply ends the loop early.
  const std::string head = text.substr(0, kRangeField * kFrequencyCount);
  for (int i = 0; i < kFrequencyCount; ++i) {
    const std::size_t at = i * kRangeField;
    if (at >= head.size()) break;
    std::string_view field(head.data() + at, std::min(kRangeField, head.size() - at));
    if (field == "---") continue;
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    int v = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    // A field with anything but a whole number is left out, and its neighbours keep their
    // positions.
    if (ec != std::errc() || end != field.data() + field.size() || field.empty()) continue;
    series->add(FreqIndexToAxis(i), v, c);
  }
}

void DrawAudiogramSeries(const AudiogramSource& source, int side, int model, int technology, int circuit,
                         const AudiogramSeriesSet& set, bool withBone) {
  charts::Series* air = side == 0 ? set.airLeft : set.airRight;
  charts::Series* bone = side == 0 ? set.boneLeft : set.boneRight;
  // Clearing comes before the lookups, so a device without a range does not keep the previous
  // one's lines. Without withBone the bone series is not touched at all.
  for (charts::Series* s : {air, withBone ? bone : nullptr, set.minimum, set.maximum, set.middle})
    if (s) s->clear();
  const auto& rows = source.audiogram[side];
  if (air)
    for (int i = 0; i < kFrequencyCount; ++i)
      if (Shown(rows[0][i])) air->add(FreqIndexToAxis(i), rows[0][i]);
  if (withBone && bone)
    for (int i = 0; i < kFrequencyCount; ++i)
      if (Shown(rows[1][i])) bone->add(FreqIndexToAxis(i), rows[1][i]);

  // Both range sources are optional callbacks, and each may also return nothing for a device.
  if (source.range) {
    if (const auto r = source.range(model, technology, circuit)) {
      const QColor color = source.companyId == 21 ? QColor(Qt::white) : source.colors[4];
      if (!r->minimum.empty()) PlotRangeText(r->minimum, set.minimum, color, source.companyId);
      if (!r->maximum.empty()) PlotRangeText(r->maximum, set.maximum, color, source.companyId);
    }
  }
  if (source.rangeMiddle && set.middle)
    if (const auto mid = source.rangeMiddle(model, technology, circuit))
      PlotRangeText(*mid, set.middle, kSilver, source.companyId);
}

// Side 0 is left, yet the right series comes first in the parameter list; swapped arguments would
// compile unnoticed.
void DrawUclSeries(const AudiogramSource& source, int side, charts::Series* right, charts::Series* left) {
  charts::Series* s = side == 0 ? left : right;
  if (!s) return;
  s->clear();
  for (int i = 0; i < kFrequencyCount; ++i)
    if (Shown(source.ucl[side][i])) s->add(FreqIndexToAxis(i), source.ucl[side][i]);
}

void FillBetweenSeries(charts::Chart& chart, const charts::Series& a, const charts::Series& b, const QColor& color) {
  if (!a.hasPoints() || !b.hasPoints()) return;
  const double floorLevel = std::trunc(chart.yAxis.min);
  std::vector<QPointF> poly = Points(a);
  const auto back = Points(b);
  // Walking b backward closes the outline without crossing: a at (0,20), (1,30) and b at (0,60),
  // (1,70) give 20, 30, 70, 60.
  poly.insert(poly.end(), back.rbegin(), back.rend());
  for (QPointF& p : poly)
    if (p.y() < floorLevel) p.setY(floorLevel);
  // Levels below the axis minimum have been raised to it by now, so the area does not reach past
  // that edge.
  chart.addArea(std::move(poly), color, color, charts::AreaMode::Mask);
}

void DrawAudiogramAreas(charts::Chart& chart, const charts::Series& s1, const charts::Series& s2,
                        const charts::Series* s3, const std::array<QColor, 9>& colors, int currentSide,
                        bool showVentRanges) {
  if (!s1.hasPoints() || !s2.hasPoints()) return;
  // Side 0 takes entry 4 and side 1 entry 6; the clamp keeps any other side inside the nine
  // colours.
  const int entry = std::clamp(kLeftAreaColor + 2 * currentSide, 0, static_cast<int>(colors.size()) - 1);
  std::vector<QPointF> poly = Points(s1);
  const auto back2 = Points(s2);
  poly.insert(poly.end(), back2.rbegin(), back2.rend());
  chart.addArea(std::move(poly), colors[entry], colors[entry]);
  if (s3 && s3->hasPoints()) {
    std::vector<QPointF> mid = Points(s1);
    // As many points of s3 as s1 has, walked backward.
    auto back3 = Points(*s3);
    // Cutting happens before the reversal, so surplus points are lost at the high-frequency end
    // and the way back starts near the last point of s1.
    back3.resize(std::min(back3.size(), s1.points.size()));
    mid.insert(mid.end(), back3.rbegin(), back3.rend());
    chart.addArea(std::move(mid), kSilver, QColor(kMiddleAreaBrush));
  }
  if (showVentRanges) {
    // The three bands share their edges at levels 35 and 50, so changing one means changing its
    // neighbour. They are added only when s1 and s2 have points.
    chart.addArea({{0, 20}, {2.5, 20}, {2.5, 35}, {0, 35}}, QColor(Qt::yellow), QColor(Qt::yellow));
    chart.addArea({{0, 35}, {2.5, 35}, {2.5, 50}, {0, 50}}, QColor(Qt::green), QColor(Qt::green));
    const QColor vent = FromTColor(0x807CE6);
    chart.addArea({{0, 50}, {3, 50}, {3, 75}, {2, 60}, {0, 60}}, vent, vent);
  }
}

// Fills gaps in place. lastIndex is inclusive, so values must hold lastIndex + 1 entries.
void FillMissingPoints(int32_t* values, int lastIndex) {
  if (!values || lastIndex < 0) return;
  InterpolateGaps(std::span<int32_t>(values, lastIndex + 1));
  // A negative entry takes the last value met, if there was one. The forward pass fills gaps at
  // the end, the backward pass those at the start: -1, 30, -1 becomes -1, 30, 30 and then 30, 30,
  // 30. A row of negatives stays as it is.
  auto step = [](int32_t& v, int32_t& lastValue) {
    if (v >= 0 || lastValue < 0)
      lastValue = v;
    else
      v = lastValue;
  };
  int32_t lastValue = -1;
  for (int i = 0; i <= lastIndex; ++i) step(values[i], lastValue);
  lastValue = -1;
  for (int i = lastIndex; i >= 0; --i) step(values[i], lastValue);
}

bool HasAudiogram(const AudiogramSource& source, uint16_t clientFlags, int side, bool bone) {
  return HasAudiogram(source.audiogram, source.companyId, clientFlags, side, bone);
}

// A single point cannot form a line, so at least two drawable levels are required.
bool HasWorkAudiogram(const AudiogramRow& workAir) { return std::count_if(workAir.begin(), workAir.end(), Shown) >= 2; }

}  // namespace fitting
