// Draws the client screens' pictures that ship with the reference data: the
// speech areas behind the counselling audiogram, the brand pictures, the
// processor in each colour and the video tiles. The output is kept in data/;
// run again after a change:
//   build/bin/draw_pictures data/pictures data/program
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The axis is 6.9 octaves wide, so on a picture 690 pixels wide one octave takes 100 pixels, and
// octave position 1 falls at pixel 145.
constexpr double kAxisLeft = -0.45, kAxisRight = 6.45;  // the counselling chart's octave axis

// One corner of the speech area's outline; a larger db lies lower in the picture, as on an
// audiogram.
struct Level {
  double x;  // octave position: 250 Hz is 1, 1 kHz is 3
  double db;
};

// The area in which the sounds of conversational speech at a normal distance lie.
const std::vector<Level> kSoftEdge = {{0.6, 22}, {1, 19}, {2, 17}, {3, 17}, {4, 16}, {5, 12}, {5.6, 10}, {6.05, 12}};
// Runs from high to low frequency, against the order of kSoftEdge, so that the two lists in a row
// go once round the area. Turned the other way, the outline would cross itself.
const std::vector<Level> kLoudEdge = {{6.05, 24}, {5.6, 30}, {5, 36},   {4, 45},   {3, 55},
                                      {2, 57},    {1, 50},   {0.6, 40}, {0.45, 31}};

// A speech sound's label and the point its text is centred on, in the same units as Level.
struct Sound {
  double x, db;
  const char* text;
};
const Sound kSounds[] = {{1.0, 24, "z v"},   {1.2, 31, "j m d b"}, {1.5, 38, "n ng"},  {1.8, 44, "e l u"},
                         {2.5, 50, "i o a"}, {3.0, 45, "r"},       {4.0, 27, "p h g"}, {4.3, 36, "ch sh"},
                         {4.8, 22, "k"},     {5.5, 18, "f s th"}};

// Turns chart positions into pixels, with minDb at the top edge. For limits of -10 to 120 and a
// height of 598, 20 dB becomes 30 / 130 * 598 = 138 pixels from the top.
struct Mapping {
  double width, height, minDb, maxDb;
  QPointF at(double x, double db) const {
    return {(x - kAxisLeft) / (kAxisRight - kAxisLeft) * width, (db - minDb) / (maxDb - minDb) * height};
  }
};

// Rounds a list of points into one curve. Inner points only pull the curve towards themselves; it
// passes through the midpoints between neighbours, which keeps it free of kinks where two pieces
// meet. The list must hold at least one point, because the path starts at its front.
QPainterPath Smooth(const std::vector<QPointF>& points) {
  QPainterPath path(points.front());
  for (size_t i = 1; i < points.size(); ++i) {
    const QPointF mid = (points[i - 1] + points[i]) / 2;
    path.quadTo(points[i - 1], mid);
  }
  // The last curve stops halfway to the final point, so a straight piece covers the rest.
  path.lineTo(points.back());
  return path;
}

// The chart stretches the picture over its axes, so the picture's edges are
// the axis limits it is drawn for.
QImage SpeechArea(double minDb, double maxDb, bool opaque) {
  // The height follows the dB range at 4.6 pixels per dB: 130 dB give 598 pixels, 125 give 575 and
  // 110 give 506. Rounding keeps a product just under a whole number from losing a pixel.
  const int w = 690, h = static_cast<int>(std::lround((maxDb - minDb) * 4.6));
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(opaque ? QColor(Qt::white) : QColor(Qt::transparent));
  const Mapping map{double(w), double(h), minDb, maxDb};
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  std::vector<QPointF> outline;
  for (const Level& l : kSoftEdge) outline.push_back(map.at(l.x, l.db));
  for (const Level& l : kLoudEdge) outline.push_back(map.at(l.x, l.db));
  // Repeating the first point makes the last loud point a control point like the others, so it is
  // rounded too. Without this the outline would have a sharp corner there.
  outline.push_back(outline.front());
  QPainterPath area = Smooth(outline);
  area.closeSubpath();
  // The gradient is tied to 15 and 55 dB and not to the picture's edges, so a level has the same
  // colour whatever limits the picture is drawn for. Beyond both ends the end colours continue.
  QLinearGradient fill(map.at(0, 15), map.at(0, 55));
  fill.setColorAt(0, QColor(0xFF, 0xE7, 0x9A));
  fill.setColorAt(1, QColor(0xF7, 0xC8, 0x5C));
  p.setPen(QPen(QColor(0xD9, 0x9A, 0x2B), 2));
  p.setBrush(fill);
  p.drawPath(area);
  QFont font("DejaVu Sans", 15, QFont::DemiBold);
  p.setFont(font);
  p.setPen(QColor(0x6B, 0x45, 0x0C));
  for (const Sound& s : kSounds) {
    const QPointF c = map.at(s.x, s.db);
    p.drawText(QRectF(c.x() - 60, c.y() - 12, 120, 24), Qt::AlignCenter, s.text);
  }
  return image;
}

