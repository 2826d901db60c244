#include "orders/batchpayments.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/workcopy.h"
#include "orders/batchcommon.h"
#include "orders/batchframe.h"
#include "masterdata/browsedialog.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/expr/fieldaccess.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

using batch::number;
using batch::partValue;
using batch::text;

constexpr int kCaseArea = 1;
constexpr int kLetterArea = 2;
constexpr int kCopyArea = 12;
constexpr int kBatchArea = 14;
constexpr int kRows = 50;
constexpr std::uint32_t kRecentLetters = 1501;
const char* const kWorkCopy = "C:\\XOTR\\vtemp";
// The memory variable the three search fields stand for.
constexpr const char* kKeyVariable = "cKEY";

void progress(const std::string& line) { term::console().qout(Value(timeString() + line)); }

// ---- the work copy -----------------------------------------------------------------------------

// The most recent letters into C:\XOTR\vtemp, each with the deceased's name in NAME2, indexed by
// order and letter, insurer key and name; opened in work area 12 with the first index controlling.
void buildWorkCopy() {
    // The names are looked up in the case area, which the case form (or whoever started the
    // batch) stands on: every area but the new work copy is left as it was found.
    expr::AreaKeeper keep;
    table::Table& vv = areaTable(kLetterArea, "STAPELVEINGABE");
    const std::filesystem::path copy = table::resolveTableName(kWorkCopy, ".dbf");
    progress("  Start: kopiere die letzten hundert Tage:");
    const int order = vv.order();
    const std::uint32_t last = vv.lastRec();
    vv.setOrder(0);
    // A table of fewer letters is copied whole.
    vv.goTo(last > kRecentLetters - 1 ? last - (kRecentLetters - 1) : 1);
    vv.copyTo(copy, {.next = kRecentLetters});
    vv.setOrder(order);
    progress("  ...kopiert. Setze die Namen ein:");

    const int was = table::areas().select(kCopyArea);
    if (!table::areas().use(kWorkCopy, {.alias = "vtemp", .mode = table::OpenMode::Exclusive})) {
        ErrorInfo e;
        e.description = "Die Arbeitskopie der Versicherungen ist an einem anderen Platz geöffnet";
        e.operation = "STAPELVEINGABE";
        e.subsystem = "DBFNTX";
        e.genCode = gen::Open;
        e.filename = kWorkCopy;
        throw RuntimeError(std::move(e));
    }
    table::Table& c = areaTable(kCopyArea, "STAPELVEINGABE");
    table::Table& best = areaTable(kCaseArea, "STAPELVEINGABE");
    for (c.goTop(); !c.eof(); c.skip(1)) {
        // A letter whose case is missing gets the name ", ".
        const bool found = best.seek(Value(str(c.get("AUFTRNR").numOr(0), 6, 0)), false);
        const std::string name = found ? rTrim(best.get("NAME").strOr()) + ", " + rTrim(best.get("VORNAME").strOr()) : ", ";
        c.put("NAME2", Value(name));
    }
    progress("  ...Namen eingesetzt. Indiziere:");
    const std::pair<const char*, const char*> indexes[] = {
        {"C:\\XOTR\\vtemp0", "Str(auftrnr,6,0)+bb"},
        {"C:\\XOTR\\vtemp1", "Upper( verskz )"},
        {"C:\\XOTR\\vtemp2", "Upper( name2 )"},
    };
    for (const auto& [file, key] : indexes) c.createIndex(table::resolveTableName(file, ".ntx"), table::Expr(key));
    c.clearIndexes();
    for (const auto& [file, key] : indexes) c.addIndex(table::resolveTableName(file, ".ntx"));
    c.setOrder(1);
    c.goTop();
    progress("  ...indiziert und fertig!");
    table::areas().select(was);
}

// ---- the dialog --------------------------------------------------------------------------------

std::string dateText(const Value& d) {
    if (!d.isDate() || d.date().empty()) return {};
    return dtoc(d.date());
}

