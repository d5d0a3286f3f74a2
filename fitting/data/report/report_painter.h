// Paints the fitting report on A4 portrait pages with one QPainter routine,
// in 96-dpi design units scaled to whatever it paints on: a printer, a PDF
// writer or an image per page.
#pragma once

#include <QImage>

#include <vector>

#include "report_model.h"

class QPainter;
class QPagedPaintDevice;

namespace fitting::report {

// A4 portrait in design units; the ear halves are 420 wide each.
inline constexpr double kPageWidth = 952;
inline constexpr double kPageHeight = 1346;
inline constexpr double kHalfWidth = 420;

int ReportPageCount(const ReportModel& model);
// One page (0-based) into a painter whose coordinates are design units.
void PaintReportPage(QPainter& painter, const ReportModel& model, int page);
// Every page onto a printer or PDF writer, set to A4 portrait first. False
// when the device cannot be painted on.
bool PrintReport(const ReportModel& model, QPagedPaintDevice& device);
// One image per page, `scale` device pixels per design unit.
std::vector<QImage> RenderReportPages(const ReportModel& model, double scale = 1.0);

}  // namespace fitting::report
