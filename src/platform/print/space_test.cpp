/*
 * Checks printing from the paper report up to the choice of printer. Most drawing tests send calls
 * through a PresentationSpace into a RecordingBackend and then compare the recorded operations,
 * which shows both what reaches a backend and what the space holds back. The route tests parse
 * route texts or open a space through the configured route and look at the file it leaves. A
 * configured route outlasts the space opened from it, so each test that sets one puts the default
 * back at its end.
 */
#include "platform/print/backends.h"
#include "platform/print/recording.h"
#include "platform/print/space.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>

namespace qvrx::print {
namespace {

namespace fs = std::filesystem;
using Kind = RecordedOp::Kind;

// Four different margins are used so that a mix-up of two sides shows in the numbers.
TEST(PaperReport, SixValuesInReportOrder) {
    PageSetup setup;
    setup.margins = {50, 60, 40, 30};  // left, bottom, right, top
    const PaperReport p = setup.report(Orientation::Portrait);
    // Right and top are coordinates, not margin widths: 2100 - 40 = 2060 and 2970 - 30 = 2940.
    EXPECT_EQ(p, (PaperReport{2100, 2970, 50, 60, 2060, 2940}));
    const int expected[] = {2100, 2970, 50, 60, 2060, 2940};
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(p.value(i), expected[i - 1]) << i;
    // Positions outside 1 to 6 give 0 rather than an error.
    EXPECT_EQ(p.value(0), 0);
    EXPECT_EQ(p.value(7), 0);

    // Landscape: the sheet turned a quarter to the left.
    const PaperReport l = setup.report(Orientation::Landscape);
    // The portrait top margin (30) is now on the left and the left one (50) at the bottom; the
    // bottom one (60) comes off the new width and the right one (40) off the new height.
    EXPECT_EQ(l, (PaperReport{2970, 2100, 30, 50, 2970 - 60, 2100 - 40}));
}

// GoogleTest builds a new fixture for each test, so each starts with an empty recording.
class RecordingSpaceTest : public ::testing::Test {
protected:
    // The test keeps its own share, because the backend is owned by the space and is destroyed
    // when the device is released.
    std::shared_ptr<Recording> rec_ = std::make_shared<Recording>();
};

TEST_F(RecordingSpaceTest, DocumentPagesAndText) {
    PresentationSpace ps(std::make_unique<RecordingBackend>(rec_));
    EXPECT_FALSE(ps.documentOpen());
    ps.text({1, 1}, "vorher");      // no document: nothing drawn
    ps.box({0, 0, 10, 10});
    ps.newPage();
    EXPECT_TRUE(rec_->ops().empty());

    ASSERT_TRUE(ps.startDocument("Liste"));
    // The space refuses this itself while a document is open, so no second BeginDocument is
    // recorded.
    EXPECT_FALSE(ps.startDocument("zweites")) << "an open document is not started again";
    EXPECT_EQ(ps.page(), 1);
    ps.setFont("12.COURIER NEW Fett");
    const Advance a = ps.text({250, 2280}, "Abc");
    // A Courier character is 0.6 of the font size wide: 12 pt gives 7.2 pt, a tenth of an inch, or
    // 25.4 tenths of a millimetre. Three characters give 76.2.
    EXPECT_NEAR(a.dx, 3 * 25.4, 0.2);
    EXPECT_EQ(a.dy, 0);
    ps.newPage();
    ps.setFont("10.Arial");
    ps.setTextColor(0xff0000);
    ps.text({100, 200}, "Zwei");
    ps.endDocument();
    ps.endDocument();  // a second end does nothing
    ps.text({1, 1}, "danach");

    const auto ops = rec_->ops();
    // Begin, text, new page, text, end: the calls before the start, the second start, the second
    // end and the text after it left nothing.
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[0].kind, Kind::BeginDocument);
    EXPECT_EQ(ops[0].text, "Liste");
    EXPECT_EQ(ops[1].kind, Kind::Text);
    EXPECT_EQ(ops[1].page, 1);
    EXPECT_EQ(ops[1].at, (Point{250, 2280}));
    EXPECT_EQ(ops[1].text, "Abc");
    // The face keeps its capitals as given, while the style word "Fett" has become the bold flag.
    EXPECT_EQ(ops[1].font.face, "COURIER NEW");
    EXPECT_TRUE(ops[1].font.bold);
    // Only checked for being set, since the family depends on the fonts installed on the machine.
    EXPECT_FALSE(ops[1].family.empty());
    EXPECT_EQ(ops[2].kind, Kind::NewPage);
    EXPECT_EQ(ops[2].page, 2);
    EXPECT_EQ(ops[3].kind, Kind::Text);
    EXPECT_EQ(ops[3].page, 2);
    EXPECT_EQ(ops[3].color, 0xff0000u);
    EXPECT_EQ(ops[4].kind, Kind::EndDocument);
}

TEST_F(RecordingSpaceTest, ControlCharactersAreNeitherDrawnNorMeasured) {
    PresentationSpace ps(std::make_unique<RecordingBackend>(rec_));
    ASSERT_TRUE(ps.startDocument());
    const Advance a = ps.text({0, 0}, "\x1b&l1O");
    // Nothing printable remains, so the backend is not called; that is why one text is expected
    // below.
    ps.text({0, 0}, "\x1b");
    ps.endDocument();
    const auto texts = rec_->ops(Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "&l1O");
    EXPECT_NEAR(a.dx, 4 * 25.4, 0.2);
    // The document has ended by now; measuring goes on without one. The form feed is written \f
    // because \x0c followed by b would be read as one longer hex escape.
    EXPECT_NEAR(ps.measure("a\fb").dx, ps.measure("ab").dx, 1e-9);
}

// Texts are looked at eight bytes at a time for control characters: a control character at
// every place of texts shorter and longer than a word is dropped, and nothing else is, whether
// next to umlauts (UTF-8 bytes from 0x80 on), blanks or the characters around 0x20 and 0x7f.
TEST_F(RecordingSpaceTest, EveryControlCharacterAtEveryPlaceIsDroppedAndNothingElse) {
    PresentationSpace ps(std::make_unique<RecordingBackend>(rec_));
    ASSERT_TRUE(ps.startDocument());
    // The last filler is not valid UTF-8; it holds bytes from 0x80 on in mixed order, which must
    // all pass unchanged.
    const std::string fillers[] = {"abcdefghijklmnopqrst", "ÄÖÜäöüßÄÖÜ", "                    ",
                                   "!~!~!~!~!~!~!~!~!~!~", "\x80\xff\xa0\xdf\x9f\xe0\x81\xfe\x80\xff\xa0\xdf\x9f\xe0\x81\xfe"};
    std::vector<std::string> sent, expected;
    for (const std::string& filler : fillers) {
        // Lengths count bytes, so a cut may halve an umlaut. 17 bytes take two steps of eight and
        // leave one for the byte-by-byte rest; the last filler ends at 16.
        for (std::size_t len = 0; len <= 17 && len <= filler.size(); ++len) {
            const std::string text = filler.substr(0, len);
            sent.push_back(text);  // no control character: drawn as it is
            expected.push_back(text);
            // The place at == len puts the control character behind the last byte.
            for (std::size_t at = 0; at <= len; ++at) {
                for (const char control : {'\x00', '\x01', '\x0c', '\x1b', '\x1f', '\x7f'}) {
                    std::string with = text;
                    // Inserting by count and character also works for '\x00', which would end a C
                    // string.
                    with.insert(at, 1, control);
                    sent.push_back(with);
                    expected.push_back(text);
                }
            }
        }
    }
    // drawText() does not measure, so the halved characters never reach the font measuring. With
    // some 5000 texts the recording also runs over the 4096 entries of its first block.
    for (const std::string& text : sent) ps.drawText({0, 0}, text);
    ps.endDocument();
    std::vector<std::string> drawn;
    for (const RecordedOp& op : rec_->ops(Kind::Text)) drawn.push_back(op.text);
    std::vector<std::string> notEmpty;
    for (const std::string& text : expected)
        if (!text.empty()) notEmpty.push_back(text);  // an empty text draws nothing
    // Comparing whole lists also checks the order and that no text is missing or doubled.
    EXPECT_EQ(drawn, notEmpty);
}

TEST_F(RecordingSpaceTest, ReleasingTheDeviceEndsTheDocumentAndKeepsTheSpace) {
    PageSetup setup;
    setup.margins = {42, 42, 42, 42};
    PresentationSpace ps(std::make_unique<RecordingBackend>(rec_, setup));
    ASSERT_TRUE(ps.startDocument());
    ps.text({0, 0}, "x");
    ps.releaseDevice();
    EXPECT_FALSE(ps.hasDevice());
    EXPECT_FALSE(ps.documentOpen());
    // The space copied the paper report when it was built, so it no longer needs the backend for
    // it.
    EXPECT_EQ(ps.paper().left, 42);
    EXPECT_NEAR(ps.measure("xx").dx, 2 * 25.4, 0.2) << "measuring needs no device";
    // There is no backend left to start a document on.
    EXPECT_FALSE(ps.startDocument());
    ps.releaseDevice();  // again: nothing
    const auto ops = rec_->ops();
    // The open document is ended before the printer is let go, so EndDocument comes ahead of
    // Release.
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[2].kind, Kind::EndDocument);
    EXPECT_EQ(ops[3].kind, Kind::Release);
}

