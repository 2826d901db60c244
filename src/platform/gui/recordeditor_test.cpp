// The record editor: its operations through the routines named, the generic editor over all
// fields, entry fields that refuse what the tables cannot hold, and the layout of its fields.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <filesystem>

#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/browse_testhelper.h"
#include "platform/gui/essential.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/table/table.h"
#include "platform/term/boxlog.h"

namespace qvrx::gui {
namespace {

namespace gk = term::gkey;
namespace fs = std::filesystem;

class RecordEditorTest : public testing::ArticleTableFixture {};

// A master-data dialog in small: browse on top, record editor below, the function keys mapped
// to the editor's operations in the dialog's own loop.
TEST_F(RecordEditorTest, MovesInsertsChangesAndDeletesThroughCallbacksByName) {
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

TEST_F(RecordEditorTest, GenericEditorOverAllFieldsAndRefusedChange) {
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
TEST_F(RecordEditorTest, ACharacterTheTablesCannotHoldIsRefusedByNameInEntryFields) {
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
TEST_F(RecordEditorTest, AnEssentialFieldScrolledOutOfSightIsFound) {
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

// A heading padded with blanks (to widen the labels' column) shows its text at the column's
// right edge like every other label: the label shows no blanks, and the column is as wide as the
// padded heading asks.
TEST_F(RecordEditorTest, APaddedHeadingStandsAlignedWithTheOtherLabels) {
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
