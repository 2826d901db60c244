// A store given up in a text-mode mask that changes a record (the address, the cash entry, the
// stock receipt, the insurance letter): the clerk is back at the mask's closing question, the
// answer given there cleared, with what was typed and the record's lock taken again; nothing of
// the store stands meanwhile, and "j" stores what was typed, once. The cash entry's text-number
// lookup does not run on the way back (it would replace the booking text typed) and runs again on
// an ordinary pass. A change given up may be dropped with "a": its record stays as stored, free for
// another workstation. Each store gives up as its own step would: a second workstation takes a
// file the step needs once it has begun (the address's and the letter's transfer tables) or holds
// the day-end the cash entry moves; the stock receipt's step, which waits for nothing, gives up
// before its first write (so that nothing typed is in the file when it does).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/addresses.h"
#include "console/cashbook.h"
#include "console/console_testhelper.h"
#include "console/insuranceletters.h"
#include "console/protocol.h"
#include "console/stockreceipts.h"
#include "data/data_testhelper.h"
#include "data/install.h"
#include "data/schema.h"
#include "data/stephold_testhelper.h"
#include "data/stepwait.h"
#include "exchange/tfiles.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/lockmap.h"
#include "platform/table/faults.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using term::gkey::PgDn;
using term::gkey::fn;

constexpr int kCtrlY = 25;  // empties the entry field from the cursor on

fs::path tableFile(const std::string& name) { return table::resolveTableName("C:\\XOTR\\" + name, ".dbf"); }

// A field of a record as the file holds it, read through a handle of its own, as another
// workstation reads it.
std::string onDisk(const std::string& name, std::uint32_t rec, const char* field) {
    auto t = table::Table::open(tableFile(name), table::OpenMode::Shared, true);
    if (!t) return "?";
    t->goTo(rec);
    const Value v = t->get(field);
    return v.isNumber() ? allTrim(str(v.num(), 10, 2)) : rTrim(v.strOr());
}

// The first live record of a table whose field reads `value` (trailing blanks aside); 0 when none.
std::uint32_t recordOf(const std::string& name, const char* field, const std::string& value) {
    auto t = table::Table::open(tableFile(name), table::OpenMode::Shared, true);
    for (std::uint32_t r = 1; t && r <= t->lastRec(); ++r) {
        t->goTo(r);
        const Value v = t->get(field);
        const std::string text = v.isNumber() ? allTrim(str(v.num(), 10, 2)) : rTrim(v.strOr());
        if (!t->deleted() && text == value) return r;
    }
    return 0;
}

// Records of a table, deleted ones included (0 when it is missing).
std::uint32_t recordCount(const std::string& name) {
    if (!fs::exists(tableFile(name))) return 0;
    auto t = table::Table::open(tableFile(name), table::OpenMode::Shared, true);
    return t ? t->lastRec() : 0;
}

// The next write of the engine inside a step gives the step up, as a wait inside it would: before
// anything of the step is written.
bool gGiveUpArmed = false;
void givingUpAtTheNextWrite(const char*) {
    if (!gGiveUpArmed || !table::WriteStep::active()) return;
    gGiveUpArmed = false;
    throw data::StepGaveUp("Der Lagerbestand wird an einem anderen Arbeitsplatz gehalten.");
}

// What the clerk sees and what the tables hold while the mask stands again at its question.
struct Back {
    std::string question;          // the question's row, from column 5, trailing blanks aside
    std::string inMask;            // the changed field as the mask's record holds it
    std::string inFile;            // the same field as the file holds it
    bool lockedHere = false;       // the mask's work area holds the record's lock
    bool lockedForOthers = false;  // another workstation cannot take it
};

class MaskGiveUpTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        os::setDefaultDirectory("C:\\XOTR\\");  // the insurance letters open the standard tables by name
        previousTeller_ = data::setGaveUpTeller([this](const std::string& text) { told.push_back(text); });
    }
    void TearDown() override {
        table::faults::setStepHook(nullptr);
        gGiveUpArmed = false;
        data::setGaveUpTeller(previousTeller_);
        MaintenanceFixture::TearDown();
    }
    static void transferTable(const char* tracked) {
        const fs::path file = tableFile(std::string("t") + tracked);
        if (!fs::exists(file)) table::Table::create(file, exchange::transferStructureOf(data::tableStructure(tracked)));
    }
    void setStock(const char* article, double stock) {
        table::Table& t = open("ART");
        ASSERT_TRUE(t.seek(Value(article)));
        t.put("BESTAND", Value(stock));
        t.commit();
        closeTables();
    }
    // The cash entry of 10.03.2024 (12.50 EUR, text number 12 with its standard text) and the
    // stored day-end of 12.03.2024 it moves.
    void seedCashEntry() {
        addIndexed("KBTEXT", "xkbtext", {{"TXNR", Value("12")}, {"TX", Value("Anzahlung")}});
        addIndexed("KBBUCH", "xkbbuch",
                   {{"DATUM", Value(makeDate(2024, 3, 10))}, {"EINNEU", Value(12.5)}, {"EINN", Value(24.45)},
                    {"TXNR", Value("12")}, {"TX", Value("Anzahlung")}, {"BELEG", Value(42)}});
        addIndexed("KBBETRAG", "xkbbetr",
                   {{"DATUM", Value(makeDate(2024, 3, 12))}, {"BETRAGEU", Value(100)}, {"BETRAG", Value(195.58)}});
    }
    // The mask's record as the program holds it and the file holds it, seen at the question.
    void lookBack(int area, std::uint32_t rec, const char* tableName, const char* field, int closeRow, Back& into) {
        then([=, this, &into] {
            into.question = rTrim(row(closeRow).substr(5));
            table::Table& t = *table::areas().table(area);
            const Value v = t.get(field);
            into.inMask = v.isNumber() ? allTrim(str(v.num(), 10, 2)) : rTrim(v.strOr());
            into.inFile = onDisk(tableName, rec, field);
            into.lockedHere = t.isLocked(rec);
            into.lockedForOthers = !testing::OtherProcess(tableFile(tableName), os::lockmap::recordByte(rec)).locked();
        });
    }

    std::vector<std::string> told;
    data::StepWaitBound bound{0.5};

