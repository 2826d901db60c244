// A tracked save beside another workstation that holds the exchange's files. A routine's save
// waits for them before its step, with the box "… wird jetzt gerade transferiert! In 5 Sekunden OK
// klicken!", and then stores and sends; a file held again once the step has written is waited for
// a bounded while without a question, and then the step gives up: everything it wrote is taken
// back, the case is free at once for a third workstation, and the give-up is an ordinary outcome
// told where the routine was called - the program goes on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/opener.h"
#include "data/opener_detail.h"
#include "data/stepwait.h"
#include "data/catalogue.h"
#include "exchange/deletions.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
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
        if (!waitNotices.empty()) {
            EXPECT_NE(waitNotices.front().find("(höchstens 20 Sekunden)"), std::string::npos) << waitNotices.front();
        }
        EXPECT_EQ(told.size(), 1u);
        return told.empty() ? std::string() : told.front();
    }

    // Another workstation's step killed while it held the cases' transfer table alone: its
    // journal names the record it appended there ("Halb"). Run in a process of its own, on a thread
    // of its own there, so that its journal is its own file.
    static bool killedHoldingTheTransferTable() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::thread([] {
                try {
                    table::WriteStep step(os::resolvePath("C:\\XOTR\\"), "Übernahme");
                    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Exclusive);
                    if (t && t->appendBlank()) {
                        t->put("NAME", Value(std::string("Halb")));
                        t->commit();
                        ::kill(::getpid(), SIGKILL);  // inside the step, its journal under way
                    }
                } catch (...) {
                }
            }).join();
            ::_exit(1);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // The clerk's box of a busy exchange file: its text noted, and the intake is done by the OK.
    exchange::ExchangeUi boxEndingTheIntake() {
        exchange::ExchangeUi box;
        box.notice = [this](const std::string& t) {
            notices.push_back(t);
            intake.reset();
        };
        return box;
    }

    // The transfer table of `tracked` made as a first save makes it, where it is missing.
    void makeTransferTable(const std::string& tracked) {
        const auto path = table::resolveTableName("C:\\XOTR\\t" + tracked, ".dbf");
        if (std::filesystem::exists(path)) return;
        table::Table& base = use(20, tracked);
        table::Table::create(path, exchange::transferStructureOf(base.structure()));
        table::areas().close(20);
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
        exchange::ExchangeUiScope boxes(boxEndingTheIntake());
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

// The record count a table file's head holds.
std::uint32_t countInHead(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16 | std::uint32_t(head[7]) << 24;
}

// The take-ups this process began, and whether each ran inside this workstation's own step: its
// journal beside the one taken up stands under way ("….jnl"; "….idle" between its steps).
std::vector<bool> gTakeUpsInsideStep;
void noteTakeUp(const std::filesystem::path& journal) {
    bool ownUnderWay = false;
    for (const auto& e : std::filesystem::directory_iterator(journal.parent_path()))
        ownUnderWay = ownUnderWay || (e.path() != journal && e.path().extension() == ".jnl");
    gTakeUpsInsideStep.push_back(ownUnderWay);
}

// A step another workstation was killed in left its journal beside the cases' transfer table. The
// wait before the next save's step asks the file's lock alone and opens no table: the journal is
// taken up once, by the step's own open of the transfer table, and the save then stores and sends;
// the half record the killed step appended is gone and the take-up is told once.
TEST_F(SaveBesideHeldFilesTest, TheWaitBeforeTheStepOpensNoTableADeadStepIsTakenUpByTheStepsOwnOpen) {
    table::WriteStep::setTakeUpHook(noteTakeUp);
    struct Unhook {
        ~Unhook() { table::WriteStep::setTakeUpHook(nullptr); }
    } unhook;
    std::vector<Routine> all = routines();
    all.insert(all.begin(), Routine{"an ordinary save (the case form's)", [] { return std::unique_ptr<table::WriteStep>(); }});
    const char* names[] = {"Anna", "Berta", "Clara"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Routine& r = all[i];
        SCOPED_TRACE(r.name);
        const std::uint32_t sent = recordCount("C:\\XOTR\\tbest.dbf");
        // The clerk holds the case in its mask before the other step is killed: neither its open
        // nor its lock takes anything up.
        table::Table& cases = use(1, "best");
        cases.goTo(kase);
        const Value before = SATZGET(1, kase);
        ASSERT_TRUE(cases.lock(kase));
        ASSERT_TRUE(killedHoldingTheTransferTable());
        // Read from the file's head, as no opening of a table may take the step up here.
        ASSERT_EQ(countInHead(table::resolveTableName("C:\\XOTR\\tbest", ".dbf")), sent + 1);
        gTakeUpsInsideStep.clear();
        notices.clear();
        auto step = r.begin();
        cases.goTo(kase);
        cases.put("NAME", Value(std::string(names[i])));
        cases.commit();
        TRCKNG(1, kase, before, "B");
        if (step) step->commit();
        cases.unlockAll();
        table::areas().closeAll();
        EXPECT_EQ(gTakeUpsInsideStep, std::vector<bool>{true});
        const auto toldTakenBack = std::count_if(notices.begin(), notices.end(), [](const std::string& n) {
            return n.starts_with("Ein unterbrochener Arbeitsschritt von Arbeitsplatz ") &&
                   n.find(" wurde zurückgenommen: Übernahme.") != std::string::npos;
        });
        EXPECT_EQ(toldTakenBack, 1) << ::testing::PrintToString(notices);
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\best", kase, "NAME").str()), names[i]);
        // The half record gone, the save's triple in its place, its after state the name saved.
        ASSERT_EQ(recordCount("C:\\XOTR\\tbest.dbf"), sent + 3);
        EXPECT_EQ(rTrim(fieldOf("C:\\XOTR\\tbest.dbf", sent + 2, "NAME").str()), names[i]);
        for (std::uint32_t rec = sent + 1; rec <= sent + 3; ++rec)
            EXPECT_NE(rTrim(fieldOf("C:\\XOTR\\tbest.dbf", rec, "NAME").str()), "Halb") << rec;
    }
}

// A routine's step waits before it begins only for the exchange files it names, each with the box
// of its own table, while another workstation holds one: a routine that saves nothing tracked (a
// cash entry) waits for none; one that does not say what it holds waits for every one of them.
TEST_F(SaveBesideHeldFilesTest, ARoutinesStepWaitsOnlyForTheExchangeFilesItHoldsWithTheirBox) {
    for (const char* tracked : {"vv", "vers"}) makeTransferTable(tracked);
    {
        // The change log of order 123456 for order lines, as a first save of its lines makes it.
        const auto log = table::resolveTableName("C:\\XOTR\\" + exchange::changeLogName("auftr", 123456), ".dbf");
        std::filesystem::create_directories(log.parent_path());
        table::Table& lines = use(20, "auftr");
        table::Table::create(log, exchange::changeLogStructureOf(exchange::transferStructureOf(lines.structure())));
        table::areas().close(20);
    }
    const std::string store = "C:\\XOTR\\" + std::string(data::stampStoreIndex().table);
    const std::string order = "Ein anderer Auftrag wird jetzt gerade transferiert!\r\nIn 5 Sekunden OK klicken!";
    const std::string letter = "Ein anderer Eintrag wird jetzt gerade transferiert!\r\nIn 5 Sekunden OK klicken!";
    const std::string address = "Eine andere Adresse wird jetzt gerade transferiert!\r\nIn 5 Sekunden OK klicken!";
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> tracked;  // none: the routine does not say
        double order;
        std::string held;
        std::string box;  // "" for none
    };
    const std::vector<Case> cases = {
        {"a cash entry beside the cases' transfer table", exchange::kNothingTracked, -1, "C:\\XOTR\\tbest", ""},
        {"a cash entry beside the stamp store", exchange::kNothingTracked, -1, store, ""},
        {"an address beside the cases' transfer table", std::vector<std::string>{"vers"}, -1, "C:\\XOTR\\tbest", ""},
        {"an address beside its own transfer table", std::vector<std::string>{"vers"}, -1, "C:\\XOTR\\tvers", address},
        {"a letter beside the stamp store", std::vector<std::string>{"vv"}, -1, store, letter},
        {"order lines beside their change log", std::vector<std::string>{"auftr"}, 123456,
         "C:\\XOTR\\" + exchange::changeLogName("auftr", 123456), order},
        {"order lines beside another order's change log", std::vector<std::string>{"auftr"}, 993456,
         "C:\\XOTR\\" + exchange::changeLogName("auftr", 123456), ""},
        {"a routine that does not say, beside the letters' transfer table", std::nullopt, -1, "C:\\XOTR\\tvv", letter},
        {"a routine that does not say, beside the addresses' transfer table", std::nullopt, -1, "C:\\XOTR\\tvers", address},
        {"a routine that does not say, beside the stamp store", std::nullopt, -1, store, order},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        intake = std::make_unique<Intake>(0, c.held);
        ASSERT_TRUE(intake->hold());
        notices.clear();
        exchange::ExchangeUiScope boxes(boxEndingTheIntake());
        auto step = c.tracked ? exchange::beginDataStep("Prüfschritt", *c.tracked, c.order) : exchange::beginDataStep("Prüfschritt");
        ASSERT_TRUE(step);
        step->commit();
        step.reset();
        if (c.box.empty()) {
            EXPECT_TRUE(notices.empty()) << notices.front();
        } else {
            EXPECT_EQ(notices, std::vector<std::string>{c.box});
        }
        intake.reset();
    }
}

