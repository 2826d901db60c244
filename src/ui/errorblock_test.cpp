// The error handler: message text, the two answers, the log record.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "data/data_testhelper.h"
#include "data/schema.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "ui/errorblock.h"

namespace qvrx {
namespace {

// Raises errors through the installed handler and checks its three results: the box, the answer
// given back and the record in AK_F_LOG. The fixture puts a recorder in front of the message box,
// which notes the request and passes it on, so that an answer queued in the script beforehand
// still decides. Tests that expect a record, or expect none, create the log table first and open
// it afresh afterwards, because the handler closes the thread's tables when it does not go on.
// Handler and recorder are global, so the previous ones are put back after a test.
class ErrorBlockTest : public testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        gui::ensureApplication();
        term::input().setInteractive(false);
        term::input().clear();
        gui::script::clear();
        std::filesystem::create_directories(xotr());
        // The handler opens AK_F_LOG by its bare name, so the default directory decides where the
        // log is looked for.
        os::setDefaultDirectory("C:\\XOTR\\");
        // Ends up in the log record's "Datenverzeichnis" line; without it that line would have no
        // path.
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        vars::setPublic("CRLF", Value("\r\n"));
        // A number set here goes before the settings field, so the service line of the message
        // does not depend on the settings.
        setServiceTelefon("0800 123456");
        // Has to be read before the handler is installed, or TearDown would put back the handler
        // itself.
        previousBlock_ = errorBlock();
        installFehlerBehandlung();
        // Sits in front of the real box and returns its answer unchanged; boxes_ adds up over a
        // whole test, while last_ holds just the latest request.
        previousBox_ = setFehlerBox([this](const gui::MessageBoxRequest& r) {
            ++boxes_;
            last_ = r;
            return gui::messageBox(r);
        });
    }
    void TearDown() override {
        // The recorder refers to this fixture object, so it must be out of the global place before
        // the object is destroyed.
        setFehlerBox(previousBox_);
        setErrorBlock(previousBlock_);
        gui::script::clear();
        DriveCTest::TearDown();
    }
    // The log table as the installation creates it.
    void createLog() {
        table::Table::create(xotr() / "AK_F_LOG.dbf", data::tableStructure("AK_F_LOG"));
    }
    void createData() {
        table::Table::create(xotr() / "daten.dbf", table::Structure{{"NAME", 'C', 10, 0}});
    }
    // A second alias for daten.dbf, needed where the same file is open in two work areas at once.
    static table::UseOptions zwei() {
        table::UseOptions o;
        o.alias = "ZWEI";
        return o;
    }
    // An error that may be repeated, so errorOffer yields Retry; tests change single fields of the
    // copy. The thread number 3 is made up and shows that the message takes it from the error, not
    // from the running thread.
    static ErrorInfo anError() {
        ErrorInfo e;
        e.description = "Datei nicht gefunden";
        e.operation = "DBUSEAREA";
        e.genCode = gen::Open;
        e.severity = Severity::Error;
        e.canRetry = true;
        e.threadId = 3;
        e.filename = "C:\\XOTR\\BEST.DBF";
        e.callChain = {"DBAUFMACHEN(120)", "BESTATTUNG(45)", "MAIN(7)"};
        return e;
    }
    int boxes_ = 0;
    gui::MessageBoxRequest last_;

private:
    ErrorBlock previousBlock_;
    FehlerBox previousBox_;
};

TEST_F(ErrorBlockTest, MessageLinesInOrder) {
    // The call chain is listed innermost routine first, and the offer comes before the service
    // line.
    const std::string expected =
        "Fehlerart: Datei nicht gefunden\r\nin Operation: DBUSEAREA\r\nin Thread: 3\r\n"
        "Datei: C:\\XOTR\\BEST.DBF\r\naufgerufen von:\r\nDBAUFMACHEN(120)\r\nBESTATTUNG(45)\r\nMAIN(7)\r\n"
        "Wiederholen mit <JA>, Datenretten + Ende mit <NEIN>\r\n(Service-Telefon: 0800 123456)";
    EXPECT_EQ(fehlerText(anError()), expected);
}

TEST_F(ErrorBlockTest, NoFileLineWithoutFileNameAndNamelessLevelsLeftOut) {
    ErrorInfo e = anError();
    e.filename.clear();
    // INNER has no line number and is listed as INNER(0). The empty level gives no line of its
    // own, though it still counts towards the limit of twelve.
    e.callChain = {"INNER", "", "OUTER(9)"};
    const std::string text = fehlerText(e);
    EXPECT_EQ(text.find("Datei: "), std::string::npos);
    EXPECT_NE(text.find("aufgerufen von:\r\nINNER(0)\r\nOUTER(9)\r\nWiederholen"), std::string::npos) << text;
}

