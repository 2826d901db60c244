// The follow-up page program on the driver: the mask over three screen pages, printing from the
// mask and from the display, names that differ by case, a printer start given up.
#include "console/followup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "console/protocol.h"
#include "data/install.h"
#include "output/printjob.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/print/backends.h"
#include "platform/print/recording.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "forms/followupprint.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using term::gkey::PgDn;

class FollowUpTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        registerFollowUpPrintRoutines();
        std::vector<std::pair<const char*, std::string>> lines = {{"TXNAME", "ABC"}};
        for (int n = 1; n <= 8; ++n) lines.emplace_back(kLines[n - 1], "Zeile " + std::to_string(n));
        addRecord("FOLGE", lines);
        data::createCatalogueIndexes();
        recordPrinter(rec);
    }
    void TearDown() override {
        setPrinterReadyTest({});
        MaintenanceFixture::TearDown();
    }
    static void run(const char* route = "LPTA") {
        EUROV();
        vars::set("cLPT", Value(route));
        PRFOLG();
    }
    static void leave() {
        type("!\r");
        type("!");
    }
    // The page of that name: found, deleted, its first lines.
    struct Page {
        bool found = false;
        bool deleted = false;
        std::string z1, z2, z58;
    };
    Page page(const std::string& name) {
        Page p;
        table::sets::setDeletedHidden(false);
        table::Table& t = open("FOLGE");
        for (t.goTop(); !t.eof(); t.skip()) {
            if (t.get("TXNAME").str() != padR(name, 6)) continue;
            p = {true, t.deleted(), rTrim(t.get("Z1").str()), rTrim(t.get("Z2").str()), rTrim(t.get("Z58").str())};
        }
        closeTables();
        table::sets::setDeletedHidden(true);
        return p;
    }
    std::size_t documents() const { return rec->ops(print::RecordedOp::Kind::BeginDocument).size(); }

    static constexpr const char* kLines[] = {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8"};
    std::shared_ptr<print::Recording> rec = std::make_shared<print::Recording>();
};

// A new page "abc" beside "ABC" with two lines, "d" at the final question: printed twice as typed
// while its name is still blank, stored afterwards.
TEST_F(FollowUpTest, CreatePrintsAsTypedAndStoresAfterThePrint) {
    std::string nameWhilePrinting = "?";
    std::vector<std::string> finalQuestion;
    type("1");
    type("abc\r");
    type("Sehr geehrte Frau Brandt,\r");
    type("anbei die Unterlagen.\r");
    key(PgDn);
    type("j");
    key(PgDn);
    key(PgDn);
    keepRow(24, finalQuestion);
    type("d");
    then([&] { nameWhilePrinting = table::areas().table(8)->get("TXNAME").str(); });
    type("\r");
    leave();
    run();
    EXPECT_EQ(term::input().size(), 0u);
    ASSERT_EQ(finalQuestion.size(), 1u);
    EXPECT_EQ(rTrim(cut(finalQuestion[0], 5, 40)), "Alle Eingaben O.K. ? (j/n) (d=drucken)");
    EXPECT_EQ(nameWhilePrinting, space(6));
    EXPECT_EQ(documents(), 2u);
    const auto texts = rec->ops(print::RecordedOp::Kind::Text);
    ASSERT_EQ(texts.size(), 2u * 58u);
    EXPECT_EQ(rTrim(texts[0].text), "Sehr geehrte Frau Brandt,");
    EXPECT_EQ(rTrim(texts[59].text), "anbei die Unterlagen.");
    const Page p = page("abc");
    EXPECT_TRUE(p.found);
    EXPECT_FALSE(p.deleted);
    EXPECT_EQ(p.z2, "anbei die Unterlagen.");
    EXPECT_EQ(page("ABC").z1, "Zeile 1") << "the other page of that name in upper case";
}

// The display shows lines 1 to 7 only; its "d" prints without the mask.
TEST_F(FollowUpTest, DisplayShowsSevenLinesAndPrintsOnD) {
    std::vector<std::string> r12, r13, afterPrint;
    type("2");
    type("ABC\r");
    keepRow(12, r12);
    keepRow(13, r13);
    type("d");
    type("1");
    keepRow(5, afterPrint);
    leave();
    run();
    ASSERT_EQ(r12.size(), 1u);
    EXPECT_EQ(rTrim(r12[0]), "     z7 Zeile 7");
    EXPECT_EQ(rTrim(r13[0]), "");
    EXPECT_EQ(documents(), 1u);
    EXPECT_EQ(rTrim(afterPrint[0]), "     Text-Name");
}

// Changing: "a" is refused, "n" does not mark the page deleted, upper-case answers at the final
// question are refused; the typed line is stored on "j".
TEST_F(FollowUpTest, ChangeRefusesAAndUpperCaseAndKeepsThePage) {
    bool deletedMeanwhile = true;
    type("2");
    type("ABC\r");
    type("j");
    type("\x19" "Neue Zeile\r");
    key(PgDn);
    type("a");
    type("n");
    then([&] { deletedMeanwhile = table::areas().table(8)->deleted(); });
    key(PgDn);
    type("j");
    key(PgDn);
    key(PgDn);
    type("J");
    type("D");
    type("j");
    leave();
    run();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_FALSE(deletedMeanwhile);
    EXPECT_EQ(documents(), 0u);
    const Page p = page("ABC");
    EXPECT_FALSE(p.deleted);
    EXPECT_EQ(p.z1, "Neue Zeile");
    EXPECT_EQ(p.z2, "Zeile 2");
}

// "Abbrechen" at the port printer's readiness box prints nothing; the page is stored and the
// program stays in its create function: the next mask still offers "a".
TEST_F(FollowUpTest, GivenUpPrintLeavesTheDriverInItsFunction) {
    setPrinterReadyTest([] { return false; });
    std::vector<std::string> question;
    type("1");
    type("SEITE1");
    key(PgDn);
    type("j");
    key(PgDn);
    key(PgDn);
    type("d");
    type("\r");
    type("A");  // "Abbrechen"
    type("SEITE2");
    key(PgDn);
    keepRow(24, question);
    type("a");
    leave();
    run("LPT1");
    EXPECT_EQ(term::input().size(), 0u);
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(rTrim(cut(question[0], 5, 40)), "Alle Eingaben O.K. ? (j/n/a)");
    EXPECT_TRUE(page("SEITE1").found);
    EXPECT_FALSE(page("SEITE1").deleted);
    EXPECT_FALSE(page("SEITE2").found) << "abandoned with its name blank";
}

}  // namespace
}  // namespace qvrx
