// The cash book's day-end balances under any sequence of work, each step typed through its
// program as a user types it: an entry on a random day (days already closed by a print among
// them), an entry typed and discarded with "a", the deletion of one entry of a day (6.1), the
// deletion of the entries before a date (6.8) and the cash book viewed over a random range (6.4).
// The book opens with one day-end; runs go in both currency modes, from a small cash in hand and
// from one just below what the day-end columns hold.
//
// After every step every stored day-end must be the opening plus every entry ever booked up to its
// day (the entries 6.8 deleted included, since a day-end held them), computed here from the steps
// alone; the other currency's column must be the leading one converted; the live entries must be
// the model's; a discarded entry must never stand in the table as a live one; and the day-end
// lines a print shows must be the running balances of its days.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "console/cashbook.h"
#include "console/routines.h"
#include "data/modelrun_testhelper.h"
#include "menus/boxmenu.h"
#include "menus/menuroutines.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/settings.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"
#include "startup/currency.h"
#include "state/session.h"
#include "state/spine.h"

namespace qvrx {

// The settings loader and its routines (declared here: their header's settings() would hide the
// date-format settings used below).
void EUROV();
void registerSettingsRoutines();

namespace {

const Date kFirst = makeDate(2026, 1, 1);  // the day-end the cash book starts from
constexpr double kFactor = 1.95583;

struct Step {
    enum Kind { Entry, Discard, DeleteOne, DeleteBefore, Print } kind = Entry;
    int day = 1;     // days after kFirst
    int length = 0;  // Print: days of the range after its first
    long in = 0, out = 0;  // whole units of the leading currency
};

struct Mode {
    bool dm;
    long opening;  // cents
};

std::string money(long cents) {
    std::ostringstream o;
    o << (cents < 0 ? "-" : "") << std::labs(cents) / 100 << "." << (std::labs(cents) % 100 < 10 ? "0" : "")
      << std::labs(cents) % 100;
    return o.str();
}

std::string describe(const Step& s) {
    const std::string date = dtoc(addDays(kFirst, s.day));
    switch (s.kind) {
        case Step::Entry: return "Buchung am " + date + ": Einnahme " + std::to_string(s.in) + ", Ausgabe " + std::to_string(s.out);
        case Step::Discard: return "Buchung am " + date + " getippt und mit \"a\" verworfen";
        case Step::DeleteOne: return "erste Buchung vom " + date + " löschen (6.1)";
        case Step::DeleteBefore: return "Buchungen vor dem " + date + " löschen (6.8)";
        case Step::Print: return "Kassenbuch ansehen vom " + date + " bis " + dtoc(addDays(kFirst, s.day + s.length));
    }
    return {};
}

std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count, bool withDeletion) {
    std::vector<Step> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        const int k = rnd.below(100);
        s.kind = i + 1 == count || k < 30 ? Step::Print
                 : k < 70                 ? Step::Entry
                 : k < 78                 ? Step::Discard
                 : k < 88                 ? Step::DeleteOne
                 : withDeletion           ? Step::DeleteBefore
                                          : Step::Entry;
        // Days of a month and a half, ranges of up to five days: many entries fall into days a
        // print has closed, many ranges start after days no print has closed.
        s.day = rnd.below(45) + 1;
        s.length = rnd.below(5);
        s.in = rnd.chance(70) ? long(rnd.below(40000)) : 0;
        s.out = s.in == 0 || rnd.chance(30) ? long(rnd.below(20000)) + 1 : 0;
        steps.push_back(s);
    }
    return steps;
}

// Whether a day-end column of eleven places with two decimals holds the figure.
bool columnHolds(double v) { return v <= 99999999.994 && v >= -9999999.994; }

// The plain model: the live entries in the order they stand, what 6.8 took away per day, the
// stored day-ends.
struct Model {
    Mode mode;
    struct Entry {
        Date day;
        long net;  // cents
    };
    std::vector<Entry> live;
    std::map<Date, long> deletedOld;
    std::map<Date, long> dayEnds;

    double lead(long cents) const { return double(cents) / 100; }
    double other(long cents) const {
        return mode.dm ? roundHalfAway(lead(cents) / kFactor, 2) : roundHalfAway(lead(cents) * kFactor, 2);
    }
    bool storable(long cents) const { return columnHolds(lead(cents)) && columnHolds(other(cents)); }
    // The opening and every entry ever booked up to the end of `day`.
    long bookedThrough(Date day) const {
        long sum = mode.opening;
        for (const Entry& e : live)
            if (!(day < e.day)) sum += e.net;
        for (const auto& [d, net] : deletedOld)
            if (!(day < d)) sum += net;
        return sum;
    }
    void shift(Date from, long change) {
        for (auto it = dayEnds.lower_bound(from); it != dayEnds.end();) {
            it->second += change;
            it = storable(it->second) ? std::next(it) : dayEnds.erase(it);
        }
    }
    void store(Date day, long cents) {
        if (storable(cents))
            dayEnds[day] = cents;
        else
            dayEnds.erase(day);
    }
};

