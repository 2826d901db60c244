// The appointment list and the address list, on the screen, the port and the Windows printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

class AppointmentListTest : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        add(makeDate(2025, 3, 4), "A", "Gestern");
        add(makeDate(2025, 3, 5), "B", "Heute B");
        add(makeDate(2025, 3, 6), "A", "Morgen");
        add(makeDate(2025, 3, 5), "A", "Heute A");
        reindex();
    }
    static void add(Date d, const char* adviser, const char* text) {
        append("term", {{"DATUM", Value(d)}, {"BERATER", Value(adviser)}, {"KENNZ", Value("x")}, {"TX", Value(text)}});
    }
    // Lists from the typed dates ("\r": the default) and keeps the screen of the end-of-list wait.
    void runRange(const char* from, const char* to) {
        screens_.clear();
        choose(1);
        keys(from);
        keys(to);
        snapshotAtWait();
        keys("\r");
        DRTERM();
        EXPECT_EQ(term::input().size(), 0u);
    }
    static std::vector<std::string> lines(const std::string& screen) {
        std::vector<std::string> out;
        for (int r = 7; r <= 20; ++r)
            if (!rowOf(screen, r).empty() && !shows(rowOf(screen, r), "Weiter")) out.push_back(rowOf(screen, r));
        return out;
    }
};

TEST_F(AppointmentListTest, DateRangeWithBothEndsByDayAndAdviser) {
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"\r", "\r", {"   A x Mi 05.03.2025 Heute A", "   B x Mi 05.03.2025 Heute B"}},
        {"04032025", "05032025",
         {"   A x Di 04.03.2025 Gestern", "   A x Mi 05.03.2025 Heute A", "   B x Mi 05.03.2025 Heute B"}},
        {"06032025", "\r", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "-" + c.to);
        runRange(c.from, c.to);
        ASSERT_EQ(screens_.size(), 1u);
        EXPECT_EQ(lines(screens_[0]), c.lines);
        // A header only when something is listed.
        EXPECT_EQ(shows(screens_[0], "T E R M I N E"), !c.lines.empty());
    }
    runRange("\r", "\r");
    EXPECT_EQ(rowOf(screens_[0], 2), space(10) + "T E R M I N E");
    EXPECT_EQ(rowOf(screens_[0], 3), space(10) + replicate("=", 13));
    EXPECT_EQ(rowOf(screens_[0], 5), space(10) + "Datum      Text");
    EXPECT_EQ(rowOf(screens_[0], 1), "") << "no date and no page number";
}

// An end before the start lists nothing and prints no sheet.
TEST_F(AppointmentListTest, EndBeforeStartPrintsNothing) {
    vars::setPublic("cLPT", Value("LPTA"));
    choose(2);
    keys("06032025");
    keys("04032025");
    DRTERM();
    EXPECT_TRUE(printedTexts().empty());
    EXPECT_EQ(sheetOps(), (std::vector<print::RecordedOp::Kind>{}));
}

// 14 appointments a screen page (rows 7 to 20), 45 a printed page (rows 7 to 51).
TEST_F(AppointmentListTest, LinesPerPage) {
    table::areas().closeAll();
    for (int i = 1; i <= 50; ++i) add(makeDate(2025, 3, 7), "C", ("Termin " + std::to_string(i)).c_str());
    reindex();
    choose(1);
    keys("07032025");
    keys("07032025");
    snapshotAtWait();
    for (int i = 0; i < 4; ++i) keys("\r");
    DRTERM();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(rowOf(screens_[0], 20), "   C x Fr 07.03.2025 Termin 14");

    choose(2);
    keys("07032025");
    keys("07032025");
    DRTERM();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const auto pages = pagesOf(jobs[0]);
    ASSERT_GE(pages.size(), 2u);
    ASSERT_GT(pages[0].size(), 51u);
    EXPECT_EQ(rTrim(pages[0][51]), "   C x Fr 07.03.2025 Termin 45");
    EXPECT_EQ(rTrim(pages[1][7]), "   C x Fr 07.03.2025 Termin 46");
}

// ---- address list --------------------------------------------------------------------------

class AddressListTest : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        add("KK002", "KK", "Krankenkasse Zwei");
        add("FR001", "FR", "Waldfriedhof");
        add("KK001", "KK", "Krankenkasse Eins");
        reindex();
    }
    static void add(const std::string& key, const char* group, const std::string& name) {
        append("vers", {{"VERSKZ", Value(key)},
                        {"GRUPPE", Value(group)},
                        {"NAME1", Value(name)},
                        {"NAME2", Value("z. Hd. Frau Kunz")},
                        {"STRASSE", Value("Lindenstraße 14")},
                        {"PLZ_ORT", Value("47051 Duisburg")},
                        {"TEL", Value("0203 123456")}});
    }
    // Adds n addresses of group "AD" with keys AD001.. and names "Adresse 1"..
    static void addMany(int n) {
        for (int i = 1; i <= n; ++i)
            add("AD" + strZero(i, 3, 0), "AD", "Adresse " + std::to_string(i));
    }
    // The address keys at column 0 of a kept screen.
    static std::vector<std::string> keysShown(const std::string& screen) {
        std::vector<std::string> out;
        for (int r = 7; r <= 24; ++r) {
            const std::string k = substr(rowOf(screen, r), 1, 5);
            if (len(k) == 5 && isDigit(right(k, 3))) out.push_back(k);
        }
        return out;
    }
};

