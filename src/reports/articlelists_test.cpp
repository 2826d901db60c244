// The article list, the inventory list, the minimum-stock order list and the stock-receipt year
// list: groups and pages, blocks, totals, the currency labels and the shared open of the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/opener.h"
#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

struct Article {
    const char* nr;
    const char* group;
    const char* ausg;
    const char* bez;
    const char* bez2;   // second line: bez2 of an own service, bezf2 of an outside one
    double ek, umsatz;
    double bestand, mind;
    const char* lief = "";
};

class ArticleListTest : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        add({"000001", " ", "1", "Beratung", "", 0, 300, 0, 0});
        add({"SA0002", "S", "1", "Sarg Kiefer", "Innenausstattung", 300, 900, 0, 1, "HOLZ"});
        add({"SA0001", "S", "2", "Sarg Eiche", "natur", 500, 1500, 2, 1, "HOLZ"});
        add({"UR0001", "U", "1", "Urne", "", 50, 200, -2, 0});
        reindex();
    }
    static void add(const Article& a) {
        const bool own = std::string(a.ausg) == "1";
        append("art", {{"ART_LEI", Value(a.nr)},
                       {"KENNZ", Value(a.group)},
                       {"AUSG", Value(a.ausg)},
                       {own ? "BEZ" : "BEZF1", Value(a.bez)},
                       {"BEZ", Value(a.bez)},
                       {own ? "BEZ2" : "BEZF2", Value(a.bez2)},
                       {"EK_PREISEU", Value(a.ek)},
                       {"EK_PREIS", Value(a.ek * 2)},
                       {"VK_PREISEU", Value(a.ek * 3)},
                       {"UMSATZEU", Value(a.umsatz)},
                       {"MGJAHR", Value(a.umsatz / 100)},
                       {"BESTAND", Value(a.bestand)},
                       {"MIND_BEST", Value(a.mind)},
                       {"LIEF", Value(a.lief)},
                       {"LIEFBEZ", Value(std::string(a.lief).empty() ? "" : "Holzwerk")},
                       {"LEING", Value(makeDate(2025, 2, 1))}});
    }
    // The article numbers at column 2 of a kept screen.
    static std::vector<std::string> numbers(const std::string& screen, int col = 2) {
        std::vector<std::string> out;
        for (int r = 7; r <= 24; ++r) {
            const std::string nr = substr(rowOf(screen, r), col + 1, 6);
            if (len(nr) == 6 && isDigit(right(nr, 4))) out.push_back(nr);
        }
        return out;
    }
};

// Every group on a page of its own, blank group first; the subtotal closes each page, the grand
// total follows the last group. Block heights: an own service with a blank second line takes
// three rows, an outside service (its second line is shorter than 20) four.
TEST_F(ArticleListTest, ArticleListPagesPerGroup) {
    for (const char* typed : {"\r", "9"}) {
        SCOPED_TRACE(typed);
        viewTyped(DRART1, typed, 2);
        EXPECT_EQ(numbers(screens_[0]), std::vector<std::string>{"000001"});
        EXPECT_EQ(numbers(screens_[1]), (std::vector<std::string>{"SA0001", "SA0002"}));
        EXPECT_EQ(numbers(screens_[2]), std::vector<std::string>{"UR0001"});
    }
    const std::string& p1 = screens_[0];
    EXPECT_EQ(rowOf(p1, 2), space(20) + "Artikel- und Leistungsliste");
    EXPECT_EQ(rowOf(p1, 6), cellsAt({{9, "  EK-EUR"}, {17, "  VK-EUR"}, {25, "MgJa"}, {30, "  Umsatz"}, {39, "Best"},
                                     {44, "Mind"}, {55, "letz.Eingang"}}));
    EXPECT_EQ(rowOf(p1, 7), replicate("-", 79));
    EXPECT_EQ(rowOf(p1, 8), cellsAt({{0, " "}, {2, "000001"}, {9, "Beratung"}}));
    EXPECT_EQ(rowOf(p1, 9), cellsAt({{9, "   0.00"}, {17, "   0.00"}, {25, "   3"}, {30, "  300.00"}, {39, "   0"},
                                     {44, "   0"}, {55, "01.02.2025"}}));
    EXPECT_EQ(rowOf(p1, 10), replicate("-", 79));
    EXPECT_EQ(rowOf(p1, 12), cellsAt({{1, "Summe A/L - EUR"}, {29, "   300.00"}}));
    const std::string& p2 = screens_[1];
    // The outside service: its name lines from the statement texts, four rows.
    EXPECT_EQ(rowOf(p2, 8), cellsAt({{0, "S"}, {2, "SA0001"}, {9, "Sarg Eiche"}, {55, "HOLZ"}, {61, "Holzwerk"}}));
    EXPECT_EQ(rowOf(p2, 9), space(9) + "natur");
    EXPECT_EQ(substr(rowOf(p2, 10), 10, 7), " 500.00");
    EXPECT_EQ(rowOf(p2, 11), replicate("-", 79));
    EXPECT_EQ(rowOf(p2, 13), space(9) + "Innenausstattung");
    EXPECT_EQ(rowOf(p2, 17), cellsAt({{1, "Summe A/L - EUR"}, {29, "  2400.00"}}));
    const std::string& p3 = screens_[2];
    EXPECT_EQ(rowOf(p3, 12), cellsAt({{1, "Summe A/L - EUR"}, {29, "   200.00"}}));
    EXPECT_EQ(rowOf(p3, 14), cellsAt({{1, "Summe GES - EUR"}, {29, "  2900.00"}}));
}

