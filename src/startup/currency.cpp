/*
 * Keeps the DM and EUR sides of a record's amounts in step and lets the user switch the leading
 * currency. A pair check looks up its field pairs in a fixed table, fills zero sides from their
 * twins if asked to, shows both sides and calls EUROF for a pair that disagrees. The routines
 * communicate through named variables: xfaktor is the number of DM to one EUR, xdmeu is "D" when
 * DM leads, and EUROF raises eurofehl. Checks and alignments use the table in the selected work
 * area, so the caller must have selected it with the right record current.
 */
#include "startup/currency.h"

#include <map>

#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "platform/term/screen.h"

namespace qvrx {

namespace {

// A missing variable or one that is not a string reads as empty, so an unset xdmeu takes the
// EUR-leading branch in align and EURODRBU.
std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

// A value that is not a number becomes 0, which the callers treat as no conversion possible.
double factor() { return vars::get("xfaktor").numOr(0); }

// Throws when the selected area has no table, so callers can use the reference without a check of
// their own.
table::Table& current() {
    table::Table* t = table::areas().table();
    if (!t) throwError(ErrorInfo{.description = "Kein Arbeitsbereich geöffnet", .operation = "EURO"});
    return *t;
}

double num(table::Table& t, const std::string& field) { return t.get(field).numOr(0); }

// Compares in EUR and needs a factor other than 0, which both callers test first. With a factor of
// 2, 100 DM against 50.01 EUR is one cent apart and passes, while 50.02 is two cents apart and
// counts as different.
bool differs(double dm, double eur, double f) {
    const double d = dm / f - eur;
    // Compared at cent precision, so that a difference of exactly one cent in binary doubles
    // does not count as more.
    const double cents = roundHalfAway(d * 100, 6);
    return cents > 1 || cents < -1;
}

// The amount as the record screens show it: right-aligned with two decimals.
std::string amount(double v, int width) { return str(v, width, 2); }

// Keys must be in upper case, because pairCheckPairs converts the name before the lookup. The
// third and fourth entries of a pair are variables whose values name the fields to show, so the
// display order can change at run time while the first two stay fixed as DM and EUR.
const std::map<std::string, std::vector<AmountPair>>& allPairs() {
    static const std::map<std::string, std::vector<AmountPair>> m = {
        {"EURO2",
         {{"ek_preis", "ek_preiseu", "e_p_s", "e_p_sh", 11, "EK-Preis       ", 8, 8, 29, 42, "EK-Preis"},
          {"vk_preis", "vk_preiseu", "v_p_s", "v_p_sh", 12, "VK-Preis       ", 8, 8, 29, 42, "VK-Preis"},
          {"umsatz", "umsatzeu", "u_z", "u_zh", 14, "Umsatz         ", 10, 10, 31, 46, "Umsatz"}}},
        {"EURO4",
         {{"pol_betrag", "pol_betreu", "p_b_g", "p_b_gh", 21, "Police-Betrag  ", 10, 10, 31, 46, "Police-Betrag"},
          {"bez_betrag", "bez_betreu", "b_b_g", "b_b_gh", 22, "bez. Betrag    ", 10, 10, 31, 46, "bez. Betrag"}}},
        {"EUROBE2", {{"betrag", "betrageu", "b_g", "b_gh", 6, "Tages-Endbetr. ", 8, 8, 31, 46, "Tages-Endbetr."}}},
        {"EUROBU2",
         {{"einn", "einneu", "e_n", "e_nh", 6, "Einnahme       ", 8, 8, 29, 42, "Einnahme"},
          {"ausg", "ausgeu", "a_g", "a_gh", 7, "Ausgabe        ", 8, 8, 29, 42, "Ausgabe"}}},
        {"EUROS2", {{"vk_pr", "vk_preu", "v_p", "v_ph", 8, "VK-Preis       ", 8, 7, 29, 42, "VK-Preis"}}},
        {"EUROZ2", {{"ekp", "ekpeu", "e_p", "e_ph", 8, "EK-Preis einz. ", 7, 7, 29, 42, "EK-Preis"}}},
        {"EUROK2",
         {{"verssum", "verssumeu", "v_m", "v_mh", 9, "Vers-Summe     ", 9, 9, 31, 46, "Vers-Summe"},
          {"provdm", "provdmeu", "p_m", "p_mh", 13, nullptr, 6, 6, 31, 46, "Provision"}}},
    };
    return m;
}

// Aligns the second currency's side of one pair towards the leading one.
void align(const char* dmField, const char* eurField) {
    table::Table& t = current();
    const double f = factor();
    // Must come before differs, which divides by the factor.
    if (f == 0) return;
    const double dm = num(t, dmField), eur = num(t, eurField);
    // A pair within one cent is left alone, so 33.33 DM and 16.67 EUR stay as entered at a factor
    // of 2.
    if (!differs(dm, eur, f)) return;
    // The leading side wins even when it is 0: with EUR leading, 100 DM and 0 EUR become 0 and 0.
    if (textVar("xdmeu") == "D")
        t.put(eurField, Value(roundHalfAway(dm / f, 2)));
    else
        t.put(dmField, Value(roundHalfAway(eur * f, 2)));
}

}  // namespace

// Accepts the name in either case. The reference points into static storage and stays valid after
// the call.
const std::vector<AmountPair>& pairCheckPairs(const std::string& routine) {
    static const std::vector<AmountPair> none;
    const auto it = allPairs().find(upper(routine));
    return it == allPairs().end() ? none : it->second;
}

// Filling, display and checking are separate passes over the pairs, so the whole screen is drawn
// before the first dialog opens. At a factor of 2, a pair of 0 DM and 10 EUR is stored and shown
// as 20 and 10. The function can raise eurofehl but does not reset it.
void runPairCheck(const std::vector<AmountPair>& pairs, PairFill fill) {
    PrivateScope scope;
    table::Table& t = current();
    const double f = factor();
    // DM sides, 2. EUR sides.
    if (fill == PairFill::ZeroSides) {
        // With a factor of 0 this writes 0 over a side that was 0 already, so only the division
        // below needs a guard.
        for (const AmountPair& p : pairs)
            if (num(t, p.dm) == 0) t.put(p.dm, Value(roundHalfAway(num(t, p.eur) * f, 2)));
        if (f != 0)
            for (const AmountPair& p : pairs)
                if (num(t, p.eur) == 0) t.put(p.eur, Value(roundHalfAway(num(t, p.dm) / f, 2)));
    }
    // Display, the leading currency first.
    const std::string wg = textVar("w_g"), wgh = textVar("w_gh");
    for (const AmountPair& p : pairs) {
        const std::string label = p.label ? std::string(p.label) : "Prov. in " + wg + "   ";
        const std::string lead = textVar(p.leadVar), second = textVar(p.secondVar);
        // Without a field name in the variable the amount is shown as 0 and no field is read.
        const double a = lead.empty() ? 0 : num(t, lead);
        const double b = second.empty() ? 0 : num(t, second);
        SAGE(p.row, 5, Value(label + amount(a, p.width1)));
        SAGE(p.row, p.col2, Value(wg + " " + amount(b, p.width2)));
        SAGE(p.row, p.col3, Value(wgh));
    }
    // Check.
    if (f == 0) return;
    // Reads the fields again, so sides filled above are compared with their new values. A reported
    // pair does not stop the check of the next one.
    for (const AmountPair& p : pairs) {
        if (differs(num(t, p.dm), num(t, p.eur), f)) {
            scope.declare("fehl_feld", Value(p.name));
            EUROF();
        }
    }
}

// The flag is cleared first because a report from an earlier check would otherwise count as a
// failure here, and it is read before the second reset.
bool pairCheckPasses(const std::vector<AmountPair>& pairs, PairFill fill) {
    vars::set("eurofehl", Value(0));
    runPairCheck(pairs, fill);
    const bool passed = vars::get("eurofehl").numOr(0) != 1;
    vars::set("eurofehl", Value(0));
    return passed;
}

// These wrappers take no arguments so that they fit the registration table. They fill zero sides
// by default and leave eurofehl as the check set it.
void EURO2() { runPairCheck(pairCheckPairs("EURO2")); }
void EURO4() { runPairCheck(pairCheckPairs("EURO4")); }
void EUROBE2() { runPairCheck(pairCheckPairs("EUROBE2")); }
void EUROBU2() { runPairCheck(pairCheckPairs("EUROBU2")); }
void EUROK2() { runPairCheck(pairCheckPairs("EUROK2")); }
void EUROS2() { runPairCheck(pairCheckPairs("EUROS2")); }
void EUROZ2() { runPairCheck(pairCheckPairs("EUROZ2")); }

// Takes the pair's name from fehl_feld, which the caller must have set. It waits for the entry,
// blanks the box area without restoring what stood there, and changes no amount itself.
void EUROF() {
    RoutineFrame frame("EUROF");
    PrivateScope scope;
    term::Console& con = term::console();
    scope.declare("ef", Value(" "));
    con.box(17, 49, 23, 75, term::kFrameDouble);
    SAGE(18, 50, Value(textVar("fehl_feld") + " hat"));
    SAGE(19, 50, Value("falsche Werte DM/EUR !"));
    SAGE(20, 50, Value("Einen Wert auf 0 setzen !"));
    SAGE(21, 50, Value("Drücken Sie <Enter> "));
    SAGE(22, 50, Value("zum Weitermachen !"));
    // The entry field is placed from the console's current position, so the last line of text must
    // be written just before it.
    con.addGet(con.row(), con.col() + 1, term::blockForVariable("ef"), "ef");
    con.read();
    con.clearGets();
    con.clearRegion(17, 49, 23, 75);
    con.setPos(17, 49);
    vars::set("eurofehl", Value(1));
}

// sugr1 is taken as a sum in the leading currency and stored there unrounded; the other side is
// converted and rounded. With DM leading and a factor of 2, 123.40 gives 61.70 EUR. With DM
// leading and a factor of 0, betrageu keeps its old value.
void EURODRBU() {
    table::Table& t = current();
    const double f = factor();
    const double sum = vars::get("sugr1").numOr(0);
    if (textVar("xdmeu") == "D") {
        t.put("betrag", Value(sum));
        if (f != 0) t.put("betrageu", Value(roundHalfAway(sum / f, 2)));
    } else {
        t.put("betrageu", Value(sum));
        t.put("betrag", Value(roundHalfAway(sum * f, 2)));
    }
}

void EUROINV() { align("ek_preis", "ek_preiseu"); }
void EUROBEST() { align("vbetrag", "vbetrageu"); }
void EUROFRIE() { align("betrag", "betrageu"); }

// Acts only when prog holds x or X. The table is opened in the selected area and closed at the
// end, so prog and the other variables carry the result onwards.
void EUROX() {
    const std::string prog = textVar("prog");
    if (prog != "x" && prog != "X") return;
    DBAUFMACHEN("C:\\XOTR\\mwstdat", std::nullopt, "E");
    table::Table& t = current();
    t.goTop();
    const std::string dmeu = t.get("DMEU").strOr();
    // Anything other than "D" turns into "D", so a blank field gets a valid setting at the first
    // switch.
    const std::string neu = dmeu == "D" ? "E" : "D";
    t.put("DMEU", Value(neu));
    t.commit();
    vars::set("xdmeu", Value(neu));
    vars::set("cLon", t.get("LOC_OR_NET"));
    SAGE(1, 76, Value(neu + "/" + textVar("cLon")));
    // Blanking prog keeps the next call from switching back.
    vars::set("prog", Value(" "));
    table::areas().close();
}

void registerCurrencyRoutines() {
    const std::pair<const char*, void (*)()> all[] = {
        {"EURO2", EURO2},       {"EURO4", EURO4},       {"EUROBE2", EUROBE2},   {"EUROBU2", EUROBU2},
        {"EUROK2", EUROK2},     {"EUROS2", EUROS2},     {"EUROZ2", EUROZ2},     {"EUROF", EUROF},
        {"EURODRBU", EURODRBU}, {"EUROINV", EUROINV},   {"EUROBEST", EUROBEST}, {"EUROFRIE", EUROFRIE},
        {"EUROX", EUROX},
    };
    for (const auto& entry : all) {
        // The pointer is copied into the lambda, because the local table is gone by the time a
        // routine is called by name.
        void (*fn)() = entry.second;
        routines::add(entry.first, [fn](Args&) {
            fn();
            return Value();
        }, {0, 0});
    }
}

}  // namespace qvrx
