// The letter as the office suite reads it: the HTML letter the writer leaves for the word processor
// is converted by the real suite, started through the program role the letter writers use, and
// the PDF's text is read back with pdftotext. Run alone (the suite takes seconds to start) and
// only here: every other test records the programs it would start.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "letters/costletter.h"
#include "letters/htmlletter.h"
#include "letters/letters_testhelper.h"
#include "letters/templatelang.h"
#include "letters/writerletter.h"
#include "platform/os/drives.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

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
    // The suite and the PDF reader where this machine has them; a test without them is skipped
    // (the machines that run the tests install both).
    static bool onPath(const std::string& program) {
        if (program.find('/') != std::string::npos) return fs::exists(program);
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "";
        for (std::size_t from = 0; from <= dirs.size();) {
            const std::size_t end = std::min(dirs.find(':', from), dirs.size());
            if (end > from && fs::exists(fs::path(dirs.substr(from, end - from)) / program)) return true;
            from = end + 1;
        }
        return false;
    }
    static bool suiteMissing() { return !onPath(os::officeProgram()) || !onPath("pdftotext"); }
    // A letter file of C:\XOTR converted by the real suite, started with the role's own command;
    // the PDF's text.
    std::string convertedLetter(const std::string& file = "HTML_Brief") {
        os::setLauncher({});
        const os::StartResult r = os::startRole(os::ProgramRole::OfficeToPdf,
                                                {.file = "C:\\XOTR\\" + file + ".html", .outdir = "C:\\XOTR"}, true);
        EXPECT_TRUE(r.started) << os::officeProgram();
        EXPECT_EQ(r.exitCode, 0);
        const fs::path pdf = xotr() / (file + ".pdf");
        EXPECT_TRUE(fs::exists(pdf));
        return fs::exists(pdf) ? pdfText(pdf) : std::string();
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
    if (suiteMissing()) GTEST_SKIP() << "no office suite or pdftotext on this machine";
    ASSERT_TRUE(HTML_BRIEF_2(letters::HtmlLetterArgs{
        .text = Value("Sehr geehrte Frau Müller,\r\nanbei die Rechnung über 1.380,00 EUR.\r\nMit freundlichen Grüßen")}));
    ASSERT_TRUE(fs::exists(xotr() / "HTML_Brief.html"));
    const std::string text = convertedLetter();
    // The whole letter on its one page (the suite's web view would lose the first line), and the
    // umlauts whole: the letter is written in the Windows character set and says so.
    EXPECT_EQ(text.find('\f'), text.size() - 1) << "pages: " << text;
    EXPECT_NE(text.find("Sehr geehrte Frau Müller,"), std::string::npos) << text;
    EXPECT_NE(text.find("anbei die Rechnung über 1.380,00 EUR."), std::string::npos) << text;
    EXPECT_NE(text.find("Mit freundlichen Grüßen"), std::string::npos) << text;
}

TEST_F(OfficeSuiteTest, ACaseValueWithMarkupCharactersPrintsAsTyped) {
    if (suiteMissing()) GTEST_SKIP() << "no office suite or pdftotext on this machine";
    // The client's name holds what HTML would take for markup; the template's own bold mark
    // stays markup. The letter text is filled as the chooser fills a running-text template.
    const std::string name = "Meier <Sohn> & Co &copy \"X\"";
    setCase("NAME", Value(name));
    const std::string text = substitutePlaceholders(
        "Sehr geehrte Damen und Herren,\r\nbetrifft: <b>$(1->NAME) </b>\r\nMit freundlichen Grüßen", kVarifunkersatz2,
        ValueText::Html);
    ASSERT_TRUE(HTML_BRIEF_2(letters::HtmlLetterArgs{.text = Value(text), .source = letters::LetterSource::Markup}));
    const std::string printed = convertedLetter();
    EXPECT_NE(printed.find("betrifft: " + name), std::string::npos) << printed;
    EXPECT_EQ(printed.find("<b>"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("\u00A9"), std::string::npos) << printed;  // no copyright sign
    EXPECT_NE(printed.find("Mit freundlichen Grüßen"), std::string::npos) << printed;
}

// The cost letter to a client whose name and street hold what HTML takes for markup: the family
// reads them as typed, and the cost table's line text as well.
TEST_F(OfficeSuiteTest, TheCostLetterShowsTheClientsValuesAsTyped) {
    if (suiteMissing()) GTEST_SKIP() << "no office suite or pdftotext on this machine";
    const std::string name = "Meier <Sohn> & Co";
    const std::string street = "Am \"Grünen\" Weg <1>";
    setCase("ANSP_NAME", Value(name));
    setCase("ANSP_STR", Value(street));
    vars::setPublic("b_g", Value("betrageu"));
    ASSERT_TRUE(KKBRIEF());
    const std::string printed = convertedLetter();
    EXPECT_NE(printed.find(name), std::string::npos) << printed;
    EXPECT_NE(printed.find(street), std::string::npos) << printed;
    EXPECT_NE(printed.find("Sehr geehrte"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Für die Richtigkeit"), std::string::npos) << printed;
}

// The word-processor letter to a client whose name holds the dotless i the tables keep: the suite
// reads the name as stored, and what the recipient's lines carry beyond the tables as well.
TEST_F(OfficeSuiteTest, TheWriterLetterSpellsTheClientsName) {
    if (suiteMissing()) GTEST_SKIP() << "no office suite or pdftotext on this machine";
    writeBytes("WriterBrief.html", std::string(3000, ' '));
    writeBytes("Guthaben.txt", "Ihr Guthaben \xFC" "berweisen wir.");
    setCase("ANSP_ANR", Value("Herr"));
    setCase("ANSP_VNAME", Value("Peter"));
    setCase("ANSP_NAME", Value("Yıldız"));
    table::Table& t = *table::areas().table(1);
    ASSERT_TRUE(WRITERBRIEF(t.get("ANSP_ANR"), Value("Peter Yıldız"), Value("Ağa-Straße ş ─ 5"), Value("45127 Essen"),
                            Value("Guthaben.txt")));
    const std::string printed = convertedLetter("WriterBrief");
    EXPECT_NE(printed.find("Peter Yıldız"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Ağa-Straße ş ─ 5"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Sehr geehrter Herr Yıldız,"), std::string::npos) << printed;
    EXPECT_EQ(printed.find('?'), std::string::npos) << printed;
}

}  // namespace
}  // namespace qvrx
