#include "billing/invoicesave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "billing/billing_testhelper.h"
#include "billing/invoiceeditor.h"
#include "data/data_testhelper.h"
#include "data/schema.h"
#include "data/stepwait.h"
#include "exchange/merge.h"
#include "exchange/tfiles.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace gk = term::gkey;
namespace script = gui::script;

class InvoiceSaveTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        settings().cSystem.set("3");
        os::setUserName("anna");
        os::setComputerName("FILIALE-PC");
        previousWatcher_ = term::setBoxWatcher([this](const term::ShownBox& b) {
            boxes.push_back(b.title + "|" + b.text);
            boxInsideStep = boxInsideStep || data::insideStep();
        });
    }
    void TearDown() override {
        term::setBoxWatcher(previousWatcher_);
        invoiceSaveProbe = nullptr;
        settings().cSystem.release();
        os::setUserName(std::nullopt);
        os::setComputerName(std::nullopt);
        InvoiceTest::TearDown();
    }

    // Edits the work copy in the open editor, marks it changed and leaves with F10.
    static void saveAfter(std::function<void(table::Table& copy)> edit) {
        script::run([edit] {
            if (edit) edit(area(13));
            vars::set("lModi", Value(true));
        });
        script::key(gk::fn(10));
    }

    // Every record of a table file, deleted ones marked "D:", as "auftrnr|rn|zeile|bez|bezf1".
    static std::vector<std::string> dump(const std::string& path) {
        std::vector<std::string> out;
        auto t = table::Table::open(table::resolveTableName(path, ".dbf"), table::OpenMode::Shared);
        if (!t) return out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            out.push_back(std::string(t->deleted() ? "D:" : "") + allTrim(str(t->get("AUFTRNR").numOr(0), 6)) + "|" +
                          t->get("RN").str() + "|" + t->get("ZEILE").str() + "|" + rTrim(t->get("BEZEICH").str()) + "|" +
                          rTrim(t->get("BEZEICHF1").str()));
        }
        return out;
    }
    static Value field(const std::string& path, std::uint32_t rec, const char* name) {
        auto t = table::Table::open(table::resolveTableName(path, ".dbf"), table::OpenMode::Shared);
        t->goTo(rec);
        return t->get(name);
    }

    // While the editor is back after a give-up: nothing of the save stored, the typed line in the
    // work copy and the copy on its file.
    static void expectBackOverTheTypedLine(const std::vector<std::string>& before, const std::vector<std::string>& stored,
                                           const std::vector<std::string>& copy, bool copyOnFile) {
        EXPECT_EQ(stored, before);
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(copy[0], " |1| 1|1000|Überführung neu|100.00");
        EXPECT_TRUE(copyOnFile);
    }

    static constexpr const char* kLog = "C:\\XOTR\\TTFL\\F00AUFTR.DBF";
    static constexpr const char* kTransfer = "C:\\XOTR\\tauftr";
    static constexpr const char* kLines = "C:\\XOTR\\auftr";

    std::vector<std::string> boxes;
    bool boxInsideStep = false;  // a box shown while a step was under way: nothing may wait there
    term::BoxWatcher previousWatcher_;
};

const std::string kBlank = "0| |  ||";

