// Loading an order's section into the line table and writing it back: the order prompt, the
// stock bookings with the coffin's companions, the lines beyond the 27th, the guard of a loaded
// section, a program killed between loading and writing back, and the change tracking.
#include "console/orderlines.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "billing/invoiceeditor.h"
#include "console/console_testhelper.h"
#include "console/consolelines.h"
#include "console/invoicelinetable.h"
#include "maintenance/checkrun.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "startup/routines.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using linetable::line;
using linetable::setLine;

constexpr double kOrder = 100001;
constexpr const char* kTyped = "100001";

struct Stock {
    double bestand, mgjahr, umsatz, umsatzeu;
    bool operator==(const Stock&) const = default;
    friend void PrintTo(const Stock& s, std::ostream* os) {
        *os << "{" << s.bestand << ", " << s.mgjahr << ", " << s.umsatz << ", " << s.umsatzeu << "}";
    }
};

// One stored order line as the tests compare it.
struct StoredLine {
    std::string rn, kennz, zeile, article, text, f1, kzbez, gebucht, ttmm;
    double betrag, betrageu;
    bool operator==(const StoredLine&) const = default;
    bool operator<(const StoredLine& o) const { return rn + kennz + zeile < o.rn + o.kennz + o.zeile; }
    friend void PrintTo(const StoredLine& l, std::ostream* os) {
        *os << "[" << l.rn << "|" << l.kennz << "|" << l.zeile << "|" << l.article << "|" << l.text << "|" << l.f1
            << "|" << l.kzbez << "|" << l.gebucht << "|" << l.ttmm << "|" << l.betrag << "|" << l.betrageu << "]";
    }
};

class OrderLinesTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        os::setDefaultDirectory("C:\\XOTR\\");  // the case table is opened by its bare name
        registerStartupRoutines();
        editorVariables();
        previousWatcher = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.text); });
        linetable::orderSection().clear();
        withTables([&] {
            append(1, {{"AUFTRNR", Value(kOrder)}, {"NAME", Value("Meier")}, {"VORNAME", Value("Anna")}, {"ANREDE", Value("Frau")},
                       {"KZOFFGE", Value("GK")}});
            // The coffin with its cover, shroud and stockings, and an article without companions.
            article("500", "501", "502", "503");
            article("501");
            article("502");
            article("503");
            article("600");
        });
    }
    void TearDown() override {
        term::setBoxWatcher(previousWatcher);
        linetable::orderSection().clear();
        table::areas().closeAll();
        scope.reset();
        MaintenanceFixture::TearDown();
    }

    // The variables an editor declares before it calls the loader.
    void editorVariables(const char* prog = "3") {
        scope.reset();
        scope = consoletest::editorScope(prog);
    }

    // The standard tables with their indexes for the length of `fill`.
    static void withTables(const std::function<void()>& fill) {
        DATEI("1110010");
        fill();
        table::areas().closeAll();
    }
    static void append(int area, const std::vector<std::pair<const char*, Value>>& fields) {
        table::Table& t = *table::areas().table(area);
        t.appendBlank();
        for (const auto& [f, v] : fields) t.put(f, v);
        t.commit();
        t.unlockAll();
    }
    static void article(const char* number, const char* cover = "", const char* shroud = "",
                        const char* stockings = "") {
        append(6, {{"ART_LEI", Value(number)}, {"BEZ", Value(std::string("Artikel ") + number)},
                   {"BESTAND", Value(10)}, {"MGJAHR", Value(5)}, {"UMSATZ", Value(1000.0)},
                   {"UMSATZEU", Value(511.29)}, {"PRDECKE", Value(cover)}, {"PRKLEID", Value(shroud)},
                   {"PRSTRUMPFE", Value(stockings)}});
    }
    static void orderLine(const char* rn, const char* kennz, int zeile, const char* art, double dm, double eu,
                          const char* gebucht = "", const char* kzbez = "") {
        append(3, {{"AUFTRNR", Value(kOrder)}, {"RN", Value(rn)}, {"KENNZ", Value(kennz)},
                   {"ZEILE", Value(str(zeile, 2, 0))}, {"ZUGR_Z_ST", Value(art)},
                   {"BEZEICH", Value(std::string(rn) == "3" ? "" : std::string("Leistung ") + art)},
                   {"BEZEICHF1", Value(std::string(rn) == "3" ? std::string("Auslage ") + art : "")},
                   {"BETRAG", Value(dm)}, {"BETRAGEU", Value(eu)}, {"MWST_SCHL", Value("3")},
                   {"GEBUCHT", Value(gebucht)}, {"TTMM", Value("0102")}, {"KZBEZ", Value(kzbez)}});
    }

    Stock stock(const char* number) {
        table::Table& t = open("ART");
        EXPECT_TRUE(t.seek(Value(padR(number, 6))));
        Stock s{t.get("BESTAND").numOr(0), t.get("MGJAHR").numOr(0), t.get("UMSATZ").numOr(0),
                t.get("UMSATZEU").numOr(0)};
        closeTables();
        return s;
    }
    // The order's stored lines (deleted ones hidden) in key order.
    std::vector<StoredLine> stored() {
        table::Table& t = open("AUFTR");
        std::vector<StoredLine> out;
        for (t.goTop(); !t.eof(); t.skip()) {
            if (t.get("AUFTRNR").numOr(0) != kOrder) continue;
            auto s = [&t](const char* f) { return t.get(f).strOr(); };
            out.push_back({s("RN"), s("KENNZ"), s("ZEILE"), s("ZUGR_Z_ST"), rTrim(s("BEZEICH")), rTrim(s("BEZEICHF1")),
                           s("KZBEZ"), s("GEBUCHT"), s("TTMM"), t.get("BETRAG").numOr(0), t.get("BETRAGEU").numOr(0)});
        }
        closeTables();
        std::sort(out.begin(), out.end());
        return out;
    }

    // The loader run with the order typed and confirmed.
    void load(const char* prog = "3", bool statement = false) {
        vars::set("prog", Value(prog));
        type(kTyped);
        type("j");
        statement ? PRRVOR2() : PRRVOR();
    }
    static void blankTable() {
        for (int n = 1; n <= linetable::kLines; ++n) setLine(n, space(linetable::kInvoiceWidth));
    }
    static int num(const char* name) { return int(vars::get(name).numOr(-1)); }

    std::unique_ptr<PrivateScope> scope;
    term::BoxWatcher previousWatcher;
    std::vector<std::string> boxes;
};