// Six-figure amounts on the list rows never print as asterisks: a figure that does not fit its
// cell ends on the cell's last column and widens to the left while one blank stays before it,
// otherwise it takes the row below under its column. The figures and where they stand are
// worked out here from the prices and stocks.
class SixFigureListTest : public ArticleListTest {
protected:
    static std::string money(double x) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", x);
        return b;
    }
    // A figure ending on column `last`.
    static std::pair<int, std::string> ending(int last, const std::string& figure) {
        return {last - int(figure.size()) + 1, figure};
    }
    static void article(const char* nr, const char* bez, double ek, double bestand, double umsatz) {
        append("art", {{"ART_LEI", Value(nr)}, {"KENNZ", Value("V")}, {"AUSG", Value("1")}, {"BEZ", Value(bez)},
                       {"EK_PREISEU", Value(ek)}, {"VK_PREISEU", Value(120.0)}, {"UMSATZEU", Value(umsatz)},
                       {"MGJAHR", Value(12)}, {"BESTAND", Value(bestand)}, {"MIND_BEST", Value(1)},
                       {"LEING", Value(makeDate(2025, 2, 1))}});
    }
    struct Case {
        const char* nr;
        double ek, bestand, umsatz;
    };
    // Values of 99,999.99, 100,000.00 and 1,000,000.00: the stock value on the inventory, the
    // turnover on the article list.
    static constexpr Case kCases[] = {{"V00001", 99999.99, 1, 99999.99},
                                      {"V00002", 50000.00, 2, 100000.00},
                                      {"V00003", 50000.00, 20, 1000000.00}};
    void SetUp() override {
        ArticleListTest::SetUp();
        for (const Case& c : kCases) article(c.nr, "Grabanlage", c.ek, c.bestand, c.umsatz);
        reindex();
    }
};

TEST_F(SixFigureListTest, TheInventoryRowsWidenOrGoOnBelow) {
    viewTyped(DRARTIN, "V", 0);
    const std::string& s = screens_[0];
    int row = 7;
    double total = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nr);
        const double value = c.ek * c.bestand;
        total += value;
        // The price: eight characters in a cell of seven ending on column 61, after the name
        // (columns 9 to 18) with room to spare.
        std::vector<std::pair<int, std::string>> cells = {{0, "V"}, {2, c.nr}, {9, "Grabanlage"},
                                                          ending(61, money(c.ek)),
                                                          ending(67, std::to_string(int(c.bestand)))};
        // The value ends on column 77; with the stock ending on 67 it may begin at 69.
        const std::string v = money(value);
        const bool fits = 77 - int(v.size()) + 1 >= 69;
        if (fits) cells.push_back(ending(77, v));
        EXPECT_EQ(rowOf(s, row), cellsAt(cells)) << s;
        if (!fits) {
            EXPECT_EQ(rowOf(s, ++row), cellsAt({ending(77, v)})) << s;
        }
        EXPECT_EQ(rowOf(s, ++row), "");
        ++row;
        EXPECT_EQ(s.find('*'), std::string::npos) << s;
    }
    EXPECT_EQ(rowOf(s, row + 1), cellsAt({{1, "Summe A/L - EUR"}, ending(77, money(total))})) << s;
}

TEST_F(SixFigureListTest, TheArticleListRowsWidenOrGoOnBelow) {
    viewTyped(DRART1, "V", 0);
    const std::string& s = screens_[0];
    int row = 8;
    double total = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nr);
        total += c.umsatz;
        EXPECT_EQ(rowOf(s, row), cellsAt({{0, "V"}, {2, c.nr}, {9, "Grabanlage"}})) << s;
        // The purchase price ends on column 15 (nothing before it), the sales price (120.00) on
        // 23, the year's sales (12) on 28, the turnover on 37: it may begin at 30.
        const std::string turnover = money(c.umsatz);
        const bool fits = 37 - int(turnover.size()) + 1 >= 30;
        std::vector<std::pair<int, std::string>> cells = {ending(15, money(c.ek)), ending(23, money(120)),
                                                          ending(28, "12")};
        if (fits) cells.push_back(ending(37, turnover));
        for (const auto& cell : {ending(42, std::to_string(int(c.bestand))), ending(47, "1"),
                                 std::pair<int, std::string>{55, "01.02.2025"}})
            cells.push_back(cell);
        EXPECT_EQ(rowOf(s, ++row), cellsAt(cells)) << s;
        if (!fits) {
            EXPECT_EQ(rowOf(s, ++row), cellsAt({ending(37, turnover)})) << s;
        }
        EXPECT_EQ(rowOf(s, ++row), replicate("-", 79)) << s;
        ++row;
    }
    EXPECT_EQ(s.find('*'), std::string::npos) << s;
    EXPECT_EQ(rowOf(s, row + 1), cellsAt({{1, "Summe A/L - EUR"}, ending(37, money(total))})) << s;
}

