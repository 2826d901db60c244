// Saving the insurance letters: nothing without changes, the rows back into VV with their history
// triples and one waiting tvv triple per letter, new orders, a busy tvv, renumbered rows and the
// field names of the template aid.
#include "billing/insurancesave.h"

#include <gtest/gtest.h>

#include <thread>

#include "billing/insuranceletters.h"
#include "billing/insuranceletters_testhelper.h"
#include "data/schema.h"
#include "data/stepwait.h"
#include "exchange/tfiles.h"
#include "platform/core/text.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/core/numbers.h"
#include "platform/table/faults.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "data/data_testhelper.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace gk = term::gkey;
namespace script = gui::script;
using gui::mb::ResNo;
using gui::mb::ResOk;
using gui::mb::ResYes;

class InsuranceSaveTest : public testing::InsuranceTest {
protected:
    void SetUp() override {
        InsuranceTest::SetUp();
        settings().cSystem.set("1");
        os::setUserName("anna");
        os::setComputerName("FILIALE-PC");
        // The boxes the save shows; the closing question every test answers is left out.
        previousWatcher_ = term::setBoxWatcher([this](const term::ShownBox& b) {
            if (b.text != "Änderungen speichern?") boxes.push_back(b.title + "|" + b.text);
        });
    }
    void TearDown() override {
        term::setBoxWatcher(previousWatcher_);
        settings().cSystem.release();
        os::setUserName(std::nullopt);
        os::setComputerName(std::nullopt);
        InsuranceTest::TearDown();
    }

    // Edits the work copy in the open editor, marks it changed and leaves with Esc, Yes.
    static void saveAfter(std::function<void(table::Table& copy)> edit) {
        script::run([edit] {
            if (edit) edit(area(12));
            vars::set("lModi", Value(true));
        });
        escAnswer(ResYes);
    }
    static void rename(table::Table& copy, std::uint32_t rec, const char* name1) {
        copy.goTo(rec);
        copy.put("NAME1", Value(name1));
    }

    // Records of a table file as "auftrnr|bb|name1|ttflag" (ttflag for the tracking files).
    static std::vector<std::string> dump(const fs::path& file) {
        std::vector<std::string> out;
        if (!fs::exists(file)) return out;
        auto t = table::Table::open(file, table::OpenMode::Shared, true);
        if (!t) return {"(held elsewhere)"};
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            std::string line = allTrim(str(t->get("AUFTRNR").num(), 6, 0)) + "|" + rTrim(t->get("BB").str()) + "|" +
                               rTrim(t->get("NAME1").str());
            if (t->fieldPos("TTFLAG")) line += "|" + rTrim(t->get("TTFLAG").str());
            out.push_back(line);
        }
        return out;
    }
    fs::path tvv() const { return xotr() / "tvv.dbf"; }
    fs::path history() const { return xotr() / "TTFL" / "F00VV.DBF"; }

    std::vector<std::string> boxes;
    term::BoxWatcher previousWatcher_;
};

TEST_F(InsuranceSaveTest, NothingIsWrittenWithoutChangesToKeep) {
    struct Case {
        const char* what;
        bool change;
        int key;     // Esc (then the answer) or F10
        int answer;
    };
    const Case cases[] = {{"no change, Yes", false, gk::Esc, ResYes},
                          {"no change, F10", false, gk::fn(10), 0},
                          {"change, No", true, gk::Esc, ResNo}};
    makeLetters({{4711, "1"}, {4711, "2", "ALLI", "Allianz Leben"}});
    const auto before = dump(lettersFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script::run([&c] {
            if (c.change) rename(area(12), 1, "Geändert");
            if (c.change) vars::set("lModi", Value(true));
        });
        script::key(c.key);
        if (c.key == gk::Esc) script::answerMessageBox(c.answer);
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(dump(lettersFile()), before);
        EXPECT_FALSE(fs::exists(tvv()));
        EXPECT_FALSE(fs::exists(history()));
        EXPECT_FALSE(workCopyLeft());
        EXPECT_TRUE(lockableElsewhere(1));
        EXPECT_TRUE(lockableElsewhere(2));
    }
}

