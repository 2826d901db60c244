// The form document writers: folders and versions, layouts, routes, viewers, mail and note.
#include "letters/formwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "letters/letters_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/os/programs.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using letters::FormArgs;

class FormWriterTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        setCase("AUFTRNR", Value(123));
        vars::setPublic("cBuero", Value("Zuzezizavo"));
        vars::setPublic("cFAVp", Value("F"));
        vars::setPublic("lDirektDruck", Value(false));
    }
    static FormArgs args(const std::string& text, const std::string& templateName = "F\\Sterbeurkunde.txt") {
        FormArgs a;
        a.text = Value(text);
        a.note = Value("Sterbeurkunde");
        a.reserved = Value("");
        a.templateName = Value(templateName);
        return a;
    }
    fs::path folder() const { return xotr() / "Scans" / "Dokumente" / "000123" / "Sterbeurkunde"; }
    std::string document(const std::string& date = "12.03.2024") const {
        return fileBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_" + date + ".html");
    }
    // The office suite writes the PDF of a conversion at a moment (by default the moment of the
    // conversion).
    void convertAt(std::optional<Date> when = std::nullopt, int h = 0, int m = 0, int s = 0) {
        onStart = [this, when, h, m, s](const std::vector<std::string>& argv) {
            if (std::find(argv.begin(), argv.end(), "--convert-to") == argv.end()) return;
            const fs::path html = argv.back();
            const std::string pdf = html.stem().string() + ".pdf";
            const std::string rel = fs::relative(html.parent_path() / pdf, xotr()).string();
            std::string name = rel;
            std::replace(name.begin(), name.end(), '/', '\\');
            writeBytes(name, "%PDF");
            const std::int64_t now = clock::hundredthsOfDay() / 100;
            if (when) setWriteTime(name, *when, h, m, s);
            else setWriteTime(name, clock::today(), int(now / 3600), int(now / 60 % 60), int(now % 60));
        };
    }
    bool started(os::ProgramRole role) const {
        const std::string program = os::commandFor(role, {.file = "x"}).front();
        return std::any_of(starts.begin(), starts.end(), [&](const auto& argv) {
            return argv.front() == program && (role != os::ProgramRole::OfficeToPdf ||
                                               std::find(argv.begin(), argv.end(), "--convert-to") != argv.end());
        });
    }
    const std::string noteText = "\r\nSterbeurkunde: 12.03.2024, Frau Dr. Erika Schmidt, Lindenweg 4, 45127 Essen";
    const std::string noMail = " steht so nicht in der Whitelist.\r\nBitte zuerst korrigieren!";
};

TEST_F(FormWriterTest, FormNames) {
    struct Case {
        bool first;
        const char *templateName, *form;
        bool safe;
    } cases[] = {
        {false, "F\\Sterbeurkunde.txt", "Sterbeurkunde", true},
        {false, "Antrag", "Antrag", true},
        {false, "F\\A.txt.txt", "A.txt", true},
        {false, "..\\x", "..\\x", false},
        {false, "F\\..\\x.txt", "..\\x", false},
        {false, "C:x", "C:x", false},
        {false, "F\\Zeile\tzwei.txt", "Zeile\tzwei", false},
        {true, "Sterbeurkunde.txt", "Sterbeurkunde", true},
        {true, "F\\Sterbeurkunde.txt", "F\\Sterbeurkunde", false},
    };
    for (const auto& c : cases) {
        const auto& kind = c.first ? letters::kFirstGenerationForm : letters::kCurrentForm;
        EXPECT_EQ(letters::formName(kind, c.templateName), c.form) << c.templateName;
        EXPECT_EQ(letters::safeFormName(c.form), c.safe) << c.form;
    }
}

