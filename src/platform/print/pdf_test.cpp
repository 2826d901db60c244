// PDF output checked with the PDF tools of the system (pdftotext, pdffonts, pdfimages, pdftoppm):
// what the presentation space promises in tenths of a millimetre must be on the page.
#include "platform/print/backends.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "platform/os/drives.h"

namespace qvrx::print {
namespace {

namespace fs = std::filesystem;

constexpr double kMmPerPt = 25.4 / 72.0;

std::string runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished()) {
        ADD_FAILURE() << program.toStdString() << " could not be run (poppler-utils missing?)";
        return {};
    }
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

struct Word {
    int page = 0;  // 1-based
    double xMin, yMin, xMax, yMax;  // points, y from the top of the page
    double pageWidth, pageHeight;
};

// Words of the PDF as pdftotext places them.
std::multimap<std::string, Word> wordsOf(const fs::path& pdf) {
    const QString xml = QString::fromStdString(runTool("pdftotext", {"-bbox", q(pdf), "-"}));
    std::multimap<std::string, Word> out;
    static const QRegularExpression pageRe(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
    static const QRegularExpression wordRe(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    int page = 0;
    double w = 0, h = 0;
    qsizetype pos = 0;
    for (;;) {
        const auto pm = pageRe.match(xml, pos);
        const auto wm = wordRe.match(xml, pos);
        if (pm.hasMatch() && (!wm.hasMatch() || pm.capturedStart() < wm.capturedStart())) {
            ++page;
            w = pm.captured(1).toDouble();
            h = pm.captured(2).toDouble();
            pos = pm.capturedEnd();
        } else if (wm.hasMatch()) {
            out.emplace(wm.captured(5).toStdString(),
                        Word{page, wm.captured(1).toDouble(), wm.captured(2).toDouble(), wm.captured(3).toDouble(),
                             wm.captured(4).toDouble(), w, h});
            pos = wm.capturedEnd();
        } else {
            break;
        }
    }
    return out;
}

struct Placed {
    const char* font;
    Point at;
    const char* text;  // one word, so pdftotext keeps it whole
};

class PdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qvrx-pdf-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Checks that each placed word starts at its x, has its baseline at its y (within half a
    // millimetre) and is as wide as the named font (or its substitute) makes it.
    void expectPlaced(const fs::path& pdf, const PaperReport& paper, const std::vector<Placed>& placed, int page = 1) {
        const auto words = wordsOf(pdf);
        for (const Placed& p : placed) {
            SCOPED_TRACE(p.text);
            const auto it = words.find(p.text);
            ASSERT_NE(it, words.end()) << "word not found in the PDF";
            const Word& w = it->second;
            EXPECT_EQ(w.page, page);
            EXPECT_NEAR(w.pageHeight * kMmPerPt, paper.height / 10.0, 0.5);
            const FontSpec font = parseFontName(p.font);
            const FontMetrics m = fontMetrics(font);
            EXPECT_NEAR(w.xMin * kMmPerPt, p.at.x / 10.0, 0.5) << "x";
            // pdftotext boxes a word from the ascent above to the descent below the baseline.
            const double baselineFromTop = w.yMax * kMmPerPt - m.descent / 10.0;
            EXPECT_NEAR(baselineFromTop, (paper.height - p.at.y) / 10.0, 0.5) << "y";
            EXPECT_NEAR((w.yMax - w.yMin) * kMmPerPt, m.height / 10.0, 0.5) << "height";
            EXPECT_NEAR((w.xMax - w.xMin) * kMmPerPt, textAdvance(font, p.text) / 10.0, 0.5) << "width";
        }
    }

    fs::path dir_;
};

std::string postscriptStem(const FontSpec& f) {
    std::string family = resolvedFamily(f.face);
    std::string out;
    for (char c : family) {
        if (c != ' ') out += c;
    }
    return out;
}

TEST_F(PdfTest, TextLiesWhereTheCoordinatesSay) {
    const std::vector<Placed> placed = {
        {"12.Courier New", {250, 2280}, "Bestattungsinstitut"},
        {"12.Courier New Fett", {1000, 1500}, "RECHNUNG"},
        {"10.Arial", {150, 200}, "Fußzeile"},
        {"14.Times New Roman", {1200, 2800}, "Anschrift"},
        {"8.Arial Fett", {1800, 50}, "Seite"},
    };
    PdfOptions options;
    options.fileName = dir_ / "positions.pdf";
    PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
    ASSERT_TRUE(ps.startDocument("Positionen"));
    for (const Placed& p : placed) {
        ps.setFont(p.font);
        ps.text(p.at, p.text);
    }
    ps.endDocument();
    ASSERT_EQ(ps.outputFile(), options.fileName);
    expectPlaced(options.fileName, ps.paper(), placed);

    // The fonts embedded are the named ones or their documented substitutes.
    const std::string fonts = runTool("pdffonts", {q(options.fileName)});
    for (const Placed& p : placed) {
        const FontSpec f = parseFontName(p.font);
        std::string expected = postscriptStem(f);
        if (f.bold) expected += "-Bold";
        EXPECT_NE(fonts.find(expected), std::string::npos) << expected << " not in\n" << fonts;
    }
    EXPECT_EQ(fonts.find("LiberationMono-Bold"), fonts.rfind("LiberationMono-Bold"));
}

// Every character a list or letter may hold comes out of the file as it went in: each printable
// ASCII and Latin-1 character, the euro sign and typographic marks, in several faces and sizes,
// on several pages (whatever bytes their glyph numbers make in the page's content).
TEST_F(PdfTest, EveryCharacterComesBackOutAsDrawn) {
    std::vector<std::string> lines;
    std::string line;
    const auto addChar = [&](char32_t c) {
        QString u = QString::fromUcs4(&c, 1);
        line += u.toStdString();
        if (line.size() >= 40) {
            lines.push_back(line);
            line.clear();
        }
    };
    for (char32_t c = 0x21; c < 0x7f; ++c) addChar(c);
    for (char32_t c = 0xa1; c <= 0xff; ++c)
        if (c != 0xad) addChar(c);  // the soft hyphen is not shown
    for (char32_t c : {U'€', U'–', U'„', U'“', U'‚', U'‘'}) addChar(c);
    if (!line.empty()) lines.push_back(line);

    PdfOptions options;
    options.fileName = dir_ / "zeichen.pdf";
    PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
    ASSERT_TRUE(ps.startDocument("Zeichen äöü €"));
    const char* fonts[] = {"10.Courier New", "12.Arial Fett", "11.Times New Roman Kursiv"};
    std::vector<std::string> pages[2];
    for (int page = 0; page < 2; ++page) {
        if (page) ps.newPage();
        double y = 2800;
        for (std::size_t i = 0; i < lines.size(); ++i, y -= 80) {
            ps.setFont(fonts[i % 3]);
            ps.setTextColor(i % 2 ? 0x336699 : 0);
            ps.text({200, y}, lines[i]);
            pages[page].push_back(lines[i]);
        }
    }
    ps.endDocument();
    const std::string text = runTool("pdftotext", {q(options.fileName), "-"});
    std::vector<std::string> shown[2];
    std::size_t page = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l[0] == '\f') {
            ++page;
            l.erase(0, 1);
        }
        if (!l.empty() && page < 2) shown[page].push_back(l);
    }
    EXPECT_EQ(shown[0], pages[0]);
    EXPECT_EQ(shown[1], pages[1]);
    EXPECT_NE(runTool("pdfinfo", {q(options.fileName)}).find("Zeichen äöü €"), std::string::npos);
}

// Each face is embedded with only the glyphs the document used, marked as a subset by its name's
// six-letter tag, and every character still comes back out: Latin-1, the euro sign, typographic
// quotes and box-drawing characters (glyphs far from the Latin ones, whose numbers the pages keep)
// in three faces. The file is smaller than the smallest of the whole faces.
TEST_F(PdfTest, FacesAreEmbeddedAsSubsetsOfTheGlyphsUsed) {
    std::vector<std::string> lines;
    std::string line;
    for (char32_t c = 0xa1; c <= 0xff; ++c) {
        if (c == 0xad) continue;  // the soft hyphen is not shown
        line += QString::fromUcs4(&c, 1).toStdString();
        if (line.size() >= 40) {
            lines.push_back(line);
            line.clear();
        }
    }
    lines.push_back(line);
    for (const char* l : {"Summe: 1.234,56 € (zzgl. 19 % MwSt.)", "„Trauerfeier“ und ‚Urne‘ – »Grab« ‹x› “a” ’",
                          "┌────┬────┐", "│Sarg│ 890│", "├────┼────┤", "╔══╦══╗ ║ab║cd║ ╚══╩══╝", "└────┴────┘"})
        lines.push_back(l);

    struct Face {
        const char* font;
        const char* family;  // the installed family that prints it
    };
    const Face faces[] = {{"10.Courier New", "Liberation Mono"},
                          {"10.Arial", "Liberation Sans"},
                          {"10.Times New Roman", "Liberation Serif"}};
    PdfOptions options;
    options.fileName = dir_ / "teilschriften.pdf";
    PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
    ASSERT_TRUE(ps.startDocument("Teilschriften"));
    std::vector<std::string> drawn;
    double y = 2800;
    for (const Face& f : faces) {
        ps.setFont(f.font);
        for (const std::string& l : lines) {
            ps.text({200, y}, l);
            drawn.push_back(l);
            y -= 60;
        }
    }
    ps.endDocument();

    std::vector<std::string> shown;
    std::istringstream text(runTool("pdftotext", {q(options.fileName), "-"}));
    for (std::string l; std::getline(text, l);) {
        if (!l.empty() && l[0] == '\f') l.erase(0, 1);
        if (!l.empty()) shown.push_back(l);
    }
    EXPECT_EQ(shown, drawn);

    // pdffonts: "name type encoding emb sub uni object ID", a row per font after two header rows.
    std::istringstream fonts(runTool("pdffonts", {q(options.fileName)}));
    std::vector<std::string> rows;
    for (std::string l; std::getline(fonts, l);) rows.push_back(l);
    ASSERT_GE(rows.size(), 2u);
    rows.erase(rows.begin(), rows.begin() + 2);
    EXPECT_EQ(rows.size(), std::size(faces));
    std::uintmax_t smallestFace = UINTMAX_MAX;
    for (const Face& f : faces) {
        SCOPED_TRACE(f.family);
        std::string stem = f.family;
        std::erase(stem, ' ');
        const QRegularExpression rowRe(QStringLiteral(R"(^[A-Z]{6}\+%1\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes\s)")
                                           .arg(QString::fromStdString(stem)));
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const std::string& r) { return rowRe.match(QString::fromStdString(r)).hasMatch(); }),
                  1);
        const std::string file = runTool("fc-match", {"-f", "%{file}", QString::fromUtf8(f.family)});
        ASSERT_TRUE(fs::exists(file)) << file;
        smallestFace = std::min(smallestFace, fs::file_size(file));
    }
    EXPECT_LT(fs::file_size(options.fileName), smallestFace);
}

