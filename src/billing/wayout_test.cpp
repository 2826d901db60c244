// Every editing dialog walked through every way out of what was typed: the master-data dialogs,
// the series, the two batch windows, the order control and the invoice and statement editors.
// Each one is left by F10, by Esc answered Yes and No, by F8, PgUp and PgDn, by a change of row,
// by its search and by the close box, once after a valid edit and once after a value it refuses.
// What was typed is stored (by a question's Yes or, in the row editors of batches and work
// copies, without one), or kept on screen with the refusal; it is never dropped without a word.
// The moves of the table behind the editor are walked as well: F9 answered Ja and Nein, F9 on a
// new record begun with F8, a button that prints from the record shown, the last row of a pick
// list and a search that lands at the end of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "billing/billing_testhelper.h"
#include "billing/invoiceeditor.h"
#include "billing/statementeditor.h"
#include "billing/statementlines.h"
#include "case/form.h"
#include "masterdata/browsedialog.h"
#include "platform/core/amount.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

enum class Way { F10, EscYes, EscNo, F8, PgUp, PgDn, RowChange, Search, Close,
                 F9Yes, F9No, F8F9Yes, F8F9No, ActionYes, ActionNo, PickLast, SearchEnd };

const char* wayName(Way w) {
    switch (w) {
        case Way::F10: return "F10";
        case Way::EscYes: return "Esc/Ja";
        case Way::EscNo: return "Esc/Nein";
        case Way::F8: return "F8";
        case Way::PgUp: return "PgUp";
        case Way::PgDn: return "PgDn";
        case Way::RowChange: return "Zeilenwechsel";
        case Way::Search: return "Suche";
        case Way::Close: return "Schließen";
        case Way::F9Yes: return "F9/Ja";
        case Way::F9No: return "F9/Nein";
        case Way::F8F9Yes: return "F8+F9/Ja";
        case Way::F8F9No: return "F8+F9/Nein";
        case Way::ActionYes: return "Knopf/Ja";
        case Way::ActionNo: return "Knopf/Nein";
        case Way::PickLast: return "Auswahlliste/letzte Zeile";
        case Way::SearchEnd: return "Suche/Tabellenende";
    }
    return "";
}

// What a way does in a dialog: it leaves the record and the dialog stays, it closes the dialog,
// it is no way out there (the key goes to the entry field and changes nothing), or it is walked
// elsewhere (the address search's pick lists have tests of their own).
enum class Effect { Leaves, Closes, Nothing, Skipped };

struct EditingDialog {
    const char* name;
    // The rule for what was typed: asked about ("Änderungen speichern?") or stored.
    bool asks;
    // Esc always asks the dialog's own question (the series, the batches, the row editors); the
    // others ask only about what is typed.
    bool ownEscQuestion;
    // F10 in an entry field asks as well (the order control, where F10 is a way out like Esc).
    bool f10Asks = false;
    // The row routine asks before it stores a typed row (the invoice and statement editors).
    bool storeAsks = false;
    // A closing way of a batch leads to its posting; Esc at the posting's warning opens the
    // window again with its rows.
    bool posts = false;
    std::function<void()> prepare;
    std::function<bool()> open;
    // A valid edit: the field, what is typed, what is then stored.
    const char* field;
    const char* typed;
    std::string storedText;
    // A value the dialog refuses (nullptr: it refuses none).
    const char* refusedField;
    const char* refusedText;
    // What the edited record holds in `field` now; `open`: asked while the dialog runs.
    std::function<std::string(bool open)> stored;
    std::map<Way, Effect> effects;
    // Steps after the search that leave the picker it opens (none: it opens no picker).
    std::function<void()> leavePicker;
    // The work area of the dialog's table, for the rows it keeps (0: the moves below are not
    // walked in this dialog).
    int area = 0;
    // F9 deletes and F8 begins a new record here.
    bool deletes = false;
    // A button that prints from the record shown (none: the dialog has none), and what the print
    // saw of `field` (set by the print's stand-in).
    std::function<void()> action;
    // Steps that take the last row of the search's pick list, and those of a search that lands on
    // the last record by its key; then the dialog shows `lastShown` in `lastField`.
    std::function<void()> pickLast, searchEnd;
    const char* lastField = nullptr;
    const char* lastShown = nullptr;
};


