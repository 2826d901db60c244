// The cost letter and its cost table.
#include "letters/costletter.h"

#include <gtest/gtest.h>

#include "letters/letters_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

// One order line as a test states it; `lines` turns it into a row of work area 3. `rn` is the code
// that decides the section, `article` goes to ZUGR_Z_ST, and `text` goes to a field that depends
// on `rn`.
struct Line {
    const char* rn;
    const char* article;
    const char* text;
    double amount;
};

// Gives each test one case in area 1 whose order number, 4711, is also the one `lines` writes.
// Area 3 gets no rows here, so a test that never calls `lines` sees an order without lines.
class CostLetterTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        // The statement takes the name of its amount field from this variable, so it has to be set
        // before KKRECH or KKBRIEF runs.
        vars::setPublic("b_g", Value("betrageu"));
        table::Table& best = *table::areas().table(1);
        best.appendBlank();
        for (const auto& [f, v] : std::vector<std::pair<const char*, const char*>>{
                 {"ANREDE", "Frau"}, {"VORNAME", "Käthe"}, {"NAME", "Brandt"}, {"ANSP_ANR", "Herr"},
                 {"ANSP_VNAME", "Jürgen"}, {"ANSP_NAME", "Brandt"}, {"ANSP_STR", "Rosenweg 5"}, {"ANSP_ORT", "45127 Essen"}})
            best.put(f, Value(v));
        best.put("AUFTRNR", Value(4711));
        best.commit();
    }
    // Appends the rows to area 3 under order 4711, keeping what is already there. The rows may
    // come in any order, as the statement walks them in index order.
    static void lines(const std::vector<Line>& rows) {
        table::Table& t = *table::areas().table(3);
        for (const auto& r : rows) {
            t.appendBlank();
            t.put("AUFTRNR", Value(4711));
            t.put("RN", Value(r.rn));
            t.put("ZUGR_Z_ST", Value(r.article));
            // The statement prints the outside costs (code "3") from BEZEICHF1 and the other
            // sections from BEZEICH. A text put in the other field would be missing from its item
            // line.
            t.put(std::string(r.rn) == "3" ? "BEZEICHF1" : "BEZEICH", Value(r.text));
            t.put("BETRAGEU", Value(r.amount));
            t.put("BETRAG", Value(r.amount / 2));  // the other currency: b_g chooses
        }
        // KKRECH reads the lines as committed, so the rows have to be committed before it is
        // called.
        t.commit();
    }
    // An expected item line: the article at its full field width of 6, a blank and the text,
    // together padded to 53 columns. `amount` must come already right-aligned to 8 characters,
    // such as "  250.00".
    static std::string item(const char* article, const char* text, const char* amount) {
        return padR(padR(article, 6) + " " + text, 53) + amount + "\r\n";
    }
    // An expected sum line: 58 columns of caption and an amount the caller has aligned to 10
    // characters, 68 in all, which is the width of `rule`.
    static std::string sum(const char* caption, const char* amount) { return padR(caption, 58) + amount + "\r\n"; }
    const std::string rule = std::string(68, '_') + "\r\n";
};

// Section I is what the invoice counts as section I (" ", "0", "1"); a line whose code names no
// section is said in a box and counted nowhere, so the letter states the invoice's sums.
TEST_F(CostLetterTest, TheCostTable) {
    lines({{" ", "SA0001", "Sarg Eiche", 1890.5},
           {"0", "X1", "Kennzeichen 0", 10},
           {"1", "X2", "Kennzeichen 1", 20},
           {" ", "DL0001", "Überführung", 250},
           {"B", "X3", "Kennzeichen B", 40},
           {"2", "AN01", "Traueranzeige", 180.25},
           {"3", "", "Friedhofsgebühren", 1200},
           {"3", "", "Grabbereitung", 355.1}});
    // Area 5 is neither the case area nor the line area, so finding it selected after the call
    // shows that KKRECH restored the selection.
    table::areas().select(5);
    const std::string expected = item("SA0001", "Sarg Eiche", " 1890.50") + item("DL0001", "Überführung", "  250.00") +
                                 item("X1", "Kennzeichen 0", "   10.00") + item("X2", "Kennzeichen 1", "   20.00") +
                                 sum("unsere Rechnung über Leistungen I", "   2170.50") + "\r\n" +
                                 item("AN01", "Traueranzeige", "  180.25") +
                                 sum("unsere Rechnung über Leistungen II", "    180.25") + "\r\n" +
                                 item("", "Friedhofsgebühren", " 1200.00") + item("", "Grabbereitung", "  355.10") +
                                 sum("unsere Auslagen aus Fremdleistungen", "   1555.10") + rule + "\r\n" +
                                 sum("Summe der Rechnungen", "   3905.85") + rule + "\r\n";
    EXPECT_EQ(KKRECH(), expected);
    EXPECT_EQ(table::areas().selected(), 5);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("unbekanntem Leistungsbereich"), std::string::npos);
    EXPECT_NE(shown[0].find("\"B\": Kennzeichen B"), std::string::npos) << shown[0];
}

