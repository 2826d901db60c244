#include "startup/termine.h"

#include <mutex>

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"

namespace qvrx {

namespace {
std::mutex financingMutex;
std::string financingWord = "FINABAK";

std::string fieldText(table::Table& t, const char* name) {
    const Value v = t.get(name);
    return v.isString() ? v.str() : std::string();
}
// Limits the appointment table to the keys from today to datbis while the listing walks it,
// where its controlling index leads with the date as Str(Year())+Str(Month())+Str(Day()); the
// bounds are that text of the two days, worked out by the same expressions. The filter alone
// decides which entries are shown either way, so the listing is the same with any index.
class DayRange {
public:
    explicit DayRange(table::Table& t) : t_(t) {
        std::string key;
        for (const char c : upper(t.orderKey()))
            if (c != ' ') key += c;
        if (t.order() == 0 || t.orderDescending() || key.rfind("STR(YEAR(DATUM))+STR(MONTH(DATUM))+STR(DAY(DATUM))", 0) != 0)
            return;
        const Value from = table::Expr("str(year(date()))+str(month(date()))+str(day(date()))").resolve()();
        const Value to = table::Expr("str(year(datbis))+str(month(datbis))+str(day(datbis))").resolve()();
        if (!from.isString() || !to.isString()) return;
        t.setScope(from, to);
        set_ = true;
    }
    ~DayRange() {
        if (set_ && t_.isOpen()) t_.clearScope();
    }
    // The table is closed by someone else: nothing to put back.
    void forget() { set_ = false; }
    DayRange(const DayRange&) = delete;
    DayRange& operator=(const DayRange&) = delete;

private:
    table::Table& t_;
    bool set_ = false;
};

}  // namespace

void setFinancingShortName(std::string word) {
    std::lock_guard lock(financingMutex);
    financingWord = upper(word);
}

std::string financingShortName() {
    std::lock_guard lock(financingMutex);
    return financingWord;
}

bool isReminderText(std::string_view tx) {
    const std::string u = upper(tx);
    const std::string fin = financingShortName();
    return u.find("ERINN") != std::string::npos || u.find("MAHN") != std::string::npos ||
           (!fin.empty() && u.find(fin) != std::string::npos);
}

void TERMINE() {
    RoutineFrame frame("TERMINE");
    PrivateScope scope;
    term::Console& con = term::console();

    // The appointment table with its date index, shared.
    DBAUFMACHEN("term", "xterm", "S");
    table::Table* t = table::areas().table();

    // From today to today + 14, both days included.
    const Date heute = today();
    const Date datbis = addDays(heute, 14);
    const Date reminderLimit = addDays(heute, 5);
    scope.declare("datbis", Value(datbis));
    t->setFilter(table::Expr("datum>=date().and.datum<=datbis"));
    // The date index leads with the date: the walk begins at today's first entry and ends behind
    // the last day shown, instead of passing the whole history of appointments.
    DayRange days(*t);
    t->goTop();

    // Screen output only.
    con.clearScreen();
    scope.declare("funk", Value("1"));
    int sch1 = 1, zei = 20, snr = 1, max = 0;
    max = 19;
    DRUCKER_AUS();

    // The entries in date and adviser order.
    while (!t->eof()) {
        const Value datum = t->get("DATUM");
        const std::string tx = fieldText(*t, "TX");
        const bool reminder = isReminderText(tx);
        const bool late = datum.isDate() && datum.date() > reminderLimit;
        if (t->deleted() || (reminder && late)) {
            t->skip();
            continue;
        }
        if (zei > max) {
            if (sch1 == 0) {
                zei += 1;
                SAGE(zei, 5, Value(" "));
                const int key = con.waitPrompt(std::string(" Weiter mit ENTER ... / F10 = zurück zur Übersicht"));
                scope.declare("xxx", Value(key > 0 && key < 256 ? std::string(1, char(key)) : std::string(" ")));
                if (key == '!') {
                    con.clearScreen();
                    days.forget();
                    table::areas().closeAll();
                    con.setAlternate(false);
                    return;
                }
            }
            con.clearScreen();
            sch1 = 0;
            SAGE(2, 7, Value("T E R M I N E  ab " + dtoc(heute) + " bis " + dtoc(datbis)));
            SAGE(3, 7, Value(std::string(43, '=')));
            SAGE(5, 10, Value("Datum"));
            SAGE(5, 21, Value("Text"));
            SAGE(6, 10, Value(" "));
            snr += 1;
            zei = 6;
        }
        zei += 1;
        if (reminder) con.setColour("W+/G");
        SAGE(zei, 3, t->get("BERATER"));
        SAGE(zei, 5, t->get("KENNZ"));
        SAGE(zei, 7, Value(datum.isDate() ? left(cdow(datum.date()), 2) : std::string()));
        SAGE(zei, 10, datum);
        SAGE(zei, 21, t->get("TX"));
        const Value farbe = vars::find("cFarbe").value_or(Value());
        con.setColour(farbe.isString() ? farbe.str() : std::string("W/N"));
        t->skip();
    }

    // The last page's prompt.
    zei += 1;
    SAGE(zei, 5, Value(" "));
    if (snr > 1) con.waitPrompt(std::string(" Weiter mit ENTER ..."));

    // Output back to the screen, cleared, with no left margin.
    DRUCKER_AUS();
    con.clearScreen();
    con.setMargin(0);
}

}  // namespace qvrx
