#include "orders/batchinvoices.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/orderhold.h"
#include "data/workcopy.h"
#include "orders/batchcommon.h"
#include "orders/batchframe.h"
#include "masterdata/articlerow.h"
#include "masterdata/articles.h"
#include "masterdata/browsedialog.h"
#include "exchange/merge.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/ui.h"
#include "exchange/tracking.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace batch_detail {
std::function<void()> afterOrderRows;
std::function<void(std::size_t written, std::size_t total)> afterTriple;
std::function<void()> afterRowsShown;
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
    // Every way off a row (F2 to F5, F8, a row marked, a picker, closing) stores what was typed.
    s.leaving = gui::RecordEditor::Leaving::Store;
    return s;
}

// The memory variable the order-number field stands for.
constexpr const char* kOrderVariable = "cAuf";

// ---- completion of a row -----------------------------------------------------------------------

// The batch row's fields an article fills, picked or named by its number.
ArticleRow articleRow() {
    ArticleRow r;
    r.number = "ZUGR_Z_ST";
    r.texts = {{"BEZEICHF1", "BEZF1"}, {"BEZEICHF2", "BEZF2"}};
    r.amount = text("b_g");
    r.prices = {{text("b_g"), text("v_p_s")}, {text("b_gh"), text("v_p_sh")}};
    return r;
}

// ---- pre-posting check -------------------------------------------------------------------------

bool postable(table::Table& b) {
    return b.get("AUFTRNR").numOr(0) != 0 && rTrim(b.get("RN").strOr()) == "3" &&
           !(allTrim(b.get("ZUGR_Z_ST").strOr()).empty() && allTrim(b.get("BEZEICHF1").strOr()).empty());
}

// A row that holds anything at all.
bool holdsData(table::Table& b) {
    for (const char* f : {"ZUGR_Z_ST", "BEZEICHF1", "BEZEICHF2"})
        if (!allTrim(b.get(f).strOr()).empty()) return true;
    return b.get("AUFTRNR").numOr(0) != 0 || b.get("BETRAGEU").numOr(0) != 0 || b.get("BETRAG").numOr(0) != 0;
}

// Why a row that holds something will not be posted ("" when it will).
std::string notPosted(table::Table& b) {
    if (!holdsData(b)) return {};
    if (b.get("AUFTRNR").numOr(0) == 0) return "ohne Auftrags-Nr.";
    if (allTrim(b.get("ZUGR_Z_ST").strOr()).empty() && allTrim(b.get("BEZEICHF1").strOr()).empty())
        return "ohne Artikel und ohne Text";
    if (rTrim(b.get("RN").strOr()) != "3") return "nicht als Fremdleistung erfasst (Enter im Feld Art-Nr.)";
    return {};
}

// The rows that would post under an order number no case carries or with an unknown article,
// and the rows that hold something but will not be posted.
std::vector<std::string> doubtfulRows(table::Table& b) {
    std::vector<std::string> out;
    table::Table* best = table::areas().table(kCaseArea);
    table::Table* art = table::areas().table(kArticleArea);
    const std::uint32_t caseRec = best ? best->recNo() : 0;
    const std::uint32_t artRec = art ? art->recNo() : 0;
    const std::uint32_t batchRec = b.recNo();
    for (b.goTop(); !b.eof(); b.skip(1)) {
        const std::string row = "Zeile " + std::to_string(b.recNo()) + ": ";
        if (const std::string why = notPosted(b); !why.empty()) {
            out.push_back(row + why + " - wird nicht gebucht");
            continue;
        }
        if (!postable(b)) continue;
        const double order = b.get("AUFTRNR").numOr(0);
        const std::string key = str(order, 6, 0);
        if (best && !best->seek(Value(key), false)) out.push_back(row + "Auftrag " + allTrim(key) + " gibt es nicht");
        const std::string artNr = rTrim(b.get("ZUGR_Z_ST").strOr());
        if (art && !allTrim(artNr).empty() && !art->seek(Value(artNr), false))
            out.push_back(row + "Artikel " + allTrim(artNr) + " gibt es nicht");
    }
    if (best) best->goTo(caseRec);
    if (art && artRec) art->goTo(artRec);
    b.goTo(batchRec);
    return out;
}

