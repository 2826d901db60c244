// The dunning letter of an order whose amounts could not be read as committed (a colleague's save
// under way past the bound): its amount block says so, and the letter is neither printed nor
// recorded nor stored with that block; read again, the amounts come back into the letter.
#include <gtest/gtest.h>

#include <optional>

#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "orders/accountstatement.h"
#include "orders/dunningdialog_testhelper.h"

namespace qvrx {
namespace {

using testing::DunningDialogTest;

std::filesystem::path dataFolder() { return table::resolveTableName("C:\\XOTR\\auftr", ".dbf").parent_path(); }

// The appointments the calendar holds.
int appointments() {
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\term", ".dbf"), table::OpenMode::Shared);
    int n = 0;
    for (t->goTop(); !t->eof(); t->skip())
        if (!t->deleted()) ++n;
    return n;
}

// "Druck" while the order cannot be read: no print, no reminder date, no follow-up appointment, no
// stored letter, and a box that says why and what to do. Readable again, "Druck" first reads the
// amounts into the letter for the clerk to see, and the next "Druck" prints and records it.
TEST_F(DunningDialogTest, ALetterWhoseAmountsCannotBeReadIsNeitherPrintedNorRecordedNorStored) {
    testing::PauseCount waits;  // the waits' pauses pass at once
    const data::StepWaitBound bound(1);
    std::optional<testing::UnreadableJournal> journal(std::in_place, dataFolder());
    const int appointmentsBefore = appointments();
    script::run([&] {
        EXPECT_TRUE(statementNotRead(shown("Block6"))) << shown("Block6");
        EXPECT_NE(shown("Block6").find("bitte später noch einmal aufrufen"), std::string::npos) << shown("Block6");
    });
    script::activate("Druck");
    script::answerMessageBox(gui::mb::ResOk);
    script::run([&] {
        EXPECT_TRUE(recorded(print::RecordedOp::Kind::BeginDocument).empty());
        EXPECT_TRUE(stored().empty());
        EXPECT_TRUE(table::areas().table(1)->get("ERINN_DAT").date().empty());
        EXPECT_EQ(appointments(), appointmentsBefore);
        journal.reset();
    });
    // Readable again: the amounts stand in the letter, nothing printed yet.
    script::activate("Druck");
    script::answerMessageBox(gui::mb::ResOk);
    script::run([&] {
        EXPECT_EQ(shown("Block6"), "    250.00 EUR");
        EXPECT_TRUE(recorded(print::RecordedOp::Kind::BeginDocument).empty());
        EXPECT_TRUE(stored().empty());
    });
    script::activate("Druck");
    script::run([&] {
        EXPECT_EQ(recorded(print::RecordedOp::Kind::BeginDocument).size(), 1u);
        const auto s = stored();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].second[5].str(), "    250.00 EUR");
    });
    script::key(gk::fn(10));
    EXPECT_TRUE(MAHNUNG(nullptr));
    EXPECT_EQ(dtoc(table::areas().table(1)->get("ERINN_DAT").date()), dtoc(today()));
    EXPECT_EQ(appointments(), appointmentsBefore + 1);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].rfind("Die Mahnung wurde nicht gedruckt und nichts wurde eingetragen", 0), 0u) << boxes_[0];
    EXPECT_EQ(boxes_[1].rfind("Die Beträge des Auftrags wurden jetzt gelesen", 0), 0u) << boxes_[1];
}

// A letter stored with an amount block that says it was not read (as an earlier version stored
// it) is read again at its next opening; and a letter stored while its amounts cannot be read (an
// edit kept on the way out) keeps every block but that one, which the next opening reads.
TEST_F(DunningDialogTest, AnAmountBlockNotReadIsNeverStoredAndIsReadAgainAtTheNextOpening) {
    store("ERINNERUNG", {"A1", "O1", "B1", "S1", "V1", "x", "N1", "M1", "U1", "L1"});
    {
        table::Table& t = *table::areas().table(19);
        t.goTop();
        ASSERT_FALSE(t.eof());
        ASSERT_TRUE(t.lock(t.recNo()));
        t.put("TXT_BLK06", Value::memo("Nicht gelesen: der Auftrag wird gerade gespeichert.\r\nKeine Beträge - "
                                       "bitte später noch einmal aufrufen."));
        t.commit();
        t.unlockAll();
    }
    script::run([&] {
        EXPECT_EQ(shown("Block1"), "A1");
        EXPECT_EQ(shown("Block6"), "    250.00 EUR");
    });
    script::key(gk::fn(10));
    EXPECT_TRUE(MAHNUNG(nullptr));

    testing::PauseCount waits;
    const data::StepWaitBound bound(1);
    {
        const testing::UnreadableJournal journal(dataFolder());
        script::typeInto("Block1", " neu");
        script::run([&] { EXPECT_TRUE(statementNotRead(shown("Block6"))) << shown("Block6"); });
        script::key(gk::fn(10));
        script::answerMessageBox(gui::mb::ResYes);  // "Änderungen speichern?"
        EXPECT_TRUE(MAHNUNG(nullptr));
    }
    const auto s = stored();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].second[0].str(), " neuA1");
    EXPECT_EQ(s[0].second[5].str(), "");
    script::run([&] { EXPECT_EQ(shown("Block6"), "    250.00 EUR"); });
    script::key(gk::fn(10));
    EXPECT_TRUE(MAHNUNG(nullptr));
}

}  // namespace
}  // namespace qvrx
