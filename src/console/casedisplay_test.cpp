// The case display and the whole-case deletion on the case tables and on the pre-need tables of
// a fresh installation, with the transfer tables of this office (system 16).
#include "console/casedisplay.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "console/casemask_testhelper.h"
#include "console/preneedtables.h"
#include "console/protocol.h"
#include "data/catalogue.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/schema.h"
#include "data/stephold_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/stamps.h"
#include "exchange/tfiles.h"
#include "exchange/ui.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/lockmap.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

class CaseDisplayTest : public consoletest::CaseFixture {
protected:
    // A triple of an order in a transfer table with the flag given.
    void addTriple(const char* tfile, const char* tracked, double number, const std::string& ttflag) {
        const auto path = table::resolveTableName("C:\\XOTR\\" + std::string(tfile), ".dbf");
        if (!std::filesystem::exists(path))
            table::Table::create(path, exchange::transferStructureOf(data::tableStructure(tracked)));
        auto t = table::Table::open(path, table::OpenMode::Exclusive);
        for (int i = 0; i < 3; ++i) {
            t->appendBlank();
            t->put("AUFTRNR", Value(number));
            t->put("TTFLAG", Value(ttflag));
        }
        t->close();
    }
    // The numbers and flags of a transfer table's live records, one per triple.
    std::vector<std::string> triples(const char* tfile) {
        std::vector<std::string> out;
        const auto path = table::resolveTableName("C:\\XOTR\\" + std::string(tfile), ".dbf");
        if (!std::filesystem::exists(path)) return out;
        auto t = table::Table::open(path, table::OpenMode::Shared);
        for (std::uint32_t r = 1; r <= t->lastRec(); r += 3) {
            t->goTo(r);
            out.push_back(str(t->get("AUFTRNR").numOr(0), 6, 0) + ":" + rTrim(t->get("TTFLAG").strOr()) +
                          (t->deleted() ? ":deleted" : ""));
        }
        return out;
    }
    // The display on the tables of an entry, positioned on the order like the prompt does;
    // `returned` looks at what it left before its tables are closed.
    void display(bool preneed, const std::string& funk, double number, const std::function<void()>& returned = {}) {
        PrivateScope scope;
        scope.declare("schdat", Value("1111110"));
        if (preneed)
            VDATEI();
        else
            DATEI();
        table::areas().select(1);
        const std::string nr = preneed ? strZero(number, 6) : str(number, 6, 0);
        scope.declare("nr", Value(nr));
        scope.declare("funk", Value(funk));
        scope.declare("antw", Value(" "));
        ASSERT_TRUE(areaTable(1, "TEST").seek(Value(nr)));
        UPBEST3();
        antw = maintenanceText("antw");
        selectedAfter = table::areas().selected();
        if (returned) returned();
        table::areas().closeAll();
    }
    // Live (not deleted) records of an order in a table of the data directory.
    int liveRows(const char* name, double number) {
        table::Table& t = open(name);
        int n = 0;
        for (t.goTop(); !t.eof(); t.skip())
            if (t.get("AUFTRNR").numOr(0) == number) ++n;
        closeTables();
        return n;
    }
    // An order of the case set (or the contract set) with letters and lines.
    void addOrder(bool preneed, double number, int letters, int lines, const char* booked = " ") {
        addCase(preneed, number, {{"NAME", Value("Müller")}, {"ANSP_NAME", Value("Kern")}, {"BERATER", Value("TM")}});
        for (int i = 1; i <= letters; ++i) addRow(preneed, 2, number, {{"BB", Value(std::to_string(i))}});
        for (int i = 1; i <= lines; ++i)
            addRow(preneed, 3, number,
                   {{"ZEILE", Value(std::to_string(i))}, {"GEBUCHT", Value(i == 2 ? booked : " ")}});
    }

    // A line of `number` another workstation commits through a handle of its own, every index of
    // the lines kept.
    static void lineCommittedElsewhere(double number, const char* booked, double amount) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\auftr", ".dbf"), table::OpenMode::Shared);
        for (const auto& ix : data::indexesOf("auftr"))
            if (const auto file = table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"); std::filesystem::exists(file))
                t->addIndex(file);
        ASSERT_TRUE(t->appendBlank());
        t->put("AUFTRNR", Value(number));
        t->put("ZEILE", Value("9"));
        t->put("RN", Value("1"));
        t->put("BETRAGEU", Value(amount));
        t->put("GEBUCHT", Value(booked));
        t->commit();
        t->unlockAll();
        t->close();
    }

