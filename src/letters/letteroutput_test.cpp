// The note in the case memo: under the record lock, once, recorded for the other offices.
#include "letters/letteroutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/opener.h"
#include "letters/htmlletter.h"
#include "letters/letters_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/os/programend.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx {
namespace {

class MemoNoteTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        previous_ = setYesNoQuestion([this](const std::string& title, const std::string& text) {
            questions.push_back(title + " / " + text);
            return false;
        });
    }
    void TearDown() override {
        setYesNoQuestion(previous_);
        LetterWriterTest::TearDown();
    }
    static std::filesystem::path tablePath(const std::string& name) {
        return table::resolveTableName("C:\\XOTR\\" + name, ".dbf");
    }
    static std::uint32_t records(const std::string& name) {
        if (!std::filesystem::exists(tablePath(name))) return 0;
        return table::Table::open(tablePath(name), table::OpenMode::Shared)->lastRec();
    }
    static letters::HtmlLetterArgs noted(const std::string& label) {
        letters::HtmlLetterArgs a;
        a.text = Value("Sehr geehrte Frau Schmidt, hiermit teilen wir Ihnen mit, dass alles erledigt ist.");
        a.note = Value(label);
        return a;
    }
    std::vector<std::string> questions;
    YesNoQuestion previous_;
};

TEST_F(MemoNoteTest, OneNotePerDayAndClientRecordedAsOneTriple) {
    ASSERT_TRUE(HTML_BRIEF_2(noted("Bestätigung")));
    const std::string note = "Bestätigung: 12.03.2024, Frau Dr. Erika Schmidt, Lindenweg 4, 45127 Essen";
    EXPECT_EQ(memo(), "\r\n" + note);
    // The label's umlaut is stored in the memo file in code page 850.
    const std::string dbt = fileBytes("best.dbt");
    EXPECT_NE(dbt.find("Best\x84tigung: 12.03.2024"), std::string::npos);
    // The case is released again and the change waits for the other offices.
    EXPECT_FALSE(table::areas().table(1)->isLocked(table::areas().table(1)->recNo()));
    EXPECT_EQ(records("tbest"), 3u);

    // The same letter again on the same day: no second note, nothing more recorded.
    ASSERT_TRUE(HTML_BRIEF(noted("Bestätigung")));
    EXPECT_EQ(memo(), "\r\n" + note);
    EXPECT_EQ(records("tbest"), 3u);
    // The next day it is noted again, below the first: a save of its own, a triple of its own.
    clock::setFake(makeDate(2024, 3, 13), 10 * 360000);
    ASSERT_TRUE(HTML_BRIEF_2(noted("Bestätigung")));
    EXPECT_EQ(memo(), "\r\n" + note + "\r\nBestätigung: 13.03.2024, Frau Dr. Erika Schmidt, Lindenweg 4, 45127 Essen");
    EXPECT_EQ(records("tbest"), 6u);
    EXPECT_EQ(table::areas().selected(), 1);
}

TEST_F(MemoNoteTest, ACaseHeldByAnotherWorkstationGetsTheLockBoxAndNoNote) {
    table::Table& best = *table::areas().table(1);
    const std::uint32_t rec = best.recNo();
    auto holder = table::Table::open(tablePath("best"), table::OpenMode::Shared);
    ASSERT_TRUE(holder->lock(rec));
    os::ProgramEndCapture capture;
    EXPECT_THROW(HTML_BRIEF_2(noted("Brief")), os::ProgramEnded);
    // The question names the case and where it is held.
    EXPECT_EQ(questions, std::vector<std::string>{
                             "Datensatz ist schon gesperrt / Auftrag 123456 wird an einem anderen Arbeitsplatz gehalten. "
                             "Weitermachen? „Ja“ versucht es weiter, „Nein“ beendet das Programm."});
    holder->unlockAll();
    holder->goTo(rec);
    EXPECT_EQ(holder->get("NOTIZ").strOr(), "");
    EXPECT_EQ(records("tbest"), 0u);
}