TEST_F(OrderLinesTest, F10LeavesAtOnceWithNothingChanged) {
    withTables([] { orderLine(" ", "1", 1, "500", 250, 127.82); });
    const auto before = stored();
    key(term::gkey::fn(10));
    PRRVOR();
    EXPECT_EQ(vars::get("auf").str(), "!     ");
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(stock("500"), (Stock{10, 5, 1000, 511.29}));
    EXPECT_FALSE(linetable::orderSection().loaded);
}

TEST_F(OrderLinesTest, ThePromptAsksAgainSilentlyAndNamesOnlyAnOrderNumberThatIsMissing) {
    std::vector<std::string> row8AfterBadEntries, row8AfterMissing;
    type("0\r");
    type("\r");
    type("abc\r");
    keepRow(8, row8AfterBadEntries);
    type("654321");
    keepRow(8, row8AfterMissing);
    type("\r");
    type("!\r");
    PRRVOR();
    ASSERT_EQ(row8AfterBadEntries.size(), 1u);
    EXPECT_EQ(cut(row8AfterBadEntries[0], 1, 78), space(78));  // inside the frame
    ASSERT_EQ(row8AfterMissing.size(), 1u);
    EXPECT_NE(row8AfterMissing[0].find("Auftrags-Nr nicht vorhanden"), std::string::npos);
    EXPECT_EQ(left(vars::get("auf").str(), 1), "!");
}

TEST_F(OrderLinesTest, OnlyLowerCaseJAndNEndTheConfirmation) {
    withTables([] { orderLine(" ", "1", 1, "500", 250, 127.82); });
    std::vector<std::string> caseRow;
    type(kTyped);
    type("J");
    keepRow(7, caseRow);
    type("N");
    type("n");  // back to the prompt
    type("!\r");
    PRRVOR();
    ASSERT_EQ(caseRow.size(), 1u);
    EXPECT_NE(caseRow[0].find("Bestattung:  Frau Anna Meier"), std::string::npos) << caseRow[0];
    EXPECT_EQ(left(vars::get("auf").str(), 1), "!");
    EXPECT_EQ(num("aufzei"), 0);
}

TEST_F(OrderLinesTest, LoadingBuildsTheSectionAndLeavesEverythingStoredUntilTheWriteBack) {
    withTables([] {
        orderLine(" ", "2", 1, "600", 80, 40.9);
        orderLine(" ", "1", 1, "500", 250, 127.82, "G");
        orderLine("2", "1", 1, "500", 99, 50.62);
        orderLine("3", "2", 1, "600", 12, 6.14, "", "b");
    });
    const auto before = stored();
    load();
    EXPECT_EQ(num("aufzei"), 2);
    EXPECT_EQ(num("merkzei"), 3);
    EXPECT_EQ(vars::get("zkzoffge").str(), "GK");
    // Group "1" before group "2"; a loaded invoice line is 123 characters long.
    EXPECT_EQ(linetable::columns(line(1), 4, 6), "500   ");
    EXPECT_EQ(len(line(1)), 123u);
    EXPECT_EQ(linetable::columns(line(1), 120, 4), "0102");
    EXPECT_EQ(linetable::columns(line(2), 71, 1), "2");
    EXPECT_TRUE(linetable::emptyForWriteBack(line(3)));
    EXPECT_EQ(linetable::orderSection().bookedMark(1), "G");
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(stock("500"), (Stock{10, 5, 1000, 511.29}));
}

