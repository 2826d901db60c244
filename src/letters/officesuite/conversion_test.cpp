// The letter as the office suite reads it: the HTML letter the writer leaves for the word processor
// is converted by the real suite, started through the program role the letter writers use, and
// the PDF's text is read back with pdftotext. Run alone (the suite takes seconds to start) and
// only here: every other test records the programs it would start.
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "letters/htmlletter.h"
#include "letters/letters_testhelper.h"
#include "letters/templatelang.h"
#include "platform/os/drives.h"
#include "platform/os/programs.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class OfficeSuiteTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        // The suite keeps its profile under HOME: a profile of its own for this run.
        profile_ = fs::path(os::resolvePath("C:\\")) / "home";
        fs::create_directories(profile_);
        if (const char* home = std::getenv("HOME")) savedHome_ = home;
        ::setenv("HOME", profile_.c_str(), 1);
    }
    void TearDown() override {
        if (savedHome_) ::setenv("HOME", savedHome_->c_str(), 1);
        else ::unsetenv("HOME");
        LetterWriterTest::TearDown();
    }
    static std::string pdfText(const fs::path& pdf) {
        QProcess p;
        p.start("pdftotext", {"-enc", "UTF-8", QString::fromStdString(pdf.string()), "-"});
        if (!p.waitForFinished(60000)) return {};
        return p.readAllStandardOutput().toStdString();
    }

private:
    fs::path profile_;
    std::optional<std::string> savedHome_;
};

TEST_F(OfficeSuiteTest, TheHtmlLetterBecomesAPdfWithItsText) {
    ASSERT_TRUE(HTML_BRIEF_2(letters::HtmlLetterArgs{
        .text = Value("Sehr geehrte Frau Müller,\r\nanbei die Rechnung über 1.380,00 EUR.\r\nMit freundlichen Grüßen")}));
    const fs::path html = xotr() / "HTML_Brief.html";
    ASSERT_TRUE(fs::exists(html));

    // The real start, with the role's own command.
    os::setLauncher({});
    const os::StartResult r =
        os::startRole(os::ProgramRole::OfficeToPdf, {.file = "C:\\XOTR\\HTML_Brief.html", .outdir = "C:\\XOTR"}, true);
    ASSERT_TRUE(r.started) << "the office suite (" << os::officeProgram()
                           << ") is missing: scripts/install-deps.sh installs it";
    EXPECT_EQ(r.exitCode, 0);
    const fs::path pdf = xotr() / "HTML_Brief.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = pdfText(pdf);
    // The whole letter on its one page (the suite's web view would lose the first line), and the
    // umlauts whole: the letter is written in the Windows character set and says so.
    EXPECT_EQ(text.find('\f'), text.size() - 1) << "pages: " << text;
    EXPECT_NE(text.find("Sehr geehrte Frau Müller,"), std::string::npos) << text;
    EXPECT_NE(text.find("anbei die Rechnung über 1.380,00 EUR."), std::string::npos) << text;
    EXPECT_NE(text.find("Mit freundlichen Grüßen"), std::string::npos) << text;
}

TEST_F(OfficeSuiteTest, ACaseValueWithMarkupCharactersPrintsAsTyped) {
    // The client's name holds what HTML would take for markup; the template's own bold mark
    // stays markup. The letter text is filled as the chooser fills a running-text template.
    const std::string name = "Meier <Sohn> & Co &copy \"X\"";
    setCase("NAME", Value(name));
    const std::string text = substitutePlaceholders(
        "Sehr geehrte Damen und Herren,\r\nbetrifft: <b>$(1->NAME) </b>\r\nMit freundlichen Grüßen", kVarifunkersatz2,
        ValueText::Html);
    ASSERT_TRUE(HTML_BRIEF_2(letters::HtmlLetterArgs{.text = Value(text)}));

    os::setLauncher({});
    const os::StartResult r =
        os::startRole(os::ProgramRole::OfficeToPdf, {.file = "C:\\XOTR\\HTML_Brief.html", .outdir = "C:\\XOTR"}, true);
    ASSERT_TRUE(r.started) << "the office suite (" << os::officeProgram()
                           << ") is missing: scripts/install-deps.sh installs it";
    EXPECT_EQ(r.exitCode, 0);
    const fs::path pdf = xotr() / "HTML_Brief.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    const std::string printed = pdfText(pdf);
    EXPECT_NE(printed.find("betrifft: " + name), std::string::npos) << printed;
    EXPECT_EQ(printed.find("<b>"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("\u00A9"), std::string::npos) << printed;  // no copyright sign
    EXPECT_NE(printed.find("Mit freundlichen Grüßen"), std::string::npos) << printed;
}

}  // namespace
}  // namespace qvrx
