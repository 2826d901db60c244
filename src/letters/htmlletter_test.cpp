// The HTML letter writers: the letter file, its layouts, the routes to the word processor and to
// the PDF viewer, the busy test, the memo note.
#include "letters/htmlletter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "letters/address.h"
#include "letters/letteroutput.h"
#include "letters/letters_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/programs.h"
#include "platform/term/input.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using letters::HtmlLetterArgs;

// Runs the three HTML letter writers against a directory that stands for the installation and
// checks the bytes they leave there. A test builds its arguments with textArgs, markupArgs or
// fileArgs, which differ in the LetterSource they set, calls a writer, and reads the letter back
// with letter(). Program starts are collected in starts and message boxes in shown, while the
// onStart hook plays the office suite by writing a PDF with a chosen time. These records and the
// faked clock carry over from one call to the next, so loops that check them per case reset them
// first.
class HtmlLetterTest : public testing::LetterWriterTest {
protected:
    // Sets the text alone. The source stays LetterSource::Text and the other six values stay
    // unset, so the writer falls back on its own defaults for font, size, margins and line height.
    static HtmlLetterArgs textArgs(const std::string& text) {
        HtmlLetterArgs a;
        a.text = Value(text);
        return a;
    }
    // A letter made as HTML (a template with its form fields), its values already escaped.
    static HtmlLetterArgs markupArgs(const std::string& html) {
        HtmlLetterArgs a = textArgs(html);
        a.source = letters::LetterSource::Markup;
        return a;
    }
    // The letter of a print file the caller names.
    static HtmlLetterArgs fileArgs(const std::string& name) {
        HtmlLetterArgs a = textArgs(name);
        a.source = letters::LetterSource::PrintFile;
        return a;
    }
    // Gives the raw bytes, so umlauts appear here in windows-1252 (\xFC for "ü") and the blanks
    // that fill up a short letter are included.
    std::string letter() const { return fileBytes("HTML_Brief.html"); }
    // Builds the expected command with the same os::commandFor that knows the program roles, so
    // the tests hold no command lines of their own. The outdir is given for all roles although the
    // writer passes it just for the conversion; the comparisons rely on it making no difference to
    // the others. The file name has to be spelled as the writer spells it: "c:\\xotr" for the word
    // processor, "C:\\XOTR" for the converter and the viewer.
    static std::vector<std::string> office(os::ProgramRole role, const std::string& file) {
        return os::commandFor(role, {.file = file, .outdir = "C:\\XOTR"});
    }
    // The office suite writes the PDF at a moment, as a conversion does.
    void convertAt(Date day, int h, int m, int s) {
        // The hook runs during a later program start, when convertAt has long returned, so the day
        // and time are captured by value.
        onStart = [this, day, h, m, s](const std::vector<std::string>& argv) {
            // The conversion is recognised by its "--convert-to" argument. A start of the viewer
            // or the word processor must leave the PDF and its time alone.
            if (std::find(argv.begin(), argv.end(), "--convert-to") == argv.end()) return;
            writeBytes("HTML_Brief.pdf", "%PDF-1.4");
            // Has to follow the writing, which would otherwise stamp the file with the real time;
            // the writer compares the time with the faked clock.
            setWriteTime("HTML_Brief.pdf", day, h, m, s);
        };
    }
    // Holds umlauts, to show the change of code page, and a line break, but no character that HTML
    // escaping alters. "Schmidt" serves other tests as the mark that the letter text is, or is
    // not, in the file.
    const std::string longText = "Sehr geehrte Frau Schmidt, " + std::string(40, 'x') + "\r\nmit freundlichen Grüßen";
};

TEST_F(HtmlLetterTest, DefaultsGiveTheWholeLetterAndTheWordProcessorOpensIt) {
    // Runs before the test sets cBuero, and its result is overwritten by the second call below. It
    // still counts as a start, which is why two are expected and the second is examined.
    ASSERT_TRUE(HTML_BRIEF_2(textArgs(longText)));
    // The line height follows from the defaults: 18 points * 0.352778 * 0.14 = 0.889, written as
    // 0.89. The literal is split after \xDF because the "e" that follows is a hexadecimal digit
    // and would be taken into the escape.
    const std::string expected =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n"
        "<HTML>\r\n"
        "<HEAD>\r\n"
        "\t<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; charset=windows-1252\">\r\n"
        "\t<TITLE>HTML_Brief</TITLE>\r\n"
        "\t<META NAME=\"GENERATOR\" CONTENT=\"QVRX.EXE\">\r\n"
        "\t<META NAME=\"CHANGEDBY\" CONTENT=\"Essen\">\r\n"
        "\t<STYLE TYPE=\"text/css\">\r\n"
        "\t<!--\r\n"
        "\t\t@page { size: 21cm 29.7cm; margin:  1cm 1cm 1cm 2cm; }\r\n"
        "\t\tP { margin-bottom: 0.21cm }\r\n"
        "\t\tP#cour { font-family: \"Times New Roman\", serif; }\r\n"
        "\t\tPRE { font-family: \"Times New Roman\", serif; font-size: 18pt; line-height: 0.89cm; }\r\n"
        "\t-->\r\n"
        "\t</STYLE>\r\n"
        "</HEAD>\r\n"
        "<BODY LANG=\"de-DE\">\r\n"
        "<PRE>Sehr geehrte Frau Schmidt, " + std::string(40, 'x') + "\r\nmit freundlichen Gr\xFC\xDF" "en"
        "</FONT></PRE></BODY></HTML>";
    // The current writer does not work out the town itself; it puts the caller's cBuero into the
    // CHANGEDBY line.
    vars::setPublic("cBuero", Value("Essen"));
    ASSERT_TRUE(HTML_BRIEF_2(textArgs(longText)));
    const std::string file = letter();
    ASSERT_EQ(file.size(), 10000u);  // short letters are filled with blanks
    EXPECT_EQ(file.substr(0, expected.size()), expected);
    // Together with the comparison of the beginning this covers the whole file: after the closing
    // tags there is nothing but blanks up to byte 10000.
    EXPECT_EQ(file.find_first_not_of(' ', expected.size()), std::string::npos);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], office(os::ProgramRole::OfficeOpen, "c:\\xotr\\HTML_Brief.html"));
    EXPECT_TRUE(shown.empty());
    // No note argument was passed, so the case memo stays untouched.
    EXPECT_EQ(memo(), "");
}

