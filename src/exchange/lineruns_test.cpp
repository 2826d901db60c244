// Order lines between two offices: section sends decided against the stamp store, the conflict
// log of sections, the whole-case transfer's lines, a merge killed and done again.
#include "exchange/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "data/catalogue.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/os/programend.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using testing::conflictLines;
using testing::fetchAndMerge;
using testing::sendOrderLinesWhole;
using testing::withoutUsers;

// One stored order line as the tests see it: order, section code, row number, text, amount.
// The mark (`KENNZ`, "2" for a posted received invoice) is empty for every other line.
struct Line {
    long order;
    std::string rn, zeile, text;
    double amount = 0;
    std::string kennz;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << l.order << " [" << l.rn << "] [" << l.kennz << "] [" << l.zeile << "] " << l.text << " " << l.amount;
}

// A row of an invoice as the editor's work copy holds it after the row check.
struct Row {
    std::string rn, text;
    double amount = 0;
};

// What the head office does before the branch merges.
struct Action {
    enum Kind { EditorSave, LineChange, WholeSend, LineAdd } kind;
    long order = 0;
    std::vector<Row> rows;  // EditorSave: the work copy
    std::string text;       // LineChange: the line changed (by its text)
    std::string newText;    // LineChange: its new text
    double newAmount = 0;   // LineChange: its new amount
};

Action save(long order, std::vector<Row> rows) { return {Action::EditorSave, order, std::move(rows), {}, {}, 0}; }
Action change(long order, std::string text, std::string newText, double amount) {
    return {Action::LineChange, order, {}, std::move(text), std::move(newText), amount};
}
Action whole(long order) { return {Action::WholeSend, order, {}, {}, {}, 0}; }
// A line added by a one-line save of its own (tracked through TRCKNG): section code, row, text.
Action add(long order, std::string rn, std::string zeile, std::string text, double amount) {
    return {Action::LineAdd, order, {{std::move(rn), std::move(zeile)}}, std::move(text), {}, amount};
}

struct MergeCase {
    const char* name;
    std::vector<Line> common;      // both offices hold these lines (and a case per order)
    std::vector<Line> branchOnly;  // lines only the branch holds
    std::vector<Action> actions;   // done at the head office, in this order
    std::vector<Line> expected;    // the branch's lines afterwards, in order/section/row order
};

class OrderLineMergeTest : public testing::ExchangeTest {
protected:
    void addLine(const Line& l) {
        addRecord("auftr", {{"AUFTRNR", Value(double(l.order))}, {"RN", Value(l.rn)}, {"ZEILE", Value(l.zeile)},
                            {"BEZEICH", Value(l.text)}, {"BETRAG", Value(l.amount)}});
    }

