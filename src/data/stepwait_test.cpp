// A step never waits for a clerk: inside a step the opener asks nothing, its waits are bounded,
// say what they wait for and give the step back whole; a step refused because another
// workstation holds the folder's log names what holds it (the routine and the workstation),
// never an exchange that does not run; and a message stands whole in its rows.
#include "data/stepwait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>
#include <string>
#include <vector>

#include "data/alonestep.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/opener_detail.h"
#include "data/packing.h"
#include "data/schema.h"
#include "data/stepwait_testhelper.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/textfit.h"
#include "platform/os/lockmap.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/core/text.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"

namespace qvrx::data {
namespace {

struct Box {
    std::string title, text;
};

class StepWaitTest : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        vars::setPublic("cPCName", Value("PC-A"));
        table::Table::create(path("best"), {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
        auto t = table::Table::open(path("best"), table::OpenMode::Exclusive);
        for (auto [nr, name] : {std::pair{30, "Zeh"}, {10, "Abel"}, {20, "Meier"}}) {
            t->appendBlank();
            t->put("AUFTRNR", Value(nr));
            t->put("NAME", Value(name));
        }
        t->close();
        std::ofstream(xotr() / "MARKE.TXT") << "alt";
        previousQuestion_ = setYesNoQuestion([this](const std::string& title, const std::string& text) {
            boxes.push_back({title, text});
            return false;
        });
        opener_detail::setPauseObserver([this](std::int64_t h) {
            pauses.push_back(h);
            if (onPause) onPause(int(pauses.size()));
        });
        previousNotice_ = setStepWaitNotice([this](const std::string& text) { notices.push_back(text); });
        term::input().clear();
    }
    void TearDown() override {
        table::areas().closeAll();
        holder.reset();
        setStepWaitNotice(previousNotice_);
        opener_detail::setPauseObserver({});
        setYesNoQuestion(previousQuestion_);
        DriveCTest::TearDown();
    }
    static std::filesystem::path path(const std::string& n) { return table::resolveTableName("C:\\XOTR\\" + n, ".dbf"); }
    std::string mark() const {
        std::ifstream in(xotr() / "MARKE.TXT");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs `body` inside a step of `routine`, committed when the body ran through: the give-up's
    // text, "" when the step stands. Then the tables are closed and the other workstation is gone.
    std::string inStep(const std::string& routine, const std::function<void(AloneStep&)>& body) {
        std::string gaveUp;
        try {
            auto step = AloneStep::begin("C:\\XOTR\\", routine);
            if (!step) throw std::runtime_error("kein Schritt für " + routine);
            body(*step);
            step->commit();
        } catch (const StepGaveUp& e) {
            gaveUp = e.text();
        }
        table::areas().closeAll();
        holder.reset();
        onPause = nullptr;
        return gaveUp;
    }

    std::vector<Box> boxes;
    std::vector<std::int64_t> pauses;
    std::vector<std::string> notices;
    std::function<void(int)> onPause;
    std::unique_ptr<table::Table> holder;  // the other workstation
    YesNoQuestion previousQuestion_;
    StepWaitNotice previousNotice_;
};

// Inside a step the opener's waits are bounded and ask nothing: a table or record another
// workstation holds is waited for kStepWaitSeconds, with a notice saying what it waits for; then
// the step gives up and is taken back whole (the mark it wrote first is as before). A holder that
// lets go during the wait lets the step go on, and it stands.
TEST_F(StepWaitTest, InsideAStepAWaitIsBoundedAsksNothingAndGivesTheStepBackWhole) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<table::Table>&)> hold;  // the other workstation
        std::function<void()> wait;                                 // what the step waits at
        const char* waitsFor;
    };
    const auto openShared = [] { table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}); };
    const auto lockFirst = [](std::unique_ptr<table::Table>& h) {
        h = table::Table::open(path("best"), table::OpenMode::Shared);
        ASSERT_TRUE(h->lock(1));
    };
    const Case cases[] = {
        {"DBAUFMACHEN E", [](std::unique_ptr<table::Table>& h) { h = table::Table::open(path("best"), table::OpenMode::Shared); },
         [] { DBAUFMACHEN("best", std::nullopt, "E"); }, "Die Tabelle der Aufträge wird"},
        {"SATZSPERREN", lockFirst,
         [&] {
             openShared();
             table::areas().table()->goTo(1);
             SATZSPERREN();
         },
         "Auftrag 30 wird"},
        {"SATZDELETE", lockFirst,
         [&] {
             openShared();
             table::areas().table()->goTo(1);
             SATZDELETE();
         },
         "Auftrag 30 wird"},
        {"SATZRECALL", lockFirst,
         [&] {
             openShared();
             table::areas().table()->goTo(1);
             SATZRECALL();
         },
         "Auftrag 30 wird"},
    };
    const int tries = int(kStepWaitSeconds * 2);
    for (const Case& c : cases) {
        for (const bool letsGo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (letsGo ? ", the holder lets go" : ", held throughout"));
            std::ofstream(xotr() / "MARKE.TXT") << "alt";
            boxes.clear();
            pauses.clear();
            notices.clear();
            c.hold(holder);
            onPause = [&](int n) {
                if (letsGo && n == 3) holder.reset();
            };
            const std::string gaveUp = inStep("Prüfung", [&](AloneStep& step) {
                step.writeFile("C:\\XOTR\\MARKE.TXT", "neu");
                c.wait();
            });
            EXPECT_TRUE(boxes.empty()) << boxes.front().title;
            ASSERT_FALSE(notices.empty());
            EXPECT_NE(notices.front().find(c.waitsFor), std::string::npos) << notices.front();
            EXPECT_NE(notices.front().find("an einem anderen Arbeitsplatz gehalten"), std::string::npos) << notices.front();
            EXPECT_EQ(notices.back(), "");
            if (letsGo) {
                EXPECT_EQ(gaveUp, "");
                EXPECT_EQ(pauses, std::vector<std::int64_t>(3, 50));
                EXPECT_EQ(mark(), "neu");
            } else {
                EXPECT_NE(gaveUp.find(c.waitsFor), std::string::npos) << gaveUp;
                EXPECT_NE(gaveUp.find("ganz zurückgenommen"), std::string::npos) << gaveUp;
                EXPECT_EQ(pauses, std::vector<std::int64_t>(std::size_t(tries), 50));
                EXPECT_EQ(mark(), "alt");
            }
        }
    }
}

