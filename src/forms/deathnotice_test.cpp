// The death notice letter: order number, address key, text lines, copies, envelope and the memo
// note with its lock and its record for the other offices.
#include "forms/deathnotice.h"

#include <gtest/gtest.h>

#include <map>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/core/clock.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "forms/forms_testhelper.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using testing::FormTest;
using C = testing::PrintedCell;
namespace gkey = term::gkey;
using Cells = std::map<std::pair<int, int>, std::string>;

const std::string kEsc(1, '\x1b');
// Rows of a landscape page read back as if it were portrait lie this much lower.
constexpr int kLandscape = 19;

// The text printed at a row and column ("<none>" when nothing is).
std::string cell(const Cells& m, int row, int col) {
    const auto it = m.find({row, col});
    return it == m.end() ? "<none>" : it->second;
}

class DeathNoticeTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        if (!clock::isFake()) {
            clock::setFake(makeDate(2026, 3, 20), 10LL * 3600 * 100);
            ownClock_ = true;
        }
        settings().cSystem.set("1");
        settings().nTracking.set(1);
        setF14("12 50");
        // The grid of Windows printing as the printer-command record gives it: offsets 100,
        // rows 4.2 mm, columns 2.5 mm (the grid the recorded pages are read back with).
        auto d = table::Table::open(tablePath("drubef"), table::OpenMode::Exclusive);
        if (d->lastRec() < 1) d->appendBlank();
        d->goTo(1);
        d->put("HPRES5", Value("100100042025"));
        d->close();
        addCase(4700, {{"NAME", Value("Anders")}});
        addCase(4711, {{"ANREDE", Value("Herr")},
                       {"VORNAME", Value("Karl")},
                       {"NAME", Value("Meier")},
                       {"BEERD_DAT", Value(makeDate(2026, 3, 14))},
                       {"ANSP_BEZ", Value("Sohn")},
                       {"ANSP_ANR", Value("Herrn")},
                       {"ANSP_VNAME", Value("Jan")},
                       {"ANSP_NAME", Value("Meier")},
                       {"ANSP_STR", Value("Ring 1")},
                       {"ANSP_ORT", Value("46325 Zuzezizavo")},
                       {"ANSP_TELP", Value("02871 4711")}});
        addCase(4712, {{"VORNAME", Value("Eva")}, {"NAME", Value("Roth")}});
        addAddresses({{"VA", "Versorgungsamt Zuzezizavo", "", "Amtsweg 3", "46325 Zuzezizavo"},
                      {"RV", "Rentenversicherung", "Abteilung Leistungen", "Postfach 12", "40001 Duesseldorf"},
                      {"SP", "Sparkasse Zuzezizavo", " Filiale Mitte", "Markt 1", "46325 Zuzezizavo"}});
    }
    void TearDown() override {
        settings().cSystem.release();
        settings().nTracking.release();
        if (ownClock_) clock::useRealClock();
        FormTest::TearDown();
    }
    bool ownClock_ = false;
    static void setF14(const char* pos) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\MWSTDAT", ".dbf"), table::OpenMode::Exclusive);
        t->goTo(1);
        t->put("F14", Value(pos));
        t->close();
    }
    // Case 4711 from the menu to the address key, the unedited screen, "j", the copies and the
    // envelope answer.
    static void letterTo(const std::string& key, const std::string& copies, const std::string& envelope) {
        type("  4711");
        type(key + "\n");
        key_(gkey::PgDn);
        type("j");
        type(copies + "\n");
        type(envelope);
    }
    static void key_(int k) { key(k); }
    static std::string memo(double order = 4711) {
        auto t = table::Table::open(tablePath("best"), table::OpenMode::Shared);
        for (t->goTop(); !t->eof(); t->skip(1))
            if (t->get("AUFTRNR").num() == order) return t->get("NOTIZ").strOr();
        return "<no case>";
    }
    static int notes(const std::string& m) {
        int n = 0;
        for (std::size_t at = m.find("TFM: "); at != std::string::npos; at = m.find("TFM: ", at + 1)) ++n;
        return n;
    }
    static std::uint32_t trackedRecords() {
        if (!std::filesystem::exists(tablePath("tbest"))) return 0;
        auto t = table::Table::open(tablePath("tbest"), table::OpenMode::Shared);
        return t->lastRec();
    }
    static std::string today10() { return dtoc(today()); }
    static Cells byCell(const std::vector<C>& page) {
        Cells m;
        for (const C& c : page) m[{c.row, c.col}] = c.text;
        return m;
    }
    void restart() {
        table::areas().closeAll();
        term::input().clear();
        term::console().clearScreen();
        declareSettings();
        rec_->clear();
    }
};

