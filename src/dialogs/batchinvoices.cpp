#include "dialogs/batchinvoices.h"

#include <algorithm>
#include <map>
#include <vector>

#include "data/opener.h"
#include "data/workcopy.h"
#include "dialogs/batchcommon.h"
#include "dialogs/browsedialog.h"
#include "exchange/merge.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/tracking.h"
#include "data/schema.h"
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
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace batch_detail {
std::function<void()> afterOrderRows;
}  // namespace batch_detail

namespace {

using batch::number;
using batch::partValue;
using batch::text;

constexpr int kCaseArea = 1;
constexpr int kOrderArea = 3;
constexpr int kArticleArea = 6;
constexpr int kBatchArea = 14;
constexpr int kRows = 50;
constexpr int kMaxStatementRows = 99;

// The typed amount belongs to the leading currency; the other one follows by the conversion
// factor, rounded to cents, as in the invoice editor.
double otherCurrency(double amount) {
    const double factor = number("xfaktor") != 0 ? number("xfaktor") : 1.0;
    const bool dmLeads = upper(text("b_g")) == "BETRAG";
    return roundHalfAway(dmLeads ? amount / factor : amount * factor, 2);
}

BrowseEditSettings batchSettings() {
    BrowseEditSettings s;
    s.area = kBatchArea;
    s.title = "Eingabe von erhaltenen Rechnungen ´auf Stapel´";
    s.background = 6;
    s.browsePct = 60;
    s.editorPct = 30;
    const std::string amount = text("b_g");
    const std::string amountHeading = "Betrag/" + text("w_g");
    s.columns = {
        {.name = "AUFTRNR", .width = 5, .heading = "Auftrag"},
        {.name = "ZUGR_Z_ST", .width = 5, .heading = "Art-Nr."},
        {.name = "BEZEICHF1", .width = 25, .heading = "Leistung (Zeile1)"},
        {.name = "BEZEICHF2", .width = 10, .heading = "Leistung (Zeile2)"},
        {.name = amount, .width = 6, .heading = amountHeading},
        {.name = "RN", .heading = "L", .readOnly = true},
        {.name = "KENNZ", .heading = "K", .readOnly = true},
    };
    s.fields = s.columns;
    s.onDelete = "StapEntf";
    s.onInsert = "StapEinfg";
    s.onChange = "StapAend";
    s.helpFile = "f1_SE.dbf";
    return s;
}

gui::Sle* orderField() { return dynamic_cast<gui::Sle*>(partVariable("oSle")); }

// The order-number field's text, trimmed and padded on the left to six characters.
std::string orderFieldKey() {
    gui::Sle* f = orderField();
    return padL(allTrim(f ? f->editBuffer() : text("cAuf")), 6);
}

// ---- completion of a row -----------------------------------------------------------------------

// A text line counts as empty when the user emptied it or left a blank one untouched (it then
// still equals the row's own); a line the user typed as blanks stays.
bool lineEmpty(const Value& typed, const Value& own) {
    const std::string g = typed.strOr();
    return g.empty() || (allTrim(g).empty() && g == own.strOr());
}

// ---- pre-posting check -------------------------------------------------------------------------

bool postable(table::Table& b) {
    return b.get("AUFTRNR").numOr(0) != 0 && rTrim(b.get("RN").strOr()) == "3" &&
           !(allTrim(b.get("ZUGR_Z_ST").strOr()).empty() && allTrim(b.get("BEZEICHF1").strOr()).empty());
}

// The rows that would post under an order number no case carries or with an unknown article.
std::vector<std::string> doubtfulRows(table::Table& b) {
    std::vector<std::string> out;
    table::Table* best = table::areas().table(kCaseArea);
    table::Table* art = table::areas().table(kArticleArea);
    const std::uint32_t caseRec = best ? best->recNo() : 0;
    const std::uint32_t batchRec = b.recNo();
    for (b.goTop(); !b.eof(); b.skip(1)) {
        if (!postable(b)) continue;
        const double order = b.get("AUFTRNR").numOr(0);
        const std::string key = str(order, 6, 0);
        if (best && !best->seek(Value(key), false))
            out.push_back("Zeile " + std::to_string(b.recNo()) + ": Auftrag " + allTrim(key) + " gibt es nicht");
        const std::string artNr = rTrim(b.get("ZUGR_Z_ST").strOr());
        if (art && !allTrim(artNr).empty() && !art->seek(Value(artNr), false))
            out.push_back("Zeile " + std::to_string(b.recNo()) + ": Artikel " + allTrim(artNr) + " gibt es nicht");
    }
    if (best) best->goTo(caseRec);
    b.goTo(batchRec);
    return out;
}

// ---- posting -----------------------------------------------------------------------------------

// True when the order's invoice or statement is open in an editor: their work copies are the
// edit locks. A lock file that no editor holds open (left by an editor that ended abnormally) is
// erased, as the editors themselves do.
bool beingEdited(double order) {
    const std::string dir = text("cDatver");
    for (const std::string& name : {"auf3" + strZero(order, 6), "auf5" + str(order, 6, 0)}) {
        const std::string file = dir + name + ".dbf";
        if (os::exists(file) && !os::eraseFile(file)) return true;
    }
    return false;
}

struct Triple {
    Value before, after, diff;
};

// What the posting has done so far: the triples in the order they are sent, the order lines
// appended (still marked as deleted) and the batch rows they came from.
struct Posting {
    std::vector<Triple> triples;
    std::vector<std::uint32_t> appended;
    std::vector<std::uint32_t> posted;
};

// Appends the rows (batch record numbers, in batch order) of one order to the order lines, marked
// as deleted, and collects its triples. "" when done, else why the order is not posted.
std::string appendOrder(table::Table& batchTable, table::Table& auftr, double order,
                        const std::vector<std::uint32_t>& rows, Posting& p) {
    if (beingEdited(order)) return "Auftrag " + allTrim(str(order, 6, 0)) + ": wird gerade bearbeitet";

    // The order's statement rows as they stand: each is sent again unchanged.
    std::vector<Triple> triples;
    int counter = 0;
    table::areas().select(kOrderArea);
    const std::string cAuf = str(order, 6, 0);
    for (bool at = auftr.seek(Value(cAuf), false); at && !auftr.eof() && auftr.get("AUFTRNR").numOr(0) == order;
         auftr.skip(1)) {
        if (auftr.get("RN").strOr() != "3") continue;
        Value row = SATZGET(kOrderArea, auftr.recNo());
        Value before = row;
        Value diff = SATZDIFF(Value("AUFTR"), before, row, "AUFTR");
        triples.push_back({before, row, diff});
        ++counter;
    }
    if (counter + int(rows.size()) > kMaxStatementRows)
        return "Auftrag " + allTrim(cAuf) + ": mehr als " + std::to_string(kMaxStatementRows) + " Aufstellungszeilen";

    // The new rows, numbered after the order's statement rows.
    for (std::uint32_t rec : rows) {
        batchTable.goTo(rec);
        ++counter;
        batchTable.put("ZEILE", Value(str(double(counter), 2, 0)));
        const Value values = SATZGET(kBatchArea, rec);
        table::areas().select(kOrderArea);
        SATZAPPEND();
        const std::uint32_t newRec = auftr.recNo();
        Value blank = SATZGET(kOrderArea, newRec);
        for (int i = 1; i <= auftr.fieldCount() && std::size_t(i) <= values.arrayLen(); ++i)
            auftr.put(i, values.at(std::size_t(i)));
        auftr.deleteRecord();
        Value after = SATZGET(kOrderArea, newRec);
        Value diff = SATZDIFF(Value("AUFTR"), blank, after, "AUFTR");
        triples.push_back({blank, after, diff});
        p.appended.push_back(newRec);
    }
    for (Triple& t : triples) p.triples.push_back(std::move(t));
    for (std::uint32_t rec : rows) p.posted.push_back(rec);
    return {};
}

// The posting of the batch in work area 14. False when the warning was left with Esc. Orders
// not posted are added to `refused`.
bool postBatch(gui::Part* owner, std::vector<std::string>& refused) {
    if (MODALFEN("K E I N Benutzer darf jetzt ; während der Eingliederung ; Rechnungen  bearbeiten! ;  Weiter?",
                 "A C H T U N G !", owner) == "ESC")
        return false;
    for (std::string& r : batch_detail::postInvoiceRows()) refused.push_back(std::move(r));
    return true;
}

}  // namespace