TEST_F(FormWriterTest, ANewTextFormOpensInTheWordProcessorAndIsNoted) {
    ASSERT_TRUE(HTML_FORM_2(args("Sterbeurkunde für Hans Müller")));
    EXPECT_TRUE(fs::is_directory(folder()));
    const std::string doc = document();
    EXPECT_NE(doc.find("\t<TITLE>Sterbeurkunde</TITLE>\r\n"), std::string::npos);
    EXPECT_NE(doc.find("\t\t@page { size: 21cm 29.7cm; margin:  1cm 1cm 1cm 2cm; }\r\n"), std::string::npos);
    EXPECT_NE(doc.find("\t\tPRE { font-family: \"Times New Roman\", serif; font-size: 18pt; line-height: 0.89cm; }\r\n"
                       "\t</STYLE>\r\n</HEAD>\r\n<BODY LANG=\"de-DE\">\r\n<PRE>Sterbeurkunde f\xFCr Hans M\xFCller"),
              std::string::npos);
    EXPECT_TRUE(doc.ends_with("</FONT></PRE></BODY></HTML>"));
    EXPECT_EQ(starts, std::vector<std::vector<std::string>>{os::commandFor(
                          os::ProgramRole::OfficeOpen, {.file = (folder() / "Sterbeurkunde_000123_12.03.2024.html").string()})});
    EXPECT_EQ(shown, std::vector<std::string>{noMail});  // the mail step runs, here without address
    EXPECT_EQ(memo(), noteText);
}

TEST_F(FormWriterTest, TodaysDocumentIsRewrittenOnlyWhenTheUserSaysSo) {
    ASSERT_TRUE(HTML_FORM_2(args("erste Fassung")));
    answers({7});
    EXPECT_FALSE(HTML_FORM_2(args("zweite Fassung")));
    EXPECT_EQ(shown.back(), "Soll sie überschrieben werden?");
    EXPECT_NE(document().find("erste Fassung"), std::string::npos);
    answers({6});
    EXPECT_TRUE(HTML_FORM_2(args("zweite Fassung")));
    EXPECT_NE(document().find("zweite Fassung"), std::string::npos);
    EXPECT_EQ(document().find("erste Fassung"), std::string::npos);
}

TEST_F(FormWriterTest, AnEarlierVersionIsReusedOrMadeAgain) {
    fs::create_directories(folder());
    writeBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_01.03.2024.html", "alt");
    setWriteTime("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_01.03.2024.html", makeDate(2024, 3, 1), 9, 0, 0);
    writeBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_10.03.2024.html", "ausgefüllt");
    setWriteTime("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_10.03.2024.html", makeDate(2024, 3, 10), 9, 0, 0);
    // No: the newest earlier version is written anew; what was in it is kept beside it.
    answers({7});
    ASSERT_TRUE(HTML_FORM_2(args("neu")));
    EXPECT_EQ(shown.front(), "Soll sie heute nochmal erzeugt werden?");
    EXPECT_NE(document("10.03.2024").find("neu"), std::string::npos);
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_10.03.2024.html.bak"), "ausgefüllt");
    EXPECT_FALSE(fs::exists(folder() / "Sterbeurkunde_000123_12.03.2024.html"));
    // Yes: a version of today.
    answers({6});
    ASSERT_TRUE(HTML_FORM_2(args("heute")));
    EXPECT_NE(document().find("heute"), std::string::npos);
}

