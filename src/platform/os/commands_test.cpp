/*
 * Runs command texts against a temporary folder tree that stands in for drives C and T, then
 * checks the files on disk and the result counts. The fixture maps the drives, makes C:\XOTR the
 * default directory and swaps the program launcher for one that only records its calls, so START
 * can be checked without starting anything. Names go in with Windows spelling while the checks use
 * host paths, which also exercises the matching without regard to case.
 */
#include "platform/os/commands.h"

#include <gtest/gtest.h>

#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/os_testhelper.h"
#include "platform/os/programs.h"

namespace qvrx::os {
namespace {

namespace fs = std::filesystem;

class CommandsTest : public TempDirTest {
protected:
    void SetUp() override {
        // The base class goes first because root() is used right after it.
        TempDirTest::SetUp();
        fs::create_directories(root() / "c" / "xotr" / "ob");
        fs::create_directories(root() / "t" / "XOTR");
        // Mappings left from elsewhere are dropped, so a letter such as L is surely without a
        // directory in the tests that need a drive that is not ready.
        clearDrives();
        setDrive('C', root() / "c");
        setDrive('T', root() / "t");
        // Has to follow the mapping of C, since the name is resolved through it.
        setDefaultDirectory("C:\\XOTR");
        // The recorder claims success for every call, so a START that fails in these tests was
        // refused before it reached the launcher.
        previous_ = setLauncher([this](const std::vector<std::string>& argv, bool wait) {
            started_.push_back(argv);
            waited_.push_back(wait);
            StartResult r;
            r.started = true;
            return r;
        });
        resetProgramConfiguration();
    }
    void TearDown() override {
        // The recorder captures this fixture, so it has to be taken out before the fixture is
        // destroyed.
        setLauncher(previous_);
        resetProgramConfiguration();
        TempDirTest::TearDown();
    }
    fs::path x(const std::string& rel) { return root() / "c" / "xotr" / rel; }
    std::vector<std::string> namesIn(const fs::path& dir) {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) n.push_back(e.path().filename().string());
        // Directory order is not fixed, so the names are sorted to make the comparisons
        // repeatable. Capitals sort before small letters, which puts "MWSTDAT.DBF" ahead of
        // "best.DBt".
        std::sort(n.begin(), n.end());
        return n;
    }

    Launcher previous_;
    std::vector<std::vector<std::string>> started_;
    // Entry n belongs to entry n of started_, as the recorder fills both in one call.
    std::vector<bool> waited_;
};

TEST_F(CommandsTest, CopyWithTheRenamePattern) {
    touch(x("tbest.dbf"), "1");
    touch(x("tbest.dbt"), "2");
    touch(x("tvv.dbf"), "3");
    touch(x("art.dbf"), "4");
    touch(x("tbest.ntx"), "5");
    touch(x("tvbest.bkt"), "old");  // replaced
    // The source pattern matches tbest.dbf, tbest.dbt and tvv.dbf, hence three copies; art.dbf
    // fails on the "t" and tbest.ntx on the extension.
    auto r = runCommandLine("/C COPY C:\\XOTR\\t*.db? C:\\XOTR\\t*.bk?", true);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.done, 3);
    EXPECT_EQ(namesIn(x("")), (std::vector<std::string>{"art.dbf", "tbest.bkf", "tbest.bkt", "tbest.dbf",
                                                        "tbest.dbt", "tbest.ntx", "tvbest.bkt", "tvv.bkf",
                                                        "tvv.dbf"}));
    EXPECT_EQ(readAll(x("tbest.bkf")), "1");
    EXPECT_EQ(readAll(x("tbest.bkt")), "2");
    EXPECT_EQ(readAll(x("tvv.bkf")), "3");
    EXPECT_EQ(readAll(x("tvbest.bkt")), "old");  // no tvbest.dbt to copy from
}