TEST_F(OrderLinesTest, AnUnchangedRoundTripKeepsLinesAndStock) {
    withTables([] {
        orderLine(" ", "1", 1, "500", 250, 127.82, "G");
        orderLine(" ", "2", 2, "600", 80, 40.9);
        orderLine("2", "1", 1, "500", 99, 50.62);
    });
    const auto before = stored();
    load();
    PRSPEI();
    EXPECT_EQ(stored(), before);
    for (const char* a : {"500", "501", "502", "503", "600"}) EXPECT_EQ(stock(a), (Stock{10, 5, 1000, 511.29})) << a;
    EXPECT_EQ(num("aufzei"), 3);
}

// Removing a coffin line books it back with the companions its laying-out kind asks for; storing
// it again books it out the same way.
TEST_F(OrderLinesTest, TheCoffinsCompanionsFollowTheLayingOutKind) {
    struct Case {
        const char* kzoffge;
        bool cover, shroudAndStockings;
    };
    for (const Case& c : {Case{"OA", false, false}, Case{"GE", true, false}, Case{"GK", true, true},
                          Case{"  ", true, true}}) {
        SCOPED_TRACE(c.kzoffge);
        withTables([&] {
            table::Table& cases = *table::areas().table(1);
            cases.goTop();
            cases.lock();
            cases.put("KZOFFGE", Value(c.kzoffge));
            cases.commit();
            cases.unlockAll();
            orderLine(" ", "1", 1, "500", 250, 127.82);
        });
        const auto before = stored();
        load();
        const std::string coffinLine = line(1);
        blankTable();
        PRSPEI();
        EXPECT_TRUE(stored().empty());
        EXPECT_EQ(stock("500"), (Stock{11, 4, 750, 383.47}));
        const Stock companion = stock("501"), rest = stock("502");
        EXPECT_EQ(companion, (c.cover ? Stock{11, 4, 1000, 511.29} : Stock{10, 5, 1000, 511.29}));
        EXPECT_EQ(rest, (c.shroudAndStockings ? Stock{11, 4, 1000, 511.29} : Stock{10, 5, 1000, 511.29}));
        EXPECT_EQ(stock("503"), rest);
        // The line typed in again.
        load();
        EXPECT_EQ(num("aufzei"), 0);
        setLine(1, coffinLine);
        PRSPEI();
        EXPECT_EQ(stored(), before);
        for (const char* a : {"500", "501", "502", "503"}) EXPECT_EQ(stock(a), (Stock{10, 5, 1000, 511.29})) << a;
        withTables([] {
            table::Table& lines = *table::areas().table(3);
            for (lines.goTop(); !lines.eof(); lines.skip()) {
                lines.lock();
                lines.deleteRecord();
            }
            lines.unlockAll();
        });
    }
}

TEST_F(OrderLinesTest, GroupTwoLinesAreStoredButBookNothing) {
    load();
    setLine(1, " 1 600          Fremdleistung" + space(32) + "   80.00 23     40.90");
    PRSPEI();
    const auto lines = stored();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kennz, "2");
    EXPECT_EQ(lines[0].zeile, " 1");
    EXPECT_EQ(lines[0].ttmm, "    ");  // a line from the editor's entry has no ttmm
    EXPECT_EQ(stock("600"), (Stock{10, 5, 1000, 511.29}));
}

TEST_F(OrderLinesTest, LinesBeyondTheTwentySeventhStayStoredWithTheirBooking) {
    withTables([] {
        for (int z = 1; z <= 30; ++z) orderLine(" ", "1", z, "600", 10, 5.11);
    });
    load();
    EXPECT_EQ(num("aufzei"), 27);
    EXPECT_EQ(num("merkzei"), 28);
    PRSPEI();  // all 27 written back
    auto lines = stored();
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[8].zeile, " 9");
    EXPECT_EQ(lines[9].zeile, "10");
    EXPECT_EQ(num("aufzei"), 28);
    EXPECT_EQ(stock("600"), (Stock{10, 5, 1000, 511.29}));
    // Emptying the table removes only the 27 lines it held.
    load();
    blankTable();
    PRSPEI();
    lines = stored();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].zeile, "28");
    EXPECT_EQ(lines[2].zeile, "30");
    EXPECT_EQ(stock("600").bestand, 37);
}

