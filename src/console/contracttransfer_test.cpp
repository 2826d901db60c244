// The transfer of a pre-need contract into the case tables on a fresh installation: the entry
// loop's checks, the copy with letters, lines and stock booking, and a refused table.
#include "console/contracttransfer.h"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/casemask_testhelper.h"
#include "console/yearstart.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/lockmap.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using term::gkey::fn;

constexpr int kCtrlY = 25;  // empties the entry field from the cursor on

class ContractTransferTest : public consoletest::CaseFixture {
protected:
    void SetUp() override {
        CaseFixture::SetUp();
        addArticle("100001", "S", "Sarg Eiche");
        setArticle("100001", 10, 3, 500, 250);
        // Contract 700001: two letters, five lines.
        addCase(true, 700001, {{"NAME", Value("Vogel")}, {"ANSP_NAME", Value("Fink")}});
        addRow(true, 2, 700001, {{"BB", Value("1")}});
        addRow(true, 2, 700001, {{"BB", Value("2")}});
        line(true, 700001, "1", "1", "100001", 10, 5);
        line(true, 700001, "2", "1", "100001", 20, 10);
        line(true, 700001, "3", "1", "999999", 30, 15);  // no such article
        line(true, 700001, "4", " ", "100001", 40, 20);
        line(true, 700001, "5", "2", "100001", 50, 25);
        // A real case with the contract's number, and another contract.
        addCase(false, 700001, {{"NAME", Value("Echt")}});
        addRow(false, 2, 700001, {{"BB", Value("1")}});
        line(false, 700001, "1", " ", "100001", 1, 1);
        addCase(true, 700002, {{"NAME", Value("Andere")}});
    }
    static void line(bool preneed, double number, const char* zeile, const char* kennz, const char* article,
                     double betrag, double betrageu) {
        addRow(preneed, 3, number,
               {{"ZEILE", Value(zeile)},
                {"KENNZ", Value(kennz)},
                {"ZUGR_Z_ST", Value(article)},
                {"BETRAG", Value(betrag)},
                {"BETRAGEU", Value(betrageu)}});
    }
    void setArticle(const char* number, double bestand, double mgjahr, double umsatz, double umsatzeu) {
        table::Table& t = open("ART");
        ASSERT_TRUE(t.seek(Value(number)));
        t.put("BESTAND", Value(bestand));
        t.put("MGJAHR", Value(mgjahr));
        t.put("UMSATZ", Value(umsatz));
        t.put("UMSATZEU", Value(umsatzeu));
        t.commit();
        closeTables();
    }
    // The live records of a table: AUFTRNR and one more field.
    std::vector<std::string> rows(const char* name, const char* field) {
        table::Table& t = open(name);
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip())
            out.push_back(std::to_string(int(t.get("AUFTRNR").numOr(0))) + ":" + rTrim(t.get(field).strOr()));
        closeTables();
        return out;
    }
    std::string article(const char* field) {
        table::Table& t = open("ART");
        t.seek(Value("100001"));
        const std::string v = str(t.get(field).numOr(0), 8, 2);
        closeTables();
        return v;
    }
    static void run() {
        EUROV();
        VUEBER();
    }
    // Nothing of the contract has moved.
    void expectUnchanged(const std::string& name) {
        EXPECT_EQ(rows("BEST", "NAME"), (std::vector<std::string>{"700001:Echt"})) << name;
        EXPECT_EQ(rows("VBEST", "NAME"), (std::vector<std::string>{"700001:Vogel", "700002:Andere"})) << name;
        EXPECT_EQ(rows("VAUFTR", "ZEILE").size(), 5u) << name;
        EXPECT_EQ(article("BESTAND"), "   10.00") << name;
    }
};