// In text mode the notice of a wait stands whole on the screen's last rows, broken at its words,
// with its bound - never cut at the screen's edge - and the rows are put back when the wait ends.
TEST_F(StepWaitTest, InTextModeTheNoticeStandsWholeOnTheLastRowsWithItsBound) {
    setStepWaitNotice({});  // the program's own notice
    term::Console& con = term::console();
    const int last = con.screen().maxRow();
    con.say(last, 0, Value("Fußzeile der Maske"));
    const auto rowsNow = [&] {
        std::vector<std::string> rows;
        for (int r = last - 2; r <= last; ++r) rows.push_back(con.screen().rowText(r));
        return rows;
    };
    const std::vector<std::string> before = rowsNow();
    std::vector<std::string> seen;
    onPause = [&](int n) {
        if (n == 1) seen = rowsNow();
    };
    const StepWaitFor what{"Der Versicherungsbrief zu Auftrag 4711",
                           [] { return std::string("FILIALE-PC („Versicherungsbriefe zu Auftrag 4711 speichern“)"); }};
    {
        auto step = AloneStep::begin("C:\\XOTR\\", "Prüfung");
        ASSERT_NE(step, nullptr);
        EXPECT_FALSE(waitInStep(what, [] { return false; }, 2));
    }
    std::string shown;
    for (const std::string& row : seen) {
        if (!allTrim(row).empty() && allTrim(row) != "Fußzeile der Maske") shown += (shown.empty() ? "" : " ") + allTrim(row);
    }
    EXPECT_EQ(shown, "Bitte warten: Der Versicherungsbrief zu Auftrag 4711 wird an Arbeitsplatz FILIALE-PC "
                     "(„Versicherungsbriefe zu Auftrag 4711 speichern“) gehalten (höchstens 2 Sekunden) ...");
    EXPECT_EQ(rowsNow(), before);
}

// A test's own bound: while it stands, a wait ends at it (its pauses passing at once), its notice
// and its give-up name it; once it goes, the program's 20 seconds hold again.
TEST_F(StepWaitTest, ABoundATestSetsHoldsForItsWaitsAndIsNamed) {
    const StepWaitFor what{"Der Versicherungsbrief zu Auftrag 4711"};
    std::string gaveUp;
    {
        const StepWaitBound bound(2);
        EXPECT_EQ(stepWaitSeconds(), 2);
        gaveUp = inStep("Prüfung", [&](AloneStep&) { waitInStepOrGiveUp(what, [] { return false; }); });
    }
    EXPECT_EQ(stepWaitSeconds(), kStepWaitSeconds);
    EXPECT_EQ(pauses, std::vector<std::int64_t>(4, 50));
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.front().find("(höchstens 2 Sekunden)"), std::string::npos) << notices.front();
    EXPECT_NE(gaveUp.find("gehalten. Nach 2 Sekunden wurde aufgegeben"), std::string::npos) << gaveUp;
}