TEST_F(FormWriterTest, AFormNameThatLeavesTheCaseFolderIsRefused) {
    for (const char* name : {"..\\x", "C:x"}) {
        shown.clear();
        EXPECT_FALSE(HTML_FORM_2(args("Text", name)));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("ist als Ordner- und Dateiname nicht zulässig!"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(xotr() / "Scans"));
    EXPECT_FALSE(fs::exists(xotr() / "x"));
    EXPECT_EQ(memo(), "");
}

TEST_F(FormWriterTest, LayoutsAndClosings) {
    struct Case {
        const char *templateName, *text, *head, *closing;
    } cases[] = {
        {"F\\Temp-Antrag.txt", "<INPUT TYPE=TEXT>", "<PRE STYLE=\"margin-top:0;margin-bottom:0\"><INPUT",
         "</DIV></PRE></BODY></HTML>"},
        {"F\\Temp-Antrag.txt", "<FORM><input type=text></FORM>", "<PRE STYLE=\"margin-top:0;margin-bottom:0\"><FORM>",
         "</DIV></FORM></PRE></BODY></HTML>"},
        {"F\\Temp-Antrag.txt", "Text", "\t-->\r\n\t</STYLE>", "</FONT></PRE></BODY></HTML>"},
        {"F\\Antrag.txt", "<input type=text>",
         "\t\tPRE { font-family: \"Times New Roman\", serif; font-size: 18pt; line-height: 0.14; }\r\n"
         "\t\tDIV { position:absolute; }",
         "</DIV></FORM></PRE></BODY></HTML>"},
    };
    convertAt();
    for (const auto& c : cases) {
        answers({6});  // today's document is there from the case before
        ASSERT_TRUE(HTML_FORM_2(args(c.text, c.templateName))) << c.templateName;
        const std::string form = letters::formName(letters::kCurrentForm, c.templateName);
        const std::string doc = fileBytes("Scans\\Dokumente\\000123\\" + form + "\\" + form + "_000123_12.03.2024.html");
        EXPECT_NE(doc.find(c.head), std::string::npos) << c.text << "\n" << doc;
        EXPECT_TRUE(doc.ends_with(c.closing)) << c.text << "\n" << doc;
    }
}

TEST_F(FormWriterTest, TheInputFormGoesThePdfRouteToTheViewer) {
    convertAt();
    ASSERT_TRUE(HTML_FORM_2(args("<input type=text name=a>")));
    EXPECT_TRUE(started(os::ProgramRole::OfficeToPdf));
    EXPECT_EQ(starts.back(), os::commandFor(os::ProgramRole::PdfViewer,
                                            {.file = (folder() / "Sterbeurkunde_000123_12.03.2024.pdf").string()}));
    EXPECT_EQ(memo(), noteText);
}

TEST_F(FormWriterTest, TheViewerList) {
    convertAt();
    writeBytes("PdfProgLinks.txt", "   \r\n\r\n  \r\n");
    ASSERT_TRUE(HTML_FORM_2(args("<INPUT>")));
    EXPECT_EQ(shown.front(), "Das PDF-Programm ist nicht ordentlich installiert!");
    EXPECT_FALSE(started(os::ProgramRole::PdfViewer));
    EXPECT_TRUE(fs::exists(folder() / "Sterbeurkunde_000123_12.03.2024.pdf"));

    // A listed Acrobat is the configured viewer.
    shown.clear();
    writeBytes("PdfProgLinks.txt", "C:\\Programme\\fehlt.exe\r\nC:\\Program Files (x86)\\Adobe\\Acrobat Reader DC\\Reader\\AcroRd32.exe\r\n");
    answers({6});
    ASSERT_TRUE(HTML_FORM_2(args("<INPUT>")));
    EXPECT_TRUE(started(os::ProgramRole::PdfViewer));
    EXPECT_EQ(shown.front(), "Soll sie überschrieben werden?");
    EXPECT_EQ(shown.back(), noMail);
}

TEST_F(FormWriterTest, AStalePdf) {
    // With a viewer list the operation is broken off: no mail step, no note.
    convertAt(makeDate(2024, 3, 11), 23, 0, 0);
    writeBytes("PdfProgLinks.txt", "C:\\Program Files (x86)\\Adobe\\Acrobat Reader DC\\Reader\\AcroRd32.exe");
    EXPECT_TRUE(HTML_FORM_2(args("<INPUT>")));
    EXPECT_EQ(shown, std::vector<std::string>{"Achtung: Die PDF-Datei ist vermutlich von einem früheren Fall!"});
    EXPECT_EQ(memo(), "");
    // Without one: no viewer, but mail step and note follow.
    std::filesystem::remove(xotr() / "PdfProgLinks.txt");
    shown.clear();
    answers({6});
    EXPECT_TRUE(HTML_FORM_2(args("<INPUT>")));
    EXPECT_EQ(shown, (std::vector<std::string>{"Soll sie überschrieben werden?",
                                               "Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!", noMail}));
    EXPECT_FALSE(started(os::ProgramRole::PdfViewer));
    EXPECT_EQ(memo(), noteText);
}

TEST_F(FormWriterTest, AConversionAcrossMidnightCountsAsFresh) {
    clock::setFake(makeDate(2024, 3, 12), 24 * 360000 - 100);
    convertAt(makeDate(2024, 3, 13), 0, 0, 1);
    EXPECT_TRUE(HTML_FORM_2(args("<INPUT>")));
    EXPECT_TRUE(started(os::ProgramRole::PdfViewer));
}

TEST_F(FormWriterTest, DirectPrintAsksNothingAndNotesNothing) {
    vars::setPublic("lDirektDruck", Value(true));
    FormArgs a = args("Text");
    a.mailTo = Value("amt@stadt-essen.de");
    ASSERT_TRUE(HTML_FORM_2(a));
    EXPECT_EQ(starts, std::vector<std::vector<std::string>>{os::commandFor(
                          os::ProgramRole::OfficePrint, {.file = (folder() / "Sterbeurkunde_000123_12.03.2024.html").string()})});
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(memo(), "");
}

TEST_F(FormWriterTest, APdfFormIsShownAsItIs) {
    FormArgs a = args("Text");
    a.image = Value("F\\Antrag-ORIGINAL.PDF");
    ASSERT_TRUE(HTML_FORM_2(a));
    EXPECT_EQ(starts, std::vector<std::vector<std::string>>{
                          os::commandFor(os::ProgramRole::PdfViewer, {.file = "F/Antrag-ORIGINAL.PDF"})});
    EXPECT_FALSE(fs::exists(folder() / "Sterbeurkunde_000123_12.03.2024.html"));
    EXPECT_EQ(memo(), noteText);
}

TEST_F(FormWriterTest, FirstGeneration) {
    const fs::path caseFolder = xotr() / "Indiform" / "AUFTRAG" / "000123";
    auto doc = [&] { return fileBytes("Indiform\\AUFTRAG\\000123\\Sterbeurkunde_000123_12.03.2024.html"); };
    FormArgs a = args("<b>fett</B> und <input type=text>", "Sterbeurkunde.txt");
    a.image = Value("F\\Urkunde.png");
    ASSERT_TRUE(HTML_FORM(a));
    EXPECT_EQ(doc().size(), 10000u);
    EXPECT_NE(doc().find("\t<STYLE TYPE=\"text/css\">\r\n\t<!--\r\n\t\t@page { size: 21cm 29.7cm;"), std::string::npos);
    EXPECT_NE(doc().find("\t<META NAME=\"CHANGEDBY\" CONTENT=\"Zuzezizavo\">"), std::string::npos);
    EXPECT_NE(doc().find("url(C:\\XOTR\\F\\Urkunde.png)"), std::string::npos);
    // Seven blanks after "</B>", before the blank of the text.
    EXPECT_NE(doc().find("<b>fett</B>        und <input type=text></FONT></PRE></BODY></HTML>"), std::string::npos);
    // Small letters do not select the PDF route: the word processor of the settings opens it.
    EXPECT_EQ(starts, std::vector<std::vector<std::string>>{os::commandFor(
                          os::ProgramRole::OfficeOpen, {.file = (caseFolder / "Sterbeurkunde_000123_12.03.2024.html").string()})});
    EXPECT_EQ(memo(), noteText);

    // A longer document, then a shorter one: nothing of the longer one stays behind.
    answers({6});
    ASSERT_TRUE(HTML_FORM(args(std::string(15000, 'x'), "Sterbeurkunde.txt")));
    EXPECT_GT(doc().size(), 15000u);
    answers({6});
    starts.clear();
    convertAt();
    ASSERT_TRUE(HTML_FORM(args("<INPUT TYPE=TEXT>", "Sterbeurkunde.txt")));
    EXPECT_EQ(doc().size(), 10000u);
    EXPECT_EQ(doc().find("xxxxxxxxxx"), std::string::npos);
    EXPECT_TRUE(started(os::ProgramRole::OfficeToPdf));
    EXPECT_TRUE(started(os::ProgramRole::PdfViewer));
}

}  // namespace
}  // namespace qvrx