TEST_F(HtmlLetterTest, LineHeight) {
    // Below 0.2 the second value is a factor: 12 * 0.352778 * 0.19 = 0.804 gives "0.80", and 14 *
    // 0.352778 * 0.1 = 0.494 gives "0.49". The limit itself already counts as centimetres, so
    // "30pt" with "0.2" gives "0.20" and the font size plays no part.
    struct Case {
        const char *size, *factor, *cm;
    } cases[] = {{"18pt", "0.14", "0.89"}, {"12pt", "0.19", "0.80"}, {"12pt", "0.5", "0.50"},
                 {"30pt", "0.2", "0.20"},  {"14pt", "0.1", "0.49"}};
    for (const auto& c : cases) EXPECT_EQ(letters::lineHeightText(c.size, c.factor), c.cm) << c.size << " " << c.factor;
}

// A letter text is the letter, however short and whatever files there are; a file is read only
// when the caller names a print file.
TEST_F(HtmlLetterTest, ATextIsTheLetterAFileOnlyWhenTheCallerSaysSo) {
    // Fifty characters, 5 + 41 + 4, all of them allowed in a letter file name. Passed as a print
    // file it would be read, so the text cases below show that the source decides and not the look
    // of the name.
    const std::string name = "Brief" + std::string(41, '_') + ".txt";
    // The blanks at both ends are there to be lost: the letter is expected to begin and end
    // directly with the text. The byte \x84 must come out as \xE4, its windows-1252 value.
    writeBytes(name, "   Der Text aus der Datei mit \x84   ");  // code page 850 "ä"
    writeBytes("Kunden.dbf", "Kundendaten aus der Installation");
    for (const std::string& text : {name, std::string("Kunden.dbf"), std::string("fehlt.txt")}) {
        SCOPED_TRACE(text);
        for (auto writer : {&HTML_BRIEF_2, &HTML_BRIEF_1, &HTML_BRIEF}) {
            ASSERT_TRUE(writer(textArgs(text)));
            // The title takes over the first argument for a print file alone; a text that looks
            // like a file name leaves the standard title.
            EXPECT_NE(letter().find("<TITLE>HTML_Brief</TITLE>"), std::string::npos);
            // The leading ">" ties the text to the end of the opening tag, so nothing may stand
            // between the tag and the text or between the text and the closing tags.
            EXPECT_NE(letter().find(">" + text + "</FONT></PRE></BODY></HTML>"), std::string::npos);
            EXPECT_EQ(letter().find("Kundendaten"), std::string::npos);
            EXPECT_EQ(letter().find("Der Text aus der Datei"), std::string::npos);
        }
    }

    ASSERT_TRUE(HTML_BRIEF_2(fileArgs(name)));
    EXPECT_NE(letter().find("<TITLE>" + name + "</TITLE>"), std::string::npos);
    EXPECT_NE(letter().find("<PRE>Der Text aus der Datei mit \xE4</FONT>"), std::string::npos);
    // A print file that is not there gives an empty letter, without a box.
    ASSERT_TRUE(HTML_BRIEF_2(fileArgs("fehlt.txt")));
    EXPECT_NE(letter().find("<PRE></FONT></PRE></BODY></HTML>"), std::string::npos);
    EXPECT_TRUE(shown.empty());
}