    std::string antw;
    int selectedAfter = 0;
};

TEST_F(CaseDisplayTest, TwoPagesAndTheChangeQuestion) {
    addCase(false, 4712,
            {{"NAME", Value("Müller")}, {"BERATER", Value("TM")}, {"JAHRE", Value(81)}, {"ANSP_NAME", Value("Kern")}});
    struct Case {
        const char* name;
        std::function<void()> input;
        const char* antw;
    };
    const std::vector<Case> cases = {
        {"j", [] { type("j"); }, "j"},
        {"J", [] { type("J"); }, "J"},
        {"n", [] { type("n"); }, "n"},
        {"blank and x asked again, then N",
         [] {
             type("\r");
             type("x");
             type("N");
         },
         "N"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> page1, page2;
        keepRow(0, page1);
        keepRow(3, page1);
        keepRow(11, page1);
        keepRow(23, page1);
        type("\r");
        keepRow(3, page2);
        keepRow(24, page2);
        c.input();
        display(false, "2", 4712);
        EXPECT_EQ(antw, c.antw) << c.name;
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        ASSERT_EQ(page1.size(), 4u);
        EXPECT_EQ(rTrim(page1[0]), "Auftr/Berater   4712 TM");
        EXPECT_EQ(cut(page1[1], 0, 20), "Nachname   Müller   ");
        EXPECT_EQ(cut(page1[2], 22, 10), "Alter=  81");
        EXPECT_EQ(rTrim(page1[3]), "Weiter mit ENTER...");
        ASSERT_EQ(page2.size(), 2u);
        EXPECT_EQ(cut(page2[0], 40, 14), "Name      Kern");
        EXPECT_EQ(cut(page2[1], 0, 34), "Soll dieser Satz geändert werden ?");
    }
    EXPECT_FALSE(caseDeleted(false, 1));
}

// Only "j"/"J" at the first question and again at the warning delete; the warning's answer
// starts at "n", so Enter cancels.
TEST_F(CaseDisplayTest, DeletionNeedsTwoYes) {
    struct Case {
        const char* name;
        std::function<void()> input;
        bool deleted;
    };
    const std::vector<Case> cases = {
        {"n", [] { type("n"); }, false},
        {"N", [] { type("N"); }, false},
        {"j, Enter at the warning", [] { type("j"); type("\r"); }, false},
        {"j, x at the warning", [] { type("j"); type("x"); }, false},
        {"J, J", [] { type("J"); type("J"); }, true},
    };
    for (const Case& c : cases) {
        addOrder(false, 4712, 1, 1);
        type("\r");
        c.input();
        display(false, "3", 4712);
        EXPECT_EQ(liveRows("BEST", 4712), c.deleted ? 0 : 1) << c.name;
        EXPECT_EQ(liveRows("AUFTR", 4712), c.deleted ? 0 : 1) << c.name;
        EXPECT_EQ(liveRows("VV", 4712), c.deleted ? 0 : 1) << c.name;
        EXPECT_EQ(selectedAfter, 1) << c.name;
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        // The next case starts from nothing of this one.
        for (const char* name : {"BEST", "AUFTR", "VV"}) {
            table::Table& t = open(name);
            for (t.goTop(); !t.eof(); t.skip()) t.deleteRecord();
            t.commit();
            closeTables();
        }
    }
}

TEST_F(CaseDisplayTest, ABookedLineRefusesTheDeletion) {
    addOrder(false, 4712, 2, 3, "G");
    addTriple("tauftr", "auftr", 4712, "0");
    std::vector<std::string> rows;
    type("\r");
    type("j");
    type("j");
    keepRow(5, rows);
    keepRow(6, rows);
    type("\r");
    display(false, "3", 4712);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rTrim(rows[0]), "     Der Auftrag kann  n i c h t  gelöscht werden ,");
    EXPECT_EQ(rTrim(rows[1]), "     Rechnung schon gebucht !!!");
    EXPECT_EQ(liveRows("BEST", 4712), 1);
    EXPECT_EQ(liveRows("VV", 4712), 2);
    EXPECT_EQ(liveRows("AUFTR", 4712), 3);
    EXPECT_EQ(triples("tauftr"), (std::vector<std::string>{"  4712:0"}));
    EXPECT_EQ(selectedAfter, 1);
}

