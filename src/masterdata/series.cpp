#include "masterdata/series.h"

#include <cmath>

#include "data/alonestep.h"
#include "data/stepwait.h"
#include "data/opener.h"
#include "data/workcopy.h"
#include "masterdata/articlerow.h"
#include "masterdata/articles.h"
#include "masterdata/browsedialog.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/modal.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

constexpr int kCopyArea = 18;
constexpr int kSerieArea = 8;
constexpr int kArticleArea = 6;
constexpr double kFiller = 9999;

std::string text(std::string_view name) { return vars::get(name).strOr(); }

// The element of a row's value array (the table's field order) that holds a field; nullptr when
// the table has no such field.
Value* slotOf(const Value& values, table::Table& t, std::string_view field) {
    const int pos = t.fieldPos(field);
    return pos > 0 && std::size_t(pos) <= values.arrayLen() ? &values.at(std::size_t(pos)) : nullptr;
}

Value valueOf(const Value& values, table::Table& t, std::string_view field) {
    const Value* v = slotOf(values, t, field);
    return v ? *v : Value();
}

// A row's price pair: the DM side in vk_pr, the EUR side in vk_preu; the leading side is the one
// the window shows and the clerk types.
double convertedPrice(double amount, bool toDm) {
    const double factor = vars::get("xfaktor").numOr(1);
    if (factor == 0) return 0;
    return roundHalfAway(toDm ? amount * factor : amount / factor, 2);
}

// The price the window shows for the row `row` stands on, in the leading currency: as stored, or
// - where the leading side is stored blank (0) and its twin holds an amount (a row written while
// the office counted in the other currency) - the twin converted by the rate, as every article
// amount is read.
double shownPrice(table::Table& row) {
    const bool dmLeads = text("xdmeu") == "D";
    const double lead = row.get(dmLeads ? "vk_pr" : "vk_preu").numOr(0);
    if (lead != 0) return lead;
    const double twin = row.get(dmLeads ? "vk_preu" : "vk_pr").numOr(0);
    return twin != 0 ? convertedPrice(twin, dmLeads) : 0;
}

// A column or field of the row's price as shownPrice reads it.
gui::FieldDef priceColumn(const std::string& field, int width, const std::string& heading) {
    gui::FieldDef def{.name = field, .width = width, .heading = heading};
    def.readBlock = Value(makeBlock([field](std::span<Value>) -> Value {
        table::Table* t = table::areas().table(kCopyArea);
        if (!t || !t->isOpen() || t->eof()) return Value();
        const Value stored = t->get(field);
        if (!stored.isNumber()) return stored;
        return Value::number(shownPrice(*t), stored.numInfo().width, stored.numInfo().decimals);
    }));
    return def;
}

// The copy's fields an article fills, picked or named by its number; the filler rows take none.
ArticleRow seriesArticleRow() {
    ArticleRow r;
    r.number = "art";
    r.articleNumber = "art_lei";
    r.texts = {{text("bZ1"), text("bezZ1")}, {text("bZ2"), text("bezZ2")}};
    r.amount = text("v_p");
    r.prices = {{text("v_p"), text("v_p_s")}, {text("v_ph"), text("v_p_sh")}};
    r.usable = [](table::Table& t) { return t.get("zeile").numOr(0) != kFiller; };
    return r;
}

BrowseEditSettings seriesSettings() {
    BrowseEditSettings s;
    s.area = kCopyArea;
    s.title = "Serien von Artikeln/Leistungen bearbeiten";
    s.background = 6;
    s.windowPresParams = {{gui::pp::Foreground, Value(1)}};
    s.browsePct = 60;
    s.editorPct = 30;
    const std::string price = text("v_p");
    const std::string priceHeading = "VK-Preis" + text("w_g");
    s.columns = {
        {.name = "zeile", .width = 2, .heading = "Zeile"},
        {.name = "art", .width = 5, .heading = "Art-Nr."},
        {.name = "b1", .width = 20, .heading = "Rg-Leistung (Zeile1)"},
        {.name = "bezf1", .width = 20, .heading = "Auf-Leistung (Zeile1)"},
        priceColumn(price, 8, priceHeading),
    };
    s.fields = {
        {.name = "zeile", .width = 3, .heading = "Zeile"},
        {.name = "art", .width = 5, .heading = "Art-Nr."},
        {.name = "b1", .width = 30, .heading = "Rg-Leistung (Zeile1)"},
        {.name = "bezf1", .width = 30, .heading = "Auf-Leistung (Zeile1)"},
        priceColumn(price, 8, priceHeading),
    };
    s.onDelete = "SerieEntf";
    s.onInsert = "SerieEinfg";
    s.onChange = "SerieAend";
    s.helpFile = "f1_56.dbf";
    s.stepEvent = true;
    return s;
}