// F10 or "!" in the contract field leaves when both fields are read; numbers of 0, blanks and
// text are asked again; a new number of fewer than six digits, a contract that is not there and
// a number that is a case's are refused with their messages; "J" is asked again and "n" starts
// over.
TEST_F(ContractTransferTest, EntryLoopRefusesAndLeavesWithoutChange) {
    std::vector<std::string> messages;
    const auto message = [&] {
        keepRow(8, messages);
        type("\r");
    };
    type("0\r004800");  // the second field typed full ends the read
    type("\r004800");
    type("abc\r004800");
    type("700001");
    key(kCtrlY);  // the field still holds the number typed before
    type("4711\r");
    message();
    type("799999004800");
    message();
    type("700002700001");
    message();
    type("700002004800");
    type("J");
    type("n");
    key(fn(10));
    type("\r");
    run();
    EXPECT_EQ(term::input().size(), 0u);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(cut(messages[0], 19, 34), "Die Auftr-Nr muß sechsstellig sein");
    EXPECT_EQ(cut(messages[1], 19, 26), "Vorvertrag nicht vorhanden");
    EXPECT_EQ(cut(messages[2], 19, 24), "Auftr-Nr schon vorhanden");
    expectUnchanged("left");
    EXPECT_EQ(table::areas().table(1), nullptr);
}

TEST_F(ContractTransferTest, ContractBecomesACaseWithItsLettersLinesAndStock) {
    const std::uint32_t casesSent = tracked(false), contractsSent = tracked(true);
    type("700001004800");
    type("j");
    run();
    EXPECT_EQ(term::input().size(), 0u);
    // The case under the new number; the real case 700001 keeps its letter and line.
    EXPECT_EQ(rows("BEST", "NAME"), (std::vector<std::string>{"700001:Echt", "4800:Vogel"}));
    EXPECT_EQ(rows("VV", "BB"), (std::vector<std::string>{"4800:1", "4800:2", "700001:1"}));  // in key order
    EXPECT_EQ(rows("AUFTR", "ZUGR_Z_ST"),
              (std::vector<std::string>{"700001:100001", "4800:100001", "4800:100001", "4800:******", "4800:100001",
                                        "4800:100001"}));
    // Two lines marked "1" name the article: two pieces, both amounts.
    EXPECT_EQ(article("BESTAND"), "    8.00");
    EXPECT_EQ(article("MGJAHR"), "    5.00");
    EXPECT_EQ(article("UMSATZ"), "  530.00");
    EXPECT_EQ(article("UMSATZEU"), "  265.00");
    // The contract is gone from the pre-need tables; the other contract stays.
    EXPECT_EQ(rows("VBEST", "NAME"), (std::vector<std::string>{"700002:Andere"}));
    EXPECT_TRUE(rows("VVV", "BB").empty());
    EXPECT_TRUE(rows("VAUFTR", "ZEILE").empty());
    // The case went out whole; the contract's deletion mark is its last change.
    EXPECT_EQ(tracked(false), casesSent + 3);
    EXPECT_EQ(tracked(true), contractsSent + 3);
    const std::uint32_t after = tracked(true) - 1;  // the after state of the last triple
    table::Table& t = open("TVBEST");
    t.goTo(after);
    EXPECT_EQ(rTrim(t.get("NAME").strOr()), "#Vogel");
    closeTables();
    EXPECT_EQ(table::areas().table(1), nullptr);
}

// The transfer books its two pieces through the one stock rule, whatever the stock (at the
// lowest the field holds it stays there instead of stopping with a width error), and the year
// start that follows completes.
TEST_F(ContractTransferTest, StockOfAnyRangeIsBookedAndTheYearStartCompletes) {
    for (const double stock : {-999.0, -998.0, -150.0, -100.0, -99.0, 0.0, 9999.0}) {
        SCOPED_TRACE(stock);
        TearDown();
        SetUp();
        setArticle("100001", stock, 3, 0, 0);
        type("700001004800");
        type("j");
        run();
        EXPECT_EQ(term::input().size(), 0u);
        EXPECT_EQ(article("BESTAND"), str(std::max(stock - 2, -999.0), 8, 2));
        EXPECT_EQ(article("MGJAHR"), "    5.00");
        std::vector<std::string> message;
        type("j");
        type("j");
        keepRow(5, message);
        type("\r");
        EUROV();
        ERLZU();
        table::areas().closeAll();
        EXPECT_EQ(term::input().size(), 0u);
        ASSERT_EQ(message.size(), 1u);
        EXPECT_NE(message[0].find("Artikel auf Null gesetzt"), std::string::npos) << message[0];
        EXPECT_EQ(article("MGJAHR"), "    0.00");
        EXPECT_EQ(article("BESTAND"), str(std::max(stock - 2, -999.0), 8, 2));
    }
}