TEST_F(DeathNoticeTest, LetterEnvelopeAndNoteOnTheWindowsPrinter) {
    windowsPrinter();
    letterTo("va", "1", "j");
    ASSERT_TRUE(run([] { DRFIRMA(); }));
    const auto p = pages();
    ASSERT_EQ(p.size(), 2u) << "the letter and the envelope";
    const Cells letter = byCell(p[0]);
    EXPECT_EQ(cell(letter, 8, 8), padR("Versorgungsamt Zuzezizavo", 30));
    // A blank second name line moves street and town up by one row.
    EXPECT_EQ(cell(letter, 9, 8), padR("Amtsweg 3", 30));
    EXPECT_EQ(cell(letter, 11, 8), padR("46325 Zuzezizavo", 30));
    EXPECT_EQ(letter.count({10, 8}), 0u);
    EXPECT_EQ(cell(letter, 12, 65), today10());
    EXPECT_EQ(cell(letter, 20, 8), "Sterbefall: Herr Karl Meier" + space(5));
    EXPECT_EQ(cell(letter, 26, 8), padR("Sehr geehrte Damen und Herren,", 59));
    EXPECT_EQ(cell(letter, 32, 8), padR("auf Sterbe- oder Hinterbliebenenversorgung bestehen.", 59));
    EXPECT_EQ(cell(letter, 34, 8), "Mit freundlichen Grüßen");
    EXPECT_EQ(cell(letter, 40, 8), padR("Anlage: Sterbeurkunde", 28)) << "the enclosure lines are printed";
    EXPECT_EQ(rTrim(cell(letter, 45, 8)), "Auftraggeber: Sohn");
    EXPECT_EQ(rTrim(cell(letter, 47, 8)), space(14) + "Jan Meier");
    EXPECT_EQ(rTrim(cell(letter, 50, 8)), space(14) + "Tel: 02871 4711");
    // The envelope is landscape: read back in the recording's portrait reckoning, its rows
    // stand kLandscape lower.
    EXPECT_EQ(p[1], (std::vector<C>{{kLandscape + 12, 50, padR("Versorgungsamt Zuzezizavo", 30)},
                                    {kLandscape + 13, 50, padR("Amtsweg 3", 30)},
                                    {kLandscape + 14, 10, padR("Meier", 28)},
                                    {kLandscape + 15, 50, padR("46325 Zuzezizavo", 30)}}));
    EXPECT_EQ(memo(), "\r\nTFM: " + today10() + ", Versorgungsamt Zuzezizavo, , Amtsweg 3, 46325 Zuzezizavo.");
    EXPECT_EQ(trackedRecords(), 3u) << "one triple for the other offices";
    EXPECT_TRUE(nothingLeft({"auf", "schdat", "schlver", "zname1", "a1", "anz", "cUm", "nOrientierung"}));
}

TEST_F(DeathNoticeTest, CopiesAndEnvelopeAnswersDecidePrintAndNote) {
    windowsPrinter();
    struct Case {
        const char* copies;
        const char* envelope;
        std::size_t pages;
        int notes;
    };
    const Case cases[] = {
        {"0", "n", 0, 0},  // nothing went out: no note
        {"0", "j", 1, 1},  // only the envelope, and the note
        {"3", "n", 3, 1},  // three pages, one note
        {"1", "J", 1, 1},  // upper case: no envelope
        {"0", "K", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.copies) + "/" + c.envelope);
        restart();
        windowsPrinter();
        {
            auto t = table::Table::open(tablePath("best"), table::OpenMode::Exclusive);
            for (t->goTop(); !t->eof(); t->skip(1)) t->put("NOTIZ", Value(""));
            t->close();
        }
        letterTo("va", c.copies, c.envelope);
        ASSERT_TRUE(run([] { DRFIRMA(); }));
        EXPECT_EQ(pages().size(), c.pages);
        EXPECT_EQ(notes(memo()), c.notes);
    }
}