// A lower-case letter selects its upper-case group; a group nobody has lists the two totals at
// rows 3 and 5 without a header.
TEST_F(ArticleListTest, GroupSelection) {
    viewTyped(DRART1, "u", 0);
    EXPECT_EQ(numbers(screens_[0]), std::vector<std::string>{"UR0001"});
    viewTyped(DRART1, "X", 0);
    EXPECT_FALSE(shows(screens_[0], "Artikel- und Leistungsliste"));
    EXPECT_EQ(rowOf(screens_[0], 3), cellsAt({{1, "Summe A/L - EUR"}, {29, "     0.00"}}));
    EXPECT_EQ(rowOf(screens_[0], 5), cellsAt({{1, "Summe GES - EUR"}, {29, "     0.00"}}));
}

// F10 at a pause returns at once, without totals, everything closed.
TEST_F(ArticleListTest, F10AtThePauseReturnsWithoutTotals) {
    choose(1);
    keys("\r");
    snapshotAtWait();
    key(term::gkey::F1 + 9);
    DRART1();
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_FALSE(shows(screens_[0], "Summe GES"));
    EXPECT_EQ(table::areas().table(6), nullptr);
    EXPECT_FALSE(vars::exists("w_g"));
}

// The inventory: value = purchase price times stock, a negative stock a negative value counted in
// the totals; the DM labels end in a blank.
TEST_F(ArticleListTest, InventoryValuesAndLabels) {
    viewTyped(DRARTIN, "S", 0);
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 2), space(20) + "Inventur-Liste / EUR");
    EXPECT_EQ(rowOf(s, 5),
              cellsAt({{0, "G"}, {2, "Nr"}, {9, "Bezeichnung"}, {55, " EK-EUR"}, {64, "Best"}, {74, "Wert"}}));
    EXPECT_EQ(rowOf(s, 7), cellsAt({{0, "S"}, {2, "SA0001"}, {9, "Sarg Eiche"}, {55, " 500.00"}, {64, "   2"},
                                    {70, " 1000.00"}}));
    EXPECT_EQ(rowOf(s, 8), "");
    EXPECT_EQ(rowOf(s, 9), cellsAt({{0, "S"}, {2, "SA0002"}, {9, "Sarg Kiefer"}, {55, " 300.00"}, {64, "   0"},
                                    {70, "    0.00"}}));
    EXPECT_EQ(rowOf(s, 12), cellsAt({{1, "Summe A/L - EUR"}, {70, " 1000.00"}}));

    vars::setPublic("w_g", Value("DM "));
    vars::setPublic("e_p_s", Value("ek_preis"));
    choose(1);
    keys("U");
    snapshotAtWait();
    keys("\r");
    screens_.clear();
    DRARTIN();
    EXPECT_EQ(rowOf(screens_[0], 2), space(20) + "Inventur-Liste / DM");
    EXPECT_TRUE(shows(screens_[0], " EK-DM   Best"));
    EXPECT_EQ(rowOf(screens_[0], 7), cellsAt({{0, "U"}, {2, "UR0001"}, {9, "Urne"}, {55, " 100.00"}, {64, "  -2"},
                                              {70, " -200.00"}}));
    EXPECT_EQ(rowOf(screens_[0], 10), cellsAt({{1, "Summe A/L - DM "}, {70, " -200.00"}}));
    EXPECT_EQ(rowOf(screens_[0], 12), cellsAt({{1, "Summe GES - DM "}, {70, " -200.00"}}));
}

// An article whose amounts were stored with the leading side blank (made before both sides were
// kept): the article list prints the purchase price, the sales price and the turnover a row made
// from it takes, the other side converted, each in its own column; the group's total and the
// inventory's value add the converted figures. The lists once printed 0.00 there.
TEST_F(ArticleListTest, AnAmountStoredWithItsLeadingSideBlankPrintsAsARowTakesIt) {
    const double rate = 1.95583;
    vars::setPublic("xfaktor", Value(rate));
    const double ekDm = 195.58, vkDm = 391.17, umsatzDm = 977.92;
    append("art", {{"ART_LEI", Value("KR0001")}, {"KENNZ", Value("K")}, {"AUSG", Value("1")}, {"BEZ", Value("Kranz")},
                   {"EK_PREIS", Value(ekDm)}, {"VK_PREIS", Value(vkDm)}, {"UMSATZ", Value(umsatzDm)},
                   {"MGJAHR", Value(5)}, {"BESTAND", Value(3)}, {"MIND_BEST", Value(1)},
                   {"LEING", Value(makeDate(2025, 2, 1))}});
    reindex();
    const auto money = [](double x, int width) { return str(roundHalfAway(x, 2), width, 2); };
    const double ek = roundHalfAway(ekDm / rate, 2), vk = roundHalfAway(vkDm / rate, 2),
                 umsatz = roundHalfAway(umsatzDm / rate, 2);
    viewTyped(DRART1, "K", 0);
    const std::string& list = screens_[0];
    EXPECT_EQ(rowOf(list, 8), cellsAt({{0, "K"}, {2, "KR0001"}, {9, "Kranz"}})) << list;
    EXPECT_EQ(rowOf(list, 9), cellsAt({{9, money(ek, 7)}, {17, money(vk, 7)}, {25, "   5"}, {30, money(umsatz, 8)},
                                       {39, "   3"}, {44, "   1"}, {55, "01.02.2025"}}))
        << list;
    EXPECT_EQ(rowOf(list, 12), cellsAt({{1, "Summe A/L - EUR"}, {29, money(umsatz, 9)}})) << list;

    viewTyped(DRARTIN, "K", 0);
    const std::string& inventory = screens_[0];
    EXPECT_EQ(rowOf(inventory, 7), cellsAt({{0, "K"}, {2, "KR0001"}, {9, "Kranz"}, {55, money(ek, 7)}, {64, "   3"},
                                            {70, money(ek * 3, 8)}}))
        << inventory;
    vars::setPublic("xfaktor", Value(0));
}