std::vector<std::string> batch_detail::postInvoiceRows() {
    std::vector<std::string> refused;
    table::Table& tauftr = exchange::openExclusiveWaiting(
        exchange::kTransferArea, exchange::dataDirectory() + "tauftr",
        exchange::transferStructureOf(areaTable(kOrderArea, "STAPELEINGABE").structure()), exchange::busyText(kOrderArea));
    table::areas().select(kBatchArea);
    table::Table& b = areaTable(kBatchArea, "STAPELEINGABE");

    // Rows without order number, or without article and text, go.
    for (b.goTop(); !b.eof(); b.skip(1)) {
        if (b.get("AUFTRNR").numOr(0) == 0 ||
            (allTrim(b.get("ZUGR_Z_ST").strOr()).empty() && allTrim(b.get("BEZEICHF1").strOr()).empty())) {
            SATZDELETE();
        }
    }
    b.commit();
    b.pack();

    // The statement rows by order number, each order's rows in batch order.
    std::map<double, std::vector<std::uint32_t>> orders;
    for (b.goTop(); !b.eof(); b.skip(1))
        if (b.get("RN").strOr() == "3") orders[b.get("AUFTRNR").numOr(0)].push_back(b.recNo());

    // The batch is posted as one: its rows are appended marked as deleted, its triples written,
    // and only then are the rows made visible. A posting stopped before its triples leaves
    // nothing posted.
    table::Table& auftr = areaTable(kOrderArea, "STAPELEINGABE");
    Posting p;
    for (const auto& [order, rows] : orders) {
        const std::string why = appendOrder(b, auftr, order, rows, p);
        if (!why.empty()) refused.push_back(why);
    }
    if (afterOrderRows) afterOrderRows();
    table::areas().select(exchange::kTransferArea);
    for (const Triple& t : p.triples)
        for (const Value* v : {&t.before, &t.after, &t.diff})
            exchange::appendStamped(tauftr, exchange::kTransferArea, *v, "0");
    tauftr.commit();
    table::areas().select(kOrderArea);
    for (std::uint32_t rec : p.appended) {
        auftr.goTo(rec);
        auftr.recall();
    }
    auftr.commit();
    auftr.unlockAll();
    table::areas().close(exchange::kTransferArea);
    table::areas().select(kBatchArea);
    // Posted rows leave the batch.
    for (std::uint32_t rec : p.posted) {
        b.goTo(rec);
        b.deleteRecord();
    }
    // What the batch still holds is what was refused; rows of other sections are never posted.
    for (b.goTop(); !b.eof(); b.skip(1))
        if (b.get("RN").strOr() != "3") SATZDELETE();
    b.commit();
    b.pack();
    return refused;
}

