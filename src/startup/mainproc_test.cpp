// The start from a fresh installation to the main menu and back out, driven like a user would:
// the start dialog answered with each key and button, the appointments ahead, the main menu with
// its header, and the end box.
#include <gtest/gtest.h>

#include <iostream>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "output/printjob.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/lockmap.h"
#include "platform/os/programend.h"
#include "platform/gui/script.h"
#include "platform/print/port.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "startup/mainproc.h"
#include "startup/program_testhelper.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

class MainTest : public StartFixture {};

// The background index while the case table is held exclusively (the main thread's merge or
// check run, another workstation): it neither asks the user to retry nor takes a key typed for
// the main thread, and builds its index once the table is free. Before, its open went through
// the opener's retries, which took the typed keys, and then asked a box nobody had caused; a
// session's end waited for that box. An end while it waits stops it at once.
TEST_F(MainTest, BackgroundIndexWaitsQuietlyForTheCaseTable) {
    namespace fs = std::filesystem;
    std::vector<term::ShownBox> boxes;
    const auto prev = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b); });
    const fs::path index = xotr() / "btemp_bi.ntx";
    const auto best = table::resolveTableName("C:\\XOTR\\best", ".dbf");
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "ended while it waits");
        std::error_code ec;
        fs::remove(index, ec);
        auto held = table::Table::open(best, table::OpenMode::Exclusive);
        keys("x");
        startBestIndexThread();
        // The program's own time passes until the run has tried its table twice: its ten seconds
        // begin whenever its thread first runs, which a busy machine puts off (bounded only so
        // that a broken run fails instead of hanging the suite).
        for (int i = 0; i < 6000 && bestIndexOpenTries() < 2; ++i) {
            clock::advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(bestIndexOpenTries(), 2);
        EXPECT_TRUE(bestIndexActive());
        EXPECT_FALSE(fs::exists(index));
        EXPECT_EQ(term::input().size(), 1u);  // the key waits for the main thread
        EXPECT_TRUE(boxes.empty()) << boxes[0].title;
        if (released) {
            held.reset();
            // Bounded only so that a broken run fails instead of hanging the suite.
            for (int i = 0; i < 600 && bestIndexActive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(bestIndexActive());
            EXPECT_TRUE(fs::exists(index));
            joinBestIndex();
        } else {
            joinBestIndex();
            EXPECT_FALSE(bestIndexActive());
            EXPECT_FALSE(fs::exists(index));
        }
        EXPECT_TRUE(boxes.empty());
        term::input().clear();
    }
    term::setBoxWatcher(prev);
}

// Another workstation builds the background index at the same moment and holds it past the
// engine's wait (both runs are background work a busy machine puts off): this workstation's run
// ends without a box and without ending the program; the other's index serves.
TEST_F(MainTest, BackgroundIndexEndsQuietlyWhileAnotherWorkstationBuildsTheSameIndex) {
    namespace fs = std::filesystem;
    std::vector<term::ShownBox> boxes;
    const auto prev = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b); });
    const fs::path index = xotr() / "btemp_bi.ntx";
    {
        auto best = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared);
        best->createIndex(index, table::Expr(std::string("BERATER")));
    }
    testing::OtherProcess builder(index, os::lockmap::kIndexUpdateByte);
    ASSERT_TRUE(builder.locked());
    startBestIndexThread();
    // The program's own time passes until the run has opened its table; then its engine waits for
    // the index (bounded only so that a broken run fails instead of hanging the suite).
    for (int i = 0; i < 6000 && bestIndexOpenTries() < 1; ++i) {
        clock::advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 1200 && bestIndexActive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(bestIndexActive());
    joinBestIndex();
    EXPECT_FALSE(os::isProgramEnding());
    EXPECT_TRUE(boxes.empty()) << boxes[0].title;
    term::setBoxWatcher(prev);
}

struct DialogCase {
    std::string answer;
    bool button;
    bool formOpened;
    std::string cLon;  // the working mode the header shows afterwards
};

