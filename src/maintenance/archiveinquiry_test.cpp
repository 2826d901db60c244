#include "maintenance/archiveinquiry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "data/install.h"
#include "data/opener.h"
#include "data/schema.h"
#include "maintenance/archivecase.h"
#include "maintenance/common.h"
#include "output/output_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

using print::RecordedOp;
using testing::ScriptedBoxMenu;
using V = Value;
using Record = std::map<std::string, Value>;

// A fresh installation with a small archive; the report frame's choice comes from a script.
class ArchiveInquiryTest : public testing::OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        data::createInstallation();
        os::setDefaultDirectory("C:\\XOTR\\");
        ScriptedBoxMenu::install();
        ScriptedBoxMenu::answers().clear();
        ScriptedBoxMenu::calls().clear();
        maintenance::setMessageHook([this](const std::string& m) { messages_.push_back(m); });
        previousQuestion_ = setYesNoQuestion([](const std::string& title, const std::string&) -> bool {
            ADD_FAILURE() << "unexpected question " << title;
            throw std::runtime_error("unexpected question");
        });
        add("abest", {{{"AUFTRNR", V(4711.0)},
                       {"ANREDE", V("Frau")},
                       {"NAME", V("Müller")},
                       {"VORNAME", V("Käthe")},
                       {"GEB_DATUM", V(makeDate(1938, 5, 2))},
                       {"JAHRE", V(87.0)},
                       {"GESTORBEN", V(makeDate(2019, 3, 14))},
                       {"BEERD_DAT", V(makeDate(2019, 3, 20))},
                       {"BEERD_ZEIT", V(11.5)},
                       {"MESSEDAT", V(makeDate(2019, 3, 20))},
                       {"EH_NAME", V("Müller")},
                       {"EH_GEBD", V(makeDate(1935, 12, 24))},
                       {"ANSP_NAME", V("Müller")},
                       {"ANSP_KTOI", V("juergen@example.de")},
                       {"STERN", V("*")}},
                      {{"AUFTRNR", V(4712.0)}, {"NAME", V("Ohne")}}});
        add("aauftr", {line(4711, "A", "Sarg", " ", 100.00), line(4711, "A", "Gutschrift", "4", 50.00),
                       line(4711, "B", "Friedhof", "2", 30.00)});
        add("avv", {letter(4711, "AOK Rheinland", "Hamburg", 120.00), letter(4711, "Sterbekasse", "", 10.00)});
    }
    void TearDown() override {
        setYesNoQuestion(previousQuestion_);
        maintenance::setMessageHook({});
        table::areas().closeAll();
        OutputTest::TearDown();
    }

    static Record line(double order, const char* kennz, const std::string& text, const char* rn, double euro) {
        return {{"AUFTRNR", V(order)}, {"KENNZ", V(kennz)}, {"BEZEICH", V(text)}, {"RN", V(rn)},
                {"TTMM", V("2003")}, {"GEBUCHT", V("*")}, {"BETRAGEU", V(euro)}, {"BETRAG", V(euro * 2)}};
    }
    static Record letter(double order, const char* name1, const char* name2, double paid) {
        return {{"AUFTRNR", V(order)},
                {"NAME1", V(name1)},
                {"NAME2", V(name2)},
                {"ERF_DATUM", V(makeDate(2019, 3, 18))},
                {"BEZ_AM", V(makeDate(2019, 4, 2))},
                {"BEZ_BETREU", V(paid)},
                {"BEZ_BETRAG", V(paid * 2)}};
    }
    // Appends records to a table of the data directory and brings the indexes up to date.
    static void add(const std::string& name, const std::vector<Record>& records) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\" + name, ".dbf"), table::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        for (const auto& r : records) {
            t->appendBlank();
            for (const auto& [f, v] : r) t->put(f, v);
        }
        t->close();
        data::createCatalogueIndexes();
    }
    // The settings the inquiry reads (EUR leads); released again by every end of the inquiry.
    static void settingsLoaded() {
        vars::setPublic("b_g", V("betrageu"));
        vars::setPublic("b_b_g", V("bez_betreu"));
        vars::setPublic("w_g", V("EUR"));
        vars::setPublic("cDatver", V("C:\\XOTR\\"));
    }
    // Runs the inquiry with the report choices and the typed keys until it waits for more.
    void runUntilWaiting(std::vector<int> choices, std::string_view typed) {
        settingsLoaded();
        for (int c : choices) ScriptedBoxMenu::answers().push_back(V(c));
        keys(typed);
        EXPECT_THROW(ARBEGES(), term::ScriptExhausted);
        table::areas().closeAll();
    }
    // Runs the inquiry to its end (the last choice leaves).
    void runToEnd(std::vector<int> choices, std::string_view typed) {
        settingsLoaded();
        for (int c : choices) ScriptedBoxMenu::answers().push_back(V(c));
        keys(typed);
        ARBEGES();
        EXPECT_EQ(term::input().size(), 0u) << "every key was taken";
    }
    std::string at(int row, int col, int len) const { return scr_.text(row, col, len); }
    // The printed texts by page of the one document.
    std::map<int, std::vector<std::string>> pages() const {
        std::map<int, std::vector<std::string>> out;
        for (const auto& op : recorded(RecordedOp::Kind::Text)) out[op.page].push_back(op.text);
        return out;
    }
    static bool has(const std::vector<std::string>& texts, std::string_view piece) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(piece) != std::string::npos; });
    }
    // The printed document has `count` pages; each text stands (or, marked false, does not) on
    // its page.
    struct OnPage {
        int page;
        const char* text;
        bool shown = true;
    };
    void expectPages(std::size_t count, std::initializer_list<OnPage> texts) const {
        const auto p = pages();
        ASSERT_EQ(p.size(), count);
        for (const OnPage& t : texts)
            EXPECT_EQ(has(p.at(t.page), t.text), t.shown) << "page " << t.page << ": " << t.text;
    }

    std::vector<std::string> messages_;
    YesNoQuestion previousQuestion_;
};

