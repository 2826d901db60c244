// Printed documents of a recording written out as PDF files.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/print/recording.h"
#include "runner/pictures.h"

namespace qvrx::scenario {
namespace {

namespace fs = std::filesystem;

// Tests the PDF writer from end to end. Each test records a print job through a recording backend,
// hands the recording and a scratch folder to writePrintedDocuments, and then examines the files
// it wrote. The helpers read those files as plain bytes and search for a few markers, so no PDF
// reader is needed. The fixture gives each test an empty start and the application object.
std::string head(const fs::path& p, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), std::streamsize(n));
    // Cut to what was really read: a missing file gives an empty string and a short one fewer than
    // n bytes, so a comparison fails instead of seeing zero bytes.
    s.resize(std::size_t(in.gcount()));
    return s;
}

// Page objects of a PDF file ("/Type /Page", not "/Type /Pages").
int pageCount(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    const std::string s = o.str();
    const std::string key = "/Type /Page";
    int n = 0;
    // A match at the very end of the text is not counted, as no next character tells the two keys
    // apart.
    for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + 1))
        n += at + key.size() < s.size() && s[at + key.size()] != 's';
    return n;
}

class PrintedDocuments : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!qApp) {
            // QApplication keeps references to argc and argv, so these are static and live as long
            // as it does.
            static int argc = 1;
            static char name[] = "pictures_test";
            static char* argv[] = {name, nullptr};
            static QApplication app(argc, argv);
        }
    }
    void SetUp() override {
        // The process id keeps runs at the same time apart. The folder is only removed here, not
        // created, so the writer has to create it.
        dir_ = fs::temp_directory_path() / ("qvrx-pictures-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PrintedDocuments, EachDocumentBecomesOnePdfAndAnUnendedOneIsClosed) {
    auto rec = std::make_shared<print::Recording>();
    {
        // The backend's scope ends with "Liste" still open, so the writer meets a document without
        // an end in the recording.
        print::RecordingBackend b(rec);
        ASSERT_TRUE(b.beginDocument("Rechnung"));
        b.drawText({200, 2000}, print::FontSpec{}, 0, "Rechnung Nr. 1");
        b.newPage();
        b.drawText({200, 2000}, print::FontSpec{}, 0, "Seite 2");
        b.endDocument();
        ASSERT_TRUE(b.beginDocument("Liste"));  // never ended
        b.drawText({200, 2000}, print::FontSpec{}, 0, "Liste");
    }
    const auto files = writePrintedDocuments(*rec, dir_);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "druck-1.pdf");
    EXPECT_EQ(files[1].filename(), "druck-2.pdf");
    for (const auto& f : files) {
        ASSERT_TRUE(fs::exists(f)) << f;
        EXPECT_EQ(head(f, 5), "%PDF-") << f;
    }
    EXPECT_EQ(pageCount(files[0]), 2);
    EXPECT_EQ(pageCount(files[1]), 1);
}

TEST_F(PrintedDocuments, NothingPrintedWritesNothing) {
    print::Recording rec;
    EXPECT_TRUE(writePrintedDocuments(rec, dir_).empty());
    EXPECT_FALSE(fs::exists(dir_ / "druck-1.pdf"));
}

}  // namespace
}  // namespace qvrx::scenario

namespace qvrx::scenario {
namespace {

// The width and the height of the first page box of a PDF file.
std::pair<double, double> mediaBox(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    const std::string s = o.str();
    const auto at = s.find("/MediaBox");
    // Without a page box both sides are 0, which fails either orientation check below.
    if (at == std::string::npos) return {0, 0};
    // Reading starts behind the bracket: "[0 0 595 842]" gives a width of 595 and a height of 842.
    std::istringstream box(s.substr(s.find('[', at) + 1));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    box >> x0 >> y0 >> x1 >> y1;
    return {x1 - x0, y1 - y0};
}

// A job the program printed in landscape (an envelope) is written as a landscape page.
TEST_F(PrintedDocuments, TheSheetKeepsTheOrientationOfItsJob) {
    auto rec = std::make_shared<print::Recording>();
    {
        print::RecordingBackend portrait(rec);
        ASSERT_TRUE(portrait.beginDocument("Brief"));
        portrait.drawText({200, 2000}, print::FontSpec{}, 0, "Brief");
        portrait.endDocument();
    }
    {
        // Both backends append to the same recording, so the orientation has to be kept for each
        // document, not for the whole recording.
        print::RecordingBackend landscape(rec, {}, print::Orientation::Landscape);
        ASSERT_TRUE(landscape.beginDocument("Umschlag"));
        landscape.drawText({200, 1000}, print::FontSpec{}, 0, "Umschlag");
        landscape.endDocument();
    }
    const auto files = writePrintedDocuments(*rec, dir_);
    ASSERT_EQ(files.size(), 2u);
    const auto [w1, h1] = mediaBox(files[0]);
    const auto [w2, h2] = mediaBox(files[1]);
    EXPECT_LT(w1, h1);
    EXPECT_GT(w2, h2);
}

}  // namespace
}  // namespace qvrx::scenario
