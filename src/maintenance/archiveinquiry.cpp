#include "maintenance/archiveinquiry.h"

#include <array>
#include <string>

#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/ordersection.h"
#include "maintenance/archivecase.h"
#include "maintenance/common.h"
#include "maintenance/localruns.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx {

namespace {

using maintenance::amountText;
using maintenance::kLastListRow;
using maintenance::say;
using maintenance::textVariable;

struct ArchiveTable {
    int area;
    const char* table;
    const char* index;
};
constexpr std::array<ArchiveTable, 4> kArchive{{
    {1, "abest", "xaauftrn"},
    {2, "avv", "xavvauf"},
    {3, "aauftr", "xaaufauf"},
    {4, "aarb", "xaarbauf"},
}};

table::Table& selectArea(int n) {
    table::areas().select(n);
    return areaTable(n, "ARBEGES");
}

// The closing steps of the inquiry, also when it could not start.
void leave() {
    maintenance::fullReset();
    std::error_code ec;
    if (os::exists("temp1.ntx")) os::eraseFile("temp1.ntx", &ec);
    term::console().setMargin(0);
}

// Asks the order number until it is one from 1 to 999999 or begins with "!". Esc leaves as "!"
// does.
std::string askOrderNumber() {
    term::Console& con = term::console();
    for (;;) {
        say(17, 19, "Bitte Auftr-Nr angeben: ");
        con.addGet(17, 44, term::blockForVariable("nr"), "nr");
        if (con.readLeft()) return "!";
        const std::string nr = textVariable("nr");
        const double n = maintenance::orderNumberValue(nr);
        if ((n >= 1 && n <= 999999) || left(nr, 1) == "!") return nr;
    }
}

// The invoice lines with a sum per group and the order total; returns the total.
double invoiceLines(const std::string& nr, bool printing) {
    const double number = maintenance::orderNumberValue(nr);
    const std::string amountField = textVariable("b_g");
    table::Table& lines = selectArea(3);
    double sbetr = 0;
    double grsu = 0;
    int zae = 3;
    lines.seek(Value(nr));
    std::string gr = lines.get("KENNZ").strOr();
    say(1, 2, "Auftrags-Nr: " + nr);
    while (!lines.eof() && lines.get("AUFTRNR").numOr(0) == number) {
        const std::string kennz = lines.get("KENNZ").strOr();
        if (kennz != gr) {
            // The group sum closes the group before.
            gr = kennz;
            if (zae > kLastListRow) {
                maintenance::nextPage("Weiter mit ENTER ... ", printing);
                zae = 1;
            }
            say(zae, 55, amountText(grsu, 8));
            ++zae;
            grsu = 0;
        }
        if (zae > kLastListRow) {
            maintenance::nextPage("Weiter mit ENTER ...", printing);
            zae = 1;
        }
        const double amount = lines.get(amountField).numOr(0);
        const std::string rn = lines.get("RN").strOr();
        say(zae, 2,
            lines.get("BEZEICH").strOr() + amountText(amount, 8) + space(13) + kennz + " " +
                lines.get("TTMM").strOr() + lines.get("GEBUCHT").strOr());
        if (!rTrim(rn).empty()) say(zae, 78, "N" + rn);
        ++zae;
        // A line whose code names no section ("4" among them) is shown but belongs to no sum.
        if (data::orderSection(rn) != data::OrderSection::None) {
            sbetr += amount;
            grsu += amount;
        }
        lines.skip();
    }
    say(zae, 55, amountText(grsu, 8));
    ++zae;
    say(zae, 55, amountText(sbetr, 8));
    return sbetr;
}

// The insurance letters with the payments received, their sum and the invoice total.
void insuranceLetters(const std::string& nr, double rechbetr, bool printing) {
    const double number = maintenance::orderNumberValue(nr);
    const std::string paidField = textVariable("b_b_g");
    table::Table& letters = selectArea(2);
    int zae = 5;
    letters.seek(Value(nr));
    say(1, 0, "Auftrags-Nr: " + nr);
    say(3, 0, "Name der Versicherung");
    say(3, 42, "Erf-Dat");
    say(3, 52, "bez-" + textVariable("w_g"));
    say(3, 63, "bez am");
    double suvers = 0;
    while (!letters.eof() && letters.get("AUFTRNR").numOr(0) == number) {
        // A long list goes on on the next page, as the line list does.
        if (zae > kLastListRow) {
            maintenance::nextPage("Weiter mit ENTER ...", printing);
            zae = 1;
        }
        const double paid = letters.get(paidField).numOr(0);
        say(zae, 0, letters.get("NAME1").strOr());
        say(zae, 21, letters.get("NAME2").strOr());
        SAGE(zae, 42, letters.get("ERF_DATUM"));
        say(zae, 52, amountText(paid, 9));
        SAGE(zae, 63, letters.get("BEZ_AM"));
        suvers += paid;
        ++zae;
        letters.skip();
    }
    ++zae;
    say(zae, 50, "Summe-Vers.");
    say(zae, 63, amountText(suvers, 9));
    ++zae;
    say(zae, 50, "Rech-Ges.");
    say(zae, 63, amountText(rechbetr, 9));
}

}  // namespace

void ARBEGES() {
    RoutineFrame frame("ARBEGES");
    PrivateScope scope;
    term::Console& con = term::console();
    // The opener would ask to retry a table that is not there and end the program on No.
    for (const ArchiveTable& a : kArchive) {
        if (!os::exists(openerPath(a.table) + ".dbf")) {
            maintenance::showMessage("Die Archiv-Datei " + std::string(a.table) + ".dbf ist nicht vorhanden!");
            leave();
            return;
        }
    }
    for (const ArchiveTable& a : kArchive) {
        table::areas().select(a.area);
        DBAUFMACHEN(a.table, std::string_view(a.index), std::string_view("S"));
    }

    for (;;) {
        vars::set("funk", Value(" "));
        vars::set("nr", Value(space(6)));
        vars::set("unr", Value("7.3  "));
        vars::set("ueb", Value("Archiv-Auskunft"));
        UEBDR();
        if (textVariable("funk") == "!") break;

        const std::string typed = askOrderNumber();
        con.clearFrom(17, 0);
        if (left(typed, 1) == "!") break;

        // The number as the archive's order index keys it, however it was typed; the lines and
        // letters of the order are sought by the same key.
        const std::string nr = data::typedOrderKey(typed, selectArea(1));
        vars::set("nr", Value(nr));
        if (!selectArea(1).seek(Value(nr))) {
            say(17, 19, "Auftrags-Nr nicht im Archiv");
            con.waitPrompt(space(19) + "Weiter mit ENTER ...");
            continue;
        }
        SCPR();
        // Given up at a printer that is not ready: back to the title screen.
        if (textVariable("funk") == "!") continue;
        const bool printing = textVariable("funk") == "2";
        table::areas().select(1);
        con.clearScreen();
        LBEGES();

        maintenance::nextPart(printing);
        const double rechbetr = invoiceLines(nr, printing);
        if (!printing) con.waitPrompt(std::string("  Weiter mit ENTER ..."));
        maintenance::nextPart(printing);

        insuranceLetters(nr, rechbetr, printing);
        if (!printing) con.waitPrompt(std::string("  Weiter mit ENTER ..."));
        // The printed order ends with a page break and the end of the job.
        maintenance::nextPart(printing);
        DRUCKER_AUS();
    }
    con.clearScreen();
    leave();
}

}  // namespace qvrx
