/*
 * Checks name resolution, the drive map and the current drive against real folders below a
 * temporary root. The fixture maps C and T onto two of those folders and makes C:\XOTR the default
 * directory, so each test starts from the same drives and then changes the map, the files or the
 * environment. Drive state and the working directory belong to the whole process, so the steps
 * within a test build on each other and their order matters.
 */
#include "platform/os/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/os/os_testhelper.h"

namespace qvrx::os {
namespace {

namespace fs = std::filesystem;

class DrivesTest : public TempDirTest {
protected:
    // Order matters: the old map is cleared first, and C must be mapped and its folder present
    // before setDefaultDirectory, which throws for a directory that does not exist. The mixed
    // upper and lower case on disk is what the case-matching tests rely on.
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(root() / "c" / "xotr" / "OB");
        touch(root() / "c" / "xotr" / "mwstdat.dbf");
        touch(root() / "c" / "xotr" / "Mahnung.DBT");
        fs::create_directories(root() / "t" / "XOTR" / "E");
        clearDrives();
        setDrive('C', root() / "c");
        setDrive('t', root() / "t");
        setDefaultDirectory("C:\\XOTR\\");
    }
    // Takes the spelling as it is on disk. Paths are compared by their text, so a result in the
    // wrong case fails even where the file system ignores case.
    fs::path c(const std::string& rel) { return root() / "c" / rel; }
};

TEST_F(DrivesTest, ResolvesWindowsNamesAgainstExistingFilesWithoutRegardToCase) {
    struct Case {
        const char* name;
        fs::path expected;
    };
    // Names without a drive start at c/xotr. For "..\..\..\xotr" the first ".." reaches the root
    // of C, the next two stay there, and "xotr" then gives c/xotr. Expected folders carry no
    // trailing separator, because a path with one compares unequal.
    const Case cases[] = {
        {"C:\\XOTR\\MWSTDAT.DBF", c("xotr/mwstdat.dbf")},
        {"c:\\xotr\\mahnung.dbt", c("xotr/Mahnung.DBT")},
        {"C:/XOTR/ob/", c("xotr/OB")},
        {"C:\\XOTR\\OB\\TBEST.DBF", c("xotr/OB/TBEST.DBF")},    // new file: spelling kept
        {"C:\\NEU\\Ordner\\x.txt", c("NEU/Ordner/x.txt")},      // missing folders too
        {"MWSTDAT.DBF", c("xotr/mwstdat.dbf")},                 // default directory
        {"ob\\Tvv.dbf", c("xotr/OB/Tvv.dbf")},
        {"..\\xotr\\.\\MwStDat.dbf", c("xotr/mwstdat.dbf")},
        {"..\\..\\..\\xotr", c("xotr")},                        // ".." stops at the drive
        {"\\XOTR\\mwstdat.DBF", c("xotr/mwstdat.dbf")},         // current drive's root
        {"C:mwstdat.dbf", c("xotr/mwstdat.dbf")},               // drive's current directory
        {"T:\\xotr\\e\\OB\\", root() / "t/XOTR/E/OB"},
        {"C:\\XOTR  \\MWSTDAT.DBF   ", c("xotr/mwstdat.dbf")},  // padded names
        {"mwstdat.dbf.", c("xotr/mwstdat.dbf")},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(resolvePath(tc.name), tc.expected) << tc.name;
    }
}

// Texts the user sees name a host file by its drive, the deepest mapping first; a file on no drive
// by its bare name, never by the host's folders.
TEST_F(DrivesTest, AHostFileIsNamedByItsDrive) {
    // M lies inside C's folder, so a file in OB is under both drives and the deeper mapping, M,
    // must name it.
    setDrive('M', root() / "c" / "xotr" / "OB");
    struct Case {
        fs::path host;
        const char* expected;
    };
    // Several of these files are never created, so a name must come out without the file existing.
    const Case cases[] = {
        {c("xotr/mwstdat.dbf"), "C:\\xotr\\mwstdat.dbf"},
        {c("xotr/OB/TBEST.DBF"), "M:\\TBEST.DBF"},
        {root() / "t/XOTR/E/x.dbf", "T:\\XOTR\\E\\x.dbf"},
        {c("xotr/../xotr/./Mahnung.DBT"), "C:\\xotr\\Mahnung.DBT"},
        {root() / "elsewhere/BEST.DBF", "BEST.DBF"},
    };
    for (const auto& tc : cases) EXPECT_EQ(programPathOf(tc.host.string()), tc.expected) << tc.host;
    // Names the program already gives by drive, and bare names, stay as they are.
    EXPECT_EQ(programPathOf("C:\\XOTR\\BEST.DBF"), "C:\\XOTR\\BEST.DBF");
    EXPECT_EQ(programPathOf("BEST.DBF"), "BEST.DBF");
}

TEST_F(DrivesTest, ANameEndsAtANulCharacter) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the text after the NUL in the view; a plain literal would be cut there
    // before resolvePath saw it.
    EXPECT_EQ(resolvePath("C:\\XOTR\\MWSTDAT.DBF\0garbage"sv), c("xotr/mwstdat.dbf"));
}