TEST_F(ErrorBlockTest, DeepChainListsTwelveLevels) {
    ErrorInfo e = anError();
    e.callChain.clear();
    // Twenty levels R1(1) to R20(20): the handler's loop stops when its counter reaches 13, so R12
    // is the last one listed.
    for (int i = 1; i <= 20; ++i) e.callChain.push_back("R" + std::to_string(i) + "(" + std::to_string(i) + ")");
    const std::string text = fehlerText(e);
    EXPECT_NE(text.find("\r\nR12(12)\r\n"), std::string::npos);
    EXPECT_EQ(text.find("R13("), std::string::npos);
}

TEST_F(ErrorBlockTest, WarningPassesWithoutBoxOrLog) {
    // The empty log table is there so that the record count of 0 proves something; without a table
    // no record could be written anyway.
    createLog();
    ErrorInfo e = anError();
    e.severity = Severity::Warning;
    EXPECT_EQ(raiseError(e), ErrorAction::Default);
    EXPECT_EQ(boxes_, 0);
    auto log = table::Table::open(xotr() / "AK_F_LOG.dbf");
    EXPECT_EQ(log->lastRec(), 0u);
}

// Yes returns from the handler before the tables are closed and the log is written, so the failed
// operation can be repeated on tables that are still open.
TEST_F(ErrorBlockTest, YesRetriesAndWritesNothing) {
    createLog();
    createData();
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("daten"));
    gui::script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(raiseError(anError()), ErrorAction::Retry);
    EXPECT_EQ(boxes_, 1);
    EXPECT_EQ(last_.title, "Ein Fehler ist aufgetreten!");
    EXPECT_EQ(last_.buttons, gui::mb::YesNo);
    EXPECT_EQ(last_.icon, gui::mb::Information);
    // Button 2 is No, so pressing Enter without reading saves the data and does not repeat the
    // operation.
    EXPECT_EQ(last_.defaultButton, 2);
    EXPECT_EQ(last_.owner, nullptr);
    EXPECT_TRUE(table::areas().used(1)) << "Yes leaves the tables open";
    auto log = table::Table::open(xotr() / "AK_F_LOG.dbf");
    EXPECT_EQ(log->lastRec(), 0u);
}

// canRetry is looked at first and canDefault after it, so the same Yes means Default here and
// Retry where a repeat is allowed.
TEST_F(ErrorBlockTest, YesOnAnErrorThatCannotRetryGoesOnWithTheDefault) {
    ErrorInfo e = anError();
    e.canRetry = false;
    e.canDefault = true;
    gui::script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(raiseError(e), ErrorAction::Default);
}

TEST_F(ErrorBlockTest, EnterAnswersNoClosesTablesLogsAndEndsTheProgram) {
    createLog();
    createData();
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("daten"));
    table::areas().select(5);
    // Two areas are in use so that the later checks show every table being closed and not just the
    // selected one.
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\daten", zwei()));
    // Enter takes the default button, which is No here, and so leads into closing, logging and
    // breaking off.
    gui::script::answerMessageBox(gui::script::PressEnter);

    // While this object lives, endProgram ends in a ProgramEnded exception that the test can
    // catch, and the call is counted.
    os::ProgramEndCapture capture;
    // Stands in for the program's last step: the handler answers Break, the error reaches the
    // recovery point, and this ends the program.
    auto previous = setUnhandledErrorHandler([](const ErrorInfo&) { os::endProgram(1); });
    bool ended = false;
    try {
        runAtRecoveryPoint([] { raiseError(anError()); });
    } catch (const os::ProgramEnded&) {
        ended = true;
    }
    setUnhandledErrorHandler(previous);
    EXPECT_TRUE(ended);
    EXPECT_EQ(capture.calls(), 1);
    EXPECT_FALSE(table::areas().used(1));
    EXPECT_FALSE(table::areas().used(5));

    auto log = table::Table::open(xotr() / "AK_F_LOG.dbf");
    ASSERT_EQ(log->lastRec(), 1u);
    log->goTo(1);
    // Date and time come from the test clock, which stands at 14.03.2024, 10:00:00.
    EXPECT_EQ(log->get("DATUM").date(), makeDate(2024, 3, 14));
    EXPECT_EQ(log->get("ZEIT").str(), "10:00:00");
    const std::string text = log->get("LOGTEXT").str();
    // A prefix check that stops before the thread number, which depends on the run and is compared
    // separately below.
    EXPECT_EQ(text.rfind("14.03.2024\r\n10:00:00\r\n" + fehlerText(anError()) + "\r\nDatenverzeichnis: C:\\XOTR\\\r\nThread: ", 0),
              0u)
        << text;
    // The slash matters: the message itself contains "in Thread: 3", and only the log's own line
    // has a slash after the number.
    EXPECT_NE(text.find("Thread: " + std::to_string(currentThreadNumber()) + "/"), std::string::npos);
    // Appending the record took a lock on it; closing the log's work area must have let it go.
    EXPECT_FALSE(log->isLocked(1));
}