// A typed line number: none (stored as 0) or a whole number from 1 to 9999.
std::string lineNumberProblem(const gui::FieldDef& def, const std::string& typed) {
    if (upper(def.name) != "ZEILE") return {};
    const std::string t = allTrim(typed);
    if (t.empty()) return {};
    const double n = val(strTran(t, ",", ".")).value;
    if (n >= 1 && n <= kFiller && n == std::floor(n)) return {};
    return "Die Zeilennummer muss eine ganze Zahl von 1 bis 9999 sein: " + t;
}

// Takes serie exclusively into work area 8 for the save. While another workstation holds it,
// the user is told and may try again; false leaves the dialog open with the copy as it is.
bool takeSeries() {
    const int copyArea = table::areas().select(kSerieArea);
    bool taken = false;
    try {
        DBAUFMACHEN("serie", "xserie", "E");
        taken = true;
    } catch (const data::StepGaveUp&) {
        // Given up inside the step: the caller gives the step back and asks.
    }
    table::areas().select(copyArea);
    return taken;
}

// Asked after the step was given back: while another workstation holds the series open, the
// clerk may try again or keep editing.
bool tryAgainForSeries() {
    return gui::confirmBox(partVariable("oCB"),
                           "Die Serie ist an einem anderen Arbeitsplatz geöffnet (zum Beispiel in einer Rechnung) und "
                           "kann jetzt nicht gespeichert werden." +
                               text("CRLF") + "Ihre Änderungen bleiben erhalten. Nochmal versuchen?",
                           "Serie speichern", gui::mb::YesNo, gui::mb::Warning) == gui::mb::ResYes;
}

}  // namespace

// The new rows are appended first and the old ones removed afterwards, so a failure on the way
// leaves the old series in place.
void replaceSeries(table::Table& serie, const std::filesystem::path& copy, data::AloneStep& step) {
    step.watch(serie);
    const std::uint32_t old = serie.lastRec();
    auto removeFrom = [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t r = first; r <= last; ++r) {
            serie.goTo(r);
            serie.deleteRecord();
        }
        data::packInPlace(serie);
    };
    try {
        serie.appendFrom(copy, table::Expr("zeile < 9999", [] {
            return Value(table::contextTable()->get("ZEILE").numOr(0) < kFiller);
        }));
        serie.commit();
    } catch (...) {
        removeFrom(old + 1, serie.lastRec());
        // The failure was taken back here: the step has nothing left to put back.
        step.commit();
        throw;
    }
    removeFrom(1, old);
    serie.commit();
    step.commit();
}

// ---- the dialog --------------------------------------------------------------------------------

