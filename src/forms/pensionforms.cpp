#include "forms/pensionforms.h"

#include "data/firm.h"
#include "data/opener.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/table/table.h"
#include "forms/officialforms.h"

namespace qvrx {

namespace forms {

namespace {

// The firm's name as the miners' fund forms print it: both name parts trimmed, one blank between.
std::string firmName() { return rTrim(data::firmText("UNTER1")) + " " + rTrim(data::firmText("UNTER2")); }

// A date field of the case as text in the date format (an empty date gives "  .  .    ").
std::string dateText(table::Table& t, const char* field) { return dtoc(t.get(field).date()); }

// The fields both miners' fund forms share: the client (t5 to t8) and the firm as authorised
// recipient with its bank account (t9 to t15), from the firm fields of the settings record.
void clientAndFirm(table::Table& t) {
    setField("t5", Value(whole(t, "ANSP_NAME")));
    setField("t6", Value(whole(t, "ANSP_VNAME")));
    setField("t7", Value(whole(t, "ANSP_STR")));
    setField("t8", Value(whole(t, "ANSP_ORT")));
    const std::string name = firmName();
    setField("t9", Value(name));
    setField("t10", Value(data::firmText("BESTSTR")));
    setField("t11", Value(data::firmText("BESTORT")));
    setField("t12", Value(data::firmText("BESTKTO")));
    setField("t13", Value(data::firmText("BESTBLZ")));
    setField("t14", Value(data::firmText("BESTBANK")));
    setField("t15", Value(name));
}

// The deceased's name line: surname, first name and date of birth, with room for typing.
std::string deceasedLine(table::Table& t) {
    return trimmed(t, "NAME") + ", " + trimmed(t, "VORNAME") + ", " + dateText(t, "GEB_DATUM") + space(5);
}

// Screen rows 5 to 16 that both miners' fund forms share (the bank code without a label).
std::vector<ScreenLine> clientAndFirmLines() {
    return {{5, "Auftr-G: Name", "t5"},
            {6, "         Vorname", "t6"},
            {7, "         Strasse", "t7"},
            {8, "         Ort", "t8"},
            {9, "Empfangsbevollm.", "t9"},
            {10, "", "t10"},
            {11, "", "t11"},
            {12, "Konto / BLZ", "t12"},
            {12, "", "t13", 32},
            {13, "Geldinstitut", "t14"},
            {14, "Konto-Inhaber", "t15"},
            {16, "Todestag", "t16"}};
}

// Printed values built at print time.
PrintCell cut26(int row, int col, const char* field) {
    return {row, col, field, [field] { return Value(left(textVar(field), 26)); }};
}
// The client's name line from the edited surname and first name.
PrintCell clientName(int row, int col) {
    return {row, col, "", [] { return Value(rTrim(textVar("t5")) + ", " + rTrim(textVar("t6"))); }};
}
// The client's relationship to the deceased, as stored in the case.
PrintCell relationship(int row, int col) {
    return {row, col, "", [] { return areaTable(1, "ANSP_BEZ").get("ANSP_BEZ"); }};
}

std::vector<ScreenLine> withLabels(std::vector<ScreenLine> head, const std::vector<ScreenLine>& rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return labelled(std::move(head), 16);
}

FormProgram insuredForm() {
    FormProgram f;
    f.name = "FOBKV";
    f.title = "Bundesknappschaft Vers-Sterbegeld";
    f.screens = {withLabels({{1, "Geschäftsstelle", "t1"},
                             {2, "Name,Vorn,Geb-D", "t2"},
                             {3, "Wohnung", "t3"},
                             {4, "", "t4"}},
                            clientAndFirmLines())};
    const auto payee = labelled({{17, "Zahlung an:Name", "t17"},
                                 {18, "           VName", "t18"},
                                 {19, "           Wohn.", "t19"},
                                 {20, "AuftrG: Konto", "t20"},
                                 {21, "        BLZ", "t21"},
                                 {22, "        Institut", "t22"},
                                 {23, "        KontoInh", "t23"}},
                                16);
    f.screens[0].insert(f.screens[0].end(), payee.begin(), payee.end());
    f.confirmRow = 24;
    f.preFill = [](table::Table& t) {
        setField("t1", Value(space(15)));
        setField("t2", Value(deceasedLine(t)));
        setField("t3", Value(whole(t, "STRASSE")));
        setField("t4", Value(whole(t, "PLZ_ORT")));
        clientAndFirm(t);
        setField("t16", Value(dateText(t, "GESTORBEN")));
        // A man's living spouse is the payee (town first, then street); otherwise the payee is
        // left for the user to type. "Herrn" counts as "Herr".
        if (left(whole(t, "ANREDE"), 4) == "Herr" && left(dateText(t, "EH_GEST"), 8) == "  .  .  ") {
            setField("t17", Value(whole(t, "EH_NAME")));
            setField("t18", Value(whole(t, "EH_VNAME")));
            setField("t19", Value(trimmed(t, "EH_ORT") + ", " + trimmed(t, "EH_STR") + space(5)));
        } else {
            setField("t17", Value(space(20)));
            setField("t18", Value(space(20)));
            setField("t19", Value(space(45)));
        }
        // The payment always goes to the client's account, whoever the payee is.
        setField("t20", Value(whole(t, "ANSP_KTO")));
        setField("t21", Value(whole(t, "ANSP_BLZ")));
        setField("t22", Value(whole(t, "ANSP_BANKV")));
        setField("t23", Value(whole(t, "ANSP_KTOI")));
    };
    f.sides = {{{4, 21, "t1"},
                {12, 45, "t2"},
                {15, 45, "t3"},
                {16, 45, "t4"},
                cut26(22, 53, "t7"),
                clientName(23, 7),
                relationship(23, 34),
                cut26(23, 53, "t8"),
                cut26(25, 46, "t10"),
                {26, 7, "t9"},
                cut26(26, 46, "t11"),
                {28, 30, "t12"},
                {28, 56, "t13"},
                {30, 32, "t14"},
                {31, 32, "t15"},
                {34, 7, "t16"}},
               {{2, 26, "t17"}, {2, 54, "t18"}, {4, 26, "t19"}, {6, 26, "t20"}, {6, 54, "t21"}, {8, 26, "t22"},
                {8, 54, "t23"}}};
    return f;
}

FormProgram familyForm() {
    FormProgram f;
    f.name = "FOBKF";
    f.title = "Bundesknappschaft Fam-Sterbegeld";
    f.screens = {withLabels({{1, "Geschäftsstelle", "t1"},
                             {2, "Name,Vorn,GebDat", "t3"},
                             {3, "Wohnung", "t4"},
                             {4, "", "t4a"}},
                            clientAndFirmLines())};
    f.confirmRow = 18;
    f.preFill = [](table::Table& t) {
        setField("t1", Value(space(15)));
        setField("t3", Value(deceasedLine(t)));
        // Trimmed: the entry fields are as long as the stored texts.
        setField("t4", Value(trimmed(t, "STRASSE")));
        setField("t4a", Value(trimmed(t, "PLZ_ORT")));
        clientAndFirm(t);
        setField("t16", Value("Zuzezizavo, " + dateText(t, "GESTORBEN") + space(10)));
    };
    f.sides = {{{4, 16, "t1"},
                {12, 45, "t3"},
                {15, 45, "t4"},
                {16, 45, "t4a"},
                cut26(23, 52, "t7"),
                clientName(24, 8),
                relationship(24, 36),
                cut26(24, 52, "t8"),
                {26, 52, "t10"},
                {27, 8, "t9"},
                {27, 52, "t11"},
                {29, 34, "t12"},
                {29, 50, "t13"},
                {31, 34, "t14"},
                {33, 34, "t15"},
                {36, 8, "t16"}}};
    return f;
}

// The pension settlement number is not on file: it starts blank and is typed for every notice.
const std::string kSettlementNumber = space(20);

FormProgram noticeForm() {
    FormProgram f;
    f.name = "FORENTE";
    f.title = "Änderungsanzeige Rentendienst";
    f.screens = {labelled({{5, "Ansprech-Partner", "t1"},
                           {6, "", "t2"},
                           {7, "", "t3"},
                           {8, "", "t4"},
                           {9, "", "t5"},
                           {10, "Post-Abr-Nr", "t6"},
                           {11, "Verstorbener", "t7"},
                           {12, "", "t9"},
                           {13, "Geburts-Datum", "t8"},
                           {14, "Verstorbener", "t10"},
                           {15, "Sterbe-Datum", "t11"},
                           {16, "Ansprech-Partner", "t12"},
                           {17, "", "t13"},
                           {18, "Konto", "t14"},
                           {18, "", "t15", 55},
                           {19, "", "t16"},
                           {19, "", "t17", 55},
                           {20, "Tages-Datum", "t19"}},
                          16)};
    f.confirmRow = 22;
    f.preFill = [](table::Table& t) {
        setField("t1", Value(whole(t, "ANSP_ANR")));
        setField("t2", Value(trimmed(t, "ANSP_VNAME") + " " + whole(t, "ANSP_NAME")));
        setField("t3", Value(whole(t, "ANSP_STR")));
        setField("t4", Value(whole(t, "ANSP_ORT")));
        setField("t5", Value(whole(t, "ANSP_TELP")));
        setField("t6", Value(kSettlementNumber + space(10)));
        const std::string deceased = trimmed(t, "NAME") + ", " + trimmed(t, "VORNAME") + space(10);
        setField("t7", Value(deceased));
        setField("t8", t.get("GEB_DATUM"));
        setField("t9", Value(trimmed(t, "STRASSE") + ", " + trimmed(t, "PLZ_ORT") + space(10)));
        setField("t10", Value(deceased));
        setField("t11", t.get("GESTORBEN"));
        setField("t12", Value(trimmed(t, "ANSP_NAME") + ", " + trimmed(t, "ANSP_VNAME") + space(5)));
        // The back names the contact person: the address line under the name is theirs too.
        setField("t13", Value(trimmed(t, "ANSP_STR") + ", " + trimmed(t, "ANSP_ORT") + space(5)));
        setField("t14", Value(whole(t, "ANSP_KTOI")));
        setField("t15", Value(whole(t, "ANSP_BLZ")));
        setField("t16", Value(whole(t, "ANSP_BANKV")));
        setField("t17", Value(whole(t, "ANSP_KTO")));
        setField("t19", Value(today()));
    };
    f.sides = {{{0, 9, "t1"},
                {1, 9, "t2"},
                {2, 9, "t3"},
                {4, 9, "t4"},
                {6, 19, "t5"},
                {14, 9, "t6"},
                {16, 9, "t7"},
                {16, 67, "t8"},
                {18, 9, "t9"},
                {36, 9, "t10"},
                {36, 67, "t11"}},
               {{4, 20, "t12"}, {7, 20, "t13"}, {10, 20, "t14"}, {10, 51, "t15"}, {13, 20, "t16"}, {13, 51, "t17"},
                {31, 3, "t19"}}};
    f.turnPrompt = "A C H T U N G :  FORMULAR UMDREHEN ... DANN ENTER...";
    f.clearBeforeTurn = true;
    return f;
}

}  // namespace

const FormProgram& minersFundInsured() {
    static const FormProgram f = insuredForm();
    return f;
}
const FormProgram& minersFundFamily() {
    static const FormProgram f = familyForm();
    return f;
}
const FormProgram& pensionServiceNotice() {
    static const FormProgram f = noticeForm();
    return f;
}

}  // namespace forms

void FOBKV() { forms::runFormDialogue(forms::minersFundInsured()); }
void FOBKF() { forms::runFormDialogue(forms::minersFundFamily()); }
void FORENTE() { forms::runFormDialogue(forms::pensionServiceNotice()); }

void registerPensionFormRoutines() {
    routines::add("FOBKV", [](Args&) { FOBKV(); return Value(); }, {0, -1, 0});
    routines::add("FOBKF", [](Args&) { FOBKF(); return Value(); }, {0, -1, 0});
    routines::add("FORENTE", [](Args&) { FORENTE(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
