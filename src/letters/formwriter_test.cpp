// The form document writers: folders and versions, layouts, routes, viewers, mail and note.
#include "letters/formwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "letters/letters_testhelper.h"
#include "letters/templatelang.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"
#include "platform/os/programs.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using letters::FormArgs;

// Runs the form writers against a scratch folder tree and compares the documents they leave, the
// programs they start, the boxes they show and the case memo. A test fills the arguments with
// args(), queues the answers for the questions to come, calls a writer and then reads the recorded
// starts and boxes. The office suite's conversion is played by the hook of convertAt(), so a test
// that expects a PDF has to install it before the call. Recorded starts and boxes pile up over
// several calls until a test clears them. The derived fixture further down adds box titles and a
// reset for running one table through both earlier writers.
class FormWriterTest : public testing::LetterWriterTest {
protected:
    // The case number 123 is what becomes the six-digit "000123" in folder and file names. Direct
    // print is off here because it would skip the questions, the viewers and the note that most of
    // these tests look at; the tests of direct print switch it on themselves.
    void SetUp() override {
        LetterWriterTest::SetUp();
        setCase("AUFTRNR", Value(123));
        vars::setPublic("cBuero", Value("Zuzezizavo"));
        vars::setPublic("cFAVp", Value("F"));
        vars::setPublic("lDirektDruck", Value(false));
    }
    // Image, layout values, mail address and subject stay unset, so a call with these arguments
    // takes the writer's default layout and reaches the mail step without an address. The default
    // template name carries the two-character folder prefix that formName() removes.
    static FormArgs args(const std::string& text, const std::string& templateName = "F\\Sterbeurkunde.txt") {
        FormArgs a;
        a.text = Value(text);
        a.note = Value("Sterbeurkunde");
        a.reserved = Value("");
        a.templateName = Value(templateName);
        return a;
    }
    // Holds for the writers that keep one folder per form. The first generation files directly in
    // the case folder under "Indiform", so its test builds its own path.
    fs::path folder() const { return xotr() / "Scans" / "Dokumente" / "000123" / "Sterbeurkunde"; }
    // The default date is the day the tests run on unless they set the clock themselves; another
    // date reads an earlier version.
    std::string document(const std::string& date = "12.03.2024") const {
        return fileBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_" + date + ".html");
    }
    // The office suite writes the PDF of a conversion at a moment (by default the moment of the
    // conversion).
    void convertAt(std::optional<Date> when = std::nullopt, int h = 0, int m = 0, int s = 0) {
        // Stands in for the office suite: a start with "--convert-to" leaves a PDF beside the
        // document named last in the command, with the same stem. Other starts pass through
        // without effect, so opening or printing creates no file.
        onStart = [this, when, h, m, s](const std::vector<std::string>& argv) {
            if (std::find(argv.begin(), argv.end(), "--convert-to") == argv.end()) return;
            const fs::path html = argv.back();
            const std::string pdf = html.stem().string() + ".pdf";
            // The writing helpers take names relative to the scratch root with backslashes, so the
            // real path is made relative and its separators are turned.
            const std::string rel = fs::relative(html.parent_path() / pdf, xotr()).string();
            std::string name = rel;
            std::replace(name.begin(), name.end(), '/', '\\');
            writeBytes(name, "%PDF");
            // The clock counts hundredths of a second since midnight. 3270500 gives 32705 seconds,
            // which splits into 32705 / 3600 = 9 hours, 32705 / 60 % 60 = 5 minutes and 32705 % 60
            // = 5 seconds.
            const std::int64_t now = clock::hundredthsOfDay() / 100;
            // A fixed moment lets a test make the PDF older than the call, or date it past
            // midnight; without one the PDF counts as made just now, also under a faked clock.
            if (when) setWriteTime(name, *when, h, m, s);
            else setWriteTime(name, clock::today(), int(now / 3600), int(now / 60 % 60), int(now % 60));
        };
    }
    // Compares the program and not the file, so it answers whether a role was used at all. For the
    // conversion the switch has to be present too, which keeps a plain opening or printing with
    // the same program from counting as one.
    bool started(os::ProgramRole role) const {
        const std::string program = os::commandFor(role, {.file = "x"}).front();
        return std::any_of(starts.begin(), starts.end(), [&](const auto& argv) {
            return argv.front() == program && (role != os::ProgramRole::OfficeToPdf ||
                                               std::find(argv.begin(), argv.end(), "--convert-to") != argv.end());
        });
    }
    // A file of the form's folder, by its name there.
    static std::string folderFile(const std::string& name) {
        return "Scans\\Dokumente\\000123\\Sterbeurkunde\\" + name;
    }
    // The backups in the form's folder, by name.
    std::vector<std::string> backups() const {
        std::vector<std::string> names;
        // Iterating a folder that does not exist would throw, and a test may ask before a writer
        // has made it.
        if (!fs::exists(folder())) return names;
        for (const auto& e : fs::directory_iterator(folder()))
            if (e.path().extension() == ".bak") names.push_back(e.path().filename().string());
        // Directory order is not defined. Sorted, the first backup of a moment comes before its
        // "_2" sibling, because "." sorts before "_".
        std::sort(names.begin(), names.end());
        return names;
    }
    // The whole memo after one noted call: a line break, the note argument, the day, and the
    // person and address of the case. Tests compare the full memo, so a second note would fail
    // them as well as a missing one.
    const std::string noteText = "\r\nSterbeurkunde: 12.03.2024, Frau Dr. Erika Schmidt, Lindenweg 4, 45127 Essen";
    // The address stands in front of this text in the box. With no address passed nothing precedes
    // it, hence the blank at the start.
    const std::string noMail = " steht so nicht in der Whitelist.\r\nBitte zuerst korrigieren!";
};