    // The order lines of an office that are not deleted, sorted as the order-line index sorts.
    std::vector<Line> linesOf(const std::string& folder) {
        std::vector<Line> out;
        for (const auto& r : records(folder + "auftr"))
            out.push_back({long(r[0].num()), r[13].str(), r[2].str(), rTrim(r[5].str()), r[8].num(), rTrim(r[1].str())});
        std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) {
            return std::tie(a.order, a.rn, a.kennz, a.zeile) < std::tie(b.order, b.rn, b.kennz, b.zeile);
        });
        return out;
    }

    // Both offices hold exactly `expected`, and the amounts each stores add up to `sum`.
    void expectBothOfficesHold(const std::vector<Line>& expected, double sum) {
        for (const char* folder : {"T:\\XOTR\\", "C:\\XOTR\\"}) {
            const std::vector<Line> held = linesOf(folder);
            EXPECT_EQ(held, expected) << folder;
            double stored = 0;
            for (const auto& l : held) stored += l.amount;
            EXPECT_DOUBLE_EQ(stored, sum) << folder;
        }
    }

    // Both offices with the case of order `order`, a line of section I and one of the statement,
    // as a save of the head office that the branch has merged (at 09:00, before the day's saves).
    void bothHoldSargAndFriedhof(long order) {
        for (bool head : {true, false}) {
            if (head) actAsHeadOffice();
            else actAsBranch();
            addRecord("best", {{"AUFTRNR", Value(double(order))}});
            addLine({order, " ", "01", "Sarg", 900});
            addLine({order, "3", "01", "Friedhof", 200});
        }
        bothSawOneSave(order, {"0", "3"});
    }

    // The head office sends the sections as they stand and the branch merges them: both offices
    // hold the same save of each section, from which their next saves start.
    void bothSawOneSave(long order, const std::vector<std::string>& sections) {
        clock::setFake(makeDate(2024, 3, 14), std::int64_t(9 * 3600) * 100);
        actAsHeadOffice();
        useLines();
        exchange::sendSectionsAsTheyStand(double(order), sections);
        table::areas().closeAll();
        actAsBranch();
        fetchAndMerge();
    }

    // Each office's conflict log, its user fields left out (each office names its own users),
    // sorted, is `logged`.
    void expectLoggedAtBoth(const std::vector<std::string>& logged) {
        for (const char* office : {"T:\\XOTR\\", "C:\\XOTR\\"}) {
            std::vector<std::string> held;
            for (const auto& l : conflictLines(std::string(office) + "TTFL\\KONFLIKTE.TXT")) held.push_back(withoutUsers(l));
            std::sort(held.begin(), held.end());
            EXPECT_EQ(held, logged) << office;
        }
    }

    // Each office merges the other's set once more: nothing moves, comes back or stands twice.
    void expectUnchangedWhenMergedAgain(const std::vector<Line>& expected) {
        actAsBranch();
        TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
        actAsHeadOffice();
        TTSERSAT("C:\\XOTR\\", "T:\\XOTR\\");
        EXPECT_EQ(linesOf("T:\\XOTR\\"), expected) << "head office, merged again";
        EXPECT_EQ(linesOf("C:\\XOTR\\"), expected) << "branch, merged again";
    }

    // The order lines in work area 3 with their index files, as the editors open them: appended
    // lines keep the indexes in step for the merge that opens them later.
    table::Table& useLines() {
        auto& wa = table::areas();
        wa.select(3);
        table::UseOptions opt;
        opt.mode = table::OpenMode::Shared;
        for (const auto& ix : data::indexesOf("auftr")) {
            const std::string file = settings().cDatver.get() + ix.file;
            if (os::exists(file + ".ntx")) opt.indexes.push_back(file);
        }
        EXPECT_TRUE(wa.use(settings().cDatver.get() + "auftr", opt));
        wa.table(3)->setOrder(0);
        return *wa.table(3);
    }

    // Replaces the order's lines of the sections `sections` (section classes) at the office acting
    // now by `rows` (numbered afresh from 1 across the sections, as the editors number them) and
    // sends them as the editors send them, through the exchange's TrackedSave: per section its
    // rows or, where it is left without rows and `alwaysSent` names it or it lost rows, its
    // empty-section triple; the end-of-block triple after the section `beforeEnd`, the sections
    // after it (the invoice's section III) behind it.
    void sectionSave(long order, const std::vector<std::string>& sections, const std::vector<Row>& rows,
                     const std::set<std::string>& alwaysSent, const std::string& beforeEnd) {
        table::Table& lines = useLines();
        exchange::TrackedSave save("auftr", lines.structure());
        ASSERT_TRUE(save.hold(double(order), [] { return false; }));
        int nZeile = 0;
        for (const auto& section : sections) {
            bool removed = false;
            for (std::uint32_t r = 1; r <= lines.lastRec(); ++r) {
                lines.goTo(r);
                if (lines.deleted() || long(lines.get("AUFTRNR").num()) != order) continue;
                if (exchange::sectionOfCode(lines.get("RN").str()) != section) continue;
                lines.deleteRecord();
                removed = true;
            }
            bool wrote = false;
            for (const auto& row : rows) {
                if (exchange::sectionOfCode(row.rn) != section) continue;
                wrote = true;
                ASSERT_TRUE(lines.appendBlank());
                lines.put("AUFTRNR", Value(double(order)));
                lines.put("ZEILE", Value(str(++nZeile, 2)));
                lines.put("BEZEICH", Value(row.text));
                lines.put("BETRAG", Value(row.amount));
                lines.put("RN", Value(row.rn));
                lines.commit();
                save.row(SATZGET(3, lines.recNo()));
            }
            if (!wrote && (removed || alwaysSent.count(section))) {
                Value empty = Value::array(ArrayData(std::size_t(lines.fieldCount())));
                empty.at(1) = Value(double(order));
                empty.at(std::size_t(lines.fieldPos("RN"))) = Value(section == "0" ? std::string(" ") : section);
                save.emptySection(Value::array(*empty.arr()), empty);
            }
            if (section == beforeEnd) save.endOfBlock();
        }
        save.finish();
        table::areas().closeAll();
    }

    // The invoice editor's save: sections I and II (each as rows or its empty-section triple),
    // the end-of-block triple, then section III (its empty-section triple only when it lost rows).
    void editorSave(long order, const std::vector<Row>& rows) { sectionSave(order, {"0", "2", "A"}, rows, {"0", "2"}, "2"); }

    // The statement editor's save: the statement's rows (the empty-statement triple when rows were
    // removed and none is left), then the end-of-block triple.
    void statementSave(long order, const std::vector<Row>& rows) { sectionSave(order, {"3"}, rows, {}, "3"); }

    // The posting of received invoices: the new rows (mark "2") after the statement's highest row
    // number, then the order's statement as it stands sent as one section send.
    void post(long order, const std::vector<Row>& rows) {
        table::Table& lines = useLines();
        int highest = 0;
        for (std::uint32_t r = 1; r <= lines.lastRec(); ++r) {
            lines.goTo(r);
            if (lines.deleted() || long(lines.get("AUFTRNR").num()) != order || lines.get("RN").str() != "3") continue;
            highest = std::max(highest, int(val(lines.get("ZEILE").str()).value));
        }
        for (const auto& row : rows) {
            ASSERT_TRUE(lines.appendBlank());
            lines.put("AUFTRNR", Value(double(order)));
            lines.put("RN", Value("3"));
            lines.put("KENNZ", Value("2"));
            lines.put("ZEILE", Value(str(++highest, 2)));
            lines.put("BEZEICH", Value(row.text));
            lines.put("BETRAG", Value(row.amount));
            lines.commit();
        }
        exchange::sendSectionsAsTheyStand(double(order), {"3"});
        table::areas().closeAll();
    }

    // A one-line save of a line of the order, tracked as the line editors track it.
    void lineChange(const Action& a) {
        table::Table& lines = use(3, "auftr");
        std::uint32_t rec = 0;
        for (std::uint32_t r = 1; r <= lines.lastRec() && rec == 0; ++r) {
            lines.goTo(r);
            if (!lines.deleted() && long(lines.get("AUFTRNR").num()) == a.order &&
                rTrim(lines.get("BEZEICH").str()) == a.text)
                rec = r;
        }
        ASSERT_NE(rec, 0u) << a.text;
        saveLikeForm(3, rec, {{"BEZEICH", Value(a.newText)}, {"BETRAG", Value(a.newAmount)}});
        table::areas().closeAll();
    }

    // A new line saved on its own: appended, then recorded against the blank record.
    void lineAdd(const Action& a) {
        table::Table& lines = useLines();
        ASSERT_TRUE(lines.appendBlank());
        const std::uint32_t rec = lines.recNo();
        lines.commit();
        lines.unlockAll();
        saveLikeForm(3, rec, {{"AUFTRNR", Value(double(a.order))}, {"RN", Value(a.rows[0].rn)},
                              {"ZEILE", Value(a.rows[0].text)}, {"BEZEICH", Value(a.text)},
                              {"BETRAG", Value(a.newAmount)}});
        table::areas().closeAll();
    }

    // The whole-case transfer of the order's lines ("Rechnung" only).
    void wholeSend(long order) {
        table::Table& cases = use(1, "best");
        use(3, "auftr");
        std::uint32_t rec = 0;
        for (std::uint32_t r = 1; r <= cases.lastRec() && rec == 0; ++r) {
            cases.goTo(r);
            if (long(cases.get("AUFTRNR").num()) == order) rec = r;
        }
        ASSERT_NE(rec, 0u);
        sendOrderLinesWhole();
    }
};