TEST_F(MainTest, EveryDialogAnswerLeadsToTheMainMenuAndOut) {
    const DialogCase cases[] = {
        {"L", false, true, "L"}, {"l", false, false, "L"}, {"l", true, false, "L"},
        {"N", false, true, "N"}, {"n", false, false, "N"}, {"n", true, false, "N"},
        {"T", false, false, ""},  {"O", false, false, ""},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.answer + (c.button ? " (button)" : " (key)"));
        formCalls.clear();
        std::vector<std::string> menu;
        answerDialog(c.answer, c.button, [&] {
            atWait([&] {
                for (int r = 0; r < 25; ++r) menu.push_back(row(r));
            });
            keys("!j");
        });
        MAIN();
        ASSERT_EQ(menu.size(), 25u);
        EXPECT_EQ(menu[1].substr(0, 40), "    BESTATTUNGSVERWALTUNG - MORVELLINK  ");
        EXPECT_NE(menu[6].find("[   H A U P T A U S W A H L   ]"), std::string::npos) << menu[6];
        EXPECT_NE(menu[4].find("Version vom"), std::string::npos) << menu[4];
        if (c.formOpened) {
            ASSERT_EQ(formCalls.size(), 1u);
            EXPECT_EQ(formCalls[0].title, kDirectFormTitle);
            EXPECT_EQ(formCalls[0].selected, 1);
            EXPECT_EQ(formCalls[0].openAreas, (std::vector<int>{1, 2, 3, 4, 5, 6}));
            EXPECT_EQ(formCalls[0].cPCNr, "1");
            // The form's tables are closed again before the menu.
            for (int i = 1; i <= 6; ++i) EXPECT_FALSE(table::areas().used(i)) << i;
        } else {
            EXPECT_TRUE(formCalls.empty());
        }
        EXPECT_EQ(session().lDirekt.get(), c.formOpened);
        if (!c.cLon.empty()) {
            EXPECT_EQ(menu[1].substr(78, 1), c.cLon);
        }
        table::areas().closeAll();
        joinBestIndex();
    }
}

TEST_F(MainTest, MainMenuShowsTwelveItemsAndTheHeader) {
    std::vector<std::string> menu;
    answerDialog("l", false, [&] {
        atWait([&] {
            for (int r = 0; r < 25; ++r) menu.push_back(row(r));
        });
        keys("!j");
    });
    MAIN();
    ASSERT_EQ(menu.size(), 25u);
    // The items stand one per row below the title, in their order.
    for (std::size_t i = 0; i < mainMenuItems().size(); ++i)
        EXPECT_NE(menu[9 + i].find(trim(mainMenuItems()[i])), std::string::npos) << menu[9 + i];
    EXPECT_EQ(mainMenuItems().size(), 12u);
    // Header: weekday, date and time on the right, working mode and currency.
    EXPECT_EQ(menu[1].substr(40, 11), "   " + cdow(testDay()));
    EXPECT_EQ(menu[1].substr(76, 3), "E/L");
    EXPECT_EQ(menu[3].substr(40, 13), "   " + dtoc(testDay()));
    EXPECT_EQ(menu[5].substr(40, 40), "    Sie arbeiten LOKAL                  ");
    // The fresh installation's paths match no caption row.
    EXPECT_EQ(menu[5].substr(0, 40), workstationCaption("C:\\XOTR\\", "T:\\XOTR\\MS\\"));
}

