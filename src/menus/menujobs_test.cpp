#include "menus/menujobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "maintenance/localruns.h"
#include "menus/menus_testhelper.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using term::gkey::Enter;

void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MenuJobTest : public menustest::InstalledFixture {
protected:
    void SetUp() override {
        InstalledFixture::SetUp();
        net = driveC().parent_path() / (driveC().filename().string() + "_net");
        fs::remove_all(net);
        fs::create_directories(net / "XOTR");
        os::setDrive('M', net);
        routines::call("EUROV");
        vars::set("cNetver", Value("M:\\XOTR\\"));
        ineuxc = 0;
        routines::add("INEUXC", [this](Args&) {
            ++ineuxc;
            return Value();
        });
    }
    void TearDown() override {
        table::areas().closeAll();
        InstalledFixture::TearDown();
        fs::remove_all(net);
        if (!server.empty()) fs::remove_all(server);
    }
    // Reads a field of the first record of a table on drive C:.
    Value field(const std::string& table, const std::string& name) {
        table::areas().select(10);
        EXPECT_TRUE(table::areas().use("C:\\XOTR\\" + table, {}));
        table::Table* t = table::areas().table();
        t->goTop();
        Value v = t->get(name);
        table::areas().close();
        table::areas().select(1);
        return v;
    }
    std::uint32_t records(const std::string& table) {
        table::areas().select(10);
        EXPECT_TRUE(table::areas().use(table, {}));
        const std::uint32_t n = table::areas().table()->lastRec();
        table::areas().close();
        table::areas().select(1);
        return n;
    }
    void addRecord(const std::string& table, const std::string& fieldName, const Value& v) {
        table::areas().select(10);
        ASSERT_TRUE(table::areas().use(table, {}));
        table::Table* t = table::areas().table();
        t->appendBlank();
        t->put(fieldName, v);
        table::areas().close();
        table::areas().select(1);
    }
    void setSetting(const std::string& name, const Value& v) {
        table::areas().select(10);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\MWSTDAT", {}));
        table::Table* t = table::areas().table();
        t->goTop();
        t->put(name, v);
        table::areas().close();
        table::areas().select(1);
    }
    // The network data directory holds a copy of the installation's tables.
    void fillNetwork() {
        for (const auto& e : fs::directory_iterator(xotr())) {
            const std::string ext = lower(e.path().extension().string());
            if (ext == ".dbf" || ext == ".dbt") fs::copy_file(e.path(), net / "XOTR" / e.path().filename());
        }
    }

    fs::path net, server;
    int ineuxc = 0;
};

// ---- server backup