// "F\A.txt.txt" loses its first ".txt" and then the prefix, leaving "A.txt". "F\..txt" becomes
// "F\." and then ".", which is refused. A name without ".txt" keeps its prefix, so "..\x" comes
// back unchanged and is refused for its separator. The first generation keeps the folder prefix as
// part of the name, which makes the same template unusable there.
TEST_F(FormWriterTest, FormNames) {
    struct Case {
        // Chooses the first generation's way of cutting the name; the check for a safe name is the
        // same for both.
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
        {false, "F\\..txt", ".", false},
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

// The plain path: no earlier version, no input field, no key held. The layout values are the
// writer's defaults, since args() passes none.
TEST_F(FormWriterTest, ANewTextFormOpensInTheWordProcessorAndIsNoted) {
    ASSERT_TRUE(HTML_FORM_2(args("Sterbeurkunde für Hans Müller")));
    EXPECT_TRUE(fs::is_directory(folder()));
    const std::string doc = document();
    EXPECT_NE(doc.find("\t<TITLE>Sterbeurkunde</TITLE>\r\n"), std::string::npos);
    EXPECT_NE(doc.find("\t\t@page { size: 21cm 29.7cm; margin:  1cm 1cm 1cm 2cm; }\r\n"), std::string::npos);
    // The document is stored in Windows-1252, so "ü" is the single byte FC. The text follows
    // "<PRE>" directly; a line break between them could show up in preformatted text.
    EXPECT_NE(doc.find("\t\tPRE { font-family: \"Times New Roman\", serif; font-size: 18pt; line-height: 0.89cm; }\r\n"
                       "\t</STYLE>\r\n</HEAD>\r\n<BODY LANG=\"de-DE\">\r\n<PRE>Sterbeurkunde f\xFCr Hans M\xFCller"),
              std::string::npos);
    EXPECT_TRUE(doc.ends_with("</FONT></PRE></BODY></HTML>"));
    // Comparing the whole list also proves that no conversion and no PDF viewer was started.
    EXPECT_EQ(starts, std::vector<std::vector<std::string>>{os::commandFor(
                          os::ProgramRole::OfficeOpen, {.file = (folder() / "Sterbeurkunde_000123_12.03.2024.html").string()})});
    EXPECT_EQ(shown, std::vector<std::string>{noMail});  // the mail step runs, here without address
    EXPECT_EQ(memo(), noteText);
}

// The office town in the head is text, as the letter writers write it: a town with "&" or quotes
// stays one attribute value, and one with a letter 1252 lacks is named by its number.
TEST_F(FormWriterTest, TheOfficeTownInTheHeadIsWrittenAsText) {
    vars::setPublic("cBuero", Value("Ost \"Süd\" & <Mitte> Kırşehir"));
    ASSERT_TRUE(HTML_FORM_2(args("Sterbeurkunde")));
    // "ü" exists in 1252 and stays a byte, while "ı" (U+0131) and "ş" (U+015F) do not and become
    // the decimal references 305 and 351. The literal is split after \xFC because a hex escape
    // takes every hex digit that follows, and the "d" would be read as part of it.
    EXPECT_NE(document().find("\t<META NAME=\"CHANGEDBY\" CONTENT=\"Ost &quot;S\xFC" "d&quot; &amp; &lt;Mitte&gt; "
                              "K&#305;r&#351;ehir\">\r\n"),
              std::string::npos)
        << document();
}

// A template whose placeholder sends the case table searching (BRIEFADRESSE with a key that is
// not found leaves area 1 at its end while it runs): the later placeholders still read the case,
// the form is written for it and the note goes into its memo, not into another record.
TEST_F(FormWriterTest, ATemplateSearchingTheCaseTableWritesAndNotesTheCase) {
    // The key that is not found comes back as the address text, "99". The name after it can be
    // filled only if the substitution has put work area 1 back on the case; at the end of the
    // table it would be empty.
    const std::string text = VARIFUNKERSATZ_2("An: $(BRIEFADRESSE(1,'99',1)) Sterbefall $(TRIM(1->NAME)) ");
    EXPECT_EQ(text, "An: 99 Sterbefall Müller ");
    ASSERT_TRUE(HTML_FORM_2(args(text)));
    EXPECT_NE(document().find("Sterbefall M\xFCller"), std::string::npos);
    EXPECT_EQ(memo(), noteText);
    table::Table& cases = *table::areas().table(1);
    // Record 1 is not the record of the case, so its memo has to stay empty. This comes last
    // because it moves work area 1 away from the case.
    cases.goTo(1);
    EXPECT_EQ(cases.get("NOTIZ").strOr(), "");
}

// Covers the question about today's document: No ends the call with false and leaves file and
// folder as they were, Yes replaces the document and keeps the old one as a backup.
TEST_F(FormWriterTest, TodaysDocumentIsRewrittenOnlyWhenTheUserSaysSo) {
    ASSERT_TRUE(HTML_FORM_2(args("erste Fassung")));
    // Answers are the button numbers of the Windows message box: 6 is Yes, 7 is No. They are used
    // up in the order in which the questions come.
    answers({7});
    EXPECT_FALSE(HTML_FORM_2(args("zweite Fassung")));
    EXPECT_EQ(shown.back(), "Soll sie überschrieben werden?");
    EXPECT_NE(document().find("erste Fassung"), std::string::npos);
    EXPECT_EQ(backups().size(), 0u);
    // Each Yes keeps what the version held under a name of its own; no backup is overwritten,
    // also when two are made in the same second.
    answers({6});
    EXPECT_TRUE(HTML_FORM_2(args("zweite Fassung")));
    EXPECT_NE(document().find("zweite Fassung"), std::string::npos);
    EXPECT_EQ(document().find("erste Fassung"), std::string::npos);
    answers({6});
    EXPECT_TRUE(HTML_FORM_2(args("dritte Fassung")));
    EXPECT_NE(document().find("dritte Fassung"), std::string::npos);
    const std::vector<std::string> kept = backups();
    ASSERT_EQ(kept.size(), 2u);
    // The backup name is the document's name with date and time added, the colons turned into dots
    // because Windows file names cannot hold them. The moment is computed after both calls and has
    // to match both names, so the test rests on a clock that stands still; that is also what
    // forces the "_2" on the second backup.
    const std::string moment = "Sterbeurkunde_000123_12.03.2024.html." + dtoc(clock::today()) + "_" +
                               strTran(os::timeText(clock::hundredthsOfDay()), ":", ".");
    EXPECT_EQ(kept[0], moment + ".bak");
    EXPECT_EQ(kept[1], moment + "_2.bak");
    // The backups are in the order they were made: the first holds the text replaced by the first
    // Yes, the second the text replaced by the second.
    EXPECT_NE(fileBytes(folderFile(kept[0])).find("erste Fassung"), std::string::npos);
    EXPECT_NE(fileBytes(folderFile(kept[1])).find("zweite Fassung"), std::string::npos);
}

// Unlike No for a document of today, No for an earlier version is a way to go on: the call returns
// true and hands the existing file to the word processor.
TEST_F(FormWriterTest, AnEarlierVersionIsShownAsItIsOrMadeAgain) {
    fs::create_directories(folder());
    // Two earlier versions with different write times, so that opening the right one proves the
    // newest is chosen and not just one that matches the pattern.
    writeBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_01.03.2024.html", "alt");
    setWriteTime("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_01.03.2024.html", makeDate(2024, 3, 1), 9, 0, 0);
    writeBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_10.03.2024.html", "ausgefüllt");
    setWriteTime("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_10.03.2024.html", makeDate(2024, 3, 10), 9, 0, 0);
    // No: the newest earlier version opens as it stands; nothing is written.
    answers({7});
    ASSERT_TRUE(HTML_FORM_2(args("neu")));
    EXPECT_EQ(shown.front(), "Soll sie heute nochmal erzeugt werden?");
    EXPECT_EQ(document("10.03.2024"), "ausgefüllt");
    EXPECT_EQ(starts, std::vector<std::vector<std::string>>{os::commandFor(
                          os::ProgramRole::OfficeOpen, {.file = (folder() / "Sterbeurkunde_000123_10.03.2024.html").string()})});
    // No document of today may appear, not even a copy of the old one, or the next call would take
    // it for the newest version.
    EXPECT_FALSE(fs::exists(folder() / "Sterbeurkunde_000123_12.03.2024.html"));
    EXPECT_EQ(backups().size(), 0u);
    // Yes: a version of today.
    answers({6});
    // Today's version is added beside the filled one, which keeps its contents; no backup is
    // needed as nothing is replaced.
    ASSERT_TRUE(HTML_FORM_2(args("heute")));
    EXPECT_NE(document().find("heute"), std::string::npos);
    EXPECT_EQ(document("10.03.2024"), "ausgefüllt");
}

TEST_F(FormWriterTest, TwoAnswersNoOnTwoDaysKeepTheFilledForm) {
    // A text form the user fills in the word processor, and an input form filled in the PDF
    // viewer: on the following days the user twice keeps to that version.
    struct Case {
        const char* text;
        bool inputs;
    } cases[] = {{"Sterbeurkunde für ________", false}, {"Name: <INPUT TYPE=TEXT NAME=\"n\">", true}};
    for (const auto& c : cases) {
        // Both cases use the same form name, so the folder of the first would otherwise offer its
        // version to the second.
        fs::remove_all(xotr() / "Scans");
        const std::string html = "Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_10.03.2024.html";
        const std::string pdf = "Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_10.03.2024.pdf";
        // The time of day is given in hundredths of a second: 9 * 360000 is 09:00. The conversion
        // hook reads the same clock, so the PDF made on this day counts as fresh.
        clock::setFake(makeDate(2024, 3, 10), 9 * 360000);
        convertAt();
        ASSERT_TRUE(HTML_FORM_2(args(c.text))) << c.text;
        ASSERT_TRUE(fs::exists(os::resolvePath("C:\\XOTR\\" + html))) << c.text;
        // What the user filled in and saved.
        const std::string filledHtml = c.inputs ? fileBytes(html) : std::string("Sterbeurkunde für Hans Müller");
        // In the text form the user's entries are in the HTML document. In the input form they are
        // in the PDF, and the HTML keeps the bytes the writer gave it. The later write time of
        // 10:00 marks both as saved after the writer was done.
        writeBytes(html, filledHtml);
        setWriteTime(html, makeDate(2024, 3, 10), 10, 0, 0);
        if (c.inputs) {
            writeBytes(pdf, "%PDF Name: Hans Müller");
            setWriteTime(pdf, makeDate(2024, 3, 10), 10, 0, 0);
        }
        // The second day matters: if No on the 11th had written anything, the 12th would find a
        // different newest version and the filled one would be lost from view.
        for (int d : {11, 12}) {
            clock::setFake(makeDate(2024, 3, d), 9 * 360000);
            // The clock moves but the folder stays, so starts and boxes are cleared to judge each
            // day by its own call.
            starts.clear();
            shown.clear();
            answers({7});
            ASSERT_TRUE(HTML_FORM_2(args(c.text))) << c.text << d;
            EXPECT_EQ(shown.front(), "Soll sie heute nochmal erzeugt werden?") << c.text << d;
            EXPECT_EQ(fileBytes(html), filledHtml) << c.text << d;
            // A new conversion would replace the PDF that holds the user's entries with an empty
            // form, so the existing PDF has to go straight to the viewer.
            if (c.inputs) {
                EXPECT_EQ(fileBytes(pdf), "%PDF Name: Hans Müller") << d;
                EXPECT_FALSE(started(os::ProgramRole::OfficeToPdf)) << d;
                EXPECT_EQ(starts, std::vector<std::vector<std::string>>{os::commandFor(
                                      os::ProgramRole::PdfViewer, {.file = os::resolvePath("C:\\XOTR\\" + pdf).string()})})
                    << d;
            } else {
                EXPECT_EQ(starts, std::vector<std::vector<std::string>>{os::commandFor(
                                      os::ProgramRole::OfficeOpen, {.file = os::resolvePath("C:\\XOTR\\" + html).string()})})
                    << d;
            }
        }
        // The form's folder holds that one version and nothing besides.
        std::vector<std::string> names;
        // The exact listing also catches a backup, a dated copy or a stray PDF that the checks
        // above would not see.
        for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> want{"Sterbeurkunde_000123_10.03.2024.html"};
        if (c.inputs) want.push_back("Sterbeurkunde_000123_10.03.2024.pdf");
        EXPECT_EQ(names, want) << c.text;
    }
}

// Neither name ends in ".txt", so both reach the check as they stand. The refusal comes before the
// first folder is made: even "Scans" is missing afterwards, and nothing is noted.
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

// A form whose name begins with "Temp" gets the plain layout when it has input fields and the text
// layout when it has none; another name with input fields gets the positioned layout. The last
// case closes a form although its text opens none, because that layout's head opens one. The first
// case has no form anywhere and so closes none.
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
    // The cases with input fields take the PDF route and need a converter that delivers.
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

// The tag is in small letters on purpose: the current writer compares in upper case, so it still
// selects the PDF route. The viewer gets the PDF of the same stem, and the note is written as for
// a text form.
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
    // A list that exists but holds only blank lines names no viewer. The call says so and starts
    // none, but still returns true and keeps the PDF it made.
    writeBytes("PdfProgLinks.txt", "   \r\n\r\n  \r\n");
    ASSERT_TRUE(HTML_FORM_2(args("<INPUT>")));
    EXPECT_EQ(shown.front(), "Das PDF-Programm ist nicht ordentlich installiert!");
    EXPECT_FALSE(started(os::ProgramRole::PdfViewer));
    EXPECT_TRUE(fs::exists(folder() / "Sterbeurkunde_000123_12.03.2024.pdf"));

    // A listed Acrobat is the configured viewer.
    shown.clear();
    // The first entry names a program that is not there and has to be passed over for the second.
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
    // Breaking off still returns true; only the missing mail box and the empty memo show that the
    // rest was skipped.
    EXPECT_TRUE(HTML_FORM_2(args("<INPUT>")));
    EXPECT_EQ(shown, std::vector<std::string>{"Achtung: Die PDF-Datei ist vermutlich von einem früheren Fall!"});
    EXPECT_EQ(memo(), "");
    // Without one: no viewer, but mail step and note follow.
    std::filesystem::remove(xotr() / "PdfProgLinks.txt");
    shown.clear();
    // The broken-off run had already written today's document, so this call meets the overwrite
    // question first.
    answers({6});
    EXPECT_TRUE(HTML_FORM_2(args("<INPUT>")));
    // The two warnings differ in one capital letter, which tells the branch without a viewer list
    // from the one with it. The spelling has to match the text in FormWriterKind exactly.
    EXPECT_EQ(shown, (std::vector<std::string>{"Soll sie überschrieben werden?",
                                               "Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!", noMail}));
    EXPECT_FALSE(started(os::ProgramRole::PdfViewer));
    EXPECT_EQ(memo(), noteText);
}

TEST_F(FormWriterTest, AConversionAcrossMidnightCountsAsFresh) {
    // 24 * 360000 - 100 is 23:59:59, and the PDF is dated 00:00:01 of the next day. Compared by
    // time of day alone, 1 second would lie before 86399 and the PDF would be taken for stale; the
    // date has to count first.
    clock::setFake(makeDate(2024, 3, 12), 24 * 360000 - 100);
    convertAt(makeDate(2024, 3, 13), 0, 0, 1);
    EXPECT_TRUE(HTML_FORM_2(args("<INPUT>")));
    EXPECT_TRUE(started(os::ProgramRole::PdfViewer));
}

// An address is passed and yet no mail box appears: direct print ends the call after printing. The
// document itself is printed, without a PDF in between.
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

TEST_F(FormWriterTest, DirectPrintWithoutTheOfficeSuiteAnswersFalseAndSaysSo) {
    vars::setPublic("lDirektDruck", Value(true));
    // With starts refused the print command fails. In direct print that makes the call return
    // false, and there is no fallback to a viewer.
    refuseStarts = true;
    EXPECT_FALSE(HTML_FORM_2(args("Text")));
    EXPECT_EQ(shown, std::vector<std::string>{"LibreOffice ist nicht ordentlich installiert\r\nDas Formular wurde nicht gedruckt."});
    EXPECT_EQ(memo(), "");
}

// An image argument that names a PDF is the finished form, so the text is not used and no document
// is written. The file is opened from its own place with the separators turned, and the mail step
// and note follow as usual for the current writer.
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
    // The template name has no folder prefix here because the first generation would keep it in
    // the form name and refuse the name. The closing tag in capitals is the one the spacing rule
    // looks for.
    FormArgs a = args("<b>fett</B> und <input type=text>", "Sterbeurkunde.txt");
    a.image = Value("F\\Urkunde.png");
    ASSERT_TRUE(HTML_FORM(a));
    // The minimum length of this generation: a short document is filled up with blanks to exactly
    // 10000 bytes.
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
    // This document is longer than the minimum, so it is not filled up; it prepares the check that
    // a shorter one really replaces it.
    ASSERT_TRUE(HTML_FORM(args(std::string(15000, 'x'), "Sterbeurkunde.txt")));
    EXPECT_GT(doc().size(), 15000u);
    answers({6});
    starts.clear();
    // The converter is installed only now, as the runs before this one take the word processor
    // route. "INPUT" in capitals selects the PDF route in this generation.
    convertAt();
    ASSERT_TRUE(HTML_FORM(args("<INPUT TYPE=TEXT>", "Sterbeurkunde.txt")));
    // Exactly 10000 again: writing over the old file in place would have left it at more than
    // 15000 bytes, with its tail still there.
    EXPECT_EQ(doc().size(), 10000u);
    EXPECT_EQ(doc().find("xxxxxxxxxx"), std::string::npos);
    EXPECT_TRUE(started(os::ProgramRole::OfficeToPdf));
    EXPECT_TRUE(started(os::ProgramRole::PdfViewer));
}