TEST_F(DrivesTest, PosixPathsAreTakenAsTheyStand) {
    fs::path p = root() / "c" / "XOTR" / "MWSTDAT.DBF";
    // Existing components of an absolute path are matched without regard to case too, so
    // XOTR/MWSTDAT.DBF gives the spelling on disk.
    EXPECT_EQ(resolvePath(p.string()), c("xotr/mwstdat.dbf"));
    EXPECT_EQ(resolvePath("/no/such/Dir/File"), fs::path("/no/such/Dir/File"));
}

TEST_F(DrivesTest, ExactSpellingWinsOverFoldedMatch) {
    touch(c("xotr/MWSTDAT.DBF"));
    // Where the file system ignores case, both spellings are one file and there is no choice to
    // test.
    if (fs::equivalent(c("xotr/MWSTDAT.DBF"), c("xotr/mwstdat.dbf"))) GTEST_SKIP() << "case-insensitive file system";
    EXPECT_EQ(resolvePath("C:\\XOTR\\MWSTDAT.DBF"), c("xotr/MWSTDAT.DBF"));
    EXPECT_EQ(resolvePath("C:\\XOTR\\mwstdat.dbf"), c("xotr/mwstdat.dbf"));
    // Neither file matches exactly and both match when folded; "MWSTDAT.DBF" sorts first because
    // capitals come before small letters.
    EXPECT_EQ(resolvePath("C:\\XOTR\\MwStDaT.dBf"), c("xotr/MWSTDAT.DBF"));  // smallest name
}

TEST_F(DrivesTest, UmlautsFoldLikeAsciiLetters) {
    touch(c("xotr/Übersicht.txt"));
    EXPECT_EQ(resolvePath("C:\\XOTR\\üBERSICHT.TXT"), c("xotr/Übersicht.txt"));
    EXPECT_TRUE(sameNameIgnoringCase("ÄÖÜ.DBF", "äöü.dbf"));
    // Folding maps single letters and never expands one into two.
    EXPECT_FALSE(sameNameIgnoringCase("ß", "SS"));
    EXPECT_FALSE(sameNameIgnoringCase("a.dbf", "a.dbt"));
}

TEST_F(DrivesTest, UnmappedDriveIsNotReady) {
    EXPECT_FALSE(isDriveReady('L'));
    EXPECT_FALSE(tryResolvePath("L:\\XOTR\\E\\").has_value());
    try {
        resolvePath("L:\\XOTR\\E\\");
        FAIL() << "no error for an unmapped drive";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().osCode, kDriveNotReady);
        EXPECT_EQ(e.info().genCode, gen::Open);
        // The error names only the drive, not the whole path asked for.
        EXPECT_EQ(e.info().filename, "L:");
    }
}

TEST_F(DrivesTest, ARelativeDriveDirectoryIsFixedWhenMapped) {
    // The relative "c" is bound to the working directory at the time of mapping. Had it stayed
    // relative, the change to c/xotr below would make R point to c/xotr/c.
    fs::current_path(root());
    setDrive('R', "c");
    EXPECT_EQ(driveDirectory('R'), root() / "c");
    setDefaultDirectory("C:\\XOTR");  // another working directory
    EXPECT_EQ(resolvePath("R:\\XOTR\\MWSTDAT.DBF"), c("xotr/mwstdat.dbf"));
}

