// The small helpers: index uniqueness, the editor settings string, the get/set block text, the
// text-mode routine in a console window, drive search and desktop positions.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>

#include "platform/core/text.h"

#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/gui/crt.h"
#include "platform/term/console.h"
#include "platform/term/keyboard.h"
#include "ui/dialog.h"
#include "ui/helpers.h"
#include "ui/ui_testhelper.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
using gui::script::run;

class HelpersTest : public testing::UiTest {};

// Order 2 and record 4 are set first, so that a lookup which leaves its own order or position
// behind shows up in the loop's checks.
TEST_F(HelpersTest, IsIndexUniqueLeavesOrderAndRecordAlone) {
    makeCases(10);
    auto* t = table::areas().table();
    t->createIndex(xotr() / "nr.ntx", "STR(AUFTRNR,6)");
    t->createIndex(xotr() / "nm.ntx", "NAME");
    t->setOrder(2);
    t->goTo(4);
    struct Case {
        Value order;
        Value key;
        bool unique;
    };
    // Keys for order 1 must have the six characters STR(AUFTRNR,6) produces: "  1005" carries two
    // leading blanks, and "1005" alone would not be the stored key.
    const std::vector<Case> cases = {
        {Value(1), Value("  1005"), false},
        {Value(1), Value("  1011"), true},
        {Value(2), Value("Name3"), false},
        {Value(31), Value("  1005"), true},  // an order the area does not have
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ISINDEXUNIQUE(c.order, c.key), c.unique) << c.key.str();
        EXPECT_EQ(t->order(), 2);
        EXPECT_EQ(t->recNo(), 4u);
    }
}