TEST_F(OrderLinesTest, AGapDoesNotLoseTheLinesAfterItAndTheBookedMarkStays) {
    withTables([] {
        orderLine(" ", "1", 1, "600", 10, 5.11);
        orderLine(" ", "1", 2, "600", 20, 10.23, "G");
        orderLine(" ", "1", 3, "600", 30, 15.34);
    });
    const std::uint32_t trackedBefore = records("TAUFTR");
    load();
    vars::set("aezei", Value(1));
    RECHE();  // an opened line the user never fills
    PRSPEI();
    const auto lines = stored();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].zeile, " 2");
    EXPECT_EQ(lines[1].betrag, 20);
    EXPECT_EQ(lines[1].gebucht, "G");
    EXPECT_EQ(lines[2].betrag, 30);
    EXPECT_EQ(lines[0].gebucht, " ");
    // One triple per line of the section, then the end-of-block triple.
    EXPECT_EQ(records("TAUFTR") - trackedBefore, 12u);
}

TEST_F(OrderLinesTest, AnEmptyTableAppendsNothing) {
    const std::uint32_t before = records("AUFTR"), tracked = records("TAUFTR");
    load();
    PRSPEI();
    EXPECT_EQ(records("AUFTR"), before);
    EXPECT_EQ(records("TAUFTR"), tracked);
}

// The statement keeps a line's paid mark in its column 14, the invoice beside its table: a paid
// disbursement stays paid in both.
TEST_F(OrderLinesTest, StatementAndInvoiceLinesKeepThePaidMark) {
    withTables([] {
        orderLine("3", "2", 1, "600", 12, 6.14, "", "b");
        orderLine(" ", "2", 1, "600", 80, 40.9, "", "b");
    });
    editorVariables("5");
    load("5", true);
    EXPECT_EQ(len(line(1)), 131u);
    PRSPEI2();
    editorVariables("3");
    load();
    PRSPEI();
    const auto lines = stored();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rn, " ");
    EXPECT_EQ(lines[0].kzbez, "b");
    EXPECT_EQ(lines[0].f1, "");
    EXPECT_EQ(lines[0].text, "Leistung 600");
    EXPECT_EQ(lines[1].rn, "3");
    EXPECT_EQ(lines[1].kzbez, "b");
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[1].f1, "Auslage 600");
}

// With DM leading and 2 DM per EUR the second amount is corrected only when it is more than
// 0.01 away from the converted leading one; with EUR leading the rule corrects `betrag`.
TEST_F(OrderLinesTest, TheSecondCurrencyIsCorrectedOnlyBeyondOneCent) {
    struct Case {
        const char* xdmeu;
        double factor, lead, second, betrag, betrageu;
    };
    for (const Case& c : {Case{"D", 2, 100, 50, 100, 50}, Case{"D", 2, 100, 50.5, 100, 50},
                          Case{"D", 2, 100, 50.01, 100, 50.01}, Case{"D", 1.95583, 100, 51.13, 100, 51.13},
                          Case{"D", 1.95583, 100, 52, 100, 51.13}, Case{"E", 2, 50, 100, 100, 50},
                          Case{"E", 2, 50, 120, 100, 50}}) {
        SCOPED_TRACE(std::string(c.xdmeu) + " " + str(c.second, 8, 2));
        settings().xdmeu.set(c.xdmeu);
        settings().xfaktor.set(c.factor);
        load();
        setLine(1, " 1 600          Fremdleistung" + space(32) + str(c.lead, 8, 2) + " 23  " + str(c.second, 8, 2));
        PRSPEI();
        const auto lines = stored();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_DOUBLE_EQ(lines[0].betrag, c.betrag);
        EXPECT_DOUBLE_EQ(lines[0].betrageu, c.betrageu);
        load();
        blankTable();
        PRSPEI();
    }
}

TEST(InvoiceLineTableTest, NamesEmptinessAndAmountRange) {
    EXPECT_EQ(linetable::lineName(9), "t9");
    EXPECT_EQ(linetable::lineName(10), "t10");
    EXPECT_TRUE(linetable::emptyForWriteBack(space(120) + "abc"));
    EXPECT_FALSE(linetable::emptyForDisplay(space(120) + "abc"));
    EXPECT_TRUE(linetable::emptyForDisplay(""));
    EXPECT_EQ(linetable::columns("ab", 2, 3), "b  ");
    EXPECT_TRUE(linetable::amountFits(99999.99));
    EXPECT_TRUE(linetable::amountFits(-9999.99));
    EXPECT_FALSE(linetable::amountFits(100000.00));
    EXPECT_FALSE(linetable::amountFits(-10000.00));
    EXPECT_TRUE(linetable::amountColumnsValid("   -12.50", 2));
    EXPECT_FALSE(linetable::amountColumnsValid("********", 1));
}

TEST_F(OrderLinesTest, AnAmountBeyondTheColumnsIsRefusedWithTheMessage) {
    type("\r");
    EXPECT_FALSE(linetable::checkAmount(100000.00));
    EXPECT_TRUE(linetable::checkAmount(99999.99));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string(linetable::kAmountTooLarge));
}