// Positions and most line widths are fractions of the box, so the same shape serves the large
// model picture and the small status picture. The painter's pen, brush and antialiasing stay
// changed afterwards; callers that go on drawing set their own.
void Processor(QPainter& p, QRectF box, QColor body) {
  // A receiver-in-canal processor: the curved housing behind the ear, the
  // thin wire over the ear and the receiver with its dome.
  const double w = box.width(), h = box.height();
  // Fractions run from the box's top left corner: in the box at 30, 20 of size 240 by 260, the
  // pair 0.5, 0.5 is the pixel 150, 150.
  auto at = [&](double fx, double fy) { return QPointF(box.left() + fx * w, box.top() + fy * h); };
  // The last of the five curves ends on this starting point, so the housing is a closed shape
  // without a closing call.
  QPainterPath housing(at(0.40, 0.16));
  housing.cubicTo(at(0.60, 0.02), at(0.88, 0.08), at(0.84, 0.36));
  housing.cubicTo(at(0.80, 0.56), at(0.70, 0.72), at(0.56, 0.80));
  housing.cubicTo(at(0.48, 0.84), at(0.42, 0.78), at(0.48, 0.72));
  housing.cubicTo(at(0.60, 0.60), at(0.66, 0.46), at(0.62, 0.32));
  housing.cubicTo(at(0.58, 0.22), at(0.48, 0.22), at(0.40, 0.16));
  QPainterPath wire(at(0.42, 0.17));
  wire.cubicTo(at(0.22, 0.04), at(0.06, 0.20), at(0.12, 0.46));
  wire.cubicTo(at(0.14, 0.58), at(0.20, 0.66), at(0.22, 0.74));
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  // The lower bound keeps the wire visible in small boxes: a width of 240 gives 4.3 pixels, while
  // a width of 70 would give 1.26 and is raised to 1.5.
  p.setPen(QPen(QColor(0x8E, 0x96, 0x9E), std::max(1.5, w * 0.018), Qt::SolidLine, Qt::RoundCap));
  p.drawPath(wire);
  p.setPen(QPen(QColor(0x6E, 0x74, 0x7A), 1));
  p.setBrush(QColor(0xA8, 0xAE, 0xB4));
  p.drawRoundedRect(QRectF(at(0.17, 0.73), QSizeF(w * 0.10, h * 0.09)), w * 0.03, w * 0.03);
  p.setBrush(QColor(0xE8, 0xEE, 0xF2, 230));
  // Qt counts these angles in sixteenths of a degree, counter-clockwise from three o'clock.
  // Starting at 180 and spanning 180 degrees gives the lower half of the ellipse, with the flat
  // side up.
  p.drawChord(QRectF(at(0.13, 0.80), QSizeF(w * 0.18, h * 0.12)), 180 * 16, 180 * 16);
  QLinearGradient shade(at(0.4, 0.1), at(0.8, 0.7));
  shade.setColorAt(0, body.lighter(135));
  shade.setColorAt(1, body.darker(115));
  p.setPen(QPen(body.darker(160), std::max(1.0, w * 0.012)));
  p.setBrush(shade);
  // Painted after the wire, so the housing covers the wire's upper end.
  p.drawPath(housing);
  p.setBrush(body.darker(140));
  p.setPen(Qt::NoPen);
  p.drawEllipse(at(0.66, 0.30), w * 0.045, w * 0.045);
}

struct Colour {
  const char* file;
  QColor body;
};
// The order matters: AllModels places the colours from left to right in it, and the status picture
// and the video tile take entry 1, the silver one, by its index.
const std::array<Colour, 4> kColours = {{{"model-beige.png", QColor(0xD8, 0xB8, 0x94)},
                                         {"model-silver.png", QColor(0xB9, 0xBD, 0xC3)},
                                         {"model-graphite.png", QColor(0x50, 0x54, 0x5A)},
                                         {"model-bronze.png", QColor(0x9C, 0x6B, 0x3E)}}};