// Section III ("A") is listed under its own caption, and the total is the invoice's total (I to
// III) plus the outside costs, as the statement says it.
TEST_F(CostLetterTest, SectionThreeIsListedAndCounted) {
    lines({{" ", "SA0001", "Sarg", 1000},
           {"2", "AN01", "Anzeige", 200},
           {"A", "BL01", "Blumen", 120},
           {"A", "KR01", "Kranz", 180},
           {"3", "", "Friedhof", 150}});
    const double invoice = 1000 + 200 + 120 + 180, outside = 150;
    const std::string expected = item("SA0001", "Sarg", " 1000.00") +
                                 sum("unsere Rechnung über Leistungen I", "   1000.00") + "\r\n" +
                                 item("AN01", "Anzeige", "  200.00") +
                                 sum("unsere Rechnung über Leistungen II", "    200.00") + "\r\n" +
                                 item("BL01", "Blumen", "  120.00") + item("KR01", "Kranz", "  180.00") +
                                 sum("unsere Rechnung über Leistungen III", "    300.00") + "\r\n" +
                                 item("", "Friedhof", "  150.00") +
                                 sum("unsere Auslagen aus Fremdleistungen", "    150.00") + rule + "\r\n" +
                                 sum("Summe der Rechnungen", str(invoice + outside, 10, 2).c_str()) + rule + "\r\n";
    EXPECT_EQ(KKRECH(), expected);
    // Code "A" names a section, so no box about unknown codes appears.
    EXPECT_TRUE(shown.empty());
}

TEST_F(CostLetterTest, ZeroSumsGetTheirExplanationAndWideAmountsAsterisks) {
    EXPECT_EQ(KKRECH(), sum("unsere Rechnung über Leistungen I", "      0.00") +
                            "(Sarg, Decke, Kleidung, Überführung zum Friedhof etc.)\r\n\r\n" +
                            sum("unsere Rechnung über Leistungen II", "      0.00") +
                            "(Zeitungsanzeigen, Trauerdrucke, Träger etc.)\r\n\r\n" +
                            sum("unsere Auslagen aus Fremdleistungen", "      0.00") +
                            "(Grab, Grabbereitung, Hallengebühren, Dekoration etc.)\r\n" + rule + "\r\n" +
                            sum("Summe der Rechnungen", "      0.00") + rule + "\r\n");
    // Amounts that cancel out; a section whose sum needs more than its ten characters.
    std::vector<Line> rows{{" ", "SA0001", "Sarg", 100.1}, {" ", "GS01", "Gutschrift", -100.1}};
    // 101 times 99999.99 is 10099998.99, eleven characters and so one too many for the sum column.
    // A hundred rows would give 9999999.00, which still fits.
    rows.insert(rows.end(), 101, Line{"2", "X", "Groß", 99999.99});
    lines(rows);
    const std::string table = KKRECH();
    // The explanation depends on the rounded sum and not on the number of lines: 100.10 and
    // -100.10 are both listed, yet the section counts as zero.
    EXPECT_NE(table.find(sum("unsere Rechnung über Leistungen I", "      0.00") +
                         "(Sarg, Decke, Kleidung, Überführung zum Friedhof etc.)\r\n"),
              std::string::npos);
    // 99999.99 fills the 8 characters of the item column exactly, so the single lines stay
    // readable while their sum does not.
    EXPECT_NE(table.find(item("X", "Groß", "99999.99")), std::string::npos);
    EXPECT_NE(table.find(sum("unsere Rechnung über Leistungen II", "**********")), std::string::npos);
    EXPECT_NE(table.find(sum("Summe der Rechnungen", "**********")), std::string::npos);
    EXPECT_EQ(table.find("(Zeitungsanzeigen"), std::string::npos);
}