// ---- posting -----------------------------------------------------------------------------------

// One triple of the posting: a line of the order's statement as it will stand (new or not), or
// the end-of-block triple that closes the order's statement send.
struct Triple {
    Value after;
    bool newRow = false;
    bool endOfBlock = false;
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
    // An order whose lines an editor holds (window or text mode) is left alone.
    if (data::orderLinesHeld(order)) return "Auftrag " + allTrim(str(order, 6, 0)) + ": wird gerade bearbeitet";

    // The order's statement as it will stand goes out as one section send: its rows as they
    // stand, then the new rows, then the end-of-block triple.
    std::vector<Triple> triples;
    int counter = 0;
    // Highest row number among the statement's rows: a row that the exchange moved past the others
    // (two offices adding lines under one key) leaves a gap, and a new row numbered by the count
    // alone would take the moved row's key.
    int highest = 0;
    table::areas().select(kOrderArea);
    const std::string cAuf = str(order, 6, 0);
    std::vector<std::uint32_t> statement;
    for (bool at = auftr.seek(Value(cAuf), false); at && !auftr.eof() && auftr.get("AUFTRNR").numOr(0) == order;
         auftr.skip(1))
        if (auftr.get("RN").strOr() == "3") statement.push_back(auftr.recNo());
    // The statement's rows are sent as they stand, each under its lock, kept by the posting's step
    // until it ends: a row another workstation is saving (stored, not yet committed) is never sent
    // with values that workstation may still take back. Its lock refuses the order, as an editor's
    // hold does; a step whose writer is gone is taken back by the lock before the row is read.
    for (std::uint32_t rec : statement) {
        if (!auftr.addLock(rec)) return "Auftrag " + allTrim(cAuf) + ": wird gerade bearbeitet";
        auftr.goTo(rec);
        if (auftr.deleted() || auftr.get("AUFTRNR").numOr(0) != order || auftr.get("RN").strOr() != "3") continue;
        triples.push_back({SATZGET(kOrderArea, rec), false, false});
        ++counter;
        highest = std::max(highest, int(val(auftr.get("ZEILE").strOr()).value));
    }
    counter = std::max(counter, highest);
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
        for (int i = 1; i <= auftr.fieldCount() && std::size_t(i) <= values.arrayLen(); ++i)
            auftr.put(i, values.at(std::size_t(i)));
        auftr.deleteRecord();
        triples.push_back({SATZGET(kOrderArea, newRec), true, false});
        p.appended.push_back(newRec);
    }
    triples.push_back({Value(), false, true});
    for (Triple& t : triples) p.triples.push_back(std::move(t));
    for (std::uint32_t rec : rows) p.posted.push_back(rec);
    return {};
}

// ---- the posting marker ----------------------------------------------------------------------
//
// Between the triples reaching tauftr and the new order lines being made visible, a program end
// would leave the other offices with rows this office does not show. Before the first triple
// is written the posting leaves a marker in the data directory: where its triples begin in
// tauftr, how many records they take, and for each new order line its record and the tauftr
// record of its after state. The marker goes once the rows are visible. The next start finds a
// marker left behind and completes the posting when all its triples are in tauftr, or takes the
// triples that are there back when they are not; the marker is only written and erased while
// tauftr is held exclusively, so a marker found while tauftr is free belongs to no running
// posting.

constexpr const char* kMarkerHead = "STAPELBUCHUNG 1";

std::string markerPath() { return exchange::dataDirectory() + "STAPBUCH.MRK"; }