// Esc at the copies' question prints nothing, not the count standing in the field, and asks no
// envelope; Esc at the envelope question, whose answer offered is "j", prints no envelope. Only
// what went out is noted.
TEST_F(DeathNoticeTest, EscAtTheCopiesOrTheEnvelopePrintsNothingOfIt) {
    struct Case {
        const char* name;
        const char* copies;  // typed before Esc at the copies' question; nullptr: no Esc there
        const char* beforeEnvelopeEsc;  // typed at the envelope question before Esc
        std::size_t pages;
        int notes;
    };
    const Case cases[] = {
        {"Esc at the copies", "", nullptr, 0, 0},
        {"a count typed, then Esc", "3", nullptr, 0, 0},
        {"no copy, Esc at the envelope", nullptr, "", 0, 0},
        {"one copy, Esc at the envelope", nullptr, "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        windowsPrinter();
        {
            auto t = table::Table::open(tablePath("best"), table::OpenMode::Exclusive);
            for (t->goTop(); !t->eof(); t->skip(1)) t->put("NOTIZ", Value(""));
            t->close();
        }
        type("  4711");
        type("va\n");
        key_(gkey::PgDn);
        type("j");
        if (c.copies) {
            type(c.copies);
            key_(gkey::Esc);
        } else {
            type(c.pages == 0 ? "0\n" : "1\n");
            type(c.beforeEnvelopeEsc);
            key_(gkey::Esc);
        }
        ASSERT_TRUE(run([] { DRFIRMA(); })) << "no further question waits";
        EXPECT_EQ(pages().size(), c.pages);
        EXPECT_EQ(notes(memo()), c.notes);
    }
}

TEST_F(DeathNoticeTest, ThreeCopiesAreThreeDocumentsOnWindows) {
    windowsPrinter();
    letterTo("va", "3", "n");
    ASSERT_TRUE(run([] { DRFIRMA(); }));
    EXPECT_EQ(rec_->ops(print::RecordedOp::Kind::BeginDocument).size(), 3u);
}

TEST_F(DeathNoticeTest, PortBytesOfTwoCopiesAndTheSmallEnvelope) {
    vars::setPublic("cDrucker", Value("HP"));
    letterTo("sp", "2", "k");
    ASSERT_TRUE(run([] { DRFIRMA(); }));
    const auto jobs = portJobs();
    ASSERT_EQ(jobs.size(), 3u) << "each copy is a job of its own, then the envelope";
    EXPECT_EQ(jobs[0], jobs[1]);
    EXPECT_EQ(jobs[0].back(), '\f') << "each copy is ejected";
    // A second name line beginning with a blank is printed in the letter...
    EXPECT_NE(jobs[0].find("\r\n" + space(8) + padR(" Filiale Mitte", 30)), std::string::npos);
    // ...and skipped on the envelope, which "k" prints 8 rows higher (row 4), in landscape after the
    // normal-print string.
    const std::string nl = "\r\n";
    EXPECT_EQ(jobs[2], kEsc + "E " + kEsc + "&l1O" + replicate(nl, 4) + space(50) + padR("Sparkasse Zuzezizavo", 30) + nl + space(50) +
                           padR("Markt 1", 30) + nl + space(10) + padR("Meier", 28) + nl + space(50) +
                           padR("46325 Zuzezizavo", 30) + nl + kEsc + "&l0O\f");
}

TEST_F(DeathNoticeTest, EnvelopeOffTheSheetIsMovedOntoItWithAMessage) {
    setF14("05 30");
    windowsPrinter();
    letterTo("va", "0", "k");
    ASSERT_FALSE(run([] { DRFIRMA(); })) << "waits at the message";
    EXPECT_TRUE(onScreen("Umschlag-Position (F14) ungültig, gedruckt wird in Zeile 0, Spalte 30,"));
    EXPECT_TRUE(onScreen("der Name in Spalte 0."));
    EXPECT_TRUE(pages().empty());
    restart();
    windowsPrinter();
    letterTo("va", "0", "k");
    type("\n");  // the message
    ASSERT_TRUE(run([] { DRFIRMA(); }));
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    // The address where the setting puts it, as on every envelope; the surname at the sheet's edge.
    EXPECT_EQ(p[0], (std::vector<C>{{kLandscape + 0, 30, padR("Versorgungsamt Zuzezizavo", 30)},
                                    {kLandscape + 1, 30, padR("Amtsweg 3", 30)},
                                    {kLandscape + 2, 0, padR("Meier", 28)},
                                    {kLandscape + 3, 30, padR("46325 Zuzezizavo", 30)}}))
        << "row 0, column 30";
}

TEST_F(DeathNoticeTest, SameLetterTwiceADayIsOneNoteTheNextDayAnother) {
    const auto printOnce = [this] {
        restart();
        windowsPrinter();
        letterTo("va", "1", "n");
        ASSERT_TRUE(run([] { DRFIRMA(); }));
    };
    printOnce();
    printOnce();
    EXPECT_EQ(notes(memo()), 1);
    EXPECT_EQ(trackedRecords(), 3u);
    clock::advance(clock::kHundredthsPerDay);
    printOnce();
    EXPECT_EQ(notes(memo()), 2);
    // The second note is a save of its own: a triple of its own beside the one still waiting.
    EXPECT_EQ(trackedRecords(), 6u);
}

TEST_F(DeathNoticeTest, EditsTheLettersLinesAndTheTypedAddress) {
    // A key the directory does not hold: the address is typed (the town left blank), and the
    // second enclosure line is edited.
    const auto typedAddress = [] {
        type("  4711");
        type("xx\n");
        type("Amt fuer Soziales\n");
        key(gkey::Down);
        type("Postweg 1\n");
        for (int i = 0; i < 11; ++i) key(gkey::Down);
        type("Anlage: Vollmacht");
        key(gkey::PgDn);
    };
    windowsPrinter();
    typedAddress();
    type("n");  // edit again: the typed address and the edited lines are gone
    type("\n");  // the key "XX" again
    key(gkey::PgDn);
    type("a");
    ASSERT_TRUE(run([] { DRFIRMA(); }));
    EXPECT_TRUE(pages().empty());
    EXPECT_EQ(notes(memo()), 0);
    EXPECT_TRUE(nothingLeft({"auf", "schlver", "zname1"}));

    restart();
    windowsPrinter();
    typedAddress();
    type("J");  // upper case prints as well
    type("1\n");
    type("n");
    ASSERT_TRUE(run([] { DRFIRMA(); }));
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    const Cells letter = byCell(p[0]);
    EXPECT_EQ(rTrim(cell(letter, 8, 8)), "Amt fuer Soziales");
    EXPECT_EQ(rTrim(cell(letter, 9, 8)), "Postweg 1");
    EXPECT_EQ(rTrim(cell(letter, 41, 8)), "Anlage: Vollmacht") << "the edited enclosure line";
    EXPECT_EQ(memo(), "\r\nTFM: " + today10() + ", Amt fuer Soziales, , Postweg 1, .");
}

TEST_F(DeathNoticeTest, NoSalutationGivesTwoBlanksAfterTheReference) {
    windowsPrinter();
    type("  4712");
    type("va\n");
    key(gkey::PgDn);
    type("j1\nn");
    ASSERT_TRUE(run([] { DRFIRMA(); }));
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(cell(byCell(p[0]), 20, 8), "Sterbefall:  Eva Roth" + space(5));
}

TEST_F(DeathNoticeTest, NegativeCopyCountIsAskedAgain) {
    const auto minusTwoCopies = [] {
        type("  4711");
        type("va\n");
        key(gkey::PgDn);
        type("j");
        type("-2\n");
    };
    windowsPrinter();
    minusTwoCopies();
    ASSERT_FALSE(run([] { DRFIRMA(); })) << "asked again";
    EXPECT_TRUE(onScreen("Die Anzahl darf nicht kleiner als 0 sein."));
    EXPECT_TRUE(pages().empty());
    restart();
    windowsPrinter();
    minusTwoCopies();
    type("1\n");
    type("n");
    ASSERT_TRUE(run([] { DRFIRMA(); }));
    EXPECT_EQ(pages().size(), 1u);
    EXPECT_EQ(notes(memo()), 1);
}

TEST_F(DeathNoticeTest, HandedInNumberSkipsThePromptAndKeepsTheTables) {
    windowsPrinter();
    DATEI("1111110");
    areaTable(1, "test").goTop();  // the caller stands on another case
    type("va\n");
    key(gkey::PgDn);
    type("a");
    ASSERT_TRUE(run([] { DRFIRMA(Value("  4711")); }));
    EXPECT_FALSE(onScreen("Bitte Auftr-Nr eingeben"));
    auto& wa = table::areas();
    EXPECT_EQ(wa.selected(), 1);
    ASSERT_TRUE(wa.used(1) && wa.used(5) && wa.used(3));
    EXPECT_EQ(areaTable(1, "test").get("AUFTRNR").num(), 4711);

    // Printed with the caller's tables: the note is written, the tables stay open on the case.
    restart();
    DATEI("1111110");
    areaTable(1, "test").goTop();
    windowsPrinter();
    term::console().clearScreen();
    type("va\n");
    key(gkey::PgDn);
    type("j1\nn");
    ASSERT_TRUE(run([] { DRFIRMA(Value(4711)); }));
    EXPECT_TRUE(wa.used(1) && wa.used(5));
    EXPECT_EQ(areaTable(1, "test").get("AUFTRNR").num(), 4711);
    EXPECT_FALSE(areaTable(1, "test").isLocked(areaTable(1, "test").recNo())) << "the lock is given back";
    EXPECT_EQ(notes(memo()), 1);
}

// From the case form, whose lock holds the case while it is edited: the letter's note is written
// under that lock and the lock stays the form's.
TEST_F(DeathNoticeTest, TheCaseFormsLockStaysItsOwnAfterTheNote) {
    DATEI("1111110");
    table::Table& best = areaTable(1, "test");
    for (best.goTop(); !best.eof() && best.get("AUFTRNR").num() != 4711; best.skip()) {
    }
    ASSERT_FALSE(best.eof());
    const std::uint32_t rec = best.recNo();
    ASSERT_TRUE(best.lock(rec));
    windowsPrinter();
    type("va\n");
    key(gkey::PgDn);
    type("j1\nn");
    ASSERT_TRUE(run([] { DRFIRMA(Value(4711)); }));
    EXPECT_EQ(notes(memo()), 1);
    EXPECT_TRUE(areaTable(1, "test").isLocked(rec)) << "the form's lock stays";
    areaTable(1, "test").unlockAll();
}

TEST_F(DeathNoticeTest, HandedInNumberWithoutCaseShowsTheMessageOnce) {
    DATEI("1000100");
    type("\n");
    ASSERT_TRUE(run([] { DRFIRMA(Value("  9999")); })) << "one key for the message, then it returns";
    EXPECT_TRUE(table::areas().used(1));
    EXPECT_EQ(table::areas().selected(), 1);
}

TEST_F(DeathNoticeTest, CaseHeldElsewhereWritesNoNoteUntilItIsFree) {
    windowsPrinter();
    std::uint32_t rec = 0;
    {
        auto t = table::Table::open(tablePath("best"), table::OpenMode::Shared);
        for (t->goTop(); !t->eof(); t->skip(1))
            if (t->get("AUFTRNR").num() == 4711) rec = t->recNo();
    }
    ASSERT_GT(rec, 0u);
    testing::OtherProcess other(tablePath("best"), os::lockmap::recordByte(rec));
    ASSERT_TRUE(other.locked());
    std::vector<std::string> asked;
    std::string memoWhileHeld = "<not asked>";
    setYesNoQuestion([&](const std::string& title, const std::string&) {
        asked.push_back(title);
        memoWhileHeld = memo();
        other.release();
        return true;
    });
    letterTo("va", "1", "n");
    ASSERT_TRUE(run([] { DRFIRMA(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Datensatz ist schon gesperrt");
    EXPECT_EQ(memoWhileHeld, "") << "no note while the other workstation holds the case";
    EXPECT_EQ(notes(memo()), 1);
    EXPECT_EQ(trackedRecords(), 3u);
}

TEST_F(DeathNoticeTest, FromTheContractFormTheContractTablesAreUsed) {
    // The contract form has the pre-need contracts in work area 1, ordered by the zero-padded
    // number, and stands on contract 700001: the letter uses that record and notes it there.
    addCases("vbest", {{700001, "Groß", "Hildegard", "Groß", "Peter", "Frau"}});
    auto& wa = table::areas();
    wa.select(1);
    table::UseOptions o;
    o.indexes = {"C:\\XOTR\\xvauftrn"};
    ASSERT_TRUE(wa.use("C:\\XOTR\\vbest", o));
    wa.select(5);
    o.indexes = {"C:\\XOTR\\xverskz"};
    ASSERT_TRUE(wa.use("C:\\XOTR\\vers", o));
    areaTable(1, "test").goTop();
    wa.select(1);
    windowsPrinter();
    type("va\n");
    key(gkey::PgDn);
    type("j1\nn");
    ASSERT_TRUE(run([] { DRFIRMA(Value(700001)); }));
    EXPECT_EQ(wa.selected(), 1);
    EXPECT_EQ(wa.alias(1), "VBEST");
    EXPECT_EQ(notes(areaTable(1, "test").get("NOTIZ").strOr()), 1);
    EXPECT_EQ(notes(memo()), 0) << "no case was touched";
    ASSERT_TRUE(std::filesystem::exists(tablePath("tvbest")));
    auto tracked = table::Table::open(tablePath("tvbest"), table::OpenMode::Shared);
    EXPECT_EQ(tracked->lastRec(), 3u) << "the contract's change goes to the contracts' transfer table";
    EXPECT_EQ(trackedRecords(), 0u) << "and not to the cases'";
}

}  // namespace
}  // namespace qvrx
