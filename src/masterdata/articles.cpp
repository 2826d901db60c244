#include "masterdata/articles.h"

#include "masterdata/browsedialog.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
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
    // The amounts as a row made from the article takes them: a side stored blank shows its
    // twin's amount converted.
    if (table::Table* art = table::areas().table(kArea))
        for (gui::FieldDef& c : s.columns)
            if (c.name == vk || c.name == ek || c.name == umsatz) c = articleAmountColumn(*art, c.name, c.heading, c.width);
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

// Two amounts of the pair apart by more than a cent at the rate.
bool apart(double dm, double eur, double rate) {
    const double cents = roundHalfAway((dm / rate - eur) * 100, 6);
    return cents > 1 || cents < -1;
}

// The fixed rate (DM per EUR); 0 where the settings gave none.
double fixedRate() {
    const auto v = vars::find("xfaktor");
    return v ? v->numOr(0) : 0;
}

bool changed(double now, double before) { return roundHalfAway(now - before, 2) != 0; }

// The values array of the record routines: one value per field of ART in field order.
double arrayAmount(const Value& values, table::Table& t, const std::string& field) {
    const int pos = t.fieldPos(field);
    if (pos <= 0 || !values.isArray() || std::size_t(pos) > values.arrayLen()) return 0;
    return values.at(std::size_t(pos)).numOr(0);
}

// The rule over the edited values against `before`; the computed sides go into the array, which
// the editor stores. 0, or 1 after naming the pairs refused.
int settleValues(Value& values, const std::function<double(const std::string&)>& before) {
    table::Table* t = table::areas().table(kArea);
    if (!t || !values.isArray()) return 0;
    const std::vector<std::string> refused = settleArticleAmounts(
        [&](const std::string& f) { return arrayAmount(values, *t, f); }, before,
        [&](const std::string& f, double v) {
            const int pos = t->fieldPos(f);
            if (pos > 0 && std::size_t(pos) <= values.arrayLen()) values.at(std::size_t(pos)) = Value(v);
        });
    if (refused.empty()) return 0;
    std::string names;
    for (const std::string& n : refused) names += (names.empty() ? "" : ", ") + n;
    gui::confirmBox(partVariable("oCB"),
                    names + ": der DM- und der EUR-Betrag passen nicht zusammen.\r\n"
                            "Bitte einen der beiden Werte auf 0 setzen: er wird dann umgerechnet.",
                    "Falsche Werte DM/EUR", gui::mb::Ok, gui::mb::Warning);
    return 1;
}

}  // namespace

const std::vector<ArticleAmountPair>& articleAmountPairs() {
    static const std::vector<ArticleAmountPair> pairs = {
        {"ek_preis", "ek_preiseu", "EK-Preis"}, {"vk_preis", "vk_preiseu", "VK-Preis"}, {"umsatz", "umsatzeu", "Umsatz"}};
    return pairs;
}

std::vector<std::string> settleArticleAmounts(const std::function<double(const std::string& field)>& now,
                                              const std::function<double(const std::string& field)>& before,
                                              const std::function<void(const std::string& field, double)>& put) {
    std::vector<std::string> refused;
    const double rate = fixedRate();
    if (rate == 0) return refused;
    for (const ArticleAmountPair& p : articleAmountPairs()) {
        const double dm = now(p.dm), eur = now(p.eur);
        const bool dmChanged = changed(dm, before(p.dm)), eurChanged = changed(eur, before(p.eur));
        const auto dmFromEur = [&] { put(p.dm, roundHalfAway(eur * rate, 2)); };
        const auto eurFromDm = [&] { put(p.eur, roundHalfAway(dm / rate, 2)); };
        if (dmChanged != eurChanged) {
            // The side the clerk changed leads, 0 included: its twin follows (0 gives 0).
            if (dmChanged && (dm == 0 ? eur != 0 : apart(dm, eur, rate))) eurFromDm();
            if (eurChanged && (eur == 0 ? dm != 0 : apart(dm, eur, rate))) dmFromEur();
        } else if (dmChanged) {
            // Both changed: a side set to 0 is filled from the other, as the refusal asks the
            // clerk to do; two amounts apart are refused.
            if (dm == 0 && eur != 0) dmFromEur();
            else if (eur == 0 && dm != 0) eurFromDm();
            else if (apart(dm, eur, rate)) refused.emplace_back(p.name);
        } else if (dm == 0 && eur != 0) {
            // Neither touched: a side stored blank (an article stored before this rule held)
            // comes from its twin.
            dmFromEur();
        } else if (eur == 0 && dm != 0) {
            eurFromDm();
        }
    }
    return refused;
}

Value articleAmount(table::Table& art, const std::string& field) {
    const Value stored = art.get(field);
    const double rate = fixedRate();
    if (rate == 0 || !stored.isNumber() || stored.num() != 0) return stored;
    const std::string name = lower(field);
    // The converted amount keeps the field's width and places, so that it shows as the field's
    // own amounts do.
    const auto asStored = [&stored](double v) {
        return Value::number(v, stored.numInfo().width, stored.numInfo().decimals);
    };
    for (const ArticleAmountPair& p : articleAmountPairs()) {
        if (name == p.dm) {
            const double eur = art.get(p.eur).numOr(0);
            if (eur != 0) return asStored(roundHalfAway(eur * rate, 2));
        } else if (name == p.eur) {
            const double dm = art.get(p.dm).numOr(0);
            if (dm != 0) return asStored(roundHalfAway(dm / rate, 2));
        }
    }
    return stored;
}

gui::FieldDef articleAmountColumn(table::Table& art, const std::string& field, std::string heading, int width) {
    table::Table* t = &art;
    gui::FieldDef def{.name = field, .width = width, .heading = std::move(heading)};
    def.readBlock = Value(makeBlock([t, field](std::span<Value>) -> Value {
        return t->isOpen() && !t->eof() ? articleAmount(*t, field) : Value();
    }));
    return def;
}

int ARTEINFG(Value& values) {
    // A new article: every side typed counts as changed.
    return settleValues(values, [](const std::string&) { return 0.0; });
}

int ARTAEND(Value& values) {
    // The change routine runs while the record still holds its stored values: a side that follows
    // the typed one goes into the array, and the editor stores it with the typed fields in one
    // write under the record's lock.
    table::Table* t = table::areas().table(kArea);
    if (!t || t->eof()) return 0;
    return settleValues(values, [t](const std::string& f) { return t->get(f).numOr(0); });
}

void registerArticleRoutines() {
    const RoutineInfo callback{.minArgs = 1, .maxArgs = 1, .resultType = 'N'};
    routines::add("ARTIKELEINGABE", [](Args& a) -> Value { return Value(ARTIKELEINGABE(ownerArgument(a[0]))); },
                  RoutineInfo{.maxArgs = 1, .resultType = 'L'});
    routines::add("ARTSUCH", [](Args& a) -> Value { return Value(ARTSUCH(a[0].strOr())); },
                  RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'N'});
    // The array handed over is the editor's own: what the routines fill, the editor stores.
    routines::add("ARTEINFG", [](Args& a) -> Value {
        Value values = a[0];
        return Value(ARTEINFG(values));
    }, callback);
    routines::add("ARTAEND", [](Args& a) -> Value {
        Value values = a[0];
        return Value(ARTAEND(values));
    }, callback);
    routines::add("ARTENTF", [](Args& a) -> Value { return Value(deleteQuestion(a[0])); }, callback);
}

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