BrowseEditSettings batchSettings() {
    BrowseEditSettings s;
    s.area = kBatchArea;
    s.title = "Eingabe von erhaltenen Versicherungs-Zahlungen ´auf Stapel´";
    s.background = 6;
    s.browsePct = 60;
    s.editorPct = 30;
    const std::string amount = text("b_b_g");
    const std::string amountHeading = "Betrag/" + text("w_g");
    const Value date = Value(makeBlock([](std::span<Value>) {
        table::Table* b = table::areas().table(kBatchArea);
        return Value(b ? dateText(b->get("BEZ_AM")) : std::string());
    }));
    s.columns = {
        {.name = "AUFTRNR", .width = 5, .heading = "Auftrag"},
        {.name = "VERSKZ", .width = 5, .heading = "Vers-KZ"},
        {.name = "BB", .width = 2, .heading = "Zeile"},
        {.name = "ABRNAME", .width = 25, .heading = "Versicherung"},
        {.name = "BEZ_AM", .width = 6, .heading = "Datum"},
        {.name = amount, .width = 6, .heading = amountHeading},
    };
    s.fields = {
        {.name = "AUFTRNR", .width = 5, .heading = "Auftrag", .readOnly = true},
        {.name = "VERSKZ", .width = 5, .heading = "Vers-KZ", .readOnly = true},
        {.name = "BB", .width = 2, .heading = "Zeile", .readOnly = true},
        {.name = "ABRNAME", .width = 25, .heading = "Versicherung", .readOnly = true},
        {.name = "datum", .readBlock = date, .width = 8, .heading = "Datum"},
        {.name = amount, .width = 8, .heading = amountHeading},
    };
    s.onDelete = "StapVEntf";
    s.onInsert = "StapVEinfg";
    s.onChange = "StapVAend";
    s.helpFile = "f1_SE.dbf";
    // Every way off a row (F2 to F5, F8, a row marked, a picker, closing) stores what was typed.
    s.leaving = gui::RecordEditor::Leaving::Store;
    return s;
}

gui::Sle* field(const char* name) { return dynamic_cast<gui::Sle*>(partVariable(name)); }
std::string fieldText(const char* name) {
    gui::Sle* f = field(name);
    return f ? f->editBuffer() : std::string();
}

struct SearchButtons {
    std::shared_ptr<gui::PushButton> name, key, order;
};

// The search row: deceased, insurer key and order number, each with its button.
SearchButtons searchRow(BrowseEditDialog& dlg) {
    const int y = int(155 * dlg.fy());
    auto box = [&](int x, int width) {
        gui::PartArgs a = dlg.at({0, 0}, {0, 0});
        a.pos = {int(x * dlg.fx()), y};
        a.size = {int(width * dlg.fx()), int(25 * dlg.fy())};
        return a;
    };
    auto label = [&](int x, const char* caption) {
        gui::make<gui::Static>(box(x, 90), gui::stype::Text, caption, gui::opt::Right | gui::opt::VCenter)->create();
    };
    auto entry = [&](int x, const char* name) { return batch::keyField(box(x, 80), name, kKeyVariable); };
    auto button = [&](int x, const char* caption, const char* fieldName, int order) {
        auto pb = gui::make<gui::PushButton>(box(x, 40), Value(caption));
        pb->tabStop = true;
        pb->create();
        pb->setSlot(gui::SlotKind::Activate, [&dlg, fieldName, order](const Value&, const Value&, gui::Part&) {
            // The row being typed is stored first: the picker fills it and keeps its payment.
            if (!dlg.settleEdits()) return;
            const std::string typed = allTrim(fieldText(fieldName));
            const std::string key = order == 1 ? data::orderTextKey(typed) : upper(typed);
            vars::set(kKeyVariable, Value(key));
            STAPVERSSUCH(key, &dlg.window(), order);
            dlg.refresh();
            if (gui::Sle* f = field(fieldName)) gui::setFocus(f);
        });
        return pb;
    };
    SearchButtons b;
    label(10, "~Verstorb.:");
    entry(110, "oSle0");
    b.name = button(190, "~Name", "oSle0", 3);
    label(240, "Vers-K~Z:");
    entry(340, "oSle1");
    b.key = button(420, "~Kennz", "oSle1", 2);
    label(470, "~Auftrags-Nr.:");
    dlg.firstFocus = batch::orderNumberField(box(570, 80), kKeyVariable).get();
    b.order = button(650, "~Such", "oSle", 1);
    return b;
}