TEST_F(DrivesTest, MappedDriveWithMissingDirectoryIsNotReady) {
    // Mapping a missing folder is allowed; readiness is looked up at each call, so creating the
    // folder is enough.
    setDrive('E', root() / "stick-not-plugged-in");
    EXPECT_FALSE(isDriveReady('E'));
    fs::create_directories(root() / "stick-not-plugged-in");
    EXPECT_TRUE(isDriveReady('e'));
}

TEST_F(DrivesTest, SetCurrentDriveAsksTheErrorBlockAndKeepsStateOnFailure) {
    std::vector<int> seen;
    {
        ErrorBlockScope guard([&](const ErrorInfo& e) {
            seen.push_back(e.osCode);
            return ErrorAction::Break;
        });
        try {
            setCurrentDrive('K');
            FAIL() << "no break-out";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().osCode, kDriveNotReady);
        }
    }
    // Break must end the attempt after asking the handler exactly once.
    EXPECT_EQ(seen, std::vector<int>{kDriveNotReady});
    {
        ErrorBlockScope guard([](const ErrorInfo&) { return ErrorAction::Default; });
        EXPECT_FALSE(setCurrentDrive('K'));
        EXPECT_EQ(currentDirectory('K'), "");
    }
    // Neither Break nor Default may leave a trace: drive and directory are still those of SetUp.
    EXPECT_EQ(currentDrive(), 'C');
    EXPECT_EQ(defaultDirectory(), c("xotr"));
}

TEST_F(DrivesTest, CurrentDriveAndDirectoryFollowTheDefaultDirectory) {
    EXPECT_EQ(currentDrive(), 'C');
    EXPECT_EQ(currentDirectory(), "xotr");  // the directory's real spelling
    EXPECT_EQ(fs::current_path(), c("xotr"));

    // T has not been visited yet, so it starts at its root.
    ASSERT_TRUE(setCurrentDrive('T'));
    EXPECT_EQ(currentDrive(), 'T');
    EXPECT_EQ(currentDirectory(), "");
    EXPECT_EQ(defaultDirectory(), root() / "t");
    EXPECT_EQ(resolvePath("xotr"), root() / "t/XOTR");
    EXPECT_EQ(currentDirectory('C'), "xotr");  // every drive keeps its own directory

    // Returning to C brings back its remembered directory, not its root.
    ASSERT_TRUE(setCurrentDrive('c'));
    EXPECT_EQ(defaultDirectory(), c("xotr"));
    EXPECT_EQ(fs::current_path(), c("xotr"));

    setDefaultDirectory("C:\\XOTR\\OB");
    EXPECT_EQ(currentDirectory('C'), "xotr\\OB");
    EXPECT_EQ(resolvePath("tbest.dbf"), c("xotr/OB/tbest.dbf"));
}

TEST_F(DrivesTest, DefaultDirectoryMustExist) {
    try {
        setDefaultDirectory("C:\\GIBTSNICHT");
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::Open);
    }
    // The failed call must leave the earlier default directory in place.
    EXPECT_EQ(defaultDirectory(), c("xotr"));
}

TEST_F(DrivesTest, DriveMapFileAndEnvironment) {
    fs::path conf = root() / "drives.conf";
    {
        std::ofstream out(conf);
        out << "# drives of this workstation\n"
               "C = c\n"
               "  t: = /mnt/server/t  \n"
               "\n"
               "M=/mnt/m\n";
    }
    auto map = readDriveMapFile(conf);
    ASSERT_EQ(map.size(), 3u);
    // A relative directory counts from the map file's own folder, not from the working directory.
    EXPECT_EQ(map['C'], root() / "c");
    EXPECT_EQ(map['T'], fs::path("/mnt/server/t"));
    EXPECT_EQ(map['M'], fs::path("/mnt/m"));

    ScopedEnv file("QVRX_DRIVES_FILE", conf.string());
    // The file gives C, T and M; the list then removes M, adds L and replaces T, which leaves C, L
    // and T.
    ScopedEnv list("QVRX_DRIVES", "M=;L=/media/stick ; T=/srv/t");
    loadDriveConfiguration();
    auto d = drives();
    EXPECT_EQ(d.size(), 3u);
    EXPECT_EQ(d['C'], root() / "c");
    EXPECT_EQ(d['T'], fs::path("/srv/t"));
    EXPECT_EQ(d['L'], fs::path("/media/stick"));
    EXPECT_FALSE(driveDirectory('M').has_value());
    EXPECT_EQ(currentDrive(), 'C');  // the default directory still lies on C:
}

