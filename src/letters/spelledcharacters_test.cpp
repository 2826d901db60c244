// Documents written for other programs spell every character the tables hold: each writer's
// file is read back in its own encoding, decoded here without the program's code-page tables
// (code page 1252 by hand, HTML character references by hand), and the names must read as
// typed: in HTML every character, in the plain texts the stand-ins with their one notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "letters/costletter.h"
#include "letters/formwriter.h"
#include "letters/htmlletter.h"
#include "letters/letters_testhelper.h"
#include "letters/lettertext.h"
#include "letters/mailjob.h"
#include "letters/mergeexport.h"
#include "letters/templatelang.h"
#include "letters/writerletter.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

// The UTF-8 form of a character.
std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// Code page 1252 as its published table has it: Latin-1 but for 80..9F.
std::string from1252(const std::string& bytes) {
    static const char32_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    for (unsigned char b : bytes) out += utf8Of(b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : char32_t(b));
    return out;
}

// HTML text as a reader takes it: character references ("&#305;", "&#x131;") and the entities
// the writers use.
std::string htmlDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            const std::size_t semi = text.find(';', i);
            if (semi != std::string::npos && semi - i < 12) {
                const std::string ref = text.substr(i + 1, semi - i - 1);
                std::string meant;
                if (ref.size() > 1 && ref[0] == '#')
                    meant = utf8Of(char32_t(ref[1] == 'x' || ref[1] == 'X' ? std::stoul(ref.substr(2), nullptr, 16)
                                                                            : std::stoul(ref.substr(1))));
                else if (ref == "amp") meant = "&";
                else if (ref == "lt") meant = "<";
                else if (ref == "gt") meant = ">";
                else if (ref == "quot") meant = "\"";
                if (!meant.empty()) {
                    out += meant;
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

enum class Kind { Html, Plain };

// One writer: what it is called, how the test makes it write, the file it writes, how the file
// is read, and what the reader must find there.
struct Writer {
    std::string name;
    std::function<bool()> write;
    std::string file;  // a file of the installation directory
    Kind kind;
    std::vector<std::string> reads;
};

class SpelledCharactersTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        // What the case's table can hold (code page 850 has the dotless i and box drawing).
        setCase("AUFTRNR", Value(123));
        setCase("ANSP_ANR", Value("Herr"));
        setCase("ANSP_VNAME", Value("Peter"));
        setCase("ANSP_NAME", Value("Yıldız"));
        setCase("ANSP_STR", Value("Hof ─ 5"));
        vars::setPublic("cBuero", Value("Zuzezizavo"));
        vars::setPublic("cFAVp", Value("F"));
        vars::setPublic("lDirektDruck", Value(false));
        vars::setPublic("b_g", Value("betrageu"));
        writeBytes("WriterBrief.html", std::string(3000, ' '));
        writeBytes("Guthaben.txt", "Ihr Guthaben \xFC" "berweisen wir.");
        // A print file of a letter, as the prints write it (code page 850: "ı" D5, "─" C4).
        writeBytes("dHTML.abr", "     Sehr geehrter Herr Y\xD5ld\xD5z,\r\n     \xC4\xC4\xC4");
        fs::create_directories(xotr() / "Lopex" / "Ausgang");
        fs::create_directories(xotr() / "Scans" / "Dokumente" / "000123" / "Antrag");
        writeBytes("Lopex\\WhiteList.mad", "amt@stadt-essen.de,\r\n");
    }
    static letters::MailForm mail() {
        letters::MailForm m;
        m.to = "amt@stadt-essen.de";
        m.subject = "Antrag für Yıldız, Ağa";
        m.body = "Sehr geehrte Damen und Herren,\r\nanbei ş ─ der Antrag.";
        m.form = "Antrag";
        m.order = "000123";
        m.date = "12.03.2024";
        m.htmlFile = "C:\\XOTR\\Scans\\Dokumente\\000123\\Antrag\\Antrag_000123_12.03.2024.html";
        m.pdfFile = "C:\\XOTR\\Scans\\Dokumente\\000123\\Antrag\\Antrag_000123_12.03.2024.pdf";
        m.document =
            "<HTML><HEAD><META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; charset=windows-1252\"></HEAD>"
            "<BODY><PRE>Peter Yıldız, Ağa, ş ─</PRE></BODY></HTML>";
        return m;
    }
    std::vector<Writer> writers() {
        const std::string letterText = "Sehr geehrter Herr Yıldız,\r\nAğa ş ─";
        return {
            {"WRITERBRIEF",
             [] {
                 // The case form's call: the salutation as the case stores it.
                 return WRITERBRIEF(table::areas().table(1)->get("ANSP_ANR"), Value("Peter Yıldız"), Value("Ağa-Straße ş ─ 5"), Value("45127 Essen"),
                                    Value("Guthaben.txt"));
             },
             "WriterBrief.html", Kind::Html,
             {"Peter Yıldız", "Ağa-Straße ş ─ 5", "Sehr geehrter Herr Yıldız,", "Ihr Guthaben überweisen wir."}},
            {"HTML_BRIEF_2 Text", [letterText] { return HTML_BRIEF_2(letters::HtmlLetterArgs{.text = Value(letterText)}); },
             "HTML_Brief.html", Kind::Html, {"Sehr geehrter Herr Yıldız,", "Ağa ş ─"}},
            {"HTML_BRIEF Druckdatei",
             [] {
                 return HTML_BRIEF(letters::HtmlLetterArgs{.text = Value("c:\\xotr\\dHTML.abr"),
                                                           .source = letters::LetterSource::PrintFile});
             },
             "HTML_Brief.html", Kind::Html, {"Sehr geehrter Herr Yıldız,", "───"}},
            {"HTML_BRIEF_2 Vorlage",
             [] {
                 const std::string filled = substitutePlaceholders(
                     "<b>$(1->ANSP_VNAME) $(1->ANSP_NAME) </b>, $(1->ANSP_STR) , Ağa ş", kVarifunkersatz2, ValueText::Html);
                 return HTML_BRIEF_2(
                     letters::HtmlLetterArgs{.text = Value(filled), .source = letters::LetterSource::Markup});
             },
             "HTML_Brief.html", Kind::Html, {"Peter Yıldız", "Hof ─ 5", "Ağa ş"}},
            {"KKBRIEF", [] { return KKBRIEF(); }, "HTML_Brief.html", Kind::Html, {"Peter Yıldız", "Hof ─ 5"}},
            {"HTML_FORM_2",
             [] {
                 letters::FormArgs a;
                 a.text = Value("Antrag für Peter Yıldız, Ağa, ş ─");
                 a.note = Value("");
                 a.reserved = Value("");
                 a.templateName = Value("F\\Antrag.txt");
                 return HTML_FORM_2(a);
             },
             "Scans\\Dokumente\\000123\\Antrag\\Antrag_000123_" + dtoc(clock::today()) + ".html", Kind::Html,
             {"Antrag für Peter Yıldız, Ağa, ş ─"}},
            {"Mail: Dokument",
             [this] {
                 // The document is gone: the mail step writes it from the form text.
                 onStart = [this](const std::vector<std::string>&) {
                     writeBytes("Scans\\Dokumente\\000123\\Antrag\\Antrag_000123_12.03.2024.pdf", "%PDF");
                     setWriteTime("Scans\\Dokumente\\000123\\Antrag\\Antrag_000123_12.03.2024.pdf", clock::today(), 23,
                                  59, 59);
                 };
                 answers({6, 1, 1});
                 return letters::mailStep(mail());
             },
             "Scans\\Dokumente\\000123\\Antrag\\Antrag_000123_12.03.2024.html", Kind::Html,
             {"Peter Yıldız, Ağa, ş ─"}},
            {"Mail: Auftrag",
             [this] {
                 writeBytes("Scans\\Dokumente\\000123\\Antrag\\Antrag_000123_12.03.2024.pdf", "%PDF");
                 answers({6, 1, 1});
                 return letters::mailStep(mail());
             },
             "Lopex\\Ausgang\\Antrag_000123_12.03.2024.ausg", Kind::Plain,
             {"Antrag für Yildiz, Aga|||Sehr geehrte Damen und Herren,\r\nanbei s - der Antrag.|||"}},
        };
    }
};

