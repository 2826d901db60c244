// The overview of all cases: live and archived cases in one list by initial, the letter groups,
// the letter range, the client order, the pre-need run and the work copy of the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/text.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

class OverviewListTest : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        add("best", 1001, "Müller", "Käthe", "Zander");
        add("best", 1002, "Albers", "Erika", "Berger");
        add("abest", 901, "Brandt", "Wilhelm", "Albers");
        add("best", 1003, "Becker", "Hans", "Albers");
        add("best", 1004, "Schulz", "Otto", "Müller");
        add("best", 1005, "Özdemir", "Günter", "Özdemir");
        add("abest", 1003, "Becker", "Hans", "Albers");  // also in the archive
        add("vbest", 700001, "Groß", "Hildegard", "Groß");
        reindex();
    }
    static void add(const char* table, double nr, const char* name, const char* first, const char* client) {
        append(table, {{"AUFTRNR", Value(nr)}, {"NAME", Value(name)}, {"VORNAME", Value(first)},
                       {"ANSP_NAME", Value(client)}});
    }
    // The rows 7 to 20 of the first screen as order number or "" for an empty row, up to the last
    // case line.
    std::vector<std::string> rows(const std::string& typed, bool preNeed = false) {
        viewTyped([preNeed] { DRGESAMT(preNeed); }, typed);
        std::vector<std::string> out;
        for (int r = 7; r <= 20; ++r) {
            const std::string row = rowOf(screens_[0], r);
            if (shows(row, "Weiter")) break;
            out.push_back(row.empty() ? "" : substr(row, 11, 6));
        }
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
};

TEST_F(OverviewListTest, SelectionsAndLetterGroups) {
    struct Case {
        std::string typed;  // sort choice, first and last letter
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        // No input: by the deceased from the first record; "A" first without an empty row; the
        // case in both tables twice; "Özdemir" among the "O" names, where the index sorts it.
        {"\r\r\r", {"001002", "", "001003", "001003", "000901", "", "001001", "", "001005", "", "001004"}},
        // The umlaut initial between bounds that include it, typed as capitals, small letters or
        // umlauts; a range that ends before "O" leaves it out.
        {"\roo", {"", "001005"}},
        {"\röö", {"", "001005"}},
        {"\rÖÖ", {"", "001005"}},
        {"\rn\r", {"", "001005", "", "001004"}},
        {"\rmp", {"", "001001", "", "001005"}},
        {"\rpz", {"", "001004"}},
        {"\r\rn", {"001002", "", "001003", "001003", "000901", "", "001001"}},
        // A first initial other than "A" has its empty row too.
        {"\rbm", {"", "001003", "001003", "000901", "", "001001"}},
        {"\r\rm", {"001002", "", "001003", "001003", "000901", "", "001001"}},
        {"\rx\r", {}},
        // By the client.
        {"a\r\r", {"001003", "000901", "001003", "", "001002", "", "001004", "", "001005", "", "001001"}},
        {"aöö", {"", "001005"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(rows(c.typed), c.rows);
    }
}

TEST_F(OverviewListTest, LineAndHeader) {
    viewTyped([] { DRGESAMT(false); }, "\r\r\r");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 2), space(20) + "Gesamtübersicht Bestattungen");
    EXPECT_EQ(rowOf(s, 5), cellsAt({{10, "Auftr."}, {19, "Name, Vorname"}, {52, "BeerdDat"}, {61, "Ansp-Partner"}}));
    // A case without a funeral date leaves the date's column blank.
    EXPECT_EQ(rowOf(s, 7), cellsAt({{10, "001002"}, {19, "Albers, Erika"}, {52, space(10)}, {61, "Berger"}}));
}

// A wrong sort choice asks again; the pre-need run lists the contracts only.
TEST_F(OverviewListTest, AskedAgainAndThePreNeedRun) {
    EXPECT_EQ(rows("x\r\rv\r\r"), (std::vector<std::string>{"001002", "", "001003", "001003", "000901", "", "001001",
                                                           "", "001005", "", "001004"}));
    EXPECT_EQ(rows("\r\r\r", true), (std::vector<std::string>{"", "700001"}));
    EXPECT_EQ(rowOf(screens_[0], 2), space(20) + "Gesamtübersicht Vorverträge");
}

// The run works on a copy of its own: the shared work table is left as it is, and nothing of the
// run stays behind in the data directory.
TEST_F(OverviewListTest, TheSharedWorkTableIsNotEmptied) {
    append("gesauftr", {{"AUFTRNR", Value(4711)}, {"NAME", Value("Anderer Lauf")}});
    const auto before = dataDirectoryFiles();
    rows("\r\r\r");
    EXPECT_EQ(dataDirectoryFiles(), before);
    auto t = openData("gesauftr");
    t->goTop();
    ASSERT_FALSE(t->eof());
    EXPECT_EQ(rTrim(t->get("NAME").strOr()), "Anderer Lauf");
}

}  // namespace
}  // namespace qvrx