// The case, its letters and lines go, and their deletion travels as saves of their own after the
// changes still waiting (which stay, in order, and lose to the later deletion everywhere): each
// letter's deletion mark, the emptied section of the lines with its end of block, and the case's
// deletion mark as its last change. A case without letters and lines is deleted the same way.
TEST_F(CaseDisplayTest, DeletionSendsTheDeletionOfTheCaseItsLettersAndLines) {
    const std::string pending = std::string(15, '0') + "0";  // position 16 pending
    const std::string sent = std::string(15, '0') + "1";
    addOrder(false, 4712, 2, 5);
    addOrder(false, 4713, 1, 1);
    addOrder(false, 4714, 0, 0);
    addTriple("tauftr", "auftr", 4713, pending);
    addTriple("tauftr", "auftr", 4712, pending);
    addTriple("tauftr", "auftr", 4712, sent);
    addTriple("tvv", "vv", 4712, pending);
    addTriple("tbest", "best", 4712, pending);
    addTriple("tbest", "best", 4713, pending);
    for (const double number : {4712.0, 4714.0}) {
        type("\r");
        type("j");
        type("j");
        display(false, "3", number);
        EXPECT_EQ(term::input().size(), 0u);
    }
    EXPECT_EQ(liveRows("BEST", 4712), 0);
    EXPECT_EQ(liveRows("VV", 4712), 0);
    EXPECT_EQ(liveRows("AUFTR", 4712), 0);
    EXPECT_EQ(liveRows("BEST", 4714), 0);
    EXPECT_EQ(liveRows("BEST", 4713), 1);
    EXPECT_EQ(liveRows("VV", 4713), 1);
    EXPECT_EQ(liveRows("AUFTR", 4713), 1);
    const std::string mine = std::string(15, ' ') + "0";  // a save of this office, pending
    EXPECT_EQ(triples("tauftr"), (std::vector<std::string>{"  4713:" + pending, "  4712:" + pending, "  4712:" + sent,
                                                           "  4712:" + mine, "     0:" + mine}));
    EXPECT_EQ(triples("tvv"), (std::vector<std::string>{"  4712:" + pending, "  4712:" + mine, "  4712:" + mine}));
    EXPECT_EQ(triples("tbest"), (std::vector<std::string>{"  4712:" + pending, "  4713:" + pending, "  4712:" + mine,
                                                          "  4714:" + mine}));
    // The last change of the case carries the mark the check runs delete by.
    {
        table::Table& t = open("TBEST");
        t.goTo(3 * 3 - 1);  // the after state of the case's triple
        EXPECT_EQ(rTrim(t.get("NAME").strOr()), "#Müller");
        EXPECT_EQ(rTrim(t.get("ANSP_NAME").strOr()), "#Kern");
        closeTables();
    }
    // Each letter's after state carries its deletion mark; the lines' section goes out empty.
    {
        table::Table& t = open("TVV");
        for (std::uint32_t r : {5u, 8u}) {
            t.goTo(r);
            EXPECT_EQ(t.get("KENNZAB").strOr(), "#") << r;
        }
        closeTables();
    }
    {
        table::Table& t = open("TAUFTR");
        t.goTo(11);  // the after state of the section's triple: the order and its section alone
        EXPECT_EQ(t.get("AUFTRNR").numOr(0), 4712);
        EXPECT_TRUE(rTrim(t.get("BEZEICH").strOr()).empty());
        closeTables();
    }
}