// The bound is a time: what a wait spends between its pauses (its tries, here slower than a
// pause) counts, and the last pause is cut to what is left, so the wait never outlasts its bound
// by more than a try; it is not a count of pauses.
TEST_F(StepWaitTest, TheBoundIsATimeThatCountsWhatTheTriesTake) {
    const StepWaitBound bound(2);
    int tries = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::string gaveUp = inStep("Prüfung", [&](AloneStep&) {
        waitInStepOrGiveUp(StepWaitFor{"Der Versicherungsbrief zu Auftrag 4711"}, [&] {
            ++tries;
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            return false;
        });
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(gaveUp.find("Nach 2 Sekunden wurde aufgegeben"), std::string::npos) << gaveUp;
    // Counted in pauses the wait would have made four of them and five tries (4 s).
    ASSERT_GE(pauses.size(), 1u);
    EXPECT_LE(pauses.size(), 2u);
    EXPECT_EQ(tries, int(pauses.size()) + 1);
    EXPECT_LT(std::accumulate(pauses.begin(), pauses.end(), std::int64_t(0)), 200);
    EXPECT_GE(took, std::chrono::seconds(2));
}

// A record and a table as the clerk knows them: by what the record holds (the case, the letter's
// case, the day, the text's name) while the table stands on it; by its number in the table where
// the record's key is empty or the table stands elsewhere; by its number and file only where the
// program does not know the file.
TEST_F(StepWaitTest, ARecordIsNamedAsTheClerkKnowsIt) {
    struct Case {
        const char* table;
        table::Structure fields;
        Value key;  // the first field's value in record 1
        bool standsOn;
        std::string record, whole;
    };
    const Case cases[] = {
        {"vv", {{"AUFTRNR", 'N', 6, 0}}, Value(4711), true, "Der Versicherungsbrief zu Auftrag 4711",
         "Die Tabelle der Versicherungsbriefe"},
        {"kbbetrag", {{"DATUM", 'D', 8, 0}}, Value(makeDate(2024, 3, 12)), true, "Der Tagesabschluss vom 12.03.2024",
         "Die Tabelle der Tagesabschlüsse"},
        {"txdat", {{"TXNAME", 'C', 6, 0}}, Value("ABC"), true, "Der Brieftext ABC", "Die Tabelle der Brieftexte"},
        {"drubef", {{"EPSON", 'C', 10, 0}}, Value("x"), true, "Ein Eintrag der Druckerbefehle", "Die Tabelle der Druckerbefehle"},
        {"serie", {{"ZEILE", 'N', 4, 0}}, Value(3), true, "Zeile 3 der Serie", "Die Serie"},
        {"vv", {{"AUFTRNR", 'N', 6, 0}}, Value(0), true, "Eintrag 1 der Tabelle der Versicherungsbriefe",
         "Die Tabelle der Versicherungsbriefe"},
        {"vv", {{"AUFTRNR", 'N', 6, 0}}, Value(4711), false, "Eintrag 1 der Tabelle der Versicherungsbriefe",
         "Die Tabelle der Versicherungsbriefe"},
        {"kbbuch", {{"DATUM", 'D', 8, 0}}, Value(makeDate(2024, 3, 12)), false, "Eintrag 1 des Kassenbuchs", "Das Kassenbuch"},
        {"kunden", {{"NR", 'N', 6, 0}}, Value(7), true, "Datensatz 1 der Datei kunden.dbf", "Die Datei kunden.dbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.record);
        const std::filesystem::path file = xotr() / (std::string(c.table) + ".dbf");
        std::filesystem::remove(file);
        table::Table::create(file, c.fields);
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        for (int i = 0; i < 2; ++i) {
            t->appendBlank();
            t->put(1, c.key);
        }
        t->goTo(c.standsOn ? 1 : 2);
        EXPECT_EQ(recordWords(*t, 1), c.record);
        EXPECT_EQ(tableWords(file), c.whole);
        t->close();
    }
}

// Every table a step can wait for is named in the clerk's words, in the give-up of a wait for one
// of its records and for the table itself (another workstation holding it): every table of the
// data folder and the installation, wherever it lies, and the ones the program names by a scheme
// (transfer tables, change logs, work copies, form sheets). No give-up names a file.
TEST_F(StepWaitTest, EveryTableAStepCanWaitForIsNamedInTheClerksWords) {
    struct Named {
        std::string table;  // as DBAUFMACHEN is given it, relative to the data folder
        std::string whole, record;  // "" : only checked to be no file's name
    };
    std::vector<Named> tables = {
        {"MWSTDAT", "Die Tabelle der Einstellungen (MWST-Satz und Codewort)",
         "Der Eintrag der Einstellungen (MWST-Satz und Codewort)"},
        {"drubef", "Die Tabelle der Druckerbefehle", "Ein Eintrag der Druckerbefehle"},
        {"best", "Die Tabelle der Aufträge", "Auftrag 4711"},
        {"vv", "Die Tabelle der Versicherungsbriefe", "Der Versicherungsbrief 47 zu Auftrag 4711"},
        {"kbtext", "Die Tabelle der Kassenbuchtexte", "Der Kassenbuchtext 47"},
        {"term", "Der Terminkalender", "Ein Termin am 12.03.2024"},
        {"serie", "Die Serie", "Zeile 4711 der Serie"},
        {"stempel", "Die Stempeltabelle der Übertragung", "Ein Stempel der Übertragung"},
        {"tauftr", "Die Übertragungsdatei der Rechnungszeilen", "Ein Eintrag zu Auftrag 4711 in der Übertragungsdatei der Rechnungszeilen"},
        {"tvers", "Die Übertragungsdatei der Adressen", "Ein Eintrag zu Adresse 4711 in der Übertragungsdatei der Adressen"},
        {"TTFL\\F47BEST", "Das Änderungsprotokoll der Aufträge", "Ein Eintrag zu Auftrag 4711 im Änderungsprotokoll der Aufträge"},
        {"TTFL\\FVBEST", "Das Änderungsprotokoll der Vorverträge", "Ein Eintrag zu Vorvertrag 4711 im Änderungsprotokoll der Vorverträge"},
        {"TTFL\\RTVV", "Das Reparaturprotokoll der Übertragungsdatei der Versicherungsbriefe", ""},
        {"TTFL\\FB_TEMP", "Das vorläufige Änderungsprotokoll der Aufträge", ""},
        {"TVV_stapel", "Die wiederhergestellte Übertragungsdatei der Versicherungsbriefe", ""},
        {"auf3004711", "Die Arbeitskopie der Rechnung zu Auftrag 4711", ""},
        {"Bl_r", "Die Tabelle des Formblatts Bl_r", "Eine Zeile des Formblatts Bl_r"},
        {"AK_F_LOG", "Das Fehlerprotokoll", "Ein Eintrag vom 12.03.2024 im Fehlerprotokoll"},
        {"artneu", "Die neue Artikeltabelle der Zentrale", ""},
    };
    // Every table of the installation and every one the program makes by a scheme.
    for (const std::string& t : knownTables()) tables.push_back({t, "", ""});
    for (const char* t : {"tbest0", "3tbest", "tbrep", "TTFL\\F00VV", "TTFL\\F99AUFTR", "TTFL\\FVERS", "TTFL\\FA_TEMP",
                          "TTFL\\RTBEST", "auf5004711", "ver2123456", "se8x", "FEx_best", "FExSTRU_best", "best_2019"})
        tables.push_back({t, "", ""});
    std::filesystem::create_directories(xotr() / "TTFL");
    for (const Named& n : tables) {
        SCOPED_TRACE(n.table);
        const std::string at = "C:\\XOTR\\" + n.table;
        const std::filesystem::path file = table::resolveTableName(at, ".dbf");
        table::Structure fields = tableStructure(n.table);
        if (fields.empty()) fields = {{"AUFTRNR", 'N', 6, 0}};
        std::filesystem::remove(file);
        table::Table::create(file, fields);
        {
            auto t = table::Table::open(file, table::OpenMode::Exclusive);
            t->appendBlank();
            // The record's key as a clerk would have typed it: an order, a day, a code.
            for (int f = 1; f <= t->fieldCount(); ++f) {
                const table::FieldDef& d = t->field(f);
                if (d.type == 'N') t->put(f, Value(d.len - (d.dec > 0 ? d.dec + 1 : 0) >= 4 ? 4711 : 1));
                else if (d.type == 'D') t->put(f, Value(makeDate(2024, 3, 12)));
                else if (d.type == 'C') t->put(f, Value(std::string("4711").substr(0, std::size_t(d.len))));
            }
            t->close();
        }
        // The record held elsewhere, waited for inside a step; then the table itself.
        table::areas().use(at, {.alias = "GEWARTET", .mode = table::OpenMode::Shared});
        table::Table& t = *table::areas().table();
        t.goTo(1);
        const std::string gaveUpRecord = inStep("Prüfung", [&](AloneStep&) {
            holder = table::Table::open(file, table::OpenMode::Shared);
            ASSERT_TRUE(holder->lock(1));
            waitInStepOrGiveUp(recordOf(t, 1), [&] { return t.addLock(1); }, 1);
        });
        const std::string gaveUpTable = inStep("Prüfung", [&](AloneStep&) {
            holder = table::Table::open(file, table::OpenMode::Shared);
            DBAUFMACHEN(n.table, std::nullopt, "E");
        });
        const std::string words = tableWords(file);
        if (!n.whole.empty()) EXPECT_EQ(words, n.whole);
        EXPECT_EQ(gaveUpTable.rfind(words + " wird an einem anderen Arbeitsplatz gehalten. Nach ", 0), 0u) << gaveUpTable;
        table::areas().use(at, {.alias = "GEWARTET", .mode = table::OpenMode::Shared});
        table::areas().table()->goTo(1);
        const std::string record = recordWords(*table::areas().table(), 1);
        table::areas().closeAll();
        if (!n.record.empty()) EXPECT_EQ(record, n.record);
        EXPECT_EQ(gaveUpRecord.rfind(record + " wird an einem anderen Arbeitsplatz gehalten. Nach ", 0), 0u) << gaveUpRecord;
        for (const std::string& text : {gaveUpRecord, gaveUpTable}) {
            EXPECT_EQ(text.find("Datei "), std::string::npos) << text;
            EXPECT_EQ(lower(text).find(".dbf"), std::string::npos) << text;
            EXPECT_EQ(text.find("Datensatz"), std::string::npos) << text;
        }
    }
}

// A wait is said as it is: "gehalten" where a workstation holds what it waits for; where the
// lock was let go since it was refused, that it was held a moment ago; where a save under way is
// waited for (no lock: a committed read beside a journal it cannot read), that it is being saved.
TEST_F(StepWaitTest, AWaitSaysGehaltenOnlyWhereAWorkstationHoldsIt) {
    table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared});
    table::Table& t = *table::areas().table();
    t.goTo(2);
    holder = table::Table::open(path("best"), table::OpenMode::Shared);
    ASSERT_TRUE(holder->lock(2));
    EXPECT_EQ(heldText(recordOf(t, 2)), "Auftrag 10 wird an einem anderen Arbeitsplatz gehalten");
    holder.reset();
    EXPECT_EQ(heldText(recordOf(t, 2)), "Auftrag 10 wurde eben noch an einem anderen Arbeitsplatz gehalten");
    // A wait for saves under way names the workstations saving where it finds them.
    EXPECT_EQ(heldText(StepWaitFor("Der Auftrag 10", [] { return std::string(); })), "Der Auftrag 10 wird gerade gespeichert");
    EXPECT_EQ(heldText(StepWaitFor("Der Auftrag 10", [] { return std::string("PC-B („Rechnung speichern“)"); })),
              "Der Auftrag 10 wird an Arbeitsplatz PC-B („Rechnung speichern“) gehalten");
    table::areas().closeAll();
}

// Two letters of one case are told apart in every wait: each by its number, as the program shows
// letters ("Brief 2"), for a case's letters and a contract's alike; a letter not numbered yet is
// named by its case alone.
TEST_F(StepWaitTest, TwoLettersOfOneCaseAreToldApartInTheirWaits) {
    struct Letter {
        const char* table;
        const char* bb;
        const char* named;
    };
    const Letter letters[] = {
        {"vv", " 1", "Der Versicherungsbrief 1 zu Auftrag 4711 wird "},
        {"vv", " 2", "Der Versicherungsbrief 2 zu Auftrag 4711 wird "},
        {"vv", "  ", "Der Versicherungsbrief zu Auftrag 4711 wird "},
        {"vvv", "12", "Der Versicherungsbrief 12 zu Vorvertrag 4711 wird "},
    };
    for (const char* name : {"vv", "vvv"}) {
        table::Table::create(path(name), {{"AUFTRNR", 'N', 6, 0}, {"BB", 'C', 2, 0}});
        auto t = table::Table::open(path(name), table::OpenMode::Exclusive);
        for (const Letter& l : letters) {
            if (std::string(l.table) != name) continue;
            t->appendBlank();
            t->put("AUFTRNR", Value(4711));
            t->put("BB", Value(l.bb));
        }
        t->close();
    }
    std::vector<std::string> waited;
    for (const char* name : {"vv", "vvv"}) {
        for (std::uint32_t rec = 1;; ++rec) {
            table::areas().use(std::string("C:\\XOTR\\") + name, {.mode = table::OpenMode::Shared});
            table::Table& t = *table::areas().table();
            if (rec > t.lastRec()) {
                table::areas().closeAll();
                break;
            }
            t.goTo(rec);
            notices.clear();
            const std::string gaveUp = inStep("Briefe speichern", [&](AloneStep&) {
                holder = table::Table::open(path(name), table::OpenMode::Shared);
                ASSERT_TRUE(holder->lock(rec));
                waitInStepOrGiveUp(recordOf(t, rec), [&] { return t.addLock(rec); }, 1);
            });
            ASSERT_FALSE(notices.empty());
            waited.push_back(notices.front());
            EXPECT_EQ(gaveUp.rfind(waited.back().substr(std::string("Bitte warten: ").size(), 40), 0), 0u) << gaveUp;
        }
    }
    ASSERT_EQ(waited.size(), std::size(letters));
    for (std::size_t i = 0; i < waited.size(); ++i)
        EXPECT_EQ(waited[i].rfind(std::string("Bitte warten: ") + letters[i].named, 0), 0u) << waited[i];
}

// Outside a step the opener's question stays (and no wait notice stands), under its title; its
// text names what is held in the clerk's words and where, in front of "Weitermachen?", and says
// after it what the answers do. "No" gives up, or ends the program for the routines that cannot go
// back - and the question says which.
TEST_F(StepWaitTest, OutsideAStepTheQuestionStaysAndNamesWhatIsHeld) {
    const std::string ends = " „Ja“ versucht es weiter, „Nein“ beendet das Programm.";
    const std::string back = " „Ja“ versucht es weiter, „Nein“ geht zurück, ohne etwas zu ändern.";
    const std::string record = "Auftrag 30 wird an einem anderen Arbeitsplatz gehalten. Weitermachen?";
    const std::string newRecord =
        "Die Tabelle der Aufträge (ein neuer Eintrag) wird an einem anderen Arbeitsplatz gehalten. Weitermachen?";
    struct Case {
        const char* name;
        std::uint64_t heldByte;  // the byte of best.dbf's lock map the other workstation holds
        std::function<bool()> lock;  // false: given up
        bool endsProgram;
        std::string question;
    };
    const Case cases[] = {
        {"addLockOrGiveUp", os::lockmap::recordByte(1), [] { return addLockOrGiveUp(); }, false, record + back},
        {"SATZSPERREN", os::lockmap::recordByte(1), [] { return SATZSPERREN() == 0; }, true, record + ends},
        {"SATZDELETE", os::lockmap::recordByte(1), [] { return SATZDELETE() == 0; }, true, record + ends},
        {"appendOrGiveUp", os::lockmap::kAppendByte, [] { return appendOrGiveUp(); }, false, newRecord + back},
        {"SATZAPPEND", os::lockmap::kAppendByte, [] { return SATZAPPEND() == 0; }, true, newRecord + ends},
    };
    // Each pause of the series ends at once: a key press ends it (and is consumed).
    onPause = [](int) { term::input().postText("x"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        notices.clear();
        qvrx::testing::OtherProcess other(path("best"), c.heldByte);
        ASSERT_TRUE(other.locked());
        table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared});
        table::areas().table()->goTo(1);
        os::ProgramEndCapture capture;
        bool ended = false;
        try {
            EXPECT_FALSE(c.lock());
        } catch (const os::ProgramEnded&) {
            ended = true;
        }
        EXPECT_EQ(ended, c.endsProgram);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, std::string(kLockTitle));
        EXPECT_EQ(boxes[0].text, c.question);
        EXPECT_TRUE(notices.empty());
        table::areas().closeAll();
    }
    onPause = nullptr;
    term::input().clear();
}