// The article table stays shared while the list sorts it: another workstation keeps it open and
// appends to it meanwhile; the list's order leaves no file in the data directory.
TEST_F(ArticleListTest, SharedWhileListingAndNoFileLeft) {
    const auto before = dataDirectoryFiles();
    auto other = table::Table::open(table::resolveTableName("C:\\XOTR\\art", ".dbf"), table::OpenMode::Shared);
    choose(1);
    keys("\r");
    atWait([&] {
        ASSERT_TRUE(other->appendBlank());
        other->put("ART_LEI", Value("ZZ0001"));
        other->put("KENNZ", Value("Z"));
        other->commit();
        other->unlockAll();
    });
    for (int i = 0; i < 4; ++i) keys("\r");
    DRART1();
    term::input().clear();
    EXPECT_TRUE(shows(scr_.text(14, 0, 80), "Summe GES - EUR")) << "the list ran to its end";
    EXPECT_EQ(other->lastRec(), 5u);
    other->close();
    EXPECT_EQ(dataDirectoryFiles(), before);
}

// ---- minimum-stock order list --------------------------------------------------------------

TEST_F(ArticleListTest, OrderListAtOrBelowTheMinimum) {
    table::areas().closeAll();
    add({"SA0003", "S", "1", "Sarg Buche", "", 400, 0, 3, 3});   // at the minimum: listed
    add({"SA0004", "S", "1", "Sarg Ahorn", "", 400, 0, 4, 3});   // one above: not
    reindex();
    viewTyped(DRBLL, "", 0);
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 2), space(20) + "Bestell-Liste");
    EXPECT_EQ(rowOf(s, 6), " " + replicate("-", 70));
    // The service with 0/0, then a rule before each later group; an empty supplier keeps its row.
    EXPECT_EQ(rowOf(s, 7), cellsAt({{1, " "}, {4, "000001"}, {12, "Beratung"}, {55, "   0"}, {62, "   0"}}));
    EXPECT_EQ(rowOf(s, 8), "");
    EXPECT_EQ(rowOf(s, 9), " " + replicate("-", 70));
    EXPECT_EQ(rowOf(s, 10), cellsAt({{1, "S"}, {4, "SA0002"}, {12, "Sarg Kiefer"}, {55, "   0"}, {62, "   1"}}));
    EXPECT_EQ(rowOf(s, 11), space(12) + "HOLZ   Holzwerk");
    EXPECT_EQ(substr(rowOf(s, 12), 5, 6), "SA0003");
    EXPECT_EQ(rowOf(s, 14), " " + replicate("-", 70));
    EXPECT_EQ(substr(rowOf(s, 15), 5, 6), "UR0001");
    EXPECT_EQ(substr(rowOf(s, 15), 56, 4), "  -2");
    EXPECT_FALSE(shows(s, "SA0004"));
    EXPECT_FALSE(shows(s, "SA0001"));
    EXPECT_EQ(rowOf(s, 17), " Weiter mit ENTER ...");
}

TEST_F(ArticleListTest, OrderListWithNothingBelowTheMinimumHasNoHeader) {
    table::areas().closeAll();
    {
        auto t = openData("art");
        for (t->goTop(); !t->eof(); t->skip()) t->put("MIND_BEST", Value(-5));
    }
    viewTyped(DRBLL, "", 0);
    EXPECT_FALSE(shows(screens_[0], "Bestell-Liste"));
}

// ---- stock-receipt year list ---------------------------------------------------------------

