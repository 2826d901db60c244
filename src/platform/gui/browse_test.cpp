#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTableWidget>

#include <filesystem>

#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/essential.h"
#include "platform/gui/gui_testhelper.h"
#include "platform/gui/msgbox.h"
#include <unistd.h>
#include "platform/gui/script.h"
#include "platform/gui/textfit.h"
#include "platform/table/table.h"
#include "platform/term/boxlog.h"

namespace qvrx::gui {
namespace {

namespace gk = term::gkey;
namespace fs = std::filesystem;

class BrowseTest : public testing::GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        table::sets::setDeletedHidden(true);
        dir = fs::temp_directory_path() / ("qvrx_browse_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        path = dir / "ART.DBF";
        table::Table::create(path, {{"ART_LEI", 'C', 6, 0}, {"BEZEICH", 'C', 20, 0}, {"PREIS", 'N', 8, 2}});
        t = table::Table::open(path, table::OpenMode::Shared);
        ASSERT_TRUE(t);
        const char* rows[][3] = {{"000001", "Sarg", "100"}, {"000002", "Urne", "50"}, {"000003", "Kranz", "30"}};
        for (auto& r : rows) {
            ASSERT_TRUE(t->appendBlank());
            t->put("ART_LEI", Value(r[0]));
            t->put("BEZEICH", Value(r[1]));
            t->put("PREIS", Value(std::stod(r[2])));
        }
        t->commit();
        t->unlockAll();
        t->goTop();
    }
    void TearDown() override {
        GuiFixture::TearDown();
        if (t) t->close();
        t.reset();
        fs::remove_all(dir);
    }
    fs::path dir, path;
    std::unique_ptr<table::Table> t;
};

// A master-data dialog in small: browse on top, record editor below, the function keys mapped
// to the editor's operations in the dialog's own loop.
TEST_F(BrowseTest, MovesInsertsChangesAndDeletesThroughCallbacksByName) {
    std::vector<std::string> calls;
    int deleteAnswer = 1;
    std::string bezeichSeenByChange;
    routines::add("TestEntf", [&](Args& a) -> Value {
        calls.push_back("Entf:" + a[0].at(1).str());
        return Value(deleteAnswer);
    });
    routines::add("TestEinfg", [&](Args& a) -> Value {
        calls.push_back("Einfg:" + a[0].at(1).str() + "/" + a[0].at(2).str());
        return Value(0);
    });
    routines::add("TestAend", [&](Args& a) -> Value {
        calls.push_back("Aend:" + a[0].at(2).str());
        bezeichSeenByChange = t->get("BEZEICH").str();  // still the old value
        t->put("PREIS", Value(99.0));                    // a field the user did not touch
        return Value(0);
    });

    auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {10, 38}, {sx(770), sy(500)}});
    dlg->create();
    auto browse = make<Browse>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Top, 45});
    browse->fieldDef({"ART_LEI", {}, 6, "Nr."});
    browse->fieldDef({"BEZEICH", {}, 8, "Bez."});
    browse->fieldDef({"PREIS", {}, 8, "Preis"});
    int recordChanges = 0;
    browse->recordChangeBlock = Value(makeBlock([&](std::span<Value>) -> Value {
        ++recordChanges;
        return {};
    }));
    browse->display();
    auto wide = make<Dialog>(PartArgs{nullptr, nullptr, {10, 38}, {400, 400}});
    wide->create();
    auto editor = make<RecordEditor>(PartArgs{&wide->drawingArea()}, t.get(), Docking{Dock::Bottom, 60});
    editor->setCallbacks("TestEntf", "TestEinfg", "TestAend");
    editor->fieldDef({"ART_LEI", {}, 6, "Artikel-Nr."});
    editor->fieldDef({"BEZEICH", {}, 20, "Bezeichnung"});
    editor->fieldDef({"PREIS", {}, 8, "Preis", "EUR"});
    editor->display();

    // Docking: browse in the top 45 %, editor in the bottom 45 % of the drawing area.
    const Size da = dlg->drawingArea().currentSize();
    EXPECT_EQ(browse->currentSize(), (Size{da.w, da.h * 45 / 100}));
    EXPECT_EQ(browse->currentPos().y, da.h - da.h * 45 / 100);
    EXPECT_EQ(editor->currentPos(), (Point{0, 0}));
    EXPECT_EQ(browse->rowCount(), 3);
    EXPECT_EQ(browse->cellText(2, 2), "Urne");
    // The editor's entry fields come first in its scroll area, in field order, with cargo.
    auto controls = editor->editControls();
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(editor->scrollArea().childList()[1].get(), controls[1]);
    EXPECT_EQ(controls[1]->cargo.at(1).str(), "BEZEICH");
    EXPECT_EQ(controls[1]->editBuffer(), "Sarg");
    EXPECT_EQ(controls[2]->editBuffer(), "100.00");

    // Keys handed to the browse move the table.
    browse->handleEvent(ev::Keyboard, Value(gk::Down), {});
    drainEvents();
    EXPECT_EQ(t->recNo(), 2u);
    EXPECT_EQ(controls[1]->editBuffer(), "Urne");
    EXPECT_EQ(browse->currentRow(), 2);

    dlg->setModalState(2);
    dlg->show();
    setFocus(browse.get());

    // Record 2: change the description (F7 saves).
    script::focus("BEZEICH");
    script::key(gk::Home);
    script::key(gk::Shift + gk::End);
    script::typeInto("BEZEICH", "Holzurne");
    script::key(gk::fn(7));
    // F8: a new record, F7 stores it.
    script::key(gk::fn(8));
    script::typeInto("ART_LEI", "000004");
    script::typeInto("BEZEICH", "Kerze");
    script::typeInto("PREIS", "4,50");
    script::key(gk::fn(7));
    // F2, F9: delete the first record; refused once, then agreed.
    script::key(gk::fn(2));
    script::key(gk::fn(9));
    script::run([&] { deleteAnswer = 0; });
    script::key(gk::fn(9));
    script::key(gk::Esc);

    for (;;) {
        Event e = nextEvent();
        if (e.code == ev::Close) break;
        if (e.code == ev::Keyboard) {
            const int k = e.key();
            if (k == gk::fn(2)) editor->goTop();
            else if (k == gk::fn(4)) editor->goNext();
            else if (k == gk::fn(7)) editor->save();
            else if (k == gk::fn(8)) editor->insert();
            else if (k == gk::fn(9)) editor->deleteRecord();
            else if (k == gk::Esc) postEvent(ev::Close, {}, {}, dlg.get());
        }
        dispatch(e);
    }
    dlg->setModalState(1);
    EXPECT_EQ(browse->rowCount(), 3);  // the deleted record is no longer listed
    EXPECT_TRUE(grabToPng(*dlg, (fs::current_path() / "browse_dialog.png").string()));
    dlg->destroy();

    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "Aend:Holzurne");
    EXPECT_EQ(bezeichSeenByChange, "Urne                ");
    EXPECT_EQ(calls[1], "Einfg:000004/Kerze");
    EXPECT_EQ(calls[2], "Entf:000001");
    EXPECT_EQ(calls[3], "Entf:000001");
    EXPECT_GE(recordChanges, 3);

    // The records as the table holds them now.
    t->close();
    t = table::Table::open(path, table::OpenMode::Shared);
    ASSERT_EQ(t->lastRec(), 4u);
    table::sets::setDeletedHidden(false);
    t->goTo(1);
    EXPECT_TRUE(t->deleted());
    t->goTo(2);
    EXPECT_EQ(t->get("BEZEICH").str(), "Holzurne            ");
    EXPECT_DOUBLE_EQ(t->get("PREIS").num(), 99.0);  // what the change routine wrote stays
    EXPECT_FALSE(t->deleted());
    t->goTo(4);
    EXPECT_EQ(t->get("ART_LEI").str(), "000004");
    EXPECT_EQ(t->get("BEZEICH").str(), "Kerze               ");
    EXPECT_DOUBLE_EQ(t->get("PREIS").num(), 4.5);
    EXPECT_TRUE(t->lockedRecords().empty());
}

