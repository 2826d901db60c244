#include "masterdata/articles.h"

#include "masterdata/browsedialog.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

constexpr int kArea = 6;

std::string var(std::string_view name) { return vars::get(name).strOr(); }

// The search row's height on the grid, between the list and the editor.
constexpr int kArticleSearchRowY = 318;

BrowseEditSettings articleSettings() {
    BrowseEditSettings s;
    s.area = kArea;
    s.title = "Eingabe/Änderung von Artikeln und Leistungen";
    s.background = 2;
    // A shorter list, the editor the room of its fields.
    s.browsePct = 27;
    s.editorPct = 66;
    // The currency fields by the names the settings loader gave the leading currency.
    const std::string vk = var("v_p_s"), vkOther = var("v_p_sh"), ek = var("e_p_s"), umsatz = var("u_z");
    s.columns = {
        {.name = "art_lei", .width = 5, .heading = "Art-Nr"},
        {.name = "kennz", .width = 2, .heading = "Gr."},
        {.name = "ausg", .width = 2, .heading = "E/F"},
        {.name = "bez", .width = 20, .heading = "Rg-Leistung (Zeile1)"},
        {.name = "bezf1", .width = 20, .heading = "Auf-Leistung (Zeile1)"},
        {.name = "bezf2", .width = 10, .heading = "Auf-Leistung (Zeile2)"},
        {.name = vk, .width = 8, .heading = "VK-Preis"},
        {.name = "mwst_schl", .width = 2, .heading = "MwSt"},
        {.name = ek, .width = 8, .heading = "EK-Preis"},
        {.name = umsatz, .width = 8, .heading = "Umsatz"},
    };
    // The fields the dialog is opened for (number, texts, prices, stock) are in sight without
    // scrolling, marked essential.
    s.fields = {
        {.name = "art_lei", .width = 5, .heading = "Art-Nr", .essential = true},
        {.name = "kennz", .width = 2, .heading = "Gruppe", .hint = "1 Kennbuchstaben angeben"},
        {.name = "ausg", .width = 2, .heading = "E/F", .hint = "1 für Eigenleistung / 2 für Fremdleistung"},
        {.name = "bez", .width = 30, .heading = "Rg-Leistung (Zeile1)", .essential = true},
        {.name = "bezf1", .width = 30, .heading = "Auf-Leistung (Zeile1)(bzw. Rg-Leist. Zeile2)", .essential = true},
        {.name = "bezf2", .width = 10, .heading = "Auf-Leistung (Zeile2)"},
        {.name = vk, .width = 6, .heading = "VK-Preis", .essential = true},
        {.name = vkOther, .width = 6, .heading = "VK-Pr.-H", .essential = true},
        {.name = "mwst_schl", .width = 2, .heading = "MwSt", .hint = "2 für 7% / 3 für 16%"},
        {.name = ek, .width = 6, .heading = "EK-Preis", .essential = true},
        {.name = umsatz, .width = 8, .heading = "Umsatz"},
        {.name = "mgjahr", .width = 4, .heading = "Jahresmenge"},
        {.name = "bestand", .width = 4, .heading = "Bestand", .essential = true},
        {.name = "mind_best", .width = 4, .heading = "Mind.-Best."},
        {.name = "lief", .width = 5, .heading = "Lieferant"},
        {.name = "liefbez", .width = 15, .heading = "Bezeichnung"},
        {.name = "leing", .width = 8, .heading = "Eing.-Datum"},
    };
    s.searchRoutine = "ARTSUCH";
    s.onDelete = "ArtEntf";
    s.onInsert = "ArtEinfg";
    s.onChange = "ArtAend";
    s.helpFile = "f1_AL.dbf";
    return s;
}

}  // namespace

int ARTSUCH(const std::string& text) {
    table::Table* t = table::areas().table();
    if (t) t->seek(Value(allTrim(text)), false);
    return 0;
}

bool ARTIKELEINGABE(gui::Part* owner) {
    RoutineFrame frame("ARTIKELEINGABE");
    BrowseEditDialog dlg(articleSettings());
    table::Table& art = dlg.table();

    // The search variable from the current article; the field reads it trimmed.
    dlg.scope().declare("cArtLei", Value(art.get("art_lei").strOr()));
    SearchRow row;
    row.label = "~Artikel-Nr.:";
    row.length = 6;
    row.firstText = vars::get("cArtLei").strOr();
    row.focusLetter = 'K';
    // The search row stands higher than usual: the editor below takes the room of its fields
    // in two columns.
    row.y = kArticleSearchRowY;
    row.variable = "cArtLei";
    row.dataLink = Value(makeBlock([](std::span<Value> args) -> Value {
        if (!args.empty()) vars::set("cArtLei", Value(args[0].strOr()));
        return Value(allTrim(vars::get("cArtLei").strOr()));
    }));
    dlg.settings().search = std::move(row);
    dlg.build(owner);

    // The search button soft-seeks the number and puts the focus back into the field.
    dlg.searchButton()->setSlot(gui::SlotKind::Activate, [&dlg](const Value&, const Value&, gui::Part&) {
        dlg.table().seek(Value(dlg.searchText()), true);
        gui::setFocus(dlg.searchField());
    });
    dlg.run();
    dlg.closeWindow();
    dlg.finish();
    return true;
}

}  // namespace qvrx