class ReceiptListTest : public ArticleListTest {
protected:
    // A colleague's save (a thread of its own, through the tables' indexes) under way while `at`
    // runs: SA0001's purchase price, turnover and yearly sales changed and its stock down to 0, the first receipt's
    // pieces and price changed, an article SA0003 and a receipt of it appended; it commits after.
    static void colleagueSaving(const std::function<void()>& at) {
        const std::filesystem::path art = table::resolveTableName("C:\\XOTR\\art", ".dbf");
        const std::filesystem::path lzu = table::resolveTableName("C:\\XOTR\\lzu", ".dbf");
        testing::whileAStepIsUnderWay(art.parent_path(), "Artikel speichern", [&] {
            auto a = table::Table::open(art, table::OpenMode::Shared);
            a->addIndex(table::resolveTableName("C:\\XOTR\\xart_lei", ".ntx"));
            auto z = table::Table::open(lzu, table::OpenMode::Shared);
            z->addIndex(table::resolveTableName("C:\\XOTR\\xlzu", ".ntx"));
            for (a->goTop(); !a->eof(); a->skip()) {
                if (a->get("ART_LEI").str() != "SA0001") continue;
                a->addLock(a->recNo());
                a->put("EK_PREISEU", Value(777.0));
                a->put("UMSATZEU", Value(7777.0));
                a->put("BESTAND", Value(0.0));
                a->put("MGJAHR", Value(88.0));
                a->commit();
            }
            a->appendBlank();
            for (const auto& [field, value] : std::vector<std::pair<std::string, Value>>{
                     {"ART_LEI", Value("SA0003")}, {"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"BEZ", Value("Sarg Buche")},
                     {"EK_PREISEU", Value(444.0)}, {"UMSATZEU", Value(4444.0)}, {"BESTAND", Value(-1.0)}})
                a->put(field, value);
            a->commit();
            z->addLock(1);
            z->goTo(1);
            z->put("ANZ", Value(99.0));
            z->put("EKPEU", Value(77.77));
            z->commit();
            z->appendBlank();
            z->put("ART_LEI", Value("SA0001"));
            z->put("DATUM", Value(makeDate(2024, 3, 1)));
            z->put("ANZ", Value(50.0));
            z->put("EKPEU", Value(12.5));
            z->commit();
        }, at);
    }
    // The fixture's committed rows again after the save committed: SA0001's figures, the first
    // receipt, and the appended article and receipt gone.
    static void restoreCommitted() {
        table::areas().closeAll();
        {
            auto a = openData("art");
            for (a->goTop(); !a->eof(); a->skip()) {
                const std::string nr = a->get("ART_LEI").str();
                if (nr == "SA0003") a->deleteRecord();
                if (nr != "SA0001") continue;
                a->put("EK_PREISEU", Value(500.0));
                a->put("UMSATZEU", Value(1500.0));
                a->put("BESTAND", Value(2.0));
                a->put("MGJAHR", Value(15.0));
            }
            a->pack();
        }
        {
            auto z = openData("lzu");
            z->goTo(1);
            z->put("ANZ", Value(10.0));
            z->put("EKPEU", Value(12.5));
            z->goTo(3);
            z->deleteRecord();
            z->pack();
        }
        reindex();
    }
    static void receipt(const char* nr, Date d, double anz) {
        append("lzu", {{"ART_LEI", Value(nr)}, {"DATUM", Value(d)}, {"ANZ", Value(anz)}, {"EKPEU", Value(12.5)}});
    }
};

// Per article its receipts in date order, then its sums; a later article after a rule of "=",
// the last one without it; an unknown article with a blank name and no sales.
TEST_F(ReceiptListTest, ReceiptsAndSummaries) {
    table::areas().closeAll();
    {
        auto t = openData("art");
        for (t->goTop(); !t->eof(); t->skip()) {
            if (t->get("ART_LEI").str() == "SA0001") t->put("MGJAHR", Value(12));
            if (t->get("ART_LEI").str() == "UR0001") t->put("MGJAHR", Value(5));
        }
    }
    receipt("SA0001", makeDate(2024, 3, 5), 3);
    receipt("UR0001", makeDate(2024, 6, 1), 1);
    receipt("SA0001", makeDate(2024, 1, 12), 10);
    receipt("XX0001", makeDate(2024, 2, 2), 7);
    receipt("SA0001", makeDate(2024, 2, 1), 5);
    reindex();
    // Page 1: three receipts and the summary of SA0001 (rows 7 to 13), the rule, UR0001 starting
    // at row 16 and its summary; the screen page is full before XX0001.
    viewTyped(DRLZU, "", 1);
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 2), space(20) + "Lagerzugang / Jahres-Liste");
    EXPECT_EQ(rowOf(s, 5), cellsAt({{1, "Art-Nr"}, {8, "Bezeichnung"}, {55, "Datum"}, {65, "Anz"}, {74, "EK-EUR"}}));
    EXPECT_EQ(rowOf(s, 7), cellsAt({{1, "SA0001"}, {8, "Sarg Eiche"}, {55, "12.01.2024"}, {65, " 10"}, {72, "  12.50"}}));
    EXPECT_EQ(substr(rowOf(s, 8), 56, 10), "01.02.2024");
    EXPECT_EQ(substr(rowOf(s, 9), 56, 10), "05.03.2024");
    EXPECT_EQ(rowOf(s, 11), cellsAt({{1, "Summe Lagerzugang"}, {64, "  18"}}));
    EXPECT_EQ(rowOf(s, 12), cellsAt({{1, "Summe Jahres-Verkauf"}, {64, "  12"}}));
    EXPECT_EQ(rowOf(s, 13), cellsAt({{1, "Errechneter Bestand ( Lagerzug - J-Verk )"}, {64, "   6"}}));
    EXPECT_EQ(rowOf(s, 14), " " + replicate("=", 78));
    EXPECT_EQ(rowOf(s, 15), "");
    EXPECT_EQ(rowOf(s, 16), cellsAt({{1, "UR0001"}, {8, "Urne"}, {55, "01.06.2024"}, {65, "  1"}, {72, "  12.50"}}));
    EXPECT_EQ(rowOf(s, 20), cellsAt({{1, "Errechneter Bestand ( Lagerzug - J-Verk )"}, {64, "  -4"}}));
    // The unknown article on page 2: blank name, no sales, no closing rule after the last.
    const std::string& p2 = screens_[1];
    EXPECT_EQ(rowOf(p2, 7), cellsAt({{1, "XX0001"}, {55, "02.02.2024"}, {65, "  7"}, {72, "  12.50"}}));
    EXPECT_EQ(rowOf(p2, 10), cellsAt({{1, "Summe Jahres-Verkauf"}, {64, "   0"}}));
    EXPECT_EQ(rowOf(p2, 11), cellsAt({{1, "Errechneter Bestand ( Lagerzug - J-Verk )"}, {64, "   7"}}));
    EXPECT_EQ(rowOf(p2, 12), " Weiter mit ENTER ...") << "no closing rule before the end of the list";
}