TEST_F(SpelledCharactersTest, EveryDocumentReadsTheNamesAsTheTablesHoldThem) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        std::error_code ec;
        fs::remove(xotr() / "Scans" / "Dokumente" / "000123" / "Antrag" / "Antrag_000123_12.03.2024.html", ec);
        shown.clear();
        ASSERT_TRUE(w.write());
        const std::string bytes = fileBytes(w.file);
        ASSERT_FALSE(bytes.empty());
        const std::string read = w.kind == Kind::Html ? htmlDecoded(from1252(bytes)) : from1252(bytes);
        for (const std::string& wanted : w.reads) EXPECT_NE(read.find(wanted), std::string::npos) << wanted << "\n" << read;
        EXPECT_EQ(read.find('?'), std::string::npos) << read;
        if (w.kind == Kind::Html) {
            // Said to the reader: the document's characters are the Windows code page's.
            EXPECT_NE(bytes.find("charset=windows-1252"), std::string::npos);
            EXPECT_EQ(bytes.find("\xC4\xB1"), std::string::npos);  // no UTF-8 left in a 1252 file
        } else {
            // What the plain text could not spell is said once, each character with its stand-in.
            const std::string notice =
                "Die Mail an amt@stadt-essen.de enthält Zeichen, die hier nicht gespeichert werden können. Gespeichert "
                "und gedruckt wird \"ı\" als \"i\", \"ğ\" als \"g\", \"ş\" als \"s\", \"─\" als \"-\".";
            EXPECT_EQ(std::count(shown.begin(), shown.end(), notice), 1) << ::testing::PrintToString(shown);
        }
    }
}