Effect effectOf(const EditingDialog& d, Way w) {
    const auto it = d.effects.find(w);
    if (it != d.effects.end()) return it->second;
    switch (w) {
        case Way::F10: case Way::EscYes: case Way::EscNo: case Way::Close: return Effect::Closes;
        case Way::PgUp: case Way::PgDn: return Effect::Nothing;
        default: return Effect::Leaves;
    }
}

std::string fieldText(const Value& v) { return v.isNumber() ? allTrim(str(v.num(), 12, 2)) : rTrim(v.strOr()); }

// Reads a work area's table without moving what its editors show: the record pointer comes back
// and no editor hears of the visit.
template <class Read>
auto visit(table::Table& t, Read read) {
    const std::uint32_t was = t.recNo();
    const bool atEnd = t.eof();
    t.suspendNotifications();
    auto result = read(t);
    if (atEnd) t.goTo(t.lastRec() + 1);
    else t.goTo(was);
    t.resumeNotifications();
    return result;
}

// What the print stand-ins saw of the record they printed.
std::string printedText;

// The records of a work area's table that are not deleted.
int liveRows(int n) {
    table::Table* t = table::areas().table(n);
    if (!t) return -1;
    int rows = 0;
    for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        const bool live = visit(*t, [r](table::Table& at) {
            at.goTo(r);
            return !at.deleted();
        });
        rows += live ? 1 : 0;
    }
    return rows;
}

// Field `field` of record `rec` of the table in work area `n`, or of the table file `file` when
// the area holds no table (the dialog closed it).
std::string recordField(int n, const std::string& file, std::uint32_t rec, const char* field) {
    if (table::Table* t = table::areas().table(n))
        return visit(*t, [&](table::Table& at) {
            at.goTo(rec);
            return fieldText(at.get(field));
        });
    auto t = table::Table::open(table::resolveTableName(file, ".dbf"), table::OpenMode::Shared, true);
    if (!t || rec > t->lastRec()) return "<kein Satz>";
    t->goTo(rec);
    return fieldText(t->get(field));
}

// The text of `field` of the order's first visible line of a section, as the save left it.
std::string savedLine(const char* rn, const char* field) {
    return visit(*table::areas().table(3), [&](table::Table& t) {
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (!t.deleted() && t.get("AUFTRNR").numOr(0) == 4711 && t.get("RN").strOr() == rn) return rTrim(t.get(field).strOr());
        }
        return std::string("<keine Zeile>");
    });
}

// The first row of a table in its controlling order.
std::string firstRowField(int n, const char* field) {
    return visit(*table::areas().table(n), [&](table::Table& t) {
        t.goTop();
        return fieldText(t.get(field));
    });
}

// Takes the last row of the pick list that stands open: marked, then Enter.
void takeLastRow() {
    script::run([] {
        gui::Browse* list = testing::listOfTopDialog();
        ASSERT_NE(list, nullptr);
        gui::postEvent(gui::ev::ItemMarked, Value(list->rowCount()), {}, list);
    });
    script::key(gk::Enter);
}