struct MarkedRow {
    std::uint32_t line = 0;   // record of the new order line
    std::uint32_t after = 0;  // record of its after state in tauftr
    double order = 0;
};

struct Marker {
    std::uint32_t firstRecord = 0;  // tauftr's record count before the triples
    std::uint32_t records = 0;      // records the triples take
    std::string system;             // the posting workstation's system number
    std::vector<MarkedRow> rows;
};

std::string markerText(const Marker& m) {
    std::string out = std::string(kMarkerHead) + "\r\n";
    out += "TAUFTR " + std::to_string(m.firstRecord) + " " + std::to_string(m.records) + " " + m.system + "\r\n";
    for (const MarkedRow& r : m.rows)
        out += "ZEILE " + std::to_string(r.line) + " " + std::to_string(r.after) + " " + allTrim(str(r.order, 6, 0)) +
               "\r\n";
    return out;
}

std::optional<Marker> readMarker(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    auto clean = [](std::string& l) {
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    };
    if (!std::getline(in, line)) return std::nullopt;
    clean(line);
    if (line != kMarkerHead) return std::nullopt;
    Marker m;
    bool head = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind)) continue;
        if (kind == "TAUFTR") {
            if (!(words >> m.firstRecord >> m.records >> m.system)) return std::nullopt;
            head = true;
        } else if (kind == "ZEILE") {
            MarkedRow r;
            if (!(words >> r.line >> r.after >> r.order)) return std::nullopt;
            m.rows.push_back(r);
        } else {
            return std::nullopt;
        }
    }
    if (!head || m.records % 3 != 0) return std::nullopt;
    // Every after state lies in the marked records of tauftr.
    for (const MarkedRow& r : m.rows)
        if (r.after <= m.firstRecord || r.after > m.firstRecord + m.records) return std::nullopt;
    return m;
}

std::string orderList(const Marker& m) {
    std::string out;
    double last = -1;
    for (const MarkedRow& r : m.rows) {
        if (r.order == last) continue;
        last = r.order;
        out += (out.empty() ? "" : ", ") + allTrim(str(r.order, 6, 0));
    }
    return out;
}

// The order lines with their indexes, for the completion of a posting.
std::unique_ptr<table::Table> openOrderLines() {
    auto t = table::Table::open(table::resolveTableName(openerPath("auftr"), ".dbf"), table::OpenMode::Shared);
    if (!t) return t;
    for (const data::IndexDef& ix : data::indexesOf("auftr")) {
        const auto file = table::resolveTableName(openerIndexPath(ix.file), ".ntx");
        if (os::exists(file.string())) t->addIndex(file);
    }
    return t;
}

bool sameLine(table::Table& t, const Value& after) {
    for (const char* f : {"AUFTRNR", "RN", "KENNZ", "ZEILE"}) {
        const int pos = t.fieldPos(f);
        if (pos <= 0 || std::size_t(pos) > after.arrayLen() || !t.get(pos).identical(after.at(std::size_t(pos)))) return false;
    }
    return true;
}