TEST_F(BrowseTest, GenericEditorOverAllFieldsAndRefusedChange) {
    routines::add("TestAendNein", [](Args&) -> Value { return Value(2); });
    auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {600, 400}});
    dlg->create();
    auto editor = make<RecordEditor>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Bottom, 100});
    editor->setCallbacks("", "", "TestAendNein");
    editor->allFields();
    editor->display();
    ASSERT_EQ(editor->editControls().size(), 3u);
    EXPECT_EQ(editor->editControl("preis")->editBuffer(), "100.00");
    editor->goBottom();
    EXPECT_EQ(editor->editControl("ART_LEI")->editBuffer(), "000003");
    // A disabled field is passed over by Tab.
    editor->editControl("BEZEICH")->disable();
    setFocus(editor->editControl("ART_LEI"));
    editor->editControl("ART_LEI")->handleEvent(ev::Keyboard, Value(term::gkey::Tab), {});
    EXPECT_TRUE(editor->editControl("PREIS")->hasInputFocus());
    editor->editControl("BEZEICH")->enable();
    editor->editControl("BEZEICH")->setData("Blumen");
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(t->get("BEZEICH").str(), "Kranz               ");
    EXPECT_EQ(editor->editControl("BEZEICH")->editBuffer(), "Kranz");
}