class CashBalanceModelTest : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        initSession();
        registerSpineRoutines();
        registerCurrencyRoutines();
        registerConsoleProgramRoutines();
        // The lists' title screens answer from the script again (the menus' registration took
        // the name).
        testing::ScriptedBoxMenu::install();
        table::sets::setDeletedHidden(true);
    }
    void TearDown() override {
        table::areas().closeAll();
        unbindSession();
        settings::setDateFormat("dd.mm.yyyy");
        ListTest::TearDown();
    }

    static void setMode(bool dm) {
        auto t = openData("MWSTDAT");
        t->goTop();
        t->put("DMEU", Value(dm ? "D" : "E"));
        t->put("FAKTOR", Value(kFactor));
        t->close();
    }
    // The settings as the menus load them before each program.
    static void settingsLoaded() {
        __SETFUNCTION(2, "h     ");
        __SETFUNCTION(10, "!     ");
        EUROV();
        // Four-digit years, as the dates are typed.
        settings::setDateFormat("dd.mm.yyyy");
    }
    static void typeDate(Date d) { keys(dtoc(d)); }

    // The entry mask's typing of one entry with the closing answer, from the function menu on.
    static void typeEntry(Date d, long in, long out, const char* answer) {
        keys("1");
        typeDate(d);
        // Receipt and payment in the leading currency, the other one completed; order number,
        // text number, text, receipt number as offered.
        keys((in ? std::to_string(in) : std::string()) + "\r\r");
        keys((out ? std::to_string(out) : std::string()) + "\r\r");
        keys("\r\r\r\r");
        keys(answer);
    }
    static void leaveEntryProgram() {
        term::input().postKey(term::gkey::fn(10));
        keys("!");
    }

    // The live entries of the table in the order they stand, and whether one of them has no date.
    static std::vector<Model::Entry> storedEntries(bool dm, bool& undated) {
        std::vector<Model::Entry> out;
        undated = false;
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\kbbuch", ".dbf"), table::OpenMode::Shared);
        for (t->goTop(); !t->eof(); t->skip()) {
            if (t->deleted()) continue;
            const Value d = t->get("DATUM");
            if (!d.isDate() || d.date().empty()) {
                undated = true;
                continue;
            }
            const double net = t->get(dm ? "EINN" : "EINNEU").numOr(0) - t->get(dm ? "AUSG" : "AUSGEU").numOr(0);
            out.push_back({d.date(), std::lround(net * 100)});
        }
        return out;
    }

    // The cash book viewed over the range, with the settings of the mode.
    std::vector<std::string> view(Date von, Date bis, bool dm) {
        reloadSettings();
        vars::setPublic("w_g", Value(dm ? "DM" : "EUR"));
        vars::setPublic("b_g", Value(dm ? "betrag" : "betrageu"));
        vars::setPublic("e_n", Value(dm ? "einn" : "einneu"));
        vars::setPublic("a_g", Value(dm ? "ausg" : "ausgeu"));
        vars::setPublic("xdmeu", Value(dm ? "D" : "E"));
        vars::setPublic("xfaktor", Value(kFactor));
        testing::ScriptedBoxMenu::install();
        screens_.clear();
        choose(1);
        keys(strTran(dtoc(von), ".") + strTran(dtoc(bis), "."));
        snapshotAtWait();
        keys("\r");
        DRBUCH();
        return screens_;
    }

    std::optional<std::string> run(const Mode& mode, const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        setMode(mode.dm);
        append("kbbetrag", {{"DATUM", Value(kFirst)},
                            {mode.dm ? "BETRAG" : "BETRAGEU", Value(double(mode.opening) / 100)},
                            {mode.dm ? "BETRAGEU" : "BETRAG",
                             Value(mode.dm ? roundHalfAway(double(mode.opening) / 100 / kFactor, 2)
                                           : roundHalfAway(double(mode.opening) / 100 * kFactor, 2))}});
        reindex();
        Model m{mode, {}, {}, {{kFirst, mode.opening}}};
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const std::string when = "nach Schritt " + std::to_string(i + 1);
            const Date day = addDays(kFirst, s.day);
            std::vector<long> shownWanted;
            std::vector<std::string> screens;
            bool undatedDuringDiscard = false;
            try {
            switch (s.kind) {
                case Step::Entry: {
                    typeEntry(day, s.in, s.out, "j");
                    leaveEntryProgram();
                    settingsLoaded();
                    PRBUCH();
                    const long net = (s.in - s.out) * 100;
                    m.live.push_back({day, net});
                    m.shift(day, net);
                    break;
                }
                case Step::Discard: {
                    typeEntry(day, s.in, s.out, "a");
                    // What another workstation sees while the program waits at its next date prompt.
                    atWait([&] { storedEntries(mode.dm, undatedDuringDiscard); });
                    leaveEntryProgram();
                    settingsLoaded();
                    PRBUCH();
                    break;
                }
                case Step::DeleteOne: {
                    std::vector<std::size_t> ofDay;
                    for (std::size_t k = 0; k < m.live.size(); ++k)
                        if (m.live[k].day == day) ofDay.push_back(k);
                    if (ofDay.empty()) continue;
                    // The walk shows the day's entries in turn: the first is deleted, the others kept.
                    keys("L");
                    typeDate(day);
                    keys("j");
                    for (std::size_t k = 1; k < ofDay.size(); ++k) keys("n");
                    leaveEntryProgram();
                    settingsLoaded();
                    PRBUCH();
                    const long net = m.live[ofDay.front()].net;
                    m.live.erase(m.live.begin() + std::ptrdiff_t(ofDay.front()));
                    m.shift(day, -net);
                    break;
                }
                case Step::DeleteBefore: {
                    // Only entries a day-end holds go: each of their days gets its own day-end
                    // first (up to the first whose figure no column holds).
                    std::vector<Date> days;
                    for (const auto& e : m.live)
                        if (e.day < day) days.push_back(e.day);
                    if (days.empty()) continue;
                    std::sort(days.begin(), days.end());
                    days.erase(std::unique(days.begin(), days.end()), days.end());
                    std::optional<Date> failed;
                    for (const Date d : days) {
                        if (m.dayEnds.count(d)) continue;
                        const long balance = m.bookedThrough(d);
                        if (!m.storable(balance)) {
                            failed = d;
                            break;
                        }
                        m.dayEnds[d] = balance;
                    }
                    Date held = std::prev(m.dayEnds.end())->first;
                    if (failed && !(held < *failed)) held = addDays(*failed, -1);
                    bool any = false;
                    for (auto it = m.live.begin(); it != m.live.end();) {
                        if (it->day < day && !(held < it->day)) {
                            m.deletedOld[it->day] += it->net;
                            it = m.live.erase(it);
                            any = true;
                        } else {
                            ++it;
                        }
                    }
                    typeDate(day);
                    keys("j");
                    if (any) keys("j");
                    keys("\r");
                    settingsLoaded();
                    LOEBUCH();
                    break;
                }
                case Step::Print: {
                    Date bis = day;
                    int rows = 0;
                    for (int k = 0; k <= s.length; ++k) {
                        const Date d = addDays(day, k);
                        int count = 0;
                        for (const auto& e : m.live) count += e.day == d;
                        const int more = count + (count ? 2 : 0);
                        if (rows + more > 10) break;
                        rows += more;
                        bis = d;
                    }
                    // The opening: the newest day-end before the range and the entries since.
                    const auto closed = std::prev(m.dayEnds.lower_bound(day));
                    long running = closed->second;
                    for (const auto& e : m.live)
                        if (closed->first < e.day && e.day < day) running += e.net;
                    std::map<Date, long> perDay;
                    for (const auto& e : m.live)
                        if (!(e.day < day) && !(bis < e.day)) perDay[e.day] += e.net;
                    Date closedDay = addDays(day, -1);
                    for (const auto& [d, net] : perDay) {
                        // A day-end between the last day listed and this one goes on from its balance.
                        auto held = m.dayEnds.lower_bound(d);
                        if (held != m.dayEnds.begin() && closedDay < std::prev(held)->first)
                            running = std::prev(held)->second;
                        closedDay = d;
                        running += net;
                        shownWanted.push_back(running);
                        m.store(d, running);
                    }
                    screens = view(day, bis, mode.dm);
                    break;
                }
            }
            } catch (const std::exception& e) {
                term::input().clear();
                std::string screen;
                for (int r = 0; r < 25; ++r) screen += "\n    |" + rTrim(cells(r, 0, 80));
                return when + ": " + e.what() + screen;
            }
            if (term::input().size() != 0) return when + ": das Programm hat nicht alle Eingaben gelesen";
            if (undatedDuringDiscard) return when + ": die verworfene Buchung steht als lebende Buchung ohne Datum";
            // The day-end lines shown: the last figure of each "Endsumme" row.
            if (s.kind == Step::Print) {
                std::vector<long> seen;
                for (const auto& screen : screens)
                    for (int r = 0; r < 25; ++r) {
                        const std::string row = rTrim(rowOf(screen, r));
                        if (row.rfind("Endsumme", 0) != 0) continue;
                        const auto at = row.find_last_of(' ');
                        seen.push_back(std::lround(val(row.substr(at + 1)).value * 100));
                    }
                if (seen != shownWanted) {
                    std::string text = when + ": gezeigte Tagesabschlüsse";
                    for (long c : seen) text += " " + money(c);
                    text += ", das Modell sagt";
                    for (long c : shownWanted) text += " " + money(c);
                    return text;
                }
            }
            // The live entries.
            bool undated = false;
            const auto entries = storedEntries(mode.dm, undated);
            std::string got, want;
            for (const auto& e : entries) got += " " + dtoc(e.day) + ":" + money(e.net);
            for (const auto& e : m.live) want += " " + dtoc(e.day) + ":" + money(e.net);
            if (got != want) return when + ": Buchungen" + got + ", das Modell sagt" + want;
            // The stored day-ends: one a day, the model's, each the opening plus every entry ever
            // booked up to its day, the other column the leading one converted.
            std::map<Date, long> stored;
            table::areas().closeAll();
            auto t = openData("kbbetrag");
            for (t->goTop(); !t->eof(); t->skip()) {
                if (t->deleted()) continue;
                const Date d = t->get("DATUM").date();
                if (stored.count(d)) return when + ": der Tagesabschluss vom " + dtoc(d) + " steht zweimal";
                const long lead = std::lround(t->get(mode.dm ? "BETRAG" : "BETRAGEU").numOr() * 100);
                stored[d] = lead;
                const double other = t->get(mode.dm ? "BETRAGEU" : "BETRAG").numOr();
                if (std::lround(other * 100) != std::lround(m.other(lead) * 100))
                    return when + ": der Tagesabschluss vom " + dtoc(d) + " hat in der zweiten Währung " +
                           str(other, 14, 2);
                if (lead != m.bookedThrough(d))
                    return when + ": der Tagesabschluss vom " + dtoc(d) + " ist " + money(lead) + ", gebucht sind bis dahin " +
                           money(m.bookedThrough(d));
            }
            t->close();
            if (stored != m.dayEnds) {
                std::string text = when + ": gespeichert sind\n";
                for (const auto& [d, c] : stored) text += "    " + dtoc(d) + " " + money(c) + "\n";
                text += "  das Modell sagt\n";
                for (const auto& [d, c] : m.dayEnds) text += "    " + dtoc(d) + " " + money(c) + "\n";
                return text;
            }
        }
        return std::nullopt;
    }

    void runRandom(const Mode& mode, bool withDeletion, std::uint64_t defaultSteps, std::uint64_t defaultSeed) {
        const auto length = testing::modelRunLength(defaultSteps, defaultSeed);
        const std::string failure = testing::firstFailingRun<Step>(
            length, [&](testing::ModelRandom& rnd) { return randomSteps(rnd, length.steps, withDeletion); },
            [&](const std::vector<Step>& s) { return run(mode, s); }, describe);
        if (!failure.empty()) ADD_FAILURE() << failure;
    }
};

TEST_F(CashBalanceModelTest, StoredDayEndsHoldEveryEntryInEuroMode) {
    runRandom({false, 10000}, true, 40, 85);
}

TEST_F(CashBalanceModelTest, StoredDayEndsHoldEveryEntryInDmMode) {
    runRandom({true, 10000}, true, 40, 86);
}

// Balances that reach past what a day-end column holds (in the other currency first when the EUR
// leads): a figure that does not fit is not stored, the print goes on, and a later print opens
// from an older day-end and counts the entries since. (The deletion of old entries is left out
// here: a day-end it relied on may have to go when it no longer fits.)
TEST_F(CashBalanceModelTest, BalancesUpToTheColumnLimitInEuroMode) {
    runRandom({false, 5112000000}, false, 30, 87);
}

TEST_F(CashBalanceModelTest, BalancesUpToTheColumnLimitInDmMode) {
    runRandom({true, 9990000000}, false, 30, 88);
}

}  // namespace
}  // namespace qvrx