TEST_F(AddressListTest, GroupSelectsAndOrdersTheAddresses) {
    struct Case {
        const char* typed;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"\r", {"FR001", "KK001", "KK002"}},
        {"99", {"FR001", "KK001", "KK002"}},
        {"kk", {"KK001", "KK002"}},
        {"ZZ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        viewTyped(DRVADR, c.typed);
        ASSERT_EQ(screens_.size(), 1u);
        EXPECT_EQ(keysShown(screens_[0]), c.keys);
        EXPECT_EQ(shows(screens_[0], "A D R E S S E N"), !c.keys.empty());
    }
    viewTyped(DRVADR, "\r");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 1), " 05.03.2025" + space(45) + "Seite   1");
    EXPECT_EQ(rowOf(s, 2), space(20) + "A D R E S S E N");
    EXPECT_EQ(rowOf(s, 5), "Kennz Name " + space(25) + "Adresse" + space(23) + "Telefon");
    EXPECT_EQ(rowOf(s, 6), replicate("-", 79));
    EXPECT_EQ(rowOf(s, 7), "");
    EXPECT_EQ(rowOf(s, 8), "FR001 " + padR("Waldfriedhof", 30) + "Lindenstraße 14");
    EXPECT_EQ(rowOf(s, 9), space(6) + padR("z. Hd. Frau Kunz", 30) + padR("47051 Duisburg", 30) + "0203 123456");
}

// Five blocks on a screen page, the last on rows 20 and 21; the order lives in a file of its own
// outside the data directory, removed at the end, and the directory stays open shared.
TEST_F(AddressListTest, FiveBlocksAScreenPageAndNoFileLeftBehind) {
    addMany(3);
    const auto before = dataDirectoryFiles();
    viewTyped(DRVADR, "\r", 1);
    ASSERT_EQ(screens_.size(), 2u);
    EXPECT_EQ(keysShown(screens_[0]), (std::vector<std::string>{"AD001", "AD002", "AD003", "FR001", "KK001"}));
    EXPECT_EQ(rowOf(screens_[0], 20).substr(0, 5), "KK001");
    EXPECT_EQ(substr(rowOf(screens_[0], 21), 7, 16), "z. Hd. Frau Kunz");
    EXPECT_EQ(keysShown(screens_[1]), std::vector<std::string>{"KK002"});
    EXPECT_EQ(dataDirectoryFiles(), before);
    ASSERT_NE(table::areas().table(5), nullptr);
    EXPECT_FALSE(table::areas().table(5)->exclusive());
    EXPECT_EQ(table::areas().table(5)->orderCount(), 0);
}

// Printed on the port: fifteen blocks a page, the last on rows 50 and 51, the sixteenth on the
// next sheet; the bytes as they went to the port.
TEST_F(AddressListTest, TwoPagesOnThePort) {
    addMany(13);
    choose(2);
    keys("\r");
    DRVADR();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], golden("address_list_port.prn", jobs[0]));
    const auto pages = pagesOf(jobs[0]);
    ASSERT_GE(pages.size(), 2u);
    ASSERT_GT(pages[0].size(), 51u);
    EXPECT_EQ(pages[0][50].substr(0, 5), "KK001");
    EXPECT_EQ(pages[0][51].substr(0, 22), space(6) + "z. Hd. Frau Kunz");
    EXPECT_EQ(pages[1][8].substr(0, 5), "KK002");
    EXPECT_NE(pages[1][1].find("Seite   2"), std::string::npos);
}

// The same list on the Windows printer written as PDF: two pages whose text stands row under row.
TEST_F(AddressListTest, TwoPagesAsPdf) {
    addMany(13);
    choose(2);
    keys("\r");
    const std::string text = printedAsPdf(DRVADR);
    const std::size_t feed = text.find('\f');
    ASSERT_NE(feed, std::string::npos);
    const std::string page1 = text.substr(0, feed), page2 = text.substr(feed + 1);
    // Header, then the blocks in order, the last of page 1 being KK001.
    const std::size_t title = page1.find("A D R E S S E N"), first = page1.find("AD001"), last = page1.find("KK001");
    ASSERT_NE(title, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(title, first);
    EXPECT_LT(first, page1.find("AD013"));
    EXPECT_LT(page1.find("FR001"), last);
    EXPECT_EQ(page1.find("KK002"), std::string::npos);
    const std::size_t seite = page2.find("Seite");
    ASSERT_NE(seite, std::string::npos);
    EXPECT_EQ(left(allTrim(page2.substr(seite + 5)), 1), "2");
    EXPECT_NE(page2.find("KK002"), std::string::npos);
    // Key, name and street of a block on one line, its second row on the next.
    const std::size_t line = page1.rfind('\n', first) + 1;
    const std::string row = page1.substr(line, page1.find('\n', line) - line);
    EXPECT_NE(row.find("Adresse 1"), std::string::npos);
    EXPECT_NE(row.find("Lindenstraße 14"), std::string::npos);
    const std::size_t next = page1.find('\n', line) + 1;
    const std::string row2 = page1.substr(next, page1.find('\n', next) - next);
    EXPECT_NE(row2.find("47051 Duisburg"), std::string::npos);
}

}  // namespace
}  // namespace qvrx