// A step refused because the folder's log is held names what holds it: another workstation's
// routine by its name and its workstation's; a merge (which writes no note) or a take-up as
// such, never a routine whose note a killed run left behind. When the holder is gone, the step
// begins. What the routine did before it was refused is said instead of "nichts geändert".
TEST_F(StepWaitTest, ARefusalNamesWhatHoldsTheLog) {
    const std::filesystem::path log = mergeUndoLogPath("C:\\XOTR\\");
    std::ofstream(log) << "";
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<qvrx::testing::OtherWorkstation>&,
                            std::unique_ptr<qvrx::testing::OtherProcess>&)>
            hold;
        std::vector<std::string> named, notNamed;
    };
    const Case cases[] = {
        {"another workstation's series save",
         [](auto& ws, auto&) {
             ws = std::make_unique<qvrx::testing::OtherWorkstation>(
                 "PC-B", qvrx::testing::holdingAloneStep("C:\\XOTR\\", "Serie speichern"));
         },
         {"\"Serie speichern\" an Arbeitsplatz PC-B", "Es wurde nichts geändert."},
         {"Abgleich"}},
        {"a merge",
         [&](auto&, auto& merge) { merge = std::make_unique<qvrx::testing::OtherProcess>(log, 0); },
         {"Abgleich mit den anderen Geschäftsstellen oder vom Zurücknehmen"},
         {"Serie speichern"}},
        {"a merge after a series save killed with its question open",
         [&](auto& ws, auto& merge) {
             ws = std::make_unique<qvrx::testing::OtherWorkstation>(
                 "PC-B", qvrx::testing::holdingAloneStep("C:\\XOTR\\", "Serie speichern"));
             ws->kill();
             merge = std::make_unique<qvrx::testing::OtherProcess>(log, 0);
         },
         {"Abgleich mit den anderen Geschäftsstellen oder vom Zurücknehmen"},
         {"Serie speichern", "PC-B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<qvrx::testing::OtherWorkstation> ws;
        std::unique_ptr<qvrx::testing::OtherProcess> merge;
        std::ofstream(log) << "";
        c.hold(ws, merge);
        if (ws && !merge) {
            ASSERT_TRUE(ws->held());
        }
        if (merge) {
            ASSERT_TRUE(merge->locked());
        }
        std::vector<std::string> told;
        EXPECT_EQ(beginAloneStepOrTell("C:\\XOTR\\", "Löschen Termine", [&](const std::string& t) { told.push_back(t); }),
                  nullptr);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], aloneStepBusyText("C:\\XOTR\\"));
        for (const std::string& n : c.named) EXPECT_NE(told[0].find(n), std::string::npos) << told[0];
        for (const std::string& n : c.notNamed) EXPECT_EQ(told[0].find(n), std::string::npos) << told[0];
        const std::string done = aloneStepBusyText("C:\\XOTR\\", "3 Termine wurden gelöscht.");
        EXPECT_NE(done.find("3 Termine wurden gelöscht."), std::string::npos) << done;
        EXPECT_EQ(done.find("nichts geändert"), std::string::npos) << done;
        ws.reset();
        merge.reset();
        told.clear();
        auto step = beginAloneStepOrTell("C:\\XOTR\\", "Löschen Termine", [&](const std::string& t) { told.push_back(t); });
        EXPECT_NE(step, nullptr);
        EXPECT_TRUE(told.empty());
    }
}

