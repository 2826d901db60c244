// The cash book's day-end balances under any sequence of entries and prints: entries on random
// days (days already closed by a print included, and days between the last closed day and a later
// range that no print ever covers) and the cash-book list viewed over random ranges. A plain model
// beside the tables keeps the day-end balances: a print over a range starts from the newest
// balance before the range plus every entry after that balance's day and before the range, and
// stores, for every day of the range with entries, the running balance of that day. After every
// print the stored day-end records (one a day) and the day-end lines shown must be the model's.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>

#include "data/modelrun_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

const Date kFirst = makeDate(2026, 1, 1);  // the day-end the cash book starts from

struct Step {
    enum Kind { Entry, Print } kind = Entry;
    int day = 1;        // days after kFirst
    int length = 0;     // Print: days of the range after its first
    long in = 0, out = 0;  // Entry: cents
};

std::string euro(long cents) {
    std::ostringstream o;
    o << (cents < 0 ? "-" : "") << std::labs(cents) / 100 << "." << (std::labs(cents) % 100 < 10 ? "0" : "")
      << std::labs(cents) % 100;
    return o.str();
}

std::string describe(const Step& s) {
    const std::string date = dtoc(addDays(kFirst, s.day));
    if (s.kind == Step::Entry) return "Buchung am " + date + ": Einnahme " + euro(s.in) + ", Ausgabe " + euro(s.out);
    return "Kassenbuch ansehen vom " + date + " bis " + dtoc(addDays(kFirst, s.day + s.length));
}

std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count) {
    std::vector<Step> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        s.kind = i + 1 == count || rnd.chance(30) ? Step::Print : Step::Entry;
        // Days of a month and a half, ranges of up to five days: many ranges start after days
        // with entries that no print has closed.
        s.day = rnd.below(45) + 1;
        s.length = rnd.below(5);
        s.in = rnd.chance(70) ? long(rnd.below(50000)) : 0;
        s.out = rnd.chance(40) ? long(rnd.below(30000)) : 0;
        steps.push_back(s);
    }
    return steps;
}

class CashBalanceModelTest : public testing::ListTest {
protected:
    static void currency() {
        reloadSettings();
        vars::setPublic("e_n", Value("einneu"));
        vars::setPublic("a_g", Value("ausgeu"));
        vars::setPublic("xdmeu", Value("E"));
        vars::setPublic("xfaktor", Value(1.95583));
    }
    static long cents(double v) { return std::lround(v * 100); }

    std::optional<std::string> run(const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        append("kbbetrag", {{"DATUM", Value(kFirst)}, {"BETRAGEU", Value(100.0)}});
        reindex();
        std::map<Date, std::pair<long, long>> entries;  // per day: receipts, payments
        std::map<Date, long> balances = {{kFirst, 10000}};
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const std::string when = "nach Schritt " + std::to_string(i + 1);
            const Date von = addDays(kFirst, s.day);
            if (s.kind == Step::Entry) {
                append("kbbuch", {{"DATUM", Value(von)}, {"EINNEU", Value(double(s.in) / 100)},
                                  {"AUSGEU", Value(double(s.out) / 100)}});
                reindex();
                entries[von].first += s.in;
                entries[von].second += s.out;
                continue;
            }
            // One screen page: the range ends before it would need more (each entry a row, each
            // day two more for its day-end line).
            int rows = 0;
            Date bis = von;
            for (int k = 0; k <= s.length; ++k) {
                const Date day = addDays(von, k);
                int count = 0;
                table::areas().closeAll();
                auto t = openData("kbbuch");
                for (t->goTop(); !t->eof(); t->skip())
                    if (!t->deleted() && t->get("DATUM").date() == day) ++count;
                t->close();
                const int more = count + (count ? 2 : 0);
                if (rows + more > 10) break;
                rows += more;
                bis = day;
            }
            // The model: the newest balance before the range and the entries of the days after it
            // that lie before the range (never printed), then each day's running balance.
            const auto closed = std::prev(balances.lower_bound(von));
            long running = closed->second;
            for (auto it = entries.upper_bound(closed->first); it != entries.end() && it->first < von; ++it)
                running += it->second.first - it->second.second;
            std::vector<long> shown;
            for (auto it = entries.lower_bound(von); it != entries.end() && !(bis < it->first); ++it) {
                running += it->second.first - it->second.second;
                balances[it->first] = running;
                shown.push_back(running);
            }
            currency();
            screens_.clear();
            viewTyped(DRBUCH, strTran(dtoc(von), ".") + strTran(dtoc(bis), "."));
            if (term::input().size() != 0) return when + ": das Programm hat nicht alle Eingaben gelesen";
            // The day-end lines shown.
            std::vector<long> seen;
            for (const auto& screen : screens_)
                for (int r = 0; r < 25; ++r) {
                    const std::string row = rowOf(screen, r);
                    if (row.rfind("Endsumme", 0) == 0 && row.size() >= 66) seen.push_back(cents(val(row.substr(57, 9)).value));
                }
            if (seen != shown) {
                std::string text = when + ": gezeigte Tagesabschlüsse";
                for (long c : seen) text += " " + euro(c);
                text += ", das Modell sagt";
                for (long c : shown) text += " " + euro(c);
                return text;
            }
            // The stored day-end records: one a day, the model's balances.
            std::map<Date, long> stored;
            table::areas().closeAll();
            auto t = openData("kbbetrag");
            for (t->goTop(); !t->eof(); t->skip()) {
                if (t->deleted()) continue;
                const Date d = t->get("DATUM").date();
                if (stored.count(d)) return when + ": der Tagesabschluss vom " + dtoc(d) + " steht zweimal";
                stored[d] = cents(t->get("BETRAGEU").numOr());
            }
            t->close();
            if (stored != balances) {
                std::string text = when + ": gespeichert sind\n";
                for (const auto& [d, c] : stored) text += "    " + dtoc(d) + " " + euro(c) + "\n";
                text += "  das Modell sagt\n";
                for (const auto& [d, c] : balances) text += "    " + dtoc(d) + " " + euro(c) + "\n";
                return text;
            }
        }
        return std::nullopt;
    }

    void runRandom(std::uint64_t defaultSteps, std::uint64_t defaultSeed) {
        const auto length = testing::modelRunLength(defaultSteps, defaultSeed);
        const std::string failure = testing::firstFailingRun<Step>(
            length, [&](testing::ModelRandom& rnd) { return randomSteps(rnd, length.steps); },
            [&](const std::vector<Step>& s) { return run(s); }, describe);
        if (!failure.empty()) ADD_FAILURE() << failure;
    }
};

TEST_F(CashBalanceModelTest, StoredDayEndBalancesAreTheRunningBalances) {
    runRandom(40, 85);
}

}  // namespace
}  // namespace qvrx