// The writing runs as a guarded step, so a missing log loses only the record. The handler still
// answers Break, which raiseError turns into a RuntimeError here, as no recovery point lies
// between.
TEST_F(ErrorBlockTest, MissingLogTableStillBreaksOffWithoutCreatingIt) {
    gui::script::answerMessageBox(gui::mb::ResNo);
    EXPECT_THROW(raiseError(anError()), RuntimeError);
    EXPECT_FALSE(std::filesystem::exists(xotr() / "AK_F_LOG.dbf"));
    // Both spellings are checked because the host's file system may tell upper from lower case.
    EXPECT_FALSE(std::filesystem::exists(xotr() / "AK_F_LOG.DBF"));
}

// What the box offers follows from what the error allows; the text says so in its last lines.
TEST_F(ErrorBlockTest, TheBoxOffersOnlyWhatCanHappen) {
    struct Case {
        bool canRetry, canDefault;
        int buttons;
        const char* line;
    };
    const Case cases[] = {
        {true, false, gui::mb::YesNo, "\r\nWiederholen mit <JA>, Datenretten + Ende mit <NEIN>\r\n"},
        {false, true, gui::mb::YesNo, "\r\nWeitermachen mit <JA>, Datenretten + Ende mit <NEIN>\r\n"},
        {false, false, gui::mb::Ok, "\r\nDas Programm wird beendet: Datenretten + Ende mit <OK>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ErrorInfo e = anError();
        e.canRetry = c.canRetry;
        e.canDefault = c.canDefault;
        // The answer has to be a button the box really has: OK where nothing can be repeated or
        // passed over, Yes in the other cases.
        gui::script::answerMessageBox(c.buttons == gui::mb::Ok ? gui::mb::ResOk : gui::mb::ResYes);
        boxes_ = 0;
        // Only the third case throws, since its OK means Break; Yes in the first two lets
        // raiseError return normally.
        try {
            raiseError(e);
        } catch (const RuntimeError&) {
        }
        ASSERT_EQ(boxes_, 1);
        EXPECT_EQ(last_.buttons, c.buttons);
        // The line breaks at both ends show that the offer is a line of its own, with the service
        // line still following.
        EXPECT_NE(last_.text.find(c.line), std::string::npos) << last_.text;
    }
}

// An error that can neither be repeated nor passed over (a damaged table, say): the only answer
// logs the error and ends the program; before, "Ja" ended it at once without a word or a record.
TEST_F(ErrorBlockTest, AnErrorThatAllowsNothingIsLoggedAndEndsTheProgram) {
    createLog();
    ErrorInfo e = anError();
    e.canRetry = false;
    e.canDefault = false;
    // OK is the only button here, so Enter leads to the same closing and logging as No in a Yes/No
    // box.
    gui::script::answerMessageBox(gui::script::PressEnter);
    os::ProgramEndCapture capture;
    auto previous = setUnhandledErrorHandler([](const ErrorInfo&) { os::endProgram(1); });
    bool ended = false;
    try {
        runAtRecoveryPoint([&] { raiseError(e); });
    } catch (const os::ProgramEnded&) {
        ended = true;
    }
    setUnhandledErrorHandler(previous);
    EXPECT_TRUE(ended);
    EXPECT_EQ(boxes_, 1);
    auto log = table::Table::open(xotr() / "AK_F_LOG.dbf");
    ASSERT_EQ(log->lastRec(), 1u);
    log->goTo(1);
    // The log keeps the message as the clerk saw it, including the line with the offer.
    EXPECT_NE(log->get("LOGTEXT").str().find("Das Programm wird beendet"), std::string::npos);
}

// An error inside a write step (a damaged index met while a save writes, say): no box waits for
// the clerk while the step holds its records, nothing is offered that would go on inside it; the
// step is taken back whole, and then the clerk reads the error and its log record is written, so
// that the record is not taken back with the step.
TEST_F(ErrorBlockTest, AnErrorInsideAWriteStepIsToldOnceTheStepIsTakenBackAndItsRecordStands) {
    createLog();
    createData();
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("daten"));
    table::Table& daten = *table::areas().table(1);
    bool boxInsideStep = false;
    // Replaces the fixture's recorder and answers OK itself, so that it can note whether a step is
    // still active at the moment of asking. TearDown takes it out again, which matters because it
    // refers to locals of this test.
    setFehlerBox([&](const gui::MessageBoxRequest& r) {
        ++boxes_;
        last_ = r;
        boxInsideStep = boxInsideStep || table::WriteStep::active();
        return gui::mb::ResOk;
    });
    // Runs the step with the program's handler as its error block and returns the error that broke
    // it off; an empty result would mean that the step went through.
    std::optional<ErrorInfo> broke = guardedStep(
        [&] {
            table::WriteStep step(xotr(), "Daten speichern");
            daten.appendBlank();
            daten.put("NAME", Value("halb"));
            // Writes the record to the table, yet it stays subject to the step, which has not been
            // committed.
            daten.commit();
            // The handler clears both permissions on its copy of the error, hands the box and the
            // log record over for later and answers Break. The call therefore throws, and
            // step.commit() is not reached.
            raiseError(anError());  // may be repeated: not offered inside the step
            step.commit();
        },
        errorBlock());
    ASSERT_TRUE(broke);
    EXPECT_EQ(boxes_, 1);
    EXPECT_FALSE(boxInsideStep);
    EXPECT_EQ(last_.buttons, gui::mb::Ok);
    EXPECT_NE(last_.text.find("Das Programm wird beendet: Datenretten + Ende mit <OK>"), std::string::npos) << last_.text;
    // Nothing of the step stands; the error's record does.
    auto data = table::Table::open(xotr() / "daten.dbf");
    // Counts records that are not deleted rather than relying on lastRec(), since an appended
    // record that was taken back may remain in the file as a deleted one.
    std::size_t live = 0;
    for (std::uint32_t r = 1; r <= data->lastRec(); ++r) {
        data->goTo(r);
        live += data->deleted() ? 0 : 1;
    }
    EXPECT_EQ(live, 0u);
    auto log = table::Table::open(xotr() / "AK_F_LOG.dbf");
    ASSERT_EQ(log->lastRec(), 1u);
    log->goTo(1);
    EXPECT_FALSE(log->deleted());
    EXPECT_NE(log->get("LOGTEXT").str().find("Fehlerart: Datei nicht gefunden"), std::string::npos);
}

