// One section saved at several offices, as sequences of saves and exchanges at four offices: lines
// alike typed at several offices stand all, renumbered after the section's lines, and a copy
// removed later takes one copy away everywhere; a line typed under a removed line's row number is
// no change of it; saves made in one second at three offices are each taken against the save its
// writer held; a save that arrives more than thirty days late ends alike everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "exchange/offices_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {
// Kept apart from the names of the other tests built with this one.
namespace linecopies {

using testing::LineRow;

// One step of a sequence: an office's statement save at second `second` (the office types
// `typed` after the lines it holds, removes one line alike `removed` and changes one line alike
// `changed.first` into `changed.second`, when given), or a move of the exchange.
struct Step {
    enum Kind { Type, HandOver, Fetch, Distribute, Round } kind = Type;
    int office = 0, second = 0;
    std::vector<LineRow> typed;
    std::optional<LineRow> removed;
    std::optional<std::pair<LineRow, LineRow>> changed;
    int day = 0;  // days after the first
};

Step type(int office, int second, std::vector<LineRow> typed) { return {Step::Type, office, second, std::move(typed), {}, {}}; }
Step removeOne(int office, int second, LineRow line) { return {Step::Type, office, second, {}, line, {}}; }
Step change(int office, int second, LineRow from, LineRow to) { return {Step::Type, office, second, {}, {}, std::pair{from, to}}; }
Step handOver(int branch) { return {Step::HandOver, branch}; }  // the branch's exchange, and the head office's intake
Step distribution() { return {Step::Distribute}; }
Step fetch(int branch) { return {Step::Fetch, branch}; }  // the branch's exchange after a distribution
Step everyoneExchanges() { return {Step::Round}; }
Step onDay(int day, Step s) {
    s.day = day;
    return s;
}

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    std::set<std::string> logged = {};  // every office's conflict log, its users left out
    // The lines every office ends with, where not every line typed stands (lines alike typed in
    // saves whose writers' lines held are not known count once).
    std::optional<std::vector<LineRow>> outcome = {};
};

// What the statement holds before a sequence: one save every office has seen (`common`); nothing,
// and no save of it anywhere (a case whose statement nobody has typed yet); or the lines every
// office holds stored without a save (typed before saves were stamped).
enum class Start { CommonSave, NewSection, StoredUnsaved };

class LineCopiesTest : public testing::OfficesTest {
protected:
    // Every branch hands its tables over and the head office takes them in; the head office
    // distributes, and every branch fetches and merges: each office has seen every save.
    void exchangeRound() {
        for (int b = 1; b < kOffices; ++b) {
            ASSERT_TRUE(branchExchange(b));
            headIntake(b);
        }
        distribute();
        for (int b = 1; b < kOffices; ++b) ASSERT_TRUE(branchExchange(b));
    }

    void typeLines(const Step& s) {
        std::vector<LineRow> rows = linesAt(s.office)["3"];
        for (const auto& gone : {s.removed, s.changed ? std::optional<LineRow>(s.changed->first) : std::nullopt}) {
            if (!gone) continue;
            const auto it = std::find(rows.begin(), rows.end(), *gone);
            ASSERT_NE(it, rows.end()) << gone->text;
            if (s.changed && *gone == s.changed->first) *it = s.changed->second;
            else rows.erase(it);
        }
        rows.insert(rows.end(), s.typed.begin(), s.typed.end());
        actAs(s.office);
        statementSave(rows);
    }