// A print file is read only when its name is a letter file of the program: a plain name with an
// extension, bare or directly in the installation directory. A path elsewhere reads nothing.
TEST_F(HtmlLetterTest, OnlyAPlainLetterFileNameIsRead) {
    const std::filesystem::path installation = os::resolvePath("C:\\XOTR\\");
    std::filesystem::create_directories(installation / "Bilder");
    std::ofstream(installation / "Bilder" / "brief.txt", std::ios::binary) << "aus dem Unterordner";
    // Lies beside the installation directory, where "..\\geheim.txt" would lead. The file really
    // exists, so an empty letter comes from the rule on names and not from a missing file.
    std::ofstream(installation / ".." / "geheim.txt", std::ios::binary) << "geheime Daten";
    writeBytes("brief.txt", "aus der Briefdatei");
    writeBytes("Danke", "aus einer Datei ohne Endung");
    struct Case {
        const char* arg;
        const char* text;
    } cases[] = {
        {"brief.txt", "aus der Briefdatei"},
        {"C:\\XOTR\\brief.txt", "aus der Briefdatei"},
        {"c:\\xotr\\brief.txt", "aus der Briefdatei"},
        {"..\\geheim.txt", ""},
        {"../geheim.txt", ""},
        {"C:\\XOTR\\..\\geheim.txt", ""},
        {"C:\\XOTR\\Bilder\\brief.txt", ""},
        {"Bilder/brief.txt", ""},
        {"Danke", ""},
        {"brief.txt ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        for (auto writer : {&HTML_BRIEF_2, &HTML_BRIEF_1, &HTML_BRIEF}) {
            ASSERT_TRUE(writer(fileArgs(c.arg)));
            const std::string file = letter();
            // The title shows the name even when the file was refused; the rule on names governs
            // the reading, not the title.
            EXPECT_NE(file.find("<TITLE>" + std::string(c.arg) + "</TITLE>"), std::string::npos);
            EXPECT_NE(file.find(">" + std::string(c.text) + "</FONT></PRE></BODY></HTML>"), std::string::npos)
                << file.substr(0, 1200);
            EXPECT_EQ(file.find("geheime Daten"), std::string::npos);
            EXPECT_EQ(file.find("aus dem Unterordner"), std::string::npos);
            EXPECT_EQ(file.find("ohne Endung"), std::string::npos);
        }
    }
    EXPECT_TRUE(shown.empty());
}

// What the first argument is decides how it enters the letter: plain text is escaped whole,
// markup (values escaped when they were put in) stays, a print file is escaped as it is read and
// only the print's emphasis marks become bold.
TEST_F(HtmlLetterTest, EachKindOfTextEntersTheLetterByItsOwnRule) {
    // Contains the four characters that HTML escaping replaces, plus an umlaut for the code page.
    const std::string value = "Meier <Sohn> & Co \"Süd\"";
    // Written in code page 850, as the writer reads print files. The second line begins with the
    // five blanks that are removed for this file name, and its typed <B> must end up escaped,
    // unlike the bold made from the print marks. The seven blanks after the real </B> are added to
    // the finished letter; the escaped &lt;/B&gt; gets none, nor does the lower-case </b> of the
    // markup case.
    writeBytes("dHTML.abr", cp::fromUtf8(std::string(letters::kPrintBoldOn) + "Bestattung: " + value +
                                             std::string(letters::kPrintBoldOff) + "\r\n     <B>getippt</B>",
                                         cp::CodePage::Cp850));
    struct Case {
        letters::LetterSource source;
        std::string text;
        std::string body;
    } cases[] = {
        {letters::LetterSource::Text, "Sehr geehrte " + value, "<PRE>Sehr geehrte Meier &lt;Sohn&gt; &amp; Co &quot;S\xFC" "d&quot;</FONT>"},
        {letters::LetterSource::Markup, "<b>fett</b> " + letters::documentValue(value),
         "<PRE><b>fett</b> Meier &lt;Sohn&gt; &amp; Co &quot;S\xFC" "d&quot;</FONT>"},
        {letters::LetterSource::PrintFile, "c:\\xotr\\dHTML.abr",
         "<PRE><B>Bestattung: Meier &lt;Sohn&gt; &amp; Co &quot;S\xFC" "d&quot;</B>       \r\n&lt;B&gt;getippt&lt;/B&gt;</FONT>"},
    };
    for (const auto& c : cases) {
        HtmlLetterArgs a = textArgs(c.text);
        a.source = c.source;
        ASSERT_TRUE(HTML_BRIEF(a));
        EXPECT_NE(letter().find(c.body), std::string::npos) << letter().substr(0, 1500);
    }
}