bool SERIENEINGABE(gui::Part* owner) {
    RoutineFrame frame("SERIENEINGABE");
    BrowseEditDialog dlg(seriesSettings());

    // The dialog's named settings, seen by its routines and the pick list.
    PrivateScope& sc = dlg.scope();
    sc.declare("nBezZeil", Value(2));
    sc.declare("bZ1", Value("b1"));
    sc.declare("bZ2", Value("bezF1"));
    sc.declare("bezZ1", Value("bez"));
    sc.declare("bezZ2", Value("bezF1"));
    sc.declare("nBezWb1", Value(40));
    sc.declare("nBezWb2", Value(40));
    sc.declare("cArt", Value("1"));

    // The work copy under a name of its own, with the filler rows and the index on zeile.
    const std::string dir = text("cDatver");
    const WorkCopyName copy = claimWorkCopy("se8", dir);
    const std::string indexName = "se8X" + std::to_string(copy.slot);
    const std::filesystem::path indexFile = table::resolveTableName(dir + indexName, ".ntx");
    sc.declare("cSertemp", Value(copy.name));
    sc.declare("cXsertemp", Value(indexName));
    bool save = true;
    std::unique_ptr<data::AloneStep> step;  // the save's step, from the dialog's close on
    auto eraseCopy = [&] {
        table::areas().close(kCopyArea);
        os::eraseFile(copy.file.string());
        os::eraseFile(indexFile.string());
    };
    try {
        // The invoice and statement editors leave the series open in its area for their next
        // start; a second opening under the same name is refused, so that one goes first (the
        // editors open it afresh when they start).
        if (table::areas().selected() != kSerieArea) table::areas().close(kSerieArea);
        DBAUFMACHEN("serie", "xserie", "S");
        table::areas().table()->copyTo(copy.file);
        DBAUFMACHEN(copy.name, std::nullopt, "E");
        table::Table& t = dlg.table();
        t.goBottom();
        while (t.recNo() < 20) {
            SATZAPPEND();
            t.put("zeile", Value(kFiller));
        }
        t.createIndex(indexFile, table::Expr("zeile"));
        t.goTop();

        dlg.build(owner);
        gui::RecordEditor& editor = dlg.editor();
        editor.inputCheck = lineNumberProblem;
        // The pick list fills the row the editor shows: a new row (F8) is stored first, so that
        // the article goes into it and never into the row shown before it.
        editor.searchFills = true;
        // F6 and the editor's search: the pick list from the last article saved or the row's.
        editor.searchFunction = [&dlg](const std::string&) {
            if (!dlg.settleEdits()) return;
            std::string start = text("cArt");
            if (start.empty()) start = dlg.table().get("art").strOr();
            SERIESUCH(start, &dlg.window());
        };
        auto band = [&](int x, const char* caption) {
            gui::make<gui::Static>(dlg.at({x, 155}, {250, 25}), gui::stype::Text, caption,
                                   gui::opt::Left | gui::opt::VCenter)
                ->create();
        };
        band(10, "Für Rechnung: 3-stellige Zeilennummern!");
        band(310, "Für Aufstellung: 4-stellige Zeilennummern!");
        gui::PartArgs pa = dlg.at({600, 150}, {50, 25});
        pa.owner = &editor;
        auto print = gui::make<gui::PushButton>(pa, Value("~Druck"));
        print->tabStop = true;
        print->create();
        print->setSlot(gui::SlotKind::Activate, [&dlg](const Value&, const Value&, gui::Part& self) {
            // The list prints the rows as the screen shows them: the row typed is settled first.
            if (!settleBeforePrint(dlg.editor())) return;
            SERIENDRUCK();
            gui::setFocus(&self);
        });

        dlg.ownKeys = {gk::alt('D')};
        dlg.ownEvent = [&](const gui::Event& e, gui::Part*) {
            if (!e.isKey()) return false;
            const int k = e.key();
            if (k == gk::Esc) {
                const int answer = gui::confirmBox(partVariable("oCB"), "Änderungen speichern?",
                                                   "Programm SERIE FÜR RECHNUNG beenden.", gui::mb::YesNoCancel,
                                                   gui::mb::Question);
                // Yes stores the row being typed into the copy too; a row that cannot be stored
                // keeps the dialog open on it.
                if (dlg.closeAfterQuestion(answer)) save = answer == gui::mb::ResYes;
                return true;
            }
            if (k == gk::fn(10)) save = true;  // the shared row stores the row and closes
            if (k == gk::alt('D')) {
                gui::postEvent(gui::ev::Activate, {}, {}, print.get());
                return true;
            }
            return false;
        };
        dlg.refresh = [&dlg] {
            table::Table& c = dlg.table();
            const std::uint32_t rec = c.recNo();
            c.goBottom();
            while (!c.bof()) c.skip(-1);
            c.goTo(rec);
        };
        // A save first needs its step and serie; without them the dialog stays open. The step
        // begins before serie is taken (what a killed save left is put back first).
        // The series is taken inside the step without a question (a bounded wait); every box
        // comes after the step was given back, so no clerk's answer holds the folder's log.
        dlg.mayClose = [&save, &step] {
            if (!save) return true;
            for (;;) {
                step = data::beginAloneStepOrTell(
                    openerPath(""), "Serie speichern",
                    [](const std::string& busy) {
                        std::string shown = busy;
                        for (char& c : shown)
                            if (c == ';') c = '\n';
                        gui::confirmBox(partVariable("oCB"),
                                        shown + text("CRLF") + "Die Serie wurde nicht gespeichert, Ihre Änderungen "
                                                               "bleiben erhalten.",
                                        "Serie speichern", gui::mb::Ok, gui::mb::Warning);
                    });
                if (!step) return false;
                if (takeSeries()) return true;
                step.reset();
                if (!tryAgainForSeries()) return false;
            }
        };
        dlg.run();
        dlg.closeWindow();

        table::areas().select(kCopyArea);
        if (save) {
            t.goTop();
            t.pack();
            table::areas().close(kCopyArea);
            table::areas().select(kSerieArea);
            replaceSeries(*table::areas().table(), copy.file, *step);
            // The step is done: what the close writes into serie's header is no part of it.
            step.reset();
            table::areas().close(kSerieArea);
        }
    } catch (...) {
        // A step an error broke off is put back now (data/alonestep.h).
        step.reset();
        eraseCopy();
        table::areas().select(dlg.previousArea());
        throw;
    }
    eraseCopy();
    table::areas().select(dlg.previousArea());
    return true;
}

