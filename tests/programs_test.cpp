// The recording of external programs: every role recorded with its arguments instead of being
// started, conversions answered with a small valid file, and the check of `expect program`.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/drives.h"
#include "platform/os/programs.h"
#include "runner/programs.h"

namespace qvrx::scenario {
namespace {

namespace fs = std::filesystem;

// Tests the recorder that stands in for the start of external programs. The fixture maps drive C
// to a scratch folder and installs the recorder; the tests then start programs through the os
// functions. What they examine is the recorder's list of launches, the answers of its check and
// the files a conversion leaves behind.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

class ProgramRecording : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qvrx-programs-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "XOTR");
        drives_ = std::make_unique<os::DriveStateScope>();
        os::setDrive('C', root_);
        os::resetProgramConfiguration();
        // setLauncher returns the launcher it replaces, so the empty one is set just to get hold
        // of the old one for TearDown. The recorder is installed afterwards, or the empty launcher
        // would take its place.
        previous_ = os::setLauncher({});
        recorder_.install();
    }
    void TearDown() override {
        os::setLauncher(previous_);
        os::resetProgramConfiguration();
        drives_.reset();
        // With an error code remove_all does not throw, so a failed removal cannot fail the test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    std::unique_ptr<os::DriveStateScope> drives_;
    os::Launcher previous_;
    ProgramRecorder recorder_;
};

TEST_F(ProgramRecording, RolesAreRecordedWithTheirArgumentsAndNothingStarts) {
    os::ProgramArgs pdf;
    pdf.file = "C:\\XOTR\\Rechnung.pdf";
    EXPECT_TRUE(os::startRole(os::ProgramRole::PdfViewer, pdf, false).started);
    // A program started by name is recorded under its role: "Notepad" becomes text-editor.
    EXPECT_TRUE(os::startNamedProgram("Notepad", "C:\\XOTR\\dHTML.abr", true).started);
    const auto l = recorder_.launches();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].role, "pdf-viewer");
    ASSERT_EQ(l[0].args.size(), 1u);
    // The recorded argument is the real path under the scratch folder, no longer the one with the
    // drive letter.
    EXPECT_EQ(l[0].args[0], (root_ / "XOTR" / "Rechnung.pdf").string());
    EXPECT_EQ(l[1].role, "text-editor");

    // check returns nullopt when the expectation holds and otherwise the message for the user. Its
    // second argument needs to be only a part of a recorded argument; true as the third means that
    // the program must not have been started.
    EXPECT_EQ(recorder_.check("pdf-viewer", "Rechnung.pdf", false), std::nullopt);
    EXPECT_EQ(recorder_.check("text-editor", "", true), "Programm text-editor wurde gestartet: pdf-viewer \"" +
                                                            (root_ / "XOTR" / "Rechnung.pdf").string() +
                                                            "\"; text-editor \"" + (root_ / "XOTR" / "dHTML.abr").string() + "\"");
    const auto wrong = recorder_.check("pdf-viewer", "Mahnung", false);
    ASSERT_TRUE(wrong.has_value());
    // rfind with position 0 tests the beginning only, so the list of launches that follows may
    // vary.
    EXPECT_EQ(wrong->rfind("kein Programm pdf-viewer mit \"Mahnung\" gestartet (gestartet: pdf-viewer", 0), 0u) << *wrong;
    EXPECT_TRUE(recorder_.check("office-pdf", "Rechnung", false).has_value());
    EXPECT_EQ(recorder_.check("office-pdf", "", true), std::nullopt);
}

TEST_F(ProgramRecording, ConversionsLeaveAValidFileOfTheirKindInTheOutputFolder) {
    std::ofstream(root_ / "XOTR" / "HTML_Brief.html") << "<p>Brief</p>";
    EXPECT_TRUE(os::startNamedProgram("C:\\Program Files\\LibreOffice\\program\\swriter.exe",
                                      " --headless --convert-to pdf:\"writer_pdf_Export\" --outdir \"C:\\XOTR\\\" "
                                      "C:\\XOTR\\HTML_Brief.html",
                                      true)
                    .started);
    os::ProgramArgs png;
    png.file = "C:\\XOTR\\Seite.odt";
    // The test creates neither this folder nor Seite.odt, yet the picture must be there
    // afterwards.
    png.outdir = "C:\\XOTR\\bilder";
    EXPECT_TRUE(os::startRole(os::ProgramRole::OfficeToPng, png, true).started);
    ASSERT_EQ(recorder_.launches().size(), 2u);
    EXPECT_EQ(recorder_.launches()[0].role, "office-pdf");

    // The PDF: header, trailer, and every cross-reference entry pointing at its object.
    const std::string pdf = readAll(root_ / "XOTR" / "HTML_Brief.pdf");
    ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    const auto xref = pdf.find("xref\n0 4\n");
    ASSERT_NE(xref, std::string::npos);
    EXPECT_NE(pdf.find("startxref\n" + std::to_string(xref) + "\n"), std::string::npos);
    for (int obj = 1; obj <= 3; ++obj) {
        // The table's head "xref\n0 4\n" is 9 bytes long and each entry 20, with entry 0 belonging
        // to no object. Object 1 thus has its entry at xref + 29, and the first ten digits are its
        // byte offset in the file.
        const std::string entry = pdf.substr(xref + 9 + 20 * std::size_t(obj), 10);
        EXPECT_EQ(pdf.compare(std::stoul(entry), 7, std::to_string(obj) + " 0 obj"), 0) << obj;
    }
    // The PNG: a picture Qt can read.
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((root_ / "XOTR" / "bilder" / "Seite.png").string())));
    EXPECT_EQ(image.width(), 1);
}

}  // namespace
}  // namespace qvrx::scenario