// ---- the screen ---------------------------------------------------------------------------------

TEST_F(ArchiveInquiryTest, InvoiceLinesWithGroupSumsAndSectionFourLeftOut) {
    runUntilWaiting({1}, "  4711\r\r");
    EXPECT_EQ(at(1, 2, 19), "Auftrags-Nr:   4711");
    // The first line opens group A without a sum row.
    EXPECT_EQ(at(3, 2, 73), padR("Sarg", 45) + "  100.00" + space(13) + "A 2003*");
    EXPECT_EQ(at(3, 78, 2), "  ");
    EXPECT_EQ(at(4, 2, 10), "Gutschrift");
    EXPECT_EQ(at(4, 78, 2), "N4");
    EXPECT_EQ(at(5, 55, 8), "  100.00") << "group A without the section 4 line";
    EXPECT_EQ(at(6, 2, 8), "Friedhof");
    EXPECT_EQ(at(6, 78, 2), "N2");
    EXPECT_EQ(at(7, 55, 8), "   30.00");
    EXPECT_EQ(at(8, 55, 8), "  130.00");
    EXPECT_EQ(at(9, 0, 22), "  Weiter mit ENTER ...");
}

// However the number is typed (from the left, with blanks around it, zero-filled), the archived
// order is shown with its lines.
TEST_F(ArchiveInquiryTest, NumberTypedAsPeopleTypeItFindsTheArchivedOrder) {
    std::vector<std::string> expected;
    runUntilWaiting({1}, "  4711\r\r");
    for (int r = 0; r < 25; ++r) expected.push_back(rTrim(scr_.rowText(r)));
    ASSERT_NE(std::string(expected[1]).find("4711"), std::string::npos);
    for (const char* typed : {"4711\r\r\r", " 4711\r\r\r", "004711\r\r"}) {
        SCOPED_TRACE(typed);
        runUntilWaiting({1}, typed);
        for (int r = 0; r < 25; ++r) EXPECT_EQ(rTrim(scr_.rowText(r)), expected[std::size_t(r)]) << r;
    }
}