// A workstation killed inside its step (its clerk's question open) leaves nothing another
// workstation saved meanwhile or after it undone: its own write is put back at the next step,
// the other's stands whole.
TEST_F(StepWaitTest, AWorkstationKilledInItsStepLeavesTheOthersSavesWhole) {
    std::ofstream(xotr() / "ANDERE.TXT") << "alt";
    qvrx::testing::OtherWorkstation killed("PC-B", [] {
        static std::unique_ptr<AloneStep> step;
        step = AloneStep::begin("C:\\XOTR\\", "Serie speichern");
        if (!step) throw std::runtime_error("kein Schritt");
        step->writeFile("C:\\XOTR\\MARKE.TXT", "halb");
    });
    ASSERT_TRUE(killed.held());
    EXPECT_EQ(mark(), "halb");
    // Refused while it holds the log, naming it.
    std::vector<std::string> told;
    EXPECT_EQ(beginAloneStepOrTell("C:\\XOTR\\", "Formular-Verwaltung", [&](const std::string& t) { told.push_back(t); }),
              nullptr);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("\"Serie speichern\" an Arbeitsplatz PC-B"), std::string::npos) << told[0];
    killed.kill();
    {
        auto step = AloneStep::begin("C:\\XOTR\\", "Formular-Verwaltung");
        ASSERT_NE(step, nullptr);
        step->writeFile("C:\\XOTR\\ANDERE.TXT", "gespeichert");
        step->commit();
    }
    // The killed step is put back, the one after it stands; no note of the killed run names it.
    EXPECT_EQ(mark(), "alt");
    std::ifstream in(xotr() / "ANDERE.TXT");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "gespeichert");
    EXPECT_EQ(aloneStepHolder("C:\\XOTR\\"), "");
}