TEST_F(HtmlLetterTest, BackgroundAndLayouts) {
    // The word "Temp" in the title selects the plain layout, and the title comes from the argument
    // only for a print file. So the layout cases need a real file to read.
    writeBytes("Temp-Brief.txt", "Text");
    // "Kopf.png" does not contain XOTR and gets the data directory put in front, while the full
    // path stays as it is. "Kopf.jpg" gets the directory too but is not used, since the ending has
    // to be .PNG in either case.
    struct Case {
        const char *text, *background, *body;
    } cases[] = {
        {"", "Kopf.png",
         "<BODY LANG=\"de-DE\" STYLE=\"background: url(C:\\XOTR\\Kopf.png) no-repeat middle center scroll\">\r\n"
         "<PRE STYLE=\"margin-top:0;margin-bottom:0cm\">\r\n"
         "<FONT style=\" font-family: \"Times New Roman\", serif; font-size: 18pt; line-height: 0.89cm; \">"},
        {"", "C:\\XOTR\\Bilder\\Kopf.PNG", "url(C:\\XOTR\\Bilder\\Kopf.PNG)"},
        {"", "Kopf.jpg", "<BODY LANG=\"de-DE\">\r\n<PRE>"},
        {"Temp-Brief.txt", "Kopf.png",
         "<BODY LANG=\"de-DE\" BACKGROUND=\"C:\\XOTR\\Kopf.png\" DIR=\"LTR\" STYLE=\"background: "
         "url(C:\\XOTR\\Kopf.png) no-repeat middle center scroll\">\r\n<PRE STYLE=\"margin-top:0;margin-bottom:0\">Text"},
        {"Temp-Brief.txt", "", "<BODY LANG=\"de-DE\">\r\n<PRE STYLE=\"margin-top:0;margin-bottom:0\">Text"},
    };
    for (const auto& c : cases) {
        // An empty text in the table means the ordinary letter, which keeps the title HTML_Brief
        // and thus the layout with the PRE rule.
        HtmlLetterArgs a = *c.text ? fileArgs(c.text) : textArgs(longText);
        a.background = Value(c.background);
        ASSERT_TRUE(HTML_BRIEF_2(a));
        EXPECT_NE(letter().find(c.body), std::string::npos) << c.background << "\n" << letter().substr(0, 1200);
        // The plain layout "A" has no PRE rule.
        EXPECT_EQ(letter().find("\t\tPRE {") == std::string::npos, std::string(c.text) == "Temp-Brief.txt");
    }
}

// The background name alone turns the letter into the sheet: the text passed is dropped, and font,
// size, margins and line height are replaced by fixed values.
TEST_F(HtmlLetterTest, LetterheadSheetShowsOnlyTheOrderAndTheName) {
    HtmlLetterArgs a = textArgs(longText);
    a.background = Value("QVR_GhAusz.png");
    ASSERT_TRUE(HTML_BRIEF_2(a));
    // Begins with the end of the FONT tag, so the sheet must be the first thing in the body. The
    // order number is printed six wide, which 123456 fills without leading blanks; six line breaks
    // then lead to the name after 35 blanks.
    const std::string expected = "line-height: 0.49cm; \">\r\n\r\n" + std::string(65, ' ') + "Auftrag: 123456\r\n\r\n\r\n\r\n\r\n\r\n" +
                                 std::string(35, ' ') + "Hans M\xFCller\r\n</FONT></PRE>";
    EXPECT_NE(letter().find(expected), std::string::npos);
    EXPECT_NE(letter().find("margin:  0cm 0cm 0cm 0cm; }"), std::string::npos);
    EXPECT_NE(letter().find("font-family: Times New Roman; font-size: 14pt"), std::string::npos);
    EXPECT_EQ(letter().find("Schmidt"), std::string::npos);
}