TEST_F(OrderLinesTest, AnAmountThatDoesNotFitIsRefusedAndTheStoredLinesStay) {
    withTables([] { orderLine(" ", "1", 1, "500", 250, 127.82); });
    const auto before = stored();
    load();
    std::string l = line(1);
    setLine(1, left(l, 61) + "********" + substr(l, 70));
    type("\r");
    PRSPEI();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string(linetable::kAmountTooLarge));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(stock("500"), (Stock{10, 5, 1000, 511.29}));
}

// A workstation loads the order and is killed before it writes back: while it lives, another one
// that asks for the same section gets the message and loads nothing; afterwards the lines and the
// stock are as they were and the section can be loaded again.
TEST_F(OrderLinesTest, ASecondWorkstationIsKeptOutAndAKilledOneLosesNothing) {
    withTables([] {
        orderLine(" ", "1", 1, "500", 250, 127.82);
        orderLine(" ", "2", 2, "600", 80, 40.9);
    });
    const auto before = stored();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        try {
            load();
            (void)!::write(ready[1], "x", 1);
        } catch (...) {
        }
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool loaded = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(loaded);

    type(kTyped);
    type("j");
    type("\r");  // the message
    type("!\r");
    PRRVOR();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], linetable::sectionBusyText(kOrder));
    EXPECT_NE(boxes[0].find("100001"), std::string::npos);
    EXPECT_TRUE(linetable::emptyForWriteBack(line(1)));

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(stock("500"), (Stock{10, 5, 1000, 511.29}));
    load();
    EXPECT_EQ(num("aufzei"), 2);
}

TEST_F(OrderLinesTest, TheGuardKeepsOneSectionToOneHolder) {
    linetable::SectionGuard first, second;
    ASSERT_TRUE(first.take(kOrder, " "));
    EXPECT_FALSE(second.take(kOrder, " "));
    EXPECT_TRUE(second.take(kOrder, "2"));
    EXPECT_TRUE(linetable::SectionGuard().take(kOrder + 1, " "));
    first.release();
    EXPECT_TRUE(second.take(kOrder, " "));
}

// ---- the write-back as one step ------------------------------------------------------------------

// The order before: the coffin 500 (group "1", laying-out "GK": cover 501, shroud 502, stockings
// 503) and an outside cost. The user replaces the coffin by article 600 (group "1") at 80.00 DM.
class WriteBackStepTest : public OrderLinesTest {
protected:
    void SetUp() override {
        OrderLinesTest::SetUp();
        withTables([] {
            orderLine(" ", "1", 1, "500", 250, 127.82);
            orderLine(" ", "2", 2, "600", 12, 6.14);
        });
        before = stored();
    }
    void TearDown() override {
        setYesNoQuestion(previousQuestion);
        OrderLinesTest::TearDown();
    }
    // An invoice line: article in 4-9, text in 16-60, the leading amount (EUR here) in 62-69, the
    // DM amount in 75-82, group "1" in 71.
    static std::string invoiceLine(const char* art, const char* text, const char* dm, const char* eu) {
        return padR(std::string(" 1 ") + art, 15) + padR(text, 46) + padL(eu, 8) + " 13  " + padL(dm, 8);
    }
    static void replaceCoffin() { setLine(1, invoiceLine("600", "Urne", "80.00", "40.90")); }
    // The lines after the replacement, with the outside cost moved up unchanged.
    std::vector<StoredLine> after() const {
        std::vector<StoredLine> out = before;
        out[0].article = "600   ";
        out[0].text = "Urne";
        out[0].betrag = 80;
        out[0].betrageu = 40.9;
        out[0].ttmm = "    ";
        return out;
    }
    // Every article as it stands when the stock matches the lines: the coffin and its companions
    // back in stock, the urn booked out with its turnover (sums worked out by hand).
    void expectStockOf(const std::vector<StoredLine>& lines) {
        const bool replaced = lines == after();
        ASSERT_TRUE(replaced || lines == before);
        const Stock untouched{10, 5, 1000, 511.29};
        EXPECT_EQ(stock("500"), replaced ? (Stock{11, 4, 750, 383.47}) : untouched);
        for (const char* companion : {"501", "502", "503"})
            EXPECT_EQ(stock(companion), replaced ? (Stock{11, 4, 1000, 511.29}) : untouched) << companion;
        EXPECT_EQ(stock("600"), replaced ? (Stock{9, 6, 1080, 552.19}) : untouched);
    }
    // A write step under way in the data directory (its journal named ".jnl" until it ends).
    bool stepLeft() const {
        const std::filesystem::path folder = table::WriteStep::journalFolder(xotr());
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.path().extension() == ".jnl") return true;
        return false;
    }

    std::vector<StoredLine> before;
    YesNoQuestion previousQuestion = setYesNoQuestion({});
};