class WayOutTest : public testing::InvoiceTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        registerStatementLineRoutines();
        registerStatementEditorRoutines();
        registerCaseRoutines();
        initSession();
        session().cPCNr.set(Value("3"));
        settings().cSystem.set("3");
        settings().nAufSperre.set(0);
        for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
                 {"b_b_g", "bez_betreu"}, {"b_b_gh", "bez_betrag"}, {"p_b_g", "pol_betreu"}, {"r_b_1", "rechbtr1eu"},
                 {"r_b_2", "rechbtr2eu"}, {"r_b_1h", "rechbetr1"}, {"r_b_2h", "rechbetr2"}})
            vars::setPublic(name, Value(value));
        // The statement print locks and re-reads the case it prints, as the real one does.
        routines::add("RECHDR2UNI", [](Args&) -> Value {
            if (table::Table* t = table::areas().table(1)) {
                const std::uint32_t rec = t->recNo();
                t->goTop();
                t->goTo(rec);
                printedText = rTrim(t->get("STATUSTEXT").strOr());
            }
            return Value();
        });
        // The address letter: what it would write.
        routines::add("HTML_BRIEF", [](Args& a) -> Value {
            printedText = a.size() == 0 ? std::string() : a[0].strOr();
            return Value(true);
        });
        previous_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxTitles_.push_back(b.title); });
    }
    void TearDown() override {
        term::setBoxWatcher(previous_);
        settings().cSystem.release();
        InvoiceTest::TearDown();
        unbindSession();
    }

    // The cases 4711 and 4712 with their index, 4711 entered by this workstation; its invoice
    // line, its statement line and its insurance letter; one address and two appointments.
    void prepareTables() {
        table::areas().closeAll();
        auto best = created(xotr() / "best.dbf", "best");
        for (double n : {4711.0, 4712.0}) {
            best->appendBlank();
            best->put("AUFTRNR", Value(n));
            best->put("NAME", Value("Abel"));
            best->put("VORNAME", Value("Anna"));
            best->put("STATUSTEXT", Value("offen"));
        }
        best->createIndex(xotr() / "xauftrnr.ntx", table::Expr("str(auftrnr,6,0)"));
        best->close();
        table::areas().select(1);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xauftrnr"}}));
        makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100},
                   {4711, " ", "1", " 2", "1250", "Sargdecke", 50},
                   {4711, "3", "2", " 1", "5100", "", 200, "fremd"},
                   {4711, "3", "2", " 2", "5100", "", 20, "Gebühr"}});
        makeArt({{"1000", "Überführung", "U", "1", "1", 100}, {"1200", "Sarg Eiche", "S", "1", "1", 800},
                 {"1250", "Sargdecke", "S", "1", "1", 50}, {"5100", "fremd", "F", "2", "1", 200}});
        makeSeries({{1, "1200", "Sarg Eiche"}, {2, "1250", "Sargdecke"}});
        auto vv = created(xotr() / "vv.dbf", "vv");
        for (const char* bb : {"01", "02"}) {
            vv->appendBlank();
            vv->put("AUFTRNR", Value(4711));
            vv->put("BB", Value(bb));
            vv->put("VERSKZ", Value("AOK"));
            vv->put("ABRNAME", Value("AOK Bayern"));
        }
        vv->createIndex(xotr() / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"));
        vv->close();
        table::areas().select(2);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}));
        makeAddresses({{"AOK01", "AOK", "Bayern"}, {"DAK01", "DAK", "Hamburg"}});
        makeAppointments({{makeDate(2024, 3, 20), "Trauergespräch"}, {makeDate(2024, 3, 21), "Steinmetz"}});
        table::areas().select(1);
        table::areas().table(1)->goTop();
        vars::set("nAufSperre", Value(0));
        ASSERT_TRUE(routines::call("REIN_IN_AUFTRAG").logical());
    }

    // The batch rows the windows start with: a payment for 4711/01, an invoice for 4711.
    static void batchRow(bool payment) {
        table::Table& b = area(14);
        b.goTo(1);
        b.put("AUFTRNR", Value(4711));
        if (payment) {
            b.put("BB", Value("01"));
            b.put("VERSKZ", Value("AOK"));
            b.put("BEZ_BETREU", Value(20.0));
            // Dated, so that the posting has nothing to ask about it.
            b.put("BEZ_AM", Value(makeDate(2026, 3, 10)));
        } else {
            b.put("ZUGR_Z_ST", Value("1000"));
            b.put("BEZEICHF1", Value("Anzeige"));
            b.put("BETRAGEU", Value(70.0));
            b.put("RN", Value("3"));
            b.put("KENNZ", Value("2"));
        }
        b.commit();
        b.goTop();
    }

    static std::string shown(const char* field) {
        auto* sle = dynamic_cast<gui::Sle*>(script::find(field));
        return sle ? rTrim(sle->editBuffer()) : std::string("<kein Feld>");
    }

    // The change of row: another row marked in the list, or the editor's own "next" button where
    // the dialog has no list.
    static void changeRow() {
        script::run([] {
            if (auto* browse = dynamic_cast<gui::Browse*>(partVariable("appObject"))) {
                gui::postEvent(gui::ev::ItemMarked, Value(2), {}, browse);
                return;
            }
            gui::Part* p = script::find("STATUSTEXT");
            while (p && !dynamic_cast<gui::RecordEditor*>(p)) p = p->owner() ? p->owner() : p->parent();
            ASSERT_NE(p, nullptr);
            for (const auto& c : p->childList())
                if (auto* b = dynamic_cast<gui::PushButton*>(c.get()); b && b->caption.isNumber() && b->caption.num() == 13)
                    gui::postEvent(gui::ev::Activate, {}, {}, b);
        });
    }

    std::vector<EditingDialog> dialogs();
    void walk(const EditingDialog& d, Way w, bool refused);
    // One move of the table behind the editor; false when the dialog has no such move.
    void walkMove(const EditingDialog& d, Way w);

    std::vector<std::string> boxTitles_;
    term::BoxWatcher previous_;
};

