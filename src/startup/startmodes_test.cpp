// The start modes: the local settings record, the refresh from the server with the
// workstation's own values kept, the program update and the shared files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "data/opener.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/programend.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "startup/program_testhelper.h"
#include "startup/startmodes.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

namespace fs = std::filesystem;

// Plays workstation and server on one machine: drive C: comes from StartFixture, drive T: is a
// directory made here. The tests write a settings table with setFields, run startModeHandling and
// read the local table back with field, so what they check is what was stored on disk, next to the
// values held in settings().
class StartModesTest : public StartFixture {
protected:
    // The server directory lies beside the one for drive C:, with "_t" added to its name, so
    // nothing written for the server can land in the workstation's tree. The base SetUp has to
    // come first because driveC() is asked for here, and T: is mapped before EUROV runs.
    void SetUp() override {
        StartFixture::SetUp();
        server_ = driveC().parent_path() / (driveC().filename().string() + "_t");
        fs::create_directories(server_ / "XOTR");
        os::setDrive('T', server_);
        EUROV();
    }
    // The server directory is outside drive C:'s directory and is therefore removed separately.
    // The error code keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        StartFixture::TearDown();
        std::error_code ec;
        fs::remove_all(server_, ec);
    }
    // Writes fields of a settings table (the local one by default).
    static void setFields(const std::string& table, const std::vector<std::pair<const char*, Value>>& fields) {
        // Work area 40 keeps the table away from area 1, which is selected again at the end. Only
        // the first record is written. The table is committed and closed before returning, so that
        // a file copy or startModeHandling afterwards finds the finished file.
        table::areas().select(40);
        DBAUFMACHEN(table, std::nullopt, "E");
        table::Table* t = table::areas().table();
        t->goTop();
        for (const auto& [name, v] : fields) t->put(name, v);
        t->commit();
        table::areas().close();
        table::areas().select(1);
    }
    // Reads the first record in area 40 and leaves area 1 selected, like setFields. Only trailing
    // blanks are cut; a check on a number that may stand right-aligned needs allTrim around it.
    static std::string field(const std::string& table, const char* name) {
        table::areas().select(40);
        DBAUFMACHEN(table, std::nullopt, "S");
        table::Table* t = table::areas().table();
        t->goTop();
        const std::string v = rTrim(t->get(name).strOr());
        table::areas().close();
        table::areas().select(1);
        return v;
    }
    // Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of the
    // statement, so a following call of age is not undone by a late write.
    static void writeFile(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Counts back from the present moment in steps of 24 hours, so two files given the same number
    // of days still differ by the instant between the calls.
    static void age(const fs::path& p, int days) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
    }
    fs::path server_;
};

// DATVER starts on another drive, so the local path found afterwards can only have been written by
// the mode. The last check shows that the value in memory follows the table.
TEST_F(StartModesTest, LocalPointsTheSettingsAtTheLocalDirectory) {
    setFields("C:\\XOTR\\mwstdat", {{"DATVER", Value("M:\\XOTR\\")}, {"LOC_OR_NET", Value("N")}});
    startModeHandling("L");
    EXPECT_EQ(field("C:\\XOTR\\mwstdat", "DATVER"), "C:\\XOTR\\");
    EXPECT_EQ(field("C:\\XOTR\\mwstdat", "LOC_OR_NET"), "N");  // only a refresh changes it
    EXPECT_EQ(settings().cDatver.get(), "C:\\XOTR\\");
}

// DATVER holds a directory that mode L would replace, which makes an unwanted write visible.
TEST_F(StartModesTest, ModeTLeavesEverythingAlone) {
    setFields("C:\\XOTR\\mwstdat", {{"DATVER", Value("C:\\XOTR\\ANDERS\\")}});
    startModeHandling("T");
    EXPECT_EQ(field("C:\\XOTR\\mwstdat", "DATVER"), "C:\\XOTR\\ANDERS\\");
    EXPECT_EQ(settings().cDatver.get(), "C:\\XOTR\\ANDERS\\");  // reloaded at the end
}

