// The case statistics of the other-programs menu: the cases of an order-number range counted by
// kind of laying-out, by place of death, by town of death, and per cemetery; and the list of the
// cases by cemetery of the lists menu.
#include <array>
#include <optional>
#include <string>

#include "data/opener.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "reports/listframe.h"
#include "reports/lists.h"
#include "state/standardset.h"

namespace qvrx {

namespace {

struct CountedCode {
    const char* code;
    const char* text;
};

struct CodeStatistic {
    const char* routine;
    const char* unr;
    const char* ueb;
    const char* field;
    std::array<CountedCode, 3> codes;
    const char* title;
    int rule;
};

constexpr CodeStatistic kLayingOut{"DRBSTAT1",
                                   "S.3  ",
                                   "Statistik Bestattungs-Fälle",
                                   "KZOFFGE",
                                   {{{"OA", "  OA  offene Aufbahrungen"},
                                     {"GK", "  GK  geschlossene Aufbahrungen komplett"},
                                     {"GE", "  GE  geschlossene Aufbahrungen eigene Kleidung"}}},
                                   "STATISTIK - AUFBAHRUNGEN    ",
                                   36};
constexpr CodeStatistic kPlaceOfDeath{"DRBSTAT2",
                                      "S.4  ",
                                      "Statistik Wohng/KH/Heim",
                                      "KZWO",
                                      {{{"W", "  in der Wohnung gestorben"},
                                        {"K", "  im Krankenhaus gestorben"},
                                        {"H", "  im Heim gestorben"}}},
                                      "STATISTIK - WOHNUNG/KH/HEIM   ",
                                      39};
constexpr CodeStatistic kTownOfDeath{"DRBSTAT3",
                                     "S.5  ",
                                     "Statistik Sterbe-Ort",
                                     "KZORT",
                                     {{{"O", "  in Zuzezizavo gestorben"},
                                       {"B", "  im Virediz gestorben"},
                                       {"A", "  auswärts gestorben"}}},
                                     "STATISTIK - STERBEORT   ",
                                     32};

// The order-number range, asked with the output switched first; the prompts reach the screen.
// False when the selection was left with Esc: the list is left already.
bool askRange(ListRun& run) {
    run.beginSelection(ListOrder::SwitchFirst);
    run.declare("eauftrv", Value(space(6)));
    run.declare("eauftrb", Value(space(6)));
    // A bound that is neither blank nor a number is told and asked again.
    do {
        ListRun::prompt(5, 10, "von Auftrags-Nr ", "eauftrv");
        ListRun::prompt(6, 10, "bis Auftrags-Nr ", "eauftrb");
        if (run.selectionLeft()) return false;
    } while (!orderBoundsValid({"eauftrv", "eauftrb"}, 8, 10));
    run.endSelection(ListOrder::SwitchFirst);
    return true;
}

// Whether a case lies in the range typed: both bounds included; a blank upper bound is 0, so
// that nothing is counted.
struct Range {
    double from = 0, to = 0;
    static Range typed() { return {val(listText("eauftrv")).value, val(listText("eauftrb")).value}; }
    bool holds(double nr) const { return nr >= from && nr <= to; }
};

// The title block of a statistic at column 10, rows 5 to 8.
void titleBlock(const char* title, int rule) {
    sayCells({{5, 10, title + dtoc(today())},
              {6, 10, replicate("=", rule)},
              {7, 10, "von Auftrnr: " + listText("eauftrv")},
              {8, 10, "bis Auftrnr: " + listText("eauftrb")}});
}

void codeStatistic(const CodeStatistic& s) {
    RoutineFrame frame(s.routine);
    ListRun run(s.unr, s.ueb);
    if (!run.titleScreen()) return;
    if (!askRange(run)) return;

    vars::set("schdat", Value("1000000"));
    DATEI();
    table::Table& cases = areaTable(1, s.routine);
    const Range range = Range::typed();
    std::array<int, 3> counts{};
    for (; !cases.eof(); cases.skip()) {
        if (!range.holds(cases.get("AUFTRNR").numOr()) || cases.deleted()) continue;
        const std::string code = cases.get(s.field).strOr();
        for (std::size_t i = 0; i < s.codes.size(); ++i)
            if (left(code, len(s.codes[i].code)) == s.codes[i].code) ++counts[i];
    }

    term::Console& con = term::console();
    con.clearScreen();
    con.clearGets();
    titleBlock(s.title, s.rule);
    for (std::size_t i = 0; i < s.codes.size(); ++i)
        sayAt(10 + 2 * int(i), 10, str(counts[i], 5, 0) + s.codes[i].text);
    sayAt(15, 10, " ");
    ListRun::end();
}

}  // namespace

void DRBSTAT1() { codeStatistic(kLayingOut); }
void DRBSTAT2() { codeStatistic(kPlaceOfDeath); }
void DRBSTAT3() { codeStatistic(kTownOfDeath); }

void DRBSTAT4() {
    RoutineFrame frame("DRBSTAT4");
    ListRun run("S.6  ", "Statistik Friedhof");
    if (!run.titleScreen()) return;
    if (!askRange(run)) return;

    // The cases in the order of their cemetery, in an order of this run's own on the shared table.
    table::areas().select(1);
    DBAUFMACHEN("best", std::nullopt, std::string_view("S"));
    TemporaryOrder order("beifried");
    table::Table& cases = areaTable(1, "DRBSTAT4");
    cases.goTop();

    std::string zfried = " ";
    int zae = 0;
    run.setRow(10);
    const char* title = "STATISTIK - FRIEDHÖFE   ";
    titleBlock(title, 32);
    term::Console& con = term::console();
    const auto groupLine = [&] {
        int r = run.next();
        // A printout longer than a sheet goes on on the next one under the title block again.
        if (!ListRun::viewing() && r > ListRun::pageLength() + 1) {
            NEUESEITE();
            titleBlock(title, 32);
            run.setRow(10);
            r = run.next();
        }
        sayAt(r, 10, str(zae, 5, 0) + "  " + zfried);
        if (ListRun::viewing() && r >= 23) {
            con.waitPrompt(std::string("          Weiter mit ENTER..."));
            con.clearScreen();
            con.clearGets();
            run.setRow(1);
        }
    };
    const Range range = Range::typed();
    for (; !cases.eof(); cases.skip()) {
        if (!range.holds(cases.get("AUFTRNR").numOr()) || cases.deleted()) continue;
        const std::string beifried = cases.get("BEIFRIED").strOr();
        if (left(beifried, len(zfried)) == zfried) {
            if (left(zfried, 1) != " ") ++zae;
            continue;
        }
        if (left(zfried, 1) != " ") groupLine();
        zae = 1;
        zfried = beifried;
    }
    groupLine();
    ListRun::end();
}

namespace {

int cemeteryHeader(const ListRun& run) {
    run.pageNumberLine(56);
    sayCells({{2, 12, "Übersicht Bestattungs-Fälle nach Friedhöfen"},
              {3, 12, replicate("=", 43)},
              {5, 10, "Friedhof"},
              {5, 25, "Verstorbener"},
              {5, 50, "gestorben"},
              {6, 1, replicate("-", 74)}});
    return 6;
}

// The months of death the cemetery list asks for: from month, to month and year, each blank for
// "any". A case is listed when its date of death lies in the months (of the year, when one is
// given); with all three blank every case is listed, also one without a date of death.
struct DeathMonths {
    int from = 1, to = 12, year = 0;
    bool any = true;
    bool holds(const Value& gestorben) const {
        if (any) return true;
        if (!gestorben.isDate() || gestorben.date().empty()) return false;
        const Date d = gestorben.date();
        return month(d) >= from && month(d) <= to && (year == 0 || qvrx::year(d) == year);
    }
};

// The months typed, or the text that refuses them.
std::optional<DeathMonths> typedDeathMonths(std::string& refusal) {
    const std::string m1 = allTrim(listText("emon1")), m2 = allTrim(listText("emon2")), y = allTrim(listText("ejahr"));
    const auto digits = [](const std::string& t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    DeathMonths m;
    m.any = m1.empty() && m2.empty() && y.empty();
    if ((!m1.empty() && !digits(m1)) || (!m2.empty() && !digits(m2))) {
        refusal = "Monat bitte als Zahl von 1 bis 12 eingeben!";
        return std::nullopt;
    }
    if (!m1.empty()) m.from = int(val(m1).value);
    if (!m2.empty()) m.to = int(val(m2).value);
    if (m.from < 1 || m.from > 12 || m.to < 1 || m.to > 12) {
        refusal = "Monat bitte als Zahl von 1 bis 12 eingeben!";
        return std::nullopt;
    }
    if (m.from > m.to) {
        refusal = "Der bis-Monat liegt vor dem von-Monat!";
        return std::nullopt;
    }
    if (!y.empty() && (!digits(y) || len(y) != 4)) {
        refusal = "Jahr bitte vierstellig eingeben (z.B. 2025)!";
        return std::nullopt;
    }
    if (!y.empty()) m.year = int(val(y).value);
    return m;
}

}  // namespace

void DRFRIED() {
    RoutineFrame frame("DRFRIED");
    ListRun run("  ", "Übersicht Best-Fälle nach Friedhöfen");
    if (!run.titleScreen(ListLeave::ScreenOnly)) return;

    run.declare("efriedh", Value(space(10)));
    run.declare("emon1", Value(space(2)));
    run.declare("emon2", Value(space(2)));
    run.declare("ejahr", Value(space(4)));
    // The months of death restrict the list; months that cannot be read are told and asked again.
    DeathMonths months;
    for (;;) {
        ListRun::prompt(17, 15, "    Friedhof ", "efriedh");
        ListRun::prompt(18, 15, "    von Monat = ", "emon1");
        ListRun::prompt(19, 15, "    bis Monat = ", "emon2");
        ListRun::prompt(20, 15, "        Jahr  = ", "ejahr");
        if (run.selectionLeft()) return;
        std::string refusal;
        if (const std::optional<DeathMonths> typed = typedDeathMonths(refusal)) {
            months = *typed;
            break;
        }
        term::Console& con = term::console();
        sayAt(22, 15, refusal);
        con.waitPrompt(std::string("          Weiter mit ENTER..."));
        con.clearRegion(22, 15, 22, 15 + int(len(refusal)) - 1);
    }
    // Kept as numbers, as the list always held them.
    for (const char* name : {"emon1", "emon2", "ejahr"}) vars::set(name, Value(val(listText(name)).value));
    run.endSelection(ListOrder::SelectionFirst);

    vars::set("schdat", Value("1000000"));
    DATEI();
    table::areas().select(1);
    TemporaryOrder order("beifried");
    table::Table& cases = areaTable(1, "DRFRIED");
    const std::string efriedh = rTrim(listText("efriedh"));
    vars::set("efriedh", Value(efriedh));
    // The first case whose cemetery begins with the text typed; a blank text lists them all.
    if (efriedh.empty())
        cases.goTop();
    else
        cases.seek(Value(efriedh), false);
    const auto header = [&] { return cemeteryHeader(run); };
    for (; !cases.eof(); cases.skip()) {
        const std::string beifried = cases.get("BEIFRIED").strOr();
        if (left(beifried, len(efriedh)) != efriedh) break;
        if (cases.deleted() || !months.holds(cases.get("GESTORBEN"))) continue;
        if (!run.pageTest(header)) return;
        const std::string zname =
            padR(left(rTrim(cases.get("NAME").strOr()) + ", " + rTrim(cases.get("VORNAME").strOr()), 20), 20);
        int r = run.next();
        sayAt(r, 10, left(beifried, 14));
        sayAt(r, 25, zname);
        sayAt(r, 50, cases.get("GESTORBEN"));
        r = run.next();
        sayAt(r, 10, "Ansp.-Partner:");
        sayAt(r, 25, rTrim(cases.get("ANSP_NAME").strOr()) + ", " + cases.get("ANSP_VNAME").strOr());
        r = run.next();
        sayAt(r, 25, rTrim(cases.get("ANSP_STR").strOr()) + ", " + cases.get("ANSP_ORT").strOr());
        run.next();
    }
    ListRun::end();
}

}  // namespace qvrx