// The writers of the earlier letter choosers: the current documents and versions, with their own
// mail (a compose window after a question), form action and viewers.
class EarlierFormWriterTest : public FormWriterTest {
protected:
    using Writer = bool (*)(const FormArgs&);
    // The name serves as a label in failure messages and also as the routine name when a test
    // calls the writer through the routine table.
    struct Named {
        Writer write;
        const char* name;
    };
    // The order counts: tables further down pick HTML_FORM_1 as entry 0 and HTML_FORM_01 as entry
    // 1.
    static constexpr Named kWriters[] = {{&HTML_FORM_1, "HTML_FORM_1"}, {&HTML_FORM_01, "HTML_FORM_01"}};

    void SetUp() override {
        FormWriterTest::SetUp();
        // Set after the base SetUp so that this watcher is the one in force. It records text and
        // title of each box, because the earlier writers put the date or the address of a question
        // into the title.
        term::setBoxWatcher([this](const term::ShownBox& b) {
            shown.push_back(b.text);
            titles.push_back(b.title);
        });
    }
    // One test sets the program name; releasing it here keeps that edition from reaching later
    // tests, also when the test stops at a failed assertion.
    void TearDown() override {
        settings().cProgName.release();
        FormWriterTest::TearDown();
    }
    // A fresh start for the next writer of a table: no documents, no note, nothing started.
    void reset() {
        // The conversion hook, the queued answers, the viewer list file and the folder "F" are
        // left alone. A test that changes one of these between cases has to put it right itself.
        fs::remove_all(xotr() / "Scans");
        setCase("NOTIZ", Value(""));
        starts.clear();
        shown.clear();
        titles.clear();
        // Held keys and program commands outlast a single call, so a case that sets them would
        // otherwise steer the next one.
        term::input().setScriptedModifiers(0);
        os::resetProgramConfiguration();
    }
    // The path as the program itself says it in boxes and commands, on drive C:. folder() gives
    // the place of the same file on the test machine.
    std::string path(const char* extension, const std::string& date = "12.03.2024") const {
        return "C:\\XOTR\\Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_" + date + extension;
    }
    bool asked(const std::string& title) const { return std::find(titles.begin(), titles.end(), title) != titles.end(); }
    static std::vector<std::string> command(os::ProgramRole role, const std::string& file) {
        return os::commandFor(role, {.file = file});
    }
    // The subject holds quotes, an ampersand, an apostrophe and umlauts so that each escaping on
    // the way into the form's action has something to do.
    static FormArgs mailArgs(const std::string& text, const std::string& image) {
        FormArgs a = args(text);
        a.image = Value(image);
        a.mailTo = Value("amt@stadt-essen.de");
        a.subject = Value("Urkunde \"Müller\" & Söhne's");
        return a;
    }
    std::vector<std::string> titles;
    const std::string mailTitle = "Möchten Sie das Formular mailen an amt@stadt-essen.de?";
    const std::string mailQuestion = "Ggf. vorher ausfüllen und dann:\r\nmailen = Ja --- abbrechen = NEIN";
};