TEST_F(MainTest, EndBoxTakesOnlyJAndN) {
    // Esc opens the end box; Enter, Esc and "x" show it again; "n" goes back to the menu, which
    // throws away the keys typed ahead ("J" is lost); then F10 (typing "!" and five blanks,
    // which the box takes as blank answers) and "J".
    std::vector<std::string> box;
    answerDialog("l", false, [&] {
        term::input().postKey(term::gkey::Esc);
        term::input().postKey(term::gkey::Enter);
        term::input().postKey(term::gkey::Esc);
        keys("xnJ");
        atWait([&] {
            term::input().postKey(term::gkey::fn(10));
            atWait([&] { box = {row(7), row(9)}; });
            keys("J");
        });
    });
    try {
        MAIN();
    } catch (...) {
        for (int r = 0; r < 25; ++r) std::cerr << row(r) << "\n";
        throw;
    }
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(box[0].substr(15, 45), "|   Wollen Sie Ihre Arbeit beenden ?        |");
    EXPECT_EQ(box[1].substr(15, 45), "|   E N D E   =  j                          |");
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(MainTest, CheckRunOfferedBeforeHalfPastEightOrWithCtrl) {
    struct Case {
        int h, m, s;
        bool ctrl;
        bool offered;
    };
    const Case cases[] = {{8, 29, 59, false, true}, {8, 30, 0, false, false}, {8, 30, 0, true, true},
                          {6, 0, 0, false, true},   {17, 0, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + ":" + std::to_string(c.m) + ":" + std::to_string(c.s));
        checkRunCalls.clear();
        at(c.h, c.m, c.s);
        term::input().setCtrlHeldAtStart(c.ctrl);
        answerDialog("l", false, [&] { keys("!j"); });
        MAIN();
        ASSERT_EQ(checkRunCalls.size(), c.offered ? 1u : 0u);
        if (c.offered) {
            EXPECT_TRUE(checkRunCalls[0].logicalOr(false));
        }
        table::areas().closeAll();
        joinBestIndex();
    }
}

TEST_F(MainTest, TestCaptionForADataDirectoryWithBestatt) {
    answerDialog("l", false, [&] { keys("!j"); });
    MAIN();
    EXPECT_EQ(session().za05x.get(), " ");
    EXPECT_EQ(workstationCaption("m:\\xotr\\", "e:\\irgendwo"), padR("  PC: Nebenrechner in Darar", 40));
}

TEST(WorkstationCaption, RowsInOrder) {
    struct Case {
        const char* net;
        const char* ob;
        const char* caption;
    };
    const Case cases[] = {
        {"M:\\XOTR\\", "OB", "  PC: Arbeitsplatz in Zuzezizavo"},
        {"m:\\xotr\\", "ms", "  PC: Arbeitsplatz in Zuzezizavo-MS"},
        {"T:\\XOTR\\", "T:\\XOTR\\MS\\", "  PC: Hauptrechner in Zuzezizavo-MS"},
        {"M:\\XOTR\\", "DU", "  PC: Nebenrechner in Zidudodo"},
        {"T:\\XOTR\\", "T:\\XOTR\\DU\\", "  PC: Hauptrechner in Zidudodo"},
        {"M:\\XOTR\\", "EXTRA", "  PC: Nebenrechner in Darar"},
        {"T:\\XOTR\\", "T:\\XOTR\\E\\", "  PC: Hauptrechner in Darar"},
        {"M:\\XOTR\\", "GE", "  PC: Nebenrechner in Vadiriruzezov"},
        {"T:\\XOTR\\", "t:\\xotr\\ge\\", "  PC: Hauptrechner in Vadiriruzezov"},
        {"M:\\XOTR\\", "HE", "  PC: Nebenrechner in Duror"},
        {"T:\\XOTR\\", "T:\\XOTR\\HE\\", "  PC: Hauptrechner in Duror"},
        {"M:\\XOTR\\", "DO", "  PC: Nebenrechner in Zadazavi"},
        {"T:\\XOTR\\", "T:\\XOTR\\DO\\", "  PC: Hauptrechner in Zadazavi"},
        {"M:\\XOTR\\", "LT", "  PC: LapTop"},
        {"T:\\XOTR\\", "OB", "ACHTUNG: Konfig mit <7-1>!"},
        {"C:\\XOTR\\", "T:\\XOTR\\MS\\", "ACHTUNG: Konfig mit <7-1>!"},
        {"", "", "ACHTUNG: Konfig mit <7-1>!"},
    };
    for (const Case& c : cases) {
        const std::string got = workstationCaption(c.net, c.ob);
        EXPECT_EQ(got.size(), 40u);
        EXPECT_EQ(got, padR(c.caption, 40)) << c.net << " " << c.ob;
    }
}

}  // namespace
}  // namespace qvrx::starttest