    // All offices start from one save of the statement every office has seen (`common`); the
    // sequence's steps; two rounds of the exchange. Every office holds then the common lines,
    // every line typed, less every line removed, with every change made, in one order; their
    // amounts add up to the sum of those; nothing is logged (no line was lost).
    void runSequence(const Sequence& c, const std::vector<LineRow>& common, Start start = Start::CommonSave) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        setClock(1);
        std::vector<LineRow> expected = common;
        if (start == Start::CommonSave) {
            actAs(0);
            statementSave(common);
            exchangeRound();
        } else if (start == Start::NewSection) {
            for (int o = 0; o < kOffices; ++o) dropStoredStatement(o);
            expected.clear();
        } else {
            expected = linesAt(0)["3"];
        }
        std::map<std::string, LineRow> became;  // a line's text -> the line a change made of it
        int day = 0;
        auto at = [&](int second) { clock::setFake(addDays(firstDay(), day), std::int64_t(36000 + second) * 100); };
        for (const auto& s : c.steps) {
            switch (s.kind) {
            case Step::Type:
                day = s.day;
                at(s.second);
                typeLines(s);
                expected.insert(expected.end(), s.typed.begin(), s.typed.end());
                if (s.removed) expected.erase(std::find(expected.begin(), expected.end(), *s.removed));
                if (s.changed) {
                    // A line an earlier save changed elsewhere: this later change stands.
                    auto it = std::find(expected.begin(), expected.end(), s.changed->first);
                    if (it == expected.end()) it = std::find(expected.begin(), expected.end(), became[s.changed->first.text]);
                    // A line removed by an earlier save elsewhere: the later change stands as a line.
                    if (it == expected.end()) expected.push_back(s.changed->second);
                    else *it = s.changed->second;
                    became[s.changed->first.text] = s.changed->second;
                }
                break;
            case Step::HandOver:
                ASSERT_TRUE(branchExchange(s.office));
                headIntake(s.office);
                break;
            case Step::Distribute: distribute(); break;
            case Step::Fetch: ASSERT_TRUE(branchExchange(s.office)); break;
            case Step::Round: exchangeRound(); break;
            }
        }
        at(3000);
        exchangeRound();
        exchangeRound();
        if (c.outcome) expected = *c.outcome;
        double sum = 0;
        for (const auto& l : expected) sum += l.amount;
        auto sorted = [](std::vector<LineRow> rows) {
            std::sort(rows.begin(), rows.end(),
                      [](const LineRow& a, const LineRow& b) { return std::tie(a.text, a.amount) < std::tie(b.text, b.amount); });
            return rows;
        };
        std::vector<LineRow> first;
        for (int o = 0; o < kOffices; ++o) {
            SCOPED_TRACE(codeOf(o));
            const std::vector<LineRow> held = linesAt(o)["3"];
            EXPECT_EQ(sorted(held), sorted(expected)) << describe(held);
            double stored = 0;
            for (const auto& l : held) stored += l.amount;
            EXPECT_DOUBLE_EQ(stored, sum);
            if (o == 0) first = held;
            EXPECT_EQ(held, first) << describe(held);
            EXPECT_EQ(conflictsAt(o), c.logged);
        }
    }

    // The statement's stored lines of the order at an office taken away, as if never typed (no
    // save of them anywhere).
    void dropStoredStatement(int office) {
        actAs(office);
        table::Table& t = use(5, "auftr");
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.get("AUFTRNR").numOr(0) != testing::kLineOrder || t.get("RN").strOr() != "3") continue;
            ASSERT_TRUE(t.lock(r));
            t.deleteRecord();
            t.unlock(r);
        }
        t.commit();
        table::areas().close(5);
        ASSERT_TRUE(linesAt(office)["3"].empty());
    }

    // The day of setClock.
    Date firstDay() const {
        const Date d = makeDate(2025, 3, 3);
        EXPECT_EQ(dtoc(d), clockDate());
        return d;
    }

    static std::string describe(const std::vector<LineRow>& rows) {
        std::string out;
        for (const auto& l : rows) out += (out.empty() ? "" : " / ") + l.text;
        return out;
    }
};

const LineRow flowers{"Blumenschmuck", 50}, paper{"Zeitung", 60}, cemetery{"Friedhof", 200};