// Another workstation holds the coffin article: "No" at the lock box leaves the order as it was
// and the editor goes on with its table; once the article is free, the same lines are stored.
TEST_F(WriteBackStepTest, NoAtAnArticlesLockBoxStoresNothingAndTheEditorGoesOn) {
    load();
    replaceCoffin();
    auto other = std::make_unique<testing::OtherProcess>(table::resolveTableName("C:\\XOTR\\art", ".dbf"),
                                                         os::lockmap::recordByte(1));
    ASSERT_TRUE(other->locked());
    std::vector<std::string> questions;
    setYesNoQuestion([&](const std::string& title, const std::string& text) {
        questions.push_back(title + " / " + text);
        return false;
    });
    EXPECT_FALSE(writeBackInvoice());
    ASSERT_EQ(questions.size(), 1u);
    // The question names the article held (number and name); the holder holds it outside a step,
    // so no journal proves its workstation and none is named.
    EXPECT_EQ(questions[0], "Datensatz ist schon gesperrt / Artikel 500 (Artikel 500) wird an einem anderen "
                            "Arbeitsplatz gehalten. Weitermachen? „Ja“ versucht es weiter, „Nein“ geht zurück, ohne "
                            "etwas zu ändern.");
    EXPECT_EQ(stored(), before);
    expectStockOf(before);
    EXPECT_FALSE(stepLeft());
    EXPECT_TRUE(linetable::orderSection().loaded);
    EXPECT_EQ(num("aufzei"), 2);
    EXPECT_EQ(linetable::columns(line(1), 4, 6), "600   ");

    other->release();
    EXPECT_TRUE(writeBackInvoice());
    EXPECT_EQ(stored(), after());
    expectStockOf(after());
    EXPECT_FALSE(stepLeft());
}

// Workstation PC-B holds the old coffin article inside its step "Lagerzugang speichern": the
// write-back's lock question names the article and PC-B with its routine, as its step's journal
// proves them; "No" leaves the order as it was.
TEST_F(WriteBackStepTest, TheArticlesLockQuestionNamesTheWorkstationWhoseStepHoldsIt) {
    // Left to the other process's end: never destroyed there.
    static std::unique_ptr<table::WriteStep> held;
    static std::unique_ptr<table::Table> art;
    table::killrun::Workstation other(
        [] {
            os::setComputerName("PC-B");
            art = table::Table::open(table::resolveTableName("C:\\XOTR\\art", ".dbf"), table::OpenMode::Shared);
        },
        {[] {
            held = std::make_unique<table::WriteStep>(art->path().parent_path(), "Lagerzugang speichern");
            if (!art->addLock(1)) throw std::runtime_error("Artikel nicht zu sperren");
        }});
    ASSERT_TRUE(other.opened());
    ASSERT_TRUE(other.run(0));
    // The other workstation is made while this one holds no table open; then the clerk loads the
    // order and replaces the coffin.
    load();
    replaceCoffin();
    std::vector<std::string> questions;
    setYesNoQuestion([&](const std::string& title, const std::string& text) {
        questions.push_back(title + " / " + text);
        return false;
    });
    EXPECT_FALSE(writeBackInvoice());
    EXPECT_EQ(questions, std::vector<std::string>{"Datensatz ist schon gesperrt / Artikel 500 (Artikel 500) wird an "
                                                  "Arbeitsplatz PC-B („Lagerzugang speichern“) gehalten. Weitermachen? "
                                                  "„Ja“ versucht es weiter, „Nein“ geht zurück, ohne etwas zu ändern."});
    EXPECT_EQ(stored(), before);
    expectStockOf(before);
}

// An unchanged coffin line moves no stock, so a colleague holding the coffin article does not
// stop the write-back at all.
TEST_F(WriteBackStepTest, AnUnchangedArticleIsNeitherBookedNorLocked) {
    load();
    auto other = std::make_unique<testing::OtherProcess>(table::resolveTableName("C:\\XOTR\\art", ".dbf"),
                                                         os::lockmap::recordByte(1));
    int asked = 0;
    setYesNoQuestion([&](const std::string&, const std::string&) { return ++asked, false; });
    EXPECT_TRUE(writeBackInvoice());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(stored(), before);
    expectStockOf(before);
}

// What another workstation holds while the write-back runs (a lock of `table`).
struct HeldByOther {
    const char* name;
    const char* table;
    std::uint64_t byte;
    std::size_t questions;  // lock boxes the clerk is asked
    std::size_t messages;   // messages the clerk reads
};
void PrintTo(const HeldByOther& h, std::ostream* os) { *os << h.name; }

class WriteBackHeldTest : public WriteBackStepTest, public ::testing::WithParamInterface<HeldByOther> {};

