// A write-back of the text-mode invoice editor seen from another office: it sends its section
// whole, so the other office takes the written lines and loses a line removed here too; lines
// alike typed at both offices into a section neither held a line of stand twice at both.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/invoicelinetable.h"
#include "console/orderlines.h"
#include "data/catalogue.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/merge.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "state/settings.h"
#include "startup/routines.h"

namespace qvrx {
namespace {

class WriteBackExchangeTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        registerStartupRoutines();
        for (bool head : {true, false}) {
            if (head) actAsHeadOffice();
            else actAsBranch();
            for (const char* z : {" 1", " 2", " 3"})
                addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value(" ")}, {"KENNZ", Value("2")},
                                    {"ZEILE", Value(z)}, {"BEZEICH", Value(std::string("Zeile") + z)},
                                    {"BETRAG", Value(10)}, {"BETRAGEU", Value(5.11)}});
            addRecord("auftr", {{"AUFTRNR", Value(123456)}, {"RN", Value("3")}, {"KENNZ", Value("2")},
                                {"ZEILE", Value(" 1")}, {"BEZEICHF1", Value("Friedhof")}});
        }
    }
    void TearDown() override {
        linetable::orderSection().clear();
        ExchangeTest::TearDown();
    }

    // The write-back of section `nt` at the office acting now, as the editor leaves it: the
    // loaded records `loaded` (of the section, in its order) and the table's lines `typed`
    // (text, amount).
    void writeBackAt(const std::string& nt, const std::vector<std::uint32_t>& loaded,
                     const std::vector<std::pair<std::string, double>>& typed) {
        // The order lines with their index files, as the editor opens them: the lines appended
        // keep the indexes in step for the merge that opens them later.
        auto& wa = table::areas();
        wa.select(3);
        table::UseOptions opt;
        opt.mode = table::OpenMode::Shared;
        for (const auto& ix : data::indexesOf("auftr")) {
            const std::string file = settings().cDatver.get() + ix.file;
            if (os::exists(file + ".ntx")) opt.indexes.push_back(file);
        }
        ASSERT_TRUE(wa.use(settings().cDatver.get() + "auftr", opt));
        wa.table(3)->setOrder(0);
        PrivateScope scope;
        for (int n = 1; n <= linetable::kLines; ++n) scope.declare(linetable::lineName(n), Value(space(125)));
        for (const char* name : {"aufzei", "anz_zeil"}) scope.declare(name, Value(0));
        for (const char* name : {"tabf", "schl"}) scope.declare(name, Value(""));
        scope.declare("auf", Value("123456"));
        scope.declare("nt", Value(nt));
        scope.declare("zttmm", Value("    "));
        scope.declare("zkzoffge", Value("  "));
        scope.declare("xdmeu", Value("E"));
        scope.declare("xfaktor", Value(1.95583));
        linetable::OrderSection& section = linetable::orderSection();
        section.records = loaded;
        section.loaded = true;
        int n = 0;
        for (const auto& [text, amount] : typed)
            linetable::setLine(++n, " 1 000000      " + padR(text, 45) + padL(str(amount, 8, 2), 9) + " 23" +
                                        padL(str(amount, 8, 2), 10));
        PRSPEI();
        table::areas().closeAll();
    }

    // The lines of section `nt` of the order stored at the head office or the branch: text -> how
    // many, and the sum of their amounts.
    std::pair<std::map<std::string, int>, double> sectionAt(bool head, const std::string& nt) {
        if (head) actAsHeadOffice();
        else actAsBranch();
        std::map<std::string, int> texts;
        double sum = 0;
        table::Table& t = use(5, "auftr");
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.deleted() || t.get("AUFTRNR").numOr(0) != 123456 || t.get("RN").strOr() != nt) continue;
            ++texts[rTrim(t.get("BEZEICH").strOr())];
            sum += t.get("BETRAGEU").numOr(0);
        }
        table::areas().close(5);
        return {texts, sum};
    }
};

TEST_F(WriteBackExchangeTest, TheOtherOfficeTakesTheSectionAsItNowStands) {
    actAsHeadOffice();
    use(3, "auftr");
    PrivateScope scope;
    for (int n = 1; n <= linetable::kLines; ++n) scope.declare(linetable::lineName(n), Value(space(125)));
    for (const char* name : {"aufzei", "anz_zeil"}) scope.declare(name, Value(0));
    scope.declare("tabf", Value(""));
    scope.declare("schl", Value(""));
    scope.declare("auf", Value("123456"));
    scope.declare("nt", Value(" "));
    scope.declare("zttmm", Value("    "));
    scope.declare("zkzoffge", Value("  "));
    scope.declare("xdmeu", Value("E"));
    scope.declare("xfaktor", Value(1.95583));
    // The section as the loader left it, after the user deleted its first line and changed the
    // text of the next one.
    linetable::OrderSection& section = linetable::orderSection();
    section.records = {1, 2, 3};
    section.loaded = true;
    auto line = [](const char* text) {
        return " 1 000000      " + padR(text, 45) + "    10.00 23      5.11";
    };
    linetable::setLine(1, line("Zeile 2 neu"));
    linetable::setLine(2, line("Zeile 3"));
    PRSPEI();
    table::areas().closeAll();

    // One new-row triple per line of the section, then the end-of-block triple.
    const auto triples = records("T:\\XOTR\\tauftr");
    ASSERT_EQ(triples.size(), 9u);
    // The before state is the empty record but for the key.
    EXPECT_EQ(rTrim(triples[0][5].str()), "");
    EXPECT_EQ(triples[0][8].numOr(-1), 0);
    EXPECT_EQ(triples[0][0].numOr(-1), 123456);
    EXPECT_EQ(triples[0][2].str(), " 1");
    for (std::size_t r = 6; r < 9; ++r) EXPECT_EQ(triples[r][0].numOr(-1), 0) << r;
    EXPECT_EQ(rTrim(triples[1][5].str()), "Zeile 2 neu");
    EXPECT_EQ(triples[1][0].numOr(-1), 123456);
    EXPECT_EQ(triples[4][2].str(), " 2");

    actAsBranch();
    TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
    std::vector<std::string> section1;
    for (const auto& r : records("C:\\XOTR\\auftr"))
        if (r[13].str() == " ") section1.push_back(r[2].str() + ":" + rTrim(r[5].str()));
    // Lines " 1" and " 2" take the new content; line " 3", removed at the head office, goes too.
    EXPECT_EQ(section1, (std::vector<std::string>{" 1:Zeile 2 neu", " 2:Zeile 3"}));
    std::size_t section3 = 0;
    for (const auto& r : records("C:\\XOTR\\auftr")) section3 += r[13].str() == "3";
    EXPECT_EQ(section3, 1u);
}

