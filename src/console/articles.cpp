#include "console/articles.h"

#include <map>
#include <set>
#include <string>

#include "console/entryloop.h"
#include "console/protocol.h"
#include "data/opener.h"
#include "masterdata/articles.h"
#include "output/printjob.h"
#include "platform/core/compare.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/term/console.h"
#include "startup/currency.h"

namespace qvrx {

namespace {

constexpr int kKeyWidth = 6;

const MaintenanceProgram kArticles{
    "0000010",
    "1.7  ",
    "Artikel- und Leistungs-Datei",
    kKeyWidth,
    "Artikel-/Leistungs-Nr nicht vorhanden !!!",
    "Artikel-/Leistungs-Nr bereits vorhanden !!!",
    "upart1",
    "upart2",
    "upart3",
    "START",
};

table::Table& articles(const char* op) { return areaTable(0, op); }

double amountOf(table::Table& t, const std::string& field) { return t.get(field).numOr(0); }

// The two sides of a pair more than a cent apart at the rate, as the mask's DM/EUR check tells.
bool sidesApart(double dm, double eur, double rate) {
    const double cents = roundHalfAway((dm / rate - eur) * 100, 6);
    return cents > 1 || cents < -1;
}

// One amount pair of the display, as amountTexts lays it out, each side as a row made from the
// article takes it: a side stored blank shows its twin's amount converted, as the lists print it.
void articleAmountTexts(table::Table& t, int row, const char* label, const char* leadVar, const char* secondVar,
                        int width1, int width2, int col2, int col3) {
    const auto amount = [&t](const char* var) {
        const std::string field = maintenanceText(var);
        return field.empty() ? 0.0 : articleAmount(t, field).numOr(0);
    };
    say(row, 5, std::string(label) + str(amount(leadVar), width1, 2));
    say(row, col2, maintenanceText("w_g") + " " + str(amount(secondVar), width2, 2));
    say(row, col3, maintenanceText("w_gh"));
}

}  // namespace

void searchArticlesByGroup(table::Table& t) {
    term::Console& con = term::console();
    vars::set("such", Value(" "));
    con.clearFrom(7, 0);
    say(7, 5, "Artikel-Gruppe     : ");
    variableGet(7, 27, "such");
    readFields();
    const std::string such = upper(rTrim(maintenanceText("such")));
    vars::set("such", Value(such));
    const int kennz = t.fieldPos("KENNZ");
    listMatches(
        t, "such $ kennz", [&t, &such, kennz] { return contains(such, t.get(kennz).str()); },
        [&t] { return fieldText(t, "ART_LEI") + "  " + fieldText(t, "BEZ"); }, "ART_LEI", true);
    vars::set("nr", Value(space(kKeyWidth)));
}

bool articleNumberInRange() {
    const double n = val(maintenanceText("nr")).value;
    return n >= 1000 && n <= 999999;
}

std::string askArticleNumber() {
    say(5, 5, "Art-/Leist-Nr ");
    variableGet(5, 20, "nr");
    readFields();
    return maintenanceText("nr");
}

void PRART() {
    RoutineFrame frame("PRART");
    runMaintenanceProgram(kArticles);
}

void UPART1() {
    RoutineFrame frame("UPART1");
    PrivateScope scope;
    scope.declare("such");
    scope.declare("zae");
    term::Console& con = term::console();
    table::Table& t = articles("UPART1");
    con.clearFrom(5, 0);
    while (!articleNumberInRange()) {
        // The field keeps what was typed in the previous pass.
        const std::string nr = askArticleNumber();
        if (textEquals(nr, "!")) return;
        // F2 types "h" and five blanks; "h" typed alone is the same.
        if (left(nr, 4) == "h   " || left(nr, 4) == "H   ") {
            searchArticlesByGroup(t);
        } else if (!allTrim(nr).empty() && !articleNumberInRange()) {
            // An entry this program cannot take ("SA0001", "999") is asked again with the
            // reason, under the prompt, until the next entry is read.
            con.clearFrom(7, 0);
            say(7, 5, "Art-/Leist-Nr " + allTrim(nr) + " nicht vorhanden: nur Nummern von 1000 bis 999999 !!!");
        }
    }
    con.clearFrom(7, 5);
    t.seek(Value(maintenanceText("nr")));
}

void UPART2() {
    RoutineFrame frame("UPART2");
    PrivateScope scope;
    scope.declare("eurofehl", Value(0));
    table::Table& t = articles("UPART2");
    // The record is locked while the mask edits it and given free once its save is written.
    SATZSPERREN();
    // A side stored blank while its twin holds an amount (an article of the years the office
    // counted in the other currency) shows its twin converted, as the lists read it: what the
    // mask shows is what "j" stores, and a 0 typed over it leads its pair like any change.
    if (const double rate = vars::get("xfaktor").numOr(0); rate != 0) {
        for (const ArticleAmountPair& p : articleAmountPairs()) {
            const double dm = amountOf(t, p.dm), eur = amountOf(t, p.eur);
            if (dm == 0 && eur != 0) t.put(p.dm, Value(roundHalfAway(eur * rate, 2)));
            else if (eur == 0 && dm != 0) t.put(p.eur, Value(roundHalfAway(dm / rate, 2)));
        }
    }
    // The pairs the DM/EUR check refused in the pass before: the refusal asks the clerk to set one
    // side to 0, and such a side is then filled from its twin.
    std::set<std::string> refused;
    const auto fields = [&] {
        // The amounts as the mask shows them when this pass begins: the side the clerk changes in
        // this pass leads its pair. A figure the mask computed in a pass before (a twin that
        // followed) is no change of the clerk's, so a price typed back leads as typed.
        std::map<std::string, double> before;
        for (const ArticleAmountPair& p : articleAmountPairs())
            for (const char* f : {p.dm, p.eur}) before[f] = amountOf(t, f);
        // Group letters and invoice group.
        labelledField(6, 5, "Art.-Gruppe   ", "KENNZ");
        say(6, 23, "<--- Buchstaben");
        labelledField(7, 5, "Rech-Gruppe   ", "AUSG");
        say(7, 23, "<--- Zahlen 1/2");
        readFields();

        // The text by invoice group; any other group asks for both fields again.
        const std::string ausg = fieldText(t, "AUSG");
        if (textEquals(ausg, "1")) {
            labelledField(8, 5, "Eigenleistung ", "BEZ");
        } else if (textEquals(ausg, "2")) {
            labelledField(9, 5, "Fremdleistung ", "BEZF1");
            labelledField(10, 5, space(14), "BEZF2");
        } else {
            return false;
        }

        // Prices, stock and companion articles, read together with the text.
        amountFields(11, "EK-Preis      ", "e_p_s", "e_p_sh", 29, 42);
        amountFields(12, "VK-Preis      ", "v_p_s", "v_p_sh", 29, 42);
        labelledField(13, 5, "MWST-Schlüssel", "MWST_SCHL");
        amountFields(14, "Umsatz        ", "u_z", "u_zh", 31, 46);
        labelledField(15, 5, "Jahres-Verkauf", "MGJAHR");
        labelledField(16, 5, "Bestand       ", "BESTAND");
        labelledField(17, 5, "Mind-Bestand  ", "MIND_BEST");
        labelledField(18, 5, "Lieferant     ", "LIEF");
        labelledField(19, 5, "Lief-Bezeichn.", "LIEFBEZ");
        labelledField(20, 5, "Letz. Eingang ", "LEING");
        labelledField(21, 5, "Progr:Decke   ", "PRDECKE");
        labelledField(22, 5, "      Kleid   ", "PRKLEID");
        labelledField(23, 5, "      Strümpfe", "PRSTRUMPFE");
        readFields();

        // A pair refused in the pass before whose side the clerk has now set to 0: that side is
        // filled from its twin, as the refusal asked (it leads no pair to 0).
        const double rate = vars::get("xfaktor").numOr(0);
        for (const ArticleAmountPair& p : articleAmountPairs()) {
            if (rate == 0 || !refused.count(p.name)) continue;
            const double dm = amountOf(t, p.dm), eur = amountOf(t, p.eur);
            if (dm == 0 && before[p.dm] != 0 && eur != 0) t.put(p.dm, Value(roundHalfAway(eur * rate, 2)));
            else if (eur == 0 && before[p.eur] != 0 && dm != 0) t.put(p.eur, Value(roundHalfAway(dm / rate, 2)));
        }
        // The article's one rule for its amount pairs (masterdata/articles.h), against this
        // pass's start: a side typed over leads and its twin follows (0 included), a side stored
        // blank and left alone is filled from its twin. The DM/EUR check of the mask then shows
        // the pairs (filled already: it fills nothing more) and refuses one whose both sides were
        // typed and disagree; the values entered stay for the next pass.
        settleArticleAmounts([&t](const std::string& f) { return amountOf(t, f); },
                             [&before](const std::string& f) { return before[f]; },
                             [&t](const std::string& f, double v) { t.put(f, Value(v)); });
        refused.clear();
        for (const ArticleAmountPair& p : articleAmountPairs())
            if (rate != 0 && sidesApart(amountOf(t, p.dm), amountOf(t, p.eur), rate)) refused.insert(p.name);
        return pairCheckPasses(pairCheckPairs("EURO2"), PairFill::None);
    };
    const auto store = [&] {
        SATZRECALL();
        t.put("KENNZ", Value(upper(fieldText(t, "KENNZ"))));
        t.put("ART_LEI", vars::get("nr"));
        t.commit();
        t.unlockAll();
        vars::set("nr", Value(space(kKeyWidth)));
        return true;
    };
    runEntryMask({.closeRow = 24, .fields = fields, .store = store});
}

void UPART3() {
    RoutineFrame frame("UPART3");
    table::Table& t = articles("UPART3");
    say(6, 5, "Art.-Gruppe    " + fieldText(t, "KENNZ"));
    say(7, 5, "Rech-Gruppe    " + fieldText(t, "AUSG"));
    say(8, 5, "Eigenleistung  " + fieldText(t, "BEZ"));
    say(9, 5, "Fremdleistung  " + fieldText(t, "BEZF1"));
    say(10, 5, space(15) + fieldText(t, "BEZF2"));
    articleAmountTexts(t, 11, "EK-Preis       ", "e_p_s", "e_p_sh", 8, 8, 29, 42);
    articleAmountTexts(t, 12, "VK-Preis       ", "v_p_s", "v_p_sh", 8, 8, 29, 42);
    say(13, 5, "MWST-Schlüssel " + fieldText(t, "MWST_SCHL"));
    articleAmountTexts(t, 14, "Umsatz         ", "u_z", "u_zh", 10, 10, 31, 46);
    say(15, 5, "Jahres-Verkauf " + str(amountOf(t, "MGJAHR"), 4, 0));
    say(16, 5, "Bestand        " + str(amountOf(t, "BESTAND"), 4, 0));
    say(17, 5, "Mind-Bestand   " + str(amountOf(t, "MIND_BEST"), 4, 0));
    say(18, 5, "Lieferant      " + fieldText(t, "LIEF"));
    say(19, 5, "Lief-Bezeichn. " + fieldText(t, "LIEFBEZ"));
    say(20, 5, "Letz. Eingang  ");
    SAGE(20, 20, t.get("LEING"));
    say(21, 5, "Progr:Decke    " + fieldText(t, "PRDECKE"));
    say(22, 5, "      Kleid    " + fieldText(t, "PRKLEID"));
    say(23, 5, "      Strümpfe " + fieldText(t, "PRSTRUMPFE"));
    askDisplayQuestion(24);
}

void registerArticleMaintenanceRoutines() {
    addProgramRoutine("PRART", PRART);
    addProgramRoutine("UPART1", UPART1);
    addProgramRoutine("UPART2", UPART2);
    addProgramRoutine("UPART3", UPART3);
}

}  // namespace qvrx