TEST_F(InvoiceSaveTest, AnInvoiceLeftEmptySupersedesEverySectionAndSendsTheEmptySections) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100, "alt"},
               {4711, "2", "2", " 2", "3000", "Kranz", 90},
               {4711, "A", "2", " 3", "2850", "Grabstelle", 300, "Grab 7  "},
               {4712, " ", "1", " 1", "1200", "Sarg", 800}});
    saveAfter([](table::Table& copy) {
        for (copy.goTop(); !copy.eof(); copy.skip(1)) copy.deleteRecord();
    });
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(dump(kLines), (std::vector<std::string>{"D:4711| | 1|Überführung|*", "D:4711|2| 2|Kranz|*",
                                                      "D:4711|A| 3|Grabstelle|*Grab 7", "4712| | 1|Sarg|"}));
    const std::vector<std::string> emptyI(3, "4711| |  ||"), emptyII(3, "4711|2|  ||");
    std::vector<std::string> transfer = emptyI;
    transfer.insert(transfer.end(), emptyII.begin(), emptyII.end());
    transfer.insert(transfer.end(), 3, kBlank);
    // The emptied section III follows the end of block.
    transfer.insert(transfer.end(), 3, "4711|A|  ||");
    EXPECT_EQ(dump(kTransfer), transfer);
    // The change log records the save as the transfer table sends it.
    EXPECT_EQ(dump(kLog), transfer);
    // Stamped for this office, pending at its position; the log names the writer.
    EXPECT_EQ(field(kTransfer, 9, "TTUSER").str(), "3 ");
    EXPECT_EQ(rTrim(field(kTransfer, 9, "TTFLAG").str()), "  0");
    EXPECT_EQ(rTrim(field(kLog, 1, "USERNAME").str()), session().cUserName.getOr(os::userName()));
    EXPECT_EQ(rTrim(field(kLog, 1, "PCNAME").str()), session().cPCName.getOr(os::computerName()));
    EXPECT_FALSE(rTrim(field(kLog, 1, "PCNAME").str()).empty());
    EXPECT_EQ(field(kLog, 1, "PCART").str(), "C");
    // The locks of the editor are given free.
    EXPECT_TRUE(area(3).lockedRecords().empty());
    EXPECT_FALSE(fs::exists(copyFile()));
}

TEST_F(InvoiceSaveTest, RowsAreNumberedAcrossTheSectionsAndTheChangeLogRecordsTheSaveAsSent) {
    const std::vector<std::string> rowsI = {"4711| | 1|Überführung|", "4711| | 2|Sargdecke|", "4711|0| 3|Sarg Eiche|"};
    const std::vector<std::string> rowsIII = {"4711|A| 4|Grabstelle|Grab 7", "4711|A| 5|Grabpflege|"};
    for (bool lTrans : {true, false}) {
        SCOPED_TRACE(lTrans);
        makeLines({{4711, "0", "1", " 7", "1200", "Sarg Eiche", 800},
                   {4711, " ", "1", " 5", "1000", "Überführung", 100},
                   {4711, " ", "1", " 6", "1250", "Sargdecke", 50},
                   {4711, "A", "2", " 8", "2850", "Grabstelle", 300, "Grab 7"},
                   {4711, "A", "2", " 9", "2851", "Grabpflege", 120}});
        fs::remove(xotr() / "tauftr.dbf");
        fs::remove_all(xotr() / "TTFL");
        saveAfter([lTrans](table::Table&) { vars::set("lTrans", Value(lTrans)); });
        EXPECT_TRUE(openEditor());
        std::vector<std::string> stored;
        for (const auto& r : dump(kLines))
            if (r.rfind("D:", 0) != 0) stored.push_back(r);
        std::vector<std::string> expected = rowsI;
        expected.insert(expected.end(), rowsIII.begin(), rowsIII.end());
        EXPECT_EQ(stored, expected);
        // Triples: a blank before state, the row, the difference with the key fields.
        auto triples = [](const std::vector<std::string>& recs) {
            std::vector<std::string> out;
            for (std::size_t i = 0; i + 2 < recs.size(); i += 3) out.push_back(recs[i] + " > " + recs[i + 1]);
            return out;
        };
        std::vector<std::string> logged;
        // The before state of a new row carries the key fields of the row.
        for (const auto& r : rowsI) logged.push_back(left(r, 10) + "| > " + r);
        logged.push_back("4711|2|  || > 4711|2|  ||");
        logged.push_back(kBlank + " > " + kBlank);
        for (const auto& r : rowsIII) logged.push_back(left(r, 10) + "| > " + r);
        // The change log gets the save whole, section III and the end of block included; the
        // transfer table the same while lTrans holds, nothing without it.
        EXPECT_EQ(triples(dump(kLog)), logged);
        EXPECT_EQ(triples(dump(kTransfer)), lTrans ? logged : std::vector<std::string>{});
        // The difference carries the key fields and what the row holds.
        const auto log = dump(kLog);
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[2], "4711| | 1|Überführung|");
    }
}