// Makes the marked order lines visible: each one that still stands (marked deleted) is recalled;
// one that a pack has taken away since is appended again from its after state in tauftr.
bool completeRows(const Marker& m, table::Table& tauftr) {
    auto auftr = openOrderLines();
    if (!auftr) return false;
    for (const MarkedRow& r : m.rows) {
        tauftr.goTo(r.after);
        Value after = Value::arrayOf(std::size_t(auftr->fieldCount()));
        for (int i = 1; i <= auftr->fieldCount(); ++i) {
            const int pos = tauftr.fieldPos(auftr->structure()[std::size_t(i - 1)].name);
            if (pos > 0) after.at(std::size_t(i)) = tauftr.get(pos);
        }
        if (r.line >= 1 && r.line <= auftr->lastRec()) {
            auftr->goTo(r.line);
            if (sameLine(*auftr, after)) {
                if (auftr->deleted()) {
                    if (!auftr->addLock(r.line)) return false;
                    auftr->recall();
                    auftr->commit();
                    auftr->unlock(r.line);
                }
                continue;
            }
        }
        // The record is gone: the line comes back from its after state, unless it stands already.
        const std::string key = str(after.at(1).numOr(0), 6, 0) + after.at(std::size_t(auftr->fieldPos("RN"))).strOr() +
                                after.at(std::size_t(auftr->fieldPos("KENNZ"))).strOr() +
                                after.at(std::size_t(auftr->fieldPos("ZEILE"))).strOr();
        if (auftr->order() > 0 && auftr->seek(Value(key), false)) continue;
        if (!auftr->appendBlank()) return false;
        const std::uint32_t rec = auftr->recNo();
        for (int i = 1; i <= auftr->fieldCount(); ++i)
            if (!isEmpty(after.at(std::size_t(i)))) auftr->put(i, after.at(std::size_t(i)));
        auftr->commit();
        auftr->unlock(rec);
    }
    auftr->close();
    return true;
}

// Takes back the triples of the posting that reached tauftr: its records are marked deleted
// (receivers skip them) and the table packed, so the half triple goes too.
void takeBackTriples(const Marker& m, table::Table& tauftr) {
    const std::uint32_t last = std::min(tauftr.lastRec(), m.firstRecord + m.records);
    for (std::uint32_t r = m.firstRecord + 1; r <= last; ++r) {
        tauftr.goTo(r);
        if (rTrim(tauftr.get("TTUSER").strOr()) == rTrim(m.system)) tauftr.deleteRecord();
    }
    tauftr.commit();
    tauftr.pack();
}

// A record's stamp as text: TTDATUM (yyyymmdd) and TTZEIT.
std::string stampText(table::Table& t) {
    const Value d = t.get("TTDATUM");
    return (d.isDate() ? dtos(d.date()) : std::string()) + rTrim(t.get("TTZEIT").strOr());
}

// Removes from the change logs of the posting's orders the records of its triples that were
// taken back out of tauftr: the posting's system and one of their stamps. `held` is the change
// log the recovery holds; the others are held here in turn.
void takeBackLogged(const Marker& m, const std::set<double>& orders, const std::set<std::string>& stamps,
                    table::Table& held) {
    std::set<std::string> logs;
    for (double order : orders) logs.insert(upper(exchange::dataDirectory() + exchange::changeLogName("auftr", order)));
    const std::string heldPath = upper(held.path().string());
    for (const std::string& log : logs) {
        const bool isHeld = os::exists(log) && heldPath == upper(os::resolvePath(log).string());
        if (!isHeld && !os::exists(log)) continue;
        constexpr int kOtherLogArea = 22;
        table::Table& t = isHeld ? held
                                 : exchange::holdExchangeFile(kOtherLogArea, log, {}, exchange::busyText(kOrderArea));
        // From the end back: the posting's records are the last its system wrote there; an
        // earlier record of that system ends the walk (another workstation's may stand between).
        for (std::uint32_t r = t.lastRec(); r >= 1; --r) {
            t.goTo(r);
            if (rTrim(t.get("TTUSER").strOr()) != rTrim(m.system)) continue;
            const double order = t.get("AUFTRNR").numOr(0);
            if (!stamps.count(stampText(t)) || !(order == 0 || orders.count(order))) break;
            t.deleteRecord();
        }
        t.commit();
        t.pack();
        if (!isHeld) table::areas().close(kOtherLogArea);
    }
}

}  // namespace