// OBVER holds "E", which names no directory. A server table with a different F05 is laid out all
// the same, so that a fetch would show up in the local F05 and in the saved mwstdat_orig.dbf.
TEST_F(StartModesTest, ExchangeModeWithoutServerPathOnlySetsTheDataDirectory) {
    setFields("C:\\XOTR\\mwstdat", {{"OBVER", Value("E")}, {"DATVER", Value("X:\\")}});
    // Copying the local table gives the server one with the same fields and values; the two then
    // differ only in what the next setFields changes.
    fs::copy_file(xotr() / "MWSTDAT.dbf", server_ / "XOTR" / "MWSTDAT.DBF");
    setFields("T:\\XOTR\\MWSTDAT", {{"F05", Value("SERVER")}});
    startModeHandling("O");
    EXPECT_EQ(field("C:\\XOTR\\mwstdat", "DATVER"), "C:\\XOTR\\");
    EXPECT_NE(field("C:\\XOTR\\mwstdat", "F05"), "SERVER");
    EXPECT_FALSE(fs::exists(xotr() / "mwstdat_orig.dbf"));
}

// Mode O replaces the local table by the server's and puts the workstation's own values back.
// OBVER, SYSTEM, F08 and DMEU differ on the two sides, so their checks tell which side won; F05 is
// the one that changes hands.
TEST_F(StartModesTest, ExchangeModeRefreshesFromTheServerAndKeepsOwnValues) {
    setFields("C:\\XOTR\\mwstdat", {{"OBVER", Value("T:\\XOTR\\E\\")}, {"NETVER", Value("T:\\XOTR\\")},
                                    {"SYSTEM", Value("3")}, {"F05", Value("EIGEN05")}, {"F08", Value("EIGEN08")},
                                    {"BGFARBE", Value("abc")}, {"FOKUSFARBE", Value("7")},
                                    {"BFONT", Value("12.Arial")}, {"DMEU", Value("D")}});
    fs::copy_file(xotr() / "MWSTDAT.dbf", server_ / "XOTR" / "MWSTDAT.DBF");
    setFields("T:\\XOTR\\MWSTDAT", {{"OBVER", Value("SERVER")}, {"SYSTEM", Value("9")}, {"F05", Value("SERVER05")},
                                    {"F08", Value("SERVER08")}, {"DMEU", Value("E")}, {"DFILE1", Value("")}});
    startModeHandling("O");
    const std::string local = "C:\\XOTR\\mwstdat";
    EXPECT_EQ(field(local, "DATVER"), "C:\\XOTR\\");
    EXPECT_EQ(field(local, "OBVER"), "T:\\XOTR\\E\\");
    EXPECT_EQ(field(local, "SYSTEM"), "3");
    EXPECT_EQ(field(local, "F05"), "SERVER05");  // mode O takes the server's f05
    EXPECT_EQ(field(local, "F08"), "EIGEN08");
    EXPECT_EQ(allTrim(field(local, "BGFARBE")), "0");  // not a number: back as 0
    EXPECT_EQ(allTrim(field(local, "FOKUSFARBE")), "7");
    EXPECT_EQ(field(local, "BFONT"), "12.Arial");
    EXPECT_EQ(field(local, "DMEU"), "D");
    EXPECT_EQ(field(local, "LOC_OR_NET"), "O");
    // The former local table is kept under this name once a refresh has taken place; the tests in
    // which nothing is fetched check that it is absent.
    EXPECT_TRUE(fs::exists(xotr() / "mwstdat_orig.dbf"));
    EXPECT_EQ(settings().cLon.get(), "O");
}