// The mail-merge export, from which the office suite fills an ODT letter, is a table as every
// table is: code page 850, said in its header (the language-driver byte 02), which holds the
// dotless i and box drawing. Its bytes, read by hand, spell the client as stored.
TEST_F(SpelledCharactersTest, TheMergeExportHoldsTheNameInItsDeclaredCodePage) {
    os::resetProgramConfiguration();
    table::areas().select(1);
    ASSERT_TRUE(FEXPORT(Value(1), Value("BEST")));
    std::ifstream in(xotr() / "_DB" / "FEx_BEST.DBF", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string dbf = bytes.str();
    ASSERT_GT(dbf.size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>(dbf[29]), 0x02);            // code page 850
    EXPECT_NE(dbf.find("Y\xD5ld\xD5z"), std::string::npos);           // "ı" is D5 in 850
    EXPECT_NE(dbf.find("Hof \xC4 5"), std::string::npos);              // "─" is C4 in 850
    EXPECT_EQ(dbf.find("Y?ld?z"), std::string::npos);
    os::resetProgramConfiguration();
}

// The escaping itself: a character 1252 has is its byte, one it lacks its number; markup and
// its entities stay as they are, so a document read back and written again is the same.
TEST_F(SpelledCharactersTest, DocumentBytesNameWhatTheCodePageLacks) {
    struct Case {
        std::string text, html, plain;
    } cases[] = {
        {"Yıldız", "Y&#305;ld&#305;z", "Yildiz"},
        {"Ağa ş", "A&#287;a &#351;", "Aga s"},
        {"┌─┐│", "&#9484;&#9472;&#9488;&#9474;", "+-+|"},
        {"Müller <b>&amp;</b> €", "M\xFCller <b>&amp;</b> \x80", "M\xFCller <b>&amp;</b> \x80"},
        {"&#305;", "&#305;", "&#305;"},
        {"\xF0\x9F\x98\x80", "&#128512;", "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(letters::documentBytes(c.text, letters::DocumentFormat::Html).bytes, c.html) << c.text;
        EXPECT_TRUE(letters::documentBytes(c.text, letters::DocumentFormat::Html).replaced.empty()) << c.text;
        EXPECT_EQ(letters::documentBytes(c.text, letters::DocumentFormat::Plain).bytes, c.plain) << c.text;
        EXPECT_EQ(htmlDecoded(from1252(letters::documentBytes(c.text, letters::DocumentFormat::Html).bytes)),
                  htmlDecoded(c.text))
            << c.text;
    }
}

// A box drawing's upright line is written as "|" in the mail job: at a field's edge it would
// join the separator, so the job is refused as if "|" had been typed. The same for an attachment
// the job cannot name.
TEST_F(SpelledCharactersTest, AMailJobThatItsStandInsWouldChangeIsRefused) {
    writeBytes("Scans\\Dokumente\\000123\\Antrag\\Antrag_000123_12.03.2024.pdf", "%PDF");
    writeBytes("Scans\\Dokumente\\000123\\Antrag\\Antrag_000123_12.03.2024.html", "<HTML>");
    letters::MailForm m = mail();
    m.body = "Text │";
    answers({6, 1});
    EXPECT_FALSE(letters::mailStep(m));
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().find("beginnen oder enden mit \"|\""), std::string::npos) << shown.back();
    EXPECT_FALSE(fs::exists(xotr() / "Lopex" / "Ausgang" / "Antrag_000123_12.03.2024.ausg"));

    // An attachment whose name the job's code page cannot spell would be named wrongly (its
    // stand-in names another file): no job.
    m = mail();
    m.pdfFile = "C:\\XOTR\\Scans\\Dokumente\\000123\\Antrag\\Yıldız.pdf";
    writeBytes("Scans\\Dokumente\\000123\\Antrag\\Yıldız.pdf", "%PDF");
    answers({6, 1});
    EXPECT_FALSE(letters::mailStep(m));
    EXPECT_EQ(shown.back(), "Der Name der PDF-Datei " + m.pdfFile +
                                " enthält Zeichen, die das Mailprogramm nicht lesen kann!\r\nDie Mail wird nicht ins "
                                "Ausgangsverzeichnis gestellt.");
    EXPECT_FALSE(fs::exists(xotr() / "Lopex" / "Ausgang" / "Antrag_000123_12.03.2024.ausg"));
}

}  // namespace
}  // namespace qvrx