TEST_F(EarlierFormWriterTest, TheCaseFolderAndRefusedFormNames) {
    for (const auto& w : kWriters) {
        reset();
        answers({7});  // no mail: the call ends without a note
        ASSERT_TRUE(w.write(args("Text"))) << w.name;
        EXPECT_TRUE(fs::is_regular_file(folder() / "Sterbeurkunde_000123_12.03.2024.html")) << w.name;
        EXPECT_EQ(shown.back(), mailQuestion) << w.name;
        EXPECT_EQ(titles.back(), "Möchten Sie das Formular mailen an ?") << w.name;
        EXPECT_EQ(memo(), "") << w.name;

        // A blank would have split the folder command; separators and ".." leave the case folder;
        // a template not ending in ".txt" keeps its folder prefix.
        for (const char* templateName : {"F\\Sterbe urkunde.txt", "F\\..\\x.txt", "F\\Antrag.TXT", "F\\a/b.txt"}) {
            // The loop needs a fresh state per name because the recorded boxes are compared as a
            // whole. All four names are refused before a folder is made or a program started.
            reset();
            const std::string form = letters::formName(letters::kEarlierForm, templateName);
            EXPECT_FALSE(w.write(args("Text", templateName))) << w.name << templateName;
            // The earlier writers report a refused name as a folder that cannot be made, with the
            // form name inside the path, where the current writer has a message of its own.
            EXPECT_EQ(shown, std::vector<std::string>{"Der Ordner C:\\XOTR\\Scans\\Dokumente\\000123\\" + form +
                                                      " kann nicht erzeugt werden!"})
                << w.name << templateName;
            EXPECT_FALSE(fs::exists(xotr() / "Scans")) << w.name << templateName;
            EXPECT_TRUE(starts.empty()) << w.name << templateName;
        }
    }
    // The current writer keeps its own message and takes a blank.
    EXPECT_TRUE(letters::safeFormName("Sterbe urkunde"));
    EXPECT_FALSE(letters::safeFormName("Sterbe urkunde", false));
}