// A character the tables cannot hold, typed or pasted into the record editor's entry or into a
// multi-line field, is refused where it comes in: a box names it, the field keeps what it held,
// and the stored row holds what was typed before it, never a "?". Umlauts go in.
TEST_F(BrowseTest, ACharacterTheTablesCannotHoldIsRefusedByNameInEntryFields) {
    std::vector<std::string> boxes;
    const term::BoxWatcher before =
        term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.title + ": " + b.text); });
    auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {600, 400}});
    dlg->create();
    auto editor = make<RecordEditor>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Bottom, 60});
    editor->fieldDef({"ART_LEI", {}, 6, "Artikel-Nr."});
    editor->fieldDef({"BEZEICH", {}, 20, "Bezeichnung"});
    editor->display();
    auto note = make<Mle>(testing::at(&dlg->drawingArea(), {10, 10}, {300, 80}));
    note->cargo = Value("Notiz");
    note->create();
    dlg->setModalState(2);
    dlg->show();

    const std::string euro = "Ungültige Eingabe: Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben.";
    const std::string dash = "Ungültige Eingabe: Das Zeichen \"–\" kann hier nicht gespeichert werden - bitte \"-\" schreiben.";
    std::string typedEntry, pastedEntry, typedNote, pastedNote;
    // Typed into the entry: the amount goes in, the euro sign is refused.
    script::focus("BEZEICH");
    script::key(gk::End);
    script::typeInto("BEZEICH", " 1.070,00 €");
    script::answerMessageBox(mb::ResOk);
    script::run([&] { typedEntry = editor->editControl("BEZEICH")->editBuffer(); });
    // Pasted into the entry: nothing of the text goes in.
    script::run([] { setClipboardText("– 5 €"); });
    script::key(gk::ctrl('V'));
    script::answerMessageBox(mb::ResOk);
    script::run([&] { pastedEntry = editor->editControl("BEZEICH")->editBuffer(); });
    // The multi-line field: typed and pasted alike.
    script::typeInto("Notiz", "Kränze €");
    script::answerMessageBox(mb::ResOk);
    script::run([&] { typedNote = note->editBuffer(); });
    script::key(gk::ctrl('V'));
    script::answerMessageBox(mb::ResOk);
    script::run([&] { pastedNote = note->editBuffer(); });
    script::key(gk::fn(7));
    script::key(gk::Esc);
    for (;;) {
        Event e = nextEvent();
        if (e.code == ev::Close) break;
        if (e.code == ev::Keyboard) {
            if (e.key() == gk::fn(7)) editor->save();
            else if (e.key() == gk::Esc) postEvent(ev::Close, {}, {}, dlg.get());
        }
        dispatch(e);
    }
    dlg->setModalState(1);
    dlg->destroy();
    term::setBoxWatcher(before);

    EXPECT_EQ(boxes, (std::vector<std::string>{euro, dash, euro, dash}));
    EXPECT_EQ(typedEntry, "Sarg 1.070,00 ");
    EXPECT_EQ(pastedEntry, "Sarg 1.070,00 ");
    EXPECT_EQ(typedNote, "Kränze ");
    EXPECT_EQ(pastedNote, "Kränze ");
    // The stored row, read back from the file.
    t->close();
    t = table::Table::open(path, table::OpenMode::Shared);
    ASSERT_TRUE(t);
    t->goTo(1);
    EXPECT_EQ(t->get("BEZEICH").str(), "Sarg 1.070,00       ");
}