namespace {

// ---- the dialog --------------------------------------------------------------------------------

// One run of the window over the batch. True: post; false: the batch is discarded.
bool runWindow(gui::Part* owner) {
    BrowseEditDialog dlg(batchSettings());
    PrivateScope& sc = dlg.scope();
    sc.declare("oSle");
    sc.declare("cAuf", Value(str(areaTable(kCaseArea, "STAPELEINGABE").get("AUFTRNR").numOr(0), 6, 0)));
    table::Table& b = dlg.table();
    b.goTop();

    bool discard = false;
    std::shared_ptr<gui::Sle> oSle;
    std::shared_ptr<gui::PushButton> such;
    dlg.ownControls = [&] {
        gui::make<gui::Static>(dlg.at({400, 160}, {90, 25}), gui::stype::Text, "~Auftrags-Nr.:",
                               gui::opt::Right | gui::opt::VCenter)
            ->create();
        oSle = batch::keyField(dlg.at({500, 160}, {80, 25}), "oSle", "cAuf");
        such = gui::make<gui::PushButton>(dlg.at({600, 160}, {40, 25}), Value("~Such"));
        such->tabStop = true;
        such->create();
        such->setSlot(gui::SlotKind::Activate, [&dlg](const Value&, const Value&, gui::Part&) {
            vars::set("cAuf", Value(orderFieldKey()));
            STAPAUFSUCH(text("cAuf"), &dlg.window());
            dlg.refresh();
            if (gui::Sle* f = orderField()) gui::setFocus(f);
        });
        dlg.firstFocus = oSle.get();
    };
    dlg.refresh = [&dlg] {
        dlg.browse().refreshAll();
        if (dlg.editor().state() != gui::RecordEditor::State::Inserting) dlg.editor().cancel();
    };
    dlg.build(owner);
    gui::RecordEditor& editor = dlg.editor();
    editor.valuesInEditorOrder = true;
    editor.changeRoutineWrites = true;
    editor.searchFunction = [&dlg](const std::string&) {
        table::Table& t = dlg.table();
        const double order = t.eof() ? 0 : t.get("AUFTRNR").numOr(0);
        STAPARTSUCH(order > 0 ? str(order, 6, 0) : orderFieldKey(), &dlg.window());
        dlg.refresh();
    };
    auto isEditorField = [&editor](gui::Part* p) {
        for (gui::Sle* s : editor.editControls())
            if (s == p) return true;
        return false;
    };

    dlg.ownEvent = [&](const gui::Event& e, gui::Part* target) {
        if (e.code == gui::ev::LbClick && target == oSle.get()) {
            gui::setFocus(oSle.get());
            return true;
        }
        if (!e.isKey()) return false;
        const int k = e.key();
        if (k == gk::alt('A')) {
            gui::setFocus(oSle.get());
            return true;
        }
        if (k == gk::alt('S')) {
            gui::postEvent(gui::ev::Activate, {}, {}, such.get());
            return true;
        }
        if (k == gk::alt('R')) {
            TAUFTR_AUS_FAUFTR(oSle->editBuffer());
            return true;
        }
        if (k == gk::fn(10)) {
            if (isEditorField(target)) {
                editor.save();
                gui::setFocus(&dlg.window());
            }
            gui::postEvent(gui::ev::Close, {}, {}, &dlg.window());
            return true;
        }
        if (k == gk::Esc) {
            batch::askOnEsc(dlg.window(), discard);
            return true;
        }
        if (k == gk::Enter && target && target == editor.editControl("ZUGR_Z_ST")) {
            // A new row is stored first, so that the completion has its record.
            if (editor.state() == gui::RecordEditor::State::Inserting && !editor.save()) return true;
            STAPAEND(batch::editorValues(editor, dlg.table()));
            dlg.refresh();
            return true;
        }
        return false;
    };
    // Doubtful rows are named before the posting; No keeps the dialog open for the correction.
    dlg.mayClose = [&] {
        if (discard) return true;
        const std::vector<std::string> doubts = doubtfulRows(dlg.table());
        if (doubts.empty()) return true;
        std::string msg = "Bitte prüfen:";
        for (const std::string& d : doubts) msg += text("CRLF") + d;
        msg += text("CRLF") + "Trotzdem buchen?";
        return gui::confirmBox(partVariable("oCB"), msg, "Programm STAPEL-EINGABE", gui::mb::YesNo, gui::mb::Question) ==
               gui::mb::ResYes;
    };
    dlg.run();
    dlg.closeWindow();
    return !discard;
}

}  // namespace