TEST_F(RecordingSpaceTest, BoxesAndBitmapsAreRecorded) {
    const fs::path dir = fs::temp_directory_path() / "qvrx-space-bitmaps";
    fs::create_directories(dir);
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(QString::fromStdString((dir / "logo.png").string()), "PNG"));

    PresentationSpace ps(std::make_unique<RecordingBackend>(rec_));
    ASSERT_TRUE(ps.startDocument());
    // Fields not named here keep their defaults, so the comparison below covers the line width and
    // line colour too.
    const BoxStyle filled{.outline = false, .fill = true, .fillColor = 0x808080};
    ps.box({10, 20, 30, 40}, filled);
    EXPECT_TRUE(ps.bitmap({0, 0, 500, 250}, dir / "logo.png"));
    // The missing file is reported to the caller but still recorded, which makes two bitmap
    // operations below.
    EXPECT_FALSE(ps.bitmap({0, 0, 500, 250}, dir / "fehlt.bmp"));
    ps.endDocument();
    // The folder can go before the checks: an operation holds the path and the pixel size, not the
    // image.
    fs::remove_all(dir);

    const auto boxes = rec_->ops(Kind::Box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rect, (Rect{10, 20, 30, 40}));
    EXPECT_EQ(boxes[0].style, filled);
    const auto bitmaps = rec_->ops(Kind::Bitmap);
    ASSERT_EQ(bitmaps.size(), 2u);
    EXPECT_TRUE(bitmaps[0].loaded);
    EXPECT_EQ(bitmaps[0].imageWidth, 8);
    EXPECT_EQ(bitmaps[0].imageHeight, 4);
    EXPECT_FALSE(bitmaps[1].loaded);
}

