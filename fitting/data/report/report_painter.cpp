/*
 * Lays out one fitting report on up to three fixed-size pages and draws it with a QPainter.
 * PaintReportPage puts the client block and both ears on page 0, the later settings rows on page 1
 * when model.page2 is set, and the notes under the last band or on a page of their own.
 * NotesOnOwnPage makes that choice from the same bottom positions the drawing uses, and both the
 * page count and the page painter ask it, so they agree. PrintReport and RenderReportPages loop
 * over that count and only add scaling. Drawing helpers share the painter and leave their pen and
 * font behind, so each sets its own.
 */
#include "report_painter.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

#include "audiogram_chart.h"
#include "chart.h"

namespace fitting::report {

namespace {

constexpr double kMargin = 56;
constexpr double kTop = 40;
constexpr double kCaptionWidth = 180;
// Caption and four cells take 180 + 4 * 58 = 412 units, which must stay within the 420 of an ear
// half; widening a column by 3 would run into the other ear.
constexpr double kCellWidth = 58;
constexpr double kHeaderHeight = 30;
// The memory headers run from 500 to 530, so the rows start just below them. All 43 rows of page 1
// end at 532 + 43 * 17.5 = 1284.5, still above kBottom at 1306.
constexpr double kPage1RowsTop = 532;
constexpr double kPage1RowHeight = 17.5;
constexpr double kPage2RowsTop = 76;
constexpr double kPage2RowHeight = 15;
constexpr double kNotesGap = 24;
constexpr double kNotesMinHeight = 60;
constexpr double kBottom = kPageHeight - 40;
constexpr double kDeviceLabelTop = 472;

const QColor kLeftEarColor(0, 0, 255);
const QColor kRightEarColor(255, 0, 0);
const QColor kRowLine(0xD8, 0xD8, 0xD8);

QString Q(const std::string& s) { return QString::fromStdString(s); }

QFont Font(double pixels, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  // Truncates to whole pixels, so 10.85 becomes 10. The floor of 1 is there because Qt rejects a
  // pixel size of zero or less.
  f.setPixelSize(std::max(1, static_cast<int>(pixels)));
  f.setBold(bold);
  return f;
}

// The ear halves: the right ear on the left of the page.
double HalfLeft(int side) { return kMargin + (side == 1 ? 0 : kHalfWidth); }

// A caption without the line break that lifts it in its box.
QString BoxCaption(const std::string& caption) { return Q(caption).remove(QLatin1Char('\r')).trimmed(); }

// A disabled label leaves its box blank, fill included, but the neighbouring boxes keep their
// places.
void Box(QPainter& p, const QRectF& r, const ReportLabel& label, double fontPixels) {
  if (!label.enabled) return;
  if (label.fill) p.fillRect(r, FromTColor(*label.fill));
  p.setPen(Qt::black);
  p.setFont(Font(fontPixels, true));
  p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignCenter | Qt::TextWordWrap, BoxCaption(label.caption));
}

// Draws the title box and four memory boxes from one flat array. Page 1 passes title 0 and first
// column 1, page 2 passes 9 and 5, which reads entries 5 to 8.
void MemoryHeaders(QPainter& p, const ReportSide& s, double x, double y, int titleIndex, int firstColumn) {
  Box(p, QRectF(x, y, kCaptionWidth, kHeaderHeight), s.memoryHeaders[titleIndex], 11);
  for (int m = 0; m < kMemoryColumns; ++m)
    Box(p, QRectF(x + kCaptionWidth + m * kCellWidth, y, kCellWidth, kHeaderHeight), s.memoryHeaders[firstColumn + m],
        10);
}

void Rows(QPainter& p, const ReportSide& s, double x, double top, double height, int first, int last) {
  const QFont font = Font(height * 0.62);
  p.setFont(font);
  for (int r = first; r <= last; ++r) {
    const ReportLabel& label = s.rowLabels[r];
    if (!label.enabled) continue;
    // The position comes from the row number, not from a count of printed rows. A disabled row
    // therefore leaves a gap, and the same setting stays level in both ears: on page 2, row 46
    // sits at 76 + 2 * 15 = 106 on either side.
    const double y = top + (r - first) * height;
    p.setPen(kRowLine);
    p.drawLine(QPointF(x, y + height), QPointF(x + kCaptionWidth + kMemoryColumns * kCellWidth, y + height));
    p.setPen(Qt::black);
    const QFontMetricsF fm(font);
    p.drawText(QRectF(x + 2, y, kCaptionWidth - 4, height), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(Q(label.caption), Qt::ElideRight, kCaptionWidth - 4));
    // Row 122 has a caption but no cells; cells[m] ends at index 121, so reading on would leave
    // the array.
    if (r > kCellRows) continue;
    for (int m = 1; m <= kMemoryColumns; ++m)
      p.drawText(QRectF(x + kCaptionWidth + (m - 1) * kCellWidth, y, kCellWidth, height), Qt::AlignCenter,
                 Q(s.cells[m][r]));
  }
}

// Takes the lower end of both ears, since they share the space below. With no enabled row it
// returns first - 1, which the callers turn into an empty band.
int LastEnabledRow(const ReportModel& model, int first, int last) {
  int found = first - 1;
  for (const ReportSide& s : model.sides)
    for (int r = first; r <= last; ++r)
      if (s.rowLabels[r].enabled) found = std::max(found, r);
  return found;
}

// Where page 1's content and page 2's rows end.
double Page1Bottom(const ReportModel& model) {
  const int last = LastEnabledRow(model, 1, kFirstPage2Row - 1);
  // Rows count from 1 here, so the last number is also the number of row heights used: row 10 ends
  // at 532 + 175 = 707.
  if (last >= 1) return kPage1RowsTop + last * kPage1RowHeight;
  bool headers = false;
  for (const ReportSide& s : model.sides)
    for (const ReportLabel& h : s.memoryHeaders) headers = headers || h.enabled;
  // Without rows the page ends below the header boxes, or below the 22-unit device band when no
  // header is enabled either.
  return headers ? kPage1RowsTop : kDeviceLabelTop + 24;
}
double Page2Bottom(const ReportModel& model) {
  const int last = LastEnabledRow(model, kFirstPage2Row, kRowLabels);
  // With no enabled row, last is 43 and the height is 0, so the bottom is the top of the rows, 76.
  return kPage2RowsTop + std::max(0, last - kFirstPage2Row + 1) * kPage2RowHeight;
}

QRectF NotesRect(double top) { return QRectF(kMargin, top, 2 * kHalfWidth, kBottom - top); }

// Measures the notes with the width, font and word wrap that Notes draws them with, plus the 24
// units its heading takes. Change both together, or the page choice no longer matches the drawing.
// The 1e6 height only keeps the measurement from being limited.
double NotesHeight(const ReportModel& model) {
  const QFontMetricsF fm(Font(11));
  const QRectF text = fm.boundingRect(QRectF(0, 0, 2 * kHalfWidth, 1e6), Qt::TextWordWrap, Q(model.client.notes));
  return 24 + std::max(text.height(), 0.0);
}

// The notes follow the last band on its page, or get a page of their own.
bool NotesOnOwnPage(const ReportModel& model) {
  const double top = (model.page2 ? Page2Bottom(model) : Page1Bottom(model)) + kNotesGap;
  // For short notes on page 1, last row 39 gives 1214.5 + 24 + 60 = 1298.5, which fits above 1306;
  // row 40 gives 1316 and moves them to a new page. Empty notes still reserve the minimum, because
  // their heading is printed anyway.
  return top + std::max(kNotesMinHeight, NotesHeight(model)) > kBottom;
}

charts::Chart AudiogramChart(const ReportModel& model, int side) {
  charts::Chart c;
  c.margins = {40, 8, 8, 34};
  c.yAxis = charts::Axis(-5, 125, charts::AxisScale::Linear, true);
  for (int v = 0; v <= 120; v += 10) {
    c.yAxis.ticks.push_back(v);
    // Ticks come every 10 dB but numbers only every 20, so 13 ticks carry 7 labels.
    if (v % 20 == 0) c.yAxis.labels.push_back({static_cast<double>(v), QString::number(v)});
  }
  c.xAxis = charts::Axis(-0.09, 6.1);
  const char* freq[] = {"125", "250", "500", "1k", "2k", "4k", "8k"};
  for (int x = 0; x <= 6; ++x) {
    c.xAxis.ticks.push_back(x);
    c.xAxis.labels.push_back({static_cast<double>(x), QString::fromLatin1(freq[x])});
  }
  c.yAxis.title = Q(model.Text(kVerticalAxis));
  c.xAxis.title = Q(model.Text(kHorizontalAxis));
  const QColor point = side == 0 ? kLeftEarColor : kRightEarColor;
  // The value is stored as 0x00BBGGRR, so this is red 186, green 39, blue 39: a darker line under
  // the pure red points of the right ear.
  const QColor line = side == 0 ? kLeftEarColor : FromTColor(0x002727BA);
  // The order of the two addSeries calls fixes the indexes used below: 0 for air and 1 for bone,
  // as in ReportSide::audiogram. The air reference is finished with before the second series is
  // added.
  auto& air = c.addSeries(QStringLiteral("air"), line, side == 0 ? charts::Symbol::Cross : charts::Symbol::Circle);
  air.lineWidth = side == 0 ? 2 : 1;
  c.addSeries(QStringLiteral("bone"), line);
  const ReportSide& s = model.sides[side];
  for (int n = 0; n < kAudiogramPoints; ++n) {
    // A frequency without a value adds no point; the optional must be tested before it is read.
    if (s.audiogram[0][n]) c.series[0].add(FreqIndexToAxis(n), *s.audiogram[0][n], point);
    if (s.audiogram[1][n]) c.series[1].add(FreqIndexToAxis(n), *s.audiogram[1][n], point);
  }
  return c;
}

void ThresholdTable(QPainter& p, const ReportModel& model, const ReportSide& s, double x, double y) {
  // One name per audiogram index. The loop below reads kFreq up to kAudiogramPoints, so a change
  // to that constant needs a matching entry here.
  static const char* kFreq[] = {"125", "250", "500", "750", "1k", "1.5k", "2k", "3k", "4k", "6k", "8k"};
  constexpr double w = 48, h = 17;
  p.setFont(Font(7.5, true));
  p.setPen(Qt::black);
  const int heads[] = {kFrequencyColumn, kAirColumn, kBoneColumn};
  for (int c = 0; c < 3; ++c)
    p.drawText(QRectF(x + c * w, y, w, h + 4), Qt::AlignCenter | Qt::TextWordWrap, Q(model.Text(heads[c])));
  p.setFont(Font(10));
  for (int n = 0; n < kAudiogramPoints; ++n) {
    // The eleven rows start 23 units down and end at 23 + 11 * 17 = 210, level with the bottom of
    // the chart beside them.
    const double ry = y + h + 6 + n * h;
    p.setPen(kRowLine);
    p.drawLine(QPointF(x, ry + h), QPointF(x + 3 * w, ry + h));
    p.setPen(Qt::black);
    p.drawText(QRectF(x, ry, w, h), Qt::AlignCenter, QString::fromLatin1(kFreq[n]));
    p.drawText(QRectF(x + w, ry, w, h), Qt::AlignCenter, Q(s.aud[n]));
    p.drawText(QRectF(x + 2 * w, ry, w, h), Qt::AlignCenter, Q(s.audB[n]));
  }
}

void ClientBlock(QPainter& p, const ReportModel& model) {
  const ReportClient& c = model.client;
  p.setPen(Qt::black);
  p.setFont(Font(22, true));
  p.drawText(QRectF(kMargin, kTop, 2 * kHalfWidth, 32), Qt::AlignCenter, Q(model.Text(kTitle)));
  p.setFont(Font(15, true));
  p.drawText(QRectF(kMargin, 84, 2 * kHalfWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, Q(c.name));
  struct Line {
    int heading;
    // Refers to the string in the model instead of copying it, so a Line must not outlive the
    // model.
    const std::string& value;
  };
  const Line columns[2][4] = {{{kAccountHeading, c.accountNo},
                               {kAddressHeading, c.address},
                               {kCityHeading, c.city},
                               {kProvinceHeading, c.province}},
                              {{kPostalCodeHeading, c.postalCode},
                               {kHomePhoneHeading, c.phone},
                               {kCellPhoneHeading, c.otherPhone},
                               {kSessionDateHeading, c.sessionDate}}};
  for (int col = 0; col < 2; ++col)
    for (int i = 0; i < 4; ++i) {
      const double x = kMargin + col * kHalfWidth;
      const double y = 110 + i * 18;
      p.setFont(Font(12, true));
      p.drawText(QRectF(x, y, 130, 18), Qt::AlignLeft | Qt::AlignVCenter, Q(model.Text(columns[col][i].heading)));
      p.setFont(Font(12));
      p.drawText(QRectF(x + 132, y, kHalfWidth - 140, 18), Qt::AlignLeft | Qt::AlignVCenter, Q(columns[col][i].value));
    }
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(QPointF(kMargin, 188), QPointF(kMargin + 2 * kHalfWidth, 188));
}

// Stacks the parts of one ear at fixed heights: facts from 218, chart and threshold table from 256
// to 466, device band from 472, headers at 500, then the rows. A taller part needs everything
// under it moved, including the constants the page bottoms are computed from.
void EarHalf(QPainter& p, const ReportModel& model, int side) {
  const ReportSide& s = model.sides[side];
  const double x = HalfLeft(side);
  p.setPen(Qt::black);
  p.setFont(Font(15, true));
  p.drawText(QRectF(x, 196, kHalfWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
             Q(model.Text(side == 0 ? kLeftEar : kRightEar)));
  const std::pair<int, const std::string&> facts[] = {{kSerialHeading, s.serialNo}, {kUclHeading, s.ucl}};
  for (int i = 0; i < 2; ++i) {
    const double y = 218 + i * 18;
    p.setFont(Font(12, true));
    p.drawText(QRectF(x, y, 110, 18), Qt::AlignLeft | Qt::AlignVCenter, Q(model.Text(facts[i].first)));
    p.setFont(Font(12));
    p.drawText(QRectF(x + 112, y, 290, 18), Qt::AlignLeft | Qt::AlignVCenter, Q(facts[i].second));
  }
  p.setFont(Font(9));
  AudiogramChart(model, side).paint(p, QRectF(x, 256, 268, 210));
  ThresholdTable(p, model, s, x + 272, 256);
  const QRectF device(x, kDeviceLabelTop, kCaptionWidth + kMemoryColumns * kCellWidth, 22);
  p.fillRect(device, FromTColor(s.deviceColor));
  p.setPen(Qt::black);
  p.setFont(Font(12, true));
  p.drawText(device.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, Q(s.deviceLabel));
  MemoryHeaders(p, s, x, 500, 0, 1);
  Rows(p, s, x, kPage1RowsTop, kPage1RowHeight, 1, kFirstPage2Row - 1);
}

void Notes(QPainter& p, const ReportModel& model, double top) {
  const QRectF r = NotesRect(top);
  p.setPen(Qt::black);
  p.setFont(Font(13, true));
  p.drawText(QRectF(r.left(), r.top(), r.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, Q(model.Text(kNotesHeading)));
  p.setFont(Font(11));
  p.drawText(r.adjusted(0, 24, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Q(model.client.notes));
}

}  // namespace

int ReportPageCount(const ReportModel& model) { return 1 + (model.page2 ? 1 : 0) + (NotesOnOwnPage(model) ? 1 : 0); }

void PaintReportPage(QPainter& p, const ReportModel& model, int page) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const bool ownNotes = NotesOnOwnPage(model);
  // Notes on their own page come last: index 1 without a second settings page, index 2 with one. A
  // page number beyond the count paints nothing.
  const int pages = ReportPageCount(model);
  if (page == 0) {
    ClientBlock(p, model);
    EarHalf(p, model, 1);
    EarHalf(p, model, 0);
    if (!model.page2 && !ownNotes) Notes(p, model, Page1Bottom(model) + kNotesGap);
  } else if (page == 1 && model.page2) {
    for (int side : {1, 0}) {
      const ReportSide& s = model.sides[side];
      MemoryHeaders(p, s, HalfLeft(side), kTop, 9, 5);
      Rows(p, s, HalfLeft(side), kPage2RowsTop, kPage2RowHeight, kFirstPage2Row, kRowLabels);
    }
    if (!ownNotes) Notes(p, model, Page2Bottom(model) + kNotesGap);
  } else if (page == pages - 1 && ownNotes) {
    Notes(p, model, kTop);
  }
  p.restore();
}

bool PrintReport(const ReportModel& model, QPagedPaintDevice& device) {
  // The layout has to be set before the painter begins, because it decides the size that the scale
  // is computed from.
  device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  QPainter p;
  if (!p.begin(&device)) return false;
  // Taking the smaller ratio keeps the whole page on the device without distorting it.
  const double scale = std::min(device.width() / kPageWidth, device.height() / kPageHeight);
  const int pages = ReportPageCount(model);
  for (int page = 0; page < pages; ++page) {
    if (page > 0 && !device.newPage()) return false;
    // Each page scales from a clean state; without the save and restore the factor would multiply
    // from page to page.
    p.save();
    p.scale(scale, scale);
    PaintReportPage(p, model, page);
    p.restore();
  }
  return p.end();
}

std::vector<QImage> RenderReportPages(const ReportModel& model, double scale) {
  std::vector<QImage> pages;
  for (int page = 0; page < ReportPageCount(model); ++page) {
    QImage image(QSize(static_cast<int>(kPageWidth * scale), static_cast<int>(kPageHeight * scale)),
                 QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the page painter draws no background.
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(scale, scale);
    PaintReportPage(p, model, page);
    // The painter must let go of the image before the image is moved into the vector.
    p.end();
    pages.push_back(std::move(image));
  }
  return pages;
}

}  // namespace fitting::report
