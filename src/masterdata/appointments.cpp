#include "masterdata/appointments.h"

#include "data/opener.h"
#include "masterdata/browsedialog.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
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

Date completedDate(std::string_view text) {
    std::string t(text);
    if (t.size() < 7) t += str(yearNumber(clock::today()));
    return ctod(t);
}

std::string termDateKey(Date d) { return str(yearNumber(d)) + str(monthNumber(d)) + str(dayNumber(d)); }

int TERMSUCH(const std::string& text) {
    seekDate(completedDate(allTrim(text)));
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
        if (!args.empty()) vars::set("dDatum", Value(completedDate(args[0].strOr())));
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
    field->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) {
        DEHILITESLE(self);
        auto& sle = static_cast<gui::Sle&>(self);
        sle.getData();
        sle.setData();
    });
    // The button (and Alt+S, which leaves the focus in the field) takes the text in first, so
    // the completed date is searched whichever way the search was asked for.
    dlg.searchButton()->setSlot(gui::SlotKind::Activate, [field](const Value&, const Value&, gui::Part&) {
        field->getData();
        field->setData();
        seekDate(completedDate(allTrim(field->editBuffer())));
        gui::setFocus(field);
    });
    dlg.run();
    dlg.closeWindow();
    dlg.finish();
    return true;
}

}  // namespace qvrx
