/*
 * Lays out an invoice line as text in fixed columns and later recovers its two amounts from that
 * text. Named variables carry the data: EUROTABF takes source, layout and line number from them,
 * collects the parts from editor variables or the current record, and stores the text in the
 * variable that tabf names. EUROSPEI reads that variable, lets lineAmounts cut out and reconcile
 * the amounts, and puts both into the record current at that moment. Writing and reading must
 * agree on the columns: 62 for the leading amount, secondAmountPosition for the other.
 */
#include "startup/tableline.h"

#include "masterdata/articles.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

// A missing variable and one that is not a string both give "", so an unset pr_og makes EUROTABF
// return without touching the line.
std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

table::Table* current() { return table::areas().table(); }

// A field of the current record as text ("" when there is no such field).
std::string fieldText(std::string_view name) {
    table::Table* t = current();
    if (!t || name.empty() || t->fieldPos(name) == 0) return {};
    const Value v = t->get(name);
    return v.isString() ? v.str() : std::string();
}

double fieldNum(std::string_view name) {
    table::Table* t = current();
    if (!t || name.empty() || t->fieldPos(name) == 0) return 0;
    return t->get(name).numOr(0);
}

std::string amount(double v) { return str(v, 8, 2); }

// A one-character mark; a blank where the source has none.
std::string mark(const std::string& m) { return m.empty() ? std::string(" ") : m; }

int anzZeil() { return int(vars::find("anz_zeil").value_or(Value(0)).numOr(0)); }

}  // namespace

// The leading amount fills 62 to 69; a blank, two marks and two blanks bring the next part to 75.
// Two-line: 15 text + 30 blanks + 4 for ttmm lead to 124. Three-line: 45 + 4 + 1 + 45 lead to 170.
// EUROTABF pads no text, so these hold only for texts that arrive at full width.
int secondAmountPosition(int n) { return n == 1 ? 75 : n == 2 ? 124 : n == 3 ? 170 : 0; }

void EUROTABF() {
    RoutineFrame frame("EUROTABF");
    const std::string src = textVar("pr_og");
    const int n = anzZeil();
    if ((src != "prrech" && src != "prrvor") || n < 1 || n > 3) return;
    const bool editor = src == "prrech";
    if (editor) {
        // The article's second price by the article rule: a side stored blank comes from the other
        // by the rate.
        table::Table* t = current();
        const std::string field = textVar("v_p_sh");
        const bool held = t && !field.empty() && t->fieldPos(field) != 0;
        vars::set("zbetrag2", Value(held ? articleAmount(*t, field).numOr(0) : 0.0));
    }

    auto pick = [&](const char* editorVar, const char* field) {
        return editor ? textVar(editorVar) : fieldText(field);
    };
    const std::string nr = str(vars::find("aufzei").value_or(Value(0)).numOr(0), 2, 0);
    const std::string artikel = pick("zzugr_z_st", "zugr_z_st");
    const std::string kennz = mark(pick("zkennz", "kennz"));
    const std::string mwst = mark(pick("zmwst_schl", "mwst_schl"));
    const double lead = editor ? vars::get("zbetrag").numOr(0) : fieldNum(textVar("b_g"));
    const double second = editor ? vars::get("zbetrag2").numOr(0) : fieldNum(textVar("b_gh"));
    const std::string ttmm = editor ? std::string() : fieldText("ttmm");

    std::string line = nr + " " + artikel;
    if (n == 1) {
        line += space(6) + pick("zbezeich", "bezeich") + " " + amount(lead) + " " + kennz + mwst + "  " +
                amount(second) + space(37) + ttmm;
    } else if (n == 2) {
        // The paid mark comes from the current record in both cases (a blank when it has none).
        line += space(4) + mark(fieldText("kzbez")) + " " + pick("zbezeich1", "bezeichf1") + space(11) + amount(lead) +
                " " + kennz + mwst + "  " + pick("zbezeich2", "bezeichf2") + space(30) +
                (editor ? space(4) : ttmm) + amount(second);
    } else {
        line += space(2) + mark(pick("zkzu", "kzu")) + space(3) + pick("zbezeich", "bezeich") + " " + amount(lead) + " " +
                kennz + mwst + "  " + pick("zbezeich2", "bezeich2") + (editor ? space(4) : ttmm) +
                (editor ? std::string(" ") : mark(fieldText("bru_net"))) + pick("zbezeich3", "bezeich3") + amount(second);
    }
    vars::set(textVar("tabf"), Value(line));
}

LineAmounts lineAmounts(const std::string& line, int anzZeil) {
    const int p = secondAmountPosition(anzZeil);
    const double l = val(substr(line, 62, 8)).value;
    const double s = val(substr(line, p, 8)).value;
    const bool dm = textVar("xdmeu") == "D";
    double betrag = dm ? l : s, betrageu = dm ? s : l;
    // With no rate, or a rate of 0, both amounts stay as typed and the division is skipped.
    const double f = vars::get("xfaktor").numOr(0);
    if (f != 0) {
        // At rate 2, leading 100.00 in "D" against 0.00 gives 5000 cents, so betrageu becomes
        // 50.00. Rounding to six places keeps a difference of exactly one cent from passing the
        // limit through floating-point residue.
        const double cents = roundHalfAway((betrag / f - betrageu) * 100, 6);
        if (cents > 1 || cents < -1) {
            if (dm)
                betrageu = roundHalfAway(betrag / f, 2);
            else
                betrag = roundHalfAway(betrageu * f, 2);
        }
    }
    return {betrag, betrageu};
}

void EUROSPEI() {
    RoutineFrame frame("EUROSPEI");
    const int n = anzZeil();
    if (secondAmountPosition(n) == 0) return;
    table::Table* t = current();
    if (!t) return;
    const LineAmounts a = lineAmounts(textVar(textVar("tabf")), n);
    t->put("betrag", Value(a.betrag));
    t->put("betrageu", Value(a.betrageu));
}

}  // namespace qvrx