// A one-page letter as the dunning letters lay it out (the text in 12 pt Times New Roman, the
// amounts in 11 pt Courier New bold) stays under 40 KB: the two faces embedded whole would take
// ten times that.
TEST_F(PdfTest, AOnePageLetterStaysSmall) {
    const std::vector<std::string> text = {
        "Herrn", "Peter Hoffmann", "Birkenweg 7", "", "40591 Düsseldorf", "", "46393 Zuzezizavo, den 17.03.2026", "",
        "ERINNERUNG", "Sterbefall: Frau Gerda Hoffmann",
        "Auftragnummer:   4711 (bitte bei Antwort/Zahlung stets angeben)", "", "Sehr geehrter Herr Hoffmann,",
        "sicher ist es Ihrer Aufmerksamkeit entgangen, dass unsere Rechnung noch offen ist.",
        "Wir bitten Sie, den offenen Betrag in Höhe von", "", "", "bis zum 27.03.2026 zu überweisen.",
        "Sollten Sie den Betrag inzwischen überwiesen haben, betrachten Sie dieses Schreiben",
        "bitte als gegenstandslos. Für Rückfragen stehen wir Ihnen gern zur Verfügung.", "",
        "Mit freundlichen Grüßen", "", "Tavo Morvellink e. K. – Bestattungen", "Anlagen: Rechnungskopie"};
    const std::vector<std::string> amounts = {"Rechnung vom 02.03.2026: 1.070,00 EUR", "bezahlt: 0,00 EUR",
                                              "Noch offen stehender Restbetrag: 1.070,00 EUR"};
    PdfOptions options;
    options.fileName = dir_ / "brief.pdf";
    PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
    ASSERT_TRUE(ps.startDocument("Erinnerung"));
    double y = 2500;
    ps.setFont("12.Times New Roman");
    for (std::size_t i = 0; i < text.size(); ++i, y -= 55) {
        ps.text({250, y}, text[i]);
        if (text[i].rfind("Wir bitten", 0) == 0) {
            ps.setFont("11.Courier New Fett");
            for (const std::string& a : amounts) ps.text({400, y -= 55}, a);
            ps.setFont("12.Times New Roman");
        }
    }
    ps.endDocument();
    const std::string shown = runTool("pdftotext", {q(options.fileName), "-"});
    for (const std::string& line : amounts) EXPECT_NE(shown.find(line), std::string::npos) << line;
    EXPECT_NE(shown.find("Aufmerksamkeit entgangen"), std::string::npos);
    EXPECT_LT(fs::file_size(options.fileName), 40u * 1024u);
}