TEST_F(HelpersTest, TypSetzenChangesOnePositionInVariableAndTable) {
    table::Table::create(xotr() / "MWSTDAT.dbf", {{"F09", 'C', 20, 0}});
    {
        // The block ends this exclusive use before the call under test, because TYPSETZEN opens
        // the same table exclusively itself.
        auto t = table::Table::open(xotr() / "MWSTDAT.dbf", table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("F09", Value("1203"));
        t->close();
    }
    vars::setPublic("cF09", Value("1203"));
    makeCases(1);
    // Area 3 is selected so that the check below can tell a restored selection from the area
    // TYPSETZEN opens for its own work.
    table::areas().select(3);
    // Positions count from 1: "3" at position 1 turns "1203" into "3203".
    EXPECT_EQ(TYPSETZEN("3", 1), "3203");
    EXPECT_EQ(vars::get("cF09").str(), "3203");
    EXPECT_EQ(table::areas().selected(), 3);
    // Position 6 lies beyond the four characters present, so the string is filled up with blanks
    // to six: "3203", a blank at 5 and the blank written at 6.
    EXPECT_EQ(TYPSETZEN("", 6), "3203  ") << "an empty field keeps every other position";
    auto t = table::Table::open(xotr() / "MWSTDAT.dbf");
    EXPECT_EQ(rTrim(t->get("F09").str()), "3203");
}

TEST_F(HelpersTest, TypSetzenOnAHeldSettingsTableAsksTheErrorBlock) {
    table::Table::create(xotr() / "MWSTDAT.dbf", {{"F09", 'C', 20, 0}});
    // The shared handle must stay alive until the end of the test; as long as it exists, an
    // exclusive open of the same table fails.
    auto holder = table::Table::open(xotr() / "MWSTDAT.dbf", table::OpenMode::Shared);
    vars::setPublic("cF09", Value("1"));
    int asked = 0;
    ErrorBlockScope block([&](const ErrorInfo& e) {
        ++asked;
        EXPECT_EQ(e.genCode, gen::Open);
        // Retry makes the open run and fail a second time, and Default then ends it, hence exactly
        // two questions.
        if (asked == 1) return ErrorAction::Retry;
        return ErrorAction::Default;
    });
    // The new string is returned although the table could not be opened.
    EXPECT_EQ(TYPSETZEN("2", 1), "2");
    EXPECT_EQ(asked, 2);
}

TEST_F(HelpersTest, BsGivesAWorkingGetSetBlock) {
    makeCases(2);
    // Record 2 is made current because the block reads whichever record is current when it is
    // evaluated.
    table::areas().table()->goTo(2);
    const std::string text = BS("VORNAME");
    EXPECT_EQ(text, "{|x| IIF(x == NIL, TRIM(VORNAME), VORNAME := x)}");
    Value block = expr::evaluate(text);
    // Without an argument x is NIL and the reading branch runs; with one argument, as below, the
    // block assigns.
    EXPECT_EQ(block.eval().str(), "Vor2");
    std::vector<Value> arg{Value("Anna")};
    block.eval(arg);
    EXPECT_EQ(rTrim(table::areas().table()->get("VORNAME").str()), "Anna");
    EXPECT_EQ(BS("best->name"), "{|x| IIF(x == NIL, TRIM(best->name), best->name := x)}");
    // None of these is a plain name: nothing at all, a broken expression, a function call and a
    // word that starts with a digit. Each must throw before a block text is built.
    for (const char* bad : {"", "a)+x(", "FERASE(\"x\")", "1abc"}) EXPECT_THROW(BS(bad), RuntimeError) << bad;
}

TEST_F(HelpersTest, F1ShowsTheHelpAndGivesTheFocusToTheOwner) {
    std::ofstream(xotr() / "f1_MA.dbf") << "Hilfe";
    auto owner = AKDIALOG(at(nullptr, {0, 0}, {800, 600}));
    owner->create();
    std::string shown;
    // Both steps are queued before F1 is called, since F1 returns only after its window has
    // closed: the first reads the title while the window is up, the Esc then ends it.
    run([&] { shown = gui::topModal()->title; });
    gui::script::key(gk::Esc);
    F1("C:\\XOTR\\f1_MA.dbf", "Bedienungshinweise", owner.get(), 680, 460);
    // Only the start of the title is compared, because MODALDIALOG appends a hint when the file
    // name contains ".DBF" in either case.
    EXPECT_EQ(shown.rfind("Bedienungshinweise", 0), 0u);
    EXPECT_EQ(gui::focusPart(), owner.get());
}

TEST_F(HelpersTest, RunDosWinRunsTheRoutineInAConsoleWindow) {
    // The fixed desktop size makes the position and cell sizes checked below predictable.
    gui::desktop().overrideSize({1920, 1080});
    term::keyboard().reset();
    gui::installConsoleDispatcher();
    auto owner = AKDIALOG(at(nullptr, {0, 0}, {800, 600}));
    owner->create();
    auto field = gui::make<gui::Sle>(at(&owner->drawingArea(), {10, 10}, {100, 24}));
    field->create();
    // The focus is put on a field inside the owner, not on the owner, so that the last checks
    // prove the exact control gets it back.
    gui::setFocus(field.get());
    gui::drainEvents();
    gui::Part* appBefore = gui::applicationWindow();

    struct Inside {
        std::vector<Value> args;
        std::string title;
        gui::Point pos;
        double cellW = 0, cellH = 0;
        bool isApp = false, modal = false;
        std::string grid;
        int key = 0;
    } in;
    // The routine only records what it sees, and the checks follow after RUNDOSWIN has returned.
    // It is registered in capitals and called in mixed case, so the lookup must ignore case.
    routines::add("DRFIRMATEST", [&](Args& a) {
        in.args.assign(a.values().begin(), a.values().end());
        auto* crt = dynamic_cast<gui::ConsoleWindow*>(gui::applicationWindow());
        in.isApp = crt != nullptr;
        if (crt) {
            in.title = crt->title;
            in.pos = crt->currentPos();
            in.cellW = crt->cellWidth();
            in.cellH = crt->cellHeight();
            in.modal = gui::topModal() == crt;
            term::console().say(1, 1, Value("Todesfallmeldung"));
            in.grid = crt->screen().text(1, 1, 16);
            // The user closes the window from its title bar while the routine waits for a key.
            crt->widget()->close();
        }
        in.key = term::keyboard().inkey(std::nullopt);
        return Value("ignored");
    });
    RUNDOSWIN(owner.get(), "DrFirmaTest", Value::array({Value(0), Value(0)}), Value::array({Value(0), Value(0)}),
              "Todesfallmeldung ans Versorgungsamt", {Value("001234")});
    EXPECT_TRUE(in.isApp);
    EXPECT_TRUE(in.modal);
    EXPECT_EQ(in.title, "Todesfallmeldung ans Versorgungsamt");
    EXPECT_EQ(in.pos, (gui::Point{0, 57}));
    // 1920 pixels over 80 columns give 24 per cell.
    EXPECT_DOUBLE_EQ(in.cellW, 24.0);
    EXPECT_NEAR(in.cellH, 38.57, 0.01);
    EXPECT_EQ(in.grid, "Todesfallmeldung");
    // Closing the window reaches the waiting routine as PgDn, so the wait ends and the routine can
    // return normally.
    EXPECT_EQ(in.key, term::ckey::PgDn);
    // One argument was passed, yet five arrive; the missing ones are filled with NIL.
    ASSERT_EQ(in.args.size(), 5u);
    EXPECT_EQ(in.args[0].str(), "001234");
    EXPECT_TRUE(in.args[4].isNil());
    gui::drainEvents();
    EXPECT_EQ(gui::applicationWindow(), appBefore);
    EXPECT_EQ(gui::topModal(), nullptr);
    EXPECT_EQ(gui::focusPart(), field.get());
    // An unknown name must throw without a console window being left as the application window.
    EXPECT_THROW(RUNDOSWIN(owner.get(), "GIBTSNICHT_XYZ", Value(), Value(), "x"), RuntimeError);
    EXPECT_EQ(gui::applicationWindow(), appBefore);
}

TEST_F(HelpersTest, StickDriveTriesRDownToE) {
    // Maps a drive letter to a folder of its own. Without BAK the drive is ready but does not
    // carry what is searched.
    auto mk = [&](char letter, bool withBak) {
        auto dir = driveC() / (std::string("stick_") + letter);
        std::filesystem::create_directories(withBak ? dir / "BAK" / "DU" : dir);
        os::setDrive(letter, dir);
    };
    // The starting text "alt" tells a path that was left alone from one that was emptied.
    std::string path = "alt";
    EXPECT_EQ(STICKDRIVE("\\BAK\\DU", path), "D");
    EXPECT_EQ(path, "alt") << "no ready drive: the path stays";

    mk('H', false);
    EXPECT_EQ(STICKDRIVE("\\BAK\\DU", path), "D");
    EXPECT_EQ(path, "");

    mk('F', true);
    // H: is still tried before F: and empties the path, then the hit on F: fills it.
    EXPECT_EQ(STICKDRIVE("\\BAK\\DU", path), "F");
    EXPECT_EQ(path, "F:\\BAK\\DU");
    mk('G', true);
    // Both F: and G: carry the folder now; G: comes first on the way down from R: and wins.
    EXPECT_EQ(STICKDRIVE("\\BAK\\DU", path), "G");
    EXPECT_EQ(path, "G:\\BAK\\DU");
    // H: is tried earlier, but its root is empty, so the first hit is G: with its BAK folder.
    EXPECT_EQ(STICKDRIVE("", path), "G") << "the default mask finds anything in the root";
    EXPECT_EQ(path, "G:\\*.*");
    // C: carries it too, but C: and D: are never tried.
    std::filesystem::create_directories(driveC() / "BAK" / "XY");
    EXPECT_EQ(STICKDRIVE("\\BAK\\XY", path), "D");
}

TEST_F(HelpersTest, AbsolutePosAndScreenCenter) {
    auto dlg = AKDIALOG(at(nullptr, {100, 200}, {400, 300}));
    dlg->create();
    dlg->drawingArea().setPos({4, 30});
    auto c = gui::make<gui::Sle>(at(&dlg->drawingArea(), {10, 20}, {50, 20}));
    // The offsets of all levels add up: 100 + 4 + 10 = 114 across and 200 + 30 + 20 = 250 up.
    EXPECT_EQ(ABSOLUTEPOS(*c), (gui::Point{114, 250}));
    EXPECT_EQ(ABSOLUTEPOS(*dlg), (gui::Point{100, 200}));

    // A window of 400 x 300 in an area of 800 x 600 gives (800 - 400) / 2 = 200 and (600 - 300) /
    // 2 = 150. Without the second argument the window stays where it is.
    EXPECT_EQ(SCREENCENTER(*dlg), (gui::Point{200, 150}));
    EXPECT_EQ(dlg->currentPos(), (gui::Point{100, 200}));
    SCREENCENTER(*dlg, true);
    EXPECT_EQ(dlg->currentPos(), (gui::Point{200, 150}));
}

TEST_F(HelpersTest, RoutinesAreCallableByName) {
    registerUiRoutines();
    for (const char* name : {"SATZSP", "MODALFEN", "HILITESLE", "DEHILITESLE", "ISINDEXUNIQUE", "TYPSETZEN", "BS",
                             "MODALDIALOG", "MODALDIALOGA", "GUIOBJEKT", "F1", "STICKDRIVE", "RUNDOSWIN"})
        EXPECT_TRUE(routines::implemented(name)) << name;
    EXPECT_EQ(expr::evaluate("BS(\"NAME\")").str(), "{|x| IIF(x == NIL, TRIM(NAME), NAME := x)}");
    // The search path comes back through the reference.
    vars::setPublic("cPfad", Value("alt"));
    // No drive is set up in this test, so the answer is "D" and the referenced variable keeps its
    // text.
    EXPECT_EQ(expr::evaluate("STICKDRIVE(\"\\BAK\\DU\", @cPfad)").str(), "D");
    EXPECT_EQ(vars::get("cPfad").str(), "alt");
    // A control found by its cargo through the registry.
    auto dlg = AKDIALOG(at(nullptr, {0, 0}, {100, 100}));
    auto s = gui::make<gui::Sle>(at(&dlg->drawingArea(), {0, 0}, {10, 10}));
    s->cargo = Value("PLZ_ORT");
    vars::setPublic("aCtl", Value::array({Value(ObjectRef(s))}));
    // The cargo is stored in capitals and searched in small letters; the default search must still
    // find it, while the same call with .F. as third argument finds nothing.
    Value found = expr::evaluate("GUIOBJEKT(aCtl, \"plz_ort\")");
    ASSERT_TRUE(found.isObject());
    EXPECT_EQ(found.object().get(), static_cast<Object*>(s.get()));
    EXPECT_TRUE(expr::evaluate("GUIOBJEKT(aCtl, \"plz_ort\", .F.)").isNil());
}

}  // namespace
}  // namespace qvrx