// Each save of a changed letter is a triple of its own, in the history file and tvv alike; a
// letter the save left as it was records nothing.
TEST_F(InsuranceSaveTest, TwoSavesTwoTriplesOfTheChangedLetterInBothFiles) {
    makeLetters({{4711, "1"}, {4711, "2", "ALLI", "Allianz Leben"}});
    saveAfter([](table::Table& copy) { rename(copy, 1, "AOK Neu"); });
    EXPECT_TRUE(openEditor());
    saveAfter([](table::Table& copy) { rename(copy, 1, "AOK Neuer"); });
    EXPECT_TRUE(openEditor());

    EXPECT_EQ(dump(lettersFile()), (std::vector<std::string>{"4711|1|AOK Neuer", "4711|2|Allianz Leben"}));
    const std::vector<std::string> triples = {"4711|1|AOK Rheinland|0", "4711|1|AOK Neu|0",   "4711|1|AOK Neu|0",
                                              "4711|1|AOK Neu|0",       "4711|1|AOK Neuer|0", "4711|1|AOK Neuer|0"};
    EXPECT_EQ(dump(history()), triples);
    EXPECT_EQ(dump(tvv()), triples);
    // The history file: the T-file's fields and the writer's names.
    auto log = table::Table::open(history(), table::OpenMode::Shared, true);
    const auto& s = log->structure();
    ASSERT_EQ(s.size(), data::tableStructure("vv").size() + 7);
    EXPECT_EQ(s[s.size() - 4].name, "TTFLAG");
    EXPECT_EQ(s[s.size() - 3].name, "USERNAME");
    EXPECT_EQ(s[s.size() - 1].name, "PCART");
    log->goTo(1);
    EXPECT_EQ(rTrim(log->get("USERNAME").str()), "anna");
    EXPECT_EQ(rTrim(log->get("PCNAME").str()), "FILIALE-PC");
    EXPECT_EQ(log->get("PCART").str(), "C");
    EXPECT_EQ(rTrim(log->get("TTUSER").str()), "1");
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
}

TEST_F(InsuranceSaveTest, ATripleSentOrClosedIsLeftAndANewOneAppended) {
    for (const char* flag : {"1", " 2", "02"}) {
        SCOPED_TRACE(flag);
        fs::remove(tvv());
        makeLetters({{4711, "1"}});
        saveAfter([](table::Table& copy) { rename(copy, 1, "AOK Neu"); });
        openEditor();
        {
            auto t = table::Table::open(tvv(), table::OpenMode::Exclusive);
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                t->put("TTFLAG", Value(flag));
            }
            t->close();
        }
        saveAfter([](table::Table& copy) { rename(copy, 1, "AOK Neuer"); });
        openEditor();
        const auto rows = dump(tvv());
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[1], "4711|1|AOK Neu|" + std::string(flag));
        EXPECT_EQ(rows[3], "4711|1|AOK Neu|0");
        EXPECT_EQ(rows[4], "4711|1|AOK Neuer|0");
    }
}

TEST_F(InsuranceSaveTest, ANewOrderTakesItsTypedRowsAndDropsTheBlankOnes) {
    saveAfter([](table::Table& copy) {
        copy.goTo(2);
        copy.put("NAME1", Value("Neue Kasse"));
        copy.put("BB", Value("1"));
        copy.goTo(4);
        copy.put("ABRNAME", Value("Nur Abrechnung"));
        copy.put("BB", Value("2"));
    });
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(dump(lettersFile()), (std::vector<std::string>{"4711|1|Neue Kasse", "4711|2|"}));
    EXPECT_EQ(dump(history()).size(), 6u);
    EXPECT_EQ(dump(tvv()).size(), 6u);
    EXPECT_EQ(dump(tvv())[0], "4711|1||0");  // a new letter: its before state holds only the key
}

TEST_F(InsuranceSaveTest, ARenumberedRowStaysInItsOwnRecord) {
    makeLetters({{4711, "  "}, {4711, "2", "ALLI", "Allianz Leben"}});
    script::answerMessageBox(ResYes);  // "Programmierer anrufen!": 2 does not follow 0
    saveAfter([](table::Table& copy) {
        copy.goTo(1);
        copy.put("BB", Value("1"));
    });
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(dump(lettersFile()), (std::vector<std::string>{"4711|1|AOK Rheinland", "4711|2|Allianz Leben"}));
}

