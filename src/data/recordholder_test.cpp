// A wait inside a step for a record's lock names where the record is held: the workstation whose
// step under way holds it (its computer name and routine, as its journal names them), and "einem
// anderen Arbeitsplatz" where the holder keeps it outside any step (no journal names it) — the
// program keeps no other list of who runs where to take a name from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/file.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::data {
namespace {

namespace killrun = table::killrun;

class RecordHolderTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        table::Table::create(path(), {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
        auto t = table::Table::open(path(), table::OpenMode::Exclusive);
        for (auto [nr, name] : {std::pair{10, "Abel"}, {20, "Meier"}}) {
            t->appendBlank();
            t->put("AUFTRNR", Value(nr));
            t->put("NAME", Value(name));
        }
        t->close();
        previousNotice_ = setStepWaitNotice([this](const std::string& text) { notices.push_back(text); });
    }
    void TearDown() override {
        table::areas().closeAll();
        setStepWaitNotice(previousNotice_);
        os::setComputerName(std::nullopt);
        DriveCTest::TearDown();
    }
    static std::filesystem::path path() { return table::resolveTableName("C:\\XOTR\\best", ".dbf"); }
    static void openBest() {
        table::areas().select(1);
        if (!table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}))
            throw std::runtime_error("best nicht zu öffnen");
    }

    std::vector<std::string> notices;
    StepWaitNotice previousNotice_;
};

// Workstation PC-B holds record 2 (Meier): inside its step "Auftrag 20 speichern" (written, not
// committed), or outside any step as a clerk in the record's mask holds it. Workstation PC-A
// locks it inside a step of its own (SATZSPERREN, SATZDELETE): the wait gives up after its bound,
// its notice and its message naming PC-B with its routine where a step holds the record; nothing
// of PC-A's step is kept, and PC-B's record is as PC-B has it.
TEST_F(RecordHolderTest, AWaitForARecordInsideAStepNamesTheWorkstationWhoseStepHoldsIt) {
    struct Case {
        const char* name;
        bool inStep;         // PC-B holds the record inside its step
        void (*lock)();      // PC-A's lock of the record inside its step
        const char* holder;  // how the wait names where it is held
    };
    const Case cases[] = {
        {"SATZSPERREN, im Schritt gehalten", true, [] { SATZSPERREN(); },
         "wird an Arbeitsplatz PC-B („Auftrag 20 speichern“) gehalten"},
        {"SATZDELETE, im Schritt gehalten", true, [] { SATZDELETE(); },
         "wird an Arbeitsplatz PC-B („Auftrag 20 speichern“) gehalten"},
        {"SATZSPERREN, außerhalb eines Schritts gehalten", false, [] { SATZSPERREN(); },
         "wird an einem anderen Arbeitsplatz gehalten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        std::string gaveUp;
        {
            // Left to the other process's end: never destroyed there.
            static std::unique_ptr<table::WriteStep> held;
            killrun::Workstation other(
                [] {
                    os::setComputerName("PC-B");
                    openBest();
                },
                {[] {
                     table::Table& t = *table::areas().table(1);
                     held = std::make_unique<table::WriteStep>(t.path().parent_path(), "Auftrag 20 speichern");
                     if (!t.addLock(2)) throw std::runtime_error("nicht zu sperren");
                     t.goTo(2);
                     t.put("NAME", Value("Meier-Lenz"));
                     t.commit();
                 },
                 [] {
                     table::Table& t = *table::areas().table(1);
                     if (!t.addLock(2)) throw std::runtime_error("nicht zu sperren");
                 }});
            ASSERT_TRUE(other.opened());
            ASSERT_TRUE(other.run(c.inStep ? 0 : 1));

            os::setComputerName("PC-A");
            openBest();
            table::Table& t = *table::areas().table(1);
            try {
                table::WriteStep step(t.path().parent_path(), "Auftrag 10 ändern");
                t.goTo(1);
                ASSERT_TRUE(t.addLock(1));
                t.put("NAME", Value("Abel-Hof"));
                t.commit();
                t.goTo(2);
                c.lock();
                step.commit();
            } catch (const StepGaveUp& e) {
                gaveUp = e.text();
            }
            table::areas().closeAll();
        }
        // The record in the clerk's words (the case's number), never the file's.
        EXPECT_NE(gaveUp.find("Auftrag 20 " + std::string(c.holder)), std::string::npos) << gaveUp;
        EXPECT_EQ(gaveUp.find(path().filename().string()), std::string::npos) << gaveUp;
        EXPECT_NE(gaveUp.find("ganz zurückgenommen"), std::string::npos) << gaveUp;
        ASSERT_FALSE(notices.empty());
        EXPECT_NE(notices.front().find(c.holder), std::string::npos) << notices.front();
        // PC-A's step is taken back whole; PC-B's record as PC-B left it (its step ended with its
        // process, and taken back at the next opening).
        auto t = table::Table::open(path(), table::OpenMode::Shared);
        t->goTo(1);
        EXPECT_EQ(rTrim(t->get("NAME").str()), "Abel");
        t->goTo(2);
        EXPECT_EQ(rTrim(t->get("NAME").str()), "Meier");
        EXPECT_FALSE(t->deleted());
        t->close();
        table::WriteStep::takenBack();
    }
}

// A wait inside a step to open a table alone names the workstation whose step has it open: PC-B
// holds the cases alone inside its step "Fälle umnummern"; PC-A's step waits to open them alone,
// gives up after its bound, and its message names PC-B with its routine.
TEST_F(RecordHolderTest, AWaitForATableInsideAStepNamesTheWorkstationWhoseStepHoldsIt) {
    std::string gaveUp;
    {
        static std::unique_ptr<table::WriteStep> held;
        static std::unique_ptr<table::Table> alone;
        killrun::Workstation other([] { os::setComputerName("PC-B"); },
                                   {[] {
                                       held = std::make_unique<table::WriteStep>(path().parent_path(), "Fälle umnummern");
                                       alone = table::Table::open(path(), table::OpenMode::Exclusive);
                                       if (!alone) throw std::runtime_error("nicht allein zu öffnen");
                                   }});
        ASSERT_TRUE(other.opened());
        ASSERT_TRUE(other.run(0));
        os::setComputerName("PC-A");
        try {
            table::WriteStep step(path().parent_path(), "Fälle prüfen");
            table::areas().select(1);
            DBAUFMACHEN("best", std::nullopt, std::string_view("E"));
            step.commit();
        } catch (const StepGaveUp& e) {
            gaveUp = e.text();
        }
        table::areas().closeAll();
    }
    EXPECT_NE(gaveUp.find("wird an Arbeitsplatz PC-B („Fälle umnummern“) gehalten"), std::string::npos) << gaveUp;
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.front().find("PC-B"), std::string::npos) << notices.front();
}