batch::PostingResult batch_detail::postInvoiceRows() {
    batch::PostingResult result;
    result.ran = true;
    table::areas().select(kBatchArea);
    table::Table& b = areaTable(kBatchArea, "STAPELEINGABE");

    // The posting is one write step (the tracked save's joins it): the new lines, their triples
    // and the marker stand whole after a kill, or are taken back with the marker, so that the
    // next start never finds a marker whose posting went back. It begins before anything of the
    // batch is written: a posting given up or broken off leaves every row as it stood.
    auto step = exchange::beginDataStep("Stapel-Buchung der Rechnungen");
    table::areas().select(kBatchArea);

    // Rows without order number, or without article and text, go (the user was asked before);
    // they are packed away with the posted rows once the posting is done.
    for (b.goTop(); !b.eof(); b.skip(1)) {
        if (b.get("AUFTRNR").numOr(0) == 0 ||
            (allTrim(b.get("ZUGR_Z_ST").strOr()).empty() && allTrim(b.get("BEZEICHF1").strOr()).empty())) {
            SATZDELETE();
        }
    }
    b.commit();

    // The statement rows by order number, each order's rows in batch order.
    std::map<double, std::vector<std::uint32_t>> orders;
    for (b.goTop(); !b.eof(); b.skip(1))
        if (!b.deleted() && b.get("RN").strOr() == "3") orders[b.get("AUFTRNR").numOr(0)].push_back(b.recNo());

    // The transfer table, the change log and the stamp store are held for the whole posting.
    exchange::TrackedSave tracking("auftr", areaTable(kOrderArea, "STAPELEINGABE").structure());
    tracking.hold(orders.empty() ? 0 : orders.begin()->first, [] {
        exchange::exchangeUi().notice(exchange::busyText(kOrderArea) + "\r\nIn 5 Sekunden OK klicken!");
        return true;
    });
    table::Table& tauftr = tracking.transferTable();
    table::areas().select(kBatchArea);

    // The batch is posted as one: its rows are appended marked as deleted, its triples written,
    // and only then are the rows made visible. A posting stopped before its triples leaves
    // nothing posted; one stopped later is finished or taken back by the next start (marker).
    table::Table& auftr = areaTable(kOrderArea, "STAPELEINGABE");
    Posting p;
    for (const auto& [order, rows] : orders) {
        const std::string why = appendOrder(b, auftr, order, rows, p);
        if (!why.empty()) {
            result.refused.push_back(why);
            continue;
        }
        result.rows += int(rows.size());
        ++result.orders;
    }
    if (afterOrderRows) afterOrderRows();

    Marker marker;
    marker.firstRecord = tauftr.lastRec();
    marker.records = std::uint32_t(p.triples.size() * 3);
    marker.system = exchange::currentSystem();
    {
        // The after state of the n-th new row is the second record of its triple.
        std::size_t appended = 0;
        for (std::size_t i = 0; i < p.triples.size(); ++i) {
            if (!p.triples[i].newRow) continue;
            MarkedRow r;
            r.line = p.appended[appended++];
            r.after = marker.firstRecord + std::uint32_t(i * 3 + 2);
            r.order = p.triples[i].after.at(1).numOr(0);
            marker.rows.push_back(r);
        }
    }
    const bool marked = !p.triples.empty();
    if (marked) step->saveFile(os::resolvePath(markerPath()));
    if (marked && !os::replaceFile(markerPath(), markerText(marker)))
        throwError(ErrorInfo{.description = "Die Buchungsmarke kann nicht geschrieben werden",
                             .operation = "STAPELEINGABE",
                             .subsystem = "DBFNTX",
                             .genCode = gen::Create,
                             .filename = markerPath()});

    std::size_t written = 0;
    for (const Triple& t : p.triples) {
        if (t.endOfBlock) tracking.endOfBlock();
        else tracking.row(t.after);
        if (afterTriple) afterTriple(++written, p.triples.size());
    }
    tauftr.commit();
    table::areas().select(kOrderArea);
    for (std::uint32_t rec : p.appended) {
        auftr.goTo(rec);
        auftr.recall();
    }
    auftr.commit();
    // The new lines' locks are given up here, and kept by the step until it commits (writestep.h):
    // no other workstation locks a line the posting may still take back.
    auftr.unlockAll();
    if (afterRowsShown) afterRowsShown();
    // Posted rows leave the batch inside the posting's step: after a kill the batch stands as
    // never posted, or posted whole with its rows marked, so a posting made again never posts a
    // row twice. The pack may follow the commit.
    table::areas().select(kBatchArea);
    for (std::uint32_t rec : p.posted) {
        b.goTo(rec);
        b.deleteRecord();
    }
    b.commit();
    if (marked) os::eraseFile(markerPath());
    tracking.finish();
    step->commit();
    step.reset();  // the batch table's own tidying below is no part of the posting
    table::areas().select(kBatchArea);
    // What the batch still holds is what was refused; rows of other sections are never posted.
    for (b.goTop(); !b.eof(); b.skip(1))
        if (b.get("RN").strOr() != "3") SATZDELETE();
    b.commit();
    b.pack();
    for (b.goTop(); !b.eof(); b.skip(1)) ++result.kept;
    return result;
}