// Pages are compressed apart from their drawing and written as they come back: whatever the
// number of pages (fewer than the pages held back at a time, exactly as many, and many more), each
// page's text comes out on its own page, in order, and the document counts every page.
TEST_F(PdfTest, EveryPageComesOutInItsPlace) {
    for (const int count : {1, 31, 32, 33, 100}) {
        SCOPED_TRACE(count);
        PdfOptions options;
        options.fileName = dir_ / ("seiten" + std::to_string(count) + ".pdf");
        PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
        ASSERT_TRUE(ps.startDocument("Seiten"));
        ps.setFont("10.Courier New");
        std::vector<std::vector<std::string>> drawn(static_cast<std::size_t>(count));
        for (int page = 0; page < count; ++page) {
            if (page) ps.newPage();
            // Pages of different lengths, so that they take different times to compress.
            const int lines = 1 + (page * 7) % 40;
            for (int i = 0; i < lines; ++i) {
                const std::string text = "Seite " + std::to_string(page + 1) + " Zeile " + std::to_string(i + 1);
                ps.text({200, 2800.0 - 60.0 * i}, text);
                drawn[static_cast<std::size_t>(page)].push_back(text);
            }
        }
        ps.endDocument();
        std::vector<std::vector<std::string>> shown(1);
        std::istringstream in(runTool("pdftotext", {q(options.fileName), "-"}));
        for (std::string l; std::getline(in, l);) {
            while (!l.empty() && l[0] == '\f') {
                shown.emplace_back();
                l.erase(0, 1);
            }
            if (!l.empty()) shown.back().push_back(l);
        }
        // pdftotext ends every page with a form feed: the last entry is the (empty) rest.
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(count) + 1);
        EXPECT_TRUE(shown.back().empty());
        shown.pop_back();
        EXPECT_EQ(shown, drawn);
        const QRegularExpression pagesRe(QStringLiteral(R"(\nPages:\s+(\d+)\n)"));
        const auto pages = pagesRe.match(QString::fromStdString(runTool("pdfinfo", {q(options.fileName)})));
        ASSERT_TRUE(pages.hasMatch());
        EXPECT_EQ(pages.captured(1).toInt(), count);
    }
}

