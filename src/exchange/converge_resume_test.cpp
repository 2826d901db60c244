// A start-up merge broken off and taken up again at a later start, with saves of the branch
// between the two: the merge taken up again decides what an unbroken one would have, and every
// loss it decides stands on the deciding office's conflict screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/conflictlog.h"
#include "exchange/merge_detail.h"
#include "exchange/resume_testhelper.h"
#include "exchange/sectionhistory.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/os/files.h"

namespace qvrx {
namespace {

using testing::LineRow;

std::string shown(const Value& v) {
    if (v.isString()) return "\"" + v.str() + "\"";
    if (v.isNil()) return "NIL";
    return std::to_string(v.numOr(0));
}

// What every office ends with: each table's rows and the conflict log's lines.
struct EndState {
    std::vector<std::vector<std::vector<Value>>> tables;
    std::vector<std::set<std::string>> logs;
};

class ResumeTest : public testing::ResumeOfficesTest {
protected:
    // The first end of a run of cases is the merge's that was never broken off; every later end
    // holds the same conflict-log lines at every office and the same rows, field by field.
    void expectAsUnbroken(const EndState& end, std::optional<EndState>& unbroken) {
        if (!unbroken) {
            unbroken = end;
            return;
        }
        for (int o = 0; o < kOffices; ++o) EXPECT_EQ(end.logs[std::size_t(o)], unbroken->logs[std::size_t(o)]) << codeOf(o);
        ASSERT_EQ(end.tables.size(), unbroken->tables.size());
        for (std::size_t t = 0; t < end.tables.size(); ++t) {
            ASSERT_EQ(end.tables[t].size(), unbroken->tables[t].size());
            for (std::size_t r = 0; r < end.tables[t].size(); ++r)
                for (std::size_t f = 0; f < end.tables[t][r].size(); ++f)
                    EXPECT_TRUE(end.tables[t][r][f].identical(unbroken->tables[t][r][f])) << "Tabelle " << t << " Satz " << r + 1 << " Feld " << f + 1 << ": " << shown(end.tables[t][r][f]) << " / " << shown(unbroken->tables[t][r][f]);
        }
    }
    std::vector<testing::ShownDecision> screenAt(int o) {
        actAs(o);
        return testing::decisionsShown(exchange::dataDirectory() + std::string(exchange::kConflictLogName));
    }
    std::string logAt(int o) {
        actAs(o);
        return exchange::dataDirectory() + std::string(exchange::kConflictLogName);
    }
    // Every office holds the same rows of every table as the head office.
    void expectSameRowsEverywhere() {
        for (const char* table : {"best", "vv", "vers", "auftr"}) {
            const auto head = tableAt(0, table);
            for (int o = 1; o < kOffices; ++o) {
                const auto other = tableAt(o, table);
                ASSERT_EQ(other.size(), head.size()) << table << " " << codeOf(o);
                for (std::size_t r = 0; r < head.size(); ++r)
                    for (std::size_t f = 0; f < head[r].size(); ++f)
                        EXPECT_TRUE(head[r][f].identical(other[r][f]))
                            << table << " Satz " << r + 1 << " Feld " << f + 1 << " " << codeOf(o);
            }
        }
    }
};

// The head office adds a wreath to section I of the invoice and distributes; branch E's start
// breaks its merge off inside that send (after each number of triples the set holds); then a user
// at E, who may not have seen the wreath yet, changes section II of the same invoice (the grave
// 500 -> 650); then E starts again, the merge is taken up again, and all offices exchange. E's
// save never removed the wreath: it stands at every office beside E's grave. Where every office
// held the invoice as the head office saved it before (its sections stamped everywhere), both
// saves started from it, so section II holds E's grave alone and nothing was lost; from the
// sections as first stored, E's save may have been made on no stamp and its grave counts as a
// line added. Every office ends with the same rows, and whatever an office let go stands on its
// conflict screen.
TEST_F(ResumeTest, AMergeBrokenOffInsideAnInvoiceSendThenAnEditOfTheInvoiceKeepsTheHeadOfficesNewLine) {
    const std::vector<LineRow> first = {{"Sarg", 900}, {"Urne", 300}}, third = {{"Blumen", 80}};
    for (bool sharedFirst : {true, false})
        for (int cut = 1; cut <= 7; ++cut) {
            SCOPED_TRACE(std::string(sharedFirst ? "Rechnung überall gespeichert, " : "") + "Mischen nach " +
                         std::to_string(cut) + " Tripeln abgebrochen");
            TearDown();
            SetUp();
            actAs(0);
            if (sharedFirst) {
                setClock(1);
                invoiceSave(first, {{"Grab", 500}}, third);
                exchangeAll();
                actAs(0);
            }
            setClock(10);
            std::vector<LineRow> withWreath = first;
            withWreath.push_back({"Kranz", 90});
            invoiceSave(withWreath, {{"Grab", 500}}, third);
            distribute();
            ASSERT_TRUE(startBrokenOff(1, cut));
            // A user at E edits the invoice as E holds it now.
            setClock(15);
            actAs(1);
            const auto held = linesAt(1);
            invoiceSave(held.at("0"), {{"Grab", 650}}, held.at("A"));
            nextStart(1);
            exchangeAll();
            expectSameRowsEverywhere();
            for (int o = 0; o < kOffices; ++o) {
                const auto lines = linesAt(o);
                EXPECT_EQ(lines.at("0"), withWreath) << codeOf(o);
                const auto& second = lines.at("2");
                if (sharedFirst) EXPECT_EQ(second, (std::vector<LineRow>{{"Grab", 650}})) << codeOf(o);
                else EXPECT_EQ(std::count(second.begin(), second.end(), LineRow{"Grab", 650}), 1) << codeOf(o);
                EXPECT_EQ(lines.at("A"), third) << codeOf(o);
                if (sharedFirst)
                    for (const auto& d : screenAt(o)) ADD_FAILURE() << codeOf(o) << ": " << testing::describeShown(d);
                EXPECT_EQ(testing::lostValueNotShown(logAt(o)).value_or("alles gezeigt"), "alles gezeigt") << codeOf(o);
            }
        }
}

// One office types an occupation; another changes it twice a second apart ("Berg", then "Cramer":
// two triples of one writer in one set) and its set reaches the first office, whose merge is broken
// off after each number of the set's triples and done again: E's start-up merge of the head
// office's distribution, or the head office's intake of E's hand-over. Then all offices exchange.
// The office that held "Abel" and let it go to the writer's last change shows "Abel" lost against
// "Cramer" on its conflict screen, decided there, and every office ends with the rows and the
// conflict-log lines of the merge that was never broken off.
TEST_F(ResumeTest, AMergeBrokenOffBetweenOneWritersTwoChangesShowsTheLossWhereItWasDecided) {
    struct Case {
        const char* name;
        int holder, writer;  // the office that typed "Abel" and merges, the office that changed twice
    };
    const Case cases[] = {{"Abholung in E", 1, 0}, {"Übernahme im Hauptbüro", 0, 1}};
    for (const Case& c : cases) {
        std::optional<EndState> unbroken;
        for (int cut = 0; cut <= 3; ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", Mischen nach " + std::to_string(cut) + " Tripeln abgebrochen");
            TearDown();
            SetUp();
            actAs(c.holder);
            setClock(1);
            caseSave(0, "BERUF", "Abel");
            actAs(c.writer);
            setClock(2);
            caseSave(0, "BERUF", "Berg");
            setClock(3);
            caseSave(0, "BERUF", "Cramer");
            if (c.writer == 0) {
                distribute();
                ASSERT_TRUE(branchExchange(c.holder, false, false, cut));
            } else {
                ASSERT_TRUE(branchExchange(c.writer));
                if (cut > 0) intakeBrokenOff(c.writer, cut);
                else headIntake(c.writer);
            }
            const std::string holderCode = exchange::officeCode(sys(c.holder)), writerCode = exchange::officeCode(sys(c.writer));
            const auto shown = screenAt(c.holder);
            EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                    [&](const testing::ShownDecision& d) {
                                        return d.subject == "Fall 123456" && d.field == "BERUF" && d.decidedBy == holderCode &&
                                               d.kept.value == "Cramer" && d.kept.office == writerCode &&
                                               d.kept.time == "10:00:03" && d.lost.value == "Abel" &&
                                               d.lost.office == holderCode && d.lost.time == "10:00:01";
                                    }),
                      1);
            exchangeAll();
            expectSameRowsEverywhere();
            EndState end;
            for (int o = 0; o < kOffices; ++o) {
                EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), "Cramer") << codeOf(o);
                EXPECT_EQ(testing::lostValueNotShown(logAt(o)).value_or("alles gezeigt"), "alles gezeigt") << codeOf(o);
                end.logs.push_back(conflictsAt(o));
            }
            for (const char* table : {"best", "vv", "vers", "auftr"}) end.tables.push_back(tableAt(1, table));
            expectAsUnbroken(end, unbroken);
        }
    }
}