TEST_F(ArchiveInquiryTest, OrderWithoutLinesAndLetters) {
    runUntilWaiting({1}, "  4712\r\r");
    EXPECT_EQ(at(1, 2, 19), "Auftrags-Nr:   4712");
    EXPECT_EQ(at(3, 55, 8), "    0.00");
    EXPECT_EQ(at(4, 55, 8), "    0.00");
    runUntilWaiting({1}, "  4712\r\r\r");
    EXPECT_EQ(at(1, 0, 19), "Auftrags-Nr:   4712");
    EXPECT_EQ(at(6, 50, 22), "Summe-Vers.       0.00");
    EXPECT_EQ(at(7, 50, 22), "Rech-Ges.         0.00");
}

TEST_F(ArchiveInquiryTest, InsuranceLettersWithPaymentsAndInvoiceTotal) {
    runUntilWaiting({1}, "  4711\r\r\r");
    EXPECT_EQ(at(1, 0, 19), "Auftrags-Nr:   4711");
    EXPECT_EQ(at(3, 0, 69), padR("Name der Versicherung", 42) + "Erf-Dat   bez-EUR    bez am");
    // The paid amount stands under its head, after the whole recording date.
    EXPECT_EQ(at(5, 0, 73), padR("AOK Rheinland", 21) + padR("Hamburg", 21) + "18.03.2019   120.00  02.04.2019");
    EXPECT_EQ(at(6, 0, 21), padR("Sterbekasse", 21));
    EXPECT_EQ(at(6, 52, 9), "    10.00");
    EXPECT_EQ(at(8, 50, 22), "Summe-Vers.     130.00");
    EXPECT_EQ(at(9, 50, 22), "Rech-Ges.       130.00");
}

// 18 lines of group A fill rows 3 to 20; the group change breaks the page before the sum row
// (prompt with its trailing blank). 19 lines of one group: the 19th line breaks the page (prompt
// without it). The sums after the last line come without a page check.
TEST_F(ArchiveInquiryTest, PageBreaksInsideTheLineList) {
    std::vector<Record> lines;
    for (int i = 1; i <= 18; ++i) lines.push_back(line(4713, "A", "A" + std::to_string(i), " ", 1.00));
    lines.push_back(line(4713, "B", "B1", " ", 5.00));
    for (int i = 1; i <= 19; ++i) lines.push_back(line(4714, "A", "Z" + std::to_string(i), " ", 2.00));
    add("aauftr", lines);
    add("abest", {{{"AUFTRNR", V(4713.0)}}, {{"AUFTRNR", V(4714.0)}}});

    runUntilWaiting({1}, "  4713\r\r");
    EXPECT_EQ(at(20, 2, 3), "A18");
    EXPECT_EQ(at(21, 0, 20), "Weiter mit ENTER ...");
    EXPECT_EQ(term::console().col(), 21) << "the group change's prompt ends in a blank";
    runUntilWaiting({1}, "  4713\r\r\r");
    EXPECT_EQ(at(1, 55, 8), "   18.00") << "the sum of group A opens the next page";
    EXPECT_EQ(at(2, 2, 2), "B1");
    EXPECT_EQ(at(3, 55, 8), "    5.00");
    EXPECT_EQ(at(4, 55, 8), "   23.00");

    runUntilWaiting({1}, "  4714\r\r");
    EXPECT_EQ(at(20, 2, 3), "Z18");
    EXPECT_EQ(at(21, 0, 20), "Weiter mit ENTER ...");
    EXPECT_EQ(term::console().col(), 20) << "the line's prompt has no trailing blank";
    runUntilWaiting({1}, "  4714\r\r\r");
    EXPECT_EQ(at(1, 2, 3), "Z19");
    EXPECT_EQ(at(2, 55, 8), "   38.00");
    EXPECT_EQ(at(3, 55, 8), "   38.00");
}

TEST_F(ArchiveInquiryTest, OrderNumberPromptAndNotInTheArchive) {
    // A number the archive does not hold, typed from the left.
    runUntilWaiting({1}, "9999  ");
    EXPECT_EQ(at(17, 19, 27), "Auftrags-Nr nicht im Archiv");
    EXPECT_EQ(at(18, 0, 39), space(19) + "Weiter mit ENTER ...");
    // The next pass begins at the title screen; "!" there leaves.
    ScriptedBoxMenu::calls().clear();
    runToEnd({1, 4}, "  9999\r");
    EXPECT_EQ(ScriptedBoxMenu::calls().size(), 2u);
    // Letters and 0 are asked again without a message.
    runUntilWaiting({1}, "abc   ");
    EXPECT_EQ(at(17, 19, 24), "Bitte Auftr-Nr angeben: ");
    EXPECT_EQ(at(17, 44, 6), "abc   ");
    EXPECT_EQ(at(18, 1, 20), space(20));
}