TEST_F(PdfTest, LandscapeTurnsThePaper) {
    PdfOptions options;
    options.fileName = dir_ / "landscape.pdf";
    PresentationSpace ps(makePdfBackend(options, Orientation::Landscape));
    EXPECT_EQ(ps.paper(), (PaperReport{2970, 2100, 0, 0, 2970, 2100}));
    ASSERT_TRUE(ps.startDocument());
    ps.setFont("12.Courier New");
    ps.text({2500, 1900}, "Quer");
    ps.endDocument();
    const auto words = wordsOf(options.fileName);
    ASSERT_EQ(words.count("Quer"), 1u);
    EXPECT_NEAR(words.find("Quer")->second.pageWidth * kMmPerPt, 297.0, 0.5);
    expectPlaced(options.fileName, ps.paper(), {{"12.Courier New", {2500, 1900}, "Quer"}});
}

TEST_F(PdfTest, LetterheadLiesUnderTheFirstPageOnly) {
    const fs::path head = dir_ / "KOPF.BMP";
    QImage image(210, 297, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 0; x < 210; ++x) {
        for (int y = 0; y < 30; ++y) image.setPixelColor(x, y, QColor(0, 0, 128));
    }
    ASSERT_TRUE(image.save(q(head), "BMP"));

    PdfOptions options;
    options.folder = dir_ / "pdf";
    PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
    const PaperReport paper = ps.paper();
    ASSERT_TRUE(ps.startDocument());
    EXPECT_TRUE(ps.bitmap({0, 0, static_cast<double>(paper.width), static_cast<double>(paper.height)}, head));
    ps.text({300, 2000}, "Erste");
    ps.newPage();
    ps.text({300, 2000}, "Zweite");
    ps.endDocument();

    // The file lies in the configured folder under a generated name.
    ASSERT_EQ(ps.outputFile().parent_path(), options.folder);
    EXPECT_EQ(ps.outputFile().extension(), ".pdf");
    EXPECT_EQ(ps.outputFile().filename().string().rfind("Druck-", 0), 0u);

    const std::string list = runTool("pdfimages", {"-list", q(ps.outputFile())});
    // Lines after the two header lines: "page num type width height ...".
    std::istringstream in(list);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    std::vector<int> pages;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int page = 0;
        if (fields >> page) pages.push_back(page);
    }
    EXPECT_EQ(pages, std::vector<int>{1});

    const auto words = wordsOf(ps.outputFile());
    ASSERT_EQ(words.count("Zweite"), 1u);
    EXPECT_EQ(words.find("Zweite")->second.page, 2);
}