TEST_F(ReceiptListTest, EmptyTableShowsZerosWithoutHeader) {
    viewTyped(DRLZU, "", 0);
    const std::string& s = screens_[0];
    EXPECT_FALSE(shows(s, "Lagerzugang / Jahres-Liste"));
    EXPECT_EQ(rowOf(s, 3), cellsAt({{1, "Summe Lagerzugang"}, {64, "   0"}}));
    EXPECT_EQ(rowOf(s, 4), cellsAt({{1, "Summe Jahres-Verkauf"}, {64, "   0"}}));
    EXPECT_EQ(rowOf(s, 5), cellsAt({{1, "Errechneter Bestand ( Lagerzug - J-Verk )"}, {64, "   0"}}));
}

// Beside a colleague's save under way that has changed an article and a receipt and appended one
// of each (not committed yet), every list over the articles and receipts prints what was committed
// - the figures summed here from the fixture's committed rows - and never waits for the save.
// Before, they printed the save's values (777.00, 7777.00, the appended SA0003, the 99 pieces).
TEST_F(ReceiptListTest, BesideASaveUnderWayTheListsPrintWhatWasCommitted) {
    receipt("SA0001", makeDate(2024, 1, 12), 10);
    receipt("SA0001", makeDate(2024, 2, 1), 5);
    reindex();
    testing::PauseCount waits;
    // The committed group S: SA0001 (purchase 500, turnover 1500, stock 2, yearly sales 15) and
    // SA0002 (300, 900, 0); the receipts of SA0001: 10 and 5 at 12.50.
    const double turnoverS = 1500 + 900, inventoryS = 500 * 2 + 300 * 0, received = 10 + 5, sold = 1500 / 100;
    const auto money = [](double x, int width) { return str(x, width, 2); };
    struct Case {
        const char* name;
        void (*list)();
        const char* typed;
        std::vector<std::string> shown, notShown;
    };
    const std::vector<Case> cases{
        {"Artikel-Liste", DRART1, "S",
         {cellsAt({{1, "Summe A/L - EUR"}, {29, money(turnoverS, 9)}}), " 500.00", "Sarg Eiche"},
         {"777.00", "7777.00", "SA0003"}},
        {"Inventur", DRARTIN, "S",
         {cellsAt({{1, "Summe A/L - EUR"}, {70, money(inventoryS, 8)}}),
          cellsAt({{0, "S"}, {2, "SA0001"}, {9, "Sarg Eiche"}, {55, " 500.00"}, {64, "   2"}, {70, money(1000, 8)}})},
         {"777.00", "SA0003"}},
        {"Bestell-Liste", DRBLL, "", {"SA0002", "UR0001"}, {"SA0001", "SA0003"}},
        {"Lagerzugang", DRLZU, "",
         {cellsAt({{1, "Summe Lagerzugang"}, {64, str(received, 4, 0)}}),
          cellsAt({{1, "Summe Jahres-Verkauf"}, {64, str(sold, 4, 0)}}),
          cellsAt({{1, "SA0001"}, {8, "Sarg Eiche"}, {55, "12.01.2024"}, {65, " 10"}, {72, "  12.50"}})},
         {"77.77", " 99", " 50", "  88"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        waits.reset();
        table::areas().closeAll();
        colleagueSaving([&] { viewTyped(c.list, c.typed, 0); });
        ASSERT_EQ(screens_.size(), 1u);
        const std::string& s = screens_[0];
        for (const std::string& want : c.shown) EXPECT_TRUE(shows(s, want)) << want << "\n" << s;
        for (const std::string& never : c.notShown) EXPECT_FALSE(shows(s, never)) << never << "\n" << s;
        EXPECT_FALSE(shows(s, "abgebrochen")) << s;
        EXPECT_EQ(waits.pauses(), 0) << "the list waited for the save";
        restoreCommitted();
    }
}

// Lists whose tables cannot be read as committed within the bound (a journal under way that cannot
// be read) list nothing: under the list's own header they say why and what to do, and no figure
// is shown; on paper the clerk is told on the screen as well.
TEST_F(ReceiptListTest, ListsThatCannotBeReadAsCommittedListNothingAndSayWhy) {
    receipt("SA0001", makeDate(2024, 1, 12), 10);
    reindex();
    struct Case {
        void (*list)();
        const char* typed;
        const char* said;
        const char* title;  // what the list's header begins with on its page
        const char* ueb;    // the list's name on the title screen
    };
    for (const Case& c : {Case{DRART1, "S", "der Artikelstamm", "Artikel- und Leistungsliste", "Artikel-Liste"},
                          Case{DRARTIN, "S", "der Artikelstamm", "Inventur-Liste", "Artikel-Liste"},
                          Case{DRBLL, "", "der Artikelstamm", "Bestell-Liste", "Bestell-Liste"},
                          Case{DRLZU, "", "der Lagerzugang", "Lagerzugang / Jahres-Liste", "Drucken Lagerzugang"}}) {
        for (const bool printed : {false, true}) {
            SCOPED_TRACE(std::string(c.said) + (printed ? ", gedruckt" : ", angezeigt"));
            table::areas().closeAll();
            std::vector<std::string> boxes;
            const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
            const std::string why = std::string("Liste hier abgebrochen: ") + c.said +
                                    " wird gerade gespeichert. Nichts mehr gelistet - bitte später noch einmal drucken.";
            {
                const data::StepWaitBound bound(1);
                const testing::UnreadableJournal journal(
                    table::resolveTableName("C:\\XOTR\\art", ".dbf").parent_path());
                reloadSettings();
                screens_.clear();
                choose(printed ? 2 : 1);
                keys(c.typed);
                snapshotAtWait();  // the list's end, or the box after the print
                keys("\r");
                c.list();
            }
            term::setBoxWatcher(previous);
            EXPECT_EQ(term::input().size(), 0u);
            ASSERT_EQ(screens_.size(), 1u);
            const std::string& shown = screens_[0];
            for (const char* figure : {"Summe", "SA0001", "12.50", "500.00"}) EXPECT_FALSE(shows(shown, figure)) << figure;
            if (printed) {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(strTran(boxes[0], ";", " ").rfind(std::string(c.ueb), 0), 0u) << boxes[0];
                EXPECT_NE(strTran(boxes[0], ";", " ").find(why), std::string::npos) << boxes[0];
                continue;
            }
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(shows(shown, c.title)) << shown;
            EXPECT_TRUE(shows(shown, "Liste hier abgebrochen: ")) << shown;
            EXPECT_TRUE(shows(shown, "wird gerade gespeichert.")) << shown;
        }
    }
}

// The article list printed on the port: the bytes as they went out.
TEST_F(ArticleListTest, ArticleListPrintedOnThePort) {
    choose(2);
    keys("\r");
    DRART1();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], golden("article_list_port.prn", jobs[0]));
    EXPECT_EQ(pagesOf(jobs[0]).size(), 3u) << "three groups, three sheets";
}