TEST_F(MenuJobTest, ServerBackupCopiesTablesAndMemosButNoIndexes) {
    writeFile(net / "XOTR" / "kunde.dbf", "tabelle");
    writeFile(net / "XOTR" / "kunde.dbt", "memo");
    writeFile(net / "XOTR" / "kunde.ntx", "index");
    serverBackup();
    EXPECT_EQ(readFile(os::resolvePath("C:\\XOTR\\SERVER\\kunde.dbf")), "tabelle");
    EXPECT_EQ(readFile(os::resolvePath("C:\\XOTR\\SERVER\\kunde.dbt")), "memo");
    EXPECT_FALSE(os::exists("C:\\XOTR\\SERVER\\kunde.ntx"));
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(MenuJobTest, ServerBackupReportsAnUnreachableDirectoryAndAFailedCopy) {
    // Nothing to copy: the user is told (the box takes the Enter).
    vars::set("cNetver", Value("Q:\\XOTR\\"));
    term::input().postKey(Enter);
    serverBackup();
    EXPECT_EQ(term::input().size(), 0u);

    // A target held open elsewhere: the copy fails for it, the user is told, the rest is copied.
    vars::set("cNetver", Value("M:\\XOTR\\"));
    writeFile(net / "XOTR" / "art.dbf", readFile(os::resolvePath("C:\\XOTR\\art.dbf")));
    writeFile(net / "XOTR" / "zzz.dbf", "z");
    fs::copy_file(os::resolvePath("C:\\XOTR\\art.dbf"), xotr() / "SERVER" / "art.dbf", fs::copy_options::overwrite_existing);
    table::areas().select(5);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\SERVER\\art", {.mode = table::OpenMode::Exclusive}));
    term::input().postKey(Enter);
    serverBackup();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(readFile(os::resolvePath("C:\\XOTR\\SERVER\\zzz.dbf")), "z");
    table::areas().close(5);
}

// ---- laptop database fetch

TEST_F(MenuJobTest, LaptopFetchTakesTheServerTablesOverEmptyTransferTables) {
    fillNetwork();
    addRecord("M:\\XOTR\\art", "ART_LEI", Value("SERVER"));
    addRecord("M:\\XOTR\\tbest", "AUFTRNR", Value(4711));  // the server's own transfer table
    setSetting("TEXTPROG", Value("eigenes"));
    setSetting("NETVER", Value("M:\\XOTR\\"));
    term::input().postText("j");
    laptopDatabaseFetch();
    EXPECT_EQ(term::input().size(), 0u);
    // The server's tables arrived.
    EXPECT_EQ(records("C:\\XOTR\\art"), 1u);
    // The transfer tables are empty again.
    EXPECT_EQ(records("C:\\XOTR\\tbest"), 0u);
    // Templates, settings kept, indexes rebuilt.
    EXPECT_TRUE(fs::exists(xotr() / "tbest0.dbf"));
    EXPECT_EQ(rTrim(field("MWSTDAT", "TEXTPROG").str()), "eigenes");
    EXPECT_EQ(rTrim(field("MWSTDAT", "DATVER").str()), "M:\\XOTR\\");
    EXPECT_EQ(ineuxc, 1);
    EXPECT_EQ(vars::get("prog").str(), " ");
}

// Changes not yet sent to the server: the fetch is refused with a message and nothing is copied,
// saved over or emptied; a second try is refused the same way, so the changes are never lost.
TEST_F(MenuJobTest, LaptopFetchWithUnsentChangesIsRefusedAndKeepsThem) {
    fillNetwork();
    addRecord("M:\\XOTR\\art", "ART_LEI", Value("SERVER"));
    addRecord("C:\\XOTR\\tbest", "AUFTRNR", Value(123456));
    addRecord("C:\\XOTR\\tvv", "AUFTRNR", Value(123456));
    std::vector<std::string> shown;
    const term::BoxWatcher before = term::setBoxWatcher([&](const term::ShownBox& b) { shown.push_back(b.text); });
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        shown.clear();
        term::input().postText("j");
        term::input().postKey(Enter);
        laptopDatabaseFetch();
        EXPECT_EQ(term::input().size(), 0u);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("nicht übertragene Änderungen vor (tbest: 1, tvv: 1)"), std::string::npos) << shown[0];
        EXPECT_EQ(records("C:\\XOTR\\tbest"), 1u);
        EXPECT_EQ(records("C:\\XOTR\\tvv"), 1u);
        EXPECT_EQ(records("C:\\XOTR\\art"), 0u);
        EXPECT_FALSE(fs::exists(xotr() / "tbest.bkf"));
        EXPECT_EQ(ineuxc, 0);
    }
    term::setBoxWatcher(before);
}

// The laptop transfer (menu 7, "A") marks the triples it has applied at the server with "1" at
// their writer's position: those are sent and no longer count. A laptop that has sent its changes
// fetches the server's data; one with a triple still waiting is refused and named what waits.
TEST_F(MenuJobTest, LaptopFetchCountsOnlyTheTriplesNotYetSent) {
    fillNetwork();
    addRecord("M:\\XOTR\\art", "ART_LEI", Value("SERVER"));
    auto triple = [&](const std::string& table, const char* flag) {
        table::areas().select(10);
        ASSERT_TRUE(table::areas().use(table, {}));
        table::Table* t = table::areas().table();
        for (int i = 0; i < 3; ++i) {
            t->appendBlank();
            t->put("AUFTRNR", Value(123456));
            t->put("TTUSER", Value("8"));
            t->put("TTFLAG", Value(flag));
        }
        table::areas().close();
        table::areas().select(1);
    };
    triple("C:\\XOTR\\tbest", "       1");  // sent by the laptop transfer
    triple("C:\\XOTR\\tvv", "       0");    // still waiting
    triple("C:\\XOTR\\tauftr", "2");        // closed for good
    std::vector<std::string> shown;
    const term::BoxWatcher before = term::setBoxWatcher([&](const term::ShownBox& b) { shown.push_back(b.text); });
    term::input().postText("j");
    term::input().postKey(Enter);
    laptopDatabaseFetch();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("nicht übertragene Änderungen vor (tvv: 1)"), std::string::npos) << shown[0];
    EXPECT_EQ(records("C:\\XOTR\\art"), 0u);
    // Sent with the next laptop transfer: now the fetch goes ahead.
    table::areas().select(10);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\tvv", {}));
    for (std::uint32_t r = 1; r <= 3; ++r) {
        table::areas().table()->goTo(r);
        table::areas().table()->put("TTFLAG", Value("       1"));
    }
    table::areas().close();
    table::areas().select(1);
    shown.clear();
    term::input().postText("j");
    laptopDatabaseFetch();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(records("C:\\XOTR\\art"), 1u);
    EXPECT_EQ(ineuxc, 1);
    term::setBoxWatcher(before);
}