TEST_F(EarlierFormWriterTest, VersionsOfTodayAndOfAnEarlierDay) {
    for (const auto& w : kWriters) {
        reset();
        answers({7});
        ASSERT_TRUE(w.write(args("erste Fassung"))) << w.name;
        // The same form again today: No leaves the document as it is.
        answers({7});
        // One answer is enough here: No to overwriting ends the call before the mail question.
        EXPECT_FALSE(w.write(args("zweite Fassung"))) << w.name;
        EXPECT_TRUE(asked("Diese Datei ist schon vorhanden mit Datum von heute!")) << w.name;
        EXPECT_EQ(shown.back(), "Soll sie überschrieben werden?") << w.name;
        EXPECT_NE(document().find("erste Fassung"), std::string::npos) << w.name;
        // The first answer is for overwriting, the second declines the mail. Declining leaves the
        // result true.
        answers({6, 7});
        EXPECT_TRUE(w.write(args("zweite Fassung"))) << w.name;
        EXPECT_NE(document().find("zweite Fassung"), std::string::npos) << w.name;

        // A version of an earlier day, offered by the date of its name; No opens that version as
        // the user left it.
        fs::remove(folder() / "Sterbeurkunde_000123_12.03.2024.html");
        writeBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_10.03.2024.html", "ausgefüllt");
        setWriteTime("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_10.03.2024.html",
                     makeDate(2024, 3, 10), 9, 0, 0);
        // The first No keeps the earlier version, the second declines the mail. The date in the
        // question comes from the file name, which here agrees with the write time.
        answers({7, 7});
        ASSERT_TRUE(w.write(args("neu"))) << w.name;
        EXPECT_TRUE(asked("Diese Datei ist schon vorhanden mit Datum vom 10.03.2024!")) << w.name;
        EXPECT_EQ(document("10.03.2024"), "ausgefüllt") << w.name;
        EXPECT_FALSE(fs::exists(folder() / "Sterbeurkunde_000123_10.03.2024.html.bak")) << w.name;
        EXPECT_FALSE(fs::exists(folder() / "Sterbeurkunde_000123_12.03.2024.html")) << w.name;
        // Yes: a version of today beside it.
        answers({6, 7});
        ASSERT_TRUE(w.write(args("heute"))) << w.name;
        EXPECT_NE(document().find("heute"), std::string::npos) << w.name;
    }
}