std::vector<EditingDialog> WayOutTest::dialogs() {
    std::vector<EditingDialog> all;
    all.push_back({
        .name = "Artikel", .asks = true, .ownEscQuestion = false,
        .prepare = [] { table::areas().select(6); area(6).seek(Value("1000"), false); },
        .open = [] { return routines::call("ARTIKELEINGABE", {}).logical(); },
        .field = "bez", .typed = "Überführung Nacht", .storedText = "Überführung Nacht",
        .refusedField = "vk_preiseu", .refusedText = "1.250",
        .stored = [](bool) { return recordField(6, "C:\\XOTR\\art", 1, "BEZ"); },
        .area = 6, .deletes = true,
        .searchEnd = [] { retype("cArtLei", "5100"); script::activate("Such"); },
        .lastField = "art_lei", .lastShown = "5100",
    });
    all.push_back({
        .name = "Adressen", .asks = true, .ownEscQuestion = false,
        .prepare = [] { area(5).seek(Value("AOK01"), false); },
        .open = [] { return routines::call("ADRESSEINGABE", {}).logical(); },
        .field = "name1", .typed = "AOK Nord", .storedText = "AOK Nord",
        .refusedField = nullptr, .refusedText = nullptr,
        .stored = [](bool) { return recordField(5, "C:\\XOTR\\vers", 1, "NAME1"); },
        .area = 5, .deletes = true,
        .action = [] { script::activate("Brief"); },
        // Without key and name part the search lists every address.
        .pickLast = [] { retype("cVerskz", ""); script::activate("Such"); takeLastRow(); },
        .searchEnd = [] { retype("cVerskz", "DAK01"); script::activate("Such"); },
        .lastField = "verskz", .lastShown = "DAK01",
    });
    all.push_back({
        .name = "Termine", .asks = true, .ownEscQuestion = false,
        .prepare = [] {},
        .open = [] { return routines::call("TERMINEINGABE", {}).logical(); },
        .field = "tx", .typed = "Trauergespräch Abel", .storedText = "Trauergespräch Abel",
        .refusedField = "datum", .refusedText = "31.02.2024",
        .stored = [](bool) { return recordField(9, "C:\\XOTR\\term", 1, "TX"); },
        .area = 9, .deletes = true,
    });
    all.push_back({
        .name = "Serie", .asks = true, .ownEscQuestion = true,
        .prepare = [] {},
        .open = [] { return routines::call("SERIENEINGABE", {}).logical(); },
        .field = "b1", .typed = "Sarg Eiche natur", .storedText = "Sarg Eiche natur",
        .refusedField = "vk_preu", .refusedText = "1.250",
        .stored = [](bool open) { return open ? firstRowField(18, "B1") : recordField(8, "C:\\XOTR\\serie", 1, "B1"); },
        .leavePicker = [] { script::key(gk::Esc); },
        .area = 18, .deletes = true,
        .pickLast = [] { script::key(gk::fn(6)); takeLastRow(); },
        .lastField = "art", .lastShown = "5100",
    });
    all.push_back({
        .name = "Stapel-Rechnungen", .asks = false, .ownEscQuestion = true, .posts = true,
        // The window's first row, written as soon as the window stands.
        .prepare = [] { script::run([] { batchRow(false); }); },
        .open = [] { return routines::call("STAPELEINGABE", {}).logical(); },
        .field = "BEZEICHF1", .typed = "Traueranzeige", .storedText = "Traueranzeige",
        .refusedField = "BETRAGEU", .refusedText = "1.250",
        .stored = [](bool) { return recordField(14, "", 1, "BEZEICHF1"); },
        .effects = {{Way::Search, Effect::Leaves}},
        .leavePicker = [] { script::key(gk::Esc); },
        .area = 14, .deletes = true,
        .pickLast = [] { script::key(gk::fn(6)); takeLastRow(); },
        .lastField = "ZUGR_Z_ST", .lastShown = "5100",
    });
    all.push_back({
        .name = "Stapel-Zahlungen", .asks = false, .ownEscQuestion = true, .posts = true,
        // The window's first row, written as soon as the window stands.
        .prepare = [] { script::run([] { batchRow(true); }); },
        .open = [] { return routines::call("STAPELVEINGABE", {}).logical(); },
        .field = "bez_betreu", .typed = "1.250,00", .storedText = "1250.00",
        .refusedField = "bez_betreu", .refusedText = "1.250",
        .stored = [](bool) { return recordField(14, "", 1, "BEZ_BETREU"); },
        .leavePicker = [] { script::key(gk::Esc); },
        .area = 14, .deletes = true,
    });
    all.push_back({
        .name = "Auftragskontrolle", .asks = true, .ownEscQuestion = false, .f10Asks = true,
        .prepare = [] {},
        .open = [] { return routines::call("AUFTRKONTROLLE", {Value("  4711"), Value()}).logical(); },
        .field = "STATUSTEXT", .typed = "bezahlt", .storedText = "bezahlt",
        .refusedField = "MAHN3_DAT", .refusedText = "31.02.2024",
        .stored = [](bool) { return recordField(1, "C:\\XOTR\\best", 1, "STATUSTEXT"); },
        .effects = {{Way::F8, Effect::Nothing}, {Way::Search, Effect::Skipped}, {Way::PgUp, Effect::Leaves},
                    {Way::PgDn, Effect::Leaves}},
        .area = 1,
        .action = [] { script::activate("Abr."); },
    });
    all.push_back({
        .name = "Rechnung", .asks = false, .ownEscQuestion = true, .storeAsks = true,
        .prepare = [] {},
        .open = [] { return openEditor(); },
        .field = "BEZEICH", .typed = "Überführung Nacht", .storedText = "Überführung Nacht",
        .refusedField = "BETRAGEU", .refusedText = "1.250",
        .stored = [](bool open) { return open ? recordField(13, "", 1, "BEZEICH") : savedLine(" ", "BEZEICH"); },
        .leavePicker = [] { script::key(gk::Esc); },
        .area = 13, .deletes = true,
    });
    all.push_back({
        .name = "Aufstellung", .asks = false, .ownEscQuestion = true, .storeAsks = true,
        .prepare = [] {},
        .open = [] { return routines::call("RECH5EINGABE", {Value("  4711"), Value()}).logical(); },
        .field = "BEZEICHF1", .typed = "fremd Nacht", .storedText = "fremd Nacht",
        .refusedField = "BETRAGEU", .refusedText = "1.250",
        .stored = [](bool open) { return open ? recordField(13, "", 1, "BEZEICHF1") : savedLine("3", "BEZEICHF1"); },
        .leavePicker = [] { script::key(gk::Esc); },
        .area = 13, .deletes = true,
    });
    return all;
}