// The rows that hold something but will not be posted, with the reason.
std::vector<std::string> doubtfulRows(table::Table& b) {
    std::vector<std::string> out;
    const std::uint32_t rec = b.recNo();
    for (b.goTop(); !b.eof(); b.skip(1)) {
        const Value paid = b.get("BEZ_AM");
        const bool holds = b.get("AUFTRNR").numOr(0) != 0 || !allTrim(b.get("BB").strOr()).empty() ||
                           !allTrim(b.get("VERSKZ").strOr()).empty() || b.get("BEZ_BETRAG").numOr(0) != 0 ||
                           b.get("BEZ_BETREU").numOr(0) != 0 || (paid.isDate() && !paid.date().empty());
        if (!holds) continue;
        const std::string row = "Zeile " + std::to_string(b.recNo()) + ": ";
        const std::string order = "Auftrag " + allTrim(str(b.get("AUFTRNR").numOr(0), 6, 0));
        if (b.get("AUFTRNR").numOr(0) == 0) out.push_back(row + "ohne Auftrags-Nr. - wird nicht gebucht");
        else if (allTrim(b.get("BB").strOr()).empty())
            out.push_back(row + order + " ohne gewählten Versicherungsbrief - wird nicht gebucht");
        else if (b.get("BEZ_BETRAG").numOr(0) == 0 && b.get("BEZ_BETREU").numOr(0) == 0)
            // Posted, such a row would only set the letter's paid date.
            out.push_back(row + order + " Brief " + allTrim(b.get("BB").strOr()) +
                          " ohne Betrag - der Brief würde ohne Zahlung als bezahlt vermerkt");
        else if (!paid.isDate() || paid.date().empty())
            // The posting dates such a payment today: said before, never done unseen.
            out.push_back(row + order + " Brief " + allTrim(b.get("BB").strOr()) + " ohne Datum - wird mit dem " +
                          dtoc(clock::today()) + " als bezahlt gebucht");
    }
    b.goTo(rec);
    return out;
}

bool isSearchField(gui::Part* p) { return p && (p == field("oSle") || p == field("oSle0") || p == field("oSle1")); }

// The deceased's and the insurer key's buttons of the window that runs now (the window owns them).
struct {
    std::weak_ptr<gui::PushButton> name, key;
} currentButtons;

// Keys of the payments' own: Enter presses the control it stands on, Alt+V and Alt+Z go to the
// deceased's and the insurer key's field, Alt+N and Alt+K press their buttons.
bool paymentKey(int k, gui::Part* target) {
    auto focusOn = [](const char* name) {
        if (gui::Sle* f = field(name)) gui::setFocus(f);
        return true;
    };
    auto press = [](const std::weak_ptr<gui::PushButton>& b) {
        gui::postEvent(gui::ev::Activate, {}, {}, b.lock().get());
        return true;
    };
    if (k == gk::Enter) {
        if (target) gui::postEvent(gui::ev::Activate, {}, {}, target);
        return true;
    }
    if (k == gk::alt('V')) return focusOn("oSle0");
    if (k == gk::alt('Z')) return focusOn("oSle1");
    if (k == gk::alt('N')) return press(currentButtons.name);
    if (k == gk::alt('K')) return press(currentButtons.key);
    return false;
}

// ---- the posting -------------------------------------------------------------------------------

// Adds one batch row to its letter and records the change. "" when posted, else why not;
// `changed` tells whether the posting changed the letter at all.
std::string postRow(table::Table& row, table::Table& vv, exchange::TrackedSave& tracking, bool& changed) {
    changed = false;
    const double order = row.get("AUFTRNR").numOr(0);
    const std::string bb = row.get("BB").strOr();
    const std::string label = "Auftrag " + allTrim(str(order, 6, 0)) + " Zeile " + allTrim(bb);
    // The letter number as the index holds it, so a letter stored as " 1" is found as well; an
    // empty one names no letter.
    table::areas().select(kLetterArea);
    if (allTrim(bb).empty() || !vv.seek(Value(str(order, 6, 0) + strZero(val(bb).value, 2)), false))
        return label + ": kein Versicherungsbrief";
    const std::uint32_t rec = vv.recNo();
    Value before = SATZGET(kLetterArea, rec);
    if (!vv.addLock(rec)) return label + ": wird gerade bearbeitet";
    vv.goTo(rec);  // read again under the lock
    before = SATZGET(kLetterArea, rec);
    const Date paidOn = row.get("BEZ_AM").isDate() && !row.get("BEZ_AM").date().empty() ? row.get("BEZ_AM").date()
                                                                                          : clock::today();
    vv.put("BEZ_AM", Value(paidOn));
    for (const std::string& f : {text("b_b_g"), text("b_b_gh")})
        vv.put(f, Value(vv.get(f).numOr(0) + row.get(f).numOr(0)));
    vv.commit();
    const Value after = SATZGET(kLetterArea, rec);
    vv.unlock(rec);
    for (std::size_t i = 1; i <= after.arrayLen() && i <= before.arrayLen() && !changed; ++i)
        changed = !after.at(i).identical(before.at(i));
    // Each posted row that changed its letter is a save of it: a triple of its own with its own
    // stamp (two rows of one letter get two), in the transfer table and the change log, whose
    // difference carries the amount added.
    if (changed) tracking.change(before, after);
    return {};
}

}  // namespace

