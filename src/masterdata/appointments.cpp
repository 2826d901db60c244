#include "masterdata/appointments.h"

#include <memory>
#include <optional>

#include "data/opener.h"
#include "masterdata/browsedialog.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/gui/msgbox.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"

namespace qvrx {

namespace {

constexpr int kArea = 9;

BrowseEditSettings appointmentSettings() {
    BrowseEditSettings s;
    s.area = kArea;
    s.title = "Eingabe/Änderung von Terminen";
    s.background = 7;
    s.columns = {
        {.name = "datum", .width = 8, .heading = "Datum"},
        {.name = "tx", .width = 40, .heading = "Text"},
        {.name = "kennz", .width = 2, .heading = "KZ/Ü"},
    };
    s.fields = s.columns;
    s.searchRoutine = "TERMSUCH";
    s.onDelete = "TermEntf";
    s.onInsert = "TermEinfg";
    s.onChange = "TermAend";
    s.helpFile = "f1_TE.dbf";
    return s;
}

// Soft seek of a date's key part in the selected work area.
void seekDate(Date d) {
    if (table::Table* t = table::areas().table()) t->seek(Value(termDateKey(d)), true);
}

}  // namespace

std::optional<Date> searchDate(std::string_view text) {
    const TypedDate typed = readTypedDate(text);
    if (typed.refused()) return std::nullopt;
    return typed.date;
}

std::string termDateKey(Date d) { return str(yearNumber(d)) + str(monthNumber(d)) + str(dayNumber(d)); }

int TERMSUCH(const std::string& text) {
    if (const auto d = searchDate(text)) seekDate(*d);
    else gui::msgBox(dateRefusal("Datum", text), "Ungültige Eingabe");
    return 0;
}

bool TERMINEINGABE(gui::Part* owner) {
    RoutineFrame frame("TERMINEINGABE");
    BrowseEditDialog dlg(appointmentSettings());
    DBAUFMACHEN("Term", "xterm", "S");
    table::Table& term = dlg.table();

    // The search variable from the current appointment; the browse starts on the earliest one.
    dlg.scope().declare("dDatum", term.get("datum"));
    term.goBottom();
    term.goTop();

    SearchRow row;
    row.label = "Da~tum:";
    row.length = 10;
    row.firstText = dtoc(clock::today());  // today, whatever dDatum holds
    row.focusLetter = 'T';
    row.variable = "dDatum";
    row.dataLink = Value(makeBlock([](std::span<Value> args) -> Value {
        // A refused date leaves dDatum as it was (the field says why where it is left).
        if (!args.empty())
            if (const auto d = searchDate(args[0].strOr())) vars::set("dDatum", Value(*d));
        const Value d = vars::get("dDatum");
        return Value(d.isDate() && !d.date().empty() ? dtoc(d.date()) : std::string());
    }));
    dlg.settings().search = std::move(row);
    dlg.build(owner);
    dlg.drawingArea().setPresParam({{gui::pp::Font, Value(ui_detail::textVar("cBFont", ""))}});

    gui::Sle* field = dlg.searchField();
    // Coloured while it has the focus; on leaving, the text is taken in with the year completed
    // and shown again from dDatum.
    field->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
    // A refused date is said once for what was typed and stays in the field to be corrected.
    auto said = std::make_shared<std::string>();
    auto takeIn = [said](gui::Sle& sle) -> std::optional<Date> {
        const std::string typed = sle.editBuffer();
        const auto d = searchDate(typed);
        if (!d) {
            if (*said != typed) gui::msgBox(dateRefusal("Datum", typed), "Ungültige Eingabe");
            *said = typed;
            return std::nullopt;
        }
        said->clear();
        sle.getData();
        sle.setData();
        return d;
    };
    field->setSlot(gui::SlotKind::KillInputFocus, [takeIn](const Value&, const Value&, gui::Part& self) {
        DEHILITESLE(self);
        takeIn(static_cast<gui::Sle&>(self));
    });
    // The button (and Alt+S, which leaves the focus in the field) takes the text in first, so
    // the date typed is searched whichever way the search was asked for; a refused one seeks
    // nothing.
    dlg.searchButton()->setSlot(gui::SlotKind::Activate, [field, takeIn](const Value&, const Value&, gui::Part&) {
        if (const auto d = takeIn(*field)) seekDate(*d);
        gui::setFocus(field);
    });
    dlg.run();
    dlg.closeWindow();
    dlg.finish();
    return true;
}

}  // namespace qvrx