// As above, E's merge broken off between the head office's two changes, but before E starts again
// a second workstation of E saves the occupation "Dorn", seeing the head office's first change.
// E's save is the latest and stands everywhere; the head office's last change "Cramer" was never
// seen at E and stands lost against it, and E's "Abel", which waited for the head office's last
// change when the merge broke off, is logged lost against the value that held it off in the merge
// done again: each on E's conflict screen, decided at E; every office ends alike.
TEST_F(ResumeTest, ASaveBetweenTheBrokenMergeAndItsResumptionKeepsEveryLossOnTheScreen) {
    actAs(1);
    setClock(1);
    caseSave(0, "BERUF", "Abel");
    actAs(0);
    setClock(2);
    caseSave(0, "BERUF", "Berg");
    setClock(3);
    caseSave(0, "BERUF", "Cramer");
    distribute();
    ASSERT_TRUE(startBrokenOff(1, 1));
    EXPECT_EQ(fieldAt(1, "best", 0, "BERUF"), "Berg");
    actAs(1);
    setClock(15);
    caseSave(0, "BERUF", "Dorn");
    nextStart(1);
    exchangeAll();
    expectSameRowsEverywhere();
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), "Dorn") << codeOf(o);
        EXPECT_EQ(testing::lostValueNotShown(logAt(o)).value_or("alles gezeigt"), "alles gezeigt") << codeOf(o);
    }
    const auto shown = screenAt(1);
    for (const char* lost : {"Abel", "Cramer"})
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [&](const testing::ShownDecision& d) {
                                    return d.subject == "Fall 123456" && d.field == "BERUF" && d.decidedBy == "E" &&
                                           d.kept.value == "Dorn" && d.kept.office == "E" && d.kept.time == "10:00:15" &&
                                           d.lost.value == lost;
                                }),
                  1)
            << lost;
}

