// The form of the cemetery office: the deceased, the undertaker, the funeral and the client.
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "forms/officialforms.h"

namespace qvrx {

namespace forms {

namespace {

FormProgram cemeteryForm() {
    FormProgram f;
    f.name = "FOFRIEDB";
    f.title = "Friedhofsamt Virediz";
    f.screens = {labelled({{1, "Verstorbener", "t1"},
                           {2, "Geburtsdatum", "t2"},
                           {3, "Sterbedatum", "t3"},
                           {4, "Bestattungsuntern.", "t4"},
                           {5, "Beerdigungs-Datum", "t5"},
                           {6, space(12) + "Zeit", "t6"},
                           {7, "Friedhof", "t7"},
                           {8, "Auftrag-Geber", "t8"},
                           {9, "Bemerkung", "t9"}},
                          20)};
    f.preFill = [](table::Table& t) {
        // The name keeps 20 blanks of room for typing, and prints with them.
        setField("t1", Value(trimmed(t, "VORNAME") + " " + trimmed(t, "NAME") + space(20)));
        setField("t2", t.get("GEB_DATUM"));
        setField("t3", t.get("GESTORBEN"));
        setField("t4", Value(firmLine("BESTKURZ", 27)));
        setField("t5", t.get("BEERD_DAT"));
        // Hours and minutes as one number: 14.3 is half past two, edited as the text "14.30".
        setField("t6", Value(str(t.get("BEERD_ZEIT").numOr(0), 5, 2)));
        setField("t7", Value(whole(t, "BEIFRIED")));
        setField("t8", Value(trimmed(t, "ANSP_VNAME") + " " + trimmed(t, "ANSP_NAME") + "," + trimmed(t, "ANSP_STR") +
                             "," + trimmed(t, "ANSP_ORT")));
        setField("t9", Value(space(50)));
    };
    f.sides = {{{12, 18, "t1"},
                {12, 56, "t2"},
                {12, 67, "t3"},
                {16, 41, "t4"},
                {19, 39, "t5"},
                {19, 55, "t6"},
                {21, 10, "t7"},
                {48, 8, "t8"},
                {59, 18, "t9"}}};
    return f;
}

}  // namespace

const FormProgram& cemeteryOffice() {
    static const FormProgram f = cemeteryForm();
    return f;
}

}  // namespace forms

void FOFRIEDB() { forms::runFormDialogue(forms::cemeteryOffice()); }

}  // namespace qvrx