TEST_F(PdfTest, GeneratedNamesNeverReplaceAFile) {
    PdfOptions options;
    options.folder = dir_;
    std::vector<fs::path> files;
    for (int i = 0; i < 3; ++i) {
        PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
        ASSERT_TRUE(ps.startDocument("Liste 1/2"));
        ps.text({100, 100}, "x");
        ps.endDocument();
        files.push_back(ps.outputFile());
    }
    EXPECT_NE(files[0], files[1]);
    EXPECT_NE(files[1], files[2]);
    for (const fs::path& f : files) {
        EXPECT_TRUE(fs::exists(f));
        EXPECT_EQ(f.parent_path(), dir_) << "a document name never leaves the folder";
        EXPECT_EQ(f.filename().string().rfind("Liste_1_2-", 0), 0u) << f;
    }
}

// A PDF named by the program is made only as a regular file of its folder: a link at its name (to
// a table beside it, to a file elsewhere, dangling) or a pipe there is replaced by the document,
// never written through; a folder that is itself a link gets no document.
TEST_F(PdfTest, APdfIsNeverWrittenThroughALink) {
    // The folder lies on a drive of the program, as its print folders do.
    os::DriveStateScope drives;
    os::setDrive('C', dir_);
    enum class Plant { LinkToTable, LinkElsewhere, Dangling, Pipe, FolderLink };
    const fs::path table = dir_ / "best.dbf";
    const fs::path elsewhere = dir_ / "anderswo";
    for (const Plant plant : {Plant::LinkToTable, Plant::LinkElsewhere, Plant::Dangling, Plant::Pipe, Plant::FolderLink}) {
        SCOPED_TRACE(int(plant));
        std::error_code ec;
        fs::remove_all(dir_ / "druck", ec);
        fs::remove_all(elsewhere, ec);
        fs::create_directories(elsewhere);
        std::ofstream(table, std::ios::binary) << "TABELLE";
        std::ofstream(elsewhere / "geheim.txt", std::ios::binary) << "GEHEIM";
        const fs::path folder = dir_ / "druck";
        const fs::path pdf = folder / "Liste.pdf";
        if (plant == Plant::FolderLink) fs::create_directory_symlink(elsewhere, folder);
        else fs::create_directories(folder);
        switch (plant) {
            case Plant::LinkToTable: fs::create_symlink(table, pdf); break;
            case Plant::LinkElsewhere: fs::create_symlink(elsewhere / "geheim.txt", pdf); break;
            case Plant::Dangling: fs::create_symlink(elsewhere / "nirgends.pdf", pdf); break;
            case Plant::Pipe: ASSERT_EQ(::mkfifo(pdf.c_str(), 0600), 0); break;
            case Plant::FolderLink: break;
        }
        PdfOptions options;
        options.folder = folder;
        options.fileName = pdf;
        PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
        const bool started = ps.startDocument("Liste");
        if (started) {
            ps.text({100, 100}, "x");
            ps.endDocument();
        }
        EXPECT_EQ(started, plant != Plant::FolderLink);
        std::ifstream t(table, std::ios::binary), g(elsewhere / "geheim.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(t), {}), "TABELLE");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(g), {}), "GEHEIM");
        EXPECT_FALSE(fs::exists(elsewhere / "nirgends.pdf"));
        EXPECT_FALSE(fs::exists(elsewhere / "Liste.pdf"));
        if (plant != Plant::FolderLink) {
            // The document where it belongs, a regular file in place of what was planted.
            EXPECT_EQ(fs::symlink_status(pdf).type(), fs::file_type::regular);
            std::ifstream in(pdf, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).rfind("%PDF", 0), 0u);
        }
    }
}