bool STAPELEINGABE(gui::Part* owner) {
    RoutineFrame frame("STAPELEINGABE");
    auto& areas = table::areas();
    const int previous = areas.selected();
    const std::uint32_t previousRec = areas.table() ? areas.table()->recNo() : 0;

    // The batch table under a name no other workstation holds, with the structure of the order lines.
    const WorkCopyName name = claimWorkCopy("auf5", text("cDatver"));
    auto cleanUp = [&] {
        areas.close(kBatchArea);
        os::eraseFile(name.file.string());
        areas.select(previous);
        if (table::Table* t = areas.table(); t && previousRec) t->goTo(previousRec);
    };
    try {
        table::Table& b = batch::openBatchTable(kOrderArea, name.file, name.name, kRows);

        batch::runUntilPosted(owner, [owner] { return runWindow(owner); }, [owner, &b](std::vector<std::string>& refused) {
            const bool posted = postBatch(owner, refused);
            table::areas().select(kBatchArea);
            b.goTop();
            return posted;
        });
    } catch (...) {
        // A posting stopped half-way does not keep the transfer table.
        areas.close(exchange::kTransferArea);
        cleanUp();
        throw;
    }
    cleanUp();
    return true;
}

int STAPEINFG() { return 0; }

int STAPENTF(const Value& values) { return deleteQuestion(values); }

int STAPAEND(const Value& values) {
    table::Table& b = areaTable(kBatchArea, "STAPAEND");
    auto at = [&values](std::size_t i) { return batch::element(values, i); };

    // A row without order number takes the one of the order-number field.
    double order = at(1).numOr(0);
    if (order == 0) {
        gui::Sle* f = orderField();
        order = val(allTrim(f ? f->editBuffer() : text("cAuf"))).value;
    }
    const std::string artNr = at(2).strOr();
    Value line1 = at(3), line2 = at(4);
    const double amount = at(5).numOr(0);
    Value lead = Value(amount), other = Value(otherCurrency(amount));

    const int area = table::areas().select(kArticleArea);
    table::Table& art = areaTable(kArticleArea, "STAPAEND");
    // An empty number names no article (an empty key would match the first one).
    const bool found = !allTrim(artNr).empty() && art.seek(Value(rTrim(artNr)), false);
    table::areas().select(area);
    if (!found) {
        line1 = Value("");
        line2 = Value("");
        lead = Value(0);
        other = Value(0);
    } else {
        if (lineEmpty(line1, b.get("BEZEICHF1"))) line1 = art.get("BEZF1");
        if (lineEmpty(line2, b.get("BEZEICHF2"))) line2 = art.get("BEZF2");
        if (amount == 0) {
            lead = art.get(text("v_p_s"));
            other = art.get(text("v_p_sh"));
        }
    }
    b.put("AUFTRNR", Value(order));
    b.put("RN", Value("3"));
    b.put("KENNZ", Value("2"));
    b.put("MWST_SCHL", Value("0"));
    b.put("ZUGR_Z_ST", Value(artNr));
    b.put("BEZEICHF1", line1);
    b.put("BEZEICHF2", line2);
    b.put(text("b_g"), lead);
    b.put(text("b_gh"), other);
    b.commit();
    return 0;
}