TEST_F(InsuranceSaveTest, WhileATrackingFileIsHeldElsewhereTheBoxRepeatsAndGivingUpWritesNothing) {
    makeLetters({{4711, "1"}});
    const auto before = dump(lettersFile());
    const table::Structure transfer = exchange::transferStructureOf(data::tableStructure("vv"));
    fs::create_directories(history().parent_path());
    struct Case {
        fs::path file;
        table::Structure structure;
        const char* busy;
    };
    const Case cases[] = {
        {tvv(), transfer, "Eine andere Versicherung wird jetzt gerade transferiert!"},
        {history(), exchange::changeLogStructureOf(transfer),
         "Die Protokolldatei der Versicherungsanschreiben wird gerade von einem anderen Arbeitsplatz benutzt!"},
    };
    for (const Case& c : cases) {
        for (bool giveUp : {true, false}) {
            SCOPED_TRACE(c.file.filename().string() + (giveUp ? " given up" : " waited for"));
            fs::remove(tvv());
            fs::remove(history());
            table::Table::create(c.file, c.structure);
            makeLetters({{4711, "1"}});
            boxes.clear();
            auto other = std::make_unique<testing::OtherProcess>(c.file, os::lockmap::kOpenByte);
            ASSERT_TRUE(other->locked());
            int asked = 0;
            auto previous = script::setAnswerMissingHandler([&] {
                ++asked;
                if (asked < 3) {
                    script::answerMessageBox(ResOk);
                } else if (giveUp) {
                    script::answerMessageBox(gui::mb::ResCancel);
                    script::answerMessageBox(ResOk);  // "... nicht gespeichert."
                } else {
                    other->release();
                    script::answerMessageBox(ResOk);
                }
            });
            saveAfter([](table::Table& copy) { rename(copy, 1, "AOK Neu"); });
            EXPECT_TRUE(openEditor());
            script::setAnswerMissingHandler(previous);
            other.reset();
            ASSERT_GE(boxes.size(), 3u);
            EXPECT_EQ(boxes[0], "Versicherungsanschreiben speichern|" + std::string(c.busy) + "\r\nOK klicken.");
            if (giveUp) {
                ASSERT_EQ(boxes.size(), 4u);
                EXPECT_EQ(boxes[3], "Versicherungsanschreiben speichern|Die Änderungen an den "
                                    "Versicherungsanschreiben wurden nicht gespeichert.");
                EXPECT_EQ(dump(lettersFile()), before);
                EXPECT_TRUE(dump(history()).empty());
                EXPECT_TRUE(dump(tvv()).empty());
            } else {
                EXPECT_EQ(boxes.size(), 3u);
                EXPECT_EQ(dump(lettersFile()), (std::vector<std::string>{"4711|1|AOK Neu"}));
                EXPECT_EQ(dump(history()).size(), 3u);
                EXPECT_EQ(dump(tvv()).size(), 3u);
            }
            EXPECT_FALSE(workCopyLeft());
            EXPECT_TRUE(lockableElsewhere(1));
        }
    }
}

// A text-mode letter mask claims its new letter's number in a record marked deleted. Held by the
// mask, the claim is a letter held elsewhere: the editor waits at its lock message. A claim the
// editor did not copy (it is no letter yet) still holds its number: the editor's new letter,
// shown as 3 beside the claim 03, is stored as 4, so the order never has two letters 03.
TEST_F(InsuranceSaveTest, ALetterMaskHoldingAClaimIsALetterHeldElsewhere) {
    makeLetters({{4711, "1"}, {4711, "2", "ALLI", "Allianz Leben"}});
    std::uint32_t claim = 0;
    {
        auto vv = table::Table::open(lettersFile(), table::OpenMode::Shared);
        vv->addIndex(xotr() / "xvvauf.ntx");  // as the letter mask keeps it
        ASSERT_TRUE(vv->appendBlank());
        claim = vv->recNo();
        vv->put("AUFTRNR", Value(4711));
        vv->put("BB", Value("03"));
        vv->deleteRecord();
        vv->close();
    }
    {
        testing::OtherProcess mask(lettersFile(), os::lockmap::recordByte(claim));
        ASSERT_TRUE(mask.locked());
        script::run([] { EXPECT_NE(script::find("OK"), nullptr); });  // "...wird schon bearbeitet! Nochmal?"
        script::key(gk::Esc);
        EXPECT_FALSE(openEditor());
        EXPECT_FALSE(workCopyLeft());
    }
    saveAfter([](table::Table& copy) {
        copy.goTo(3);
        copy.put("AUFTRNR", Value(4711));
        copy.put("BB", Value("3"));
        copy.put("NAME1", Value("Neue Kasse"));
    });
    EXPECT_TRUE(openEditor());
    std::vector<std::string> letters;
    {
        auto vv = table::Table::open(lettersFile(), table::OpenMode::Shared, true);
        for (std::uint32_t r = 1; r <= vv->lastRec(); ++r) {
            vv->goTo(r);
            letters.push_back(allTrim(str(vv->get("AUFTRNR").num(), 6, 0)) + "|" + rTrim(vv->get("BB").str()) + "|" +
                              rTrim(vv->get("NAME1").str()) + (vv->deleted() ? "|claim" : ""));
        }
    }
    EXPECT_EQ(letters, (std::vector<std::string>{"4711|1|AOK Rheinland", "4711|2|Allianz Leben", "4711|03||claim",
                                                 "4711|4|Neue Kasse"}));
    // What goes to the other offices names the number stored (the unchanged letters send nothing).
    const auto sent = dump(tvv());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], "4711|4|Neue Kasse|0");
}