// One walk: the edit (or the refused value), the way, the answers it asks for, and what is
// stored and shown afterwards.
void WayOutTest::walk(const EditingDialog& d, Way w, bool refused) {
    SCOPED_TRACE(std::string(d.name) + " / " + wayName(w) + (refused ? " / abgelehnter Wert" : ""));
    ASSERT_NO_FATAL_FAILURE(prepareTables());
    d.prepare();
    boxTitles_.clear();
    const Effect effect = effectOf(d, w);
    if (effect == Effect::Skipped) return;
    const char* field = refused ? d.refusedField : d.field;
    const char* text = refused ? d.refusedText : d.typed;
    std::string before;
    bool stillOpen = false;
    std::string shownAfter, storedWhileOpen;

    script::run([&] { before = d.stored(true); });
    retype(field, text);
    // The way itself.
    const bool question = d.asks || (w == Way::EscYes || w == Way::EscNo);
    switch (w) {
        case Way::F10: script::key(gk::fn(10)); break;
        case Way::EscYes: case Way::EscNo: script::key(gk::Esc); break;
        case Way::F8: script::key(gk::fn(8)); break;
        case Way::PgUp: script::key(gk::PgUp); break;
        case Way::PgDn: script::key(gk::PgDn); break;
        case Way::RowChange: changeRow(); break;
        case Way::Search:
            if (d.leavePicker) script::key(gk::fn(6));
            else script::activate("Such");
            break;
        case Way::Close: script::close(); break;
        default: ADD_FAILURE() << wayName(w) << " is walked by the F9 and action ways' own test"; return;
    }
    // The question the way asks.
    if (effect != Effect::Nothing) {
        const bool asked = w == Way::EscYes || w == Way::EscNo || (w == Way::F10 ? d.f10Asks : question);
        if (asked) script::answerMessageBox(w == Way::EscNo ? gui::mb::ResNo : gui::mb::ResYes);
    }
    const bool takesEdit = effect != Effect::Nothing && w != Way::EscNo;
    if (refused && takesEdit) script::answerMessageBox(gui::mb::ResOk);  // "Ungültige Eingabe"
    if (!refused && takesEdit && d.storeAsks) script::answerMessageBox(gui::mb::ResYes);
    const bool stays = effect == Effect::Nothing || (effect == Effect::Leaves) || (refused && takesEdit);
    if (!refused && effect == Effect::Leaves && w == Way::Search && d.leavePicker) d.leavePicker();
    if (stays) {
        script::run([&] {
            stillOpen = gui::topModal() != nullptr;
            shownAfter = shown(field);
            storedWhileOpen = d.stored(true);
        });
        // Out again: Esc, and No to whatever is still asked.
        script::key(gk::Esc);
        const bool pending = refused || effect == Effect::Nothing;
        if (d.ownEscQuestion || pending) script::answerMessageBox(gui::mb::ResNo);
    } else if (d.posts && w != Way::EscNo) {
        // The posting's warning left with Esc: the window opens again with its rows.
        script::key(gk::Esc);
        script::run([&] { storedWhileOpen = d.stored(true); });
        script::key(gk::Esc);
        script::answerMessageBox(gui::mb::ResNo);
    }
    ASSERT_TRUE(d.open());
    EXPECT_EQ(script::remaining(), 0u);
    script::clear();

    const bool typedIsStored = !refused && takesEdit;
    if (stays) {
        EXPECT_TRUE(stillOpen);
        if (refused || effect == Effect::Nothing) {
            EXPECT_EQ(shownAfter, rTrim(text)) << "what was typed stays";
        }
        EXPECT_EQ(storedWhileOpen, typedIsStored ? d.storedText : before);
    } else if (d.posts) {
        if (w != Way::EscNo) {
            EXPECT_EQ(storedWhileOpen, d.storedText);
        }
    } else {
        EXPECT_EQ(d.stored(false), typedIsStored ? d.storedText : before);
    }
    const bool refusedBox = std::find(boxTitles_.begin(), boxTitles_.end(), "Ungültige Eingabe") != boxTitles_.end();
    EXPECT_EQ(refusedBox, refused && takesEdit);
}