// A give-up told with the routine's own way on (a print's: what not to do again, where to enter
// what was not entered) asks nowhere to try again, whether the step waited out its bound or gave
// way to another step at once; without one the clerk is asked to try later. Either way the text
// is whole sentences in one piece.
TEST_F(StepWaitTest, AGiveUpWithItsOwnWayOnAsksNowhereToTryAgain) {
    const std::string held = "Auftrag 4711 wird an Arbeitsplatz PC-B („Auftrag 4711 speichern“) gehalten";
    const StepGaveUp waitedOut(held + ". Nach 20 Sekunden wurde aufgegeben und alles ganz zurückgenommen: davon wurde "
                                      "nichts gespeichert. Bitte später noch einmal versuchen.",
                               held);
    const StepGaveUp gaveWay(held + ", und der Arbeitsschritt dort wartet seinerseits auf diesen. Damit nicht beide "
                                    "vergeblich warten, hat dieser Arbeitsschritt nachgegeben und wurde ganz "
                                    "zurückgenommen: davon wurde nichts gespeichert. Bitte noch einmal versuchen.");
    const std::string notDone = "Die Mahnung zu Auftrag 4711 ist gedruckt, aber ihr Datum wurde nicht eingetragen.";
    const std::string wayOn = "Die Mahnung bitte nicht noch einmal drucken.";
    struct Case {
        const StepGaveUp* e;
        std::string wayOn, told;
    };
    const Case cases[] = {
        {&waitedOut, wayOn, notDone + " " + held + ". Nach 20 Sekunden wurde aufgegeben. " + wayOn},
        {&waitedOut, "", notDone + " " + held + ". Nach 20 Sekunden wurde aufgegeben und alles wieder "
                                                "zurückgenommen. Bitte später noch einmal versuchen."},
        {&gaveWay, wayOn, notDone + " " + gaveWay.text().substr(0, gaveWay.text().rfind(" Bitte")) + " " + wayOn},
        {&gaveWay, "", notDone + " " + gaveWay.text()},
    };
    for (const Case& c : cases) {
        const std::string told = gaveUpText(*c.e, notDone, c.wayOn);
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(told.find(';'), std::string::npos) << told;
        if (!c.wayOn.empty()) EXPECT_EQ(told.find("noch einmal versuchen"), std::string::npos) << told;
    }
}