// The letter job: the letterhead is drawn over the whole sheet right after the document starts,
// so it lies under the first page only.
TEST_F(RecordingSpaceTest, LetterheadOnTheFirstPageOnlyThroughTheConfiguredPrinter) {
    const fs::path dir = fs::temp_directory_path() / "qvrx-space-letterhead";
    fs::create_directories(dir);
    QImage head(100, 141, QImage::Format_RGB32);
    head.fill(Qt::white);
    ASSERT_TRUE(head.save(QString::fromStdString((dir / "BRIEFKOPF.BMP").string()), "BMP"));

    PrinterRoute route;
    route.kind = PrinterRoute::Kind::Recording;
    route.recording = rec_;
    // Here the space comes from openPrinterSpace(), so the route has to be set before that call.
    setPrinterRoute(route);
    auto ps = openPrinterSpace({}, Orientation::Portrait);
    const PaperReport paper = ps->paper();
    ASSERT_TRUE(ps->startDocument());
    // Drawn once, ahead of the first text; newPage() does not repeat it, so it is recorded for
    // page 1 alone.
    ps->bitmap({0, 0, double(paper.width), double(paper.height)}, dir / "BRIEFKOPF.BMP");
    ps->text({300, 2500}, "Seite 1");
    ps->newPage();
    ps->text({300, 2500}, "Seite 2");
    ps->newPage();
    ps->text({300, 2500}, "Seite 3");
    ps->releaseDevice();
    setPrinterRoute({});
    fs::remove_all(dir);

    const auto bitmaps = rec_->ops(Kind::Bitmap);
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_EQ(bitmaps[0].page, 1);
    EXPECT_TRUE(bitmaps[0].loaded);
    EXPECT_EQ(bitmaps[0].rect, (Rect{0, 0, 2100, 2970}));
    const auto texts = rec_->ops(Kind::Text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2].page, 3);
}

