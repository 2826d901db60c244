/*
 * Lets the user pick an insurer's address from a list and copies it, with default values, into a
 * row of the insurance-letter work copy. VERSSUCH drives it: the list is bound to the address
 * table, so the record that table stands on when the window closes is the choice. chooseTargetRow
 * then positions the work copy, numberRow fills in a missing number, and the other fields come
 * from the address, the case and fixed texts. The selected work area is shared state: VERSSUCH
 * switches it and puts the caller's area back before it ends.
 */
#include "billing/insurerpicker.h"

#include "data/opener.h"
#include "masterdata/browsedialog.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/modalframe.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

constexpr int kCaseArea = 1;
constexpr int kAddressArea = 5;
constexpr int kCopyArea = 12;
constexpr int kPickerBackground = 13;

// The row the address goes into: the current one when it is free or the user replaces its
// insurer, otherwise the first free row, a new one when there is none.
void chooseTargetRow(table::Table& copy, gui::Part* owner) {
    if (!copy.eof() && freeInsuranceRow(copy.get("VERSKZ").strOr())) return;
    // At end of file there is no current row to replace: the question still comes up, but even Yes
    // goes on to the search below.
    if (gui::confirmBox(owner, "<JA>=ersetzen/<NEIN>=anhängen", "Vers-Kennzeichen ersetzen", gui::mb::YesNo,
                        gui::mb::Question) == gui::mb::ResYes && !copy.eof())
        return;
    for (copy.goTop(); !copy.eof(); copy.skip(1))
        if (freeInsuranceRow(copy.get("VERSKZ").strOr())) return;
    // SATZAPPEND is given no table; VERSSUCH has selected the work copy's area before it calls
    // this function.
    SATZAPPEND();
}

// A row without a number gets its predecessor's number plus one; the first row its own number
// or 1.
void numberRow(table::Table& copy) {
    if (val(copy.get("BB").strOr()).value > 0) return;
    const std::uint32_t rec = copy.recNo();
    double n = 0;
    if (rec > 1) {
        // The browse must not follow the step back.
        copy.suspendNotifications();
        copy.skip(-1);
        // A predecessor numbered "7" gives 8; one without a number counts as 0 and gives 1.
        n = val(copy.get("BB").strOr()).value + 1;
        copy.goTo(rec);
        copy.resumeNotifications();
    } else {
        const std::string own = copy.get("BB").strOr();
        n = allTrim(own).empty() ? double(rec) : val(own).value;
    }
    // str pads the number to two characters, " 8", and lTrim leaves "8".
    copy.put("BB", Value(lTrim(str(n, 2, 0))));
}

}  // namespace

// Expects the field as stored, padded with blanks: "LEER" trimmed to four characters does not
// equal "LEER " and would count as taken.
bool freeInsuranceRow(const std::string& verskz) {
    // "LEER " compared only as far as it reaches: a key beginning with "LEER " counts too.
    return allTrim(verskz).empty() || left(verskz, 5) == "LEER ";
}

// The group must be exactly "KK". The name is put into upper case before the search, so
// "kNaPpschaft" brings "1 Antrag" where "AOK" brings "1 Rechnung".
std::vector<std::string> enclosuresFor(const std::string& gruppe, const std::string& name1) {
    if (gruppe == "KK")
        return {"1 Vollmacht", "1 Sterbeurkunde", contains("KNAP", upper(name1)) ? "1 Antrag" : "1 Rechnung",
                "1 KK.-Karte", "1 Kopie des Rentenbescheids"};
    return {"1 Vollmacht", "1 Sterbeurkunde", "1 Versicherungsschein"};
}