// ---- the pickers -------------------------------------------------------------------------------

int STAPARTSUCH(const std::string& /*order*/, gui::Part* owner) {
    RoutineFrame frame("STAPARTSUCH");
    const int previous = table::areas().select(kArticleArea);
    table::Table& art = areaTable(kArticleArea, "STAPARTSUCH");
    art.goTop();

    PickList p;
    p.title = "Artikel/Leistung auswählen";
    p.background = 13;
    p.browsePct = 95;
    p.closeTakes = true;
    p.columns = {
        {.name = "ART_LEI", .heading = "Art-Nr."},
        {.name = "BEZF1", .width = 25, .heading = "Leistung (Zeile1)"},
        {.name = "BEZF2", .width = 10, .heading = "Leistung (Zeile2)"},
        {.name = text("v_p_s"), .heading = "Preis/" + text("w_g")},
    };
    bool taken = false;
    try {
        taken = runPickList(owner, art, p);
    } catch (...) {
        table::areas().select(previous);
        throw;
    }
    table::areas().select(kBatchArea);
    if (taken && !art.eof()) {
        table::Table& b = areaTable(kBatchArea, "STAPARTSUCH");
        // A row that holds an article keeps it: the first row without one, or a new row.
        if (val(b.get("ZUGR_Z_ST").strOr()).value > 0) {
            b.goTop();
            while (!b.eof() && val(b.get("ZUGR_Z_ST").strOr()).value != 0) b.skip(1);
            if (b.eof()) SATZAPPEND();
        }
        b.put("RN", Value("3"));
        b.put("KENNZ", art.get("AUSG"));
        b.put("MWST_SCHL", art.get("MWST_SCHL"));
        b.put("ZUGR_Z_ST", art.get("ART_LEI"));
        b.put("BEZEICHF1", art.get("BEZF1"));
        b.put("BEZEICHF2", art.get("BEZF2"));
        b.put(text("b_g"), art.get(text("v_p_s")));
        b.put(text("b_gh"), art.get(text("v_p_sh")));
        b.commit();
    }
    table::areas().select(previous);
    return 0;
}

int STAPAUFSUCH(const std::string& order, gui::Part* owner) {
    RoutineFrame frame("STAPAUFSUCH");
    const int previous = table::areas().select(kOrderArea);
    table::Table& auftr = areaTable(kOrderArea, "STAPAUFSUCH");
    auftr.goTop();
    auftr.seek(Value(order), false);

    PickList p;
    p.title = "Aufstellung zu " + order;
    p.background = 13;
    p.browsePct = 95;
    p.closeTakes = true;
    p.columns = {
        {.name = "AUFTRNR", .width = 5, .heading = "Auftrag"},
        {.name = "ZUGR_Z_ST", .width = 5, .heading = "Art-Nr."},
        {.name = "BEZEICHF1", .width = 25, .heading = "Leistung (Zeile1)"},
        {.name = "BEZEICHF2", .width = 10, .heading = "Leistung (Zeile2)"},
        {.name = text("b_g"), .width = 6, .heading = "Betrag/" + text("w_g")},
        {.name = "KENNZ", .heading = "K"},
    };
    bool taken = false;
    try {
        taken = runPickList(owner, auftr, p);
    } catch (...) {
        table::areas().select(previous);
        throw;
    }
    table::areas().select(kBatchArea);
    if (taken && !auftr.eof()) {
        table::Table& b = areaTable(kBatchArea, "STAPAUFSUCH");
        const std::uint32_t nRec = b.recNo();
        vars::set("nRec", Value(double(nRec)));
        const Value chosen = auftr.get("AUFTRNR");
        if (b.get("AUFTRNR").numOr(0) == 0) {
            b.put("AUFTRNR", chosen);
            b.commit();
        }
        b.goTop();
        b.goTo(nRec);
        const std::string shown = str(chosen.numOr(0), 6, 0);
        vars::set("cAuf", Value(shown));
        if (gui::Sle* f = orderField()) f->setData(shown);
    }
    table::areas().select(previous);
    return 0;
}

}  // namespace qvrx