void STAPBUCHPRUEF() {
    RoutineFrame frame("STAPBUCHPRUEF");
    const std::string path = markerPath();
    // A posting killed inside its write step is taken back first, its marker with it: only a
    // marker a posting left outside a step (an earlier version, an error) is looked at here.
    table::WriteStep::takeUp(os::resolvePath(exchange::dataDirectory()));
    if (!os::exists(path)) return;
    auto& areas = table::areas();
    const int selected = areas.selected();
    const std::optional<std::string> text = os::readTextFile(path, cp::CodePage::Cp1252);
    const std::optional<Marker> m = text ? readMarker(*text) : std::nullopt;
    std::set<double> orders;
    if (m)
        for (const MarkedRow& r : m->rows) orders.insert(r.order);
    // The recovery holds what every save holds (the transfer table, the change log, the stamp
    // store). While another workstation holds them, a posting may be running there: its marker is
    // not touched now.
    exchange::TrackedSave save("auftr", data::tableStructure("auftr"));
    save.setCompleteKilled(false);
    std::string msg;
    std::set<std::string> takenBack;  // TTDATUM and TTZEIT of the triples taken back
    const bool held = save.hold(orders.empty() ? 0 : *orders.begin(), [] { return false; }, [&](table::Table& tauftr) {
        if (!m) {
            msg = "Die Marke einer unterbrochenen Stapel-Buchung ist unlesbar:\r\n" + path +
                  "\r\nBitte die zuletzt im Stapel gebuchten Rechnungen prüfen.";
        } else if (tauftr.lastRec() >= m->firstRecord + m->records) {
            if (completeRows(*m, tauftr)) {
                os::eraseFile(path);
                msg = "Die beim letzten Programmende unterbrochene Stapel-Buchung der Rechnungen wurde "
                      "abgeschlossen.\r\nAufträge: " +
                      orderList(*m);
            } else {
                msg = "Die unterbrochene Stapel-Buchung der Rechnungen kann jetzt nicht abgeschlossen werden\r\n"
                      "(die Rechnungen sind gesperrt). Sie wird beim nächsten Start erneut versucht.";
            }
        } else {
            for (std::uint32_t r = m->firstRecord + 1; r <= tauftr.lastRec(); ++r) {
                tauftr.goTo(r);
                if (rTrim(tauftr.get("TTUSER").strOr()) == rTrim(m->system))
                    takenBack.insert(stampText(tauftr));
            }
            takeBackTriples(*m, tauftr);
            os::eraseFile(path);
            msg = "Die beim letzten Programmende unterbrochene Stapel-Buchung der Rechnungen wurde zurückgenommen.\r\n"
                  "Diese Rechnungen sind NICHT gebucht, bitte erneut erfassen: Aufträge " +
                  orderList(*m);
        }
        return true;
    });
    if (!held) {
        areas.select(selected);
        return;
    }
    // A posting taken back leaves its change logs too: no office, this one included, counts
    // it as a save.
    if (m && !takenBack.empty()) takeBackLogged(*m, orders, takenBack, save.changeLog());
    save.finish();
    areas.select(selected);
    gui::msgBox(msg, "Stapel-Buchung");
}