TEST_F(MenuJobTest, LaptopFetchAnsweredNoChangesNothingButTheTemplates) {
    fillNetwork();
    addRecord("M:\\XOTR\\art", "ART_LEI", Value("SERVER"));
    addRecord("C:\\XOTR\\tbest", "AUFTRNR", Value(123456));
    term::input().postText("J");
    laptopDatabaseFetch();
    EXPECT_EQ(records("C:\\XOTR\\art"), 0u);
    EXPECT_EQ(records("C:\\XOTR\\tbest"), 1u);
    EXPECT_TRUE(fs::exists(xotr() / "tvbest0.dbf"));
    EXPECT_EQ(ineuxc, 0);
}

TEST_F(MenuJobTest, LaptopFetchWithoutTheNetworkIsReportedAndTouchesNothing) {
    vars::set("cNetver", Value("Q:\\XOTR\\"));
    addRecord("C:\\XOTR\\tbest", "AUFTRNR", Value(123456));
    term::input().postText("j");
    term::input().postKey(Enter);
    laptopDatabaseFetch();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(records("C:\\XOTR\\tbest"), 1u);
    EXPECT_FALSE(fs::exists(xotr() / "tbest.bkf"));
    EXPECT_EQ(ineuxc, 0);
}

TEST_F(MenuJobTest, LaptopFetchFailingHalfWayKeepsEverythingAndTellsTheUser) {
    fillNetwork();
    addRecord("M:\\XOTR\\art", "ART_LEI", Value("SERVER"));
    addRecord("C:\\XOTR\\lzu", "ART_LEI", Value("LAPTOP"));  // the laptop's own copy of a table
    const Value datverBefore = field("MWSTDAT", "DATVER");
    // A local table held open exclusively by another program cannot be replaced.
    table::areas().select(5);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\vers", {.mode = table::OpenMode::Exclusive}));
    table::areas().select(1);
    term::input().postText("j");
    term::input().postKey(Enter);
    laptopDatabaseFetch();
    table::areas().close(5);
    EXPECT_EQ(term::input().size(), 0u);
    // Not followed by any step that assumes the copy worked.
    EXPECT_EQ(ineuxc, 0);
    EXPECT_EQ(field("MWSTDAT", "DATVER").str(), datverBefore.str());
    EXPECT_EQ(records("C:\\XOTR\\art"), 0u);  // the laptop's own version is back
    EXPECT_EQ(records("C:\\XOTR\\lzu"), 1u);
    // The former tables are kept aside.
    EXPECT_TRUE(fs::exists(xotr() / "LTSICH" / "vers.dbf"));
    EXPECT_EQ(records("C:\\XOTR\\LTSICH\\lzu"), 1u);
}

// ---- laptop fetch killed