// Esc at the order number leaves the inquiry as "!" does (the number was asked again without
// end), also after a number was typed: nothing is shown or printed, and the choice after it is
// the title screen's of the next pass.
TEST_F(ArchiveInquiryTest, EscAtTheOrderNumberLeavesAsTheExclamationMarkDoes) {
    for (const char* typed : {"", "4711"}) {
        SCOPED_TRACE(std::string("typed before Esc: \"") + typed + "\"");
        ScriptedBoxMenu::calls().clear();
        keys(typed);
        key(term::gkey::Esc);
        runToEnd({2}, "");
        EXPECT_EQ(ScriptedBoxMenu::calls().size(), 1u) << "no second pass";
        EXPECT_TRUE(recorded(RecordedOp::Kind::Text).empty()) << "nothing printed";
        for (int area = 1; area <= 4; ++area) EXPECT_EQ(table::areas().table(area), nullptr) << area;
    }
}

TEST_F(ArchiveInquiryTest, LeavingClosesEverything) {
    std::ofstream(root_ / "C" / "XOTR" / "temp1.ntx") << "x";
    runToEnd({1}, "!     ");
    for (int area = 1; area <= 4; ++area) EXPECT_EQ(table::areas().table(area), nullptr) << area;
    EXPECT_FALSE(vars::find("b_g").has_value());
    EXPECT_FALSE(vars::find("nr").has_value());
    EXPECT_FALSE(std::filesystem::exists(root_ / "C" / "XOTR" / "temp1.ntx"));
    for (int r = 0; r < 25; ++r) EXPECT_EQ(rTrim(scr_.rowText(r)), "") << r;
    runToEnd({4}, "");
    EXPECT_EQ(table::areas().table(1), nullptr);
}

TEST_F(ArchiveInquiryTest, MissingArchiveTableIsNamedAndNothingOpens) {
    std::filesystem::remove(root_ / "C" / "XOTR" / "avv.dbf");
    runToEnd({}, "");
    EXPECT_EQ(messages_, std::vector<std::string>{"Die Archiv-Datei avv.dbf ist nicht vorhanden!"});
    EXPECT_TRUE(ScriptedBoxMenu::calls().empty());
    for (int area = 1; area <= 4; ++area) EXPECT_EQ(table::areas().table(area), nullptr) << area;
    EXPECT_FALSE(vars::find("b_g").has_value());
}

// ---- the case display ---------------------------------------------------------------------------

TEST_F(ArchiveInquiryTest, CaseDisplayOnTwoPages) {
    runUntilWaiting({1}, "  4711");
    EXPECT_EQ(at(0, 0, 17), "Auftr-Nr     4711") << "the number as typed, with its blanks";
    EXPECT_EQ(at(1, 0, 23), "V E R S T O R B E N E R");
    EXPECT_EQ(at(3, 0, 17), "Nachname   Müller");
    // Dates show all ten characters; the texts after them start two columns later.
    EXPECT_EQ(at(11, 0, 32), "geboren am 02.05.1938 Alter=  87");
    EXPECT_EQ(at(6, 40, 28), "Datum/Zeit 20.03.2019  11.50");
    EXPECT_EQ(at(11, 40, 28), "Datum/Zeit 20.03.2019   0.00") << "a time of 0";
    EXPECT_EQ(at(13, 0, 21), "Sterbe-Dat 14.03.2019");
    EXPECT_EQ(at(15, 40, 21), "Bus-Zeit    0.00 Text");
    EXPECT_EQ(at(22, 40, 11), "Träger     ");
    EXPECT_EQ(at(23, 0, 19), "Weiter mit ENTER...");

    runUntilWaiting({1}, "  4711\r");
    EXPECT_EQ(at(1, 0, 19), "E H E P A R T N E R");
    EXPECT_EQ(at(7, 0, 20), "geboren   24.12.1935");
    EXPECT_EQ(at(1, 40, 26), "A U F T R A G - G E B E R ");
    EXPECT_EQ(at(11, 40, 28), "Kto-Inh.  juergen@example.de");
    EXPECT_EQ(at(13, 40, 26), "Archiv    * *=zurückhalten") << "the marker inside the label's blanks";
    EXPECT_EQ(at(14, 0, 22), "  Weiter mit ENTER ...");
}