TEST_F(EarlierFormWriterTest, InputFormsPostToTheMailAddressOnlyOverAPngImage) {
    convertAt();
    // The closing tag at the end stands in the text itself and has to reach the document as it is,
    // not be taken for markup of the writer.
    const std::string fields = "<input type=text name=\"a\" value=\"x\"></div>\r\n";
    // Over a PNG image both writers write the same form, its action escaped.
    for (const auto& w : kWriters) {
        reset();
        answers({7});
        ASSERT_TRUE(w.write(mailArgs(fields, "F\\Urkunde.png"))) << w.name;
        // One golden file for both writers proves that they agree byte for byte over a PNG image.
        testing::expectGolden("earlier_input_png.html", document());
    }
    // Without one the earlier writer keeps form and frame, the oldest neither.
    reset();
    answers({7});
    // A JPG is not taken as a background for the form. HTML_FORM_1 still opens form and frame, but
    // the form has no action and no image.
    ASSERT_TRUE(HTML_FORM_1(mailArgs(fields, "F\\Urkunde.jpg")));
    const std::string earlier = document();
    EXPECT_NE(earlier.find("<FORM NAME=\"Formular\">\r\n<DIV id=\"Rahmen1\" STYLE=\"position:relative;width:21cm;"),
              std::string::npos);
    EXPECT_EQ(earlier.find("mailto:"), std::string::npos);
    EXPECT_EQ(earlier.find("<img"), std::string::npos);
    reset();
    answers({7});
    ASSERT_TRUE(HTML_FORM_01(mailArgs(fields, "F\\Urkunde.jpg")));
    testing::expectGolden("oldest_input_jpg.html", document());

    // The address and the subject are turned into URL parts separately, so the "?" between them
    // stays a separator while the one in the subject becomes %3F. "ö" is encoded from its UTF-8
    // bytes C3 B6, not from its 1252 byte. After that nothing is left in this example that HTML
    // would need escaped.
    EXPECT_EQ(letters::mailtoAction("a\"b@x.de", "O'Neill & Söhne <neu>?"),
              "mailto:a%22b@x.de?subject=O%27Neill%20%26%20S%C3%B6hne%20%3Cneu%3E%3F");
}

TEST_F(EarlierFormWriterTest, ClosingsAndRoutes) {
    struct Case {
        Writer write;
        const char *templateName, *text, *closing;
        // Whether the document is converted; otherwise the first program started is the word
        // processor with the HTML document.
        bool pdfRoute;
    } cases[] = {
        // plain layout ("Temp"): the form is closed only when the text brought one, by the oldest always
        {&HTML_FORM_1, "F\\Temp-Antrag.txt", "<INPUT TYPE=TEXT>", "<INPUT TYPE=TEXT></DIV></PRE></BODY></HTML>", true},
        {&HTML_FORM_1, "F\\Temp-Antrag.txt", "<FORM><input></FORM>", "</FORM></DIV></FORM></PRE></BODY></HTML>", true},
        {&HTML_FORM_01, "F\\Temp-Antrag.txt", "<INPUT TYPE=TEXT>", "<INPUT TYPE=TEXT></DIV></FORM></PRE></BODY></HTML>", true},
        // input tags in small letters make a positioned form
        {&HTML_FORM_1, "F\\Antrag.txt", "<input type=text>", "transparent;\">\r\n<input type=text></DIV></FORM></PRE></BODY></HTML>", true},
        {&HTML_FORM_01, "F\\Antrag.txt", "<input type=text>", "<PRE><input type=text></DIV></FORM></PRE></BODY></HTML>", true},
        // the word "input" alone: running text, which only the oldest writer converts
        {&HTML_FORM_1, "F\\Antrag.txt", "Bitte Input geben", "<PRE>Bitte Input geben</FONT></PRE></BODY></HTML>", false},
        {&HTML_FORM_01, "F\\Antrag.txt", "Bitte Input geben", "<PRE>Bitte Input geben</FONT></PRE></BODY></HTML>", true},
    };
    convertAt();
    for (const auto& c : cases) {
        reset();
        answers({7});
        ASSERT_TRUE(c.write(args(c.text, c.templateName))) << c.text;
        const std::string form = letters::formName(letters::kEarlierForm, c.templateName);
        const std::string file = "C:\\XOTR\\Scans\\Dokumente\\000123\\" + form + "\\" + form + "_000123_12.03.2024.html";
        const std::string doc = fileBytes("Scans\\Dokumente\\000123\\" + form + "\\" + form + "_000123_12.03.2024.html");
        EXPECT_TRUE(doc.ends_with(c.closing)) << c.text << "\n" << doc;
        // Guards the next line, since front() of an empty list is undefined.
        ASSERT_FALSE(starts.empty());
        // The first start tells the routes apart: the word processor opening the document means no
        // PDF route, any other command means the conversion came first.
        EXPECT_EQ(starts.front() != command(os::ProgramRole::OfficeOpen, file), c.pdfRoute) << c.text;
    }
}

TEST_F(EarlierFormWriterTest, AReadyMadePdfFormOpensAsItIsAndIsNoted) {
    for (const auto& w : kWriters) {
        reset();
        // Eleven positions in the order of FormArgs: 0 is the text, 1 the image, 6 the note and 8
        // the template name. The others are empty strings rather than NIL, and the call has to
        // cope with both.
        std::vector<Value> a(11, Value(""));
        a[0] = Value("Text");
        a[1] = Value("F\\Antrag-Original.Pdf");
        a[6] = Value("Sterbeurkunde");
        a[8] = Value("F\\Sterbeurkunde.txt");
        ASSERT_TRUE(routines::call(w.name, a).logical()) << w.name;
        EXPECT_EQ(starts, std::vector<std::vector<std::string>>{command(os::ProgramRole::PdfViewer, "F/Antrag-Original.Pdf")});
        EXPECT_TRUE(shown.empty()) << w.name;  // no mail question
        // The form's folder is made before the PDF is opened, but nothing is filed in it.
        EXPECT_TRUE(fs::is_directory(folder())) << w.name;
        EXPECT_TRUE(fs::is_empty(folder())) << w.name;
        EXPECT_EQ(memo(), noteText) << w.name;
        // Without a viewer: false, no note.
        reset();
        // An empty command stands for a viewer that is not installed. As the PDF is all there is
        // to show, the call fails and writes no note.
        os::setProgramTemplate(os::ProgramRole::PdfViewer, {});
        EXPECT_FALSE(routines::call(w.name, a).logical()) << w.name;
        EXPECT_EQ(shown, std::vector<std::string>{"Der Adobe Reader DC ist nicht ordentlich installiert!"});
        EXPECT_EQ(memo(), "") << w.name;
    }
}

