// The receiving table of a merge: the keys it finds through the table's index, order by order as
// the triples ask for them, are those a read of the whole table finds, deleted cases and letters
// included, whether or not the program hides deleted records; an order line without any value is
// removed either way.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "data/data_testhelper.h"
#include "data/install.h"
#include "exchange/merge_detail.h"
#include "platform/core/numbers.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using exchange::merging::Target;
using Fields = std::vector<std::pair<std::string, Value>>;

class MergeTargetTest : public testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        data::createInstallation();
    }
    void TearDown() override {
        table::sets::setDeletedHidden(false);
        DriveCTest::TearDown();
    }
    static std::filesystem::path file(const std::string& name, const char* ext = ".dbf") {
        return table::resolveTableName("C:\\XOTR\\" + name, ext);
    }
    // Fills a table (records marked `deleted` are deleted) and builds its catalogue indexes.
    static void fill(const std::string& name, const std::vector<std::pair<Fields, bool>>& records) {
        auto t = table::Table::open(file(name), table::OpenMode::Exclusive);
        for (const auto& [fields, deleted] : records) {
            t->appendBlank();
            for (const auto& [field, value] : fields) t->put(field, value);
            if (deleted) t->deleteRecord();
        }
        for (const auto& ix : data::indexesOf(name)) t->createIndex(file(ix.file, ".ntx"), table::Expr(ix.key));
        t->close();
    }
    // The table opened in the merge's work area, with its indexes or without.
    static table::Table& opened(const std::string& name, bool indexes) {
        auto& wa = table::areas();
        wa.closeAll();
        wa.select(exchange::merging::kBaseArea);
        std::vector<std::string> files;
        if (indexes)
            for (const auto& ix : data::indexesOf(name)) files.push_back("C:\\XOTR\\" + ix.file);
        wa.use("C:\\XOTR\\" + name, {.mode = table::OpenMode::Exclusive, .indexes = files});
        table::Table& t = *wa.table(exchange::merging::kBaseArea);
        t.setOrder(0);
        return t;
    }
    // What a target answers for the keys asked, in the order asked.
    static std::vector<std::string> answers(Target& target, const std::vector<std::string>& keys,
                                            const std::vector<long>& orders) {
        std::vector<std::string> out;
        const auto rec = [](std::optional<std::uint32_t> r) { return r ? std::to_string(*r) : std::string("-"); };
        for (const auto& key : keys) out.push_back(key + " " + rec(target.find(key)) + " " + rec(target.findDeleted(key)));
        for (const long order : orders) {
            for (const char* section : {"0", "2", "A"}) {
                std::string recs;
                for (auto r : target.section(order, section)) recs += std::to_string(r) + ",";
                out.push_back(std::to_string(order) + "/" + section + ": " + recs);
            }
            std::string keysUnder;
            for (const auto& k : target.keysUnder(strZero(double(order), 7, 0) + "/")) keysUnder += k + ",";
            out.push_back(keysUnder);
        }
        return out;
    }
};