// The same list on the Windows printer written as PDF: a page per group.
TEST_F(ArticleListTest, ArticleListPrintedAsPdf) {
    choose(2);
    keys("\r");
    const std::string text = printedAsPdf(DRART1);
    std::vector<std::string> pages;
    for (std::size_t from = 0, ff; (ff = text.find('\f', from)) != std::string::npos; from = ff + 1)
        pages.push_back(text.substr(from, ff - from));
    ASSERT_EQ(pages.size(), 3u) << text;
    EXPECT_NE(pages[0].find("000001"), std::string::npos);
    EXPECT_NE(pages[0].find("Summe A/L - EUR"), std::string::npos);
    EXPECT_NE(pages[1].find("SA0001"), std::string::npos);
    EXPECT_NE(pages[1].find("Innenausstattung"), std::string::npos);
    EXPECT_EQ(pages[1].find("UR0001"), std::string::npos);
    EXPECT_NE(pages[2].find("Summe GES - EUR"), std::string::npos);
}

// ---- the order of group letter and number, at a larger scale ------------------------------

// Articles written in scattered order: groups whose letters differ only in case or accent (A, a,
// Ä sort next to each other), article numbers that several records share, deleted records among
// them, and a group long enough for several pages. Each record's name tells its number.
class ArticleOrderTest : public ArticleListTest {
protected:
    struct Row {
        std::uint32_t recno;
        std::string group, nr;
        std::int64_t ekCents, umsatzCents;
        int bestand, mind;
        bool deleted;
    };
    std::vector<Row> rows_;

    void SetUp() override {
        testing::ListTest::SetUp();  // without the four articles of the other tests
        const std::vector<std::pair<const char*, int>> groups{{"S", 70}, {" ", 6}, {"A", 9}, {"a", 4}, {"Ä", 5},
                                                              {"B", 12}, {"s", 3}, {"U", 14}, {"Z", 1}};
        std::vector<Row> made;
        std::mt19937 rng(98);
        for (const auto& [group, count] : groups) {
            for (int i = 0; i < count; ++i) {
                Row r{};
                r.group = group;
                // Every fifth number of a group is given twice (ties), numbers not in order.
                const int n = int(rng() % 9000) + 1000;
                r.nr = std::string(i % 2 ? "KX" : "BA") + std::to_string(n);
                r.ekCents = std::int64_t(rng() % 3000) + 1;
                r.umsatzCents = std::int64_t(rng() % 50000);
                r.bestand = int(rng() % 21) - 5;
                r.mind = int(rng() % 8);
                r.deleted = rng() % 7 == 0;
                made.push_back(r);
                if (i % 5 == 0) {
                    Row twin = r;
                    twin.ekCents = std::int64_t(rng() % 3000) + 1;
                    twin.deleted = rng() % 4 == 0;
                    made.push_back(twin);
                }
            }
        }
        // Written in a shuffled order.
        for (std::size_t i = made.size(); i > 1; --i) std::swap(made[i - 1], made[rng() % i]);
        for (std::size_t i = 0; i < made.size(); ++i) {
            Row& r = made[i];
            r.recno = std::uint32_t(i + 1);
            const std::string name = "Satz " + std::to_string(r.recno);
            append("art", {{"ART_LEI", Value(r.nr)},
                           {"KENNZ", Value(r.group)},
                           {"AUSG", Value("1")},
                           {"BEZ", Value(name)},
                           {"EK_PREISEU", Value(double(r.ekCents) / 100)},
                           {"VK_PREISEU", Value(double(r.ekCents) / 50)},
                           {"UMSATZEU", Value(double(r.umsatzCents) / 100)},
                           {"MGJAHR", Value(double(r.umsatzCents / 1000))},
                           {"BESTAND", Value(double(r.bestand))},
                           {"MIND_BEST", Value(double(r.mind))},
                           {"LEING", Value(makeDate(2025, 2, 1))}});
        }
        {
            auto t = openData("art");
            for (const Row& r : made)
                if (r.deleted) {
                    t->goTo(r.recno);
                    t->deleteRecord();
                }
        }
        reindex();
        rows_ = made;
    }