TEST_F(PdfTest, BitmapsOfEveryFormatAreStretchedIntoTheirRectangle) {
    std::vector<fs::path> files;
    for (const char* format : {"BMP", "PNG", "JPG"}) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::black);
        const fs::path f = dir_ / (std::string("bild.") + format);
        ASSERT_TRUE(image.save(q(f), format));
        files.push_back(f);
    }
    PdfOptions options;
    options.fileName = dir_ / "bilder.pdf";
    PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
    ASSERT_TRUE(ps.startDocument());
    // Each picture into a 30 mm square: stretched, not kept in proportion.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const double x = 200 + 400.0 * static_cast<double>(i);
        EXPECT_TRUE(ps.bitmap({x, 1000, x + 300, 1300}, files[i]));
    }
    EXPECT_FALSE(ps.bitmap({0, 0, 100, 100}, dir_ / "fehlt.bmp"));
    ps.endDocument();

    // Rendered at 25.4 dpi one pixel is one millimetre.
    runTool("pdftoppm", {"-r", "25.4", "-gray", q(options.fileName), q(dir_ / "seite")});
    const QImage page(q(dir_ / "seite-1.pgm"));
    ASSERT_FALSE(page.isNull());
    ASSERT_NEAR(page.height(), 297, 1);
    auto dark = [&](int xmm, int ymmFromBottom) { return qGray(page.pixel(xmm, page.height() - 1 - ymmFromBottom)) < 128; };
    for (int i = 0; i < 3; ++i) {
        const int x0 = 20 + 40 * i;
        SCOPED_TRACE(i);
        EXPECT_TRUE(dark(x0 + 2, 102));
        EXPECT_TRUE(dark(x0 + 27, 127));   // stretched to the full square (the file is 2:1)
        EXPECT_FALSE(dark(x0 + 15, 135));  // above the square
        EXPECT_FALSE(dark(x0 + 33, 115));  // right of it
    }
}

TEST_F(PdfTest, BoxesAreFilledAndOutlinedWhereTheCoordinatesSay) {
    PdfOptions options;
    options.fileName = dir_ / "boxen.pdf";
    PresentationSpace ps(makePdfBackend(options, Orientation::Portrait));
    ASSERT_TRUE(ps.startDocument());
    ps.box({1000, 1000, 1200, 1200}, BoxStyle{.outline = false, .fill = true});
    ps.box({200, 2500, 800, 2700}, BoxStyle{.outline = true, .fill = false, .lineWidth = 20});
    ps.endDocument();
    runTool("pdftoppm", {"-r", "25.4", "-gray", q(options.fileName), q(dir_ / "seite")});
    const QImage page(q(dir_ / "seite-1.pgm"));
    ASSERT_FALSE(page.isNull());
    auto dark = [&](int xmm, int ymmFromBottom) { return qGray(page.pixel(xmm, page.height() - 1 - ymmFromBottom)) < 128; };
    EXPECT_TRUE(dark(110, 110));   // inside the filled box
    EXPECT_FALSE(dark(110, 125));  // above it
    EXPECT_FALSE(dark(125, 110));  // right of it
    EXPECT_TRUE(dark(20, 260));    // left edge of the frame
    EXPECT_TRUE(dark(50, 270));    // top edge
    EXPECT_FALSE(dark(50, 260));   // inside the frame stays white
}

TEST_F(PdfTest, SystemPrinterPathPlacesTextTheSameWay) {
    SystemPrinterOptions options;
    options.printToPdf = dir_ / "drucker.pdf";
    PresentationSpace ps(makeSystemPrinterBackend(options, Orientation::Portrait));
    const PaperReport paper = ps.paper();
    EXPECT_GT(paper.width, 2000);
    EXPECT_GT(paper.height, 2700);
    EXPECT_LE(paper.left, paper.right);
    EXPECT_LE(paper.bottom, paper.top);
    ASSERT_TRUE(ps.startDocument("Drucker"));
    ps.setFont("12.Courier New");
    ps.text({400, 2500}, "Druckerweg");
    ps.newPage();
    ps.text({400, 2500}, "Blatt2");
    ps.releaseDevice();  // ends the document
    EXPECT_FALSE(ps.hasDevice());
    EXPECT_EQ(ps.paper(), paper) << "the report outlives the device";
    expectPlaced(options.printToPdf, paper, {{"12.Courier New", {400, 2500}, "Druckerweg"}});
    expectPlaced(options.printToPdf, paper, {{"12.Courier New", {400, 2500}, "Blatt2"}}, 2);
}

}  // namespace
}  // namespace qvrx::print