// Returns 0 whether or not an address was taken; a taken one shows in lModi.
int VERSSUCH(const std::string& cSearch, gui::Part* oDlg) {
    RoutineFrame frame("VERSSUCH");
    const int previous = table::areas().select(kAddressArea);
    table::Table& vers = areaTable(kAddressArea, "VERSSUCH");
    vers.goTop();
    auto win = pickListWindow(oDlg, "Versicherungsadresse suchen zu " + cSearch);
    win->drawingArea().setPresParam({{gui::pp::Background, Value(kPickerBackground)}});

    // On the first address whose key is equal to or greater than the search key.
    vers.seek(Value(cSearch), true);

    gui::PartArgs b;
    b.parent = &win->drawingArea();
    b.presParams = {{gui::pp::Font, vars::get("cBFont")}};
    auto list = gui::make<gui::Browse>(b, &vers, gui::Docking{gui::Dock::Top, 95, 100});
    list->fieldDef({.name = "verskz", .width = 5, .heading = "Vers-Kennz               "});
    list->fieldDef({.name = "abrname", .width = 15, .heading = "Versicherungsbezeichnung"});
    list->fieldDef({.name = "name1", .width = 18, .heading = "Name (Zeile1)"});
    list->fieldDef({.name = "name2", .width = 18, .heading = "Name (Zeile2)"});
    list->fieldDef({.name = "strasse", .width = 18, .heading = "Straße"});
    list->fieldDef({.name = "plz_ort", .width = 18, .heading = "PLZ   Ort"});
    list->display();

    showModal(*win);
    gui::Part* before = gui::focusPart();
    gui::setFocus(list.get());
    bool cancelled = false;
    try {
        modalLoop(*win, [&](const gui::Event& e) {
            // The handler posts the close and leaves the outcome to cancelled, which Esc alone
            // sets. The close box therefore counts as a choice without a branch of its own.
            auto close = [&] { gui::postEvent(gui::ev::Close, {}, {}, win.get()); };
            if (e.code == gui::ev::LbDblClick) {
                close();
            } else if (e.isKey() && (e.key() == gk::Enter || e.key() == gk::fn(10))) {
                close();
            } else if (e.isKey() && e.key() == gk::Esc) {
                cancelled = true;
                close();
            }
        });
    } catch (...) {
        // An exception skips the restore at the end of the function, so the caller's area is
        // selected again here.
        table::areas().select(previous);
        throw;
    }
    closeModal(*win, before);

    // Beyond the last address there is none to take.
    const bool chosen = !cancelled && !vers.eof();
    // Selected after Esc too; the restore further down covers both outcomes.
    table::areas().select(kCopyArea);
    if (chosen) {
        table::Table& copy = areaTable(kCopyArea, "VERSSUCH");
        table::Table* best = table::areas().table(kCaseArea);
        // Without an open case table the order number becomes 0 and the surname stays empty.
        const Value order = best ? best->get("AUFTRNR") : Value(0);
        const std::string surname = best ? rTrim(best->get("NAME").strOr()) : std::string();
        chooseTargetRow(copy, oDlg);
        numberRow(copy);
        copy.put("AUFTRNR", order);
        copy.put("VERSKZ", vers.get("VERSKZ"));
        for (const char* f : {"NAME1", "NAME2", "STRASSE", "PLZ_ORT", "ABRNAME"}) copy.put(f, vers.get(f));
        copy.put("KENNZAB", Value("B"));
        copy.put("ERF_DATUM", Value(clock::today()));
        copy.put("UEB1", Value("Bei Überweisungen bitten wir um Angabe dieser"));
        // numInfo keeps the width of the number field: order 4711 of Abel gives "Buchungs-Nr. :
        // Abel/  4711."
        copy.put("UEB2", Value("Buchungs-Nr. : " + surname + "/" + rTrim(str(order.numInfo())) + "."));
        // NAME1 is read back from the work copy, so this has to follow the loop that copies the
        // address fields.
        const auto enclosures = enclosuresFor(vers.get("GRUPPE").strOr(), copy.get("NAME1").strOr());
        // Index 0 goes to ANL1, so the five lines of group "KK" reach ANL5.
        for (std::size_t i = 0; i < enclosures.size(); ++i)
            copy.put("ANL" + std::to_string(i + 1), Value(enclosures[i]));
        for (const char* f : {"POL_BETRAG", "POL_BETREU", "BEZ_BETRAG", "BEZ_BETREU"}) copy.put(f, Value(0));
        copy.commit();
        vars::set("lModi", Value(true));
    }
    table::areas().select(previous);
    gui::postEvent(BrowseEditDialog::RefreshEvent, {}, {}, oDlg);
    return 0;
}

}  // namespace qvrx