TEST_F(MergeTargetTest, TheKeysFoundThroughTheIndexAreThoseOfTheWholeTable) {
    fill("best", {{{{"AUFTRNR", Value(100001)}, {"NAME", Value("Meier")}}, false},
                  {{{"AUFTRNR", Value(100003)}, {"NAME", Value("#Schulz")}}, true},
                  {{{"AUFTRNR", Value(100002)}, {"NAME", Value("Krause")}}, false},
                  {{{"AUFTRNR", Value(100002)}, {"NAME", Value("Krause doppelt")}}, false},
                  {{{"AUFTRNR", Value(2)}, {"NAME", Value("Kurz")}}, false}});
    fill("vv", {{{{"AUFTRNR", Value(100001)}, {"BB", Value("01")}}, false},
                {{{"AUFTRNR", Value(100003)}, {"BB", Value("01")}}, true},
                {{{"AUFTRNR", Value(100001)}, {"BB", Value("02")}}, false}});
    fill("auftr", {{{{"AUFTRNR", Value(100001)}, {"RN", Value(" ")}, {"ZEILE", Value(" 2")}, {"BEZEICH", Value("Urne")}}, false},
                   {{{"AUFTRNR", Value(100001)}, {"RN", Value(" ")}, {"ZEILE", Value(" 1")}, {"BEZEICH", Value("Sarg")}}, false},
                   {{}, false},  // a line without any value, left by a killed merge
                   {{{"AUFTRNR", Value(100001)}, {"RN", Value("2")}, {"ZEILE", Value(" 1")}, {"BEZEICH", Value("Grab")}}, false},
                   {{{"AUFTRNR", Value(100002)}, {"RN", Value("A")}, {"ZEILE", Value(" 1")}, {"BEZEICH", Value("Kranz")}}, false},
                   {{{"AUFTRNR", Value(100001)}, {"RN", Value(" ")}, {"ZEILE", Value(" 3")}, {"BEZEICH", Value("alt")}}, true}});
    fill("vers", {{{{"VERSKZ", Value("AOK01")}, {"NAME1", Value("AOK")}}, false},
                  {{{"VERSKZ", Value("AOK")}, {"NAME1", Value("AOK kurz")}}, false},
                  {{{"VERSKZ", Value("aok02")}, {"NAME1", Value("klein")}}, false},
                  {{{"VERSKZ", Value("BKK")}, {"NAME1", Value("BKK")}}, true}});
    const std::map<std::string, std::vector<std::string>> keys = {
        {"best", {"0100001", "0100002", "0100003", "0100004", "0000002", ""}},
        {"vv", {"0100001/01", "0100001/02", "0100003/01", "0100002/01"}},
        {"auftr", {"0100001/// 1", "0100001/// 2", "0100001/2// 1", "0100002/A// 1", "0100001/// 3", "0100002/2// 1", ""}},
        {"vers", {"AOK", "AOK01", "aok02", "AOK02", "BKK", ""}}};
    for (const bool hidden : {true, false}) {
        table::sets::setDeletedHidden(hidden);
        for (const auto& [name, asked] : keys) {
            SCOPED_TRACE(name + (hidden ? ", gelöschte verborgen" : ", gelöschte sichtbar"));
            const std::vector<long> orders = name == "vers" ? std::vector<long>{} : std::vector<long>{100001, 100002, 100003};
            // Asked in two orders: what one key's order reads never changes another's answer.
            const std::vector<std::string> reversed(asked.rbegin(), asked.rend());
            std::vector<std::vector<std::string>> expected;
            for (const auto& order : {asked, reversed}) {
                Target whole(opened(name, false), name);
                expected.push_back(answers(whole, order, orders));
            }
            int i = 0;
            for (const auto& order : {asked, reversed}) {
                Target indexed(opened(name, true), name);
                EXPECT_EQ(answers(indexed, order, orders), expected[std::size_t(i++)]);
            }
        }
        // The line without any value is gone (deleted), and only it.
        table::Table& lines = opened("auftr", false);
        int live = 0;
        for (std::uint32_t r = 1; r <= lines.lastRec(); ++r) {
            lines.goTo(r);
            live += lines.deleted() ? 0 : 1;
        }
        EXPECT_EQ(live, 4);
    }
    // The answers are not those of an empty table: the live case, the deleted one, the section.
    table::sets::setDeletedHidden(true);
    Target cases(opened("best", true), "best");
    EXPECT_EQ(cases.find("0100002"), std::optional<std::uint32_t>(3));
    EXPECT_EQ(cases.findDeleted("0100003"), std::optional<std::uint32_t>(2));
    EXPECT_FALSE(cases.find("0100003"));
    Target lines(opened("auftr", true), "auftr");
    EXPECT_EQ(lines.section(100001, "0"), (std::vector<std::uint32_t>{2, 1}));
}

// Where the program hides deleted records, the deleted ones are found in one pass over the table
// apart from the index: of a number deleted twice (deleted, typed again, deleted again, not packed
// away), that pass finds the same record as reading the whole table does, the first one.
TEST_F(MergeTargetTest, OfANumberDeletedTwiceTheFirstRecordIsFoundAsInTheWholeTable) {
    table::sets::setDeletedHidden(true);
    fill("best", {{{{"AUFTRNR", Value(100003)}, {"NAME", Value("#Schulz")}}, true},
                  {{{"AUFTRNR", Value(100001)}, {"NAME", Value("Meier")}}, false},
                  {{{"AUFTRNR", Value(100002)}, {"NAME", Value("#Krause")}}, true},
                  {{{"AUFTRNR", Value(100003)}, {"NAME", Value("#Schulz neu")}}, true}});
    fill("vv", {{{{"AUFTRNR", Value(100003)}, {"BB", Value("01")}}, true},
                {{{"AUFTRNR", Value(100001)}, {"BB", Value("01")}}, false},
                {{{"AUFTRNR", Value(100003)}, {"BB", Value("01")}}, true}});
    for (const auto& [name, asked] : std::map<std::string, std::vector<std::string>>{
             {"best", {"0100003", "0100002", "0100001"}}, {"vv", {"0100003/01", "0100001/01"}}}) {
        SCOPED_TRACE(name);
        Target whole(opened(name, false), name);
        const std::vector<std::string> expected = answers(whole, asked, {100001, 100003});
        Target indexed(opened(name, true), name);
        EXPECT_EQ(answers(indexed, asked, {100001, 100003}), expected);
        EXPECT_EQ(indexed.findDeleted(asked.front()), std::optional<std::uint32_t>(1));
    }
}

}  // namespace
}  // namespace qvrx
