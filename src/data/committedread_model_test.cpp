// Committed reads beside racing saves, as a randomized model: two colleagues save money to their
// own orders again and again (an invoice line of +x, in place or superseded and appended anew,
// and a payment of x, in one write step each time, committed or given up), each write and each
// end placed at a chosen point of a list's pass (before it, after the journals were read, between
// its two tables, before its check). Every balance a list proves is 100.00: the state of a save
// is shown whole or not at all, however the saves' writes and ends fall among the passes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/committedread.h"
#include "data/committedread_testhelper.h"
#include "data/data_testhelper.h"
#include "data/modelrun_testhelper.h"
#include "platform/table/workareas.h"

namespace qvrx::data {
namespace {

using qvrx::testing::Desk;

enum class Act { Begin, Raise, Supersede, Append, Pay, Commit, GiveUp };
enum class When { BeforePass, AtJournalsRead, BetweenTables, AtRecordsRead };

struct Step {
    int desk;
    Act act;
    When when;
    double amount;  // the save's x, taken when it begins
    bool read;      // a list is read after this step (the steps since the last read act in its pass)
};

std::string describe(const Step& s) {
    static const char* const acts[] = {"beginnt", "erhöht die Rechnung", "ersetzt die Rechnungszeile",
                                       "hängt die neue Zeile an", "bucht die Zahlung", "speichert", "gibt auf"};
    static const char* const whens[] = {"vor der Liste", "nach dem Lesen der Journale", "zwischen den Tabellen",
                                        "vor der Prüfung"};
    return "Arbeitsplatz " + std::to_string(s.desk + 1) + " " + acts[int(s.act)] + " (" +
           std::to_string(int(s.amount)) + ") " + whens[int(s.when)] + (s.read ? ", dann die Liste" : "");
}

// What a colleague's save has done so far.
struct Save {
    bool underway = false, invoiced = false, paid = false;
    double amount = 0;
    std::optional<double> toAppend;  // a superseded line's new amount, not appended yet
};

class CommittedReadModelTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        money.folder = xotr();
        money.make(2);
        passes = 0;
        previousHook_ = setCommittedReadHook([this](CommittedReadPoint point) {
            if (point == CommittedReadPoint::JournalsRead) ++passes;
            if (passes != 1) return;
            fireAt(point == CommittedReadPoint::JournalsRead ? When::AtJournalsRead : When::AtRecordsRead);
        });
    }
    void TearDown() override {
        setCommittedReadHook(previousHook_);
        table::areas().closeAll();
        DriveCTest::TearDown();
    }

    // Plays the steps on fresh tables; what went wrong, or nothing.
    std::optional<std::string> play(const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        std::optional<std::string> wrong;
        {
            auto invoices = money.open(money.invoices(), money.invoiceIndex());
            auto payments = money.open(money.payments(), money.paymentIndex());
            Desk desks[2];
            desks_ = desks;
            saves_[0] = saves_[1] = Save{};
            for (std::size_t i = 0; i < steps.size() && !wrong; ++i) {
                pending.push_back(&steps[i]);
                if (!steps[i].read && i + 1 < steps.size()) continue;
                passes = 0;
                fireAt(When::BeforePass);
                std::map<double, double> balances;
                const bool read = qvrx::testing::committedBalances(*invoices, *payments, balances, [&] {
                    if (passes == 1) fireAt(When::BetweenTables);
                });
                pending.clear();
                if (!read)
                    wrong = "Schritt " + std::to_string(i + 1) + ": nicht gelesen";
                else if (balances != std::map<double, double>{{1, 100}, {2, 100}})
                    wrong = "Schritt " + std::to_string(i + 1) + ": Saldo " + std::to_string(balances[1]) + " / " +
                            std::to_string(balances[2]) + " statt 100 / 100";
            }
            for (int d = 0; d < 2; ++d) money.end(desks[d], true);
            desks_ = nullptr;
        }
        return wrong;
    }