// A copy of the server's settings that fails (here: the copy cannot be written beside the local
// table) keeps the local table, and the start says so before it goes on with the old settings;
// the same in both modes that fetch them.
TEST_F(StartModesTest, FailedSettingsCopyFromTheServerIsSaid) {
    // The mode doubles as the value expected in LOC_OR_NET at the end of the round.
    struct Case {
        const char* mode;
        const char* server;  // the settings table the mode copies
    };
    // Mode O copies from the fixed place under T:\XOTR, mode N from the directory in NETVER. Both
    // rounds share one local table, so each sets its fields anew before it starts.
    for (const Case c : {Case{"O", "T:\\XOTR\\MWSTDAT"}, Case{"N", "T:\\XOTR\\NETZ\\MWSTDAT"}}) {
        SCOPED_TRACE(c.mode);
        fs::create_directories(server_ / "XOTR" / "NETZ");
        setFields("C:\\XOTR\\mwstdat", {{"OBVER", Value("T:\\XOTR\\E\\")}, {"NETVER", Value("T:\\XOTR\\NETZ\\")},
                                        {"F05", Value("EIGEN05")}, {"F08", Value("EIGEN08")}});
        // Turns the drive path into the real one for the file calls. The result is dereferenced
        // unchecked, which relies on T: being mapped in SetUp.
        const fs::path serverFile = *os::tryResolvePath(std::string(c.server) + ".DBF");
        std::error_code ec;
        // copy_file refuses an existing target, so a table left there has to go first; the error
        // code covers the case that there is none.
        fs::remove(serverFile, ec);
        fs::copy_file(xotr() / "MWSTDAT.dbf", serverFile);
        setFields(c.server, {{"F05", Value("SERVER05")}, {"F08", Value("SERVER08")}});
        // The copy is written under a passing name beside the local table: a folder there makes
        // it fail.
        const fs::path passing = os::tryResolvePath("C:\\XOTR\\mwstdat.dbf")->string() + ".~kopie";
        fs::create_directories(passing);
        std::vector<term::ShownBox> boxes;
        // The watcher refers to the local vector and must be taken out before that goes away. It
        // is put back, and the blocking folder removed, ahead of the ASSERT, because a failing
        // ASSERT leaves the test at once.
        const auto prev = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b); });
        // Queued beforehand to answer the one box expected; the empty queue checked below shows
        // that it was used and cannot slip into the next round.
        term::input().postKey(term::gkey::Enter);
        startModeHandling(c.mode);
        term::setBoxWatcher(prev);
        fs::remove_all(passing, ec);
        ASSERT_EQ(boxes.size(), 1u);
        // rfind with start position 0 is a test for the beginning of the text; the next check
        // wants the name of the table that could not be fetched.
        EXPECT_EQ(boxes[0].text.rfind("Die Einstellungen konnten nicht vom Server geholt werden!;", 0), 0u) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.server), std::string::npos) << boxes[0].text;
        EXPECT_EQ(term::input().size(), 0u);
        // The workstation's own table stays, with the mode written into it.
        const std::string local = "C:\\XOTR\\mwstdat";
        EXPECT_EQ(field(local, "F08"), "EIGEN08");
        EXPECT_EQ(field(local, "LOC_OR_NET"), c.mode);
    }
}

// NETVER is the root of a drive of its own here, and DATVER has to take it over unchanged. Unlike
// mode O, mode N keeps the workstation's F05 although the server's table holds another.
TEST_F(StartModesTest, NetworkModeWorksInTheNetworkDirectory) {
    const fs::path net = server_ / "NETZ";
    os::setDrive('M', net);
    fs::create_directories(net);
    setFields("C:\\XOTR\\mwstdat", {{"NETVER", Value("M:\\")}, {"F05", Value("EIGEN05")}});
    fs::copy_file(xotr() / "MWSTDAT.dbf", net / "MWSTDAT.DBF");
    setFields("M:\\MWSTDAT", {{"F05", Value("SERVER05")}, {"F06", Value("SERVER06")}});
    startModeHandling("N");
    const std::string local = "C:\\XOTR\\mwstdat";
    EXPECT_EQ(field(local, "DATVER"), "M:\\");
    EXPECT_EQ(field(local, "F05"), "EIGEN05");
    EXPECT_EQ(field(local, "LOC_OR_NET"), "N");
    EXPECT_EQ(settings().cDatver.get(), "M:\\");
    EXPECT_EQ(settings().cSystem.get(), "1");
}

// A workstation that is its own server (the network path is the local directory, as on a fresh
// installation) keeps its table: there is nothing to copy, the values are written as usual.
TEST_F(StartModesTest, NetworkModeOnItsOwnServer) {
    // The path is spelled in lower case on purpose of the comparison: it must be recognised as the
    // local directory all the same, and cDatver keeps the spelling.
    setFields("C:\\XOTR\\mwstdat", {{"NETVER", Value("c:\\xotr\\")}, {"F05", Value("EIGEN05")}});
    startModeHandling("N");
    EXPECT_EQ(field("C:\\XOTR\\mwstdat", "F05"), "EIGEN05");
    EXPECT_EQ(field("C:\\XOTR\\mwstdat", "LOC_OR_NET"), "N");
    EXPECT_EQ(settings().cDatver.get(), "c:\\xotr\\");
}