int SERIEAEND(Value& values) {
    table::Table& copy = areaTable(0, "SERIEAEND");
    const Value price = valueOf(values, copy, text("v_p"));
    const std::string art = valueOf(values, copy, "art").strOr();
    vars::set("cArt", Value(art));
    const Value first = valueOf(values, copy, text("bZ1"));
    const Value second = valueOf(values, copy, text("bZ2"));

    // The typed price is the leading currency's. A price left as the window showed it keeps both
    // stored sides: a change of another field of the row rewrites neither a twin typed to the cent
    // nor the stored side of a row whose leading side is blank. Only a changed price sets its twin,
    // by the conversion factor and rounded to the cent.
    const bool dmLeads = text("xdmeu") == "D";
    double dm = copy.get("vk_pr").numOr(0), eur = copy.get("vk_preu").numOr(0);
    const double typed = price.numOr(0);
    const double storedLead = dmLeads ? dm : eur;
    const bool asShown = !copy.eof() && (roundHalfAway(typed - storedLead, 2) == 0 ||
                                         roundHalfAway(typed - shownPrice(copy), 2) == 0);
    if (!asShown) {
        (dmLeads ? dm : eur) = typed;
        (dmLeads ? eur : dm) = convertedPrice(typed, !dmLeads);
    }

    // Written into the row and into the values, so that the editor's own store of the fields the
    // user changed writes the same: an emptied description or a price set to 0 is filled again.
    auto write = [&](std::string_view field, const Value& v) {
        copy.put(field, v);
        if (Value* slot = slotOf(values, copy, field)) *slot = copy.get(field);
    };
    // A row without an article (or with a number no article has) keeps the pair as settled above:
    // a changed price has its twin, as in any other row.
    const auto pairOnly = [&] {
        if (asShown) return 0;
        write("vk_pr", Value(dm));
        write("vk_preu", Value(eur));
        copy.commit();
        return 0;
    };

    // A row without article number has nothing to be filled from (an empty key would match the
    // first article).
    if (allTrim(art).empty()) return pairOnly();
    const int area = table::areas().select(kArticleArea);
    table::Table& artTable = areaTable(0, "SERIEAEND");
    const bool found = artTable.seek(Value(art), false);
    table::areas().select(area);
    if (!found) return pairOnly();
    // The typed texts and price stay; the article fills what was left empty (a description
    // emptied, or left blank and untouched; a price of 0), by the rule every picker follows.
    const auto fill = articleFill(seriesArticleRow(), copy, artTable, [&](const std::string& f) {
        if (upper(f) == upper(text("bZ1"))) return first;
        if (upper(f) == upper(text("bZ2"))) return second;
        // The prices as they are to be stored, the leading one as shown: a side blank beside a
        // twin that holds an amount is no price left empty.
        if (upper(f) == "VK_PR" || upper(f) == "VK_PREU") {
            const double lead = dmLeads ? dm : eur, twin = dmLeads ? eur : dm;
            const double shown = lead != 0 ? lead : twin != 0 ? convertedPrice(twin, dmLeads) : 0;
            return Value(upper(f) == upper(text("v_p")) ? shown : twin);
        }
        return valueOf(values, copy, f);
    });
    write("zeile", valueOf(values, copy, "zeile"));
    write(text("bZ1"), first);
    write(text("bZ2"), second);
    write("vk_pr", Value(dm));
    write("vk_preu", Value(eur));
    for (const auto& [field, value] : fill) write(field, value);
    copy.commit();
    return 0;
}