// A field the editor's dialog names essential is found while its row lies in the scrolled-away
// part of the field pane; a pane too low for its fields but wide enough shows them in two
// columns, and a pane high enough in one.
TEST_F(BrowseTest, AnEssentialFieldScrolledOutOfSightIsFound) {
    struct Case {
        int w, h;
        bool priceHidden;
        bool twoColumns;
    };
    for (const Case c : {Case{500, 90, true, false}, Case{700, 90, false, true}, Case{600, 400, false, false}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {c.w, c.h}});
        dlg->title = "Artikel";
        dlg->create();
        auto editor = make<RecordEditor>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Bottom, 100});
        editor->fieldDef(FieldDef{.name = "ART_LEI", .width = 6, .essential = true});
        editor->fieldDef(FieldDef{.name = "BEZEICH", .width = 20});
        editor->fieldDef(FieldDef{.name = "PREIS", .width = 8, .essential = true});
        editor->display();
        dlg->show();
        const auto hidden = hiddenEssentials(*dlg);
        if (c.priceHidden) {
            ASSERT_EQ(hidden.size(), 1u);
            EXPECT_EQ(hidden[0].part, editor->editControl("PREIS"));
            EXPECT_EQ(hidden[0].name, "PREIS");
        } else {
            EXPECT_TRUE(hidden.empty()) << hidden[0].name << " " << hidden[0].reason;
        }
        // In two columns the third field stands beside the first, on its line.
        const int first = editor->editControl("ART_LEI")->currentPos().y;
        EXPECT_EQ(editor->editControl("PREIS")->currentPos().y == first, c.twoColumns);
        EXPECT_EQ(editor->editControl("PREIS")->currentPos().x > editor->editControl("ART_LEI")->currentPos().x, c.twoColumns);
        dlg->destroy();
    }
}

// Routines that take the editor's own values in its order, a computed entry of no field, and a
// change routine that writes the record itself.
TEST_F(BrowseTest, ValuesInEditorOrderAndAChangeRoutineThatWrites) {
    std::vector<std::string> seen;
    routines::add("TestOrdEinfg", [&](Args& a) -> Value {
        seen.push_back("Einfg:" + a[0].at(1).str() + "/" + a[0].at(2).str() + "/" + std::to_string(a[0].at(3).num()));
        a[0].at(1) = Value("neu");
        return Value(0);
    });
    routines::add("TestOrdAend", [&](Args& a) -> Value {
        seen.push_back("Aend:" + a[0].at(1).str() + "/" + a[0].at(2).str() + "/" + std::to_string(a[0].at(3).num()));
        t->put("BEZEICH", Value(upper(a[0].at(1).str())));
        return Value(0);
    });
    auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {600, 400}});
    dlg->create();
    auto editor = make<RecordEditor>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Bottom, 100});
    editor->setCallbacks("", "TestOrdEinfg", "TestOrdAend");
    editor->valuesInEditorOrder = true;
    editor->changeRoutineWrites = true;
    editor->fieldDef({"BEZEICH", {}, 20, "Bezeichnung"});
    editor->fieldDef({"", Value(makeBlock([this](std::span<Value>) { return Value(rTrim(t->get("ART_LEI").str()) + "!"); })),
                      8, "Anzeige"});
    editor->fieldDef({"PREIS", {}, 8, "Preis"});
    editor->inputCheck = [](const FieldDef& def, const std::string& text) {
        return def.name.empty() && text == "falsch" ? std::string("Anzeige falsch") : std::string();
    };
    editor->display();
    auto controls = editor->editControls();
    EXPECT_EQ(controls[1]->editBuffer(), "000001!");

    // The computed entry's check refuses; the entries stay.
    controls[1]->setData("falsch");
    script::answerMessageBox(mb::ResOk);
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(controls[1]->editBuffer(), "falsch");
    // A change: the routine sees the three values in the editor's order and writes itself; the
    // editor stores nothing of its own (the price typed stays unstored).
    controls[1]->setData("Text");
    controls[2]->setData("7");
    EXPECT_TRUE(editor->save());
    EXPECT_EQ(t->get("BEZEICH").str(), "SARG                ");
    EXPECT_EQ(t->get("PREIS").num(), 100);
    EXPECT_EQ(controls[1]->editBuffer(), "000001!");
    // An insertion: the insert routine agrees, the new record is made blank and completed by the
    // change routine like an edited row (it writes itself, the editor stores nothing of its own);
    // the record shown before is untouched.
    const std::uint32_t before = t->lastRec();
    editor->insert();
    controls[0]->setData("Kerze");
    controls[1]->setData("x");
    controls[2]->setData("4,5");
    EXPECT_TRUE(editor->save());
    EXPECT_EQ(t->lastRec(), before + 1);
    EXPECT_EQ(t->recNo(), before + 1);
    EXPECT_EQ(t->get("BEZEICH").str(), "KERZE               ");
    EXPECT_EQ(t->get("PREIS").num(), 0);
    t->goTo(1);
    EXPECT_EQ(t->get("BEZEICH").str(), "SARG                ");
    EXPECT_EQ(t->get("PREIS").num(), 100);
    // An entry the user did not touch gives the stored value, as wide as its field.
    EXPECT_EQ(seen, (std::vector<std::string>{"Aend:Sarg                /Text/7.000000", "Einfg:Kerze/x/4.500000",
                                              "Aend:Kerze/x/4.500000"}));
}

