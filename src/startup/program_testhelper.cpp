/*
 * Builds and takes down the surroundings in which the start-up tests run the program without a
 * user. The tests queue everything in advance: the dialog's answer through the GUI script, and
 * keys and callbacks through the terminal's input queue. The program then consumes these in order
 * while it runs. Two registered routines only record their calls in the fixture, where the tests
 * read them afterwards.
 */
#include "startup/program_testhelper.h"

#include "data/dataservices.h"
#include "data/install.h"
#include "exchange/startup.h"
#include "maintenance/routines.h"
#include "menus/menuroutines.h"
#include "output/outputroutines.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/part.h"
#include "platform/gui/script.h"
#include "platform/os/identity.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "platform/term/routines.h"
#include "startup/mainproc.h"
#include "startup/routines.h"
#include "startup/startdialog.h"
#include "state/session.h"
#include "state/settings.h"
#include "state/spine.h"
#include "ui/helpers.h"

namespace qvrx::starttest {

void StartFixture::SetUp() {
    DriveCTest::SetUp();
    gui::ensureApplication();
    gui::desktop().overrideSize({1024, 768});
    prevScreen = term::setAppScreen(&scr);
    term::input().clear();
    term::input().setInteractive(false);
    term::input().setCtrlHeldAtStart(false);
    term::input().setScriptedModifiers(0);
    term::keyboard().reset();
    term::console().reset();
    gui::script::clear();
    prevBlock = errorBlock();
    os::setComputerName("EMPFANG");
    os::setUserName("anna");
    setDesktopWidthForSettings(1024);
    // Ten o'clock lies after half past eight, so without Ctrl the start does not offer the check
    // run unless a test sets an earlier time. The clock is faked before the installation is
    // created, which therefore already sees the test date.
    at(10, 0, 0);
    data::createInstallation();
    expr::install();
    // Every routine the program registers: the start-up's own and those of the folders below it.
    term::registerConsoleRoutines();
    registerSpineRoutines();
    registerDataServiceRoutines();
    registerOutputRoutines();
    registerMenuRoutines();
    registerUiRoutines();
    registerMaintenanceRoutines();
    registerExchangeRoutines();
    registerStartupRoutines();
    // Added after the registrations above, so none of them can put another routine under this name
    // later. It notes the selected area and the open ones among 1 to 10 at the moment of the call,
    // because the program closes the form's tables again before the menu.
    routines::add("BEST4P", [this](Args& a) {
        FormCall c;
        c.title = a[0].strOr();
        c.selected = table::areas().selected();
        for (int i = 1; i <= 10; ++i)
            if (table::areas().used(i)) c.openAreas.push_back(i);
        const auto nr = vars::find("cPCNr");
        c.cPCNr = nr && nr->isString() ? nr->str() : std::string();
        formCalls.push_back(c);
        return Value();
    });
    routines::add("INEUX", [this](Args& a) {
        // A call without an argument is kept as an empty Value, so the vector's size still counts
        // every call.
        checkRunCalls.push_back(a.size() > 0 ? a[0] : Value());
        return Value();
    });
    routines::setNotAvailableHook([this](const std::string& m) { notAvailable.push_back(m); });
}

void StartFixture::TearDown() {
    // The background index run has to be over before the tables are closed and the clock and drive
    // it works with are taken away.
    joinBestIndex();
    // The hook holds a pointer to this fixture, which is gone after the test.
    routines::setNotAvailableHook({});
    table::areas().closeAll();
    table::sets::setDeletedHidden(false);
    setErrorBlock(prevBlock);
    gui::script::clear();
    term::console().reset();
    term::keyboard().reset();
    term::input().clear();
    term::input().setCtrlHeldAtStart(false);
    term::setAppScreen(prevScreen);
    unbindSession();
    os::setComputerName(std::nullopt);
    os::setUserName(std::nullopt);
    setDesktopWidthForSettings(0);
    clock::useRealClock();
    DriveCTest::TearDown();
}

Date StartFixture::testDay() { return makeDate(2026, 3, 17); }

void StartFixture::at(int h, int m, int s) {
    // The time of day is passed in hundredths of a second: 8:29:59 is 30599 seconds and gives
    // 3059900, and 8:30:00 gives 3060000.
    clock::setFake(testDay(), (std::int64_t(h) * 3600 + m * 60 + s) * 100);
}

void StartFixture::keys(const std::string& text) { term::input().postText(text); }

void StartFixture::answerDialog(const std::string& answer, bool button, std::function<void()> after) {
    gui::script::run([answer, button, after] {
        if (button) {
            // With a button, only "l" picks the local one; any other answer clicks the network
            // button.
            const std::string caption = answer == "l" ? kLocalButton : kNetworkButton;
            std::string plain;
            // The caption is searched without its "~" marks.
            for (char c : caption)
                if (c != '~') plain += c;
            gui::postEvent(gui::ev::Activate, {}, {}, gui::script::find(plain));
        } else {
            term::input().postText(answer);
        }
        // Runs inside the script step, once the answer is queued. Keys posted by the callback
        // therefore stand behind the answer and reach the menu instead of the dialog.
        if (after) after();
    });
}

// The callback travels as an event in the same queue as the keys, so it runs only after the keys
// posted before it are taken. A callback can queue further keys and another atWait(), which is how
// a test looks at one screen after the other.
void StartFixture::atWait(std::function<void()> f) {
    term::Event e;
    e.code = term::ev::Call;
    e.call = std::move(f);
    term::input().post(std::move(e));
}

}  // namespace qvrx::starttest