batch::PostingResult batch_detail::postPaymentRows() {
    batch::PostingResult result;
    result.ran = true;
    table::Table& vv = areaTable(kLetterArea, "STAPELVEINGABE");
    table::areas().select(kBatchArea);
    table::Table& b = areaTable(kBatchArea, "STAPELVEINGABE");
    // Nothing of the batch is written before the save's step begins (the hold): a posting given up
    // or broken off leaves every row as it stood. The change log held first is that of the first
    // row with an order number.
    double first = 0;
    for (b.goTop(); !b.eof() && first == 0; b.skip(1)) first = b.get("AUFTRNR").numOr(0);
    exchange::TrackedSave tracking("vv", vv.structure());
    tracking.hold(first, [] {
        exchange::exchangeUi().notice(exchange::busyText(kLetterArea) + "\r\nIn 5 Sekunden OK klicken!");
        return true;
    });
    table::areas().select(kBatchArea);
    std::vector<double> orders;
    for (b.goTop(); !b.eof(); b.skip(1)) {
        const double order = b.get("AUFTRNR").numOr(0);
        // A row without order number goes, packed away once the posting is done.
        if (order == 0) {
            SATZDELETE();
            continue;
        }
        bool changed = false;
        const std::string why = postRow(b, vv, tracking, changed);
        table::areas().select(kBatchArea);
        if (why.empty()) {
            SATZDELETE();
            // The box counts what changed a letter.
            if (!changed) continue;
            ++result.rows;
            if (std::find(orders.begin(), orders.end(), order) == orders.end()) orders.push_back(order);
        } else {
            result.refused.push_back(why);
        }
    }
    result.orders = int(orders.size());
    // The rows' marks are committed inside the save's step, with the letters and their triples:
    // a kill anywhere leaves every letter unpaid and every row in the batch, or the batch posted
    // whole (never a letter paid with its row still standing, to be posted a second time).
    table::areas().select(kBatchArea);
    b.commit();
    tracking.finish();
    table::areas().select(kBatchArea);
    b.pack();
    for (b.goTop(); !b.eof(); b.skip(1)) ++result.kept;
    b.goTop();
    return result;
}

void batch_detail::buildPaymentWorkCopy() { buildWorkCopy(); }

namespace {

const batch::BatchKind& paymentBatch() {
    static const batch::BatchKind kind{
        .routine = "STAPELVEINGABE",
        .sourceArea = kLetterArea,
        .stem = "ver2",
        .rows = kRows,
        .orderVariable = kKeyVariable,
        .postingWarning =
            "K E I N Benutzer darf jetzt ; während der Eingliederung ; Versicherungen  bearbeiten! ;  Weiter?",
        .settings = batchSettings,
        .declare =
            [](PrivateScope& sc) {
                for (const char* name : {"oSle0", "oSle1"}) sc.declare(name);
                sc.declare(kKeyVariable, Value(""));
            },
        .prepare = buildWorkCopy,
        .controls =
            [](BrowseEditDialog& dlg) {
                const SearchButtons buttons = searchRow(dlg);
                currentButtons.name = buttons.name;
                currentButtons.key = buttons.key;
                return buttons.order;
            },
        .rowSearch = [](const std::string& key, gui::Part* window) { STAPVERSSUCH(key, window, 1); },
        .editorSetUp =
            [](gui::RecordEditor& editor) {
                // A date the date reader refuses keeps the row open on the date field, with the
                // reader's words.
                editor.inputCheck = [](const gui::FieldDef& def, const std::string& typed) -> std::string {
                    return def.name == "datum" ? batch_detail::paymentDateRefusal(typed) : std::string();
                };
            },
        .inRowField = [](gui::Part* target, gui::RecordEditor&) { return dynamic_cast<gui::Sle*>(target) && !isSearchField(target); },
        .ownKey = [](int k, gui::Part* target, BrowseEditDialog&) { return paymentKey(k, target); },
        .doubts = doubtfulRows,
        .post = batch_detail::postPaymentRows,
        .notPosted = "Die Zahlungen des Stapels wurden nicht gebucht; alle Zeilen stehen weiter im Stapel",
        .restoresCaseRecord = true,
        .cleanUp =
            [] {
                table::areas().close(exchange::kTransferArea);
                table::areas().close(kCopyArea);
            },
        .onError = nullptr,
    };
    return kind;
}

}  // namespace

