// The record editor's store: routines that take the editor's own values, a change routine that
// writes the record itself, and the fields a change routine fills stored with the typed ones.
#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/browse_testhelper.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/table/table.h"

namespace qvrx::gui {
namespace {

class EditorStoreTest : public testing::ArticleTableFixture {};

// Routines that take the editor's own values in its order, a computed entry of no field, and a
// change routine that writes the record itself.
TEST_F(EditorStoreTest, ValuesInEditorOrderAndAChangeRoutineThatWrites) {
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
TEST_F(EditorStoreTest, AFieldTheChangeRoutineFillsIsStoredWithTheTypedOnes) {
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

}  // namespace
}  // namespace qvrx::gui