private:
    data::GaveUpTeller previousTeller_;
};

// Each mask's change, given up at its store and confirmed again at once.
TEST_F(MaskGiveUpTest, EveryChangeGivenUpIsBackAtItsQuestionWithWhatWasTypedAndStoredAtTheNextConfirm) {
    struct Case {
        const char* name;
        void (*program)();
        const char* table;
        int area, closeRow;
        const char* field;
        const char* before;
        const char* typed;
        std::function<std::uint32_t()> seed;  // the record changed
        std::function<void()> toQuestion;     // from the function menu to "j" at the question
        // Makes the store give up; returns what lets it store again.
        std::function<std::function<void()>(std::uint32_t rec)> holdElsewhere;
        std::function<void()> leave;
        const char* transfer;  // the transfer table a stored change fills ("" for none)
    };
    const auto heldAtFirstWrite = [](const char* transfer) {
        return [transfer](std::uint32_t) -> std::function<void()> {
            auto held = std::make_shared<testing::HeldAtFirstWriteOfAStep>(tableFile(transfer));
            return [held] { held->letGo(); };
        };
    };
    const auto leaveKeyed = [] {
        type("!\r");
        type("!");
    };
    const std::vector<Case> cases = {
        {"Adresse", PRVERS, "VERS", 5, 14, "NAME1", "Kasse", "Klinik",
         [this] {
             transferTable("vers");
             addAddress("KH1", "Kasse");
             return recordOf("VERS", "VERSKZ", "KH1");
         },
         [] {
             type("2");
             type("kh1\r");
             type("j");
             type("\r");
             type("Klinik\r");
             key(PgDn);
             type("j");
         },
         heldAtFirstWrite("tvers"), leaveKeyed, "tvers"},
        {"Kassenbucheintrag", PRBUCH, "KBBUCH", 1, 13, "TX", "Anzahlung", "Anzahlung Mueller",
         [this] {
             seedCashEntry();
             return recordOf("KBBUCH", "BELEG", "42.00");
         },
         [] {
             type("2");
             type("10.03.2024");
             type("j");
             type("20\r0\r");       // the receipt, the DM side completed
             type("\r\r\r\r");      // payment, order and the text number kept
             type("Anzahlung Mueller\r\r");
             type("j");
         },
         [](std::uint32_t) -> std::function<void()> {
             // A colleague sits in the day-end of 12.03., which the changed receipt moves.
             auto colleague = std::make_shared<testing::OtherProcess>(
                 tableFile("KBBETRAG"), os::lockmap::recordByte(recordOf("KBBETRAG", "BETRAGEU", "100.00")));
             return [colleague] { colleague->release(); };
         },
         [] {
             key(fn(10));
             type("!");
         },
         ""},
        {"Lagerzugang", PRZART, "LZU", 7, 10, "ANZ", "4.00", "8.00",
         [this] {
             addArticle("1000  ", "S");
             setStock("1000  ", 20);
             addValues("LZU", {{"ART_LEI", Value("1000  ")}, {"DATUM", Value(makeDate(2024, 1, 2))}, {"ANZ", Value(4)}});
             return recordOf("LZU", "ANZ", "4.00");
         },
         [] {
             type("2");
             type("1000\r");
             type("j");
             type("\r8\r\r\r");
             type("j");
         },
         [](std::uint32_t) -> std::function<void()> {
             gGiveUpArmed = true;
             table::faults::setStepHook(&givingUpAtTheNextWrite);
             return [] { table::faults::setStepHook(nullptr); };
         },
         leaveKeyed, ""},
        {"Versicherungsanschreiben", PRVV, "VV", 2, 24, "NAME1", "Erster", "Neuer Name",
         [this] {
             transferTable("vv");
             addValues("BEST", {{"AUFTRNR", Value(103501)}, {"VORNAME", Value("Anna")}, {"NAME", Value("Abel")}});
             addValues("VERS", {{"VERSKZ", Value("AOK")}, {"NAME1", Value("AOK Rheinland")}, {"GRUPPE", Value("KK")}});
             data::createCatalogueIndexes();
             addValues("VV", {{"AUFTRNR", Value(103501)}, {"BB", Value("1")}, {"VERSKZ", Value("AOK")},
                              {"NAME1", Value("Erster")}, {"KENNZAB", Value("A")}});
             return recordOf("VV", "NAME1", "Erster");
         },
         [] {
             type("2");
             type("103501");
             type("j");
             type("\r");  // the same insurer
             type("Neuer Name\r");
             key(PgDn);
             type("j");
         },
         heldAtFirstWrite("tvv"), leaveKeyed, "tvv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        const std::uint32_t rec = c.seed();
        ASSERT_GT(rec, 0u);
        const std::uint32_t sent = c.transfer[0] ? recordCount(c.transfer) : 0;
        const std::function<void()> letGo = c.holdElsewhere(rec);
        Back back;
        c.toQuestion();
        lookBack(c.area, rec, c.table, c.field, c.closeRow, back);
        then([&] { letGo(); });
        type("j");
        c.leave();
        EUROV();
        c.program();
        letGo();

        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("nicht gespeichert"), std::string::npos) << told[0];
        // Back at the question, its answer gone; what was typed in the mask, not in the file; the
        // record held by the mask alone.
        EXPECT_EQ(back.question, "Alle Eingaben O.K. ? (j/n/a)");
        EXPECT_EQ(back.inMask, c.typed);
        EXPECT_EQ(back.inFile, c.before);
        EXPECT_TRUE(back.lockedHere);
        EXPECT_TRUE(back.lockedForOthers);
        // Stored at the next "j", once.
        EXPECT_EQ(onDisk(c.table, rec, c.field), c.typed);
        if (c.transfer[0]) EXPECT_EQ(recordCount(c.transfer), sent + 3);
        EXPECT_EQ(term::input().size(), 0u);
        term::input().clear();
    }
    // The stock moved by the receipt's difference once, the day-end by the cash entry's.
    table::Table& art = open("ART");
    ASSERT_TRUE(art.seek(Value("1000  ")));
    EXPECT_EQ(art.get("BESTAND").num(), 24);
    closeTables();
    EXPECT_EQ(onDisk("KBBETRAG", recordOf("KBBETRAG", "BETRAGEU", "107.50"), "BETRAGEU"), "107.50");
}

