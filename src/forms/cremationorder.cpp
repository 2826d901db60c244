// The crematorium's order form: the funeral home as the ordering firm, the deceased, the person
// who commissioned the cremation and two remarks.
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "forms/officialforms.h"

namespace qvrx {

namespace forms {

namespace {

FormProgram cremationForm() {
    FormProgram f;
    f.name = "FOEINAE";
    f.title = "Einäscherung Zidudodo";
    f.screens = {labelled({{1, "Datum", "t1"},
                           {2, "Beerdigungsinstitut", "t2"},
                           {3, "", "t2a"},
                           {4, "", "t3"},
                           {5, "Name", "t4"},
                           {6, "Vorname", "t5"},
                           {7, "Geb-Name", "t6"},
                           {8, "wohnhaft gewesen", "t7"},
                           {9, "", "t8"},
                           {10, "Veranlasser", "t9"},
                           {11, "", "t10"},
                           {12, "Zusatztext", "t11"},
                           {13, "", "t12"}},
                          20)};
    f.preFill = [](table::Table& t) {
        // The date of the order is the day the form is filled in.
        setField("t1", Value(today()));
        // The funeral home's three lines: name, street, postal code and town.
        setField("t2", Value(firmLine("UNTER2", 18)));
        setField("t2a", Value(firmLine("BESTSTRK", 18)));
        setField("t3", Value(firmLine("BESTORT", 16)));
        setField("t4", Value(whole(t, "NAME")));
        setField("t5", Value(whole(t, "VORNAME")));
        setField("t6", Value(whole(t, "GEB_NAME")));
        setField("t7", Value(whole(t, "STRASSE")));
        setField("t8", Value(whole(t, "PLZ_ORT")));
        setField("t9", Value(trimmed(t, "ANSP_VNAME") + " " + trimmed(t, "ANSP_NAME")));
        setField("t10", Value(trimmed(t, "ANSP_STR") + ", " + trimmed(t, "ANSP_ORT")));
        setField("t11", Value("Stille Einäscherung" + space(9)));
        setField("t12", Value("Urne wird von uns abgeholt !"));
    };
    f.sides = {{{0, 62, "t1"},
                {1, 10, "t2"},
                {2, 10, "t2a"},
                {3, 10, "t3"},
                {8, 13, "t4"},
                {8, 52, "t5"},
                {10, 26, "t6"},
                {12, 26, "t7"},
                {14, 26, "t8"},
                {16, 26, "t9"},
                {18, 26, "t10"},
                {54, 8, "t11"},
                {55, 8, "t12"}}};
    return f;
}

}  // namespace

const FormProgram& cremationOrder() {
    static const FormProgram f = cremationForm();
    return f;
}

}  // namespace forms

void FOEINAE() { forms::runFormDialogue(forms::cremationOrder()); }

}  // namespace qvrx
