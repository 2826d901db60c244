// The record editor's settle step and the take-back of a new record made blank for a picker.
#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/browse_testhelper.h"
#include "platform/table/table.h"
#include "platform/term/boxlog.h"

namespace qvrx::gui {
namespace {

class EditorSettleTest : public testing::ArticleTableFixture {};

// A new record made blank for a picker (F8, then the picker's search) is given up as F9 gives a
// row up: where the picker puts nothing into it, the delete routine runs and undoes what the
// insert routine did when the record was made, and no row is left behind; a record the picker
// filled stays, its delete routine not run. Nothing is asked.
TEST_F(EditorSettleTest, ANewRecordTheTakerGivesUpLeavesNothingBehind) {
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

// A member whose routines mark its rows changed (the work-copy editors' lModi, whose end writes
// the copy back only when it is set) names its mark to the editor: a new record made blank for a
// picker and taken back once the pick is given up leaves the mark as it stood before F8, though
// the insert routine marked it when the record was made and the delete routine when it was
// taken back. What the picker wrote stays marked: into the new record (which stays) or into
// another one (the new record, still blank, is taken back).
TEST_F(EditorSettleTest, ARecordTakenBackLeavesTheMembersChangeMarkAsItStood) {
    struct Case {
        const char* name;
        bool markedBefore;  // the mark as F8 finds it
        int pickInto;       // 0: the pick given up; 1: the new record; 2: another record
        bool markedAfter;
    };
    const Case cases[] = {
        {"given up, unmarked", false, 0, false},
        {"given up, marked before", true, 0, true},
        {"picked into the new record", false, 1, true},
        {"picked into another record", false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vars::setPublic("lTestModi", Value(c.markedBefore));
        routines::add("TestMarkEinfg", [](Args&) -> Value {
            vars::set("lTestModi", Value(true));
            return Value(0);
        });
        routines::add("TestMarkEntf", [](Args&) -> Value {
            vars::set("lTestModi", Value(true));
            return Value(0);
        });
        routines::add("TestMarkAend", [](Args&) -> Value { return Value(0); });
        auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {600, 400}});
        dlg->create();
        auto editor = make<RecordEditor>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Bottom, 100});
        editor->setCallbacks("TestMarkEntf", "TestMarkEinfg", "TestMarkAend");
        editor->changeRoutineWrites = true;
        editor->searchFills = true;
        editor->changedMark = "lTestModi";
        editor->searchFunction = [&](const std::string&) {
            if (c.pickInto == 0) return;
            // The picker writes its row and marks it, as the work copies' pickers do.
            if (c.pickInto == 2) t->goTo(2);
            t->put("BEZEICH", Value("Kerze"));
            t->commit();
            vars::set("lTestModi", Value(true));
        };
        editor->fieldDef({"ART_LEI", {}, 6, "Artikel-Nr."});
        editor->fieldDef({"BEZEICH", {}, 20, "Bezeichnung"});
        editor->display();
        const std::uint32_t before = t->lastRec();
        editor->insert();
        editor->seek("x");
        dlg->destroy();
        EXPECT_EQ(vars::get("lTestModi").logical(), c.markedAfter);
        // The rows as the table holds them: the new one kept only where the picker filled it.
        auto stored = table::Table::open(path, table::OpenMode::Shared, true);
        ASSERT_EQ(stored->lastRec(), before + 1);
        stored->goTo(before + 1);
        EXPECT_EQ(stored->deleted(), c.pickInto != 1);
        stored->goTo(2);
        EXPECT_EQ(rTrim(stored->get("BEZEICH").str()), c.pickInto == 2 ? "Kerze" : "Urne");
        t->unlockAll();
        vars::release("lTestModi");
    }
}

}  // namespace
}  // namespace qvrx::gui