// T:\FEHLT is never created. The capture has to exist before the call; the end of the program then
// arrives as the exception ProgramEnded and is counted.
TEST_F(StartModesTest, NetworkModeWithoutServerEndsTheProgram) {
    setFields("C:\\XOTR\\mwstdat", {{"NETVER", Value("T:\\FEHLT\\")}});
    os::ProgramEndCapture capture;
    std::vector<std::string> shown;
    // The screen is copied while the program waits for the key, when the message is still
    // standing. Each wait adds 25 rows, so the size check below also proves that there was exactly
    // one.
    atWait([&] {
        for (int r = 0; r < 25; ++r) shown.push_back(row(r));
    });
    term::input().postKey(term::gkey::Enter);
    EXPECT_THROW(startModeHandling("N"), os::ProgramEnded);
    EXPECT_EQ(capture.calls(), 1);
    ASSERT_EQ(shown.size(), 25u);
    EXPECT_EQ(shown[10].find("Das Laufwerk auf dem Netzwerk-Server ist nicht verfügbar!"), 10u);
    EXPECT_EQ(shown[14].find("             ...und geben Sie Ihr richtiges Passwort ein!"), 10u);
    EXPECT_FALSE(fs::exists(xotr() / "mwstdat_orig.dbf"));
}

TEST_F(StartModesTest, ProgramUpdateOnlyForANewerProgramFile) {
    setFields("C:\\XOTR\\mwstdat", {{"OBVER", Value("T:\\XOTR\\E\\")}});
    fs::copy_file(xotr() / "MWSTDAT.dbf", server_ / "XOTR" / "MWSTDAT.DBF");
    const fs::path exe = xotr() / "QVRX.EXE";
    const fs::path neu = server_ / "XOTR" / "QVRX.NEU";
    // The ages are days before now, for the installed program and for the server's file.
    struct Case {
        std::string bytes;
        int exeAge, neuAge;
        bool fetched;
    };
    // The literal is split after \x7F because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one. In the same-day case the server's file is still a moment younger,
    // as it is aged second, and must not be fetched for that.
    const Case cases[] = {
        {"\x7F" "ELF-neu", 3, 1, true},  // newer program
        {"\x7F" "ELF-neu", 1, 1, false},  // same day
        {"\x7F" "ELF-neu", 1, 3, false},  // older
        {"kein Programm", 3, 1, false},   // not a program: the local file stays as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes + " " + std::to_string(c.exeAge) + "/" + std::to_string(c.neuAge));
        std::error_code ec;
        // The first round leaves a fetched file behind, which would make the later checks for its
        // absence fail.
        fs::remove(xotr() / "QVRX.NEU", ec);
        writeFile(exe, "\x7F" "ELF-alt");
        writeFile(neu, c.bytes);
        // Has to follow the writing, since a write sets the file's time to now.
        age(exe, c.exeAge);
        age(neu, c.neuAge);
        // One key is queued where a message is expected, after a fetch or after a refusal; the two
        // conditions exclude each other. The two rounds without a fetch or refusal get none and
        // must run through without asking.
        if (c.bytes.rfind("\x7F", 0) == 0 && c.fetched) term::input().postKey(term::gkey::Enter);
        if (c.bytes[0] == 'k') term::input().postKey(term::gkey::Enter);
        startModeHandling("O");
        EXPECT_EQ(fs::exists(xotr() / "QVRX.NEU"), c.fetched);
        EXPECT_FALSE(fs::exists(xotr() / "QVRX.NEU.part"));
        EXPECT_EQ(term::input().size(), 0u);
    }
}