TEST_F(InvoiceSaveTest, TheRowCheckAsksForRowsWithoutOrderNumberOrText) {
    // Order 45678 writes its own change log; the TTFL folder is made on first use.
    {
        table::Table& best = area(1);
        best.goTop();
        best.put("AUFTRNR", Value(45678));
        best.commit();
    }
    makeLines({{45678, " ", "1", " 1", "1000", "Überführung", 100}, {45678, " ", "1", " 2", "1200", "", 800}});
    saveAfter([](table::Table& copy) {
        copy.goTo(3);  // a row typed without order number
        copy.put("ZUGR_Z_ST", Value("1250"));
        copy.put("BEZEICH", Value("Sargdecke"));
        copy.put("RN", Value(" "));
        copy.put("ZEILE", Value(" 3"));
        copy.goTo(4);  // without article number and text: goes without a question
        copy.put("BETRAGEU", Value(5));
    });
    script::answerMessageBox(gui::mb::ResNo);   // " 2": Artikelnr oder -bezeichnung ist leer
    script::answerMessageBox(gui::mb::ResYes);  // " 3": keine Auftragsnummer
    EXPECT_TRUE(openEditor(" 45678"));
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Zeile  2: Artikelnr oder -bezeichnung ist leer!|Zeile behalten=ja - Zeile löschen=nein",
                         "Zeile  3 hat noch keine Auftragsnummer!|Zeile ergänzen+behalten=ja - Zeile löschen=nein"}));
    // The questions are asked before the save's step begins.
    EXPECT_FALSE(boxInsideStep);
    std::vector<std::string> stored;
    for (const auto& r : dump(kLines))
        if (r.rfind("D:", 0) != 0) stored.push_back(r);
    EXPECT_EQ(stored, (std::vector<std::string>{"45678| | 1|Überführung|", "45678| | 2|Sargdecke|"}));
    const std::string log = "C:\\XOTR\\TTFL\\F04AUFTR.DBF";
    ASSERT_TRUE(fs::exists(table::resolveTableName(log, ".dbf")));
    auto t = table::Table::open(table::resolveTableName(log, ".dbf"), table::OpenMode::Shared);
    const int n = t->fieldCount();
    EXPECT_EQ(t->field(n - 2).name, "USERNAME");
    EXPECT_EQ(t->field(n - 1).name, "PCNAME");
    EXPECT_EQ(t->field(n).name, "PCART");
    EXPECT_EQ(t->field(n - 3).name, "TTFLAG");
    EXPECT_EQ(t->lastRec(), 12u);  // two rows, the emptied section II, the end of block
}

TEST_F(InvoiceSaveTest, MoreThanNinetyNineRowsAreRefusedAndTheEditorComesBackToShortenThem) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}});
    const auto before = dump(kLines);
    saveAfter([](table::Table& copy) {
        for (int i = 0; i < 100; ++i) {
            copy.appendBlank();
            copy.put("AUFTRNR", Value(4711));
            copy.put("ZUGR_Z_ST", Value("1000"));
            copy.put("BEZEICH", Value("Zeile"));
        }
    });
    script::answerMessageBox(gui::mb::ResOk);
    // The editor comes back over the work copy with all its rows, for the user to shorten it;
    // shortened to 99 rows, the save writes them.
    std::size_t kept = 0;
    script::run([&] {
        kept = copyRows().size();
        table::Table& copy = area(13);
        for (std::uint32_t r = 100; r <= 101; ++r) {
            copy.goTo(r);
            copy.deleteRecord();
        }
        copy.goTop();
    });
    script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(kept, 101u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Rechnung zu lang!|Die Rechnung hat 101 Zeilen, gespeichert werden können höchstens 99.\r\n"
                        "Es wurde nichts gespeichert; bitte kürzen Sie sie im Editor.");
    EXPECT_FALSE(boxInsideStep);
    std::vector<std::string> stored;
    for (const auto& r : dump(kLines))
        if (r.rfind("D:", 0) != 0) stored.push_back(r);
    ASSERT_EQ(stored.size(), 99u);
    EXPECT_EQ(stored.front(), "4711| | 1|Überführung|");
    EXPECT_EQ(stored.back(), "4711| |99|Zeile|");
    EXPECT_FALSE(fs::exists(copyFile()));
    EXPECT_TRUE(area(3).lockedRecords().empty());
}

