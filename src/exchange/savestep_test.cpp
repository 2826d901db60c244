// A tracked save beside another workstation that holds the exchange's files. A routine's save
// waits for them before its step, with the box "… wird jetzt gerade transferiert! In 5 Sekunden OK
// klicken!", and then stores and sends; a file held again once the step has written is waited for
// a bounded while without a question, and then the step gives up: everything it wrote is taken
// back, the case is free at once for a third workstation, and the give-up is an ordinary outcome
// told where the routine was called - the program goes on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/opener.h"
#include "data/opener_detail.h"
#include "data/stepwait.h"
#include "data/catalogue.h"
#include "exchange/deletions.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/os/drives.h"
#include "platform/os/identity.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/session.h"

namespace qvrx {
namespace {

class SaveBesideHeldFilesTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        kase = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("Meier")}});
        // A first save, so that the transfer table and the change log stand.
        use(1, "best");
        saveLikeForm(1, kase, {{"VORNAME", Value("Eva")}});
        table::areas().closeAll();
        previousTeller = data::setGaveUpTeller([this](const std::string& text) { told.push_back(text); });
        previousNotice = data::setStepWaitNotice([this](const std::string& text) {
            if (!text.empty()) waitNotices.push_back(text);
        });
    }
    void TearDown() override {
        intake.reset();
        data::setStepWaitNotice(previousNotice);
        data::setGaveUpTeller(previousTeller);
        ExchangeTest::TearDown();
    }

    // Another workstation (a process of its own from the start, as a workstation is) that, on a
    // word, holds the cases' transfer table open inside a step of its own, as an intake handing
    // over what it applied does, until the test lets it go. One that waits for `kase` begins its
    // step on a first word (begin) and holds the table on the next; then it waits for the case
    // inside that step (SATZSPERREN, the bounded wait), writes its name and commits.
    class Intake {
    public:
        explicit Intake(std::uint32_t kase = 0, std::string held = "C:\\XOTR\\tbest") {
            if (::pipe(word_) != 0 || ::pipe(ready_) != 0) return;
            pid_ = ::fork();
            if (pid_ != 0) {
                ::close(word_[0]);
                ::close(ready_[1]);
                word_[0] = ready_[1] = -1;
                return;
            }
            ::close(word_[1]);
            ::close(ready_[0]);
            char b = 0;
            if (::read(word_[0], &b, 1) != 1) ::_exit(0);
            os::setComputerName("PLATZ-41");
            session().cPCName.set(std::string("PLATZ-41"));
            {
                table::WriteStep step(os::resolvePath("C:\\XOTR\\"), "Übernahme");
                if (kase) {
                    b = 'b';
                    if (::write(ready_[1], &b, 1) != 1 || ::read(word_[0], &b, 1) != 1) ::_exit(0);
                }
                auto holding = table::Table::open(table::resolveTableName(held, ".dbf"), table::OpenMode::Shared);
                b = holding ? 'x' : 'e';
                [[maybe_unused]] auto w = ::write(ready_[1], &b, 1);
                if (kase) {
                    try {
                        // The wait's pauses last as long as in the program.
                        opener_detail::setPauseObserver(
                            [](std::int64_t hundredths) { ::usleep(useconds_t(hundredths) * 10000); });
                        table::areas().select(1);
                        if (!table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared})) ::_exit(1);
                        table::Table& cases = *table::areas().table(1);
                        cases.goTo(kase);
                        SATZSPERREN();
                        cases.put("NAME", Value(std::string("Übernahme")));
                        cases.commit();
                        step.commit();
                        cases.unlockAll();
                    } catch (...) {
                    }
                }
                [[maybe_unused]] auto r = ::read(word_[0], &b, 1);
            }
            ::_exit(0);
        }
        ~Intake() { letGo(); }
        Intake(const Intake&) = delete;
        Intake& operator=(const Intake&) = delete;
        // Begins the step of one that waits for the case; true once it has.
        bool begin() {
            char b = 1;
            return ::write(word_[1], &b, 1) == 1 && ::read(ready_[0], &b, 1) == 1 && b == 'b';
        }
        // Holds the table; true once it does.
        bool hold() {
            char b = 1;
            return ::write(word_[1], &b, 1) == 1 && ::read(ready_[0], &b, 1) == 1 && b == 'x';
        }
        void letGo() {
            if (pid_ <= 0) return;
            for (int fd : {word_[1], ready_[0]}) ::close(fd);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }

    private:
        int word_[2] = {-1, -1}, ready_[2] = {-1, -1};
        pid_t pid_ = 0;
    };

    // The routines that write a case and send it in one step.
    struct Routine {
        const char* name;
        std::function<std::unique_ptr<table::WriteStep>()> begin;
    };
    static std::vector<Routine> routines() {
        return {{"a case field left (the record's save)", [] { return exchange::beginRecordSave(1, "B"); }},
                {"a routine's step (a print recording its totals)",
                 [] { return exchange::beginDataStep("Rechnung 123456 drucken"); }}};
    }
    // The routine: the case's name written, then its send.
    void save(const Routine& r, const std::function<void()>& afterWrite = {}) {
        table::Table& cases = use(1, "best");
        cases.goTo(kase);
        const Value before = SATZGET(1, kase);
        auto step = r.begin();
        ASSERT_TRUE(cases.lock(kase));
        cases.goTo(kase);
        cases.put("NAME", Value(std::string("Neu")));
        cases.commit();
        if (afterWrite) afterWrite();
        TRCKNG(1, kase, before, "B");
        step->commit();
        cases.unlockAll();
    }

    // The routine `r` called by name while another workstation holds `held` from just after the
    // case was written: waited for a bounded while with its notice and its bound, never with a box
    // (one would let the holder go), and the give-up told once, by the caller. The text told.
    std::string givenUpBesideHeld(const Routine& r, const std::string& held) {
        told.clear();
        waitNotices.clear();
        notices.clear();
        intake = std::make_unique<Intake>(0, held);
        exchange::ExchangeUi box;
        box.notice = [this](const std::string& t) {
            notices.push_back(t);
            intake.reset();
        };
        exchange::ExchangeUiScope boxes(box);
        routines::add("SPEICHERNTEST", [&](Args&) {
            save(r, [this] { ASSERT_TRUE(intake->hold()); });
            return Value(true);
        });
        const Value result = routines::call("SPEICHERNTEST");
        intake.reset();
        table::areas().closeAll();
        EXPECT_TRUE(result.isNil());
        EXPECT_TRUE(notices.empty()) << notices.front();
        EXPECT_FALSE(waitNotices.empty());
        if (!waitNotices.empty())
            EXPECT_NE(waitNotices.front().find("(höchstens 20 Sekunden)"), std::string::npos) << waitNotices.front();
        EXPECT_EQ(told.size(), 1u);
        return told.empty() ? std::string() : told.front();
    }

    std::uint32_t kase = 0;
    std::unique_ptr<Intake> intake;
    std::vector<std::string> told, waitNotices;
    data::GaveUpTeller previousTeller;
    data::StepWaitNotice previousNotice;
};