bool STAPELVEINGABE(gui::Part* owner) { return batch::runBatch(paymentBatch(), owner); }

int STAPVEINFG() { return 0; }

int STAPVENTF(const Value& values) { return deleteQuestion(values); }

namespace batch_detail {

std::optional<Date> paymentDate(const Value& typed) {
    if (typed.isDate()) return typed.date();
    const TypedDate read = readTypedDate(typed.strOr());
    if (read.refused()) return std::nullopt;
    return read.date;
}

std::string paymentDateRefusal(const std::string& typed) {
    return paymentDate(Value(typed)) ? std::string() : dateRefusal("Datum", typed);
}

}  // namespace batch_detail

int STAPVAEND(const Value& values) {
    table::Table& b = areaTable(kBatchArea, "STAPVAEND");
    auto at = [&values](std::size_t i) { return batch::element(values, i); };
    // A row without order number takes the number typed in the order-number field
    // (through the one order-number reader: a typed text that is no order number gives none).
    const double order = batch::rowOrder(values, kKeyVariable);

    // The typed amount is in the leading currency; the other follows by the factor.
    const double factor = number("xfaktor") != 0 ? number("xfaktor") : 1.0;
    double dm = 0, eur = 0;
    if (text("xdmeu") == "D") {
        dm = at(6).numOr(0);
        eur = dm / factor;
    } else {
        eur = at(6).numOr(0);
        dm = eur * factor;
    }
    // A date the reader refuses never gets here (the editor's check keeps the row open); should
    // one come, the stored date stays.
    const std::optional<Date> date = batch_detail::paymentDate(at(5));

    b.put("AUFTRNR", Value(order));
    if (date) b.put("BEZ_AM", Value(*date));
    b.put("BEZ_BETRAG", Value(dm));
    b.put("BEZ_BETREU", Value(eur));
    b.commit();
    const std::uint32_t rec = b.recNo();
    b.goTop();
    b.goTo(rec);
    return 0;
}

int STAPVERSSUCH(const std::string& key, gui::Part* owner, int order) {
    RoutineFrame frame("STAPVERSSUCH");
    const int previous = table::areas().select(kCopyArea);
    table::Table& c = areaTable(kCopyArea, "STAPVERSSUCH");
    c.setOrder(std::clamp(order, 1, 3));
    // By order number exactly; by insurer key or name on the first key at or after the one given.
    c.seek(Value(key), order != 1);

    PickList p;
    p.title = "Versicherung auswählen";
    p.background = 13;
    p.browsePct = 95;
    p.closeTakes = true;
    p.columns = {
        {.name = "AUFTRNR", .width = 5, .heading = "Auftrag"},
        {.name = "NAME2", .width = 10, .heading = "Verstorbener"},
        {.name = "VERSKZ", .width = 5, .heading = "Vers-KZ"},
        {.name = "BB", .width = 2, .heading = "Zeile"},
        {.name = "ABRNAME", .width = 20, .heading = "Versicherung"},
        {.readBlock = Value(makeBlock([](std::span<Value>) {
             table::Table* t = table::areas().table(kCopyArea);
             return Value(t ? dateText(t->get("BEZ_AM")) : std::string());
         })),
         .width = 8,
         .heading = "Bez-Datum"},
        {.name = text("b_b_g"), .width = 8, .heading = "Bez-Betrag/" + text("w_g")},
    };
    bool taken = false;
    try {
        taken = runPickList(owner, c, p);
    } catch (...) {
        table::areas().select(previous);
        throw;
    }
    table::areas().select(kBatchArea);
    if (taken && !c.eof()) {
        table::Table& b = areaTable(kBatchArea, "STAPVERSSUCH");
        for (const char* f : {"AUFTRNR", "VERSKZ", "BB", "ABRNAME"}) b.put(f, c.get(f));
        b.commit();
    }
    table::areas().select(previous);
    return 0;
}

}  // namespace qvrx