// Another workstation holds what the write-back needs while it runs: the clerk is never asked
// inside the step. An article it books is locked before the step, so its lock box (answered "No"
// here) comes while no step is open and nothing is written; a wait that remains inside the step
// (the order lines' place for a new record) asks nothing, gives up after its bound, and the clerk
// reads why, whole, once the step is over. Either way the stored lines and stock are as before,
// no step is left behind, and the same write-back stores the lines once the other lets go.
TEST_P(WriteBackHeldTest, NoQuestionInsideTheStepAndAWholeMessageAfterIt) {
    const HeldByOther& c = GetParam();
    load();
    replaceCoffin();
    auto other = std::make_unique<testing::OtherProcess>(
        table::resolveTableName(std::string("C:\\XOTR\\") + c.table, ".dbf"), c.byte);
    ASSERT_TRUE(other->locked());
    struct Asked {
        std::string title;
        bool inStep, stepOpen;
    };
    std::vector<Asked> questions;
    setYesNoQuestion([&](const std::string& title, const std::string&) {
        questions.push_back({title, data::insideStep(), stepLeft()});
        return false;
    });
    boxes.clear();
    type("\r");  // the message, where one comes
    EXPECT_FALSE(writeBackInvoice());
    ASSERT_EQ(questions.size(), c.questions);
    for (const Asked& q : questions) {
        EXPECT_EQ(q.title, "Datensatz ist schon gesperrt");
        EXPECT_FALSE(q.inStep);
        EXPECT_FALSE(q.stepOpen);
    }
    ASSERT_EQ(boxes.size(), c.messages);
    for (const std::string& box : boxes) {
        // Whole: every row the box shows fits it, and the rows hold the whole text of the give-up.
        std::string words;
        for (const std::string& row : data::messageRows(box, 70)) words += (words.empty() ? "" : " ") + row;
        EXPECT_EQ(data::alertRows(words), box);
        EXPECT_NE(words.find("Die Tabelle der Rechnungszeilen"), std::string::npos) << box;
        EXPECT_NE(words.find("an einem anderen Arbeitsplatz gehalten"), std::string::npos) << box;
        EXPECT_NE(words.find("ganz zurückgenommen"), std::string::npos) << box;
        EXPECT_NE(words.find("noch einmal versuchen"), std::string::npos) << box;
    }
    EXPECT_FALSE(data::insideStep());
    EXPECT_FALSE(stepLeft());
    EXPECT_EQ(stored(), before);
    expectStockOf(before);
    EXPECT_TRUE(linetable::orderSection().loaded);
    EXPECT_EQ(num("aufzei"), 2);

    other->release();
    setYesNoQuestion({});
    EXPECT_TRUE(writeBackInvoice());
    EXPECT_EQ(stored(), after());
    expectStockOf(after());
    EXPECT_FALSE(stepLeft());
}

INSTANTIATE_TEST_SUITE_P(
    OrderLines, WriteBackHeldTest,
    ::testing::Values(HeldByOther{"AnArticleItBooks", "art", os::lockmap::recordByte(1), 1, 0},
                      HeldByOther{"TheOrderLinesPlaceForANewRecord", "auftr", os::lockmap::kAppendByte, 0, 1}),
    [](const ::testing::TestParamInfo<HeldByOther>& info) { return std::string(info.param.name); });

// What a write-back leaves for the user and the other offices: the order's stored lines, the
// stock of every article it may book, and the section sent, read from the transfer table (the
// after record of each triple of the order, with the sum of its EUR amounts counted here).
struct WriteBackState {
    std::vector<StoredLine> lines;
    std::vector<Stock> stock;
    std::vector<std::string> sent;
    double sentSum = 0;
    bool operator==(const WriteBackState&) const = default;
    friend void PrintTo(const WriteBackState& s, std::ostream* os) {
        *os << "Zeilen:";
        for (const StoredLine& l : s.lines) PrintTo(l, os);
        *os << " Bestand:";
        for (const Stock& k : s.stock) PrintTo(k, os);
        *os << " gesendet:";
        for (const std::string& r : s.sent) *os << " [" << r << "]";
        *os << " Summe " << s.sentSum;
    }
};