TEST_F(InsuranceSaveTest, TheFieldNamesOfTheTemplateAidNeverReachTheLetters) {
    area(1).put("AUFTRNR", Value(66));
    area(1).commit();
    makeLetters({{66, "1", "AOK", "AOK Rheinland"}});
    script::key(gk::Alt + gk::Virtual + 219);
    script::answerMessageBox(ResOk);  // "Klick auf OK zeigt in den Feldern die Feldnamen."
    script::answerMessageBox(ResOk);  // "Dieses ist die Anzeige der Feldnamen."
    script::run([] {
        const auto rows = copyRows();
        EXPECT_EQ(rows[0], "1|AOK|AUFTRNR");
        EXPECT_EQ(rows[19], "||KENNZAB");
        EXPECT_EQ(rows[20], "||");
        EXPECT_FALSE(vars::get("lModi").logical());
        EXPECT_EQ(area(12).recNo(), 1u);
    });
    saveAfter([](table::Table& copy) {
        copy.goTo(3);
        copy.put("NAME1", Value("Echte Kasse"));  // typed over a name: a letter
        copy.put("BB", Value("2"));
        copy.put("AUFTRNR", Value(66));
    });
    EXPECT_TRUE(openEditor("    66"));
    EXPECT_EQ(dump(lettersFile()), (std::vector<std::string>{"66|1|AOK Rheinland", "66|2|Echte Kasse"}));

    // Another case: the aid refuses.
    area(1).put("AUFTRNR", Value(4711));
    area(1).commit();
    boxes.clear();
    script::key(gk::Alt + gk::Virtual + 219);
    script::answerMessageBox(ResOk);
    escAnswer(ResNo);
    openEditor();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], "|Suchen/erzeugen Sie zuerst den Fall 66!");
}

// The save given up inside its step once it has written a letter - at its next write once the
// letters stand on record `rec` (the second letter, or the new letter it appended), as when the
// letters' change log is held at another workstation past the bound there.
class GiveUpAtLetter {
public:
    explicit GiveUpAtLetter(std::uint32_t rec) {
        at() = rec;
        gaveUp() = false;
        table::faults::setStepHook(&atStep);
    }
    ~GiveUpAtLetter() {
        table::faults::setStepHook(nullptr);
        at() = 0;
    }
    GiveUpAtLetter(const GiveUpAtLetter&) = delete;
    GiveUpAtLetter& operator=(const GiveUpAtLetter&) = delete;
    static bool& gaveUp() {
        static bool g = false;
        return g;
    }

private:
    static std::uint32_t& at() {
        static std::uint32_t a = 0;
        return a;
    }
    static void atStep(const char*) {
        if (gaveUp() || !table::WriteStep::active()) return;
        const table::Table* vv = table::areas().table(2);
        if (!vv || vv->recNo() != at()) return;
        gaveUp() = true;
        const std::string why = "Die Protokolldatei der Versicherungsbriefe wird an einem anderen Arbeitsplatz gehalten";
        throw data::StepGaveUp(why + ". Nach 20 Sekunden wurde aufgegeben und alles wieder zurückgenommen.", why);
    }
};