TEST_F(DrivesTest, RemovableMediaTakeTheFreeLettersFromD) {
    fs::path media = root() / "media";
    fs::create_directories(media / "STICK_B" / "XOTR" / "E");
    fs::create_directories(media / "STICK_A");
    touch(media / "not-a-medium.txt");
    setDrive('E', root() / "t");  // an explicitly mapped letter is skipped
    setRemovableRoots({media});
    auto found = removableDrives();
    ASSERT_EQ(found.size(), 2u);
    // Letters follow the folder names, not the order of creation: STICK_A gets D, E is taken by
    // the map, so STICK_B gets F. The plain file gets no letter.
    EXPECT_EQ(found['D'], media / "STICK_A");
    EXPECT_EQ(found['F'], media / "STICK_B");
    EXPECT_TRUE(isDriveReady('F'));
    EXPECT_FALSE(isDriveReady('G'));
    EXPECT_EQ(resolvePath("F:\\XOTR\\e\\OB"), media / "STICK_B/XOTR/E/OB");
    // The stick can be made the current drive, and the old drive restored.
    ASSERT_TRUE(setCurrentDrive('F'));
    EXPECT_EQ(resolvePath("\\xotr"), media / "STICK_B/XOTR");
    // Leave the stick before deleting it, since its folder is the process's working directory
    // while F is current.
    ASSERT_TRUE(setCurrentDrive('C'));
    EXPECT_EQ(defaultDirectory(), c("xotr"));
    // Pulled out: the letter is not ready any more.
    fs::remove_all(media / "STICK_B");
    // Letters are worked out anew at each call. STICK_A comes first and keeps D, so nothing moves
    // up to F.
    EXPECT_FALSE(isDriveReady('F'));
    EXPECT_FALSE(tryResolvePath("F:\\XOTR").has_value());

    fs::path conf = root() / "drives.conf";
    {
        std::ofstream out(conf);
        out << "C=c\nremovable = media\n";
    }
    std::vector<fs::path> roots;
    auto map = readDriveMapFile(conf, &roots);
    // The removable line goes into roots and adds no letter to the map.
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(roots, std::vector<fs::path>{media});
    ScopedEnv file("QVRX_DRIVES_FILE", conf.string());
    ScopedEnv list("QVRX_DRIVES", "");
    loadDriveConfiguration();
    EXPECT_EQ(removableRoots(), std::vector<fs::path>{media});
    // Loading replaced the whole map, including E, but D is still the first free letter.
    EXPECT_EQ(driveDirectory('D'), media / "STICK_A");
    clearDrives();
    EXPECT_TRUE(removableRoots().empty());
}

TEST_F(DrivesTest, MalformedDriveMapLinesAreReported) {
    fs::path conf = root() / "bad.conf";
    {
        std::ofstream out(conf);
        out << "C=/a\nCC=/b\n";
    }
    try {
        readDriveMapFile(conf);
        FAIL();
    } catch (const RuntimeError& e) {
        // Lines count from 1: "C=/a" is valid, and "CC" on the second line is not a single letter.
        EXPECT_NE(e.info().description.find("Zeile 2"), std::string::npos);
    }
    EXPECT_THROW(parseDriveList("1=/x"), RuntimeError);
    EXPECT_THROW(parseDriveList("C/x"), RuntimeError);
    EXPECT_THROW(readDriveMapFile(root() / "missing.conf"), RuntimeError);
    // The parsers report bad input as RuntimeError, while setDrive throws std::invalid_argument,
    // so callers must handle both.
    EXPECT_THROW(setDrive('1', "/x"), std::invalid_argument);
}

}  // namespace
}  // namespace qvrx::os