namespace {

// ---- the window ---------------------------------------------------------------------------------

// The order-number field with its "~Such" button: the order picker over the order lines.
std::shared_ptr<gui::PushButton> invoiceControls(BrowseEditDialog& dlg) {
    gui::make<gui::Static>(dlg.at({400, 160}, {90, 25}), gui::stype::Text, "~Auftrags-Nr.:",
                           gui::opt::Right | gui::opt::VCenter)
        ->create();
    auto oSle = batch::orderNumberField(dlg.at({500, 160}, {80, 25}), kOrderVariable);
    auto such = gui::make<gui::PushButton>(dlg.at({600, 160}, {40, 25}), Value("~Such"));
    such->tabStop = true;
    such->create();
    such->setSlot(gui::SlotKind::Activate, [&dlg](const Value&, const Value&, gui::Part&) {
        // The row being typed is stored first, so the picker never drops it.
        if (!dlg.settleEdits()) return;
        vars::set(kOrderVariable, Value(batch::orderFieldKey(kOrderVariable)));
        STAPAUFSUCH(text(kOrderVariable), &dlg.window());
        dlg.refresh();
        if (gui::Sle* f = batch::orderField()) gui::setFocus(f);
    });
    dlg.firstFocus = oSle.get();
    return such;
}

// Keys of the invoices' own: Alt+R takes the typed order's transfer triples out of the office's
// own, Enter in the article-number field completes the row.
bool invoiceKey(int k, gui::Part* target, BrowseEditDialog& dlg) {
    if (k == gk::alt('R')) {
        if (gui::Sle* f = batch::orderField()) TAUFTR_AUS_FAUFTR(f->editBuffer());
        return true;
    }
    gui::RecordEditor& editor = dlg.editor();
    if (k == gk::Enter && target && target == editor.editControl("ZUGR_Z_ST")) {
        // The row is stored first (a new one gets its record, a refused amount stays to be
        // corrected), so that the completion reads what was typed.
        if (!dlg.storeEdits()) return true;
        STAPAEND(batch::editorValues(editor, dlg.table()));
        dlg.refresh();
        return true;
    }
    return false;
}

const batch::BatchKind& invoiceBatch() {
    static const batch::BatchKind kind{
        .routine = "STAPELEINGABE",
        .sourceArea = kOrderArea,
        .stem = "auf5",
        .rows = kRows,
        .orderVariable = kOrderVariable,
        .postingWarning = "K E I N Benutzer darf jetzt ; während der Eingliederung ; Rechnungen  bearbeiten! ;  Weiter?",
        .settings = batchSettings,
        .declare =
            [](PrivateScope& sc) {
                sc.declare(kOrderVariable, Value(str(areaTable(kCaseArea, "STAPELEINGABE").get("AUFTRNR").numOr(0), 6, 0)));
            },
        .prepare = nullptr,
        .controls = invoiceControls,
        .rowSearch = [](const std::string& key, gui::Part* window) { STAPARTSUCH(key, window); },
        .editorSetUp = nullptr,
        .inRowField = nullptr,
        .ownKey = invoiceKey,
        .doubts = doubtfulRows,
        .post = batch_detail::postInvoiceRows,
        .notPosted = "Die Rechnungen des Stapels wurden nicht gebucht; alle Zeilen stehen weiter im Stapel",
        .restoresCaseRecord = false,
        .cleanUp = nullptr,
        .onError =
            [] {
                // A posting stopped half-way does not keep the transfer table or the new lines' locks.
                table::areas().close(exchange::kTransferArea);
                if (table::Table* lines = table::areas().table(kOrderArea)) lines->unlockAll();
            },
    };
    return kind;
}

}  // namespace