// Inside a step a transfer table the step closed stays open with its record's lock, and the step's
// next open of it takes that handle over: the wait for the table while another workstation holds
// it beside passes over this thread's own handle and ends as soon as the other lets go; the table is
// then held alone. A table this thread has open in another work area is no such handle: the wait
// for it ends after its bound and gives the step up (it never turns in a circle).
TEST_F(SaveBesideHeldFilesTest, InsideAStepTheWaitForATablePassesOverOnlyTheHandleTheStepKept) {
    const std::string transfer = "C:\\XOTR\\tbest";
    const table::Structure fields = use(30, "tbest").structure();
    table::areas().closeAll();
    {
        intake = std::make_unique<Intake>(0, transfer);  // a process of its own from before the step
        auto step = exchange::beginStepNow("Prüfschritt");
        table::Table& kept = use(30, "tbest");
        ASSERT_GE(kept.lastRec(), 1u);
        ASSERT_TRUE(kept.lock(1));
        table::areas().close(30);  // its file stays open with the lock, kept for the step
        ASSERT_TRUE(intake->hold());
        std::vector<std::string> waited;
        data::setStepWaitNotice([&](const std::string& text) {
            if (text.empty()) return;
            waited.push_back(text);
            intake.reset();  // the other workstation lets go
        });
        table::Table& held = exchange::holdExchangeFile(exchange::kTransferArea, transfer, fields, exchange::busyText(1));
        EXPECT_TRUE(held.exclusive());
        EXPECT_EQ(waited.size(), 1u);
        table::areas().closeAll();
        step->commit();
    }
    {
        auto step = exchange::beginStepNow("Prüfschritt");
        auto beside = table::Table::open(table::resolveTableName(transfer, ".dbf"), table::OpenMode::Shared);  // open beside
        ASSERT_TRUE(beside);
        waitNotices.clear();
        data::setStepWaitNotice([this](const std::string& text) {
            if (!text.empty()) waitNotices.push_back(text);
        });
        EXPECT_THROW(exchange::holdExchangeFile(exchange::kTransferArea, transfer, fields, exchange::busyText(1)),
                     data::StepGaveUp);
        EXPECT_EQ(waitNotices.size(), 1u);
        beside.reset();
        table::areas().closeAll();
    }
    EXPECT_TRUE(table::Table::open(table::resolveTableName(transfer, ".dbf"), table::OpenMode::Exclusive));
}

}  // namespace
}  // namespace qvrx