TEST_F(CommandsTest, CopyIntoAFolderReplacesWithoutRegardToCase) {
    touch(x("mwstdat.dbf"), "new");
    touch(x("best.dbt"), "memo");
    ASSERT_TRUE(runCommandLine("/C MD C:\\XOTR\\SERVER", true).ok());
    touch(x("SERVER/MWSTDAT.DBF"), "old");
    auto r = runCommandLine("/C COPY C:\\XOTR\\*.DB? C:\\XOTR\\SERVER\\*.DB?", true);
    EXPECT_TRUE(r.ok()) << r.message;
    // The mask *.DB? supplies "DB" and the source supplies the last character, so best.dbt arrives
    // as best.DBt. The copy of mwstdat.dbf finds MWSTDAT.DBF already there and replaces its
    // content under the old spelling.
    EXPECT_EQ(namesIn(x("SERVER")), (std::vector<std::string>{"MWSTDAT.DBF", "best.DBt"}));
    EXPECT_EQ(readAll(x("SERVER/MWSTDAT.DBF")), "new");

    touch(root() / "t" / "XOTR" / "MWSTDAT.DBF", "server");
    EXPECT_TRUE(runCommandLine("/C COPY T:\\XOTR\\MWSTDAT.DBF C:\\XOTR\\MWSTDAT.DBF", true).ok());
    // The target was typed in capitals, yet the existing small-letter file received the content.
    EXPECT_EQ(readAll(x("mwstdat.dbf")), "server");
    EXPECT_TRUE(copyFiles("T:\\XOTR\\MWSTDAT.DBF", "C:\\XOTR\\OB").ok());  // existing folder
    EXPECT_EQ(readAll(x("ob/MWSTDAT.DBF")), "server");
}

TEST_F(CommandsTest, CopyFailuresAreReported) {
    touch(x("a.dbf"));
    touch(x("b.dbf"));
    // Two sources match, so one plain target name must be refused without creating it.
    auto r = copyFiles("C:\\XOTR\\*.dbf", "C:\\XOTR\\all.dbf");
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(fs::exists(x("all.dbf")));
    r = copyFiles("C:\\XOTR\\nothing*.xyz", "C:\\XOTR\\OB\\");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.done, 0);
    // L has no directory, so the source cannot even be resolved.
    r = copyFiles("L:\\XOTR\\E\\tbest.dbf", "C:\\XOTR\\OB\\");
    EXPECT_FALSE(r.ok());
}

TEST_F(CommandsTest, EraseQuietlyByPattern) {
    touch(x("ob/tbest.dbf"));
    touch(x("ob/TVV.DBF"));
    touch(x("ob/tbest.dbt"));
    touch(x("keep.dbf"));
    fs::create_directories(x("ob/sub"));
    EXPECT_EQ(listDirectory("C:\\XOTR\\OB\\*.DBF   ").size(), 2u);  // a padded pattern
    auto r = runCommandLine("/C ERASE /Q C:\\XOTR\\OB\\*.*", true);
    EXPECT_TRUE(r.ok()) << r.message;
    // Three files are counted; the folder sub is neither erased nor reported as a failure.
    EXPECT_EQ(r.done, 3);
    EXPECT_TRUE(namesIn(x("ob")).empty());
    EXPECT_TRUE(fs::is_directory(x("ob/sub")));
    EXPECT_TRUE(fs::exists(x("keep.dbf")));
    EXPECT_FALSE(exists("C:\\XOTR\\OB\\*.*"));
}

TEST_F(CommandsTest, EraseLeavesFilesHeldOpenAndGoesOn) {
    touch(x("ob/tbest.dbf"));
    touch(x("ob/tvv.dbf"));
    touch(x("ob/tvers.dbf"));
    File table;
    // Holding this one file open makes its erasure fail while the other two matches are still
    // erased, giving two done and one failed.
    table.open(x("ob/tvv.dbf"), Access::ReadWrite, Share::Shared);
    auto r = eraseFiles("c:\\xotr\\ob\\T*.DBF");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.done, 2);
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_NE(r.failed[0].find("tvv.dbf"), std::string::npos);
    // The word comes from the text for a sharing violation, so this also checks that the cause was
    // recognised.
    EXPECT_NE(r.message.find("benutzt"), std::string::npos);
    EXPECT_EQ(namesIn(x("ob")), std::vector<std::string>{"tvv.dbf"});
    // A folder name erases the files in it.
    table.close();
    EXPECT_TRUE(runCommandLine("/C DEL /Q C:\\XOTR\\OB", true).ok());
    EXPECT_TRUE(namesIn(x("ob")).empty());
}