TEST_F(EarlierFormWriterTest, TheMailGoesToTheComposeWindow) {
    convertAt();
    fs::create_directories(xotr() / "F");
    // The placeholder is filled with the subject of the mail, so the body expected below repeats
    // it.
    writeBytes("F\\Body.txt", "Betreff: $(cBetreff) \r\nAnbei das Formular.");
    vars::setPublic("cFAVp", Value("A"));  // the body comes from the image's folder
    FormArgs a = mailArgs("Sterbeurkunde", "F\\Urkunde.png");
    a.subject = Value("Urkunde Müller's");
    // Yes: the running text is converted for the mail, the client gets one compose argument.
    answers({6});
    ASSERT_TRUE(HTML_FORM_1(a));
    EXPECT_EQ(titles.back(), mailTitle);
    const std::string pdf = path(".pdf");
    // Without input fields the document opens in the word processor first; the PDF is made only
    // after the mail question has been answered with Yes.
    ASSERT_EQ(starts.size(), 3u);  // the word processor, the conversion, the mail client
    EXPECT_EQ(starts[0], command(os::ProgramRole::OfficeOpen, path(".html")));
    EXPECT_EQ(starts[1], os::commandFor(os::ProgramRole::OfficeToPdf,
                                        {.file = path(".html"), .outdir = "C:\\XOTR\\Scans\\Dokumente\\000123\\Sterbeurkunde"}));
    const auto compose = os::commandFor(os::ProgramRole::MailCompose, {.to = "amt@stadt-essen.de",
                                                                        .subject = "Urkunde Müller's",
                                                                        .body = "Betreff: Urkunde Müller's \r\nAnbei das Formular.",
                                                                        .attachment = pdf,
                                                                        .everyPart = true});
    EXPECT_EQ(starts[2], compose);
    EXPECT_EQ(starts[2].size(), 3u);
    // The parts of the compose argument stand between single quotes, so an apostrophe inside one
    // would end it early. It is replaced by the typographic ’ in subject and body.
    EXPECT_NE(starts[2].back().find("subject='Urkunde Müller’s',body='Betreff: Urkunde Müller’s \r\n"), std::string::npos)
        << starts[2].back();
    EXPECT_EQ(memo(), noteText);

    // What the user filled in the word processor is what is converted and mailed.
    reset();
    const auto convert = onStart;
    // Plays the user: the moment the word processor opens the document, its contents are replaced.
    // The whole command is compared because the conversion names the same file. The earlier hook
    // is called afterwards so that the conversion still yields a PDF.
    onStart = [&](const std::vector<std::string>& argv) {
        if (argv == command(os::ProgramRole::OfficeOpen, path(".html")))
            writeBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_12.03.2024.html", "ausgefüllt");
        convert(argv);
    };
    answers({6});
    ASSERT_TRUE(HTML_FORM_1(a));
    ASSERT_EQ(starts.size(), 3u);
    // The document still holds the user's text after the mail, so it was not written a second time
    // before the conversion.
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_12.03.2024.html"), "ausgefüllt");
    onStart = convert;

    // Without an image there is no body, still named; a mail client that does not start is said,
    // and the note follows.
    reset();
    os::setProgramTemplate(os::ProgramRole::MailCompose, {});
    // Puts the compose argument into the list of boxes, where the last check of this block reads
    // it. The capture copies the earlier hook before the assignment replaces it; calling onStart
    // from inside would call this hook again without end.
    onStart = [this, convert = onStart](const std::vector<std::string>& argv) {
        convert(argv);
        if (argv.size() == 3 && argv[1] == "-compose") shown.push_back(argv[2]);
    };
    answers({6});
    ASSERT_TRUE(HTML_FORM_01(mailArgs("<INPUT>", "")));
    EXPECT_EQ(shown.back(), "Das Mailprogramm ist nicht ordentlich installiert!");
    EXPECT_EQ(memo(), noteText);
    // The reset brings the mail client back, so the same call now reaches the compose window.
    reset();
    answers({6});
    ASSERT_TRUE(HTML_FORM_01(mailArgs("<INPUT>", "")));
    EXPECT_NE(shown.back().find("',body='',attachment='file://"), std::string::npos) << shown.back();

    // No: nothing is mailed, and the call ends without its note.
    for (const auto& w : kWriters) {
        reset();
        answers({7});
        ASSERT_TRUE(w.write(a)) << w.name;
        // One start is the word processor; after No there is neither a conversion nor a mail
        // client.
        EXPECT_EQ(starts.size(), 1u) << w.name;
        EXPECT_EQ(memo(), "") << w.name;
    }

    // The edition named "QVRX": the earlier writer neither asks nor mails and always notes; the
    // oldest asks all the same.
    settings().cProgName.set("QVRX.EXE");
    reset();
    // No answer is queued because no question may come. Without a mail there is also no
    // conversion, which leaves the word processor as the single start.
    ASSERT_TRUE(HTML_FORM_1(a));
    EXPECT_FALSE(asked(mailTitle));
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(memo(), noteText);
    reset();
    answers({7});
    ASSERT_TRUE(HTML_FORM_01(a));
    EXPECT_TRUE(asked(mailTitle));
    EXPECT_EQ(memo(), "");
}