// The file is found whatever the case of its name, but the five blanks are removed only when the
// name is written exactly as "c:\\xotr\\dHTML.abr" or "c:\\xotr\\dHTML.mahn". The upper-case
// spelling therefore reads the same file and keeps the indentation.
TEST_F(HtmlLetterTest, PrintFilesLoseTheirIndentationOnlyByTheirExactName) {
    writeBytes("dHTML.abr", "Rechnung\r\n     Zeile 1\r\n     Zeile 2");
    writeBytes("anschrei.ben", "Anschreiben\r\n     Zeile 1");
    struct Case {
        const char *name, *text;
    } cases[] = {{"c:\\xotr\\dHTML.abr", "<PRE>Rechnung\r\nZeile 1\r\nZeile 2</FONT>"},
                 {"C:\\XOTR\\DHTML.ABR", "<PRE>Rechnung\r\n     Zeile 1\r\n     Zeile 2</FONT>"},
                 {"c:\\xotr\\anschrei.ben", "<PRE>Anschreiben\r\n     Zeile 1</FONT>"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(HTML_BRIEF(fileArgs(c.name)));
        EXPECT_NE(letter().find(c.text), std::string::npos) << c.name;
    }
}

TEST_F(HtmlLetterTest, LongLettersAndPrintFilesAreWrittenWhole) {
    const std::string body = std::string(39990, 'a') + "</B>Ende";
    HtmlLetterArgs markup = textArgs(body);
    // As plain text the </B> would be escaped, and the seven blanks expected after it would not be
    // added.
    markup.source = letters::LetterSource::Markup;
    ASSERT_TRUE(HTML_BRIEF_2(markup));
    std::string file = letter();
    EXPECT_GT(file.size(), 40000u);
    EXPECT_TRUE(file.ends_with("</B>       Ende</FONT></PRE></BODY></HTML>"));
    // A shorter letter afterwards leaves nothing of the longer one behind.
    ASSERT_TRUE(HTML_BRIEF_2(textArgs(longText)));
    EXPECT_EQ(letter().size(), 10000u);

    std::string print;
    // Each line has 6 + 12 + 2 = 20 bytes, so 500 lines make 10000 and "Summe" begins just beyond
    // that. Finding it at the end of the letter shows that reading does not stop at 10000 bytes,
    // the size to which short letters are filled.
    for (int i = 0; i < 500; ++i) print += "Zeile " + std::string(12, char('0' + i % 10)) + "\r\n";
    print += "Summe";
    ASSERT_EQ(print.size(), 10005u);
    writeBytes("dHTML.abr", print);
    ASSERT_TRUE(HTML_BRIEF(fileArgs("c:\\xotr\\dHTML.abr")));
    EXPECT_NE(letter().find("\r\nSumme</FONT></PRE></BODY></HTML>"), std::string::npos);
}

TEST_F(HtmlLetterTest, ALetterOrPdfHeldOpenIsNotRewritten) {
    writeBytes("HTML_Brief.html", "alter Brief");
    // An office suite marks an open document with a lock file of this name beside it; the busy
    // test answers to it without the letter itself being locked.
    writeBytes(".~lock.HTML_Brief.html#", ",anna,EMPFANG,12.03.2024 09:00,file:///home/anna;");
    HtmlLetterArgs a = textArgs(longText);
    // A note is asked for so that the empty memo at the end proves that the refusal comes before
    // the noting.
    a.note = Value("Brief");
    EXPECT_FALSE(HTML_BRIEF_2(a));
    EXPECT_EQ(shown, std::vector<std::string>{"Es ist bereits ein HTML_Brief.html offen!\r\n"
                                              "Bitte OfficeWriter schließen, dann nochmal versuchen!"});
    EXPECT_EQ(letter(), "alter Brief");

    // The letter is tested before the PDF. If this lock stayed, the second call would stop at the
    // first message again and never reach the test of the PDF.
    std::filesystem::remove(os::resolvePath("C:\\XOTR\\.~lock.HTML_Brief.html#"));
    writeBytes("HTML_Brief.pdf", "%PDF");
    writeBytes(".~lock.HTML_Brief.pdf#", ",anna,EMPFANG,12.03.2024 09:00,file:///home/anna;");
    EXPECT_FALSE(HTML_BRIEF(a));
    EXPECT_EQ(shown.back(), "Es ist bereits ein HTML_Brief.PDF offen!\r\nBitte AdobeReader schließen, dann nochmal versuchen!");
    EXPECT_EQ(letter(), "alter Brief");
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(memo(), "");
}

TEST_F(HtmlLetterTest, RoutesToTheWordProcessorAndToThePdf) {
    // The conversion ends in the very second the test clock shows, which still counts as fresh, so
    // the PDF cases go on to the viewer without waiting.
    convertAt(clock::today(), 10, 0, 0);
    // The current writer looks for "<INPUT", the first generation for "INPUT" anywhere, both
    // minding the case. So a bare "INPUT" sends only the first generation to the PDF, and "Input"
    // sends it to the word processor. A held Ctrl key leads to the PDF without any mark.
    struct Case {
        bool first;
        std::string text;
        bool ctrl;
        bool pdf;
    } cases[] = {
        {false, longText, false, false},
        {false, longText + "<INPUT TYPE=TEXT>", false, true},
        {false, longText + "INPUT", false, false},
        {false, longText, true, true},
        {true, longText + " INPUT ", false, true},
        {true, longText + " Input ", false, false},
        {true, longText, true, true},
    };
    for (const auto& c : cases) {
        starts.clear();
        term::input().setScriptedModifiers(c.ctrl ? int(term::Modifier::Ctrl) : 0);
        // The texts go in as markup because escaping would turn "<INPUT" into "&lt;INPUT", and the
        // current writer would no longer find its mark.
        ASSERT_TRUE(c.first ? HTML_BRIEF(markupArgs(c.text)) : HTML_BRIEF_2(markupArgs(c.text))) << c.text;
        if (c.pdf) {
            EXPECT_EQ(starts, (std::vector<std::vector<std::string>>{
                                  office(os::ProgramRole::OfficeToPdf, "C:\\XOTR\\HTML_Brief.html"),
                                  office(os::ProgramRole::PdfViewer, "C:\\XOTR\\HTML_Brief.pdf")}))
                << c.text;
        } else {
            EXPECT_EQ(starts, std::vector<std::vector<std::string>>{
                                  office(os::ProgramRole::OfficeOpen, "c:\\xotr\\HTML_Brief.html")})
                << c.text;
        }
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(HtmlLetterTest, FreshPdfIsJudgedByDateAndTime) {
    const Date today = clock::today();
    const Date yesterday{today.jd - 1};
    struct Case {
        Date day;
        int h, m, s;
        bool fresh;
    } cases[] = {
        {today, 10, 0, 0, true},        // written in the second the conversion started
        {today, 10, 0, 5, true},
        {today, 9, 59, 59, false},      // from before the start
        {yesterday, 23, 0, 0, false},   // an earlier day at a later time of day
    };
    for (const auto& c : cases) {
        // A case with a stale PDF moves the faked clock on while it waits, so each case has to
        // start again at 10:00:00, here in hundredths of a second.
        clock::setFake(today, 10 * 360000);
        starts.clear();
        shown.clear();
        convertAt(c.day, c.h, c.m, c.s);
        EXPECT_EQ(HTML_BRIEF_2(markupArgs(longText + "<INPUT>")), c.fresh) << c.h << ":" << c.m << ":" << c.s;
        // With a stale PDF the route ends after the converter; the viewer must not show a document
        // that may belong to another case.
        EXPECT_EQ(starts.size(), c.fresh ? 2u : 1u);
        if (!c.fresh) {
            EXPECT_EQ(shown, std::vector<std::string>{"Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!"});
            // The stale PDF was looked at once and then once a second for 21 seconds.
            EXPECT_EQ(clock::hundredthsOfDay(), 10 * 360000 + 2100);
        }
    }
}

TEST_F(HtmlLetterTest, AConversionAcrossMidnightIsFresh) {
    // The start falls in the last second of the day and the PDF in the third second of the next.
    // By time of day alone the PDF would look almost a day too old, so the date has to be compared
    // first.
    clock::setFake(makeDate(2024, 3, 12), 24 * 360000 - 50);  // 23:59:59.50
    convertAt(makeDate(2024, 3, 13), 0, 0, 2);
    // Plain text is enough here: escaping leaves the word INPUT as it is, and the first generation
    // needs no "<" before it.
    EXPECT_TRUE(HTML_BRIEF(textArgs(longText + "INPUT")));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], office(os::ProgramRole::PdfViewer, "C:\\XOTR\\HTML_Brief.pdf"));
    EXPECT_TRUE(shown.empty());
}

TEST_F(HtmlLetterTest, TheFreshPdfWaitEndsAfterTwentyPolls) {
    const letters::Moment start{makeDate(2024, 3, 12), 36000};
    // The number says how many looks find nothing. With 20, the 21st look finds the file after 20
    // seconds and the answer is true. With 21, the 22nd look comes after 21 seconds and is too
    // late, although the reader then returns a matching time. A larger number costs no more looks
    // or seconds than that.
    for (int freshAt : {0, 1, 20, 21, 1000}) {
        int looks = 0;
        const auto reader = [&]() -> std::optional<letters::Moment> {
            return looks++ >= freshAt ? std::optional(start) : std::nullopt;
        };
        // The wait moves the faked clock, so it is put back to the start moment; the clock counts
        // hundredths, the Moment whole seconds.
        clock::setFake(start.day, start.second * 100);
        EXPECT_EQ(letters::waitForFreshFile(reader, start), freshAt <= 20) << freshAt;
        EXPECT_EQ(looks, std::min(freshAt, 21) + 1) << freshAt;
        EXPECT_EQ(clock::hundredthsOfDay() / 100 - start.second, std::min(freshAt, 21)) << freshAt;
    }
}

TEST_F(HtmlLetterTest, ProgramsThatDoNotStartAreSaidAndAnsweredFalse) {
    refuseStarts = true;
    HtmlLetterArgs a = textArgs(longText);
    a.note = Value("Brief");
    EXPECT_FALSE(HTML_BRIEF_2(a));
    EXPECT_EQ(shown, std::vector<std::string>{"LibreOffice ist nicht ordentlich installiert"});
    // The letter is written and noted all the same.
    EXPECT_NE(letter().find("Schmidt"), std::string::npos);
    // The note follows the attempt to open the letter and does not depend on its success, so the
    // memo has the entry although the answer was false.
    EXPECT_NE(memo().find("Brief: 12.03.2024"), std::string::npos);

    // The PDF route: the converter does not start.
    shown.clear();
    a.text = Value(longText + "<INPUT>");
    a.source = letters::LetterSource::Markup;
    EXPECT_FALSE(HTML_BRIEF_2(a));
    EXPECT_EQ(shown, std::vector<std::string>{"LibreOffice ist nicht ordentlich installiert"});

    // The converter starts, the viewer does not.
    refuseStarts = false;
    convertAt(clock::today(), 10, 0, 0);
    // The copy of the earlier hook is taken before onStart is replaced; calling onStart from
    // inside would call the new hook itself. The flag is set during the very start it applies to:
    // false for the converter, true for the viewer. This relies on the hook running before the
    // refusal is decided.
    onStart = [this, convert = onStart](const std::vector<std::string>& argv) {
        convert(argv);
        refuseStarts = std::find(argv.begin(), argv.end(), "--convert-to") == argv.end();
    };
    shown.clear();
    EXPECT_FALSE(HTML_BRIEF_2(a));
    EXPECT_EQ(shown, std::vector<std::string>{"Der Adobe Reader DC ist nicht ordentlich installiert!"});
}

TEST_F(HtmlLetterTest, FirstGenerationTakesItsOwnOfficeTownAndOneLayout) {
    PrivateScope caller;
    // The caller's own town, which must neither reach the letter nor be changed: the first
    // generation declares a cBuero of its own in a private scope that ends with the call.
    caller.declare("cBuero", Value("Essen"));
    // With a caption the town comes from it, without a leading "Filiale "; with an empty caption
    // it depends on the system number.
    struct Case {
        const char *system, *caption, *town;
    } cases[] = {{"17", "Filiale Zadazavi", "Zadazavi"}, {"17", "", "Vadiriruzezov"}, {"99", "", "Zuzezizavo"},
                 {"16", "Darar", "Darar"}};
    writeBytes("Temp-Brief.txt", "Text");
    for (const auto& c : cases) {
        settings().cSystem.set(c.system);
        session().za05x.set(c.caption);
        ASSERT_TRUE(HTML_BRIEF(fileArgs("Temp-Brief.txt")));
        EXPECT_NE(letter().find("CONTENT=\"" + std::string(c.town) + "\">"), std::string::npos) << c.system << c.caption;
        EXPECT_NE(letter().find("\t\tPRE {"), std::string::npos);  // "Temp" changes nothing here
    }
    EXPECT_EQ(vars::get("cBuero").str(), "Essen");
}

TEST_F(HtmlLetterTest, FirstGenerationOpensTheConfiguredWordProcessor) {
    // Both "soffice" and "LO" lead to the office suite's own open command. A bare program name
    // that cannot be started appears in the box with the installation directory in front.
    struct Case {
        const char* textProg;
        bool started;
    } cases[] = {{"soffice", true}, {"LO", true}, {"fehlt.exe", false}};
    for (const auto& c : cases) {
        settings().cTextProg.set(c.textProg);
        starts.clear();
        shown.clear();
        EXPECT_EQ(HTML_BRIEF(textArgs(longText)), c.started) << c.textProg;
        if (c.started) {
            EXPECT_EQ(starts, std::vector<std::vector<std::string>>{
                                  office(os::ProgramRole::OfficeOpen, "c:\\xotr\\HTML_Brief.html")});
        } else {
            EXPECT_TRUE(starts.empty());
            EXPECT_EQ(shown, std::vector<std::string>{"Das Textprogramm C:\\xotr\\fehlt.exe ist nicht ordentlich installiert"});
        }
    }
}

TEST_F(HtmlLetterTest, LetterheadButtonWithoutItsFileStillWritesTheSheet) {
    // The name is passed as text, so no file is looked for and the title stays HTML_Brief; the
    // sheet then replaces the text altogether.
    HtmlLetterArgs a = textArgs("dummy.abr");
    a.background = Value("QVR_GhAusz.png");
    ASSERT_TRUE(HTML_BRIEF(a));
    EXPECT_NE(letter().find("Auftrag: 123456"), std::string::npos);
    EXPECT_NE(letter().find("<TITLE>HTML_Brief</TITLE>"), std::string::npos);
}

// The earlier writer of the earlier letter choosers writes the same letter as the current one.
TEST_F(HtmlLetterTest, EarlierWriterWritesTheCurrentLetter) {
    writeBytes("Temp-Brief.txt", "Text");
    // Seven blanks, of which five are removed, so two must remain before "Zeile 1".
    writeBytes("dHTML.abr", "Rechnung\r\n       Zeile 1\r\nZeile 2");
    std::string print(2990, 'p');
    // Brings the file to 2990 + 50 * 8 = 3390 bytes. The last blank is trimmed, which is why the
    // letter is expected to end in " weiter" directly before the closing tag.
    for (int i = 0; i < 50; ++i) print += " weiter ";
    writeBytes("lang.txt", print);
    const std::string fifty = "Brief" + std::string(41, '_') + ".txt";
    writeBytes(fifty, "Aus der Datei");
    // The line heights again mark the limit of 0.2: 18 * 0.352778 * 0.19 = 1.207 gives 1.21cm,
    // while 0.2 is taken as 0.20cm. The field file decides between a print file and plain text, so
    // the fifty-character name occurs as a file and, with an "x" added, as text.
    struct Case {
        std::string text, background, lineHeight, expect;
        bool file = false;
    } cases[] = {
        {longText, "", "", "line-height: 0.89cm; }"},
        {fifty, "", "", "<TITLE>" + fifty + "</TITLE>", true},
        {fifty + "x", "", "", "<PRE>" + fifty + "x</FONT>"},
        {"Temp-Brief.txt", "Kopf.pNg", "", "BACKGROUND=\"C:\\XOTR\\Kopf.pNg\" DIR=\"LTR\"", true},
        {"c:\\xotr\\dHTML.abr", "", "", "<PRE>Rechnung\r\n  Zeile 1\r\nZeile 2</FONT>", true},
        {"c:\\xotr\\lang.txt", "", "", " weiter</FONT>", true},  // a print file counts whole
        {longText, "QVR_GhAusz.png", "", "Auftrag: 123456"},
        {longText, "", "0.19", "line-height: 1.21cm; }"},
        {longText, "", "0.2", "line-height: 0.20cm; }"},
        {std::string(4000, 'a'), "", "", "aaaa</FONT>"},
        {std::string(12000, 'b'), "", "", "bbbb</FONT>"},
    };
    for (const auto& c : cases) {
        HtmlLetterArgs a = c.file ? fileArgs(c.text) : textArgs(c.text);
        a.background = Value(c.background);
        if (!c.lineHeight.empty()) a.lineHeight = Value(c.lineHeight);
        ASSERT_TRUE(HTML_BRIEF_2(a)) << c.text;
        // Both writers use the same file, so the current letter has to be kept before the earlier
        // writer replaces it.
        const std::string current = letter();
        ASSERT_TRUE(HTML_BRIEF_1(a)) << c.text;
        EXPECT_EQ(letter(), current) << c.text;
        EXPECT_NE(letter().find(c.expect), std::string::npos) << c.text;
        // The length of the argument can stand for that of the letter here because the files read
        // are short: every case but the 12000 characters stays below the filling size and comes
        // out at exactly 10000 bytes.
        EXPECT_EQ(letter().size() == 10000u, c.text.size() < 10000u) << c.text;
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(HtmlLetterTest, EarlierWriterAnswersTrueWhateverTheProgramsDo) {
    const std::string pdfText = longText + "<INPUT>";
    struct Case {
        const char* what;
        std::string text;
        bool refuseAll, refuseViewer, stale;
        std::vector<std::string> shown;
    } cases[] = {
        {"Textprogramm fehlt", longText, true, false, false, {}},
        {"Konverter fehlt", pdfText, true, false, false, {"LibreOffice ist nicht ordentlich installiert"}},
        {"PDF veraltet", pdfText, false, false, true, {"Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!"}},
        {"Anzeige fehlt", pdfText, false, true, false, {"Der Adobe Reader DC ist nicht ordentlich installiert!"}},
    };
    for (const auto& c : cases) {
        shown.clear();
        refuseStarts = c.refuseAll;
        // The stale case waits 21 seconds for each writer, so the clock is set back for the case
        // that follows.
        clock::setFake(clock::today(), 10 * 360000);
        onStart = [this, &c](const std::vector<std::string>& argv) {
            const bool converter = std::find(argv.begin(), argv.end(), "--convert-to") != argv.end();
            if (converter) {
                writeBytes("HTML_Brief.pdf", "%PDF-1.4");
                // One hour before the faked start for the stale case, the same second for the
                // others.
                setWriteTime("HTML_Brief.pdf", clock::today(), c.stale ? 9 : 10, 0, 0);
            }
            // Lets the converter start and refuses the viewer, decided anew at each start, so the
            // second writer of the same case meets the same conditions.
            if (c.refuseViewer) refuseStarts = !converter;
        };
        HtmlLetterArgs a = markupArgs(c.text);
        a.note = Value("Brief");
        EXPECT_TRUE(HTML_BRIEF_1(a)) << c.what;
        // Must be checked before the current writer runs, which adds boxes of its own. For the
        // word processor that does not start the list is empty: the earlier writer keeps silent
        // there and reports only the failures of the PDF route.
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_NE(letter().find("Schmidt"), std::string::npos) << c.what;
        EXPECT_FALSE(HTML_BRIEF_2(a)) << c.what;  // the current writer answers false
    }
    EXPECT_NE(memo().find("Brief: "), std::string::npos);
}

TEST_F(HtmlLetterTest, EarlierWriterByNameRefusesABusyLetterAndNotesOnceADay) {
    const Date today = clock::today();
    // The arguments go by position; the note is the seventh, so the five layout values between it
    // and the text are passed as empty Values.
    const std::vector<Value> args{Value(longText), Value(), Value(), Value(), Value(), Value(), Value("Brief")};
    ASSERT_TRUE(routines::call("HTML_BRIEF_1", args).logical());
    ASSERT_TRUE(routines::call("HTML_BRIEF_1", args).logical());
    const std::string once = memo();
    // Two calls on one day leave a single entry: a line break, the label with the date, and the
    // address.
    EXPECT_EQ(once, "\r\nBrief: " + dtoc(today) + ", " + BRIEFADRESSE(Value(2), Value("A")));
    clock::setFake(Date{today.jd + 1}, 10 * 360000);
    ASSERT_TRUE(routines::call("HTML_BRIEF_1", args).logical());
    EXPECT_EQ(memo(), once + "\r\nBrief: " + dtoc(Date{today.jd + 1}) + ", " + BRIEFADRESSE(Value(2), Value("A")));

    // A letter held open by the word processor is neither rewritten nor noted.
    writeBytes(".~lock.HTML_Brief.html#", ",anna,EMPFANG,12.03.2024 09:00,file:///home/anna;");
    const std::string before = letter();
    const std::string noted = memo();
    // The successful calls before have left their starts here; without clearing, the check that
    // nothing was started could not hold.
    starts.clear();
    // Both the text and the note differ from the earlier calls, so a writer that went on despite
    // the lock would change the letter and add to the memo.
    EXPECT_FALSE(routines::call("HTML_BRIEF_1", {Value(longText + " neu"), Value(), Value(), Value(), Value(), Value(),
                                                 Value("Anderer Brief")})
                     .logical());
    EXPECT_EQ(letter(), before);
    EXPECT_EQ(memo(), noted);
    EXPECT_TRUE(starts.empty());
}

}  // namespace
}  // namespace qvrx