// The program killed in the middle of E's start-up merge (after each number of the set's triples),
// the files as they stood on disk then, and E started again: the head office's two payments and its
// occupation changed twice meet E's own payment and occupation. Every office ends with the rows and
// the conflict-log lines of the merge never killed, each payment counted once.
TEST_F(ResumeTest, AMergeKilledAtAnyTripleEndsAsTheMergeNeverKilled) {
    std::optional<EndState> unbroken;
    for (int cut = 0; cut <= 10; ++cut) {
        SCOPED_TRACE("Programm nach " + std::to_string(cut) + " Tripeln abgebrochen");
        TearDown();
        SetUp();
        actAs(1);
        setClock(1);
        caseSave(0, "BERUF", "Abel");
        postPayments({{0, 50, 25, ""}});
        actAs(0);
        setClock(2);
        caseSave(0, "BERUF", "Berg");
        postPayments({{0, 100, 50, ""}});
        setClock(3);
        caseSave(0, "BERUF", "Cramer");
        postPayments({{0, 30, 15, ""}});
        invoiceSave({{"Sarg", 900}, {"Kranz", 90}}, {{"Grab", 500}}, {{"Blumen", 80}});
        distribute();
        if (cut > 0) ASSERT_TRUE(startKilled(1, cut));
        else ASSERT_TRUE(branchExchange(1));
        nextStart(1);
        exchangeAll();
        expectSameRowsEverywhere();
        EndState end;
        for (int o = 0; o < kOffices; ++o) {
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), 180) << codeOf(o);
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETREU"), 90) << codeOf(o);
            EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), "Cramer") << codeOf(o);
            EXPECT_EQ(testing::lostValueNotShown(logAt(o)).value_or("alles gezeigt"), "alles gezeigt") << codeOf(o);
            end.logs.push_back(conflictsAt(o));
        }
        for (const char* table : {"best", "vv", "vers", "auftr"}) end.tables.push_back(tableAt(1, table));
        expectAsUnbroken(end, unbroken);
    }
}