int SERIEENTF(const Value& values) {
    if (blankRecord(values)) return 0;
    const int answer = deleteQuestion(values);
    if (answer == 0) gui::postEvent(BrowseEditDialog::RefreshEvent, {}, {}, partVariable("oCB"));
    return answer;
}

// ---- the pick list -----------------------------------------------------------------------------

int SERIESUCH(const std::string& start, gui::Part* owner) {
    RoutineFrame frame("SERIESUCH");
    const int area = table::areas().select(kArticleArea);
    table::Table& art = areaTable(0, "SERIESUCH");
    art.seek(Value(start), false);

    PickList p;
    p.title = "Artikel/Leistung auswählen";
    p.background = 12;
    p.columns = {
        {.name = "art_lei", .heading = "Art-Nr."},
        {.name = text("bezZ1"), .width = int(vars::get("nBezWb1").numOr(40)),
         .heading = "Rechnungs-Leistung (Eigenleistung)"},
        {.name = text("bezZ2"), .width = int(vars::get("nBezWb2").numOr(40)),
         .heading = "Aufstellungs-Leistung (Fremdleistung)"},
        articleAmountColumn(art, text("v_p_s"), "Preis/" + text("w_g")),
        {.name = "ausg", .heading = "K"},
    };
    p.otherKey = [](int key, gui::Part& win) {
        if (key == gk::fn(1))
            MODALDIALOG(text("cDatver") + "f1_56.dbf", "Bedienungshinweise", &win, 680 * gui::scaleX(),
                        460 * gui::scaleY());
    };
    bool taken = false;
    try {
        taken = runPickList(owner, art, p);
    } catch (...) {
        table::areas().select(area);
        throw;
    }

    // The pick into the current row of the copy, or into a new row beside a used or filler row.
    if (taken && !art.eof()) {
        table::areas().select(kCopyArea);
        table::Table& copy = areaTable(0, "SERIESUCH");
        const ArticleRow row = seriesArticleRow();
        if (placeArticle(copy, row, [] {
                SATZAPPEND();
                return true;
            })) {
            for (const auto& [field, value] : articleFill(row, copy, art)) copy.put(field, value);
            copy.commit();
        }
    }
    table::areas().select(area);

    // The editor shows the filled row and the dialog refreshes.
    if (taken && !art.eof()) {
        if (auto* editor = dynamic_cast<gui::RecordEditor*>(partVariable("oEdit"))) {
            editor->showCurrent();
            gui::postEvent(BrowseEditDialog::RefreshEvent, Value(1), Value(1), editor);
        }
    }
    return 0;
}

// ---- the printed list --------------------------------------------------------------------------

bool SERIENDRUCK() {
    RoutineFrame frame("SERIENDRUCK");
    table::Table& copy = areaTable(0, "SERIENDRUCK");
    int r = 6;
    DRUCKER_ANW(Value(2));
    copy.goTop();
    SAGE(2, 8, Value("Liste der Serien-Leistungen:"));
    SAGE(4, 8, Value("Nr  Art/Lstg Leistung                                  VK-Preis/" + text("w_g")));
    const bool twoLines = vars::get("nBezZeil").numOr(1) == 2;
    while (!copy.eof()) {
        SAGE(r, 6, copy.get("zeile"));
        SAGE(r, 10, copy.get("art"));
        SAGE(r, 18, copy.get(text("bZ1")));
        if (twoLines) {
            ++r;
            SAGE(r, 18, copy.get(text("bZ2")));
        }
        SAGE(r, 65, copy.get(text("v_p")));
        copy.skip(1);
        if (r > 60) {
            NEUESEITE();
            r = 6;
        } else {
            ++r;
        }
    }
    NEUESEITE();
    DRUCKER_AUS();
    return true;
}

}  // namespace qvrx
