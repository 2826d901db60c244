// The death registration forms of the registry offices: the home town's form and the
// neighbouring town's forms for a death at home and a death in hospital.
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "forms/officialforms.h"

namespace qvrx {

namespace forms {

namespace {

// First name and surname, trimmed, joined by one blank (the blank stays when a part is empty).
std::string joinedName(table::Table& t, const char* first, const char* last) {
    // Each part is trimmed by itself, so padding in the first name can't push the surname away:
    // "Anna" and "Berg" give "Anna Berg". With an empty first name the result begins with a blank,
    // and with both empty it is that one blank, not an empty string.
    return trimmed(t, first) + " " + trimmed(t, last);
}

// Padded with blanks and cut to the width of its line on the form.
std::string fitted(const std::string& s, int width) { return left(s + space(width), width); }

// Date text, ", " and the place as stored: the date and place of birth in one field.
std::string bornOnIn(table::Table& t) { return dtoc(t.get("GEB_DATUM").date()) + ", " + whole(t, "GEB_IN"); }

// The names t1 to t14 tie three lists together: the screen rows, the values set in preFill and the
// print positions in sides. A field that is added, dropped or renumbered has to be changed in all
// three, since nothing here checks that they agree.
FormProgram homeTown() {
    FormProgram f;
    f.name = "FOSTERBO";
    f.title = "Sterbefallanzeige Zuzezizavo";
    f.labelCol = 1;
    f.screens = {labelled({{1, "Verstorbener", "t1"},
                           {2, "Beruf", "t2"},
                           {3, "Religion", "t3"},
                           {4, "wohnhaft in", "t4"},
                           {5, "gestorben am", "t5"},
                           {6, "    Stunde", "t6"},
                           {7, "    Minute", "t7"},
                           {8, "in Zuzezizavo", "t8"},
                           {9, "", "t9"},
                           {10, "", "t10"},
                           {11, "geboren am", "t11"},
                           {12, "        in", "t12"},
                           {13, "Ehe-P.  Name", "t13"},
                           {14, "        Beruf", "t14"}},
                          14)};
    // The lambda captures nothing and reads the case from the table handed in. That is what lets
    // one FormProgram be kept for the whole run and filled anew for another case.
    f.preFill = [](table::Table& t) {
        // The names carry the birth names and are cut to the width of their line.
        setField("t1", Value(fitted(joinedName(t, "VORNAME", "NAME") + bornAs(t, "GEB_NAME"), 60)));
        setField("t2", Value(whole(t, "BERUF")));
        setField("t3", Value(whole(t, "KONF")));
        // Both parts are trimmed first, so the comma follows the town directly. The separator
        // isn't dropped for missing data: an empty street leaves ", " at the end, and two empty
        // fields leave ", " alone.
        setField("t4", Value(trimmed(t, "PLZ_ORT") + ", " + trimmed(t, "STRASSE")));
        setField("t5", t.get("GESTORBEN"));
        // Hour and minute of death and the spouse's occupation are never in the case.
        setField("t6", Value(space(2)));
        setField("t7", Value(space(2)));
        // The place of death keeps its three parts in three fields, as this form has a line for
        // each. The neighbouring town's forms join VERST_IN1 and VERST_IN2 into one field and
        // don't use VERST_IN3.
        setField("t8", Value(whole(t, "VERST_IN1")));
        setField("t9", Value(whole(t, "VERST_IN2")));
        setField("t10", Value(whole(t, "VERST_IN3")));
        // The date goes in as the field's own value, not as text. Where date and place share one
        // field, as in the neighbouring town's forms, bornOnIn has to turn it into text first.
        setField("t11", t.get("GEB_DATUM"));
        setField("t12", Value(whole(t, "GEB_IN")));
        // Built like t1, from the spouse's fields. fitted appends 60 blanks and then cuts to 60: a
        // text of 45 characters grows to 105 and ends as 45 plus 15 blanks, while one of 70 loses
        // its last 10. As the birth name stands at the end, it is what a long entry loses first.
        setField("t13", Value(fitted(joinedName(t, "EH_VNAME", "EH_NAME") + bornAs(t, "EH_GEBN"), 60)));
        setField("t14", Value(space(60)));
    };
    // One printed side; an entry holds row, column and field name. Fields may share a row if the
    // widths allow it: the hour t6 begins in column 59 with two characters and so ends well before
    // the minute t7 in column 67.
    f.sides = {{{5, 6, "t1"},
                {7, 6, "t2"},
                {7, 55, "t3"},
                {10, 15, "t4"},
                {13, 11, "t5"},
                {15, 59, "t6"},
                {15, 67, "t7"},
                {17, 19, "t8"},
                {20, 19, "t9"},
                {22, 19, "t10"},
                {25, 30, "t11"},
                {27, 19, "t12"},
                {32, 6, "t13"},
                {35, 6, "t14"}}};
    return f;
}

// The fields are spread over two screens, t1 to t23 on the first and t24 to t31 on the second. The
// numbering runs on across both because preFill and sides address the fields by name alone,
// whatever screen they stand on.
FormProgram atHome() {
    FormProgram f;
    f.name = "FOBOTTHA";
    f.title = "Virediz Haussterbefall";
    // The second lines of the birth name (t3) and of the marriage (t20) stand directly below
    // their first lines; the lines after them move down into the rows 22 and 23.
    f.screens = {labelled({{1, "Verstorbener", "t1"},
                           {2, "Geb-Name", "t2"},
                           {3, "", "t3"},
                           {4, "Beruf", "t4"},
                           {5, "Akad. Grad", "t5"},
                           {6, "Konfession", "t6"},
                           {7, "Staatsangehörigkeit", "t7"},
                           {8, "Wohnort, Wohnung", "t8"},
                           {9, "Todestag", "t9"},
                           {10, "Todesort", "t10"},
                           {11, "Arzt", "t11"},
                           {12, "", "t12"},
                           {13, "Geb-Tag und Ort", "t13"},
                           {14, "Geb-Standesamt", "t14"},
                           {15, "Ehegatte: Name", "t15"},
                           {16, space(10) + "Geb-Name", "t16"},
                           {17, space(10) + "Straße", "t17"},
                           {18, space(10) + "Ort", "t18"},
                           {19, "Eheschließung", "t19"},
                           {20, "", "t20"},
                           {21, "Fam-Buch", "t21"},
                           {22, "Auskunft", "t22"},
                           {23, "", "t23"}},
                          20),
                 labelled({{2, "Nachlaß", "t24"},
                           {3, "", "t25"},
                           {4, "", "t26"},
                           {5, "", "t27"},
                           {6, "Amtsgericht", "t28"},
                           {7, "Notar", "t29"},
                           {8, "Versorgungsamt", "t30"},
                           {9, "Anzeigender", "t31"}},
                          20)};
    // One call fills the fields of both screens. Those the case has no data for get blanks of a
    // fixed width.
    f.preFill = [](table::Table& t) {
        // The birth name has its own field t2 on this form, so it isn't added to the name here,
        // and the line is 40 wide instead of the 60 of the home town's form.
        setField("t1", Value(fitted(joinedName(t, "VORNAME", "NAME"), 40)));
        setField("t2", Value(whole(t, "GEB_NAME")));
        setField("t3", Value(space(35)));
        setField("t4", Value(whole(t, "BERUF")));
        setField("t5", Value(space(8)));
        setField("t6", Value(whole(t, "KONF")));
        setField("t7", Value(whole(t, "STAATSAN")));
        // The comma stands without a blank here and on the hospital form, unlike the home town's
        // form, which puts ", " between town and street.
        setField("t8", Value(trimmed(t, "PLZ_ORT") + "," + trimmed(t, "STRASSE")));
        setField("t9", t.get("GESTORBEN"));
        setField("t10", Value(trimmed(t, "VERST_IN1") + ", " + trimmed(t, "VERST_IN2")));
        setField("t11", Value(whole(t, "TOTENSCH")));
        setField("t12", Value(space(30)));
        setField("t13", Value(bornOnIn(t)));
        setField("t14", Value(space(40)));
        setField("t15", Value(fitted(joinedName(t, "EH_VNAME", "EH_NAME"), 40)));
        setField("t16", Value(whole(t, "EH_GEBN")));
        setField("t17", Value(whole(t, "EH_STR")));
        setField("t18", Value(whole(t, "EH_ORT")));
        setField("t19", Value(space(35)));
        setField("t20", Value(space(35)));
        setField("t21", Value(space(30)));
        // This name isn't passed through fitted, unlike t1 and t15, so its width is that of the
        // names themselves: "Eva" and "Lang" give 8 characters.
        setField("t22", Value(joinedName(t, "ANSP_VNAME", "ANSP_NAME")));
        setField("t23", Value(trimmed(t, "ANSP_STR") + ", " + trimmed(t, "ANSP_ORT")));
        // The heading stands only beside t24 on the screen; t25 to t27 are its continuation lines
        // and get the same width, so the four print as one block in rows 51 to 54.
        for (const char* n : {"t24", "t25", "t26", "t27"}) setField(n, Value(space(40)));
        setField("t28", Value(space(10)));
        for (const char* n : {"t29", "t30", "t31"}) setField(n, Value(space(30)));
    };
    // Both screens print on this one side. Continuation lines need neighbouring rows, or a text
    // running over two fields would be torn apart: t2 and t3 in rows 5 and 6, t19 and t20 in rows
    // 38 and 39.
    f.sides = {{{4, 40, "t1"},   {5, 40, "t2"},   {6, 40, "t3"},   {10, 40, "t4"},  {12, 46, "t5"},
                {14, 40, "t6"},  {16, 46, "t7"},  {17, 40, "t8"},  {19, 40, "t9"},  {21, 40, "t10"},
                {24, 52, "t11"}, {25, 52, "t12"}, {27, 40, "t13"}, {29, 40, "t14"}, {33, 40, "t15"},
                {34, 40, "t16"}, {35, 40, "t17"}, {36, 40, "t18"}, {38, 40, "t19"}, {39, 40, "t20"},
                {41, 47, "t21"}, {48, 40, "t22"}, {49, 40, "t23"}, {51, 40, "t24"}, {52, 40, "t25"},
                {53, 40, "t26"}, {54, 40, "t27"}, {56, 62, "t28"}, {58, 42, "t29"}, {60, 40, "t30"},
                {62, 40, "t31"}}};
    return f;
}

// The numbering is this form's own and doesn't match the form for a death at home: t5 is the
// academic degree there, but day and place of birth here. Lines can't be copied between the two
// without renumbering them in the screens, preFill and sides.
FormProgram inHospital() {
    FormProgram f;
    f.name = "FOBOTTKH";
    f.title = "Anzeige Virediz KH";
    f.screens = {labelled({{1, "Verstorbener", "t1"},
                           {2, "Geb-Name", "t2"},
                           {3, "Beruf", "t3"},
                           {4, "Akad. Grad", "t4"},
                           {5, "Geb-Tag und Ort", "t5"},
                           {6, "Geb-Standesamt", "t6"},
                           {7, "Konfession", "t7"},
                           {8, "Staatsangehörigkeit", "t8"},
                           {9, "Wohnort, Wohnung", "t9"},
                           {10, "Eheschließung", "t10"},
                           {11, "Familienbuch", "t11"},
                           {12, "Ehegatte Name", "t12"},
                           {13, space(9) + "Geb-Name", "t13"},
                           {14, space(9) + "Geb-Datum", "t14"},
                           {15, space(9) + "verstorben", "t15"},
                           {16, space(9) + "in", "t16"},
                           {17, space(9) + "Nr", "t17"},
                           {18, "wo gestorben", "t18"},
                           {19, "wann gestorben", "t19"},
                           {20, "Arzt", "t20"},
                           {21, "", "t21"}},
                          20),
                 labelled({{2, "Auskunft", "t22"},
                           {3, "", "t23"},
                           {4, "Bestatter", "t24"},
                           {5, "", "t25"},
                           {6, "Nachlaß", "t26"},
                           {7, "", "t27"},
                           {8, "", "t28"},
                           {9, "", "t29"},
                           {10, "Amtsgerich/Wohnung", "t30"},
                           {11, "Notar", "t31"},
                           {12, "Versorgungsamt", "t32"}},
                          20)};
    f.preFill = [](table::Table& t) {
        setField("t1", Value(fitted(joinedName(t, "VORNAME", "NAME"), 40)));
        setField("t2", Value(whole(t, "GEB_NAME")));
        setField("t3", Value(whole(t, "BERUF")));
        setField("t4", Value(space(8)));
        setField("t5", Value(bornOnIn(t)));
        setField("t6", Value(space(40)));
        setField("t7", Value(whole(t, "KONF")));
        setField("t8", Value(whole(t, "STAATSAN")));
        setField("t9", Value(trimmed(t, "PLZ_ORT") + "," + trimmed(t, "STRASSE")));
        setField("t10", Value(space(40)));
        setField("t11", Value(space(35)));
        setField("t12", Value(fitted(joinedName(t, "EH_VNAME", "EH_NAME"), 40)));
        setField("t13", Value(whole(t, "EH_GEBN")));
        // The spouse's date fields EH_GEBD and EH_GEST are used by this form alone. They are
        // handed over as stored, without conversion to text.
        setField("t14", t.get("EH_GEBD"));
        setField("t15", t.get("EH_GEST"));
        // The widths of t16 and t17 matter because both share print row 27 with t15: 25 characters
        // from column 38 end before t17 begins in column 71.
        setField("t16", Value(space(25)));
        setField("t17", Value(space(7)));
        setField("t18", Value(trimmed(t, "VERST_IN1") + ", " + trimmed(t, "VERST_IN2")));
        setField("t19", t.get("GESTORBEN"));
        setField("t20", Value(whole(t, "TOTENSCH")));
        setField("t21", Value(space(30)));
        setField("t22", Value(joinedName(t, "ANSP_VNAME", "ANSP_NAME")));
        setField("t23", Value(trimmed(t, "ANSP_STR") + ", " + trimmed(t, "ANSP_ORT")));
        // The undertaker lines are the firm's, from the settings.
        setField("t24", Value(firmLine("BESTZEILE", 38)));
        setField("t25", Value(firmLine("BESTADR", 36)));
        for (const char* n : {"t26", "t27", "t28", "t29"}) setField(n, Value(space(40)));
        setField("t30", Value(space(10)));
        setField("t31", Value(space(40)));
        setField("t32", Value(space(40)));
    };
    // Two rows hold more than one field: row 9 has t3 and t4, row 27 has t15, t16 and t17.
    // Widening one of these in preFill can run into its neighbour to the right.
    f.sides = {{{6, 38, "t1"},   {7, 38, "t2"},   {9, 38, "t3"},   {9, 67, "t4"},   {10, 38, "t5"},
                {11, 38, "t6"},  {12, 38, "t7"},  {14, 43, "t8"},  {15, 38, "t9"},  {18, 38, "t10"},
                {20, 44, "t11"}, {23, 38, "t12"}, {24, 38, "t13"}, {25, 38, "t14"}, {27, 21, "t15"},
                {27, 38, "t16"}, {27, 71, "t17"}, {29, 38, "t18"}, {30, 38, "t19"}, {33, 47, "t20"},
                {34, 47, "t21"}, {41, 36, "t22"}, {42, 36, "t23"}, {44, 38, "t24"}, {45, 38, "t25"},
                {48, 38, "t26"}, {49, 38, "t27"}, {50, 38, "t28"}, {51, 38, "t29"}, {54, 61, "t30"},
                {55, 38, "t31"}, {56, 38, "t32"}}};
    return f;
}

}  // namespace

// The form is built on the first call and the same object is returned from then on, so the
// reference stays valid while the program runs. It is const and shared by its callers; nothing
// belonging to a single case may be stored in it.
const FormProgram& deathRegistrationHomeTown() {
    static const FormProgram f = homeTown();
    return f;
}
const FormProgram& deathRegistrationAtHome() {
    static const FormProgram f = atHome();
    return f;
}
const FormProgram& deathRegistrationHospital() {
    static const FormProgram f = inHospital();
    return f;
}

}  // namespace forms

// The three entry points differ only in the form they pass on; the dialogue itself is common. Each
// bears the same name as the name field of its form, so the two should be changed together.
void FOSTERBO() { forms::runFormDialogue(forms::deathRegistrationHomeTown()); }
void FOBOTTHA() { forms::runFormDialogue(forms::deathRegistrationAtHome()); }
void FOBOTTKH() { forms::runFormDialogue(forms::deathRegistrationHospital()); }

}  // namespace qvrx