// The head office saves a case and its invoice twice (sections I, II and III) and distributes;
// branch E's start-up merge is killed between the stamp store's write and the section history's
// after a step, at each such moment one after the other: E's data directory is left as the files
// stood then, and E starts again. Whichever moment the kill hit (the history's write may wait for
// the step that decides the sections it entered, and is then made first), E ends with the rows and
// the conflict-log lines of the merge never killed: no stamp is noted for a save the history on the
// disk lacks.
TEST_F(ResumeTest, AMergeKilledBetweenItsStoreAndHistoryWritesEndsAsTheMergeNeverKilled) {
    // The second save on the same day, and beyond the history's horizon (the first folded then).
    for (const int daysLater : {0, exchange::SectionHistory::kHorizonDays + 10}) {
        SCOPED_TRACE("zweite Speicherung " + std::to_string(daysLater) + " Tage später");
        std::optional<EndState> unbroken;
        int kills = 0;
        for (int cut = 0;; ++cut) {
            SCOPED_TRACE("Programm beim " + std::to_string(cut) + ". Schreiben abgebrochen");
            TearDown();
            SetUp();
            actAs(0);
            setClock(1);
            caseSave(0, "BERUF", "Abel");
            invoiceSave({{"Sarg", 900}}, {{"Grab", 500}}, {});
            setClock(2);
            if (daysLater > 0) clock::setFake(addDays(clock::today(), daysLater), std::int64_t(10 * 3600) * 100);
            invoiceSave({{"Sarg", 900}, {"Kranz", 90}}, {{"Grab", 650}}, {{"Blumen", 80}});
            distribute();
            actAs(1);
            ASSERT_EQ(startupExchange("O"), "L");
            const std::filesystem::path dir = dataDir(1), kept = dir.parent_path() / "killed-copy";
            int writes = 0;
            exchange::betweenDecidedWrites = [&] {
                if (++writes != cut) return;
                std::filesystem::remove_all(kept);
                std::filesystem::copy(dir, kept, std::filesystem::copy_options::recursive);
                throw std::runtime_error("Programm abgebrochen");
            };
            nextStart(1);
            exchange::betweenDecidedWrites = nullptr;
            if (cut > 0 && !std::filesystem::exists(kept)) break;  // fewer writes than the cut
            if (cut > 0) {
                ++kills;
                std::filesystem::remove_all(dir);
                std::filesystem::rename(kept, dir);
                nextStart(1);
            }
            EndState end;
            for (const char* table : {"best", "vv", "auftr"}) end.tables.push_back(tableAt(1, table));
            end.logs.assign(std::size_t(kOffices), {});
            end.logs[1] = conflictsAt(1);
            ASSERT_NO_FATAL_FAILURE(expectAsUnbroken(end, unbroken));
            if (HasFailure()) break;
        }
        EXPECT_GT(kills, 3);
        ASSERT_TRUE(unbroken);
        // The merge never killed took the second save of the invoice in.
        const auto& lines = unbroken->tables[2];
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::vector<Value>& row) {
            return std::any_of(row.begin(), row.end(), [](const Value& v) { return v.isString() && v.str().find("Kranz") != std::string::npos; });
        }));
    }
}