// A change routine that fills a field the user did not type into (a twin that follows the typed
// one) does so in the values array; the editor stores it with the typed field, in one write, in
// either order of the values.
TEST_F(BrowseTest, AFieldTheChangeRoutineFillsIsStoredWithTheTypedOnes) {
    for (const bool editorOrder : {false, true}) {
        SCOPED_TRACE(editorOrder ? "editor order" : "field order");
        const std::size_t preis = editorOrder ? 2 : 3;  // PREIS in the values array
        routines::add("TestFolgeAend", [&](Args& a) -> Value {
            a[0].at(preis) = Value(a[0].at(preis).num() + 0.5);
            return Value(0);
        });
        auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {600, 400}});
        dlg->create();
        auto editor = make<RecordEditor>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Bottom, 100});
        editor->setCallbacks("", "", "TestFolgeAend");
        editor->valuesInEditorOrder = editorOrder;
        editor->fieldDef({"BEZEICH", {}, 20, "Bezeichnung"});
        editor->fieldDef({"PREIS", {}, 8, "Preis"});
        editor->display();
        t->goTo(2);
        editor->showCurrent();
        const double before = t->get("PREIS").num();
        const std::string typed = editorOrder ? "Holzurne" : "Steinurne";
        editor->editControls()[0]->setData(typed);
        EXPECT_TRUE(editor->save());
        dlg->destroy();
        auto stored = table::Table::open(path, table::OpenMode::Shared, true);
        stored->goTo(2);
        EXPECT_EQ(rTrim(stored->get("BEZEICH").str()), typed);
        EXPECT_DOUBLE_EQ(stored->get("PREIS").num(), before + 0.5);
        EXPECT_TRUE(t->lockedRecords().empty());
    }
}