// An ordinary save while the intake holds the transfer table: the box before the step, as
// before; once the holder lets go, the case is stored and sent, and nothing was given up.
TEST_F(SaveBesideHeldFilesTest, AnOrdinarySaveWaitsWithItsBoxBeforeItsStepThenStoresAndSends) {
    for (const Routine& r : routines()) {
        SCOPED_TRACE(r.name);
        const std::uint32_t sent = recordCount("C:\\XOTR\\tbest.dbf");
        intake = std::make_unique<Intake>();
        ASSERT_TRUE(intake->hold());
        notices.clear();
        exchange::ExchangeUi box;
        box.notice = [this](const std::string& t) {
            notices.push_back(t);
            intake.reset();  // the intake is done
        };
        exchange::ExchangeUiScope boxes(box);
        save(r);
        table::areas().closeAll();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front(), "Ein anderer Auftrag wird jetzt gerade transferiert!\r\nIn 5 Sekunden OK klicken!");
        EXPECT_TRUE(told.empty());
        EXPECT_TRUE(waitNotices.empty());
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\best", kase, "NAME").str()), "Neu");
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest.dbf"), sent + 3);
        // The name as before, for the next routine's save to change.
        auto cases = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Exclusive);
        cases->goTo(kase);
        cases->put("NAME", Value(std::string("Meier")));
        cases->close();
    }
}