TEST_F(InvoiceSaveTest, WhileAnotherSaveHoldsTheTransferTableTheBoxRepeatsAndGivingUpKeepsTheWork) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}});
    const auto before = dump(kLines);
    table::Table::create(xotr() / "tauftr.dbf", exchange::transferStructureOf(data::tableStructure("auftr")));
    for (bool giveUp : {true, false}) {
        SCOPED_TRACE(giveUp);
        boxes.clear();
        auto other = std::make_unique<testing::OtherProcess>(xotr() / "tauftr.dbf", os::lockmap::kOpenByte);
        ASSERT_TRUE(other->locked());
        int asked = 0;
        // While the editor is back after giving up: what was stored, the work copy and its file.
        std::vector<std::string> storedMeanwhile, copyMeanwhile;
        bool fileMeanwhile = false;
        auto previous = script::setAnswerMissingHandler([&] {
            ++asked;
            if (asked < 3) {
                script::answerMessageBox(gui::mb::ResOk);
            } else if (asked == 3 && giveUp) {
                script::answerMessageBox(gui::mb::ResCancel);
            } else if (asked == 4 && giveUp) {
                // "not saved": the editor opens again over the work copy; the other save ends
                // and F10 saves.
                script::answerMessageBox(gui::mb::ResOk);
                script::run([&] {
                    storedMeanwhile = dump(kLines);
                    copyMeanwhile = copyRows();
                    fileMeanwhile = fs::exists(copyFile());
                    other->release();
                });
                script::key(gk::fn(10));
            } else {
                other->release();  // the other save ends: the next OK goes on
                script::answerMessageBox(gui::mb::ResOk);
            }
        });
        saveAfter([](table::Table& copy) {
            copy.goTop();
            copy.put("BEZEICH", Value("Überführung neu"));
        });
        EXPECT_TRUE(openEditor());
        script::setAnswerMissingHandler(previous);
        EXPECT_EQ(asked, giveUp ? 4 : 3);
        ASSERT_EQ(boxes.size(), giveUp ? 4u : 3u);
        EXPECT_EQ(boxes[0], "|Eine andere Rechnung wird jetzt gerade transferiert!\r\nIn 5 Sekunden OK klicken!");
        if (giveUp) {
            // The editor closed for the save (F10) and opens again: said so, not that it stays.
            EXPECT_EQ(boxes[3], "Rechnung nicht gespeichert|Die Rechnung wurde nicht gespeichert.\r\n"
                                "Sie wird mit allem Eingegebenen wieder zum Bearbeiten geöffnet; speichern Sie "
                                "später noch einmal.");
            expectBackOverTheTypedLine(before, storedMeanwhile, copyMeanwhile, fileMeanwhile);
        }
        EXPECT_EQ(dump(kLines).back(), "4711| | 1|Überführung neu|");
        EXPECT_FALSE(fs::exists(copyFile()));
        other.reset();
    }
}

