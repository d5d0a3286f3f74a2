/*
 * Runs built report models through real Qt output: PDF files, page images, the preview window and
 * the print command. Session state goes in first, then a model is built and handed to the printing
 * code or to Tpreviewer, or the command does both on a click. Callbacks stand in for the print
 * dialog and the messages, so a test counts calls instead of waiting for a user. A window closed
 * under the command is gone once deferred deletes are sent; windows on the stack turn deletion on
 * close off. The PDF checks need pdfinfo and pdftoppm on the machine.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QGraphicsView>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "report_fixture.h"
#include "report_painter.h"
#include "report_preview.h"
#include "report_printing.h"

namespace fitting::report::testing {
namespace {

std::filesystem::path BuildFolder(const char* name) {
  const auto folder = std::filesystem::path(QEL_BUILD_DIR) / name;
  std::filesystem::create_directories(folder);
  return folder;
}

// Pages of a PDF file as its reader counts them; -1 when it cannot be read.
int PdfPages(const std::filesystem::path& file) {
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {QString::fromStdString(file.string())});
  // A tool that is missing, takes over 20 seconds or reports an error gives -1, which fails the
  // page comparison instead of hanging the test.
  if (!info.waitForFinished(20000) || info.exitCode() != 0) return -1;
  for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
  return -1;
}

class ReportRenderTest : public ReportTest {
 protected:
  void Device(int side, int circuit = 12, int memories = 3) {
    Side(side, circuit, memories, MakeProduct(ParametersFor(ReportRowsHX860Ch8()), Exts(), 8));
    // Left cells get value 1 and right cells 2, so the sides can be told apart.
    Values(side, 1 + side);
  }
  static std::vector<ScriptedParameter> Exts() {
    std::vector<ScriptedParameter> exts;
    for (int e = 0; e < 26; ++e) exts.push_back({.id = e, .type = fList, .max = 3, .values = {0, 1, 2, 3}});
    return exts;
  }
  // Makes the report one page longer: one device gives two pages, and with these 120 lines three.
  // The text must be posted before the model is built.
  void LongNotes() {
    std::string notes;
    for (int i = 0; i < 120; ++i) notes += "Line " + std::to_string(i + 1) + " of the counselling notes.\n";
    auto& c = dm->Table("newclient_");
    c.Edit();
    c.Set("notes", notes);
    c.Post();
  }
};

TEST_F(ReportRenderTest, PdfAndImagePages) {
  struct Case {
    const char* name;
    int devices;  // 0 none, 1 left, 2 both
    int pages;
  } cases[] = {{"no-device", 0, 1}, {"one-side", 1, 2}, {"two-sides", 2, 2}};
  st.SessionImage.Audiogram[0][0] = {15, 20, 25, 35, 40, 50, 55, 60, 65, 70, 75};
  st.SessionImage.Audiogram[0][1] = {10, 15, 20, 30, 35, 45, 50, -66, -66, -66, -66};
  st.SessionImage.Audiogram[1][0] = {20, 20, 30, 40, 45, 55, 60, 70, 80, 85, 90};
  st.SerialNoL = "AB1234";
  st.SerialNoR = "AB5678";
  st.UclValues = {105, 110};
  // The shipped texts, so the pages read as printed. The pages' captions,
  // charts and scales are the report's own and do not depend on the product;
  // the settings rows on a real library's products are CatalogReportTest's.
  UseShippedTexts();
  dm->LoadTable("tsitem_");
  Item(3, 12, "Orvia 860");
  auto sources = Sources();
  const auto pdfFolder = BuildFolder("report-pages");
  const auto shots = BuildFolder("screenshots");
  for (const Case& c : cases) {
    if (c.devices >= 1) Device(0);
    if (c.devices >= 2) Device(1);
    const ReportModel m = BuildReport(sources);
    EXPECT_EQ(ReportPageCount(m), c.pages) << c.name;
    EXPECT_EQ(m.Text(kTitle), "Fitting report");

    const auto pdf = pdfFolder / (std::string(c.name) + ".pdf");
    {
      // The inner block destroys the writer, which finishes the file, before pdfinfo and pdftoppm
      // open it.
      QPdfWriter writer(QString::fromStdString(pdf.string()));
      ASSERT_TRUE(PrintReport(m, writer)) << c.name;
    }
    EXPECT_EQ(PdfPages(pdf), c.pages) << c.name;
    QProcess toPng;
    toPng.start(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                 QString::fromStdString(pdf.string()), QString::fromStdString((pdfFolder / c.name).string())});
    ASSERT_TRUE(toPng.waitForFinished(30000));
    EXPECT_EQ(toPng.exitCode(), 0) << c.name;

    const auto images = RenderReportPages(m);
    ASSERT_EQ(static_cast<int>(images.size()), c.pages) << c.name;
    for (std::size_t i = 0; i < images.size(); ++i)
      images[i].save(QString::fromStdString(
          (shots / ("report-" + std::string(c.name) + "-" + std::to_string(i + 1) + ".png")).string()));
    // Only the products are cleared, the device codes stay. The cases therefore go from no device
    // to two, and each supplies products again for the sides used before it.
    st.SideProducts = {};
  }
}

class PreviewTest : public ReportRenderTest {
 protected:
  PreviewHost Host() {
    PreviewHost h;
    // Returning false is a cancelled dialog. When confirmed, the output goes to a PDF file, so a
    // print test needs no printer and its pages can be counted.
    h.printDialog = [this](QPrinter& printer, QWidget*) {
      ++dialogs;
      if (!confirm) return false;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(printed.string()));
      return true;
    };
    h.inform = [this](int id) { informed.push_back(id); };
    h.error = [this](const QString& text) { errors.push_back(text.toStdString()); };
    return h;
  }
  std::unique_ptr<ReportPrintCommand> Command() {
    // waitShown is read through the callback at call time, so a test can change it after the
    // command exists.
    return std::make_unique<ReportPrintCommand>(PrintCommandHost{Sources(), Host(), [this] { return waitShown; }});
  }
  void SetUp() override {
    ReportRenderTest::SetUp();
    printed = dir / "printed.pdf";
  }

  bool confirm = false;
  bool waitShown = false;
  int dialogs = 0;
  std::filesystem::path printed;
  std::vector<int> informed;
  std::vector<std::string> errors;
};

TEST_F(PreviewTest, PageButtonsFollowThePage) {
  {
    Tpreviewer one(Build(), Host());
    one.show();
    one.UpdateNavButtons();
    EXPECT_EQ(one.PageCount(), 1);
    EXPECT_FALSE(one.btn_prior->isEnabled());
    EXPECT_FALSE(one.btn_next->isEnabled());
    EXPECT_TRUE(one.testAttribute(Qt::WA_DeleteOnClose));
    // The window is a local variable, so deleting it on close would free memory that is not from
    // the heap.
    one.setAttribute(Qt::WA_DeleteOnClose, false);
  }
  Device(0);
  LongNotes();
  UseShippedTexts();
  Tpreviewer three(Build(), Host());
  three.setAttribute(Qt::WA_DeleteOnClose, false);
  three.show();
  EXPECT_EQ(three.size(), QSize(984, 664));
  EXPECT_TRUE(three.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(three.pnl_top->height(), 38);
  SaveScreenshot(three, "report-preview");
  ASSERT_EQ(three.PageCount(), 3);
  // The first four pointer moves refresh the buttons; later ones do nothing.
  for (int i = 0; i < 4; ++i) {
    // Switched off by hand, the button comes back on only if the move refreshed it.
    three.btn_next->setEnabled(false);
    QMouseEvent move(QEvent::MouseMove, QPointF(10 + i, 10), three.pnl_top->mapToGlobal(QPointF(10 + i, 10)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(three.pnl_top, &move);
    EXPECT_TRUE(three.btn_next->isEnabled()) << i;
  }
  EXPECT_TRUE(three.ButtonsSettled);
  // After four moves the same trick shows the opposite: a fifth call leaves the button off until
  // UpdateNavButtons sets it from the page.
  three.btn_next->setEnabled(false);
  three.pnl_topMouseMove();
  EXPECT_FALSE(three.btn_next->isEnabled());

  three.UpdateNavButtons();
  EXPECT_EQ(three.CurrentPage(), 1);
  EXPECT_FALSE(three.btn_prior->isEnabled());
  EXPECT_TRUE(three.btn_next->isEnabled());
  three.btn_nextClick();
  three.btn_nextClick();
  EXPECT_EQ(three.CurrentPage(), 3);
  EXPECT_TRUE(three.btn_prior->isEnabled());
  EXPECT_FALSE(three.btn_next->isEnabled());
  three.btn_priorClick();
  EXPECT_EQ(three.CurrentPage(), 2);
  EXPECT_TRUE(three.btn_prior->isEnabled() && three.btn_next->isEnabled());
}

TEST_F(PreviewTest, TheWheelMovesTenPixels) {
  Device(0);
  Tpreviewer preview(Build(), Host());
  preview.setAttribute(Qt::WA_DeleteOnClose, false);
  preview.show();
  auto* viewport = preview.qr_preview->findChild<QGraphicsView*>()->viewport();
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &e);
  };
  const int start = preview.ScrollPosition();
  wheel(-120);
  // One notch of 120 down scrolls ten pixels; two down and one up therefore end at the same place.
  EXPECT_EQ(preview.ScrollPosition(), start + 10);
  wheel(-120);
  wheel(120);
  EXPECT_EQ(preview.ScrollPosition(), start + 10);
}

TEST_F(PreviewTest, PrintCommandOpensOnePreviewAtATime) {
  auto command = Command();
  command->btn_printClick();  // nothing in use in the first memory of either side
  EXPECT_EQ(informed, std::vector<int>{2025});
  EXPECT_FALSE(command->PreviewOpen());
  st.WorkParams[1][1][0] = 5;  // a later memory does not count
  command->btn_printClick();
  EXPECT_FALSE(command->PreviewOpen());

  Device(1);
  // Emptied so that the sizes below can come only from the click, which makes room for 500 and 50
  // entries.
  st.Texts = {};
  command->btn_printClick();
  ASSERT_TRUE(command->PreviewOpen());
  EXPECT_EQ(st.Texts.IntParamValueTexts[0].size(), 500u);
  EXPECT_EQ(st.Texts.ExtParamValueTexts[1].size(), 50u);
  Tpreviewer* first = command->Preview();
  command->btn_printClick();
  EXPECT_EQ(command->Preview(), first);
  first->close();
  // Closing merely queues the deletion. No event loop runs here, so it has to be sent by hand
  // before the command can report the preview as gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(command->PreviewOpen());
  command->btn_printClick();
  EXPECT_TRUE(command->PreviewOpen());

  waitShown = true;
  // The open preview is closed first; otherwise the last check could not tell it from a new one.
  command->Preview()->close();
  command->btn_printClick();
  EXPECT_FALSE(command->PreviewOpen());
}

TEST_F(PreviewTest, SimulationForSidesWithCodesButNoProduct) {
  std::vector<int> simulated;
  auto command = Command();
  // The callback supplies the product the build needs. It is called just for the right side, which
  // has a code but no product.
  command->Host().sources.doSimStuff = [&](int side) {
    simulated.push_back(side);
    Device(side);
  };
  st.SessionImage.DeviceCodes[1][2] = 12;
  command->btn_printClick();
  EXPECT_EQ(simulated, std::vector<int>{1});
  EXPECT_TRUE(command->PreviewOpen());
}

TEST_F(PreviewTest, PrintingFromThePreview) {
  Device(0);
  LongNotes();
  auto command = Command();
  command->btn_printClick();
  ASSERT_TRUE(command->PreviewOpen());
  command->Preview()->btn_printClick();  // cancelled
  // Cancelling closes the preview too, and no file is written.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(command->PreviewOpen());
  EXPECT_FALSE(std::filesystem::exists(printed));

  confirm = true;
  command->btn_printClick();
  ASSERT_TRUE(command->PreviewOpen());
  // A QPointer turns null when its object is destroyed, so this can be checked after the deletion.
  QPointer<Tpreviewer> preview = command->Preview();
  preview->btn_printClick();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(preview.isNull());
  EXPECT_FALSE(command->PreviewOpen());
  EXPECT_EQ(PdfPages(printed), 3);
  EXPECT_TRUE(informed.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(PreviewTest, PaperWithoutAPrinterIsTold) {
  // With a printer present the test would print a real page.
  if (HasPrinter()) GTEST_SKIP() << "this machine has a printer";
  Device(0);
  PreviewHost host = Host();
  bool closed = false;
  host.printDialog = [](QPrinter& printer, QWidget*) {
    // An empty file name takes the printer out of file output.
    printer.setOutputFileName(QString());  // paper
    return true;
  };
  host.closed = [&] { closed = true; };
  Tpreviewer paper(Build(), host);
  paper.setAttribute(Qt::WA_DeleteOnClose, false);
  paper.show();
  paper.btn_printClick();
  // The user gets message 9 and the window still closes.
  EXPECT_EQ(informed, std::vector<int>{9});
  EXPECT_TRUE(closed);
}

TEST_F(PreviewTest, AFailedBuildLeavesNothingOpen) {
  Side(0, 12, 1, MakeProduct({}, {}, 8, /*failing=*/true));
  // A value in the first memory gets the click past the nothing-in-use check, so the failing
  // product is reached in the build.
  st.WorkParams[0][0][0] = 3;
  auto command = Command();
  command->btn_printClick();
  EXPECT_FALSE(command->PreviewOpen());
  // The override cursor must be gone even when the build throws.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("could not be read"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace fitting::report::testing
