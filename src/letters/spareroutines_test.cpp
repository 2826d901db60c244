// The spare routines of the letter engine: the structure line, the short file name, the record
// copy into a local table and the button window.
#include "letters/spareroutines.h"

#include <gtest/gtest.h>

#include "letters/caseprints_testhelper.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/events.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"

namespace qvrx {
namespace {

// Adds the registration by name to the case print fixture, which the call through routines::call
// in the last test needs.
class SpareRoutineTest : public testing::CasePrintTest {
protected:
    void SetUp() override {
        CasePrintTest::SetUp();
        registerCaseLetterRoutines();
    }
    // Order numbers and surnames of the records of a local table.
    static std::vector<std::string> records(const std::string& file) {
        std::vector<std::string> out;
        // Opened directly and not through a work area, so that checking the file changes neither
        // the selection nor the areas that the tests examine afterwards.
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\" + file, ".dbf"), table::OpenMode::Shared);
        // Only NAME is collected, without its trailing blanks; an emptied table gives an empty
        // list.
        for (t->goTop(); !t->eof(); t->skip()) out.push_back(rTrim(t->get("NAME").strOr()));
        return out;
    }
};

TEST_F(SpareRoutineTest, StructureLineInNameOrder) {
    auto& wa = table::areas();
    wa.select(4);
    table::Table::create(table::resolveTableName("C:\\XOTR\\struk", ".dbf"),
                         {{"NAME", 'C', 30, 0}, {"AUFTRNR", 'N', 6, 0}, {"LANG", 'C', 120, 0}});
    ASSERT_TRUE(wa.use("C:\\XOTR\\struk"));
    // Selecting an area other than the one described makes the later check meaningful: the routine
    // has to switch to area 4 and come back to 2.
    wa.select(2);
    const std::string line = DATEISTRUKTUR(Value(4));
    EXPECT_EQ(line, "AUFTRNR     , N   ,  6  ,  0  ;     "
                    "LANG        , C   , **  ,  0  ;     "  // three digits do not fit two places
                    "NAME        , C   , 30  ,  0  ;     ");
    EXPECT_EQ(wa.selected(), 2);
    EXPECT_EQ(DATEISTRUKTUR(Value("STRUK")), line) << "by alias";
    EXPECT_EQ(DATEISTRUKTUR(Value(7)), "") << "an empty area";
}

TEST_F(SpareRoutineTest, ShortNameIsTheNameItselfWhenItExists) {
    EXPECT_EQ(LFN2SFN("C:\\XOTR\\best.dbf"), "C:\\XOTR\\best.dbf");
    EXPECT_EQ(LFN2SFN("C:\\XOTR"), "C:\\XOTR");
    EXPECT_EQ(LFN2SFN("C:\\XOTR\\gibtsnicht.dbf"), "");
}

TEST_F(SpareRoutineTest, RecordCopiesIntoALocalTable) {
    auto& wa = table::areas();
    wa.select(3);
    struct Case {
        Value copies;
        std::vector<std::string> names;
    };
    // Zero copies leave an empty table, a NIL count falls back to one, and three give three equal
    // records. Area 2 is empty at the start of each round, so the structure is copied from the
    // source every time.
    const Case cases[] = {{Value(0), {}}, {Value(), {"Brandt"}}, {Value(3), {"Brandt", "Brandt", "Brandt"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        // The same target again: its contents are replaced.
        EXPECT_TRUE(SWAPDB(Value(1), Value(2), Value("best"), Value("swap"), c.copies));
        EXPECT_EQ(records("swap"), c.names);
        EXPECT_FALSE(wa.used(2)) << "the target is closed again";
        EXPECT_EQ(wa.selected(), 3);
    }

    // Another table in the target area: it is closed, no structure is copied, the target must
    // exist already.
    wa.select(2);
    ASSERT_TRUE(wa.use("C:\\XOTR\\vers"));
    wa.select(3);
    EXPECT_TRUE(SWAPDB(Value(1), Value(2), Value("BEST"), Value("swap"), Value(2)));
    EXPECT_EQ(records("swap"), (std::vector<std::string>{"Brandt", "Brandt"}));
    // The call before has closed area 2, so it is filled again to reach the same branch with a
    // target that does not exist.
    wa.select(2);
    ASSERT_TRUE(wa.use("C:\\XOTR\\vers"));
    wa.select(3);
    // With VERS open in area 2 no structure is copied, so nothing creates "neu". Opening the
    // missing file throws instead of returning false.
    EXPECT_ANY_THROW(SWAPDB(Value(1), Value(2), Value("BEST"), Value("neu"), Value(1)));
    EXPECT_FALSE(os::exists("C:\\XOTR\\neu.dbf"));
}

TEST_F(SpareRoutineTest, RecordCopyRefusesASourceThatIsNotOpen) {
    // Area 1 holds BEST, so "vers" fails the alias comparison there, while "best" is not open in
    // area 6.
    for (const auto& [area, alias] : {std::pair{1, "vers"}, {6, "best"}}) {
        SCOPED_TRACE(area);
        boxes_.clear();
        // The answer is queued before the call, because the message box opens inside it.
        gui::script::answerMessageBox(gui::mb::ResOk);
        EXPECT_FALSE(SWAPDB(Value(area), Value(2), Value(alias), Value("swap"), Value(1)));
        ASSERT_EQ(boxTexts().size(), 1u);
        EXPECT_EQ(boxTexts()[0], std::string(alias) + " ist nicht geöffnet in Area " + padL(std::to_string(area), 10));
        // The refusal comes before the target is prepared, so no file may appear.
        EXPECT_FALSE(os::exists("C:\\XOTR\\swap.dbf"));
    }
}

// ---- the button window

struct Window {
    int height = 0;
    std::vector<int> buttonYs;
    std::vector<std::string> captions;
};

// Copies plain values out of the open window, since its parts are gone by the time the test
// compares them. Without a modal window the result stays empty.
Window lookAtWindow() {
    Window w;
    auto* d = gui::topModal();
    if (!d) return w;
    w.height = d->currentSize().h;
    for (auto& c : d->drawingArea().childList())
        if (auto* b = dynamic_cast<gui::PushButton*>(c.get())) {
            w.buttonYs.push_back(b->currentPos().y);
            w.captions.push_back(b->plainCaption());
        }
    return w;
}

// May be used only while a modal window is open, which is why the tests call it from scripted
// steps. It gives null when no button has that caption.
gui::PushButton* button(const std::string& caption) {
    for (auto& c : gui::topModal()->drawingArea().childList())
        if (auto* b = dynamic_cast<gui::PushButton*>(c.get()); b && b->plainCaption() == caption) return b;
    return nullptr;
}

TEST_F(SpareRoutineTest, ButtonWindowReturnsTheButtonReleasedLast) {
    const std::vector<std::string> texts{"Brief A", "Brief B", "Brief C"};
    Window seen;
    // The steps are queued first and run while BUTTONFENSTER waits in its event loop: one looks at
    // the window, the next one operates it.
    gui::script::run([&] { seen = lookAtWindow(); });
    gui::script::run([] {
        // The release is posted before the button is activated, so it is ahead of the Close that
        // the activation leads to. In the other order the loop would end before seeing it.
        gui::postEvent(gui::ev::LbUp, {}, {}, button("Brief B"));
        button("Brief B")->activate();
    });
    EXPECT_EQ(BUTTONFENSTER(texts).numOr(0), 2);
    // Three buttons give 200 + 3 * 25 = 275, and the first button sits at 30 * (3 - 1 + 1) = 90.
    EXPECT_EQ(seen.height, 275);
    EXPECT_EQ(seen.buttonYs, (std::vector<int>{90, 60, 30}));
    EXPECT_EQ(seen.captions, texts);
    EXPECT_EQ(gui::topModal(), nullptr);

    // Esc, Enter and F10 close it like the last button; no release: no number.
    for (int k : {term::gkey::Esc, term::gkey::Enter, term::gkey::fn(10)}) {
        SCOPED_TRACE(k);
        gui::script::key(k);
        EXPECT_TRUE(BUTTONFENSTER(texts).isNil());
        EXPECT_EQ(gui::topModal(), nullptr);
        // Nothing left in the script shows that the window consumed the key itself, so the next
        // round starts clean.
        EXPECT_EQ(gui::script::remaining(), 0u);
    }

    // By name, with the texts as an array.
    gui::script::run([] { gui::postEvent(gui::ev::LbUp, {}, {}, button("Brief C")); });
    gui::script::key(term::gkey::Enter);
    EXPECT_EQ(routines::call("BUTTONFENSTER", {Value::array({Value("Brief A"), Value("Brief B"), Value("Brief C")})})
                  .numOr(0),
              3);
}

}  // namespace
}  // namespace qvrx