// The save before a print, given up at the busy box: the editor's window stands meanwhile and
// stays open with the typed line — said so (the save on leaving, above, says it opens again);
// nothing is stored and nothing printed.
TEST_F(InvoiceSaveTest, APrintsSaveGivenUpAtTheBusyBoxSaysTheEditorStaysOpen) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}});
    const auto before = dump(kLines);
    table::Table::create(xotr() / "tauftr.dbf", exchange::transferStructureOf(data::tableStructure("auftr")));
    testing::OtherProcess other(xotr() / "tauftr.dbf", os::lockmap::kOpenByte);
    ASSERT_TRUE(other.locked());
    script::run([] {
        table::Table& copy = area(13);
        copy.goTop();
        copy.put("BEZEICH", Value("Überführung neu"));
        vars::set("lModi", Value(true));
    });
    script::activate("Druck");
    script::answerMessageBox(gui::mb::ResNo);   // the line check declined
    script::answerMessageBox(gui::mb::ResYes);  // saved before the print
    for (int i = 0; i < 2; ++i) script::answerMessageBox(gui::mb::ResOk);  // the busy box, again
    script::answerMessageBox(gui::mb::ResCancel);
    script::answerMessageBox(gui::mb::ResOk);  // "not saved"
    std::vector<std::string> copyMeanwhile, storedMeanwhile;
    script::run([&] {
        copyMeanwhile = copyRows();
        storedMeanwhile = dump(kLines);
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(script::remaining(), 0u);
    const auto notSaved = std::find_if(boxes.begin(), boxes.end(), [](const std::string& b) { return b.rfind("Rechnung nicht gespeichert|", 0) == 0; });
    ASSERT_NE(notSaved, boxes.end());
    EXPECT_EQ(*notSaved, "Rechnung nicht gespeichert|Die Rechnung wurde nicht gespeichert.\r\n"
                         "Sie bleibt mit allem Eingegebenen zum Bearbeiten geöffnet; speichern Sie später noch einmal.");
    expectBackOverTheTypedLine(before, storedMeanwhile, copyMeanwhile, true);
    EXPECT_EQ(dump(kLines), before);
}

// The save's step given up inside (another workstation takes the transfer table once the step
// has begun and holds it past the bound): the clerk is told once and is back in the editor over
// the work copy with the typed line, nothing stored; F10 then stores it and no copy stays behind.
TEST_F(InvoiceSaveTest, ASaveGivenUpInsideItsStepBringsTheEditorBackWithTheTypedLines) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}});
    const auto before = dump(kLines);
    std::vector<std::string> storedMeanwhile, copyMeanwhile;
    bool fileMeanwhile = false;
    script::run([] {
        table::Table& copy = area(13);
        copy.goTop();
        copy.put("BEZEICH", Value("Überführung neu"));
        vars::set("lModi", Value(true));
    });
    const std::vector<std::string> told = saveGivenUpInsideItsStep([] { return openEditor(); }, [&] {
        storedMeanwhile = dump(kLines);
        copyMeanwhile = copyRows();
        fileMeanwhile = fs::exists(copyFile());
    });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("Die Rechnung zu Auftrag 4711 wurde nicht gespeichert. Die Übertragungsdatei der "
                            "Rechnungszeilen wird an einem anderen Arbeitsplatz gehalten. Nach 20 Sekunden wurde "
                            "aufgegeben.",
                            0),
              0u)
        << told[0];
    // The window closed for the save and opens again: said so, not that it stays open.
    EXPECT_NE(told[0].find("Sie wird mit allem Eingegebenen wieder zum Bearbeiten geöffnet"), std::string::npos)
        << told[0];
    EXPECT_EQ(told[0].find("bleibt"), std::string::npos) << told[0];
    expectBackOverTheTypedLine(before, storedMeanwhile, copyMeanwhile, fileMeanwhile);
    EXPECT_EQ(dump(kLines).back(), "4711| | 1|Überführung neu|");
    EXPECT_FALSE(fs::exists(copyFile()));
    EXPECT_TRUE(area(3).lockedRecords().empty());
}