TEST(PrinterRoutes, RoutesFromText) {
    std::string problem;
    // Blanks around the word are dropped, and without a folder of its own the route gets "Druck"
    // below the base folder.
    auto system = parsePrinterRoute(" system ", "/data", &problem);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->kind, PrinterRoute::Kind::SystemPrinter);
    EXPECT_EQ(system->pdfFolder, fs::path("/data/Druck"));
    // The keyword may be in capitals, and an absolute folder is taken as it is.
    auto pdf = parsePrinterRoute("PDF: /srv/pdf", "/data", &problem);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->kind, PrinterRoute::Kind::PdfFolder);
    EXPECT_EQ(pdf->pdfFolder, fs::path("/srv/pdf"));
    // A relative folder is placed below the base folder.
    auto rel = parsePrinterRoute("system:ausgabe", "/data", &problem);
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->pdfFolder, fs::path("/data/ausgabe"));
    auto rec = parsePrinterRoute("recording", "/data", &problem);
    ASSERT_TRUE(rec);
    EXPECT_NE(rec->recording, nullptr);
    // The routes accepted so far must leave the message untouched; only the unknown one below
    // fills it.
    EXPECT_TRUE(problem.empty());
    EXPECT_FALSE(parsePrinterRoute("fax:123", "/data", &problem));
    EXPECT_EQ(problem, "Unbekannte Druckerausgabe \"fax:123\"");
}

TEST(PrinterRoutes, PdfFolderRouteWritesIntoTheFolder) {
    const fs::path dir = fs::temp_directory_path() / "qvrx-route-pdf";
    // Removes what an interrupted earlier run may have left, so a file found later comes from this
    // run.
    fs::remove_all(dir);
    PrinterRoute route;
    route.kind = PrinterRoute::Kind::PdfFolder;
    route.pdfFolder = dir;
    route.pdfSetup.margins = {40, 40, 40, 40};
    setPrinterRoute(route);
    auto ps = openPrinterSpace({}, Orientation::Landscape);
    EXPECT_EQ(ps->orientation(), Orientation::Landscape);
    // With equal margins the turn shows only in the sheet: 2970 - 40 = 2930 and 2100 - 40 = 2060.
    EXPECT_EQ(ps->paper(), (PaperReport{2970, 2100, 40, 40, 2930, 2060}));
    ASSERT_TRUE(ps->startDocument());
    ps->text({500, 500}, "x");
    ps->endDocument();
    // The space learns the path in endDocument(), so it is asked for afterwards. Only the folder
    // is compared, not the file name.
    EXPECT_EQ(ps->outputFile().parent_path(), dir);
    EXPECT_TRUE(fs::exists(ps->outputFile()));
    setPrinterRoute({});
    fs::remove_all(dir);
}

TEST(PrinterRoutes, WithoutAnyPrinterTheDocumentGoesToThePdfFolder) {
    // The fallback to the folder can only be seen on a machine without a default printer.
    if (!defaultPrinterName().empty()) GTEST_SKIP() << "this machine has a default printer";
    const fs::path dir = fs::temp_directory_path() / "qvrx-route-fallback";
    fs::remove_all(dir);
    PrinterRoute route;
    route.kind = PrinterRoute::Kind::SystemPrinter;
    route.pdfFolder = dir;
    setPrinterRoute(route);
    auto ps = openPrinterSpace();
    ASSERT_TRUE(ps->startDocument());
    ps->text({500, 500}, "x");
    ps->endDocument();
    EXPECT_EQ(ps->outputFile().parent_path(), dir);
    EXPECT_TRUE(fs::exists(ps->outputFile()));
    setPrinterRoute({});
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qvrx::print