// The losses waiting for a writer's last change, as a merge broken off keeps them for the merge of
// the same folder done again: every kind of value comes back as it was (texts with the log's
// separator and escape in them, numbers, dates, logical values, memo texts, none), the losses of
// another folder's merge wait for that merge, and a merge done whole takes only its own off.
class WaitingLossesTest : public testing::ExchangeTest {};

TEST_F(WaitingLossesTest, ALossWaitingComesBackAsItWasForTheMergeOfTheSameFolder) {
    using exchange::merging::Decider;
    actAsBranch();
    const std::string to = "C:\\XOTR\\", from = "C:\\XOTR\\OB\\", other = "T:\\XOTR\\DU\\";
    const std::vector<std::pair<const char*, Value>> values = {
        {"Text mit ; und \\ darin", Value("Berg; Abel \\ Cramer  ")},
        {"Zahl", Value(1234.5)},
        {"Datum", Value(makeDate(2025, 3, 1))},
        {"Wahrheitswert", Value(true)},
        {"Notiz", Value::memo("Zeile 1\r\nZeile 2")},
        {"nichts", Value()},
    };
    Decider kept, otherFolder;
    int n = 0;
    for (const auto& [name, v] : values) {
        const exchange::Stamp s{"20250303", "10:00:0" + std::to_string(n), 19, "Meier"};
        kept.pending[{1, "0123456", "FELD" + std::to_string(n)}] = Decider::Loss{s, v};
        ++n;
    }
    otherFolder.pending[{18, "AOK01", "NAME1"}] = Decider::Loss{exchange::Stamp{"20250303", "10:00:09", 1, ""}, Value("Alt")};
    exchange::merging::keepWaitingLosses(other, to, otherFolder);
    exchange::merging::keepWaitingLosses(from, to, kept);
    Decider back;
    exchange::merging::takeUpWaitingLosses(from, to, back);
    ASSERT_EQ(back.pending.size(), values.size());
    n = 0;
    for (const auto& [name, v] : values) {
        SCOPED_TRACE(name);
        const auto it = back.pending.find({1, "0123456", "FELD" + std::to_string(n)});
        ASSERT_NE(it, back.pending.end());
        EXPECT_TRUE(it->second.value.identical(v));
        EXPECT_EQ(it->second.value.isMemo(), v.isMemo());
        EXPECT_EQ(it->second.stamp.moment(), "2025030310:00:0" + std::to_string(n));
        EXPECT_EQ(it->second.stamp.system, 19);
        EXPECT_EQ(it->second.stamp.user, "Meier");
        ++n;
    }
    // The merge of this folder done whole: the other folder's loss still waits.
    exchange::merging::dropWaitingLosses(from, to);
    Decider afterDrop, ofOther;
    exchange::merging::takeUpWaitingLosses(from, to, afterDrop);
    exchange::merging::takeUpWaitingLosses(other, to, ofOther);
    EXPECT_TRUE(afterDrop.pending.empty());
    ASSERT_EQ(ofOther.pending.size(), 1u);
    EXPECT_TRUE(ofOther.pending.begin()->second.value.identical(Value("Alt")));
    exchange::merging::dropWaitingLosses(other, to);
    EXPECT_FALSE(os::exists(to + "TTFL\\MISCHEN.TXT"));
}

}  // namespace
}  // namespace qvrx