// The service line comes from the settings field and is left out when there is no number; the
// file is named by its drive, never by the host's folder.
TEST_F(ErrorBlockTest, ServiceLineOnlyWithANumberAndTheFileByItsDrive) {
    // Removes the number set by the fixture, so serviceTelefon() falls back to the settings field,
    // which is emptied next.
    setServiceTelefon(std::nullopt);
    settings().cServiceTel.set(std::string());
    ErrorInfo e = anError();
    // A path of the host this time; the message must turn it back into the drive form, and the
    // driveC() check shows that no part of the host's folder is left.
    e.filename = (xotr() / "BEST.DBF").string();
    std::string text = fehlerText(e);
    EXPECT_EQ(text.find("Service-Telefon"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nDatei: C:\\XOTR\\BEST.DBF\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(driveC().string()), std::string::npos) << text;
    settings().cServiceTel.set(std::string("0201 4711"));
    text = fehlerText(e);
    // Checked with ends_with because the service line, when there is one, closes the message.
    EXPECT_TRUE(text.ends_with("\r\n(Service-Telefon: 0201 4711)")) << text;
    // A file on no drive is named by its file name alone.
    e.filename = "/somewhere/else/DATEN.DBF";
    EXPECT_NE(fehlerText(e).find("\r\nDatei: DATEN.DBF\r\n"), std::string::npos);
    // The settings are shared by the whole program and SetUp does not reset this field, so the
    // number is cleared for later tests.
    settings().cServiceTel.set(std::string());
}

}  // namespace
}  // namespace qvrx