// A message stands whole in its rows: every word kept in order, no row wider than the screen
// gives it, a new row at each ';'.
TEST_F(StepWaitTest, AMessageStandsWholeInItsRows) {
    struct Case {
        std::string text;
        std::size_t width;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"kurz", 70, {"kurz"}},
        {"eins zwei;drei", 70, {"eins zwei", "drei"}},
        {"Änderung Änderung Änderung", 17, {"Änderung Änderung", "Änderung"}},
        {"ein Wortüberlang x", 5, {"ein", "Wortüberlang", "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(messageRows(c.text, c.width), c.rows) << c.text;
    const std::string busy =
        aloneStepBusyText("C:\\XOTR\\", "17 Termine wurden gelöscht, die Termin-Datei wurde nicht verdichtet.");
    const auto words = [](const std::string& text) {
        std::vector<std::string> out;
        std::string word;
        for (const char ch : text + " ") {
            if (ch == ' ' || ch == ';') {
                if (!word.empty()) out.push_back(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        return out;
    };
    std::vector<std::string> shownWords;
    for (const std::string& row : messageRows(busy, 70)) {
        std::size_t shown = 0;
        for (const char ch : row) shown += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        EXPECT_LE(shown, 70u) << row;
        for (const std::string& w : words(row)) shownWords.push_back(w);
    }
    EXPECT_EQ(shownWords, words(busy));
}


// A wait inside a step while a window stands in front of the clerk: the window shows the notice
// whole, with its bound and readable (no text cut or covered, no control lying on another - the
// buttons at its foot neither cover nor squeeze it -, a font of at least 7 pt), and the notice is
// gone when the wait ends, the window standing as before - when the record comes and when the step
// gives up.
class StepWaitWindowTest : public StepWaitTest {
protected:
    void SetUp() override {
        StepWaitTest::SetUp();
        gui::ensureApplication();
        term::input().setInteractive(false);
        gui::desktop().overrideSize({1024, 768});
        setStepWaitNotice({});  // the program's own notice
    }
    void TearDown() override {
        for (auto& c : gui::desktop().childList()) c->destroy();
        StepWaitTest::TearDown();
    }
    // A window as the program's dialogs are built: a field, and its buttons at the foot.
    std::shared_ptr<gui::Dialog> window() {
        gui::PartArgs a;
        a.pos = {100, 100};
        a.size = {560, 260};
        auto d = gui::make<gui::Dialog>(a);
        d->title = "Serie";
        d->create();
        const auto place = [&](gui::Point pos, gui::Size size) {
            gui::PartArgs c;
            c.parent = &d->drawingArea();
            c.pos = pos;
            c.size = size;
            return c;
        };
        gui::make<gui::Static>(place({10, 190}, {120, 24}), gui::stype::Text, "Bezeichnung:")->create();
        gui::make<gui::Sle>(place({140, 190}, {300, 24}))->create();
        gui::make<gui::PushButton>(place({10, 10}, {100, 28}), Value("~Speichern"))->create();
        ok_ = gui::make<gui::PushButton>(place({120, 10}, {100, 28}), Value("Abbrechen"));
        ok_->create();
        d->show();
        gui::setFocus(ok_.get());
        return d;
    }
    // The statics of the window that show a wait's notice.
    static std::vector<gui::Part*> noticesOn(gui::Part& p) {
        std::vector<gui::Part*> out;
        for (const gui::PartRef& c : p.childList()) {
            if (auto* s = dynamic_cast<gui::Static*>(c.get()); s && s->caption().rfind("Bitte warten:", 0) == 0) out.push_back(s);
            for (gui::Part* inner : noticesOn(*c)) out.push_back(inner);
        }
        return out;
    }
    static std::string faults(gui::Part& d) {
        std::string out;
        for (const gui::TextFinding& f : gui::checkTexts(d)) out += f.describe() + "\n";
        return out;
    }
    std::shared_ptr<gui::PushButton> ok_;
};

TEST_F(StepWaitWindowTest, TheWindowInFrontShowsTheNoticeWholeWithItsBoundUntilTheWaitEnds) {
    for (const bool letsGo : {true, false}) {
        SCOPED_TRACE(letsGo ? "the record comes" : "the step gives up");
        auto d = window();
        pauses.clear();
        ASSERT_EQ(faults(*d), "");
        const auto standing = [&] {
            std::vector<std::pair<int, int>> out{{d->currentPos().x, d->currentPos().y + d->currentSize().h},
                                                 {d->currentSize().w, d->currentSize().h}};
            for (const gui::PartRef& c : d->drawingArea().childList()) out.emplace_back(c->currentPos().x, c->currentPos().y);
            return out;
        };
        const auto before = standing();
        holder = table::Table::open(path("best"), table::OpenMode::Shared);
        ASSERT_TRUE(holder->lock(1));
        struct Seen {
            std::string caption, shown, faults;
            bool visible = false;
            double points = 0;
            std::size_t count = 0;
            int top = 0;
        } seen;
        onPause = [&](int n) {
            if (n == 1) {
                const std::vector<gui::Part*> on = noticesOn(*d);
                seen.count = on.size();
                if (!on.empty()) {
                    auto* s = static_cast<gui::Static*>(on.front());
                    seen.caption = s->caption();
                    gui::ShownText t;
                    if (gui::shownText(*s, t)) seen.shown = t.text;
                    seen.visible = s->isVisible();
                    seen.points = gui::shownPoints(*s);
                }
                seen.faults = faults(*d);
                seen.top = d->currentPos().y + d->currentSize().h;
            }
            if (letsGo && n == 3) holder.reset();
        };
        const std::string gaveUp = inStep("Serie speichern", [](AloneStep&) {
            table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared});
            table::areas().table()->goTo(1);
            SATZSPERREN();
        });
        EXPECT_EQ(gaveUp.empty(), letsGo) << gaveUp;
        // While it waits: one notice on the window, whole, with the bound, readable.
        EXPECT_EQ(seen.count, 1u);
        EXPECT_EQ(seen.caption.rfind("Bitte warten: Auftrag 30 wird ", 0), 0u) << seen.caption;
        EXPECT_NE(seen.caption.find(" gehalten (höchstens 20 Sekunden) ..."), std::string::npos) << seen.caption;
        EXPECT_EQ(seen.shown, seen.caption);
        EXPECT_TRUE(seen.visible);
        EXPECT_GE(seen.points, double(gui::kSmallestReadablePoints));
        EXPECT_EQ(seen.faults, "");
        EXPECT_EQ(seen.top, before[0].second);  // the window's top stays where the clerk sees it
        // After it: the notice gone, the window as it was.
        EXPECT_TRUE(noticesOn(*d).empty());
        EXPECT_EQ(standing(), before);
        EXPECT_EQ(faults(*d), "");
        d->destroy();
    }
}

}  // namespace
}  // namespace qvrx::data