// A label from the office's template lists (code page 1252) with a character the case memo (850)
// cannot hold: the note keeps its meaning with the stand-in, the office is told once, naming the
// character and its stand-in, and the same letter again the same day finds its note and adds none.
// The memo once held "?" and, no longer matching, got the note again with every letter.
TEST_F(MemoNoteTest, ALabelCharacterTheMemoLacksIsNotedAsItsStandInOnce) {
    struct Case {
        const char* label;
        const char* noted;
        const char* named;
    };
    const Case cases[] = {
        {"Gebühr 5 €", "Gebühr 5 EUR", "\"€\" als \"EUR\""},
        {"„Dank“", "\"Dank\"", "\"„\" als \"\"\""},
        {"Urne – Info", "Urne - Info", "\"–\" als \"-\""},
        {"Vorsorge…", "Vorsorge...", "\"…\" als \"...\""},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        shown.clear();
        ASSERT_TRUE(HTML_BRIEF_2(noted(c.label)));
        ASSERT_TRUE(HTML_BRIEF_2(noted(c.label)));
        expected += std::string("\r\n") + c.noted + ": 12.03.2024, Frau Dr. Erika Schmidt, Lindenweg 4, 45127 Essen";
        EXPECT_EQ(memo(), expected);
        EXPECT_EQ(memo().find('?'), std::string::npos);
        std::vector<std::string> notices;
        for (const auto& b : shown)
            if (b.find(" als ") != std::string::npos) notices.push_back(b);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(c.named), std::string::npos) << notices[0];
    }
}

// A case whose lock the caller holds (its form is being edited) gets the note and stays locked
// for the caller; a case not locked before is released again.
TEST_F(MemoNoteTest, TheCallersLockOnTheCaseStaysItsOwn) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held by the caller" : "not locked before");
        table::areas().select(1);
        table::Table& best = *table::areas().table(1);
        const std::uint32_t rec = best.recNo();
        if (held) ASSERT_TRUE(best.lock(rec));
        const std::string note = held ? "Brief: gehalten" : "Brief: frei";
        EXPECT_TRUE(letters::noteInCaseMemo(note));
        EXPECT_NE(memo().find(note), std::string::npos);
        EXPECT_EQ(best.isLocked(rec), held);
        best.unlockAll();
    }
}

// The note killed before each of its engine and file steps (the one kill harness; sampled,
// QVRX_KILL_ALL=1 walks every step): after the next opening the case holds the note and the other
// offices get it (its triple in the transfer table, its line in the case's change log), or
// neither; never a note that stays at this office alone.
TEST_F(MemoNoteTest, ANoteKilledAtAnyStepStandsWithItsSaveOrNotAtAll) {
    namespace killrun = table::killrun;
    namespace fs = std::filesystem;
    const std::string note = "Brief: abgebrochen";
    const auto reopen = [] {
        table::areas().select(1);
        table::UseOptions o;
        o.indexes = {"C:\\XOTR\\xauftrnr"};
        table::areas().use("C:\\XOTR\\best", o);
        table::areas().table(1)->seek(Value("123456"), false);
    };
    const auto state = [&] {
        reopen();
        std::vector<std::string> out = {memo(), "tbest " + std::to_string(records("tbest"))};
        // A change log made and left empty holds what a missing one holds.
        if (fs::exists(xotr() / "TTFL"))
            for (const auto& e : fs::directory_iterator(xotr() / "TTFL"))
                if (upper(e.path().extension().string()) == ".DBF")
                    if (const auto n = table::Table::open(e.path(), table::OpenMode::Shared)->lastRec(); n > 0)
                        out.push_back(e.path().filename().string() + " " + std::to_string(n));
        table::areas().closeAll();
        return out;
    };
    const auto act = [&] {
        reopen();
        letters::noteInCaseMemo(note);
    };
    const fs::path begun = driveC() / "BEGONNEN";
    table::areas().closeAll();
    fs::copy(xotr(), begun, fs::copy_options::recursive);
    const auto never = state();
    const long total = killrun::stepsOf(killrun::Steps::Both, act);
    ASSERT_GT(total, 0);
    const auto whole = state();
    EXPECT_EQ(whole[0], "\r\n" + note);
    EXPECT_EQ(whole[1], "tbest 3");
    for (int n : killrun::stepsToTry(int(total), std::max(1, int(total) / 8), 2, "Vermerk")) {
        SCOPED_TRACE("Abbruch vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        table::areas().closeAll();
        fs::remove_all(xotr());
        fs::copy(begun, xotr(), fs::copy_options::recursive);
        ASSERT_TRUE(killrun::killedBefore(n, killrun::Steps::Both, act));
        const auto now = state();
        table::WriteStep::takenBack();  // the notice the next save shows once
        EXPECT_TRUE(now == never || now == whole) << ::testing::PrintToString(now);
    }
    reopen();
}

TEST_F(MemoNoteTest, AnEmptyLabelWritesNoNote) {
    ASSERT_TRUE(HTML_BRIEF_2(noted("")));
    EXPECT_FALSE(letters::noteInCaseMemo(""));
    EXPECT_EQ(memo(), "");
    EXPECT_EQ(records("tbest"), 0u);
}

}  // namespace
}  // namespace qvrx