// A contract's deletion records only the contract's deletion mark: a real case with the same
// number keeps its changes in the case transfer tables.
TEST_F(CaseDisplayTest, ContractDeletionLeavesTheCaseTransferTablesAlone) {
    const std::string pending = std::string(16, '0');
    addOrder(true, 700001, 1, 2);
    addTriple("tvbest", "vbest", 700001, pending);
    addTriple("tbest", "best", 700001, pending);
    addTriple("tauftr", "auftr", 700001, pending);
    type("\r");
    type("j");
    type("J");
    display(true, "3", 700001);
    EXPECT_EQ(liveRows("VBEST", 700001), 0);
    EXPECT_EQ(liveRows("VVV", 700001), 0);
    EXPECT_EQ(liveRows("VAUFTR", 700001), 0);
    EXPECT_EQ(triples("tbest"), (std::vector<std::string>{"700001:" + pending}));
    EXPECT_EQ(triples("tauftr"), (std::vector<std::string>{"700001:" + pending}));
    // The contract's pending change stays and goes out before its deletion mark, which wins.
    ASSERT_EQ(triples("tvbest").size(), 2u);
    EXPECT_EQ(triples("tvbest")[0], "700001:" + pending);
    EXPECT_NE(triples("tvbest")[1], "700001:" + pending);
}

// A contract below 100000: its table keys it zero-filled ("000815"), its letters and lines
// right-aligned ("   815"). The deletion finds both and removes them, or refuses the whole
// deletion for a booked line; the next contract given the number starts without orphans.
TEST_F(CaseDisplayTest, AContractBelow100000GoesWithItsLettersAndLines) {
    for (const char* booked : {" ", "G"}) {
        SCOPED_TRACE(booked);
        const bool refused = std::string(booked) == "G";
        addOrder(true, 815, 2, 3, booked);
        addOrder(true, 816, 1, 1);
        type("\r");
        type("j");
        type("J");
        if (refused) type("\r");
        display(true, "3", 815);
        EXPECT_EQ(liveRows("VBEST", 815), refused ? 1 : 0);
        EXPECT_EQ(liveRows("VVV", 815), refused ? 2 : 0);
        EXPECT_EQ(liveRows("VAUFTR", 815), refused ? 3 : 0);
        EXPECT_EQ(liveRows("VBEST", 816), 1);
        EXPECT_EQ(liveRows("VVV", 816), 1);
        EXPECT_EQ(liveRows("VAUFTR", 816), 1);
        EXPECT_EQ(term::input().size(), 0u);
        for (const char* name : {"VBEST", "VAUFTR", "VVV"}) {
            table::Table& t = open(name);
            for (t.goTop(); !t.eof(); t.skip()) t.deleteRecord();
            t.commit();
            closeTables();
        }
    }
}

// A transfer table that another workstation holds: "No" at the opener's question ends the program
// before anything is deleted. A record of the case that another workstation holds refuses the
// deletion with a message, and so does the claim of a letter whose mask is open elsewhere.
TEST_F(CaseDisplayTest, NothingIsDeletedWhenATableOrARecordIsHeldElsewhere) {
    addOrder(false, 4712, 1, 2);
    addTriple("tvv", "vv", 4712, std::string(16, '0'));
    {
        testing::OtherProcess other(os::resolvePath("C:\\XOTR\\tvv.dbf"), os::lockmap::kOpenByte);
        ASSERT_TRUE(other.locked());
        const YesNoQuestion previous = setYesNoQuestion([](const std::string&, const std::string&) { return false; });
        os::ProgramEndCapture end;
        type("\r");
        type("j");
        type("j");
        EXPECT_THROW(display(false, "3", 4712), os::ProgramEnded);
        setYesNoQuestion(previous);
        table::areas().closeAll();
        term::input().clear();
    }
    EXPECT_EQ(liveRows("BEST", 4712), 1);
    EXPECT_EQ(liveRows("VV", 4712), 1);
    EXPECT_EQ(liveRows("AUFTR", 4712), 2);
    EXPECT_EQ(triples("tvv").size(), 1u);
    // A new letter's mask open on another workstation holds its claim (a letter marked deleted
    // until the mask is confirmed): a letter held elsewhere, like a held order line.
    std::uint32_t claim = 0;
    {
        table::Table& vv = open("VV");
        vv.appendBlank();
        claim = vv.recNo();
        vv.put("AUFTRNR", Value(4712));
        vv.put("BB", Value("02"));
        vv.deleteRecord();
        vv.commit();
        closeTables();
    }
    for (const auto& [file, rec] : {std::pair{"C:\\XOTR\\auftr.dbf", std::uint32_t(2)}, {"C:\\XOTR\\vv.dbf", claim}}) {
        SCOPED_TRACE(file);
        {
            testing::OtherProcess other(os::resolvePath(file), os::lockmap::recordByte(rec));
            ASSERT_TRUE(other.locked());
            std::vector<std::string> rows;
            type("\r");
            type("j");
            type("j");
            keepRow(6, rows);
            type("\r");
            display(false, "3", 4712);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rTrim(rows[0]), "     er wird an einem anderen Arbeitsplatz bearbeitet !!!");
        }
        EXPECT_EQ(liveRows("BEST", 4712), 1);
        EXPECT_EQ(liveRows("VV", 4712), 1);
        EXPECT_EQ(liveRows("AUFTR", 4712), 2);
        EXPECT_EQ(triples("tvv").size(), 1u);
    }
}