TEST_F(OrderLineMergeTest, TheBranchEndsWithTheHeadOfficesLinesWhateverTheWritersInterleave) {
    const long A = 111111, K = 123456, B = 222222;
    const MergeCase cases[] = {
        {"an invoice saved without a line: the line goes, no blank line comes, section III is renumbered",
         {{K, " ", "01", "Sarg", 900}, {K, " ", "02", "Urne", 300}, {K, "A", "03", "Blumen", 80}},
         {},
         {save(K, {{" ", "Sarg", 900}, {"A", "Blumen", 80}})},
         {{K, " ", " 1", "Sarg", 900}, {K, "A", " 2", "Blumen", 80}}},
        {"a one-line change between the saves of two other orders changes only its line",
         {{A, " ", "01", "Eiche", 1000}, {A, "2", "02", "Grab", 500}, {A, "A", "03", "Kranz", 90},
          {K, " ", "01", "Sarg", 900}, {K, " ", "02", "Urne", 300},
          {B, " ", "01", "Kiefer", 700}, {B, "A", "02", "Schleife", 20}},
         {},
         {save(A, {{" ", "Eiche", 1000}, {" ", "Kissen", 40}, {"2", "Grab", 500}, {"A", "Kranz", 90}}),
          change(K, "Urne", "Urne Marmor", 350),
          save(B, {{" ", "Kiefer", 700}, {"A", "Schleife", 20}, {"A", "Karten", 60}})},
         {{A, " ", " 1", "Eiche", 1000}, {A, " ", " 2", "Kissen", 40}, {A, "2", " 3", "Grab", 500},
          {A, "A", " 4", "Kranz", 90},
          {K, " ", "01", "Sarg", 900}, {K, " ", "02", "Urne Marmor", 350},
          {B, " ", " 1", "Kiefer", 700}, {B, "A", " 2", "Schleife", 20}, {B, "A", " 3", "Karten", 60}}},
        {"one-line changes of the same order before and after its save",
         {{K, " ", "01", "Sarg", 900}, {K, " ", "02", "Urne", 300}, {K, "2", "03", "Grab", 500},
          {K, "A", "04", "Blumen", 80}},
         {},
         {change(K, "Urne", "Urne Marmor", 350),
          save(K, {{" ", "Sarg Eiche", 950}, {"A", "Blumen", 80}, {"A", "Anzeige", 120}}),
          change(K, "Anzeige", "Anzeige groß", 150),
          change(K, "Sarg Eiche", "Sarg Eiche hell", 960)},
         {{K, " ", " 1", "Sarg Eiche hell", 960}, {K, "A", " 2", "Blumen", 80}, {K, "A", " 3", "Anzeige groß", 150}}},
        {"an invoice emptied: both sections go, only the empty-section triples tell",
         {{K, " ", "01", "Sarg", 900}, {K, "2", "02", "Grab", 500}, {A, " ", "01", "Eiche", 1000}},
         {},
         {save(K, {}), change(A, "Eiche", "Eiche natur", 1010)},
         {{A, " ", "01", "Eiche natur", 1010}}},
        {"the whole-case transfer still replaces section 3 between its empty triples",
         {{K, "1", "01", "Sarg", 900}, {K, "3", "01", "Friedhof", 200}, {K, "A", "02", "Blumen", 80}},
         {{K, "3", "02", "Zeitung alt", 40}},
         {whole(K), save(A, {{" ", "Eiche", 1000}})},
         {{A, " ", " 1", "Eiche", 1000},
          {K, "1", "01", "Sarg", 900}, {K, "3", "01", "Friedhof", 200}, {K, "A", "02", "Blumen", 80}}},
        {"a line saved after an invoice save under the key of a line changed before it stays",
         {{K, " ", "01", "Sarg", 900}, {K, " ", "02", "Urne", 300}},
         {},
         {change(K, "Urne", "Urne Marmor", 350), save(K, {{" ", "Sarg", 900}}), add(K, " ", "02", "Kissen", 40)},
         {{K, " ", " 1", "Sarg", 900}, {K, " ", "02", "Kissen", 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh offices for every case.
        TearDown();
        SetUp();
        for (bool head : {true, false}) {
            if (head) actAsHeadOffice();
            else actAsBranch();
            std::set<long> orders;
            for (const auto& l : c.common) orders.insert(l.order);
            for (const auto& a : c.actions) orders.insert(a.order);
            for (long o : orders) addRecord("best", {{"AUFTRNR", Value(double(o))}});
            for (const auto& l : c.common) addLine(l);
            if (!head)
                for (const auto& l : c.branchOnly) addLine(l);
        }
        actAsHeadOffice();
        for (const auto& a : c.actions) {
            if (a.kind == Action::EditorSave) editorSave(a.order, a.rows);
            if (a.kind == Action::LineChange) lineChange(a);
            if (a.kind == Action::WholeSend) wholeSend(a.order);
            if (a.kind == Action::LineAdd) lineAdd(a);
        }
        actAsBranch();
        TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
        const std::vector<Line>& expected = c.expected;
        EXPECT_EQ(linesOf("T:\\XOTR\\"), expected) << "head office";
        EXPECT_EQ(linesOf("C:\\XOTR\\"), expected) << "branch";
        // The same transfer table once more changes nothing.
        TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
        EXPECT_EQ(linesOf("C:\\XOTR\\"), expected) << "branch, second merge";
    }
}

TEST_F(OrderLineMergeTest, AMergeDoneAgainRemovesALineLeftWithoutValuesByAMergeThatWasKilled) {
    const long K = 123456;
    for (bool head : {true, false}) {
        if (head) actAsHeadOffice();
        else actAsBranch();
        addRecord("best", {{"AUFTRNR", Value(double(K))}});
        addLine({K, " ", "01", "Sarg", 900});
    }
    actAsHeadOffice();
    editorSave(K, {{" ", "Sarg", 900}, {"A", "Blumen", 80}});
    actAsBranch();
    TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
    // The merge was killed between the append of a line and the writing of its values.
    addRecord("auftr", {});
    ASSERT_EQ(records("C:\\XOTR\\auftr").size(), 3u);
    TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
    const std::vector<Line> expected = {{K, " ", " 1", "Sarg", 900}, {K, "A", " 2", "Blumen", 80}};
    EXPECT_EQ(linesOf("T:\\XOTR\\"), expected);
    EXPECT_EQ(linesOf("C:\\XOTR\\"), expected);
}

TEST_F(OrderLineMergeTest, TheSameSectionSavedAtBothOfficesEndsWithTheLaterLineAtBoth) {
    const long K = 123456;
    const int ten = 10 * 3600;
    const std::vector<Row> headRows = {{" ", "Sarg Eiche", 950}, {"A", "Blumen", 80}};
    const std::vector<Row> branchRows = {{" ", "Sarg Kiefer", 700}, {" ", "Kissen", 40}, {"A", "Blumen", 80}};
    // Both change the coffin's line; the head office removes the urn's line, the branch types a
    // cushion under its row number. The coffin's line of the later save stands, the cushion
    // stands whichever save is later (a removal never takes a line typed elsewhere).
    const std::vector<Line> headLines = {
        {K, " ", " 1", "Sarg Eiche", 950}, {K, " ", " 2", "Kissen", 40}, {K, "A", " 2", "Blumen", 80}};
    const std::vector<Line> branchLines = {
        {K, " ", " 1", "Sarg Kiefer", 700}, {K, " ", " 2", "Kissen", 40}, {K, "A", " 3", "Blumen", 80}};
    const std::string headText = "1 Zeile: Sarg Eiche", branchText = "1 Zeile: Sarg Kiefer";
    struct Case {
        const char* name;
        int headSecond, branchSecond;
        bool headFirst;         // the head office takes the branch's changes in before the branch merges
        bool headTableEmptied;  // the head office's transfer table went out (distribution) before its intake
        bool branchWins;
    };
    const Case cases[] = {
        {"the branch saved later, the branch merges first", ten, ten + 10, false, false, true},
        {"the branch saved later, the head office takes in first", ten, ten + 10, true, false, true},
        {"the head office saved later, the branch merges first", ten + 10, ten, false, false, false},
        {"the head office saved later, the head office takes in first", ten + 10, ten, true, false, false},
        {"the same second: the head office's save", ten, ten, false, false, false},
        {"the head office saved later and had distributed its set already", ten + 10, ten, false, true, false},
    };
    auto hms = [](int second) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        return std::string(buf);
    };
    const Date day = makeDate(2024, 3, 14);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (bool head : {true, false}) {
            if (head) actAsHeadOffice();
            else actAsBranch();
            addRecord("best", {{"AUFTRNR", Value(double(K))}});
            addLine({K, " ", "01", "Sarg", 900});
            addLine({K, " ", "02", "Urne", 300});
            addLine({K, "A", "03", "Blumen", 80});
        }
        bothSawOneSave(K, {"0", "A"});
        // Between two exchanges each office saves section I of the same order in its editor.
        actAsHeadOffice();
        clock::setFake(day, std::int64_t(c.headSecond) * 100);
        editorSave(K, headRows);
        actAsBranch();
        clock::setFake(day, std::int64_t(c.branchSecond) * 100);
        editorSave(K, branchRows);
        clock::setFake(day, std::int64_t(ten + 3600) * 100);

        auto headIntake = [&] {
            actAsHeadOffice();
            if (c.headTableEmptied) {
                auto t = table::Table::open(os::resolvePath("T:\\XOTR\\tauftr.dbf"), table::OpenMode::Exclusive);
                ASSERT_TRUE(t);
                t->zap();
                t->close();
            }
            TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
        };
        alerts.clear();
        if (c.headFirst) headIntake();
        actAsBranch();
        fetchAndMerge();
        const std::vector<std::string> branchAlerts = alerts;
        if (!c.headFirst) headIntake();
        const exchange::MergeReport atHead = exchange::lastMergeReport();

        const std::vector<Line>& expected = c.branchWins ? branchLines : headLines;
        EXPECT_EQ(linesOf("T:\\XOTR\\"), expected) << "head office";
        EXPECT_EQ(linesOf("C:\\XOTR\\"), expected) << "branch";
        double sum = 0;
        for (const auto& r : c.branchWins ? branchRows : headRows) sum += r.amount;
        if (!c.branchWins) sum += branchRows[1].amount;  // the cushion
        for (const char* folder : {"T:\\XOTR\\", "C:\\XOTR\\"}) {
            double stored = 0;
            for (const auto& l : linesOf(folder)) stored += l.amount;
            EXPECT_DOUBLE_EQ(stored, sum) << folder;
        }

        // Order, section, then the winning and the losing save: lines, office, date, time, and
        // the user where the office's own save is named: each office logs the same decision.
        auto logged = [&](bool atHead) {
            const std::string headSide = headText + ";1;" + dtoc(day) + ";" + hms(c.headSecond) + ";" + (atHead ? "anna" : "");
            const std::string branchSide =
                branchText + ";3;" + dtoc(day) + ";" + hms(c.branchSecond) + ";" + (atHead ? "" : "anna");
            return std::vector<std::string>{"auftr;0123456;Abschnitt I;" +
                                            (c.branchWins ? branchSide + ";" + headSide : headSide + ";" + branchSide)};
        };
        EXPECT_EQ(conflictLines("T:\\XOTR\\TTFL\\KONFLIKTE.TXT"), logged(true)) << "head office";
        EXPECT_EQ(conflictLines("C:\\XOTR\\TTFL\\KONFLIKTE.TXT"), logged(false)) << "branch";
        if (!c.headFirst) {
            EXPECT_EQ(atHead.conflicts, 1);
            EXPECT_EQ(atHead.sections, 1);
        }
        // The box after the start-up merge counts the section.
        ASSERT_FALSE(branchAlerts.empty());
        EXPECT_EQ(branchAlerts.back(), "1 Abschnitt einer Rechnung oder Aufstellung war hier und in einem anderen "
                                       "Büro gespeichert worden;es gilt jeweils die spätere Speicherung.;Die "
                                       "verworfenen Werte stehen in;C:\\XOTR\\TTFL\\KONFLIKTE.TXT");

        // Merged again: nothing changes, nothing is logged twice, no box.
        actAsBranch();
        TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\");
        EXPECT_EQ(exchange::lastMergeReport().conflicts, 0);
        actAsHeadOffice();
        TTSERSAT("C:\\XOTR\\", "T:\\XOTR\\");
        EXPECT_EQ(exchange::lastMergeReport().conflicts, 0);
        EXPECT_EQ(linesOf("T:\\XOTR\\"), expected) << "head office, merged again";
        EXPECT_EQ(linesOf("C:\\XOTR\\"), expected) << "branch, merged again";
        EXPECT_EQ(conflictLines("T:\\XOTR\\TTFL\\KONFLIKTE.TXT"), logged(true));
        EXPECT_EQ(conflictLines("C:\\XOTR\\TTFL\\KONFLIKTE.TXT"), logged(false));
    }
}

// A line added on its own at each office goes out as its section's save (the section as it then
// stands): both lines stand at both offices, the later one numbered after the other, and nothing
// is lost, so nothing is logged.
TEST_F(OrderLineMergeTest, ALineAddedAtBothOfficesStandsAtBothNumberedAfterTheOther) {
    const long K = 123456;
    const Date day = makeDate(2024, 3, 14);
    for (bool headFirst : {true, false}) {
        SCOPED_TRACE(headFirst ? "the head office takes in first" : "the branch merges first");
        TearDown();
        SetUp();
        bothHoldSargAndFriedhof(K);
        auto at = [&](bool head, int second) {
            if (head) actAsHeadOffice();
            else actAsBranch();
            clock::setFake(day, std::int64_t(36000 + second) * 100);
        };
        // Each office types an outside cost and a line of section I under the same next row number.
        at(true, 1);
        lineAdd(add(K, "3", "02", "Träger", 150));
        at(true, 2);
        lineAdd(add(K, " ", "02", "Kissen", 40));
        at(false, 0);
        lineAdd(add(K, " ", "02", "Decke", 30));
        at(false, 3);
        lineAdd(add(K, "3", "02", "Zeitung", 60));
        clock::setFake(day, std::int64_t(40000) * 100);
        if (headFirst) {
            actAsHeadOffice();
            TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
        }
        actAsBranch();
        fetchAndMerge();
        if (!headFirst) {
            actAsHeadOffice();
            TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
        }
        // Section I: the branch's cushion cover (10:00:00) keeps its row, the head office's cushion
        // (10:00:02) follows it; the statement: the bearers (10:00:01), then the paper (10:00:03).
        const std::vector<Line> expected = {{K, " ", "01", "Sarg", 900},   {K, " ", "02", "Decke", 30},
                                            {K, " ", "03", "Kissen", 40},  {K, "3", "01", "Friedhof", 200},
                                            {K, "3", "02", "Träger", 150}, {K, "3", "03", "Zeitung", 60}};
        expectBothOfficesHold(expected, 900 + 30 + 40 + 200 + 150 + 60);
        expectLoggedAtBoth({});
        expectUnchangedWhenMergedAgain(expected);
    }
}

// Received invoices posted at one office and statement saves at both are saves of the statement:
// both offices end alike, whichever merges first; a line one office posted that the other never
// saw stands, a line both changed is the later one's and the other is logged at both.
TEST_F(OrderLineMergeTest, PostingsAndStatementSavesAtTwoOfficesEndAlikeWithEveryPostedLine) {
    const long K = 123456;
    const Date day = makeDate(2024, 3, 14);
    const int ten = 10 * 3600;
    // The head office's last posting (10:00:04) was typed after its own statement save and never
    // seen by the branch: it stands beside the branch's later statement, after its rows. The
    // statement's first line, changed at both (Zeitung, Kissen), is the branch's later one.
    const std::vector<Line> expected = {
        {K, " ", "01", "Sarg", 900}, {K, "3", " 1", "Kissen", 40}, {K, "3", " 4", "Sarg HB", 900, "2"}};
    for (bool headFirst : {true, false}) {
        SCOPED_TRACE(headFirst ? "the head office takes in first" : "the branch merges first");
        TearDown();
        SetUp();
        bothHoldSargAndFriedhof(K);
        auto at = [&](bool head, int second) {
            if (head) actAsHeadOffice();
            else actAsBranch();
            clock::setFake(day, std::int64_t(ten + second) * 100);
        };
        at(true, 1);
        post(K, {{"3", "Sarg HB", 950}});
        at(true, 2);
        statementSave(K, {{"3", "Zeitung", 60}});
        at(false, 3);
        post(K, {{"3", "Sarg FI", 900}, {"3", "Zeitung FI", 60}});
        at(true, 4);
        post(K, {{"3", "Sarg HB", 900}});
        EXPECT_EQ(linesOf("T:\\XOTR\\")[2], (Line{K, "3", " 2", "Sarg HB", 900, "2"}));
        at(false, 5);
        statementSave(K, {{"3", "Kissen", 40}});
        clock::setFake(day, std::int64_t(ten + 3600) * 100);

        if (headFirst) {
            actAsHeadOffice();
            TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
        }
        actAsBranch();
        fetchAndMerge();
        if (!headFirst) {
            actAsHeadOffice();
            TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
        }
        expectBothOfficesHold(expected, 900.0 + 40.0 + 900.0);
        const std::string date = dtoc(day);
        // The lost line is named with the save that typed it (10:00:02), not the head office's
        // later posting that left it as it was.
        const std::vector<std::string> logged = {"auftr;0123456;Abschnitt 3;1 Zeile: Kissen;3;" + date +
                                                 ";10:00:05;1 Zeile: Zeitung;1;" + date + ";10:00:02"};
        expectLoggedAtBoth(logged);
        expectUnchangedWhenMergedAgain(expected);
    }
}

TEST_F(OrderLineMergeTest, TwoWritesOfOneOfficeInTheSameSecondCountInTheirOrderAtBothOffices) {
    // The branch writes the statement twice within one second (two saves, or a posting and then
    // a save that leaves the posted row out): the second takes the next second as its stamp. The
    // head office saves its statement before or after. Both offices end with the lines the later
    // write left, and both conflict logs name the same decision once.
    const long K = 123456;
    const Date day = makeDate(2024, 3, 14);
    const int ten = 10 * 3600;
    auto hms = [](int second) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        return std::string(buf);
    };
    struct Case {
        const char* name;
        bool postingFirst;  // the branch posts and then saves; otherwise it saves twice
        int headSecond;     // the head office's statement save; the branch writes at ten + 5
        bool headFirst;
        std::vector<Line> expected;
        std::string logged;
    };
    // The branch's second write of the second takes the next second as its stamp.
    const std::string branchSide = "1 Zeile: Träger;3;" + dtoc(day) + ";" + hms(ten + 6);
    // The head office's line was replaced by the branch's first save (its second changed only
    // its own line): that save is named.
    const std::string branchFirst = "1 Zeile: Zeitung;3;" + dtoc(day) + ";" + hms(ten + 5);
    const std::string headEarly = "1 Zeile: Kissen;1;" + dtoc(day) + ";" + hms(ten + 1);
    const std::string headLate = "1 Zeile: Kissen;1;" + dtoc(day) + ";" + hms(ten + 7);
    const std::vector<Line> branchWins = {{K, " ", "01", "Sarg", 900}, {K, "3", " 1", "Träger", 150}};
    const std::vector<Line> headWins = {{K, " ", "01", "Sarg", 900}, {K, "3", " 1", "Kissen", 40}};
    const Case cases[] = {
        {"saved twice, the branch later, head office first", false, ten + 1, true, branchWins,
         "auftr;0123456;Abschnitt 3;" + branchFirst + ";" + headEarly},
        {"saved twice, the branch later, branch first", false, ten + 1, false, branchWins,
         "auftr;0123456;Abschnitt 3;" + branchFirst + ";" + headEarly},
        {"saved twice, the head office later, branch first", false, ten + 7, false, headWins,
         "auftr;0123456;Abschnitt 3;" + headLate + ";" + branchSide},
        {"posted then saved, the head office later, head office first", true, ten + 7, true, headWins,
         "auftr;0123456;Abschnitt 3;" + headLate + ";" + branchSide},
        {"posted then saved, the head office later, branch first", true, ten + 7, false, headWins,
         "auftr;0123456;Abschnitt 3;" + headLate + ";" + branchSide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        bothHoldSargAndFriedhof(K);
        actAsHeadOffice();
        clock::setFake(day, std::int64_t(c.headSecond) * 100);
        statementSave(K, {{"3", "Kissen", 40}});
        actAsBranch();
        clock::setFake(day, std::int64_t(ten + 5) * 100);
        if (c.postingFirst) post(K, {{"3", "Sarg FI", 950}});
        else statementSave(K, {{"3", "Zeitung", 60}});
        actAsBranch();
        statementSave(K, {{"3", "Träger", 150}});
        clock::setFake(day, std::int64_t(ten + 3600) * 100);

        if (c.headFirst) {
            actAsHeadOffice();
            TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
        }
        actAsBranch();
        fetchAndMerge();
        if (!c.headFirst) {
            actAsHeadOffice();
            TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
        }
        double sum = 0;
        for (const auto& l : c.expected) sum += l.amount;
        expectBothOfficesHold(c.expected, sum);
        expectLoggedAtBoth(std::vector<std::string>{c.logged});
    }
}

// A section saved over two months: the head office saves the statement every other day, each time
// with one more item, while the branch had typed a line of its own on the first day. After both
// merged, each history holds only the saves of the last thirty days before the newest (the rest
// folded into the section's start), both offices hold the same lines, every item and the branch's
// line among them, and merging again changes nothing.
TEST_F(OrderLineMergeTest, TheSectionHistoryKeepsThirtyDaysOfSavesAndBothOfficesEndAlike) {
    const long K = 123456;
    const Date day = makeDate(2024, 3, 14);
    bothHoldSargAndFriedhof(K);
    actAsBranch();
    clock::setFake(day, std::int64_t(36000) * 100);
    statementSave(K, {{"3", "Friedhof", 200}, {"3", "Zeitung", 60}});
    const int saves = 30;
    std::vector<Row> rows = {{"3", "Friedhof", 200}};
    double items = 0;
    std::size_t within = 0;  // the head office's saves no more than 30 days before the last (day 60)
    actAsHeadOffice();
    for (int i = 1; i <= saves; ++i) {
        clock::setFake(addDays(day, 2 * i), std::int64_t(36000) * 100);
        rows.push_back({"3", "Posten " + std::to_string(i), double(i)});
        items += i;
        if (2 * i >= 2 * saves - 30) ++within;
        statementSave(K, rows);
    }
    clock::setFake(addDays(day, 2 * saves), std::int64_t(40000) * 100);
    actAsBranch();
    fetchAndMerge();
    actAsHeadOffice();
    TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
    const std::vector<Line> held = linesOf("T:\\XOTR\\");
    EXPECT_EQ(linesOf("C:\\XOTR\\"), held);
    std::multiset<std::string> texts, expectedTexts = {"Sarg", "Friedhof", "Zeitung"};
    for (int i = 1; i <= saves; ++i) expectedTexts.insert("Posten " + std::to_string(i));
    for (const auto& l : held) texts.insert(l.text);
    EXPECT_EQ(texts, expectedTexts);
    expectBothOfficesHold(held, 900 + 200 + 60 + items);
    for (const char* office : {"T:\\XOTR\\", "C:\\XOTR\\"}) {
        std::set<std::string> kept;  // the saves of the statement the history holds
        for (const auto& r : records(std::string(office) + "abschnit"))
            if (r.back().num() < 500 && rTrim(r[r.size() - 4].str()) == exchange::sectionKeyText(double(K), "3"))
                kept.insert(r[r.size() - 3].str());
        EXPECT_EQ(kept.size(), within) << office;
    }
    expectUnchangedWhenMergedAgain(held);
}

}  // namespace
}  // namespace qvrx