TEST_F(CostLetterTest, TheLetterGoesToTheClientThroughTheLetterWriter) {
    lines({{" ", "SA0001", "Sarg Eiche", 1890.5}});
    ASSERT_TRUE(KKBRIEF());
    const std::string html = fileBytes("HTML_Brief.html");
    EXPECT_NE(html.find("PRE { font-family: \"Courier New\", monospace; font-size: 11pt; line-height: 0.54cm; }"),
              std::string::npos);
    EXPECT_NE(html.find("margin:  2cm 2cm 2cm 2cm; }"), std::string::npos);
    const std::string place = padL("Zuzezizavo, 12.03.2024", 68);
    ASSERT_EQ(place.size(), 68u);
    // Nine blank lines come before the address and five after it. The umlauts are expected as
    // single bytes, \xFC for ü and \xE4 for ä, since that is how they stand in the written file.
    const std::string text = "<PRE>\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                             "Herrn\r\nJ\xFCrgen Brandt\r\nRosenweg 5\r\n45127 Essen\r\n\r\n\r\n\r\n\r\n\r\n" + place +
                             "\r\n\r\nSterbefall: Frau K\xE4the Brandt\r\n\r\nSehr geehrter Herr Brandt,\r\n\r\n"
                             "Anl\xE4sslich der Bestattung sind folgende Kosten entstanden:\r\n\r\n";
    EXPECT_NE(html.find(text), std::string::npos) << html.substr(0, 1500);
    // The statement ends with the rule and one blank line, and KKBRIEF adds a second. The closing
    // words have no line end, so the tags follow them directly.
    EXPECT_NE(html.find(rule + "\r\n\r\nF\xFCr die Richtigkeit</FONT></PRE></BODY></HTML>"), std::string::npos);
    EXPECT_EQ(starts, std::vector<std::vector<std::string>>{
                          os::commandFor(os::ProgramRole::OfficeOpen, {.file = "c:\\xotr\\HTML_Brief.html"})});
    EXPECT_EQ(memo(), "");  // the cost letter is not noted
}

TEST_F(CostLetterTest, SalutationAndPlace) {
    // Only "Herr" is trimmed and given an "n" in the address. Any other form of address is written
    // as the field holds it, which is why "Frau" keeps its padding to 10 characters there but not
    // in the greeting.
    struct Case {
        const char *anrede, *system, *caption, *address, *greeting, *place;
    } cases[] = {
        {"Herr", "3", "", "Herrn", "Sehr geehrter Herr Brandt,", "Zuzezizavo"},
        {"Frau", "16", "Filiale Darar", "Frau      ", "Sehr geehrte Frau Brandt,", "Darar"},
        {"Frau", "14", "", "Frau      ", "Sehr geehrte Frau Brandt,", "Zadazavi"},
    };
    for (const auto& c : cases) {
        setCase("ANSP_ANR", Value(c.anrede));
        settings().cSystem.set(c.system);
        settings().za05.set(c.caption);
        // The order has no lines here, which is not a failed read: the letter is written with zero
        // sums and the answer is true.
        ASSERT_TRUE(KKBRIEF());
        const std::string html = fileBytes("HTML_Brief.html");
        // The line ends on both sides pin the whole line, so the trailing blanks of "Frau" are
        // checked too.
        EXPECT_NE(html.find("\r\n" + std::string(c.address) + "\r\nJ\xFCrgen Brandt\r\n"), std::string::npos) << c.anrede;
        EXPECT_NE(html.find("\r\n" + std::string(c.greeting) + "\r\n"), std::string::npos) << c.anrede;
        EXPECT_NE(html.find("\r\n" + padL(std::string(c.place) + ", 12.03.2024", 68) + "\r\n"), std::string::npos)
            << c.place;
    }
}

}  // namespace
}  // namespace qvrx
