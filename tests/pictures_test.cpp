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

std::string head(const fs::path& p, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), std::streamsize(n));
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
    for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + 1))
        n += at + key.size() < s.size() && s[at + key.size()] != 's';
    return n;
}

class PrintedDocuments : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!qApp) {
            static int argc = 1;
            static char name[] = "pictures_test";
            static char* argv[] = {name, nullptr};
            static QApplication app(argc, argv);
        }
    }
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qvrx-pictures-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PrintedDocuments, EachDocumentBecomesOnePdfAndAnUnendedOneIsClosed) {
    auto rec = std::make_shared<print::Recording>();
    {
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