// The laptop fetch killed before any of its engine or file steps, then what the laptop does next
// (the fetch called again and answered "n", or the program's next start): the laptop's tables,
// memos and indexes are all the former ones or all those a fetch never killed leaves, never a
// mix; every index opens and finds its records; the mark and the staging are gone; the user is
// told once when a fetch was finished.
class LaptopFetchKillTest : public MenuJobTest {
protected:
    void SetUp() override {
        MenuJobTest::SetUp();
        // The real index run, so that the indexes placed are those the program builds.
        routines::add("INEUXC", [](Args&) {
            INEUXC();
            return Value();
        });
        fillNetwork();
        addRecord("M:\\XOTR\\art", "ART_LEI", Value("SERVER"));
        addRecord("M:\\XOTR\\best", "AUFTRNR", Value(4711));
        addRecord("M:\\XOTR\\best", "AUFTRNR", Value(4712));
        addRecord("C:\\XOTR\\best", "AUFTRNR", Value(123));
        addRecord("C:\\XOTR\\lzu", "ART_LEI", Value("LAPTOP"));
        setSetting("NETVER", Value("M:\\XOTR\\"));
        // The laptop's own indexes in step with its tables.
        routines::call("INEUXC");
        table::areas().closeAll();
        term::input().clear();
        initial = table::killrun::snapshot(xotr());
    }
    // The laptop's folder back as it was before the fetch.
    void restore() {
        table::areas().closeAll();
        for (const auto& e : fs::directory_iterator(xotr())) fs::remove_all(e.path());
        for (const auto& [name, bytes] : initial) writeFile(xotr() / name, bytes);
    }
    // The laptop's tables and memos, by their bytes (the staging, the aside copy, the saved
    // transfer tables and the templates left out; the indexes are checked by what they find, as a
    // rebuilt index need not match another build byte for byte).
    static table::killrun::Snapshot laptopTables(const fs::path& folder) {
        return table::killrun::snapshot(folder, [](const std::string& name) {
            const std::string n = lower(name);
            if (n.find('/') != std::string::npos) return true;
            const bool table = n.size() > 4 && (n.ends_with(".dbf") || n.ends_with(".dbt"));
            if (!table) return true;
            for (const char* t : kTransferTables)
                if (n == std::string(t) + "0.dbf" || n == std::string(t) + "0.dbt") return true;
            return false;
        });
    }
    // "" when every index of the local copies opens on its table and finds each of its records.
    std::string indexFaults() {
        std::string out;
        for (const auto& e : data::localCopyRun()) {
            if (!os::exists("C:\\XOTR\\" + e.table + ".dbf")) continue;
            try {
                table::areas().select(10);
                if (!table::areas().use("C:\\XOTR\\" + e.table, {})) {
                    out += e.table + ": öffnet nicht\n";
                    continue;
                }
                table::Table* t = table::areas().table();
                for (const auto& ix : e.indexes) t->addIndex(table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"));
                const std::string v = t->verifyIndexes();
                if (!v.empty()) out += e.table + ": " + v + "\n";
            } catch (const std::exception& ex) {
                out += e.table + ": " + ex.what() + "\n";
            }
            table::areas().close();
        }
        table::areas().select(1);
        return out;
    }

    table::killrun::Snapshot initial;
};

TEST_F(LaptopFetchKillTest, KilledAnywhereEndsWithAllFormerOrAllServerTables) {
    using table::killrun::Steps;
    const auto fetch = [] {
        term::input().postText("j");
        laptopDatabaseFetch();
    };
    // A table of the laptop held open elsewhere: its placing fails and the former files are put
    // back (the user is told); the holder is gone by the time the laptop goes on.
    const auto fetchWithATableHeld = [] {
        table::killrun::uncounted([] {
            table::areas().select(5);
            table::areas().use("C:\\XOTR\\vers", {.mode = table::OpenMode::Exclusive});
            table::areas().select(1);
        });
        term::input().postText("j");
        term::input().postKey(Enter);
        laptopDatabaseFetch();
    };
    const table::killrun::Snapshot before = laptopTables(xotr());
    const std::vector<std::string> names = table::killrun::stepNames(Steps::Both, fetch);
    ASSERT_FALSE(names.empty());
    const table::killrun::Snapshot after = laptopTables(xotr());
    // The fetch changes the laptop's tables: the server's case and article stand, the laptop's
    // own case is gone.
    ASSERT_NE(table::killrun::differences(before, after), "");
    EXPECT_EQ(records("C:\\XOTR\\art"), 1u);
    EXPECT_EQ(records("C:\\XOTR\\best"), 2u);
    EXPECT_EQ(indexFaults(), "");
    restore();
    const std::vector<std::string> namesHeld = table::killrun::stepNames(Steps::Both, fetchWithATableHeld);
    ASSERT_FALSE(namesHeld.empty());
    EXPECT_EQ(table::killrun::differences(before, laptopTables(xotr())), "");

    const auto fetchAgain = [] {
        term::input().postKey(Enter);  // the notice, when one comes
        term::input().postText("n");
        laptopDatabaseFetch();
    };
    const auto nextStart = [] {
        term::input().postKey(Enter);
        finishBrokenLaptopFetch();
    };
    struct Row {
        const char* what;
        std::function<void()> run;
        const std::vector<std::string>& steps;
        std::function<void()> next;
    };
    const std::vector<Row> rows = {
        {"Abruf, dann der Abruf wieder mit n beantwortet", fetch, names, fetchAgain},
        {"Abruf, dann der nächste Start", fetch, names, nextStart},
        {"Abruf mit belegter Tabelle, dann der nächste Start", fetchWithATableHeld, namesHeld, nextStart},
    };
    // Kills both before and after the mark are tried (the mark stands half way through).
    int killedMarked = 0, killedUnmarked = 0, tookBack = 0;
    for (const Row& row : rows) {
        const int total = int(row.steps.size());
        std::vector<int> tried = table::killrun::stepsToTry(total, std::max(1, total / 6), 3, row.what);
        // Right before each writing of the mark, and right after it took its name, too.
        for (int n = 1; n <= total; ++n)
            if (row.steps[std::size_t(n - 1)] == "write whole") tried.insert(tried.end(), {n, std::min(n + 2, total)});
        std::sort(tried.begin(), tried.end());
        tried.erase(std::unique(tried.begin(), tried.end()), tried.end());
        for (const int n : tried) {
            SCOPED_TRACE(std::string(row.what) + ", abgebrochen vor Schritt " + std::to_string(n) + " von " +
                         std::to_string(total) + " (" + row.steps[std::size_t(n - 1)] + ")");
            restore();
            ASSERT_TRUE(table::killrun::killedBefore(n, Steps::Both, row.run));
            const bool marked = fs::exists(xotr() / "LTHOLEN.MRK");
            ++(marked ? killedMarked : killedUnmarked);
            std::vector<std::string> shown;
            const term::BoxWatcher was =
                term::setBoxWatcher([&](const term::ShownBox& b) { shown.push_back(b.text); });
            row.next();
            term::setBoxWatcher(was);
            term::input().clear();
            table::areas().closeAll();

            const table::killrun::Snapshot got = laptopTables(xotr());
            const std::string fromBefore = table::killrun::differences(before, got);
            const std::string fromAfter = table::killrun::differences(after, got);
            EXPECT_TRUE(fromBefore.empty() || fromAfter.empty())
                << "weder die bisherigen noch die Tabellen des Servers:\n"
                << fromBefore << "---\n"
                << fromAfter;
            // A kill after the mark is ended and the user told once how: the server's tables
            // placed, or the former ones put back. Before the mark (or after the fetch took its
            // mark away) nothing is said.
            if (marked) {
                ASSERT_EQ(shown.size(), 1u);
                const bool finished =
                    shown[0].find("Die unterbrochene Übernahme der Daten vom Server wurde abgeschlossen.") == 0;
                const bool takenBack =
                    shown[0].find("Die unterbrochene Übernahme der Daten vom Server wurde zurückgenommen.") == 0;
                EXPECT_TRUE(finished ? fromAfter.empty() : takenBack && fromBefore.empty()) << shown[0];
                tookBack += takenBack;
            } else {
                EXPECT_TRUE(shown.empty()) << shown.front();
            }
            EXPECT_EQ(indexFaults(), "");
            EXPECT_FALSE(fs::exists(xotr() / "LTHOLEN.MRK"));
            EXPECT_TRUE(os::listDirectory("C:\\XOTR\\SERVNEU\\*.*").empty());
        }
    }
    EXPECT_GT(killedMarked, 0);
    EXPECT_GT(killedUnmarked, 0);
    EXPECT_GT(tookBack, 0);
}

// ---- program fetch

class ProgramFetchTest : public MenuJobTest {
protected:
    void SetUp() override {
        MenuJobTest::SetUp();
        server = driveC().parent_path() / (driveC().filename().string() + "_t");
        fs::remove_all(server);
        fs::create_directories(server / "XOTR");
        os::setDrive('T', server);
    }
    void serverFiles(bool newer) {
        writeFile(server / "XOTR" / "QVRX.NEU", "neues Programm");
        writeFile(xotr() / "QVRX.EXE", "altes Programm");
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(xotr() / "QVRX.EXE", newer ? now - std::chrono::hours(72) : now);
        fs::last_write_time(server / "XOTR" / "QVRX.NEU", now);
        fs::copy_file(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"), server / "XOTR" / "MWSTDAT.DBF");
    }
    // The server's settings differ in a field that is not kept, in one that is and in the
    // working mode.
    void serverSettingsDiffer() {
        table::areas().select(10);
        ASSERT_TRUE(table::areas().use("T:\\XOTR\\MWSTDAT", {}));
        table::Table* t = table::areas().table();
        t->goTop();
        t->put("TEXTPROG", Value("server"));
        t->put("NETVER", Value("X:\\"));
        t->put("LOC_OR_NET", Value("N"));
        table::areas().close();
        table::areas().select(1);
    }
};

TEST_F(ProgramFetchTest, OnlyALowerCaseJGoesOn) {
    serverFiles(true);
    term::input().postText("J");
    programFetch();
    EXPECT_FALSE(fs::exists(xotr() / "QVRX.NEU"));
}

TEST_F(ProgramFetchTest, NewerServerProgramIsFetchedAndTheSettingsRefreshed) {
    setSetting("NETVER", Value("M:\\XOTR\\"));
    serverFiles(true);
    serverSettingsDiffer();
    term::input().postText("j");
    term::input().postKey(Enter);
    programFetch();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(readFile(xotr() / "QVRX.NEU"), "neues Programm");
    EXPECT_EQ(rTrim(field("MWSTDAT", "TEXTPROG").str()), "server");
    EXPECT_EQ(rTrim(field("MWSTDAT", "NETVER").str()), "M:\\XOTR\\");
    EXPECT_EQ(rTrim(field("MWSTDAT", "DATVER").str()), "M:\\XOTR\\");
    EXPECT_EQ(rTrim(field("MWSTDAT", "LOC_OR_NET").str()), "L");
}

// The program fetch killed before any of its engine or file steps: the local settings are as
// they were or wholly renewed (the server's with this workstation's own fields and working mode),
// never the server's alone.
TEST_F(ProgramFetchTest, KilledAnywhereLeavesTheSettingsAsTheyWereOrWhollyRenewed) {
    using table::killrun::Steps;
    setSetting("NETVER", Value("M:\\XOTR\\"));
    serverFiles(true);
    serverSettingsDiffer();
    const fs::path settings = os::resolvePath("C:\\XOTR\\MWSTDAT.DBF");
    const std::string before = readFile(settings);
    const auto fetch = [] {
        term::input().postText("j");
        term::input().postKey(Enter);
        programFetch();
    };
    const long total = table::killrun::stepsOf(Steps::Both, fetch);
    ASSERT_GT(total, 0);
    const std::string after = readFile(settings);
    EXPECT_EQ(rTrim(field("MWSTDAT", "TEXTPROG").str()), "server");
    EXPECT_EQ(rTrim(field("MWSTDAT", "NETVER").str()), "M:\\XOTR\\");
    EXPECT_EQ(rTrim(field("MWSTDAT", "LOC_OR_NET").str()), "L");
    for (const int n : table::killrun::stepsToTry(int(total), 1, 0)) {
        SCOPED_TRACE("abgebrochen vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        writeFile(settings, before);
        fs::remove(xotr() / "QVRX.NEU");
        ASSERT_TRUE(table::killrun::killedBefore(n, Steps::Both, fetch));
        const std::string got = readFile(settings);
        EXPECT_TRUE(got == before || got == after)
            << "NETVER " << rTrim(field("MWSTDAT", "NETVER").str()) << ", LOC_OR_NET "
            << rTrim(field("MWSTDAT", "LOC_OR_NET").str());
    }
}

TEST_F(ProgramFetchTest, SameDayServerProgramIsNotCopiedButTheSettingsAre) {
    serverFiles(false);
    term::input().postText("j");
    programFetch();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_FALSE(fs::exists(xotr() / "QVRX.NEU"));
}

TEST_F(ProgramFetchTest, WithoutDriveTTheNetworkCopyIsTakenWithoutDateCheck) {
    os::removeDrive('T');
    writeFile(net / "XOTR" / "QVRX.NEU", "vom Netz");
    term::input().postText("j");
    term::input().postKey(Enter);
    programFetch();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(readFile(xotr() / "QVRX.NEU"), "vom Netz");
}

TEST_F(ProgramFetchTest, NoProgramAnywhereIsReported) {
    os::removeDrive('T');
    term::input().postText("j");
    term::input().postKey(Enter);
    programFetch();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_FALSE(fs::exists(xotr() / "QVRX.NEU"));
}

}  // namespace
}  // namespace qvrx