namespace qvrx::starttest {
namespace {

// A program that releases every variable (as the text-mode programs end) and then switches
// the printer off: the next pass draws the header again with a blank caption row, and the
// switch sends nothing to the port.
TEST_F(MainTest, MenuPassAfterAProgramReleasedEverything) {
    const std::filesystem::path spool = driveC() / "spool";
    std::filesystem::create_directories(spool);
    print::setPortRoute("LPT1", print::PortRoute::spool(spool));
    int released = 0;
    routines::add("DRMENUF", [&](Args&) {
        vars::releaseAll();
        DRUCKER_AUS();
        ++released;
        return Value();
    });
    std::vector<std::string> before, after;
    answerDialog("l", false, [&] {
        atWait([&] {
            for (int r = 0; r < 6; ++r) before.push_back(row(r));
            keys("2");
            atWait([&] {
                for (int r = 0; r < 6; ++r) after.push_back(row(r));
                keys("!j");
            });
        });
    });
    MAIN();
    print::clearPortRoutes();
    ASSERT_EQ(released, 1);
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(before[5].substr(0, 40), workstationCaption("C:\\XOTR\\", "T:\\XOTR\\MS\\"));
    EXPECT_EQ(after[5].substr(0, 40), std::string(40, ' '));
    for (int r = 0; r < 5; ++r) EXPECT_EQ(after[r].substr(0, 40), before[r].substr(0, 40)) << r;
    EXPECT_EQ(after[5].substr(40), before[5].substr(40));
    EXPECT_TRUE(std::filesystem::is_empty(spool));
    // The start-up variables survive the release.
    EXPECT_EQ(session().cPCName.get(), "EMPFANG");
}

// The left-hand header reads the same on every pass, whether the main menu or a sub-menu draws
// it: street in row 3, postal code and town in row 4. The sub-menu's picture of the main menu
// stands one row higher than the menu itself (no end item) and names item 7 after menu 1.
TEST_F(MainTest, HeaderAddressRowsAlikeInMainMenuAndSubMenu) {
    std::vector<std::string> first, sub, again;
    const auto grab = [this](std::vector<std::string>& into) {
        for (int r = 0; r < 25; ++r) into.push_back(row(r));
    };
    answerDialog("l", false, [&] {
        atWait([&] {
            grab(first);
            keys("1");
            atWait([&] {
                grab(sub);
                keys("!");
                atWait([&] {
                    grab(again);
                    keys("!j");
                });
            });
        });
    });
    MAIN();
    ASSERT_EQ(first.size(), 25u);
    ASSERT_EQ(sub.size(), 25u);
    ASSERT_EQ(again.size(), 25u);
    ASSERT_NE(sub[6].find("[   1  Verwalten der Daten   ]"), std::string::npos) << sub[6];
    const std::string street = "           Am Ruhehain 7" + std::string(16, ' ');
    const std::string town = "             46325 Zuzezizavo" + std::string(11, ' ');
    const std::vector<std::string>* passes[] = {&first, &sub, &again};
    for (const auto* pass : passes) {
        EXPECT_EQ((*pass)[3].substr(0, 40), street);
        EXPECT_EQ((*pass)[4].substr(0, 40), town);
    }
    // The menu's items from row 9, the picture's from row 8; item 7 per state.
    EXPECT_EQ(first[9].substr(6, 22), "1  Verwalten der Daten");
    EXPECT_EQ(sub[8].substr(6, 22), "1  Verwalten der Daten");
    EXPECT_EQ(first[15].substr(6, 23), "7  Programm/Datenpflege");
    EXPECT_EQ(sub[14].substr(6, 16), "7  Archivierung ");
    EXPECT_EQ(again[15].substr(6, 23), "7  Programm/Datenpflege");
}

// Behind the start dialog the console shows the banner and nothing else: no piece of the menu's
// frame (the currency and working-mode marker) stands beside the dialog.
TEST_F(MainTest, TheConsoleBehindTheStartDialogShowsOnlyTheBanner) {
    std::vector<std::string> behind;
    gui::script::run([&] {
        for (int r = 0; r < 25; ++r) behind.push_back(row(r));
    });
    answerDialog("l", false, [&] { keys("!j"); });
    MAIN();
    ASSERT_EQ(behind.size(), 25u);
    for (int r = 0; r < 24; ++r) EXPECT_EQ(behind[std::size_t(r)], std::string(80, ' ')) << r;
    EXPECT_EQ(behind[24], std::string(18, ' ') + padR(kStartBanner, 62));
}

// The appointments of the coming days are shown once at every start.
TEST_F(MainTest, StartShowsTheAppointmentsAhead) {
    EUROV();
    table::areas().select(50);
    DBAUFMACHEN("term", "xterm", "S");
    table::Table* t = table::areas().table();
    ASSERT_TRUE(t->appendBlank());
    t->put("DATUM", Value(addDays(testDay(), 3)));
    t->put("TX", Value("Beisetzung Waldfriedhof"));
    t->commit();
    t->unlockAll();
    table::areas().closeAll();
    std::vector<std::string> shown;
    answerDialog("l", false, [&] {
        atWait([&] {
            for (int r = 0; r < 25; ++r) shown.push_back(row(r));
        });
        term::input().postKey(term::gkey::Enter);
        keys("!j");
    });
    MAIN();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[7].substr(21, 23), "Beisetzung Waldfriedhof");
}

}  // namespace
}  // namespace qvrx::starttest

namespace qvrx::starttest {
namespace {

// Ctrl held at start can also be given through the environment.
TEST_F(MainTest, CtrlHeldFromTheEnvironment) {
    at(9, 0, 0);
    ::setenv("QVRX_CTRL_HELD", "1", 1);
    term::input().captureStartState();
    ::unsetenv("QVRX_CTRL_HELD");
    answerDialog("l", false, [&] { keys("!j"); });
    MAIN();
    EXPECT_EQ(checkRunCalls.size(), 1u);
}

}  // namespace
}  // namespace qvrx::starttest