// The cash entry back at its question after a give-up: "n" leads through the mask as any pass
// does, and the text number's lookup puts the standard text over the text typed, as it does on
// every pass; "j" stores that.
TEST_F(MaskGiveUpTest, AfterAGiveUpNoLeadsThroughAnOrdinaryPassWithItsLookup) {
    seedCashEntry();
    const std::uint32_t rec = recordOf("KBBUCH", "BELEG", "42.00");
    auto colleague = std::make_shared<testing::OtherProcess>(
        tableFile("KBBETRAG"), os::lockmap::recordByte(recordOf("KBBETRAG", "BETRAGEU", "100.00")));
    std::vector<std::string> textRow;
    type("2");
    type("10.03.2024");
    type("j");
    type("20\r0\r\r\r\r\r");
    type("Anzahlung Mueller\r\r");
    type("j");
    then([&] { colleague->release(); });
    type("n");
    type("\r\r\r\r\r\r");
    keepRow(10, textRow);
    type("\r\r");
    type("j");
    key(fn(10));
    type("!");
    EUROV();
    PRBUCH();
    ASSERT_EQ(told.size(), 1u);
    ASSERT_EQ(textRow.size(), 1u);
    EXPECT_EQ(cut(textRow[0], 5, 34), "Text           Anzahlung          ");
    EXPECT_EQ(onDisk("KBBUCH", rec, "TX"), "Anzahlung");
    EXPECT_EQ(onDisk("KBBUCH", rec, "EINNEU"), "20.00");
    EXPECT_EQ(term::input().size(), 0u);
}

// A change given up and then dropped with "a": the address keeps what it holds as stored, nothing
// is sent, and its lock is free for another workstation at once.
TEST_F(MaskGiveUpTest, AChangeGivenUpAndDroppedLeavesItsRecordAsStoredAndFree) {
    transferTable("vers");
    addAddress("KH1", "Kasse");
    const std::uint32_t rec = recordOf("VERS", "VERSKZ", "KH1");
    const std::uint32_t sent = recordCount("tvers");
    bool freeAfterwards = false;
    {
        testing::HeldAtFirstWriteOfAStep other(tableFile("tvers"));
        type("2");
        type("kh1\r");
        type("j");
        type("\r");
        type("Klinik\r");
        key(PgDn);
        type("j");
        type("a");
        then([&] {
            freeAfterwards = testing::OtherProcess(tableFile("VERS"), os::lockmap::recordByte(rec)).locked();
        });
        type("!\r");
        type("!");
        EUROV();
        PRVERS();
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(freeAfterwards);
    EXPECT_EQ(onDisk("VERS", rec, "NAME1"), "Kasse");
    EXPECT_EQ(recordCount("tvers"), sent);
    EXPECT_EQ(term::input().size(), 0u);
}

}  // namespace
}  // namespace qvrx