// The transfer table held again after the step wrote the case: a bounded wait with its notice (no
// box, no question), then the give-up: the case as before, nothing sent, the case free at once for
// a third workstation. Run as a routine called by name, the give-up is told there - naming the
// case and the workstation, not a file - and the caller goes on.
TEST_F(SaveBesideHeldFilesTest, AFileHeldAgainInsideTheStepGivesUpWholeAndTheCallerGoesOn) {
    for (const Routine& r : routines()) {
        SCOPED_TRACE(r.name);
        const std::uint32_t sent = recordCount("C:\\XOTR\\tbest.dbf");
        const std::string text = givenUpBesideHeld(r, "C:\\XOTR\\tbest");
        EXPECT_NE(text.find("Die Übertragungsdatei der Aufträge wird an Arbeitsplatz PLATZ-41 („Übernahme“) gehalten"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("der Auftrag 123456 wurde nicht gespeichert"), std::string::npos) << text;
        EXPECT_EQ(text.find("C:\\"), std::string::npos) << text;
        EXPECT_EQ(text.find("tbest"), std::string::npos) << text;
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\best", kase, "NAME").str()), "Meier");
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest.dbf"), sent);
        auto third = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared);
        ASSERT_TRUE(third);
        EXPECT_TRUE(third->lock(kase));
        auto transfer = table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Exclusive);
        EXPECT_TRUE(transfer);
    }
}

// A case held deleted (both names marked) is saved: inside the save's step it is asked whether
// its number was renumbered away, which reads the stamp store. Held meanwhile by another
// workstation, the store is waited for as every exchange file inside a step is - a bounded wait
// with its notice, no box - and then the step gives up: the case as it was, nothing sent.
TEST_F(SaveBesideHeldFilesTest, TheStampStoreHeldInsideTheSaveOfACaseHeldDeletedIsWaitedForWithoutABox) {
    {
        table::Table& cases = use(1, "best");
        cases.goTo(kase);
        ASSERT_TRUE(cases.lock(kase));
        for (const std::string_view name : exchange::kMarkedNames) cases.put(name, exchange::markedNameOf(cases.get(name)));
        cases.commit();
        cases.unlockAll();
        table::areas().closeAll();
    }
    const std::string markedName = rTrim(fieldOf("C:\\XOTR\\best", kase, "NAME").str());
    ASSERT_EQ(markedName.front(), '#');
    for (const Routine& r : routines()) {
        SCOPED_TRACE(r.name);
        const std::uint32_t sent = recordCount("C:\\XOTR\\tbest.dbf");
        const std::string text = givenUpBesideHeld(r, "C:\\XOTR\\" + std::string(data::stampStoreIndex().table));
        EXPECT_NE(text.find("davon wurde nichts gespeichert"), std::string::npos) << text;
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\best", kase, "NAME").str()), markedName);
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest.dbf"), sent);
    }
}

// The intake's step, begun before the save's, holds the transfer table and then waits for the case
// the save has written: the two wait for each other. The save's step, begun last, gives way at
// once — told why and what was not saved, with no 20 seconds waited — and is taken back whole; the
// intake gets the case and commits.
TEST_F(SaveBesideHeldFilesTest, ASaveAndAnIntakeWaitingForEachOtherTheSaveBegunLastGivesWayAtOnce) {
    // The waits' pauses last as long as in the program, here as at the intake.
    opener_detail::setPauseObserver([](std::int64_t hundredths) { ::usleep(useconds_t(hundredths) * 10000); });
    struct Restore {
        ~Restore() { opener_detail::setPauseObserver({}); }
    } restore;
    for (const Routine& r : routines()) {
        SCOPED_TRACE(r.name);
        const std::uint32_t sent = recordCount("C:\\XOTR\\tbest.dbf");
        told.clear();
        intake = std::make_unique<Intake>(kase);
        ASSERT_TRUE(intake->begin());
        routines::add("SPEICHERNTEST", [&](Args&) {
            save(r, [this] { ASSERT_TRUE(intake->hold()); });
            return Value(true);
        });
        const Value result = routines::call("SPEICHERNTEST");
        table::areas().closeAll();
        intake.reset();  // once its step is done
        EXPECT_TRUE(result.isNil());
        ASSERT_EQ(told.size(), 1u);
        const std::string& text = told.front();
        EXPECT_NE(text.find("Die Übertragungsdatei der Aufträge wird an Arbeitsplatz PLATZ-41 („Übernahme“) gehalten, und "
                            "der Arbeitsschritt dort wartet seinerseits auf diesen"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("der Auftrag 123456 wurde nicht gespeichert"), std::string::npos) << text;
        EXPECT_EQ(text.find("Sekunden"), std::string::npos) << text;
        // Nothing of the save stands; the intake's step does.
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\best", kase, "NAME").str()), "Übernahme");
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest.dbf"), sent);
        auto cases = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Exclusive);
        cases->goTo(kase);
        cases->put("NAME", Value(std::string("Meier")));
        cases->close();
    }
}

}  // namespace
}  // namespace qvrx