// The whole-case deletion given up inside its step: another workstation takes a transfer table
// alone once the step has begun writing (the letters' before the first letter's deletion is sent,
// or the cases' before the case's), past the bound. The deletion is taken back whole and told; and
// while the clerk reads why, the case's, its letters' and its lines' records are free for a second
// workstation at once (one attempt each, nothing waited for, nothing refused). Nothing is deleted.
// Typed again once nobody holds the table, the deletion goes through and leaves nothing held either.
TEST_F(CaseDisplayTest, ADeletionGivenUpInsideItsStepLeavesTheCaseItsLettersAndLinesFree) {
    addOrder(false, 4712, 2, 2);
    for (const auto& [tfile, tracked] : {std::pair{"tvv", "vv"}, {"tauftr", "auftr"}, {"tbest", "best"}}) {
        const auto path = table::resolveTableName(std::string("C:\\XOTR\\") + tfile, ".dbf");
        if (!std::filesystem::exists(path))
            table::Table::create(path, exchange::transferStructureOf(data::tableStructure(tracked)));
    }
    // The records of the order, by table.
    std::vector<std::pair<std::string, std::uint32_t>> held;
    for (const char* name : {"BEST", "VV", "AUFTR"}) {
        table::Table& t = open(name);
        for (t.goTop(); !t.eof(); t.skip())
            if (t.get("AUFTRNR").numOr(0) == 4712) held.emplace_back(name, t.recNo());
        closeTables();
    }
    ASSERT_EQ(held.size(), 5u);
    for (const char* transfer : {"tvv", "tbest"}) {
        SCOPED_TRACE(transfer);
        std::vector<std::string> alerts;
        const term::BoxWatcher previous =
            term::setBoxWatcher([&alerts](const term::ShownBox& b) { alerts.push_back(b.text); });
        std::vector<std::string> lockedWhileTold;
        {
            testing::HeldAtFirstWriteOfAStep other(table::resolveTableName(std::string("C:\\XOTR\\") + transfer, ".dbf"));
            type("\r");
            type("j");
            type("j");
            // At the message of the give-up: every record of the order is free for another workstation.
            then([&] {
                for (const auto& [name, rec] : held)
                    if (!testing::OtherProcess(table::resolveTableName("C:\\XOTR\\" + name, ".dbf"), os::lockmap::recordByte(rec)).locked())
                        lockedWhileTold.push_back(name + " " + std::to_string(rec));
            });
            type("\r");
            display(false, "3", 4712);
            EXPECT_TRUE(other.held());
        }
        term::setBoxWatcher(previous);
        EXPECT_TRUE(lockedWhileTold.empty()) << lockedWhileTold.front();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts.front().find("wurde nicht gelöscht"), std::string::npos) << alerts.front();
        EXPECT_EQ(term::input().size(), 0u);
        EXPECT_EQ(liveRows("BEST", 4712), 1);
        EXPECT_EQ(liveRows("VV", 4712), 2);
        EXPECT_EQ(liveRows("AUFTR", 4712), 2);
    }
    // Typed again with nobody holding a transfer table, the case goes whole, and nothing of it is
    // held once the deletion has returned, while its tables are still open.
    std::vector<std::string> lockedAfter;
    type("\r");
    type("j");
    type("j");
    display(false, "3", 4712, [&] {
        for (const auto& [name, rec] : held)
            if (!testing::OtherProcess(table::resolveTableName("C:\\XOTR\\" + name, ".dbf"), os::lockmap::recordByte(rec)).locked())
                lockedAfter.push_back(name + " " + std::to_string(rec));
    });
    EXPECT_TRUE(lockedAfter.empty()) << lockedAfter.front();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(liveRows("BEST", 4712), 0);
    EXPECT_EQ(liveRows("VV", 4712), 0);
    EXPECT_EQ(liveRows("AUFTR", 4712), 0);
}