// The editor locks the order's lines while the clerk edits. Its save given up inside its step after
// it appended its first line (the append lets go of the area's other locks inside the step):
// back in the editor, every line it loaded is still locked by it and refused to a second desk,
// nothing of the save stands, and F10 then stores the work copy.
TEST_F(InvoiceSaveTest, ASaveGivenUpAfterItsFirstLineKeepsTheEditorsLinesLocked) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}, {4711, "A", "2", " 2", "2850", "Grabstelle", 300}});
    const auto before = dump(kLines);
    std::vector<std::uint32_t> lockedBefore, lockedMeanwhile;
    std::vector<std::string> storedMeanwhile;
    bool firstFree = true, secondFree = true;
    int appended = 0;
    invoiceSaveProbe = [&appended](std::string_view s) {
        if (s == "appended" && ++appended == 1) {
            const std::string why = "Die Protokolldatei der Rechnungszeilen wird an einem anderen Arbeitsplatz gehalten";
            throw data::StepGaveUp(why + ". Nach 20 Sekunden wurde aufgegeben und alles wieder zurückgenommen.", why);
        }
    };
    std::vector<std::string> told;
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    script::run([&] {
        lockedBefore = area(3).lockedRecords();
        table::Table& copy = area(13);
        copy.goTop();
        copy.put("BEZEICH", Value("Überführung neu"));
        vars::set("lModi", Value(true));
    });
    script::key(gk::fn(10));
    script::run([&] {
        lockedMeanwhile = area(3).lockedRecords();
        storedMeanwhile = dump(kLines);
        firstFree = qvrx::testing::OtherProcess(xotr() / "auftr.dbf", os::lockmap::recordByte(1)).locked();
        secondFree = qvrx::testing::OtherProcess(xotr() / "auftr.dbf", os::lockmap::recordByte(2)).locked();
    });
    script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    invoiceSaveProbe = nullptr;
    data::setGaveUpTeller(previous);
    EXPECT_EQ(script::remaining(), 0u);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(lockedBefore, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(lockedMeanwhile, lockedBefore);
    EXPECT_FALSE(firstFree);
    EXPECT_FALSE(secondFree);
    // Nothing of the save stands: the lines as before (the line it appended emptied and deleted).
    std::vector<std::string> visible;
    for (const auto& r : storedMeanwhile)
        if (r.rfind("D:", 0) != 0) visible.push_back(r);
    std::vector<std::string> visibleBefore;
    for (const auto& r : before)
        if (r.rfind("D:", 0) != 0) visibleBefore.push_back(r);
    EXPECT_EQ(visible, visibleBefore);
    bool stored = false;
    for (const auto& r : dump(kLines)) stored = stored || r == "4711| | 1|Überführung neu|";
    EXPECT_TRUE(stored);
    EXPECT_TRUE(area(3).lockedRecords().empty());
}

TEST_F(InvoiceSaveTest, AFailureAfterTheFirstDeleteTakesTheSaveBackAndKeepsTheWorkCopyAsTheLock) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100, "x"}, {4711, "A", "2", " 2", "2850", "Grab", 300}});
    const auto lines = dump(kLines);
    for (const char* step : {"superseded", "appended"}) {
        SCOPED_TRACE(step);
        int calls = 0;
        invoiceSaveProbe = [&](std::string_view s) {
            if (s == step && ++calls == 1) throw std::runtime_error("Absturz");
        };
        saveAfter([](table::Table& copy) {
            copy.goTop();
            copy.put("BEZEICH", Value("Überführung neu"));
        });
        EXPECT_THROW(openEditor(), std::runtime_error);
        invoiceSaveProbe = nullptr;
        std::vector<std::string> visible;
        for (const auto& r : dump(kLines))
            if (r.rfind("D:", 0) != 0) visible.push_back(r);
        std::vector<std::string> expected;
        for (const auto& r : lines)
            if (r.rfind("D:", 0) != 0) expected.push_back(r);
        EXPECT_EQ(visible, expected);
        // Whatever reached the transfer table and the log is marked deleted.
        for (const auto& r : dump(kTransfer)) EXPECT_EQ(r.rfind("D:", 0), 0u) << r;
        for (const auto& r : dump(kLog)) EXPECT_EQ(r.rfind("D:", 0), 0u) << r;
        EXPECT_TRUE(fs::exists(copyFile()));
        EXPECT_FALSE(table::areas().used(11));
        EXPECT_FALSE(table::areas().used(21));
        EXPECT_TRUE(area(3).lockedRecords().empty());
        // The next opening meets the lock; OK takes the left-over copy away.
        script::activate("OK");
        script::key(gk::Esc);
        script::answerMessageBox(gui::mb::ResNo);
        EXPECT_TRUE(openEditor());
        EXPECT_FALSE(fs::exists(copyFile()));
    }
}