// A new record made blank for a picker (F8, then the picker's search) is given up as F9 gives a
// row up: where the picker puts nothing into it, the delete routine runs and undoes what the
// insert routine did when the record was made, and no row is left behind; a record the picker
// filled stays, its delete routine not run. Nothing is asked.
TEST_F(BrowseTest, ANewRecordTheTakerGivesUpLeavesNothingBehind) {
    struct Case {
        const char* name;
        bool picked;
    };
    for (const Case& c : {Case{"pick given up", false}, Case{"pick taken", true}}) {
        SCOPED_TRACE(c.name);
        // The member's routines keep a count of the rows made for it, as a sum kept elsewhere would.
        int rows = 0;
        std::vector<std::string> calls;
        routines::add("TestPickEinfg", [&](Args&) -> Value {
            ++rows;
            calls.push_back("Einfg");
            return Value(0);
        });
        routines::add("TestPickEntf", [&](Args& a) -> Value {
            --rows;
            calls.push_back("Entf:" + rTrim(a[0].at(2).str()));
            return Value(0);
        });
        routines::add("TestPickAend", [&](Args&) -> Value { return Value(0); });
        auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {600, 400}});
        dlg->create();
        auto editor = make<RecordEditor>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Bottom, 100});
        editor->setCallbacks("TestPickEntf", "TestPickEinfg", "TestPickAend");
        editor->changeRoutineWrites = true;
        editor->searchFills = true;
        editor->searchFunction = [&](const std::string&) {
            if (!c.picked) return;
            t->put("BEZEICH", Value("Kerze"));
            t->commit();
        };
        editor->fieldDef({"ART_LEI", {}, 6, "Artikel-Nr."});
        editor->fieldDef({"BEZEICH", {}, 20, "Bezeichnung"});
        editor->display();
        const std::uint32_t before = t->lastRec();
        std::vector<std::string> boxes;
        const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
        editor->insert();
        editor->seek("x");
        term::setBoxWatcher(previous);
        dlg->destroy();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(rows, c.picked ? 1 : 0);
        const std::vector<std::string> wanted =
            c.picked ? std::vector<std::string>{"Einfg"} : std::vector<std::string>{"Einfg", "Entf:"};
        EXPECT_EQ(calls, wanted);
        // The rows as the table holds them: the new one kept only where the picker filled it.
        auto stored = table::Table::open(path, table::OpenMode::Shared, true);
        ASSERT_EQ(stored->lastRec(), before + 1);
        stored->goTo(before + 1);
        EXPECT_EQ(stored->deleted(), !c.picked);
        EXPECT_EQ(rTrim(stored->get("BEZEICH").str()), c.picked ? "Kerze" : "");
        EXPECT_TRUE(t->lockedRecords().empty());
    }
}

// A list taken down with its window leaves no event addressed to it: the event queue names a part by
// its address, and a part made later at the same address would take such an event as its own (a
// picker opened after another one jumped to the row the first one stood on).
TEST_F(BrowseTest, ADestroyedListLeavesNoEventBehind) {
    for (std::uint32_t row : {1u, 2u, 3u}) {
        auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {600, 400}});
        dlg->create();
        auto browse = make<Browse>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Top, 100});
        browse->fieldDef({.name = "ART_LEI", .width = 6});
        browse->fieldDef({.name = "BEZEICH", .width = 20});
        browse->display();
        dlg->show();
        setFocus(browse.get());
        t->goTo(row);
        while (eventPending()) dispatch(nextEvent());
        dlg->destroy();
        const Object* gone = browse.get();
        EXPECT_FALSE(term::input().peekIf([gone](const term::Event& e) { return e.target == gone; }).has_value())
            << "row " << row;
        term::input().clear();
    }
}

}  // namespace
}  // namespace qvrx::gui