// A record that waits for a dead step's take-back is told so, never that another workstation holds
// it: PC-B's step changed Meier (record 2) and appended a letter to the letters' table it held
// alone, and was killed; the letters' table is open elsewhere, so a take-up cannot take that step
// back and keeps record 2 named in its journal. PC-A's step locking record 2 waits and gives up;
// its notice and its message say that the record waits for the take-back of PC-B's step and the
// take-back for the table, both in the clerk's words - held at another workstation, or here at
// PC-A itself (another of its windows has the table open), which is never called another
// workstation. Once the table is let go, the next opening takes PC-B's step back.
TEST_F(RecordHolderTest, ARecordWaitingForATakeBackIsToldWhatItWaitsFor) {
    const std::filesystem::path log = path().parent_path() / "vv.dbf";
    table::Table::create(log, {{"ZEILE", 'C', 10, 0}});
    struct Holder {
        const char* name;
        bool here;
        const char* waitsFor;
    };
    const Holder holders[] = {
        {"another workstation", false,
         "bis die Tabelle der Versicherungsbriefe nicht mehr an einem anderen Arbeitsplatz gehalten wird"},
        {"this workstation", true,
         "bis die Tabelle der Versicherungsbriefe an diesem Arbeitsplatz (in einem anderen Fenster) nicht mehr "
         "geöffnet ist"},
    };
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.name);
        notices.clear();
        ASSERT_TRUE(killrun::killedWithin([log] {
            os::setComputerName("PC-B");
            table::WriteStep step(path().parent_path(), "Auftrag 20 speichern");
            auto t = table::Table::open(path(), table::OpenMode::Shared);
            t->goTo(2);
            if (!t->lock(2)) return;
            t->put("NAME", Value("Meier-Lenz"));
            t->commit();
            auto l = table::Table::open(log, table::OpenMode::Exclusive);
            l->appendBlank();
            l->put("ZEILE", Value("geändert"));
            l->commit();
            killrun::killHere();
        }));
        std::string gaveUp;
        {
            // The letters' table open at another workstation, or here.
            std::unique_ptr<testing::OtherProcess> elsewhere;
            os::File here;
            if (h.here) here.open(log, os::Access::ReadOnly, os::Share::Shared);
            else elsewhere = std::make_unique<testing::OtherProcess>(log, os::lockmap::kOpenByte);
            os::setComputerName("PC-A");
            openBest();
            table::Table& t = *table::areas().table(1);
            try {
                table::WriteStep step(t.path().parent_path(), "Auftrag 20 ändern");
                t.goTo(2);
                SATZSPERREN();
                step.commit();
            } catch (const StepGaveUp& e) {
                gaveUp = e.text();
            }
            table::areas().closeAll();
        }
        // Named as the clerk knows the record: the case of record 2.
        const std::string told = "Auftrag 20 wartet auf die Rücknahme des unterbrochenen Arbeitsschritts „Auftrag 20 "
                                 "speichern“ von Arbeitsplatz PC-B";
        EXPECT_NE(gaveUp.find(told), std::string::npos) << gaveUp;
        EXPECT_NE(gaveUp.find(h.waitsFor), std::string::npos) << gaveUp;
        EXPECT_EQ(gaveUp.find("Auftrag 20 wird"), std::string::npos) << gaveUp;
        ASSERT_FALSE(notices.empty());
        EXPECT_NE(notices.front().find(told), std::string::npos) << notices.front();
        // The table let go: PC-B's step is taken back at the next opening.
        auto t = table::Table::open(path(), table::OpenMode::Shared);
        t->goTo(2);
        EXPECT_EQ(rTrim(t->get("NAME").str()), "Meier");
        t->close();
        const std::vector<std::string> back = table::WriteStep::takenBack();
        EXPECT_NE(std::find(back.begin(), back.end(), "Auftrag 20 speichern"), back.end());
    }
}

}  // namespace
}  // namespace qvrx::data