// Another workstation creates a case under the new number while the question is open: the
// transfer looks again once it holds the tables, refuses with the message and moves nothing; the
// next transfer goes through.
TEST_F(ContractTransferTest, ANumberTakenMeanwhileIsRefusedWithTheTablesHeld) {
    std::vector<std::string> messages;
    type("700001");
    type("004800");
    // The other workstation's case, written from a thread with work areas of its own.
    then([this] {
        std::thread([this] { addCase(false, 4800, {{"NAME", Value("Neu")}}); }).join();
    });
    type("j");
    keepRow(8, messages);
    type("\r");
    run();
    EXPECT_EQ(term::input().size(), 0u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(cut(messages[0], 19, 24), "Auftr-Nr schon vorhanden");
    EXPECT_EQ(rows("BEST", "NAME"), (std::vector<std::string>{"700001:Echt", "4800:Neu"}));
    EXPECT_EQ(rows("VBEST", "NAME"), (std::vector<std::string>{"700001:Vogel", "700002:Andere"}));
    EXPECT_EQ(rows("VAUFTR", "ZEILE").size(), 5u);
    EXPECT_EQ(article("BESTAND"), "   10.00");

    type("700002004801");
    type("j");
    run();
    EXPECT_EQ(rows("VBEST", "NAME"), (std::vector<std::string>{"700001:Vogel"}));
}

// A pre-need table that another workstation holds: "No" at the opener's question ends the
// program before anything is written, and the exclusive setting is as it was.
TEST_F(ContractTransferTest, RefusedTableChangesNothing) {
    const bool exclusiveBefore = table::sets::exclusiveDefault();
    testing::OtherProcess other(os::resolvePath("C:\\XOTR\\vauftr.dbf"), os::lockmap::kOpenByte);
    ASSERT_TRUE(other.locked());
    const YesNoQuestion previous = setYesNoQuestion([](const std::string&, const std::string&) { return false; });
    os::ProgramEndCapture end;
    type("700001004800");
    type("j");
    EXPECT_THROW(run(), os::ProgramEnded);
    setYesNoQuestion(previous);
    table::areas().closeAll();
    other.release();
    expectUnchanged("refused");
    EXPECT_EQ(table::sets::exclusiveDefault(), exclusiveBefore);
}

// A table only the transfer holds alone (the articles) is open at another workstation: the
// transfer's step waits a bounded while without a question, gives up taken back whole, and the
// clerk reads why in whole rows once the step is gone; nothing of the contract has moved.
TEST_F(ContractTransferTest, ATableHeldElsewhereGivesTheStepUpWithoutAQuestion) {
    testing::OtherProcess other(os::resolvePath("C:\\XOTR\\art.dbf"), os::lockmap::kOpenByte);
    ASSERT_TRUE(other.locked());
    int asked = 0;
    const YesNoQuestion previous = setYesNoQuestion([&](const std::string&, const std::string&) {
        ++asked;
        return true;
    });
    std::array<std::vector<std::string>, 6> kept;
    type("700001004800");
    type("j");
    for (int r = 8; r < 14; ++r) keepRow(r, kept[std::size_t(r - 8)]);
    type("\r");
    run();
    setYesNoQuestion(previous);
    other.release();
    std::string text;
    for (const auto& k : kept) {
        ASSERT_EQ(k.size(), 1u);
        text += allTrim(cut(k[0], 19, 61)) + " ";
    }
    EXPECT_EQ(asked, 0);
    EXPECT_NE(text.find("Die Artikeltabelle wird an einem anderen Arbeitsplatz gehalten"), std::string::npos) << text;
    // Whole: the last sentence stands, not cut at the screen's edge.
    EXPECT_NE(text.find("Bitte später noch einmal versuchen. Der Vorvertrag wurde nicht übertragen."), std::string::npos)
        << text;
    EXPECT_EQ(term::input().size(), 0u);
    expectUnchanged("held");
    EXPECT_EQ(table::areas().table(1), nullptr);
}

}  // namespace
}  // namespace qvrx