TEST_F(LineCopiesTest, LinesAlikeTypedAtSeveralOfficesStandAllAtEveryOffice) {
    const Sequence sequences[] = {
        {"the same line at two offices", {type(2, 5, {flowers}), type(3, 6, {flowers})}},
        {"the same line at two offices, the later one first", {type(3, 5, {flowers}), type(2, 6, {flowers})}},
        {"the same line twice at one office and once at another", {type(2, 5, {flowers, flowers}), type(3, 6, {flowers})}},
        {"the same line at three offices", {type(0, 4, {flowers}), type(2, 5, {flowers}), type(3, 6, {flowers})}},
        {"a line alike one every office holds, typed at two offices", {type(0, 5, {paper}), type(2, 6, {paper})}},
        {"one copy removed at one office afterwards",
         {type(2, 5, {flowers}), type(3, 6, {flowers}), everyoneExchanges(), removeOne(2, 20, flowers)}},
        {"one copy removed while another office types a third",
         {type(2, 5, {flowers}), type(3, 6, {flowers}), everyoneExchanges(), removeOne(1, 20, flowers), type(3, 21, {flowers})}},
    };
    for (const auto& c : sequences) runSequence(c, {cemetery, paper});
}

// Nobody has typed the statement yet: each office's first save of it says that its writer held no
// line, and every copy typed stands at every office. Where the offices hold lines stored without
// a save, a first save's lines held are not known, and lines alike typed in such saves count once.
TEST_F(LineCopiesTest, LinesAlikeTypedInFirstSavesOfASectionStandAllAtEveryOffice) {
    const LineRow candle{"Kerze", 12};
    const Sequence sequences[] = {
        {"first saves at two offices", {type(2, 5, {flowers}), type(3, 6, {flowers})}},
        {"first saves at two offices, the later one first", {type(3, 5, {flowers}), type(2, 6, {flowers})}},
        {"first saves at two offices, the later one handed over and fetched first",
         {type(2, 5, {flowers}), type(3, 6, {flowers}), handOver(3), distribution(), fetch(2), fetch(1)}},
        {"first saves at three offices", {type(0, 4, {flowers}), type(2, 5, {flowers}), type(3, 6, {flowers})}},
        {"a first save with two lines and another with one alike",
         {type(2, 5, {flowers, candle}), type(3, 6, {flowers})}},
        {"one office's first save and another office's later save",
         {type(1, 4, {candle}), type(1, 5, {flowers}), type(2, 6, {flowers})}},
        {"a first save and a later save made after fetching it",
         {type(2, 5, {flowers}), handOver(2), distribution(), fetch(3), type(3, 7, {flowers})}},
    };
    for (const auto& c : sequences) runSequence(c, {}, Start::NewSection);
    const std::vector<LineRow> stored = {cemetery, flowers};  // the fixture's line, one copy typed
    const Sequence unknown[] = {
        {"first saves at two offices holding lines stored without a save",
         {type(2, 5, {flowers}), type(3, 6, {flowers})}, {}, stored},
        {"the same, the later one first", {type(3, 5, {flowers}), type(2, 6, {flowers})}, {}, stored},
    };
    for (const auto& c : unknown) runSequence(c, {}, Start::StoredUnsaved);
}

// GE removes a line; DU, having fetched that, types a line, which takes the row number the removed
// line had; E, having fetched neither, changes the removed line. DU's line was added, not put in
// place of the removed one: it stands beside E's change at every office, and nothing is lost.
TEST_F(LineCopiesTest, ALineTypedUnderARemovedLinesRowNumberIsNoChangeOfIt) {
    const LineRow candle{"Kerze", 12};
    const Sequence sequences[] = {
        {"typed after the removal was fetched",
         {removeOne(3, 5, paper), handOver(3), distribution(), fetch(2), type(2, 7, {candle}),
          change(1, 9, paper, {"Zeitung E", 65})}},
        {"typed after the removal was fetched, the change before it",
         {removeOne(3, 5, paper), handOver(3), distribution(), fetch(2), change(1, 6, paper, {"Zeitung E", 65}),
          type(2, 7, {candle})}},
    };
    for (const auto& c : sequences) runSequence(c, {cemetery, paper});
}