// The box leaves 30 pixels free at the sides and 20 above and below.
QImage ModelPicture(QColor body) {
  QImage image(300, 300, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  Processor(p, QRectF(30, 20, 240, 260), body);
  return image;
}

QImage AllModels() {
  QImage image(480, 300, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // Steps of 115 pixels leave a gap of 5 between boxes 110 wide. The fourth box ends at 10 + 345 +
  // 110 = 465, inside the 480 of the image; a fifth colour would need a wider one.
  for (size_t i = 0; i < kColours.size(); ++i) Processor(p, QRectF(10 + 115.0 * i, 40, 110, 220), kColours[i].body);
  return image;
}

// The device status window's pictures of a side's choice: the connected
// processor on its cable, a simulated one drawn in outline, and none.
enum class SideUse { kDevice, kSimulated, kNone };
// The background stays transparent, so the picture can lie on any window colour. A value other
// than the first two is drawn as none.
QImage DeviceStatusPicture(SideUse use) {
  QImage image(160, 160, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF body(45, 20, 70, 110);
  if (use == SideUse::kDevice) {
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 5, Qt::SolidLine, Qt::RoundCap));
    QPainterPath cable(QPointF(96, 112));
    cable.cubicTo(QPointF(100, 150), QPointF(130, 135), QPointF(150, 156));
    p.drawPath(cable);
    Processor(p, body, kColours[1].body);
  } else if (use == SideUse::kSimulated) {
    p.setPen(QPen(QColor(0x1F, 0x5C, 0x99), 4, Qt::DashLine, Qt::RoundCap));
    p.setBrush(QColor(0x1F, 0x5C, 0x99, 40));
    p.drawRoundedRect(body, 28, 28);
  } else {
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 10, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(80, 80), 50, 50);
    // The ends lie 35 pixels from the centre in both directions, about 49.5 in a straight line, so
    // the slash meets the ring of radius 50.
    p.drawLine(QPointF(45, 115), QPointF(115, 45));
  }
  return image;
}

// Draws three arcs at the left of the box and the name in the space that remains. The arcs take
// their size from the box height, so a taller box leaves less width for the name.
void Wordmark(QPainter& p, QRectF box, int pointSize) {
  p.setRenderHint(QPainter::Antialiasing);
  const double r = box.height() * 0.36;
  const QPointF c(box.left() + r + 4, box.center().y());
  p.setPen(QPen(QColor(0x1F, 0x5C, 0x99), r * 0.16, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  for (int k = 1; k <= 3; ++k) {
    const double a = r * k / 3.0;
    // Each arc spans 45 degrees to either side of three o'clock, so the waves open towards the
    // name.
    p.drawArc(QRectF(c.x() - a, c.y() - a, 2 * a, 2 * a), -45 * 16, 90 * 16);
  }
  const QRectF text(c.x() + r + 6, box.top(), box.right() - c.x() - r - 6, box.height());
  QFont font("DejaVu Sans", pointSize, QFont::Bold);
  font.setLetterSpacing(QFont::PercentageSpacing, 108);
  // The requested size is only an upper limit: the font shrinks point by point until the name
  // fits. The letter spacing is set beforehand so that the measured width includes it. At 6 points
  // the loop stops even if the name is still too wide.
  while (font.pointSize() > 6 && QFontMetricsF(font).horizontalAdvance("VELTARO") > text.width())
    font.setPointSize(font.pointSize() - 1);
  p.setFont(font);
  p.setPen(QColor(0x1F, 0x5C, 0x99));
  p.drawText(text, Qt::AlignVCenter, "VELTARO");
}

QImage Brand(int w, int h, int pointSize) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  Wordmark(p, QRectF(8, 0, w - 16, h), pointSize);
  return image;
}

// Kind 0 draws the ear, 1 the processor and any other value the attachments; main pairs these
// numbers with the file names.
QImage VideoTile(int kind) {
  QImage image(320, 180, QImage::Format_ARGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient back(0, 0, 0, 180);
  back.setColorAt(0, QColor(0x2E, 0x6E, 0xAD));
  back.setColorAt(1, QColor(0x17, 0x3F, 0x66));
  // A new QImage holds undefined pixels, so this opaque fill has to cover the whole tile before
  // anything else is drawn.
  p.fillRect(image.rect(), back);
  if (kind == 0) {
    // An ear and the sound reaching it.
    p.setPen(QPen(QColor(0xF2, 0xD6, 0xBE), 10, Qt::SolidLine, Qt::RoundCap));
    QPainterPath ear(QPointF(150, 140));
    ear.cubicTo(QPointF(120, 150), QPointF(100, 110), QPointF(110, 70));
    ear.cubicTo(QPointF(120, 30), QPointF(190, 30), QPointF(190, 80));
    ear.cubicTo(QPointF(190, 105), QPointF(160, 105), QPointF(160, 125));
    p.drawPath(ear);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 170), 5, Qt::SolidLine, Qt::RoundCap));
    // The arcs share the centre 200, 90 and have radii of 20, 40 and 60 pixels.
    for (int k = 1; k <= 3; ++k) p.drawArc(QRectF(200 - 20 * k, 90 - 20 * k, 40 * k, 40 * k), -50 * 16, 100 * 16);
  } else if (kind == 1) {
    Processor(p, QRectF(110, 20, 110, 140), kColours[1].body);
  } else {
    // Domes of three sizes and a custom ear piece.
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 3; ++k) {
      const double r = 14 + 6 * k;
      p.setBrush(QColor(0xF4, 0xF7, 0xFA, 220));
      // The rectangle starts one radius above 120, so the upper halves with radii 14, 20 and 26
      // all stand on the same line at y = 120.
      p.drawChord(QRectF(40 + 62 * k, 120 - r, 2 * r, 2 * r), 0, 180 * 16);
    }
    p.setBrush(QColor(0xE9, 0xC9, 0xB0));
    p.drawRoundedRect(QRectF(236, 70, 46, 60), 20, 20);
  }
  // The play mark.
  p.setPen(Qt::NoPen);
  // Half transparent, so the drawing beneath the mark still shows.
  p.setBrush(QColor(0, 0, 0, 110));
  p.drawEllipse(QPointF(160, 90), 30, 30);
  p.setBrush(QColor(Qt::white));
  const QPointF play[] = {{150, 74}, {150, 106}, {176, 90}};
  p.drawPolygon(play, 3);
  return image;
}