    qvrx::testing::MoneyTables money;
    int passes = 0;
    // The steps since the last list, each acted at its point of the next list's first pass.
    std::vector<const Step*> pending;

private:
    void fireAt(When when) {
        for (const Step* s : pending)
            if (s->when == when) fire(*s);
        // What was written before settles, as between saves at an office.
        money.age();
    }
    // A step's act, by its desk, where the save's state allows it (else nothing).
    void fire(const Step& s) {
        Desk& desk = desks_[s.desk];
        Save& save = saves_[s.desk];
        const double nr = s.desk + 1;
        switch (s.act) {
            case Act::Begin:
                if (save.underway) return;
                money.begin(desk);
                save = Save{true, false, false, s.amount, std::nullopt};
                return;
            case Act::Raise:
                if (!save.underway || save.invoiced || save.toAppend) return;
                desk.run([&] { money.raiseInvoice(desk, nr, save.amount); });
                save.invoiced = true;
                return;
            case Act::Supersede:
                if (!save.underway || save.invoiced || save.toAppend) return;
                desk.run([&] {
                    table::Table& t = desk.table(money.invoices(), money.invoiceIndex());
                    if (!qvrx::testing::MoneyTables::firstLiveLine(t, nr)) return;
                    save.toAppend = t.get("BETRAG").numOr() + save.amount;
                    t.deleteRecord();
                    t.commit();
                });
                return;
            case Act::Append:
                if (!save.toAppend) return;
                desk.run([&] { money.appendInvoice(desk, nr, *save.toAppend); });
                save.toAppend.reset();
                save.invoiced = true;
                return;
            case Act::Pay:
                if (!save.underway || save.paid) return;
                desk.run([&] { money.pay(desk, nr, save.amount); });
                save.paid = true;
                return;
            case Act::Commit:
                if (!save.underway || !save.invoiced || !save.paid) return;
                money.end(desk);
                save = Save{};
                return;
            case Act::GiveUp:
                if (!save.underway) return;
                money.end(desk, true);
                save = Save{};
                return;
        }
    }

    Desk* desks_ = nullptr;
    Save saves_[2];
    CommittedReadHook previousHook_;
};

TEST_F(CommittedReadModelTest, EveryBalanceAListProvesIsOneThatStood) {
    const auto length = qvrx::testing::modelRunLength(200, 2);
    const std::string failure = qvrx::testing::firstFailingRun<Step>(
        length,
        [&](qvrx::testing::ModelRandom& rnd) {
            // Mostly the act a desk's save takes next (so that saves run their course among the
            // lists' passes), now and then any act (most of them then do nothing).
            static const std::vector<Act> acts = {Act::Begin, Act::Raise, Act::Supersede, Act::Append,
                                                  Act::Pay,   Act::Commit, Act::GiveUp};
            Save saves[2];
            std::vector<Step> steps;
            for (std::uint64_t i = 0; i < length.steps; ++i) {
                const int desk = rnd.below(2);
                Save& save = saves[desk];
                Act act = rnd.pick(acts);
                if (rnd.chance(80)) {
                    if (!save.underway) act = Act::Begin;
                    else if (save.toAppend) act = Act::Append;
                    else if (!save.invoiced && !save.paid) act = rnd.chance(50) ? (rnd.chance(50) ? Act::Raise : Act::Supersede) : Act::Pay;
                    else if (!save.invoiced) act = rnd.chance(50) ? Act::Raise : Act::Supersede;
                    else if (!save.paid) act = Act::Pay;
                    else act = rnd.chance(85) ? Act::Commit : Act::GiveUp;
                }
                // The save as the act leaves it (fire() gates the same way).
                switch (act) {
                    case Act::Begin: if (!save.underway) save = Save{true}; break;
                    case Act::Raise: if (save.underway && !save.invoiced && !save.toAppend) save.invoiced = true; break;
                    case Act::Supersede: if (save.underway && !save.invoiced && !save.toAppend) save.toAppend = 0; break;
                    case Act::Append: if (save.toAppend) save.toAppend.reset(), save.invoiced = true; break;
                    case Act::Pay: if (save.underway && !save.paid) save.paid = true; break;
                    case Act::Commit: if (save.underway && save.invoiced && save.paid) save = Save{}; break;
                    case Act::GiveUp: if (save.underway) save = Save{}; break;
                }
                steps.push_back({desk, act, When(rnd.below(4)), rnd.chance(50) ? 50.0 : 10.0, rnd.chance(40)});
            }
            return steps;
        },
        [&](const std::vector<Step>& steps) { return play(steps); }, describe, 40);
    EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace qvrx::data