// Three offices save the statement in one second; each writer's next save is taken at every
// office against the save it held, whichever of the three that was and whatever it had seen of
// the other two.
TEST_F(LineCopiesTest, ThreeOfficesSavingOneSectionInOneSecondAreToldApartByOffice) {
    const LineRow wreath{"Kranz", 80}, urn{"Urne", 300}, candle{"Kerze", 12}, bearers{"Träger", 150}, card{"Karte", 5};
    const Sequence sequences[] = {
        {"each saves again having seen only its own",
         {type(0, 5, {wreath}), type(2, 5, {urn}), type(3, 5, {candle}), type(2, 7, {bearers}), type(3, 8, {card})}},
        {"one saves again having seen one of the others",
         {type(0, 5, {wreath}), type(2, 5, {urn}), type(3, 5, {candle}), handOver(2), type(0, 7, {bearers}),
          type(3, 8, {card})}},
        {"one saves again having seen both others",
         {type(0, 5, {wreath}), type(2, 5, {urn}), type(3, 5, {candle}), handOver(2), handOver(3), type(0, 7, {bearers}),
          distribution(), fetch(1), type(1, 8, {card})}},
        {"a branch saves again having fetched the head office's save only",
         {type(0, 5, {wreath}), type(2, 5, {urn}), type(3, 5, {candle}), distribution(), fetch(3), type(3, 7, {bearers}),
          type(2, 8, {card})}},
        {"changes saved again in the same second's wake",
         {change(0, 5, paper, wreath), type(2, 5, {urn}), change(3, 5, cemetery, candle), handOver(3),
          change(0, 7, wreath, bearers), type(2, 8, {card})}},
    };
    for (const auto& c : sequences) runSequence(c, {cemetery, paper});
}

// A branch saves the statement and stays away for weeks while the other offices go on saving and
// exchanging; its save reaches them more than thirty days after newer saves of the section, which
// they have folded into its start by then.
TEST_F(LineCopiesTest, ASaveMoreThanThirtyDaysLateEndsAlikeAtEveryOffice) {
    const LineRow candle{"Kerze", 12}, card{"Karte", 5};
    auto awayRound = [] {  // every office but GE
        return std::vector<Step>{handOver(1), handOver(2), distribution(), fetch(1), fetch(2)};
    };
    struct Away {
        const char* name;
        std::vector<Step> atGE;  // GE's saves on day 1
        std::set<std::string> logged = {};  // a change of the head office's on day 2 when given
    };
    const Away cases[] = {
        {"a line typed", {onDay(1, type(3, 0, {candle}))}},
        {"two lines typed, one removed", {onDay(1, type(3, 0, {candle, card})), onDay(1, removeOne(3, 5, paper))}},
        {"a line changed that the head office changed the next day",
         {onDay(1, change(3, 0, paper, {"Zeitung GE", 70}))},
         {"auftr;0123456;Abschnitt 3;1 Zeile: Zeitung E;1;" + dtoc(addDays(firstDay(), 2)) + ";10:00:30;1 Zeile: Zeitung GE;" + sys(3) + ";" +
          dtoc(addDays(firstDay(), 1)) + ";10:00:00"}},
    };
    for (const auto& c : cases) {
        Sequence seq{c.name, c.atGE, c.logged};
        if (c.logged.size()) seq.steps.push_back(onDay(2, change(0, 30, paper, {"Zeitung E", 65})));
        for (int day = 2; day <= 44; day += 6) {
            seq.steps.push_back(onDay(day, type(day % 4 == 0 ? 0 : 2, 0, {{"Posten " + std::to_string(day), double(day)}})));
            for (const auto& s : awayRound()) seq.steps.push_back(s);
        }
        runSequence(seq, {cemetery, paper});
    }
}

}  // namespace linecopies
}  // namespace
}  // namespace qvrx