// The write-back killed before sampled engine and file steps (the one kill harness; QVRX_KILL_ALL=1
// walks every step): the coffin replaced by the urn, the outside cost kept and a new line added.
// Whoever takes the section next finds it as loaded or as written whole, never half: the text-mode
// loader, the window invoice editor as it opens the order, the check run before it packs the
// order lines, or any other opening of the tables. The stock always matches the lines that stand,
// the other offices get the section only with the write-back whole, and the office that does the
// write-back again ends as a write-back never killed.
TEST_F(WriteBackStepTest, AKillAtAnyStepLeavesTheSectionAsLoadedOrWrittenWholeForWhoeverTakesItNext) {
    namespace killrun = table::killrun;
    namespace fs = std::filesystem;
    const std::string cards = invoiceLine("600", "Trauerkarten", "30.00", "15.34");
    const auto state = [this] {
        WriteBackState out;
        out.lines = stored();
        for (const char* a : {"500", "501", "502", "503", "600"}) out.stock.push_back(stock(a));
        table::Table& t = open("TAUFTR");
        for (std::uint32_t r = 2; r <= t.lastRec(); r += 3) {
            t.goTo(r);
            if (t.get("AUFTRNR").numOr(0) != kOrder || allTrim(t.get("ZUGR_Z_ST").strOr()).empty()) continue;
            out.sent.push_back(allTrim(t.get("ZUGR_Z_ST").strOr()) + " " + rTrim(t.get("BEZEICH").strOr()) + " " +
                               allTrim(str(t.get("BETRAGEU").numOr(0), 10, 2)));
            out.sentSum += t.get("BETRAGEU").numOr(0);
        }
        closeTables();
        return out;
    };
    const auto writeBack = [&] {
        load();
        replaceCoffin();
        setLine(3, cards);
        writeBackInvoice();
    };
    enum class By { Load, Window, CheckRun, Opening };
    const char* const byName[] = {"Laden", "Rechnungsfenster", "Prüflauf", "Öffnen"};
    const fs::path saved = driveC() / "vorher";
    table::areas().closeAll();
    fs::remove_all(saved);
    fs::copy(xotr(), saved, fs::copy_options::recursive);
    const auto restore = [&] {
        table::areas().closeAll();
        fs::remove_all(xotr());
        fs::copy(saved, xotr(), fs::copy_options::recursive);
    };
    const WriteBackState never = state();
    const long total = killrun::stepsOf(killrun::Steps::Both, writeBack);
    ASSERT_GT(total, 0);
    const WriteBackState whole = state();
    // Written whole: the urn, the outside cost and the cards; the coffin and its companions back
    // in stock and the urn booked out (sums worked out by hand); the section sent with its sum.
    std::vector<StoredLine> expected = after();
    StoredLine added = expected[0];
    added.zeile = " 3";
    added.kennz = "1";
    added.text = "Trauerkarten";
    added.betrag = 30;
    added.betrageu = 15.34;
    expected.push_back(added);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(whole.lines, expected);
    EXPECT_EQ(whole.stock, (std::vector<Stock>{{11, 4, 750, 383.47}, {11, 4, 1000, 511.29}, {11, 4, 1000, 511.29},
                                               {11, 4, 1000, 511.29}, {8, 7, 1110, 567.53}}));
    // In the index's order: group, then line.
    EXPECT_EQ(whole.sent, (std::vector<std::string>{"600 Urne 40.90", "600 Trauerkarten 15.34", "600 Leistung 600 6.14"}));
    EXPECT_NEAR(whole.sentSum, 40.90 + 6.14 + 15.34, 0.001);
    const std::vector<int> steps = killrun::stepsToTry(int(total), std::max(1, int(total) / 6), 2, "Zeilen zurückschreiben");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const By by = By(i % 4);
        SCOPED_TRACE("Abbruch vor Schritt " + std::to_string(steps[i]) + " von " + std::to_string(total) + ", dann " +
                     byName[int(by)]);
        restore();
        ASSERT_TRUE(killrun::killedBefore(steps[i], killrun::Steps::Both, writeBack));
        std::vector<std::string> shown;  // the articles the loader or the window editor shows
        if (by == By::Load) {
            editorVariables();  // the editor opened anew
            load();
            for (int n = 1; n <= linetable::kLines; ++n)
                if (!linetable::emptyForWriteBack(line(n))) shown.push_back(allTrim(linetable::columns(line(n), 4, 6)));
            linetable::orderSection().clear();
            table::areas().closeAll();
        } else if (by == By::Window) {
            gui::script::run([&] {
                table::Table& copy = *table::areas().table(13);
                for (copy.goTop(); !copy.eof(); copy.skip())
                    if (!allTrim(copy.get("ZUGR_Z_ST").str()).empty()) shown.push_back(allTrim(copy.get("ZUGR_Z_ST").str()));
            });
            gui::script::key(term::gkey::Esc);
            gui::script::answerMessageBox(gui::mb::ResNo);
            DATEI("1110010");
            EXPECT_TRUE(RECH3EINGABE(kTyped, nullptr));
            table::areas().closeAll();
        } else if (by == By::CheckRun) {
            maintenance::checkRunMain();
            table::areas().closeAll();
        }
        // A kill of the step's last write leaves it whole; before that, nothing of it stands.
        const WriteBackState now = state();
        // The notice of the step taken back, which the next save of this workstation shows once.
        table::WriteStep::takenBack();
        // Each line the section holds shown once.
        if (by == By::Load || by == By::Window) {
            std::vector<std::string> expectedShown;
            for (const StoredLine& l : now.lines) expectedShown.push_back(allTrim(l.article));
            std::sort(shown.begin(), shown.end());
            std::sort(expectedShown.begin(), expectedShown.end());
            EXPECT_EQ(shown, expectedShown);
        }
        if (now == whole) continue;
        EXPECT_EQ(now, never);
        EXPECT_FALSE(stepLeft());
        // The office writes the section back again: as a write-back never killed.
        writeBack();
        table::areas().closeAll();
        EXPECT_EQ(state(), whole);
    }
    restore();
}

}  // namespace
}  // namespace qvrx