// Every line of the section deleted in the editor: the empty-section triple tells the other
// office, which empties the section too and keeps the statement's lines.
TEST_F(WriteBackExchangeTest, AnEmptiedSectionIsEmptiedAtTheOtherOfficeToo) {
    actAsHeadOffice();
    use(3, "auftr");
    PrivateScope scope;
    for (int n = 1; n <= linetable::kLines; ++n) scope.declare(linetable::lineName(n), Value(space(125)));
    for (const char* name : {"aufzei", "anz_zeil"}) scope.declare(name, Value(0));
    for (const char* name : {"tabf", "schl"}) scope.declare(name, Value(""));
    scope.declare("auf", Value("123456"));
    scope.declare("nt", Value(" "));
    scope.declare("zttmm", Value("    "));
    scope.declare("zkzoffge", Value("  "));
    scope.declare("xdmeu", Value("E"));
    scope.declare("xfaktor", Value(1.95583));
    linetable::OrderSection& section = linetable::orderSection();
    section.records = {1, 2, 3};
    section.loaded = true;
    PRSPEI();
    table::areas().closeAll();

    const auto triples = records("T:\\XOTR\\tauftr");
    ASSERT_EQ(triples.size(), 6u);
    EXPECT_EQ(triples[1][0].numOr(-1), 123456);
    EXPECT_EQ(triples[1][13].str(), " ");
    EXPECT_EQ(rTrim(triples[1][2].str()), "");
    EXPECT_EQ(triples[3][0].numOr(-1), 0);

    actAsBranch();
    TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
    std::size_t section1 = 0, section3 = 0;
    for (const auto& r : records("C:\\XOTR\\auftr")) {
        section1 += r[13].str() == " ";
        section3 += r[13].str() == "3";
    }
    EXPECT_EQ(section1, 0u);
    EXPECT_EQ(section3, 1u);
}

// Both offices type the same line as the first save of a section through the write-back; then
// the head office takes the branch's save in and the branch fetches the head office's. Where the editor loaded no line, each save held none, and
// both copies stand at both offices; where it loaded the section's lines (stored without a save,
// so what the other office held is not known), lines alike count once.
TEST_F(WriteBackExchangeTest, LinesAlikeTypedInFirstWriteBacksAtTwoOfficesStandAtBoth) {
    using Typed = std::vector<std::pair<std::string, double>>;
    struct Case {
        const char* name;
        std::string nt;
        std::vector<std::uint32_t> loaded;  // the same records at both offices (the fixture's)
        Typed typedAtHead, typedAtBranch;
        Typed expected;  // what both offices hold after both merges
    };
    const Typed kept = {{"Zeile 1", 10}, {"Zeile 2", 10}, {"Zeile 3", 10}};
    auto plus = [](Typed rows, const Typed& more) {
        rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    };
    const Typed flowers = {{"Blumenschmuck", 50}};
    const Case cases[] = {
        {"a section neither office held a line of", "2", {}, flowers, flowers, plus(flowers, flowers)},
        {"two lines at one office, one alike at the other", "2", {}, plus(flowers, {{"Kerze", 12}}), flowers,
         plus(plus(flowers, flowers), {{"Kerze", 12}})},
        {"the section's lines loaded at both offices", " ", {1, 2, 3}, plus(kept, flowers), plus(kept, flowers),
         plus(kept, flowers)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        actAsHeadOffice();
        clock::setFake(makeDate(2025, 3, 3), std::int64_t(36005) * 100);
        writeBackAt(c.nt, c.loaded, c.typedAtHead);
        actAsBranch();
        clock::setFake(makeDate(2025, 3, 3), std::int64_t(36006) * 100);
        writeBackAt(c.nt, c.loaded, c.typedAtBranch);
        // The head office takes the branch's tables in, then the branch fetches the head office's
        // set and merges it, as the exchange runs.
        actAsHeadOffice();
        TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
        actAsBranch();
        testing::fetchAndMerge();
        std::map<std::string, int> texts;
        double sum = 0;
        for (const auto& [text, amount] : c.expected) {
            ++texts[text];
            sum += amount;
        }
        for (bool head : {true, false}) {
            SCOPED_TRACE(head ? "head office" : "branch");
            const auto [held, stored] = sectionAt(head, c.nt);
            EXPECT_EQ(held, texts);
            EXPECT_NEAR(stored, sum, 0.005);
            EXPECT_TRUE(testing::conflictLines(std::string(head ? "T" : "C") + ":\\XOTR\\TTFL\\KONFLIKTE.TXT").empty());
        }
    }
    clock::useRealClock();
}

}  // namespace
}  // namespace qvrx