// Here a stale PDF does not end the call, with or without a viewer list. The mail question still
// comes, and Yes to it leads to a second warning instead of a compose window, so an old case's PDF
// is not sent.
TEST_F(EarlierFormWriterTest, AStalePdfIsWarnedOfAndNotMailed) {
    struct Case {
        Named w;
        bool list;
        const char* warning;
    } cases[] = {
        {kWriters[0], true, "Achtung: Die PDF-Datei ist vermutlich von einem früheren Fall!"},
        {kWriters[0], false, "Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!"},
        {kWriters[1], true, "Achtung: Die PDF-Datei ist vermutlich von einem früheren Fall!"},
        {kWriters[1], false, "Achtung: Die PDF-Datei ist vermutlich von einem früheren Fall!"},
    };
    convertAt(makeDate(2024, 3, 11), 23, 0, 0);
    for (const auto& c : cases) {
        reset();
        // reset() leaves the viewer list in place, so the file of the case before has to be
        // removed here.
        fs::remove(xotr() / "PdfProgLinks.txt");
        if (c.list) writeBytes("PdfProgLinks.txt", "C:\\Program Files (x86)\\Adobe\\Acrobat Reader DC\\Reader\\AcroRd32.exe");
        answers({1, 6});  // the warning, then the mail question
        ASSERT_TRUE(c.w.write(mailArgs("<INPUT>", "F\\Urkunde.png"))) << c.w.name << c.list;
        // No viewer; the mail question follows, but the stale PDF is not mailed; the note is written.
        EXPECT_EQ(shown, (std::vector<std::string>{c.warning, mailQuestion,
                                                   "Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!\r\n"
                                                   "Die Mail wird nicht erstellt."}))
            << c.w.name << c.list;
        EXPECT_EQ(starts.size(), 1u) << c.w.name << c.list;  // the conversion only
        EXPECT_EQ(memo(), noteText) << c.w.name << c.list;
    }
}

// The two writers take different keys for the older viewer, and the other's key has no effect. An
// older viewer that is not set up falls back to the usual one. Ctrl leads to the word processor
// even with Alt held. With no viewer at all HTML_FORM_01 turns to the browser, while HTML_FORM_1
// shows the message.
TEST_F(EarlierFormWriterTest, FallbackViewersWithoutAViewerList) {
    // Single bits, so that keys held together can be added up: Ctrl with Alt is 6.
    enum Mod { None = 0, Shift = 1, Ctrl = 2, Alt = 4 };
    struct Case {
        Named w;
        int keys;
        bool olderViewer, usualViewer;
        std::optional<os::ProgramRole> shows;  // nullopt: none, the message
    } cases[] = {
        {kWriters[1], Shift, true, true, os::ProgramRole::OlderPdfViewer},
        {kWriters[1], Shift, false, true, os::ProgramRole::PdfViewer},
        {kWriters[1], Alt, true, true, os::ProgramRole::PdfViewer},
        {kWriters[1], Ctrl, true, true, os::ProgramRole::OfficeOpen},
        {kWriters[1], None, false, false, os::ProgramRole::Browser},
        {kWriters[0], Alt, true, true, os::ProgramRole::OlderPdfViewer},
        {kWriters[0], Shift, true, true, os::ProgramRole::PdfViewer},
        {kWriters[0], Ctrl | Alt, true, true, os::ProgramRole::OfficeOpen},
        {kWriters[0], None, false, false, std::nullopt},
    };
    convertAt();
    for (const auto& c : cases) {
        reset();
        if (c.olderViewer) os::setProgramTemplate(os::ProgramRole::OlderPdfViewer, {"/opt/alt/view", "{file}"});
        if (!c.usualViewer) os::setProgramTemplate(os::ProgramRole::PdfViewer, {});
        term::input().setScriptedModifiers(c.keys);
        answers({7});
        // Even the case without any viewer returns true, as the PDF exists and the mail question
        // still follows.
        ASSERT_TRUE(c.w.write(args("<INPUT>"))) << c.w.name << c.keys;
        if (c.shows) {
            // Start 0 is the conversion, start 1 the program that shows the result. The word
            // processor gets the HTML document, the viewers and the browser the PDF.
            ASSERT_EQ(starts.size(), 2u) << c.w.name << c.keys;
            const bool document = *c.shows == os::ProgramRole::OfficeOpen;
            EXPECT_EQ(starts[1], command(*c.shows, path(document ? ".html" : ".pdf"))) << c.w.name << c.keys;
            EXPECT_EQ(shown, std::vector<std::string>{mailQuestion}) << c.w.name << c.keys;
        } else {
            EXPECT_EQ(starts.size(), 1u) << c.w.name << c.keys;
            EXPECT_EQ(shown.front(), "Der Adobe Reader DC ist nicht ordentlich installiert!") << c.w.name << c.keys;
        }
    }
}

TEST_F(EarlierFormWriterTest, AFileHeldOpenByAnotherProgramIsNotRewritten) {
    for (const auto& w : kWriters) {
        reset();
        answers({7});
        ASSERT_TRUE(w.write(args("erste Fassung"))) << w.name;
        const std::string before = document();
        starts.clear();
        shown.clear();
        {
            // The lock is held on one agreed byte of the file, as another running program would
            // hold it. The braces end the lock before the next step.
            testing::OtherProcess other(os::resolvePath(path(".html")), os::lockmap::kOpenByte);
            ASSERT_TRUE(other.locked());
            // No answer is queued: the open document is noticed before the overwrite question, so
            // the only box is the one asking to close it.
            EXPECT_FALSE(w.write(args("zweite Fassung"))) << w.name;
        }
        EXPECT_EQ(shown, std::vector<std::string>{"Es ist bereits ein " + path(".html") + " offen!\r\nBitte " +
                                                  path(".html") + " im OfficeWriter schließen, dann nochmal versuchen!"})
            << w.name;
        writeBytes("Scans\\Dokumente\\000123\\Sterbeurkunde\\Sterbeurkunde_000123_12.03.2024.pdf", "%PDF");
        shown.clear();
        {
            testing::OtherProcess other(os::resolvePath(path(".pdf")), os::lockmap::kOpenByte);
            answers({6});  // overwrite today's document: yes
            // The text has no input fields, yet an open PDF of the same version stops the call
            // too. This check comes after the overwrite question but before the document is
            // touched, which the comparison with the first version proves.
            EXPECT_FALSE(w.write(args("dritte Fassung", "F\\Sterbeurkunde.txt"))) << w.name;
        }
        EXPECT_EQ(shown.back(), "Es ist bereits eine Datei " + path(".pdf") +
                                    " offen!\r\nBitte AdobeReader schließen, dann nochmal versuchen!")
            << w.name;
        EXPECT_EQ(document(), before) << w.name;
        EXPECT_TRUE(starts.empty()) << w.name;
        EXPECT_EQ(memo(), "") << w.name;
    }
}

}  // namespace
}  // namespace qvrx