namespace qvrx::gui {
namespace {

// A blank row (a batch's or a work copy's row waiting to be filled) shows blank cells, not
// "0.00"; amounts stand right-aligned; a text wider than its column's design takes the room
// the columns right of it do not need instead of being shortened.
class BrowseLookTest : public BrowseTest {};

TEST_F(BrowseLookTest, BlankRowsAmountsAndColumnRoom) {
    ASSERT_TRUE(t->appendBlank());
    t->commit();
    t->unlockAll();
    t->goTop();
    t->put("BEZEICH", Value("Eichensarg mit Zubehör"));
    t->commit();
    t->unlockAll();
    auto dlg = make<Dialog>(testing::at(nullptr, {0, 0}, {600, 300}));
    dlg->create();
    auto b = make<Browse>(testing::at(&dlg->drawingArea(), {0, 0}, {600, 300}), t.get());
    b->fieldDef({.name = "ART_LEI", .width = 6, .heading = "Nr"});
    b->fieldDef({.name = "BEZEICH", .width = 4, .heading = "Text"});
    b->fieldDef({.name = "PREIS", .width = 30, .heading = "Preis"});
    b->display();
    ASSERT_EQ(b->rowCount(), 4);
    auto* g = static_cast<QTableWidget*>(b->widget());
    // The blank fourth row: nothing in any cell.
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(b->cellText(4, c), "") << c;
    // A record's amount: its text, right-aligned; its text column left-aligned.
    EXPECT_EQ(b->cellText(2, 3), "50.00");
    EXPECT_TRUE(g->item(1, 2)->textAlignment() & Qt::AlignRight);
    EXPECT_FALSE(g->item(1, 1)->textAlignment() & Qt::AlignRight);
    // The long text fits its column whole.
    const QFontMetrics fm = g->fontMetrics();
    EXPECT_GE(g->columnWidth(1), fm.horizontalAdvance(QString::fromUtf8("Eichensarg mit Zubehör")));
}

// A cell shows one line: a text wider than the list has room for ends in "…" and offers itself
// whole as the cell's tooltip, instead of wrapping onto a second line the row cuts in half; a
// text that fits has no tooltip. The record editor's label column takes the longest heading and
// shows whole rows only.
TEST_F(BrowseTest, CellsKeepOneLineAndTheEditorShowsWholeRows) {
    t->goTop();
    t->put("BEZEICH", Value("Friedhofsverwaltung!"));
    t->commit();
    t->unlockAll();
    auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {10, 38}, {200, 400}});
    dlg->create();
    auto browse = make<Browse>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Top, 40});
    browse->fieldDef({"ART_LEI", {}, 6, "Nr."});
    browse->fieldDef({"BEZEICH", {}, 8, "Bez."});
    browse->fieldDef({"PREIS", {}, 8, "Preis"});
    browse->display();
    auto* grid = static_cast<QTableWidget*>(browse->widget());
    EXPECT_FALSE(grid->wordWrap());
    ASSERT_NE(grid->item(0, 1), nullptr);
    ASSERT_LT(grid->columnWidth(1), QFontMetrics(grid->font()).horizontalAdvance("Friedhofsverwaltung!"));
    EXPECT_EQ(grid->item(0, 1)->toolTip().toStdString(), "Friedhofsverwaltung!");
    EXPECT_TRUE(grid->item(1, 1)->toolTip().isEmpty());

    auto wide = make<Dialog>(PartArgs{nullptr, nullptr, {10, 38}, {400, 400}});
    wide->create();
    auto editor = make<RecordEditor>(PartArgs{&wide->drawingArea()}, t.get(), Docking{Dock::Bottom, 60});
    const std::string heading = "Auf-Leistung (Zeile1)(bzw. Rg-Leist. Zeile2)";
    for (int i = 0; i < 12; ++i) editor->fieldDef({"BEZEICH", {}, 20, i == 0 ? heading : "Feld " + std::to_string(i)});
    editor->display();
    // The long heading wraps onto a second line of a taller row; every text reads.
    for (const TextFinding& f : checkTexts(*wide)) ADD_FAILURE() << f.describe();
    // The scrolling field area ends on a row's edge: no row is cut in half at the bottom.
    const int shown = editor->scrollArea().currentSize().h;
    int whole = 6;
    for (Sle* f : editor->editControls())
        if (whole + f->currentSize().h + 4 <= shown) whole += f->currentSize().h + 4;
    EXPECT_LE(shown - whole, 40);
}

// A heading padded with blanks (to widen the labels' column) shows its text at the column's
// right edge like every other label: the label shows no blanks, and the column is as wide as the
// padded heading asks.
TEST_F(BrowseTest, APaddedHeadingStandsAlignedWithTheOtherLabels) {
    auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {10, 38}, {600, 400}});
    dlg->create();
    auto editor = make<RecordEditor>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Bottom, 60});
    editor->fieldDef({"ART_LEI", {}, 6, "Nr."});
    editor->fieldDef({"BEZEICH", {}, 10, "Datum" + std::string(25, ' ')});
    editor->fieldDef({"PREIS", {}, 8, "Preis"});
    editor->display();
    std::vector<Static*> labels;
    for (const PartRef& c : editor->scrollArea().childList())
        if (auto* l = dynamic_cast<Static*>(c.get())) labels.push_back(l);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0]->caption(), "Nr.");
    EXPECT_EQ(labels[1]->caption(), "Datum");
    EXPECT_EQ(labels[2]->caption(), "Preis");
    for (Static* l : labels) {
        // One column: the same place and width, the text right-aligned in it.
        EXPECT_EQ(l->currentPos().x, labels[0]->currentPos().x);
        EXPECT_EQ(l->currentSize().w, labels[0]->currentSize().w);
        EXPECT_TRUE(l->options & opt::Right);
    }
    const QFontMetrics fm(editor->widget()->font());
    EXPECT_GE(labels[0]->currentSize().w, fm.horizontalAdvance(QString("Datum") + QString(25, ' ')));
}

}  // namespace
}  // namespace qvrx::gui