void WayOutTest::walkMove(const EditingDialog& d, Way w) {
    const bool f9 = w == Way::F9Yes || w == Way::F9No || w == Way::F8F9Yes || w == Way::F8F9No;
    const bool act = w == Way::ActionYes || w == Way::ActionNo;
    if (d.area == 0 || (f9 && !d.deletes) || (act && !d.action) || (w == Way::PickLast && !d.pickLast) ||
        (w == Way::SearchEnd && !d.searchEnd))
        return;
    SCOPED_TRACE(std::string(d.name) + " / " + wayName(w));
    ASSERT_NO_FATAL_FAILURE(prepareTables());
    d.prepare();
    printedText.clear();
    std::string before, shownBefore, storedAfter, shownAfter, lastAfter, lastRecordAfter;
    int rowsBefore = 0, rowsAfter = 0;
    bool stillOpen = false, inserting = false;
    script::run([&] {
        before = d.stored(true);
        shownBefore = shown(d.field);
        rowsBefore = liveRows(d.area);
    });
    const bool yes = w == Way::F9Yes || w == Way::F8F9Yes || w == Way::ActionYes;
    switch (w) {
        case Way::F9Yes: case Way::F9No:
            retype(d.field, d.typed);
            script::key(gk::fn(9));
            script::answerMessageBox(yes ? gui::mb::ResYes : gui::mb::ResNo);
            break;
        case Way::F8F9Yes: case Way::F8F9No:
            script::key(gk::fn(8));
            retype(d.field, d.typed);
            script::key(gk::fn(9));
            script::answerMessageBox(yes ? gui::mb::ResYes : gui::mb::ResNo);
            break;
        case Way::ActionYes: case Way::ActionNo:
            retype(d.field, d.typed);
            d.action();
            script::answerMessageBox(yes ? gui::mb::ResYes : gui::mb::ResNo);
            break;
        case Way::PickLast: d.pickLast(); break;
        case Way::SearchEnd: d.searchEnd(); break;
        default: return;
    }
    script::run([&] {
        stillOpen = gui::topModal() != nullptr;
        shownAfter = shown(d.field);
        storedAfter = d.stored(true);
        rowsAfter = liveRows(d.area);
        if (d.lastField) {
            lastAfter = shown(d.lastField);
            table::Table* t = table::areas().table(d.area);
            lastRecordAfter = t && !t->eof() ? fieldText(t->get(d.lastField)) : std::string("<kein Satz>");
        }
        if (auto* ed = dynamic_cast<gui::RecordEditor*>(partVariable("oEdit")))
            inserting = ed->state() == gui::RecordEditor::State::Inserting;
    });
    // Out again: Esc, and No to whatever is still asked.
    const bool pending = w == Way::F9No || w == Way::F8F9No || w == Way::ActionNo;
    script::key(gk::Esc);
    if (d.ownEscQuestion || pending) script::answerMessageBox(gui::mb::ResNo);
    ASSERT_TRUE(d.open());
    EXPECT_EQ(script::remaining(), 0u);
    script::clear();

    EXPECT_TRUE(stillOpen);
    switch (w) {
        case Way::F9Yes:
            // The record shown goes, with what was typed into it; no other.
            EXPECT_EQ(rowsAfter, rowsBefore - 1);
            EXPECT_NE(shownAfter, rTrim(d.typed));
            break;
        case Way::F9No:
            // Nothing changes: the record stays as stored, what was typed stays on screen.
            EXPECT_EQ(rowsAfter, rowsBefore);
            EXPECT_EQ(storedAfter, before);
            EXPECT_EQ(shownAfter, rTrim(d.typed));
            break;
        case Way::F8F9Yes:
            // The new record is given up; the record shown before F8 is kept and shown again.
            EXPECT_EQ(rowsAfter, rowsBefore);
            EXPECT_EQ(storedAfter, before);
            EXPECT_EQ(shownAfter, shownBefore);
            EXPECT_FALSE(inserting);
            break;
        case Way::F8F9No:
            EXPECT_EQ(rowsAfter, rowsBefore);
            EXPECT_EQ(storedAfter, before);
            EXPECT_EQ(shownAfter, rTrim(d.typed));
            EXPECT_TRUE(inserting);
            break;
        case Way::ActionYes:
            // Stored first, then printed from what was typed.
            EXPECT_EQ(storedAfter, d.storedText);
            EXPECT_EQ(shownAfter, rTrim(d.typed));
            EXPECT_NE(printedText.find(d.storedText), std::string::npos) << printedText;
            break;
        case Way::ActionNo:
            // Printed as stored; what was typed survives the print's move of the table.
            EXPECT_EQ(storedAfter, before);
            EXPECT_EQ(shownAfter, rTrim(d.typed));
            EXPECT_EQ(printedText.find(d.storedText), std::string::npos) << printedText;
            EXPECT_FALSE(printedText.empty());
            break;
        case Way::PickLast: case Way::SearchEnd:
            EXPECT_EQ(lastAfter, d.lastShown);
            EXPECT_EQ(lastRecordAfter, d.lastShown);
            break;
        default: break;
    }
}

TEST_P(WayOutTest, WhatWasTypedIsStoredAskedAboutOrKeptOnEveryWayOut) {
    for (const EditingDialog& d : dialogs()) {
        if (std::string(d.name) != GetParam()) continue;
        for (Way w : {Way::F10, Way::EscYes, Way::EscNo, Way::F8, Way::PgUp, Way::PgDn, Way::RowChange, Way::Search,
                      Way::Close}) {
            walk(d, w, false);
            if (d.refusedField) walk(d, w, true);
        }
        for (Way w : {Way::F9Yes, Way::F9No, Way::F8F9Yes, Way::F8F9No, Way::ActionYes, Way::ActionNo, Way::PickLast,
                      Way::SearchEnd})
            walkMove(d, w);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEditingDialog, WayOutTest,
                         ::testing::Values("Artikel", "Adressen", "Termine", "Serie", "Stapel-Rechnungen",
                                           "Stapel-Zahlungen", "Auftragskontrolle", "Rechnung", "Aufstellung"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n;
                             for (const char c : std::string(info.param))
                                 if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                             return n;
                         });

}  // namespace
}  // namespace qvrx