TEST_F(CommandsTest, MakeDirectories) {
    EXPECT_TRUE(runCommandLine("/C MD C:\\XOTR\\SERVER", true).ok());
    EXPECT_TRUE(fs::is_directory(x("SERVER")));
    // Neither E nor art exists yet, so one call has to create both levels.
    EXPECT_TRUE(runCommandLine("/C MD C:\\XOTR\\E\\art", false).ok());
    EXPECT_TRUE(fs::is_directory(x("E/art")));
    EXPECT_TRUE(runCommandLine("/C MD \"C:\\XOTR\\Scans\\Mit Leerzeichen\"", true).ok());
    EXPECT_TRUE(fs::is_directory(x("Scans/Mit Leerzeichen")));
    EXPECT_FALSE(runCommandLine("/C MD L:\\XOTR\\E\\OB", true).ok());
}

TEST_F(CommandsTest, AnythingButTheKnownCommandsIsRefused) {
    touch(x("a.dbf"), "a");
    // The cases cover chaining, a pipe, redirection, joining with "+", unknown verbs, an unknown
    // option, an open quote and empty commands.
    const char* refused[] = {
        "/C COPY C:\\XOTR\\a.dbf C:\\XOTR\\b.dbf & ERASE /Q C:\\XOTR\\*.*",
        "/C COPY C:\\XOTR\\a.dbf C:\\XOTR\\b.dbf | more",
        "/C COPY C:\\XOTR\\a.dbf > C:\\XOTR\\b.dbf",
        "/C COPY C:\\XOTR\\a.dbf+C:\\XOTR\\a.dbf C:\\XOTR\\b.dbf",
        "/C FORMAT C:",
        "/C DEL /S C:\\XOTR\\*.*",
        "/C RD /S /Q C:\\XOTR",
        "/C COPY \"unbalanced",
        "",
        "/C",
    };
    for (const char* cmd : refused) {
        auto r = runCommandLine(cmd, true);
        EXPECT_FALSE(r.ok()) << cmd;
    }
    // No b.dbf was made and a.dbf is still there, so the permitted COPY in front of the "&" did
    // not run either.
    EXPECT_EQ(namesIn(x("")), std::vector<std::string>{"a.dbf"});
    EXPECT_TRUE(started_.empty());
}

TEST_F(CommandsTest, StartGoesToTheProgramOfTheRole) {
    touch(x("F/InditextF.txt"));
    touch(x("HTML_Brief.html"));
    touch(x("HTML_Brief.pdf"));
    EXPECT_TRUE(runCommandLine(" /C START Notepad C:\\XOTR\\F\\InditextF.txt", false).ok());
    EXPECT_TRUE(runCommandLine(
                    " /C START C:\\Progra~1\\LibreOffice\\program\\swriter.exe --nologo c:\\xotr\\HTML_Brief.html",
                    false)
                    .ok());
    EXPECT_TRUE(runCommandLine("/C START C:\\XOTR\\html_brief.PDF", true).ok());
    EXPECT_TRUE(runCommandLine("/C START \"Titel\" C:\\XOTR\\HTML_Brief.html", false).ok());
    ASSERT_EQ(started_.size(), 4u);
    EXPECT_EQ(started_[0], (std::vector<std::string>{"xdg-open", x("F/InditextF.txt").string()}));
    // The same "--nologo" appears in the fourth start, where none was typed; it comes from the
    // role and not from the command text.
    EXPECT_EQ(started_[1], (std::vector<std::string>{"soffice", "--nologo", x("HTML_Brief.html").string()}));
    // Typed as html_brief.PDF, the name reaches the launcher in its spelling on disk.
    EXPECT_EQ(started_[2], (std::vector<std::string>{"xdg-open", x("HTML_Brief.pdf").string()}));
    EXPECT_EQ(started_[3], (std::vector<std::string>{"soffice", "--nologo", x("HTML_Brief.html").string()}));
    EXPECT_EQ(waited_, (std::vector<bool>{false, false, true, false}));
    // An unknown program that does not exist is not started.
    EXPECT_FALSE(runCommandLine("/C START C:\\XOTR\\tool.exe arg", false).ok());
    EXPECT_EQ(started_.size(), 4u);
}

}  // namespace
}  // namespace qvrx::os
