// The cash book under any sequence of work: entries typed on random days (receipts and
// payments), the deletion of the entries before a date, and the receipt numbering from a date on,
// each through its program as a user types it (today is 14.03.2024, EUR leads; a new entry keeps
// the receipt number its mask offers). A plain model beside the table says which entries stand,
// in which order, with which amounts and receipt numbers; after every program the live entries must be the model's, and after a numbering the
// entries from its date on carry distinct numbers in the order of their dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>

#include "console/cashbook.h"
#include "console/console_testhelper.h"
#include "data/modelrun_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

struct MEntry {
    Date datum;
    int einneu = 0, ausgeu = 0;  // whole euros
    int beleg = 0;
};

struct Step {
    enum Kind { Create, DeleteBefore, Number } kind = Create;
    int day = 0;  // days relative to today (14.03.2024)
    int einneu = 0, ausgeu = 0;
    int start = 1;  // Number: the first receipt number
};

Date today() { return makeDate(2024, 3, 14); }

std::string describe(const Step& s) {
    std::ostringstream out;
    const std::string date = dtoc(addDays(today(), s.day));
    switch (s.kind) {
        case Step::Create: out << "Buchung am " << date << ": Einnahme " << s.einneu << ", Ausgabe " << s.ausgeu; break;
        case Step::DeleteBefore: out << "Buchungen vor dem " << date << " löschen"; break;
        case Step::Number: out << "Belege ab " << date << " nummerieren, erste Nummer " << s.start; break;
    }
    return out.str();
}

std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count) {
    std::vector<Step> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        const int k = rnd.below(100);
        s.kind = k < 65 ? Step::Create : k < 75 ? Step::DeleteBefore : Step::Number;
        s.day = -rnd.below(150) + 3;
        s.einneu = rnd.chance(60) ? rnd.below(900) + 1 : 0;
        s.ausgeu = s.einneu == 0 || rnd.chance(20) ? rnd.below(500) + 1 : 0;
        s.start = rnd.below(50) + 1;
        steps.push_back(s);
    }
    return steps;
}

class CashBookModelTest : public consoletest::MaintenanceFixture {
protected:
    // The live entries in physical order.
    std::vector<MEntry> stored() {
        std::vector<MEntry> out;
        table::Table& t = open("KBBUCH");
        for (t.goTop(); !t.eof(); t.skip())
            if (!t.deleted())
                out.push_back({t.get("DATUM").date(), int(std::lround(t.get("EINNEU").num())),
                               int(std::lround(t.get("AUSGEU").num())), int(std::lround(t.get("BELEG").num()))});
        closeTables();
        return out;
    }
    static std::string text(const MEntry& e) {
        return dtoc(e.datum) + " +" + std::to_string(e.einneu) + " -" + std::to_string(e.ausgeu) + " Beleg " +
               std::to_string(e.beleg);
    }
    static void typeDate(Date d) { type(dtoc(d)); }  // the full date ends the field

    // Runs one step through its program and on the model; false when the model says the program
    // has nothing to do (the step is then left out).
    bool apply(const Step& s, std::vector<MEntry>& model) {
        const Date date = addDays(today(), s.day);
        if (s.kind == Step::Create) {
            type("1");
            typeDate(date);
            // Receipt EUR, DM (completed), payment EUR, DM, order, text number, text, receipt number.
            type((s.einneu ? std::to_string(s.einneu) : std::string()) + "\r\r");
            type((s.ausgeu ? std::to_string(s.ausgeu) : std::string()) + "\r\r");
            type("\r\r\r\r");
            type("j");
            key(term::gkey::fn(10));
            type("!");
            EUROV();
            PRBUCH();
            // The mask offers the receipt number after the highest of the live entries.
            int highest = 0;
            for (const MEntry& e : model) highest = std::max(highest, e.beleg);
            model.push_back({date, s.einneu, s.ausgeu, highest + 1});
            return true;
        }
        if (s.kind == Step::DeleteBefore) {
            const auto before = std::count_if(model.begin(), model.end(), [&](const MEntry& e) { return e.datum < date; });
            if (before == 0) return false;
            typeDate(date);
            type("j");
            type("j");
            type("\r");
            EUROV();
            LOEBUCH();
            model.erase(std::remove_if(model.begin(), model.end(), [&](const MEntry& e) { return e.datum < date; }),
                        model.end());
            return true;
        }
        // Numbering: the entries from the date on, in the order of their dates (one day's in the
        // order they stand), get start, start + 1, ...
        std::vector<std::size_t> from;
        for (std::size_t i = 0; i < model.size(); ++i)
            if (model[i].datum >= date) from.push_back(i);
        if (from.empty()) return false;
        std::stable_sort(from.begin(), from.end(), [&](std::size_t a, std::size_t b) { return model[a].datum < model[b].datum; });
        typeDate(date);
        type(std::to_string(s.start) + "\r");
        type("j");
        type("\r");  // "n Belege nummeriert"
        EUROV();
        BELEGNR();
        int n = s.start;
        for (std::size_t i : from) model[i].beleg = n++;
        return true;
    }

    // A day-end after every day of the steps: it holds every entry, so the deletion of old
    // entries may take any of them.
    void dayEndAfterEverything() {
        table::WorkAreas& a = table::areas();
        const int previous = a.selected();
        a.select(230);
        table::UseOptions opt;
        opt.indexes = {(xotr() / "xkbbetr.ntx").string()};
        a.use((xotr() / "KBBETRAG.DBF").string(), opt);
        table::Table& t = *a.table();
        t.appendBlank();
        t.put("DATUM", Value(addDays(today(), 10)));
        t.commit();
        a.close(230);
        a.select(previous);
    }

    std::optional<std::string> run(const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        dayEndAfterEverything();
        std::vector<MEntry> model;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (!apply(steps[i], model)) continue;
            const std::string when = "nach Schritt " + std::to_string(i + 1);
            if (term::input().size() != 0) return when + ": das Programm hat nicht alle Eingaben gelesen";
            const auto now = stored();
            std::string got, want;
            for (const auto& e : now) got += "    " + text(e) + "\n";
            for (const auto& e : model) want += "    " + text(e) + "\n";
            if (got != want) return when + ": gespeichert sind\n" + got + "  das Modell sagt\n" + want;
            if (steps[i].kind == Step::Number) {
                std::set<int> numbers;
                for (const auto& e : now)
                    if (e.datum >= addDays(today(), steps[i].day) && !numbers.insert(e.beleg).second)
                        return when + ": die Belegnummer " + std::to_string(e.beleg) + " steht zweimal";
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

TEST_F(CashBookModelTest, EntriesAndReceiptNumbersFollowEveryProgramRun) {
    runRandom(30, 85);
}

}  // namespace
}  // namespace qvrx