bool STAPELEINGABE(gui::Part* owner) { return batch::runBatch(invoiceBatch(), owner); }

namespace {
// The VAT key of every batch row (outside costs of the statement): the same whether the article
// was typed or picked.
constexpr const char* kBatchVat = "0";
}  // namespace

int STAPEINFG() { return 0; }

int STAPENTF(const Value& values) { return deleteQuestion(values); }

int STAPAEND(const Value& values) {
    table::Table& b = areaTable(kBatchArea, "STAPAEND");
    auto at = [&values](std::size_t i) { return batch::element(values, i); };

    // A row without order number takes the one of the order-number field.
    const double order = batch::rowOrder(values, kOrderVariable);
    const std::string artNr = at(2).strOr();
    const double amount = at(5).numOr(0);
    // The row's values as typed, by field.
    std::map<std::string, Value> typed = {{"ZUGR_Z_ST", Value(artNr)}, {"BEZEICHF1", at(3)}, {"BEZEICHF2", at(4)},
                                          {text("b_g"), Value(amount)}, {text("b_gh"), Value(otherCurrency(amount))}};

    const int area = table::areas().select(kArticleArea);
    table::Table& art = areaTable(kArticleArea, "STAPAEND");
    // An empty number names no article (an empty key would match the first one): the row is a
    // text-only invoice and keeps what was typed. A number that names no article is refused with
    // a message: nothing is stored, and the text and amount typed stay in the row for correction.
    const bool named = !allTrim(artNr).empty();
    const bool found = named && art.seek(Value(rTrim(artNr)), false);
    table::areas().select(area);
    if (named && !found) {
        gui::confirmBox(partVariable("oCB"),
                        "Die Artikelnummer " + allTrim(artNr) +
                            " gibt es nicht. Bitte eine vorhandene Nummer eingeben oder das Feld leeren; "
                            "Text und Betrag bleiben stehen.",
                        "Artikel unbekannt", gui::mb::Ok, gui::mb::Warning);
        return 1;
    }
    if (found) {
        // What the named article fills: the same rule as for a picked one.
        for (auto& [field, value] : articleFill(articleRow(), b, art, [&typed](const std::string& f) { return typed[f]; }))
            if (field != "ZUGR_Z_ST") typed[field] = value;
    }
    b.put("AUFTRNR", Value(order));
    b.put("RN", Value("3"));
    b.put("KENNZ", Value("2"));
    b.put("MWST_SCHL", Value(kBatchVat));
    for (const char* f : {"ZUGR_Z_ST", "BEZEICHF1", "BEZEICHF2"}) b.put(f, typed[f]);
    b.put(text("b_g"), typed[text("b_g")]);
    b.put(text("b_gh"), typed[text("b_gh")]);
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
        articleAmountColumn(art, text("v_p_s"), "Preis/" + text("w_g")),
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
        // The row the user stands on or a blank one; texts and price only where nothing was typed.
        const ArticleRow row = articleRow();
        if (placeArticle(b, row, [] {
                SATZAPPEND();
                return true;
            })) {
            b.put("RN", Value("3"));
            b.put("KENNZ", art.get("AUSG"));
            // The VAT key of a batch row, picked or typed (STAPAEND): one rule.
            b.put("MWST_SCHL", Value(kBatchVat));
            for (const auto& [field, value] : articleFill(row, b, art)) b.put(field, value);
            // A typed amount keeps its other currency as the typed one gives it.
            if (b.get(text("b_g")).numOr(0) != 0 && b.get(text("b_gh")).numOr(0) == 0)
                b.put(text("b_gh"), Value(otherCurrency(b.get(text("b_g")).numOr(0))));
            b.commit();
        }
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
        vars::set(kOrderVariable, Value(shown));
        if (gui::Sle* f = batch::orderField()) f->setData(shown);
    }
    table::areas().select(previous);
    return 0;
}

}  // namespace qvrx