// A line another workstation commits while the deletion waits - at the question about a transfer
// table held elsewhere ("Nochmal versuchen" answered yes), or at the box of the exchange's files
// right before the deletion's step - is read by the deletion inside its step, after that wait: it
// is deleted with the case, or, booked ("G", as a line arrives from an office where its invoice
// was booked), it refuses the deletion with nothing changed.
TEST_F(CaseDisplayTest, ALineCommittedWhileTheDeletionWaitsGoesWithTheCaseOrRefusesIt) {
    for (const auto& [tfile, tracked] : {std::pair{"tvv", "vv"}, {"tauftr", "auftr"}, {"tbest", "best"}}) {
        const auto path = table::resolveTableName(std::string("C:\\XOTR\\") + tfile, ".dbf");
        if (!std::filesystem::exists(path))
            table::Table::create(path, exchange::transferStructureOf(data::tableStructure(tracked)));
    }
    exchange::StampStore::open(exchange::dataDirectory())->discard();
    const std::string stampStore = exchange::dataDirectory() + data::stampStoreIndex().table + ".dbf";
    struct Row {
        const char* name;
        bool atQuestion;  // else at the box before the step
        const char* booked;
        bool deleted;
    };
    const Row rows[] = {
        {"a line at the question", true, " ", true},
        {"a booked line at the question", true, "G", false},
        {"a line at the box", false, " ", true},
        {"a booked line at the box", false, "G", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        addOrder(false, 4712, 1, 2);
        const std::uint32_t sent = [this] {
            table::Table& t = open("TBEST");
            const std::uint32_t n = t.lastRec();
            closeTables();
            return n;
        }();
        // Another workstation holds the lines' transfer table (asked about before anything is
        // held), or the stamp store (waited for with the box before the step).
        auto holder = std::make_unique<testing::OtherProcess>(
            os::resolvePath(r.atQuestion ? "C:\\XOTR\\tauftr.dbf" : stampStore), os::lockmap::kOpenByte);
        ASSERT_TRUE(holder->locked());
        int waits = 0;
        std::vector<std::string> refusal;
        const auto meanwhile = [&] {
            ++waits;
            if (!holder) return;
            lineCommittedElsewhere(4712, r.booked, 1500.0);
            holder.reset();
            // The clerk reads the refusal that follows and goes on with Enter.
            if (!r.deleted) {
                keepRow(6, refusal);
                type("\r");
            }
        };
        const YesNoQuestion previous = setYesNoQuestion([&](const std::string&, const std::string&) {
            meanwhile();
            return true;
        });
        exchange::ExchangeUi box;
        box.notice = [&](const std::string&) { meanwhile(); };
        auto scope = std::make_unique<exchange::ExchangeUiScope>(box);
        type("\r");
        type("j");
        type("j");
        try {
            display(false, "3", 4712);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            table::areas().closeAll();
            term::input().clear();
        }
        scope.reset();
        setYesNoQuestion(previous);
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(term::input().size(), 0u);
        EXPECT_EQ(liveRows("BEST", 4712), r.deleted ? 0 : 1);
        EXPECT_EQ(liveRows("VV", 4712), r.deleted ? 0 : 1);
        EXPECT_EQ(liveRows("AUFTR", 4712), r.deleted ? 0 : 3);
        if (!r.deleted) {
            ASSERT_EQ(refusal.size(), 1u);
            EXPECT_EQ(rTrim(refusal[0]), "     Rechnung schon gebucht !!!");
            // Nothing sent either.
            table::Table& t = open("TBEST");
            EXPECT_EQ(t.lastRec(), sent);
            closeTables();
        }
        for (const char* name : {"BEST", "AUFTR", "VV"}) {
            table::Table& t = open(name);
            for (t.goTop(); !t.eof(); t.skip()) t.deleteRecord();
            t.commit();
            closeTables();
        }
    }
}

}  // namespace
}  // namespace qvrx