// Returns false after naming the path on stderr, so that main can carry on with the other
// pictures. The folder must exist already, as QImage does not create it.
bool Save(const QImage& image, const std::string& path, const char* format) {
  // The quality of 92 applies to JPG only; -1 leaves the choice to Qt.
  const int quality = std::string(format) == "JPG" ? 92 : -1;
  if (image.save(QString::fromStdString(path), format, quality)) return true;
  std::fprintf(stderr, "draw_pictures: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

// Exits with 0 when every picture was written, 1 when at least one failed and 2 on a wrong number
// of arguments.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_pictures PICTURE_FOLDER PROGRAM_FOLDER\n");
    return 2;
  }
  // Qt picks its platform while the application object is constructed, so this must come first. It
  // lets the tool run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::string pictures = argv[1], program = argv[2];
  bool ok = true;
  // Each speech area for the axis limits its name is chosen by.
  ok &= Save(SpeechArea(-10, 120, false), program + "/banana0-120.png", "PNG");
  ok &= Save(SpeechArea(-10, 115, false), program + "/banana0-115.png", "PNG");
  // JPG stores no transparency, so this picture gets a white ground.
  ok &= Save(SpeechArea(-5, 105, true), program + "/banana2.JPG", "JPG");
  ok &= Save(Brand(336, 162, 30), pictures + "/brand-client.png", "PNG");
  ok &= Save(Brand(300, 90, 26), pictures + "/brand-finder.png", "PNG");
  // The non-short-circuit &= still calls Save after an earlier failure, so one run reports all
  // pictures that cannot be written.
  for (const Colour& c : kColours) ok &= Save(ModelPicture(c.body), pictures + "/" + c.file, "PNG");
  ok &= Save(AllModels(), pictures + "/model-all.png", "PNG");
  ok &= Save(DeviceStatusPicture(SideUse::kDevice), pictures + "/devstat-device.png", "PNG");
  ok &= Save(DeviceStatusPicture(SideUse::kSimulated), pictures + "/devstat-simulated.png", "PNG");
  ok &= Save(DeviceStatusPicture(SideUse::kNone), pictures + "/devstat-none.png", "PNG");
  // The position in this list is the kind passed to VideoTile, so the names must stay in the order
  // of its branches.
  const char* tiles[] = {"video-hearing.png", "video-processor.png", "video-attachments.png"};
  for (int k = 0; k < 3; ++k) ok &= Save(VideoTile(k), pictures + "/" + tiles[k], "PNG");
  return ok ? 0 : 1;
}