    // The records a list shows, in the order of the group letter and number as the collation
    // weighs them, records of the same letter and number by record number.
    std::vector<Row> expected(const std::function<bool(const Row&)>& shown) const {
        std::vector<Row> out;
        for (const Row& r : rows_)
            if (!r.deleted && shown(r)) out.push_back(r);
        std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
            return collation::sortKeyUtf8(a.group + a.nr) < collation::sortKeyUtf8(b.group + b.nr);
        });
        return out;
    }
};

// The three lists in that order, printed on the port: the printout is the one the lists gave
// when they sorted through an index file of their own (kept in testdata/), every shown record in
// its place, each group on pages of its own, and the totals those of the records shown, summed
// here in cents.
TEST_F(ArticleOrderTest, ListsInGroupOrderAsBeforeWithTheirTotals) {
    struct Case {
        const char* name;
        void (*list)();
        const char* typed;
        int groupColumn, nrColumn, nameColumn;  // where each record's letter, number and name stand
        std::function<bool(const Row&)> shown;
        std::int64_t Row::*amount;  // summed into the totals; nullptr: a list without totals
        bool pagePerGroup;
        const char* golden;
    };
    const auto all = [](const Row&) { return true; };
    const std::vector<Case> cases{
        {"inventory list", DRARTIN, "\r", 0, 2, 9, all, &Row::ekCents, true, "article_order_inventory.prn"},
        {"inventory list of group S", DRARTIN, "s", 0, 2, 9, [](const Row& r) { return r.group == "S"; }, &Row::ekCents, true,
         "article_order_inventory_s.prn"},
        {"article list", DRART1, "9", 0, 2, 9, all, &Row::umsatzCents, true, "article_order_articles.prn"},
        {"order list", DRBLL, "", 1, 4, 12, [](const Row& r) { return r.bestand <= r.mind; }, nullptr, false,
         "article_order_below_minimum.prn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = spooledJobs().size();
        reloadSettings();
        choose(2);
        keys(c.typed);
        c.list();
        const auto jobs = spooledJobs();
        ASSERT_EQ(jobs.size(), before + 1);
        const std::string& job = jobs.back();
        EXPECT_EQ(job, golden(c.golden, job)) << "the printout differs from the one printed before";
        // On the Windows printer written as PDF: the text the recorded printer drew.
        EXPECT_GT(expectPdfShowsTheRecording([&] {
                      choose(2);
                      keys(c.typed);
                      c.list();
                  }),
                  std::size_t(20));

        const std::vector<Row> want = expected(c.shown);
        std::map<std::uint32_t, const Row*> byRecno;
        for (const Row& r : rows_) byRecno[r.recno] = &r;
        // The records named on each page, and the totals lines.
        std::vector<std::uint32_t> listed;
        std::map<std::string, int> pagesOfGroup;
        std::vector<std::pair<std::string, std::int64_t>> totals;  // label, cents
        for (const auto& page : pagesOf(cp::cp850ToUtf8(job))) {
            std::string group;
            for (const std::string& row : page) {
                if (substr(row, c.nameColumn + 1, 5) == "Satz ") {
                    const std::uint32_t recno = std::uint32_t(std::stoul(substr(row, c.nameColumn + 6, 6)));
                    ASSERT_TRUE(byRecno.count(recno)) << row;
                    const Row& r = *byRecno[recno];
                    EXPECT_EQ(substr(row, c.groupColumn + 1, 1), r.group) << row;
                    EXPECT_EQ(substr(row, c.nrColumn + 1, 6), r.nr) << row;
                    if (c.pagePerGroup) {
                        EXPECT_TRUE(group.empty() || group == r.group) << "two groups on a page: " << row;
                    }
                    if (group != r.group) ++pagesOfGroup[r.group];
                    group = r.group;
                    listed.push_back(recno);
                } else if (row.find("Summe") != std::string::npos) {
                    totals.emplace_back(allTrim(left(row, 17)), std::llround(std::stod(allTrim(substr(row, 18))) * 100));
                }
            }
        }
        std::vector<std::uint32_t> wantRecnos;
        for (const Row& r : want) wantRecnos.push_back(r.recno);
        EXPECT_EQ(listed, wantRecnos);
        if (c.pagePerGroup) {
            EXPECT_GE(pagesOfGroup["S"], 2) << "a group over several pages";
        }
        if (!c.amount) {
            EXPECT_TRUE(totals.empty());
            continue;
        }
        // A subtotal after each group, the grand total at the end.
        std::vector<std::pair<std::string, std::int64_t>> wantTotals;
        std::int64_t group = 0, grand = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const Row& r = want[i];
            const std::int64_t cents = c.amount == &Row::ekCents ? r.ekCents * r.bestand : r.umsatzCents;
            group += cents;
            grand += cents;
            if (i + 1 == want.size() || want[i + 1].group != r.group) {
                wantTotals.emplace_back("Summe A/L - EUR", group);
                group = 0;
            }
        }
        wantTotals.emplace_back("Summe GES - EUR", grand);
        EXPECT_EQ(totals, wantTotals);
    }
}

}  // namespace
}  // namespace qvrx