// A payment booked at a second desk into letter `rec`, as the batch payments book one: under the
// letter's lock, added to what it holds. False when the letter is held elsewhere.
bool payAtASecondDesk(const fs::path& letters, std::uint32_t rec, double eur) {
    bool booked = false;
    std::thread([&] {
        auto vv = table::Table::open(letters, table::OpenMode::Shared);
        if (vv->addLock(rec)) {
            vv->goTo(rec);
            vv->put("BEZ_BETREU", Value(vv->get("BEZ_BETREU").num() + eur));
            vv->put("BEZ_BETRAG", Value(vv->get("BEZ_BETRAG").num() + 2 * eur));
            vv->commit();
            vv->unlock(rec);
            booked = true;
        }
        vv->close();
    }).join();
    return booked;
}

// The window locks its order's letters while the clerk edits. Its save given up after the first
// letter (or after it appended the new one) leaves them locked by the window: a second desk's
// payment into a letter is refused while the clerk is back in the window, nothing of the save
// stands, and the next save stores the work copy; the payment booked before the window opened
// stays, and one booked once the window is closed adds to it.
TEST_F(InsuranceSaveTest, TheWindowsLettersStayLockedAfterASaveGivenUpInsideItsStep) {
    settings().cSystem.set("1");
    std::vector<std::string> told;
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    for (const std::uint32_t at : {2u, 3u}) {
        SCOPED_TRACE(at == 2 ? "given up at the second letter" : "given up at the new letter");
        fs::remove(tvv());
        fs::remove(history());
        makeLetters({{4711, "1"}, {4711, "2", "ALLI", "Allianz Leben", 100}});
        told.clear();
        std::vector<std::string> storedMeanwhile;
        bool firstFree = true, secondFree = true, paidMeanwhile = true;
        std::vector<std::uint32_t> lockedMeanwhile;
        {
            GiveUpAtLetter giveUp(at);
            script::run([] {
                table::Table& copy = area(12);
                rename(copy, 1, "AOK Neu");
                rename(copy, 2, "Allianz Neu");
                copy.goTo(3);
                copy.put("AUFTRNR", Value(4711));
                copy.put("BB", Value("3"));
                copy.put("VERSKZ", Value("KNAPP"));
                copy.put("NAME1", Value("Knappschaft"));
                vars::set("lModi", Value(true));
            });
            script::key(gk::fn(10));
            script::run([&] {
                EXPECT_TRUE(GiveUpAtLetter::gaveUp());
                storedMeanwhile = dump(lettersFile());
                lockedMeanwhile = area(2).lockedRecords();
                firstFree = lockableElsewhere(1);
                secondFree = lockableElsewhere(2);
                paidMeanwhile = payAtASecondDesk(lettersFile(), 2, 50);
            });
            script::key(gk::fn(10));
            EXPECT_TRUE(openEditor());
        }
        EXPECT_EQ(script::remaining(), 0u);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("Die Versicherungsanschreiben zu Auftrag 4711 wurden nicht gespeichert. ", 0), 0u)
            << told[0];
        EXPECT_EQ(lockedMeanwhile, (std::vector<std::uint32_t>{1, 2}));
        EXPECT_FALSE(firstFree);
        EXPECT_FALSE(secondFree);
        EXPECT_FALSE(paidMeanwhile);
        std::vector<std::string> before = {"4711|1|AOK Rheinland", "4711|2|Allianz Leben"};
        // A letter the step appended is emptied and marked deleted (still a record of the file).
        if (at == 3) before.push_back("0||");
        EXPECT_EQ(storedMeanwhile, before);
        const std::vector<std::string> saved = dump(lettersFile());
        ASSERT_GE(saved.size(), 3u);
        EXPECT_EQ(saved[0], "4711|1|AOK Neu");
        EXPECT_EQ(saved[1], "4711|2|Allianz Neu");
        EXPECT_EQ(saved.back(), "4711|3|Knappschaft");
        EXPECT_TRUE(lockableElsewhere(1));
        EXPECT_TRUE(payAtASecondDesk(lettersFile(), 2, 50));
        auto vv = table::Table::open(lettersFile(), table::OpenMode::Shared);
        vv->goTo(2);
        EXPECT_EQ(vv->get("BEZ_BETREU").num(), 150);
        vv->close();
    }
    data::setGaveUpTeller(previous);
    settings().cSystem.release();
}

}  // namespace
}  // namespace qvrx