// A value of the left half long enough to reach column 40 is covered there by the right half's
// label (the case table's own fields end before it; a wider table shows it).
TEST_F(ArchiveInquiryTest, LongLeftValueCoveredByTheRightLabel) {
    table::Structure wide = data::tableStructure("best");
    for (auto& f : wide)
        if (f.name == "NAME") f.len = 50;
    table::Table::create(table::resolveTableName("C:\\XOTR\\wide", ".dbf"), wide);
    add("wide", {{{"AUFTRNR", V(1.0)}, {"NAME", V(replicate("x", 50))}}});
    table::areas().select(1);
    DBAUFMACHEN("wide");
    vars::setPublic("nr", V("     1"));
    vars::setPublic("funk", V("1"));
    EXPECT_THROW(LBEGES(), term::ScriptExhausted);
    EXPECT_EQ(at(3, 0, 51), "Nachname   " + replicate("x", 29) + "Überführ.  ");
}

// ---- the printer --------------------------------------------------------------------------------

TEST_F(ArchiveInquiryTest, PrintedOrderOnWindowsPages) {
    gui::ensureApplication();  // fonts of the printed page
    vars::setPublic("cLPT", V("LPTA"));
    // One key: the pause between the case pages waits on the screen; the others are left out.
    runToEnd({2, 4}, "  4711\r");
    expectPages(4, {{1, "Auftr-Nr     4711"},
                    {1, "Best.-Art"},
                    {2, "E H E P A R T N E R"},
                    {3, "Auftrags-Nr:   4711"},
                    {3, "  130.00"},
                    {4, "Name der Versicherung"},
                    {4, "Rech-Ges."}});
    const auto ops = documentOps();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), RecordedOp::Kind::BeginDocument);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), RecordedOp::Kind::EndDocument), 1);
    EXPECT_FALSE(vars::find("cLPTSCR").has_value()) << "released with the rest";
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

// The line list's page break waits on the screen while printing and breaks the printed page; a
// long insurance list does the same.
TEST_F(ArchiveInquiryTest, PrintedBreaksWaitOnTheScreen) {
    std::vector<Record> lines;
    for (int i = 1; i <= 19; ++i) lines.push_back(line(4714, "A", "Z" + std::to_string(i), " ", 2.00));
    add("aauftr", lines);
    std::vector<Record> letters;
    for (int i = 1; i <= 17; ++i) letters.push_back(letter(4714, ("Kasse " + std::to_string(i)).c_str(), "", 1.00));
    add("avv", letters);
    add("abest", {{{"AUFTRNR", V(4714.0)}}});
    gui::ensureApplication();
    vars::setPublic("cLPT", V("LPTA"));
    runToEnd({2, 4}, "  4714\r\r\r");
    expectPages(6, {{3, "Z18"},
                    {3, "Z19", false},
                    {4, "Z19"},
                    {5, "Kasse 16"},
                    {5, "Kasse 17", false},
                    {6, "Kasse 17"},
                    {6, "Summe-Vers."}});
}

TEST_F(ArchiveInquiryTest, PrintedOrderOnThePort) {
    runToEnd({2, 4}, "  4711\r");
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const std::string& bytes = jobs.front();
    for (const char* piece : {"Auftr-Nr     4711", "E H E P A R T N E R", "Auftrags-Nr:   4711", "Rech-Ges."})
        EXPECT_NE(bytes.find(piece), std::string::npos) << piece;
    // Each part starts on a new sheet: the next row above the current one feeds the paper.
    EXPECT_LT(bytes.find("E H E P A R T N E R"), bytes.find("Auftrags-Nr:   4711"));
    EXPECT_GE(std::count(bytes.begin(), bytes.end(), '\f'), 3);
}

}  // namespace
}  // namespace qvrx