TEST_F(InvoiceSaveTest, ASaveArrivesLineByLineAtTheOtherOffice) {
    const std::vector<Line> common = {{4711, " ", "1", " 1", "1000", "Überführung", 100},
                                      {4711, "2", "2", " 2", "3000", "Kranz", 90},
                                      {4711, "A", "2", " 3", "2850", "Grabstelle", 300},
                                      {4712, " ", "1", " 1", "1200", "Sarg", 800}};
    // The other office holds the same lines.
    makeLinesHereAndAtTheOtherOffice(common);
    // Sarg Eiche typed over the Kranz of section II, which is left empty; section III kept.
    script::key(gk::fn(4));
    retype("ZUGR_Z_ST", "1200");
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResYes);  // "Die Zeile ist nicht leer!"
    script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    table::areas().closeAll();
    TTSERSAT("C:\\XOTR\\", "B:\\XOTR\\");
    auto linesOf = [&](const std::string& path) {
        std::vector<std::string> out;
        for (const auto& r : dump(path))
            if (r.rfind("D:", 0) != 0) out.push_back(r);
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto here = linesOf(kLines);
    EXPECT_EQ(here, (std::vector<std::string>{"4711| | 1|Überführung|", "4711| | 2|Sarg Eiche|",
                                              "4711|A| 3|Grabstelle|", "4712| | 1|Sarg|"}));
    EXPECT_EQ(linesOf("B:\\XOTR\\auftr"), here);
}

TEST_F(InvoiceSaveTest, ASectionThreeEmptiedBySaveIsEmptiedAtTheOtherOfficeToo) {
    const std::vector<Line> common = {{4711, " ", "1", " 1", "1000", "Überführung", 100},
                                      {4711, "A", "2", " 2", "2850", "Grabstelle", 300},
                                      {4711, "A", "2", " 3", "2851", "Grabpflege", 120},
                                      {4712, "A", "2", " 1", "2850", "Grabstelle", 300}};
    makeLinesHereAndAtTheOtherOffice(common);
    // Both rows of section III deleted, section I kept.
    saveAfter([](table::Table& copy) {
        for (copy.goTop(); !copy.eof(); copy.skip(1))
            if (copy.get("RN").strOr() == "A") copy.deleteRecord();
    });
    EXPECT_TRUE(openEditor());
    table::areas().closeAll();
    TTSERSAT("C:\\XOTR\\", "B:\\XOTR\\");
    auto linesOf = [&](const std::string& path) {
        std::vector<std::string> out;
        for (const auto& r : dump(path))
            if (r.rfind("D:", 0) != 0) out.push_back(r);
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto here = linesOf(kLines);
    EXPECT_EQ(here, (std::vector<std::string>{"4711| | 1|Überführung|", "4712|A| 1|Grabstelle|"}));
    EXPECT_EQ(linesOf("B:\\XOTR\\auftr"), here);
}

}  // namespace
}  // namespace qvrx
