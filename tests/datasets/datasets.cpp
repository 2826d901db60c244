// The named data sets of the scenarios. Each starts from a fresh installation on drive C: and
// adds what its journeys need; later sets build on "standard".
#include <cstdio>
#include <stdexcept>

#include "datasets/builder.h"
#include "state/settings.h"

namespace qvrx::scenario {

namespace {

Date day(int d, int m) { return makeDate(2026, m, d); }

// A small working office: three cases with order lines, addresses, articles (one with a stock
// receipt), a pre-need contract, appointments around 17.03.2026 and a week of the cash book.
void standard(DataBuilder& b) {
    b.funeralCase(1001, "Müller", "Käthe",
                  {{"ANREDE", Value("Frau")},
                   {"GEB_NAME", Value("Schäfer")},
                   {"STRASSE", Value("Lindenstraße 12")},
                   {"PLZ_ORT", Value("40477 Düsseldorf")},
                   {"GEB_DATUM", Value(makeDate(1938, 5, 2))},
                   {"GESTORBEN", Value(day(14, 3))},
                   {"JAHRE", Value(87)},
                   {"KONF", Value("rk")},
                   {"ANSP_ANR", Value("Herr")},
                   {"ANSP_NAME", Value("Müller")},
                   {"ANSP_VNAME", Value("Jürgen")},
                   {"ANSP_BEZ", Value("Sohn")},
                   {"ANSP_STR", Value("Grünstraße 3")},
                   {"ANSP_ORT", Value("40212 Düsseldorf")},
                   {"BEERD_DAT", Value(day(20, 3))},
                   {"BEERD_ZEIT", Value(11.0)},
                   {"UEBERFRIED", Value("Nordfriedhof Düsseldorf")},
                   // Survey page: branch "DU", recommended, heard of us in the daily paper, talk
                   // on 16.03.2026 from 9.30 to 10.
                   {"SONST1", Value("~3030020 9.3010.0016.03.2026")}});
    b.funeralCase(1002, "Özdemir", "Günter",
                  {{"ANREDE", Value("Herr")}, {"STRASSE", Value("Kölner Straße 88")},
                   {"PLZ_ORT", Value("40211 Düsseldorf")},
                   {"GESTORBEN", Value(day(16, 3))},
                   {"BEST_ART", Value("F")},
                   {"ANSP_ANR", Value("Frau")},
                   {"ANSP_NAME", Value("Özdemir")},
                   {"ANSP_VNAME", Value("Jülide")},
                   {"ANSP_BEZ", Value("Ehefrau")},
                   // Survey page: branch "DU", by the authorities, daily paper, 17.03.2026.
                   {"SONST1", Value("~301002014.0015.0017.03.2026")}});
    b.funeralCase(1003, "Weiß", "Hans-Jörg", {{"ANREDE", Value("Herr")}, {"GESTORBEN", Value(day(10, 2))}, {"BEST_ART", Value("S")}});

    b.orderLine(1001, "01", "Eichensarg \"Würde\", natur", 1450.00);
    b.orderLine(1001, "02", "Überführung innerorts", 180.00);
    b.orderLine(1001, "03", "Trauerdrucksachen, 50 Stück", 95.50);
    b.orderLine(1002, "01", "Urne Messing, graviert", 320.00);
    b.orderLine(1002, "02", "Einäscherung", 410.00);
    b.orderLine(1003, "01", "Seebestattung Nordsee", 1280.00);

    b.address("AOK", "AOK Rheinland/Hamburg", {{"STRASSE", Value("Kasernenstraße 61")}, {"PLZ_ORT", Value("40213 Düsseldorf")}});
    b.address("FRIED", "Friedhofsverwaltung", {{"NAME2", Value("Garten-, Friedhofs- und Forstamt")},
                                               {"PLZ_ORT", Value("40200 Düsseldorf")}});
    b.address("PFARR", "Pfarramt St. Lambertus", {{"STRASSE", Value("Stiftsplatz 7")}, {"PLZ_ORT", Value("40213 Düsseldorf")}});
    b.address("KK001", "Krankenkasse Rhein", {{"NAME2", Value("Geschäftsstelle Mitte")}, {"STRASSE", Value("Königsallee 12")},
                                              {"PLZ_ORT", Value("40212 Düsseldorf")}});

    b.article("SA0001", "Eichensarg \"Würde\", natur", 1450.00, {{"BESTAND", Value(4)}, {"EK_PREISEU", Value(690.00)}});
    b.article("UR0001", "Urne Messing, graviert", 320.00, {{"BESTAND", Value(12)}});
    b.article("DL0001", "Überführung innerorts", 180.00, {{"KENNZ", Value("D")}});
    // A coffin kept in stock under a number the stock-receipt program accepts, with last year's
    // receipt of twelve pieces.
    b.article("2001", "Kiefernsarg natur", 890.00,
              {{"KENNZ", Value("S")}, {"BESTAND", Value(10)}, {"EK_PREISEU", Value(410.00)},
               {"EK_PREIS", Value(801.89)}, {"LEING", Value(makeDate(2025, 11, 3))}});
    b.record("lzu", {{"ART_LEI", Value("2001")}, {"DATUM", Value(makeDate(2025, 11, 3))}, {"ANZ", Value(12)},
                     {"EKP", Value(801.89)}, {"EKPEU", Value(410.00)}});

    b.preNeedContract(700001, "Groß", "Hildegard",
                      {{"ANREDE", Value("Frau")}, {"STRASSE", Value("Königsallee 1")}, {"PLZ_ORT", Value("40212 Düsseldorf")},
                       {"BEST_ART", Value("E")},
                       // Survey page: branch "MH", pre-need, at the head office, heard of us
                       // through a visiting card, talk on 12.03.2026 from 11 to 12.
                       {"SONST1", Value("~202206011.0012.0012.03.2026")}});

    b.appointment(day(18, 3), "Trauergespräch Özdemir, 10 Uhr");
    b.appointment(day(20, 3), "Beerdigung Müller, Nordfriedhof 11 Uhr");
    b.appointment(day(25, 3), "Vorsorgegespräch Groß");

    b.cashBook(day(16, 3), "Anzahlung Müller", 500.00, 0.00, {{"AUFTRNR", Value("  1001")}, {"BELEG", Value(1)}});
    b.cashBook(day(16, 3), "Blumen für Trauerfeier", 0.00, 48.90, {{"BELEG", Value(2)}});
    b.cashBook(day(17, 3), "Porto", 0.00, 12.75, {{"BELEG", Value(3)}});
}

// "standard" as the check run finds it after a day of trouble: case 1003 marked for deletion by
// another office ("#" in front of both names), and case 1001 still marked as occupied by
// workstation 3, which was switched off without ending the program.
void checkRun(DataBuilder& b) {
    standard(b);
    b.record("best", {{"AUFTRNR", Value(1004)},
                      {"NAME", Value("#Bäcker")},
                      {"VORNAME", Value("Lothar")},
                      {"ANSP_NAME", Value("#Bäcker")}});
    b.funeralCase(1005, "Krüger", "Änne", {{"ANREDE", Value("Frau")}, {"STERN", Value("3")}});
}

// The offices on one server share T:. The branch (system number 3) works locally in C:\XOTR\;
// its exchange folder on the share, "T:\XOTR\Z\OB\", is the head office's pickup folder. The
// branch has changed case 1001; the change waits in its transfer tables.
void branch(DataBuilder& b) {
    standard(b);
    b.settings({{"SYSTEM", Value("3")}, {"OBVER", Value("T:\\XOTR\\Z\\OB\\")}, {"NETVER", Value("C:\\XOTR\\")},
                {"LOC_OR_NET", Value("L")}});
    b.folder("T:\\XOTR\\Z\\OB\\OB");
    b.trackedCaseChange(1001, {{"NAME", Value("Müller-Lüdenscheidt")}, {"STRASSE", Value("Lindenstraße 14")}}, "3");
}

// The head office (system number 1), a main computer working locally in C:\XOTR\ with its office
// folder "T:\XOTR\Z\" on the share; the same cases as the branch, unchanged.
void headOffice(DataBuilder& b) {
    standard(b);
    b.settings({{"SYSTEM", Value("1")}, {"OBVER", Value("T:\\XOTR\\Z\\")}, {"NETVER", Value("C:\\XOTR\\")},
                {"LOC_OR_NET", Value("L")}});
    b.folder("T:\\XOTR\\Z\\OB");
}

// The head office OB (system number 16) on its server: its computer's C: is the share the
// branches reach as T:, so its data directory "C:\XOTR\" is their "T:\XOTR\", with the pickup
// folder of branch E beneath it, made when the offices were set up: the administrator has checked
// it and left the file that lets the head office take the pickup folders standing as its own. The
// head office has changed the name and the first name of case 1001; the change waits in its
// transfer tables for the distribution (menu 7, code word "VERTEILEN").
void headOfficeServer(DataBuilder& b) {
    standard(b);
    b.settings({{"SYSTEM", Value("16")}, {"OBVER", Value("")}, {"NETVER", Value("C:\\XOTR\\")},
                {"LOC_OR_NET", Value("L")}, {"ZCODEWORT7", Value(VERKEY("VERTEILEN"))}});
    b.folder("C:\\XOTR\\E\\OB");
    b.textFile("C:\\XOTR\\TTFL\\ABHOLORT.NEU", {}, false);
    b.trackedCaseChange(1001, {{"NAME", Value("Müller-Lüdenscheidt")}, {"VORNAME", Value("Käthe Maria")}}, "16");
}

// Branch E (system number 19) working locally in C:\XOTR\; its exchange folder "T:\XOTR\E\" on
// the head office's share, with its pickup folder "T:\XOTR\E\OB\". The branch has changed the
// street and the first name of case 1001; the change waits in its transfer tables.
void branchE(DataBuilder& b) {
    standard(b);
    b.settings({{"SYSTEM", Value("19")}, {"OBVER", Value("T:\\XOTR\\E\\")}, {"NETVER", Value("C:\\XOTR\\")},
                {"LOC_OR_NET", Value("L")}});
    b.trackedCaseChange(1001, {{"STRASSE", Value("Lindenstraße 14")}, {"VORNAME", Value("Katharina")}}, "19");
}

// "standard" with an order whose payments exceed its costs: case 4711 Brandt, Wilhelm, ordered by
// his daughter Renate Brandt; order lines of 1380.00 EUR, the death grant of the health insurance
// and the daughter's down payment of together 1500.50 EUR, so the statement shows a credit of
// 120.50 EUR.
void creditCase(DataBuilder& b, Fields more) {
    standard(b);
    Fields fields{{"ANREDE", Value("Herr")},
                  {"GESTORBEN", Value(day(9, 3))},
                  {"ANSP_ANR", Value("Frau")},
                  {"ANSP_NAME", Value("Brandt")},
                  {"ANSP_VNAME", Value("Renate")},
                  {"ANSP_BEZ", Value("Tochter")},
                  {"ANSP_STR", Value("Rosenweg 5")},
                  {"ANSP_ORT", Value("40591 Düsseldorf")}};
    fields.insert(fields.end(), more.begin(), more.end());
    b.funeralCase(4711, "Brandt", "Wilhelm", fields);
    b.orderLine(4711, "01", "Kiefernsarg, weiß lasiert", 1200.00, {{"RN", Value(" ")}});
    b.orderLine(4711, "02", "Überführung innerorts", 180.00, {{"RN", Value(" ")}});
    b.record("vv", {{"AUFTRNR", Value(4711)},
                    {"BB", Value("01")},
                    {"VERSKZ", Value("AOK")},
                    {"NAME1", Value("AOK Rheinland/Hamburg")},
                    {"BEZ_AM", Value(day(13, 3))},
                    {"BEZ_BETRAG", Value(1955.83)},
                    {"BEZ_BETREU", Value(1000.00)}});
    b.record("vv", {{"AUFTRNR", Value(4711)},
                    {"BB", Value("02")},
                    {"VERSKZ", Value("AUFT")},
                    {"NAME1", Value("Renate Brandt")},
                    {"BEZ_AM", Value(day(12, 3))},
                    {"BEZ_BETRAG", Value(978.89)},
                    {"BEZ_BETREU", Value(500.50)}});
}

void credit(DataBuilder& b) { creditCase(b, {}); }

// "guthaben" with a statement: case 4711 also has an outside cost of 250.00 EUR (cemetery fees
// paid in the client's name) and the invoice total of 1380.00 EUR stored in the case, as the
// invoice print stores it.
void statement(DataBuilder& b) {
    creditCase(b, {{"RECHBTR1EU", Value(1380.00)}});
    b.orderLine(4711, " 1", "", 250.00,
                {{"RN", Value("3")}, {"KENNZ", Value("2")}, {"ZUGR_Z_ST", Value("9999")},
                 {"BEZEICHF1", Value("Friedhofsgebühren")}, {"BEZEICHF2", Value("Stadt")}, {"MWST_SCHL", Value("0")}});
}

// "standard" with a case of the home town for the registry forms: case 4711 Meier, Anna, born
// Schmidt, with her spouse Karl Meier, born Lang, the place of death, the client and the funeral.
void registry(DataBuilder& b) {
    standard(b);
    b.funeralCase(4711, "Meier", "Anna",
                  {{"ANREDE", Value("Frau")},
                   {"GEB_NAME", Value("Schmidt")},
                   {"BERUF", Value("Lehrerin")},
                   {"KONF", Value("ev")},
                   {"STAATSAN", Value("deutsch")},
                   {"STRASSE", Value("Hauptstraße 5")},
                   {"PLZ_ORT", Value("46325 Zuzezizavo")},
                   {"GEB_DATUM", Value(makeDate(1940, 5, 2))},
                   {"GEB_IN", Value("Virediz")},
                   {"GESTORBEN", Value(day(15, 3))},
                   {"VERST_IN1", Value("St.-Marien-Hospital")},
                   {"VERST_IN2", Value("Klosterweg 2")},
                   {"VERST_IN3", Value("46325 Zuzezizavo")},
                   {"TOTENSCH", Value("Dr. Berg")},
                   {"EH_VNAME", Value("Karl")},
                   {"EH_NAME", Value("Meier")},
                   {"EH_GEBN", Value("Lang")},
                   {"EH_GEBD", Value(makeDate(1938, 1, 9))},
                   {"ANSP_ANR", Value("Herr")},
                   {"ANSP_VNAME", Value("Jan")},
                   {"ANSP_NAME", Value("Meier")},
                   {"ANSP_BEZ", Value("Sohn")},
                   {"ANSP_STR", Value("Ring 1")},
                   {"ANSP_ORT", Value("46325 Zuzezizavo")},
                   {"BEERD_DAT", Value(day(21, 3))},
                   {"BEERD_ZEIT", Value(14.3)},
                   {"BEIFRIED", Value("Waldfriedhof")}});
}

// "standesamt" with the death notification sheet filled in: the deceased's name and confession,
// the date of death and the funeral, each a field item of the sheet "Bl_sfa" after its 50 blank
// records.
void deathNotificationSheet(DataBuilder& b) {
    registry(b);
    struct SheetItem {
        const char* na;
        const char* prompt;
        const char* text;
        const char* feld;
        int zeile, spalte;
    };
    for (const SheetItem& i : {SheetItem{"f", "Name", "", "TRIM(VORNAME) + ' ' + NAME", 10, 12},
                               SheetItem{"f", "Konfession", "", "KONF", 12, 12},
                               SheetItem{"t", "Verstorben", "verstorben am", "GESTORBEN", 14, 12},
                               SheetItem{"t", "Beerdigung", "Beerdigung am", "BEERD_DAT", 16, 12}})
        b.record("Bl_sfa", {{"NA", Value(i.na)},
                            {"PROMPT", Value(i.prompt)},
                            {"TEXT", Value(i.text)},
                            {"TFONT", Value(1)},
                            {"BEREICH", Value("1")},
                            {"FELD", Value(i.feld)},
                            {"FFONT", Value(2)},
                            {"ZEILE", Value(i.zeile)},
                            {"SPALTE", Value(i.spalte)}});
}

// "standard" with what the invoice editor works on: the firm's own services under numbers below
// 5000 (coffin 1110, transfer 1210, wreath 2850) and case 1004 Schmitz, Helga, ordered by her
// husband Peter Schmitz, without order lines yet.
void invoice(DataBuilder& b) {
    standard(b);
    b.funeralCase(1004, "Schmitz", "Helga",
                  {{"ANREDE", Value("Frau")}, {"GESTORBEN", Value(day(15, 3))}, {"ANSP_ANR", Value("Herr")}, {"ANSP_NAME", Value("Schmitz")},
                   {"ANSP_VNAME", Value("Peter")}, {"ANSP_BEZ", Value("Ehemann")}});
    b.article("1110", "Kiefernsarg, natur", 890.00, {{"KENNZ", Value("S")}, {"AUSG", Value("1")}});
    b.article("1210", "Überführung innerorts", 180.00, {{"KENNZ", Value("D")}, {"AUSG", Value("1")}});
    b.article("2850", "Kranz, Tannengrün", 95.00, {{"KENNZ", Value("B")}, {"AUSG", Value("2")}});
}

// "rechnung" with a long invoice: case 1004 holds 50 order lines of section I ("Posten 01" to
// "Posten 50", 10.00 EUR each and the line's number in cents: 10.01 ... 10.50), more than one
// sheet takes.
void longInvoice(DataBuilder& b) {
    invoice(b);
    for (int n = 1; n <= 50; ++n) {
        char line[3], text[16];
        std::snprintf(line, sizeof line, "%02d", n);
        std::snprintf(text, sizeof text, "Posten %02d", n);
        b.orderLine(1004, line, text, 10.0 + n / 100.0, {{"RN", Value(" ")}, {"ZUGR_Z_ST", Value("2850")}});
    }
}

// "standard" with what the text-mode invoice editor works on: case 4711 Lange, Erwin, ordered by
// his wife Gisela Lange, without order lines yet, and the firm's own coffin 1110 (890.00 EUR,
// invoice group "1") with six in stock.
void textInvoice(DataBuilder& b) {
    standard(b);
    b.funeralCase(4711, "Lange", "Erwin",
                  {{"ANREDE", Value("Herrn")}, {"GESTORBEN", Value(day(15, 3))}, {"ANSP_ANR", Value("Frau")},
                   {"ANSP_NAME", Value("Lange")}, {"ANSP_VNAME", Value("Gisela")}, {"ANSP_STR", Value("Ahornweg 9")},
                   {"ANSP_ORT", Value("40489 Düsseldorf")}});
    b.article("1110", "Kiefernsarg, natur", 890.00,
              {{"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"MWST_SCHL", Value("3")}, {"BESTAND", Value(6)}});
}

// "standard" with the letters of case 1001 to its insurers: the health insurance fund AOK (paid
// 10.50 EUR), the Allianz (paid 20.00 EUR) and the parish, numbered 1 to 3, each with its
// insurer's address from the directory; the Allianz and the Knappschaft are in the address
// directory besides the usual addresses.
void insuranceLetters(DataBuilder& b) {
    standard(b);
    b.address("ALLI", "Allianz Lebensversicherung", {{"STRASSE", Value("Königinstraße 28")},
                                                    {"PLZ_ORT", Value("80802 München")}, {"GRUPPE", Value("VS")}});
    b.address("KNAPP", "Knappschaft Bahn-See", {{"STRASSE", Value("Pieperstraße 14")},
                                                {"PLZ_ORT", Value("44789 Bochum")}, {"GRUPPE", Value("KK")}});
    struct Letter {
        const char* bb;
        const char* code;
        const char* name;
        double paid;
    };
    for (const Letter& l : {Letter{"1", "AOK", "AOK Rheinland/Hamburg", 10.50},
                            Letter{"2", "ALLI", "Allianz Lebensversicherung", 20.00},
                            Letter{"3", "PFARR", "Pfarramt St. Lambertus", 0}})
        b.insuranceLetter(1001, l.bb, l.code,
                          {{"ABRNAME", Value(l.name)},
                           {"ERF_DATUM", Value(day(15, 3))},
                           {"BEZ_BETREU", Value(l.paid)},
                           {"BEZ_BETRAG", Value(l.paid * 1.95583)}});
}

// "versicherung" as an office that keeps its own template lists, each of which adds a button to
// a dialog: the insurance letters' "LO-Text" and "LO-Form" (V\inditext.txt, V\inditextV.txt),
// the address dialog's (A\inditext.txt, A\inditextA.txt) and the case form's (F\inditext.txt,
// F\inditextF.txt), each list naming one template beside it. The readability checks see the
// dialogs in the state these files give them.
void templateLists(DataBuilder& b) {
    insuranceLetters(b);
    struct List {
        const char* folder;
        const char* list;
        const char* entry;
        const char* templ;
    };
    const List lists[] = {
        {"V", "inditext.txt", "Anschreiben.txt", "Anschreiben.txt"},
        {"V", "inditextV.txt", "Vollmacht.txt", "Vollmacht.txt"},
        {"A", "inditext.txt", "Adressbrief.txt", "Adressbrief.txt"},
        {"A", "inditextA.txt", "Adressformular.txt", "Adressformular.txt"},
        {"F", "inditext.txt", "Fallbrief.txt", "Fallbrief.txt"},
        {"F", "inditextF.txt", "Fallformular.txt", "Fallformular.txt"},
    };
    for (const List& l : lists) {
        const std::string folder = std::string(DataBuilder::kFolder) + l.folder + "\\";
        b.textFile(folder + l.list, {l.entry}, true);
        b.textFile(folder + l.templ, {"Sehr geehrte Damen und Herren,", "", "mit freundlichen Grüßen"}, true);
    }
}

// "versicherung" as an office that prints on the port (an HP printer on "LPT1"), with case
// 103501 Abel, Anna (client her son Bernd Abel), whose six-digit number the text-mode programs
// take as typed, without letters yet.
void textInsuranceLetters(DataBuilder& b) {
    insuranceLetters(b);
    b.settings({{"F10", Value("LPT1")}, {"F11", Value("HP")}});
    b.funeralCase(103501, "Abel", "Anna",
                  {{"ANREDE", Value("Frau")}, {"GESTORBEN", Value(day(14, 3))}, {"ANSP_ANR", Value("Herr")}, {"ANSP_NAME", Value("Abel")},
                   {"ANSP_VNAME", Value("Bernd")}, {"ANSP_BEZ", Value("Sohn")}, {"ANSP_STR", Value("Lindenweg 4")},
                   {"ANSP_ORT", Value("45127 Essen")}});
}

// "standard" with case 1004 of a surname that is no safe file name, "Mü/ller", ordered by his
// daughter Renate Brandt, and the printer on the port LPT1 (an HP printer).
void mourningPrints(DataBuilder& b) {
    standard(b);
    b.funeralCase(1004, "Mü/ller", "Otto",
                  {{"ANREDE", Value("Herr")}, {"GESTORBEN", Value(day(16, 3))}, {"ANSP_ANR", Value("Frau")},
                   {"ANSP_VNAME", Value("Renate")}, {"ANSP_NAME", Value("Brandt")}, {"ANSP_STR", Value("Rosenweg 5")},
                   {"ANSP_ORT", Value("46325 Zuzezizavo")}, {"ANSP_BEZ", Value("Tochter")}});
    b.settings({{"F10", Value("LPT1")}});
}

// "standard" with four more addresses in groups of their own, so that the address list fills two
// screen pages (five addresses a page): cemeteries "FR", health insurance funds "KK", parishes "PF".
void addresses(DataBuilder& b) {
    standard(b);
    b.address("NORDF", "Nordfriedhof Düsseldorf", {{"GRUPPE", Value("FR")}, {"STRASSE", Value("Am Nordfriedhof 1")},
                                                    {"PLZ_ORT", Value("40468 Düsseldorf")}, {"TEL", Value("0211 8992700")}});
    b.address("SUEDF", "Südfriedhof Düsseldorf", {{"GRUPPE", Value("FR")}, {"STRASSE", Value("Südallee 100")},
                                                   {"PLZ_ORT", Value("40593 Düsseldorf")}});
    b.address("BKK01", "BKK Gesundheit", {{"GRUPPE", Value("KK")}, {"PLZ_ORT", Value("40210 Düsseldorf")}});
    b.address("PFEV1", "Ev. Kirchengemeinde Derendorf", {{"GRUPPE", Value("PF")}, {"STRASSE", Value("Collenbachstraße 10")},
                                                          {"PLZ_ORT", Value("40476 Düsseldorf")}});
}

// "standard" with a second pre-need contract, 700002 Klein, Erwin, and case 4712 Jansen, Petra,
// with an insurance letter and two order lines, none of them booked; the lists print on the port
// printer LPT1.
void preNeed(DataBuilder& b) {
    standard(b);
    b.settings({{"F10", Value("LPT1")}});
    b.preNeedContract(700002, "Klein", "Erwin", {{"ANREDE", Value("Herr")}, {"BEERD_DAT", Value(makeDate(2031, 6, 1))}});
    b.funeralCase(4712, "Jansen", "Petra", {{"ANREDE", Value("Frau")}, {"GESTORBEN", Value(day(12, 3))}, {"ANSP_NAME", Value("Jansen")}});
    b.orderLine(4712, "01", "Kiefernsarg, natur", 890.00);
    b.orderLine(4712, "02", "Trauerdrucksachen, 30 Stück", 64.00);
    b.record("vv", {{"AUFTRNR", Value(4712)}, {"BB", Value("01")}, {"VERSKZ", Value("AOK")},
                    {"NAME1", Value("AOK Rheinland/Hamburg")}});
}

// "standard" with case 4711 Meier, Karl, whose wife Karla Meier is alive (client his son Jan
// Meier, Ring 1), the authority VA "Versorgungsamt Zuzezizavo" in the address directory and the
// envelope address at row 12, column 50.
void deathNotice(DataBuilder& b) {
    standard(b);
    b.funeralCase(4711, "Meier", "Karl",
                  {{"ANREDE", Value("Herr")},
                   {"STRASSE", Value("Hauptstraße 5")},
                   {"PLZ_ORT", Value("46325 Zuzezizavo")},
                   {"GEB_DATUM", Value(makeDate(1938, 1, 9))},
                   {"GESTORBEN", Value(day(15, 3))},
                   {"BEERD_DAT", Value(day(21, 3))},
                   {"EH_VNAME", Value("Karla")},
                   {"EH_NAME", Value("Meier")},
                   {"EH_STR", Value("Hauptstraße 5")},
                   {"EH_ORT", Value("46325 Zuzezizavo")},
                   {"ANSP_ANR", Value("Herr")},
                   {"ANSP_VNAME", Value("Jan")},
                   {"ANSP_NAME", Value("Meier")},
                   {"ANSP_BEZ", Value("Sohn")},
                   {"ANSP_STR", Value("Ring 1")},
                   {"ANSP_ORT", Value("46325 Zuzezizavo")},
                   {"ANSP_TELP", Value("02871 4711")},
                   {"ANSP_KTO", Value("998877")},
                   {"ANSP_BLZ", Value("36050000")},
                   {"ANSP_BANKV", Value("Volksbank Zuzezizavo")},
                   {"ANSP_KTOI", Value("Jan Meier")}});
    b.address("VA", "Versorgungsamt Zuzezizavo", {{"STRASSE", Value("Amtsweg 3")}, {"PLZ_ORT", Value("46325 Zuzezizavo")}});
    b.settings({{"F14", Value("12 50")}});
}

// "standard" with an order to control: case 4711 Brandt, Wilhelm, ordered by his daughter Renate
// Brandt, with two order lines of together 1380.00 EUR (the invoice total stored in the case as
// the invoice print stores it) and one insurance letter that paid 1000.00 EUR, so 380.00 EUR are
// still owed.
void orderControl(DataBuilder& b) {
    standard(b);
    b.funeralCase(4711, "Brandt", "Wilhelm",
                  {{"ANREDE", Value("Herr")}, {"GESTORBEN", Value(day(9, 3))}, {"ANSP_ANR", Value("Frau")}, {"ANSP_NAME", Value("Brandt")},
                   {"ANSP_VNAME", Value("Renate")}, {"ANSP_BEZ", Value("Tochter")}, {"ANSP_TELP", Value("0211 4711")},
                   {"RECHBTR1EU", Value(1380.00)}});
    b.orderLine(4711, "01", "Kiefernsarg, weiß lasiert", 1200.00, {{"RN", Value(" ")}});
    b.orderLine(4711, "02", "Überführung innerorts", 180.00, {{"RN", Value(" ")}});
    b.record("vv", {{"AUFTRNR", Value(4711)},
                    {"BB", Value("01")},
                    {"VERSKZ", Value("AOK")},
                    {"NAME1", Value("AOK Rheinland/Hamburg")},
                    {"ERF_DATUM", Value(day(10, 3))},
                    {"POL_BETREU", Value(1000.00)},
                    {"BEZ_AM", Value(day(13, 3))},
                    {"BEZ_BETRAG", Value(1955.83)},
                    {"BEZ_BETREU", Value(1000.00)}});
}

// "kontrolle" on a workstation that keeps its amounts with DM leading (DMEU "D"), where the
// invoice and the statement are not printed.
void orderControlDm(DataBuilder& b) {
    orderControl(b);
    b.settings({{"DMEU", Value("D")}});
}

// "standard" with an invoice that nobody has paid: case 4711 Hoffmann, Gerda, ordered by her son
// Peter Hoffmann, invoiced on 02.03.2026 with two order lines of together 1380.00 EUR (the total
// stored in the case as the invoice print stores it), no insurance letter and no payment.
void dunning(DataBuilder& b) {
    standard(b);
    b.funeralCase(4711, "Hoffmann", "Gerda",
                  {{"ANREDE", Value("Frau")}, {"GESTORBEN", Value(day(1, 3))}, {"ANSP_ANR", Value("Herr")},
                   {"ANSP_NAME", Value("Hoffmann")}, {"ANSP_VNAME", Value("Peter")}, {"ANSP_BEZ", Value("Sohn")},
                   {"ANSP_STR", Value("Birkenweg 7")}, {"ANSP_ORT", Value("40591 Düsseldorf")},
                   {"RECH_DAT", Value(day(2, 3))}, {"RECHBTR1EU", Value(1380.00)}});
    b.orderLine(4711, "01", "Kiefernsarg, weiß lasiert", 1200.00, {{"RN", Value(" ")}});
    b.orderLine(4711, "02", "Überführung innerorts", 180.00, {{"RN", Value(" ")}});
}

// "standard" with the cash book closed on Friday 13.03.2026 at 1000.00 EUR and the booking texts
// 12 "Anzahlung" and 15 "Porto" given to the entries of 16. and 17.03.2026.
void cashBookClosed(DataBuilder& b) {
    standard(b);
    b.record("kbbetrag", {{"DATUM", Value(day(13, 3))}, {"BETRAG", Value(1955.83)}, {"BETRAGEU", Value(1000.00)}});
    b.record("kbtext", {{"TXNR", Value("12")}, {"TX", Value("Anzahlung")}});
    b.record("kbtext", {{"TXNR", Value("15")}, {"TX", Value("Porto")}});
    b.cashBook(day(17, 3), "Anzahlung Özdemir", 250.00, 0.00,
               {{"AUFTRNR", Value("  1002")}, {"TXNR", Value("12")}, {"BELEG", Value(4)}});
    b.cashBook(day(17, 3), "Briefmarken", 0.00, 7.25, {{"TXNR", Value("15")}, {"BELEG", Value(5)}});
}

// "standard" plus cases 2001 to 2003 buried at two cemeteries (two at the Nordfriedhof, one at the
// Südfriedhof), with their kind of laying-out, place and town of death.
void statistics(DataBuilder& b) {
    standard(b);
    b.funeralCase(2001, "Albers", "Erika",
                  {{"ANREDE", Value("Frau")}, {"BEIFRIED", Value("Nordfriedhof")}, {"KZOFFGE", Value("OA")}, {"KZWO", Value("K")},
                   {"KZORT", Value("O")}});
    b.funeralCase(2002, "Berger", "Franz",
                  {{"ANREDE", Value("Herr")}, {"BEIFRIED", Value("Nordfriedhof")}, {"KZOFFGE", Value("GK")}, {"KZWO", Value("W")},
                   {"KZORT", Value("O")}});
    b.funeralCase(2003, "Claasen", "Gerda",
                  {{"ANREDE", Value("Frau")}, {"BEIFRIED", Value("Südfriedhof")}, {"KZOFFGE", Value("OA")}, {"KZWO", Value("H")},
                   {"KZORT", Value("A")}});
}

// "standard" plus an article of the years the office counted in DM: 3001 "Sarg Eiche", 2 in stock,
// its purchase price 100.00 stored on the DM side alone (the EUR side blank).
void dmTimes(DataBuilder& b) {
    standard(b);
    b.article("3001", "Sarg Eiche", 1450.00,
              {{"KENNZ", Value("S")}, {"BESTAND", Value(2)}, {"EK_PREIS", Value(100.00)}, {"EK_PREISEU", Value(0.0)}});
}

// The demo office of scripts/run.sh: "standard" with the letters of case 1001 to its insurers,
// case 4711 Hoffmann invoiced with two order lines and its total in the case, the firm's own
// services, and a series of articles for the invoice editors; every date moved so that the
// day the set is written around, 17.03.2026, is the day it is built (the script's date), so
// that the appointment screen shows the appointments of the coming days.
void demo(DataBuilder& b) {
    insuranceLetters(b);
    b.funeralCase(4711, "Hoffmann", "Gerda",
                  {{"ANREDE", Value("Frau")}, {"GESTORBEN", Value(day(1, 3))}, {"ANSP_ANR", Value("Herr")},
                   {"ANSP_NAME", Value("Hoffmann")}, {"ANSP_VNAME", Value("Peter")}, {"ANSP_BEZ", Value("Sohn")},
                   {"ANSP_STR", Value("Birkenweg 7")}, {"ANSP_ORT", Value("40591 Düsseldorf")},
                   {"RECH_DAT", Value(day(2, 3))}, {"RECHBTR1EU", Value(1070.00)}});
    b.orderLine(4711, "01", "Kiefernsarg, natur", 890.00, {{"RN", Value(" ")}, {"ZUGR_Z_ST", Value("1110")}});
    b.orderLine(4711, "02", "Überführung innerorts", 180.00, {{"RN", Value(" ")}, {"ZUGR_Z_ST", Value("1210")}});
    b.article("1110", "Kiefernsarg, natur", 890.00, {{"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"BESTAND", Value(6)}});
    b.article("1210", "Überführung innerorts", 180.00, {{"KENNZ", Value("D")}, {"AUSG", Value("1")}});
    b.article("2850", "Kranz, Tannengrün", 95.00, {{"KENNZ", Value("B")}, {"AUSG", Value("2")}});
    struct Row {
        int zeile;
        const char* art;
        const char* text;
        double euro;
    };
    for (const Row& r : {Row{1, "1110", "Kiefernsarg, natur", 890.00}, Row{2, "1210", "Überführung innerorts", 180.00},
                         Row{3, "2850", "Kranz, Tannengrün", 95.00}})
        b.record("serie", {{"ZEILE", Value(r.zeile)}, {"ART", Value(r.art)}, {"B1", Value(r.text)},
                           {"BEZF1", Value(r.text)}, {"VK_PREU", Value(r.euro)}, {"VK_PR", Value(r.euro * 1.95583)}});
    // A workstation of the head office (item 1 of the workstation configuration), whose network
    // drive M: the demo installation maps onto its own folder: the main menu names the
    // workstation, and the network start mode finds its server's settings.
    // The envelopes' address at row 12, column 50, clear of the surname's own place at row 5,
    // column 10, also on the small envelope (eight rows higher).
    b.settings({{"NETVER", Value("M:\\XOTR\\")}, {"OBVER", Value("OB")}, {"SYSTEM", Value("16")},
                {"F14", Value("12 50")}});
    // The office's texts of its invoices and statements, as an office fills them in before its
    // first print: the reference of each invoice section, the payment and the credit texts.
    b.officeTexts({{"RETXT1", Value("Fa. Morvellink - Leistung I, Bestattung")},
                   {"RETXT2", Value("Fa. Morvellink - Leistung II, Sonstiges")},
                   {"GUTXT1", Value("Das Guthaben überweisen wir Ihnen in den nächsten Tagen")},
                   {"GUTXT2", Value("auf das uns genannte Konto.")}});
    // The office's letter templates: the reminder and the three dunning letters of the order
    // control, and the letters of the case form's buttons.
    struct Template {
        const char* file;
        std::vector<std::string> lines;
    };
    const Template templates[] = {
        {"ERINNER.txt",
         {"sicher ist es Ihrer Aufmerksamkeit entgangen, dass unsere Rechnung noch offen ist.",
          "Wir bitten Sie, den offenen Betrag in Höhe von", "$Betrag", "bis zum $(DATE()+nFrist) zu überweisen."}},
        {"MAHNUNG1.txt",
         {"leider haben wir auf unsere Erinnerung noch keine Zahlung erhalten.",
          "Wir bitten Sie, den offenen Betrag in Höhe von", "$Betrag", "bis zum $(DATE()+nFrist) zu überweisen."}},
        {"MAHNUNG2.txt",
         {"trotz unserer Mahnung ist unsere Rechnung noch immer nicht bezahlt.",
          "Bitte überweisen Sie den offenen Betrag in Höhe von", "$Betrag", "spätestens bis zum $(DATE()+nFrist)."}},
        {"MAHNUNG3.txt",
         {"unsere Rechnung ist trotz zweier Mahnungen nicht bezahlt. Geht der offene Betrag in Höhe von",
          "$Betrag", "nicht bis zum $(DATE()+nFrist) ein, übergeben wir die Forderung ohne weitere Nachricht",
          "einem Inkassobüro."}},
        {"Guthaben.txt",
         {"bei der Abrechnung des Sterbefalls hat sich zu Ihren Gunsten ein Guthaben ergeben.",
          "Bitte teilen Sie uns mit, auf welches Konto wir es überweisen dürfen."}},
        {"ErinnA-Kto.txt",
         {"wir erlauben uns, Sie an die vereinbarte Anzahlung zu erinnern.", "Bitte überweisen Sie sie auf unser Konto."}},
        {"ErinnTF.txt",
         {"wir bitten Sie, uns die Unterlagen für die Mitteilung an die Versicherung zukommen zu lassen."}},
        // The letter file the word processor shows the case form's letters in (written anew for
        // each letter).
        {"WriterBrief.html",
         {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">", "<HTML><BODY></BODY></HTML>"}},
    };
    for (const Template& t : templates) b.textFile(std::string(DataBuilder::kFolder) + t.file, t.lines, true);
    b.shiftDates(dayDifference(today(), day(17, 3)));
}

}  // namespace

const std::map<std::string, DataSet>& dataSets() {
    static const std::map<std::string, DataSet> sets = {
        {"standard", standard},
        {"prueflauf", checkRun},
        {"filiale", branch},
        {"zentrale", headOffice},
        {"hauptstelle", headOfficeServer},
        {"filiale_e", branchE},
        {"guthaben", credit},
        {"aufstellung", statement},
        {"standesamt", registry},
        {"sterbefallanzeige", deathNotificationSheet},
        {"rechnung", invoice},
        {"lange_rechnung", longInvoice},
        {"textrechnung", textInvoice},
        {"versicherung", insuranceLetters},
        {"versicherung_text", textInsuranceLetters},
        {"vorlagenlisten", templateLists},
        {"trauerdruck", mourningPrints},
        {"adressen", addresses},
        {"vorvertraege", preNeed},
        {"todesfallmeldung", deathNotice},
        {"kontrolle", orderControl},
        {"kontrolle_dm", orderControlDm},
        {"mahnung", dunning},
        {"kassenbuch", cashBookClosed},
        {"statistik", statistics},
        {"dm_zeiten", dmTimes},
        {"demo", demo},
    };
    return sets;
}

}  // namespace qvrx::scenario