// In mode "O" the version fetched before is kept as the backup, and the text and help files come
// with the new version; a version that is refused brings neither.
TEST_F(StartModesTest, RefusedUpdateKeepsTheBackupAndFetchesNoTextFiles) {
    setFields("C:\\XOTR\\mwstdat", {{"OBVER", Value("T:\\XOTR\\E\\")}});
    fs::copy_file(xotr() / "MWSTDAT.dbf", server_ / "XOTR" / "MWSTDAT.DBF");
    const fs::path neu = server_ / "XOTR" / "QVRX.NEU";
    writeFile(server_ / "XOTR" / "F1.DBF", "Hilfe neu");
    writeFile(server_ / "XOTR" / "F1_trans.DBF", "Hilfe neu");
    // Returns the whole file as bytes; a file that cannot be opened gives an empty string, which
    // matches none of the expected contents.
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Each round lays out three local generations: the installed EXE, the NEU fetched earlier and
    // the NBK backup. When accepted, "ELF-vorher" moves from NEU to NBK and "ELF-neu" takes its
    // place; when refused, both stay as they were.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        std::error_code ec;
        fs::remove(xotr() / "F1.DBF", ec);
        fs::remove(xotr() / "F1_trans.DBF", ec);
        writeFile(xotr() / "QVRX.EXE", "\x7F" "ELF-alt");
        writeFile(xotr() / "QVRX.NEU", "\x7F" "ELF-vorher");
        writeFile(xotr() / "QVRX.NBK", "\x7F" "ELF-Sicherung");
        writeFile(neu, accepted ? "\x7F" "ELF-neu" : "kein Programm");
        // Three days against one makes the server's file count as newer in both rounds, so only
        // its content decides. The local QVRX.NEU keeps its fresh time and is replaced
        // nevertheless.
        age(xotr() / "QVRX.EXE", 3);
        age(neu, 1);
        term::input().postKey(term::gkey::Enter);
        startModeHandling("O");
        EXPECT_EQ(term::input().size(), 0u);
        EXPECT_EQ(read(xotr() / "QVRX.NBK"), accepted ? "\x7F" "ELF-vorher" : "\x7F" "ELF-Sicherung");
        EXPECT_EQ(read(xotr() / "QVRX.NEU"), accepted ? "\x7F" "ELF-neu" : "\x7F" "ELF-vorher");
        EXPECT_EQ(fs::exists(xotr() / "F1.DBF"), accepted);
        EXPECT_EQ(fs::exists(xotr() / "F1_trans.DBF"), accepted);
        EXPECT_FALSE(fs::exists(xotr() / "QVRX.NEU.part"));
    }
}

// Covers a file missing locally (Guthaben.txt), a newer local one that stays (ErinnTF.txt), an
// older local one that is replaced (dummy.abr), and names taken from the settings, of which the
// one without a dot is passed over.
TEST_F(StartModesTest, SharedFilesCopiedWhenMissingOrNewer) {
    setFields("C:\\XOTR\\mwstdat", {{"OBVER", Value("T:\\XOTR\\E\\")}});
    fs::copy_file(xotr() / "MWSTDAT.dbf", server_ / "XOTR" / "MWSTDAT.DBF");
    // Only the server's table gets the two names, so they reach the session by way of the refresh
    // that comes before the files are copied.
    setFields("T:\\XOTR\\MWSTDAT", {{"DFILE1", Value("extra.pdf")}, {"DFILE2", Value("ohnepunkt")}});
    writeFile(server_ / "XOTR" / "extra.pdf", "neu");
    writeFile(server_ / "XOTR" / "ohnepunkt", "x");
    writeFile(server_ / "XOTR" / "Guthaben.txt", "server");
    writeFile(server_ / "XOTR" / "ErinnTF.txt", "server");
    writeFile(xotr() / "ErinnTF.txt", "lokal");
    age(server_ / "XOTR" / "ErinnTF.txt", 2);  // older than the local one
    writeFile(server_ / "XOTR" / "dummy.abr", "server");
    writeFile(xotr() / "dummy.abr", "lokal");
    age(xotr() / "dummy.abr", 2);  // the server's is newer
    startModeHandling("O");
    EXPECT_EQ(session().cDFile1.get(), "extra.pdf");
    EXPECT_TRUE(fs::exists(xotr() / "extra.pdf"));
    EXPECT_FALSE(fs::exists(xotr() / "ohnepunkt"));
    EXPECT_TRUE(fs::exists(xotr() / "Guthaben.txt"));
    // Opened after the run, to see the final contents. A single word is enough, as each file holds
    // just one.
    std::ifstream a(xotr() / "ErinnTF.txt"), b(xotr() / "dummy.abr");
    std::string sa, sb;
    a >> sa;
    b >> sb;
    EXPECT_EQ(sa, "lokal");
    EXPECT_EQ(sb, "server");
}

}  // namespace
}  // namespace qvrx::starttest
