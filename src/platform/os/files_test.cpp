#include "platform/os/files.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/core/dates.h"
#include "platform/os/drives.h"
#include "platform/os/nowait_testhelper.h"
#include "platform/os/os_testhelper.h"

namespace qvrx::os {
namespace {

namespace fs = std::filesystem;

class FilesTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(root() / "c" / "xotr" / "ob");
        clearDrives();
        setDrive('C', root() / "c");
        setDefaultDirectory("C:\\XOTR");
    }
    fs::path x(const std::string& rel) { return root() / "c" / "xotr" / rel; }

    // Sets a file's last-write time to a local date and time.
    static void setWriteTime(const fs::path& p, int y, int mo, int d, int h, int mi, int s) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        tm.tm_isdst = -1;
        struct timespec ts[2];
        ts[0].tv_sec = ts[1].tv_sec = std::mktime(&tm);
        ts[0].tv_nsec = ts[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
    }
};

TEST_F(FilesTest, ExistenceTestsWithoutRegardToCase) {
    touch(x("tbest.dbf"));
    EXPECT_TRUE(exists("C:\\XOTR\\TBEST.DBF"));
    EXPECT_TRUE(exists("tbest.DBF"));
    EXPECT_TRUE(isFile("C:\\xotr\\Tbest.dbf"));
    EXPECT_FALSE(isDirectory("C:\\xotr\\Tbest.dbf"));
    EXPECT_TRUE(exists("C:\\XOTR\\OB"));
    EXPECT_TRUE(isDirectory("C:\\XOTR\\OB\\"));
    EXPECT_FALSE(isFile("C:\\XOTR\\OB"));
    EXPECT_FALSE(exists("C:\\XOTR\\OB\\*.*"));  // an empty folder
    touch(x("ob/tvv.dbf"));
    EXPECT_TRUE(exists("C:\\XOTR\\OB\\*.*"));
    EXPECT_FALSE(exists("C:\\XOTR\\gibtsnicht.dbf"));
    EXPECT_FALSE(exists("L:\\XOTR\\E\\OB"));     // a drive that is not mapped
    EXPECT_FALSE(isDirectory("L:\\XOTR"));
}

TEST_F(FilesTest, TimesAndSize) {
    touch(x("QVRX.NEU"), "12345");
    setWriteTime(x("QVRX.NEU"), 2024, 3, 5, 14, 7, 9);
    auto t = fileTimes("c:\\xotr\\qvrx.neu");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->writeDate, makeDate(2024, 3, 5));
    EXPECT_EQ(t->writeHundredths, (14 * 3600 + 7 * 60 + 9) * 100);
    EXPECT_EQ(timeText(t->writeHundredths), "14:07:09");
    EXPECT_EQ(fileSize("C:\\XOTR\\QVRX.NEU"), 5u);
    EXPECT_FALSE(fileTimes("C:\\XOTR\\missing").has_value());
    EXPECT_FALSE(fileSize("Q:\\missing").has_value());
}

TEST_F(FilesTest, ListingWithWildcards) {
    touch(x("tbest.dbf"), "a");
    touch(x("TVV.DBF"), "bb");
    touch(x("tvbest.dbt"), "ccc");
    touch(x("art.dbf"));
    touch(x("tbest.ntx"));
    touch(x(".~lock.tbest.dbf#"));
    fs::create_directories(x("tdir.dbx"));
    setWriteTime(x("TVV.DBF"), 2023, 12, 31, 23, 59, 58);

    auto names = [](const std::vector<DirEntry>& v) {
        std::vector<std::string> n;
        for (const auto& e : v) n.push_back(e.name);
        return n;
    };
    EXPECT_EQ(names(listDirectory("C:\\XOTR\\t*.db?")),
              (std::vector<std::string>{"tbest.dbf", "tvbest.dbt", "TVV.DBF"}));
    EXPECT_EQ(names(listDirectory("C:\\XOTR\\t*.db?", true)),
              (std::vector<std::string>{"tbest.dbf", "tdir.dbx", "tvbest.dbt", "TVV.DBF"}));
    EXPECT_EQ(names(listDirectory("*.dbf")), (std::vector<std::string>{"art.dbf", "tbest.dbf", "TVV.DBF"}));
    auto one = listDirectory("C:\\XOTR\\tvv.dbf");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "TVV.DBF");
    EXPECT_EQ(one[0].size, 2u);
    EXPECT_EQ(one[0].times.writeDate, makeDate(2023, 12, 31));
    EXPECT_EQ(one[0].writeTime, "23:59:58");
    EXPECT_TRUE(listDirectory("C:\\XOTR\\*.xyz").empty());
    EXPECT_TRUE(listDirectory("M:\\XOTR\\*.*").empty());
}

TEST_F(FilesTest, CopyReplacesTheTargetAndKeepsTheWriteTime) {
    touch(x("mwstdat.dbf"), "new settings");
    setWriteTime(x("mwstdat.dbf"), 2022, 6, 1, 8, 0, 0);
    touch(x("ob/MWSTDAT.DBF"), "old settings that are longer");
    ASSERT_TRUE(copyFile("C:\\XOTR\\MWSTDAT.DBF", "C:\\XOTR\\OB\\mwstdat.dbf"));
    EXPECT_EQ(readAll(x("ob/MWSTDAT.DBF")), "new settings");  // the existing spelling stays
    EXPECT_FALSE(fs::exists(x("ob/mwstdat.dbf")) && !fs::equivalent(x("ob/mwstdat.dbf"), x("ob/MWSTDAT.DBF")));
    EXPECT_EQ(fileTimes("C:\\XOTR\\OB\\MWSTDAT.DBF")->writeDate, makeDate(2022, 6, 1));

    EXPECT_TRUE(copyFile("C:\\XOTR\\mwstdat.dbf", "c:\\xotr\\MWSTDAT.DBF"));  // onto itself
    EXPECT_EQ(readAll(x("mwstdat.dbf")), "new settings");

    std::error_code ec;
    EXPECT_FALSE(copyFile("C:\\XOTR\\missing.dbf", "C:\\XOTR\\x.dbf", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::FileNotFound);
    EXPECT_FALSE(copyFile("C:\\XOTR\\mwstdat.dbf", "T:\\XOTR\\x.dbf", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::NotReady);
}

TEST_F(FilesTest, ATargetHeldOpenIsNotOverwritten) {
    touch(x("src.dbf"), "new");
    touch(x("best.dbf"), "table in use");
    File table;
    table.open(x("best.dbf"), Access::ReadWrite, Share::Shared);
    std::error_code ec;
    EXPECT_FALSE(copyFile("C:\\XOTR\\src.dbf", "C:\\XOTR\\BEST.DBF", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::SharingViolation);
    EXPECT_EQ(readAll(x("best.dbf")), "table in use");
    table.close();
    EXPECT_TRUE(copyFile("C:\\XOTR\\src.dbf", "C:\\XOTR\\BEST.DBF", &ec));
    EXPECT_EQ(readAll(x("best.dbf")), "new");
}

// A copy that breaks off half way (the disk full, the connection to the server lost, the program
// ended) leaves the target as it was: the settings, the article table or a set's table of another
// office stays whole and readable, never a part of the new file under its name, never gone.
TEST_F(FilesTest, ACopyBrokenOffHalfWayLeavesTheTargetAsItWas) {
    const std::string big(200 * 1024, 'x');
    struct Case {
        const char* what;
        bool targetThere;
        bool inside;  // the copy of a file named by text read from a file (FileInside::copyTo)
    } cases[] = {{"over an existing file", true, false}, {"to a new name", false, false},
                 {"a file named by text, over an existing file", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto copy = [&](std::error_code& e) {
            return c.inside ? copyFileInside("C:\\XOTR\\quelle.dbf", "C:\\XOTR", "C:\\XOTR\\ziel.dbf", &e)
                            : copyFile("C:\\XOTR\\quelle.dbf", "C:\\XOTR\\ziel.dbf", &e);
        };
        touch(x("quelle.dbf"), big);
        std::error_code ec;
        fs::remove(x("ziel.dbf"), ec);
        if (c.targetThere) touch(x("ziel.dbf"), "alte Einstellungen");
        // Every write past 64 KB fails, as on a full disk.
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool copied = copy(ec);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(copied);
        if (c.targetThere) {
            EXPECT_EQ(readAll(x("ziel.dbf")), "alte Einstellungen");
        } else {
            EXPECT_FALSE(fs::exists(x("ziel.dbf")));
        }
        // Nothing of the broken copy is left beside it.
        for (const auto& e : fs::directory_iterator(x("")))
            EXPECT_EQ(e.path().filename().string().find("ziel.dbf."), std::string::npos) << e.path();
        // Done again with room, the copy arrives whole.
        EXPECT_TRUE(copy(ec));
        EXPECT_EQ(readAll(x("ziel.dbf")), big);
    }
}

TEST_F(FilesTest, RenameNeverReplaces) {
    touch(x("a.dbf"), "a");
    touch(x("b.dbf"), "b");
    std::error_code ec;
    EXPECT_FALSE(renameFile("C:\\XOTR\\A.DBF", "C:\\XOTR\\B.DBF", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::FileExists);
    EXPECT_EQ(readAll(x("b.dbf")), "b");
    EXPECT_TRUE(renameFile("C:\\XOTR\\A.DBF", "C:\\XOTR\\OB\\Neu.dbf", &ec)) << ec.message();
    EXPECT_EQ(readAll(x("ob/Neu.dbf")), "a");
    EXPECT_FALSE(fs::exists(x("a.dbf")));
    EXPECT_TRUE(renameFile("C:\\XOTR\\OB\\neu.dbf", "C:\\XOTR\\OB\\NEU.DBF", &ec));  // case only
    EXPECT_TRUE(fs::exists(x("ob/NEU.DBF")));
    EXPECT_FALSE(renameFile("C:\\XOTR\\missing", "C:\\XOTR\\x", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::FileNotFound);
}

TEST_F(FilesTest, EraseAndRenameFailWhileATableHoldsTheFile) {
    touch(x("arb.dbf"), "workstations");
    File table;
    table.open(x("arb.dbf"), Access::ReadWrite, Share::Shared);
    std::error_code ec;
    EXPECT_FALSE(eraseFile("C:\\XOTR\\ARB.DBF", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::SharingViolation);
    EXPECT_FALSE(renameFile("C:\\XOTR\\ARB.DBF", "C:\\XOTR\\arb2.dbf", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::SharingViolation);
    EXPECT_TRUE(isFileBusy("arb.dbf"));
    EXPECT_TRUE(fs::exists(x("arb.dbf")));
    table.close();
    EXPECT_FALSE(isFileBusy("arb.dbf"));
    EXPECT_TRUE(eraseFile("C:\\XOTR\\ARB.DBF", &ec));
    EXPECT_FALSE(fs::exists(x("arb.dbf")));
    EXPECT_FALSE(eraseFile("C:\\XOTR\\ARB.DBF", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::FileNotFound);
    EXPECT_FALSE(eraseFile("C:\\XOTR\\OB", &ec));  // folders are not erased
}

TEST_F(FilesTest, ExclusiveOpenIsTheBusyTest) {
    touch(x("tvers.dbf"), "x");
    File first;
    std::error_code ec;
    ASSERT_TRUE(openExclusive(first, "C:\\XOTR\\TVERS.DBF", Access::ReadOnly, ec)) << ec.message();
    File second;
    EXPECT_FALSE(openExclusive(second, "tvers.dbf", Access::ReadOnly, ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::SharingViolation);
    File shared;
    EXPECT_FALSE(shared.open(x("tvers.dbf"), Access::ReadOnly, Share::Shared, Disposition::OpenExisting, ec));
    EXPECT_FALSE(eraseFile("tvers.dbf", &ec));
    first.close();
    EXPECT_TRUE(openExclusive(second, "tvers.dbf", Access::ReadWrite, ec));
    second.close();
    EXPECT_FALSE(openExclusive(second, "nothere.dbf", Access::ReadOnly, ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::FileNotFound);
}

TEST_F(FilesTest, DocumentsHeldByTheOfficeSuiteAreBusy) {
    touch(x("HTML_Brief.html"), "<html>");
    EXPECT_FALSE(isOpenInOfficeSuite("C:\\XOTR\\HTML_Brief.html"));
    touch(x(".~lock.HTML_Brief.html#"), ",user,host,12.03.2025 10:00,file:///home/user;");
    EXPECT_TRUE(isOpenInOfficeSuite("c:\\xotr\\html_brief.html"));
    EXPECT_TRUE(isFileBusy("C:\\XOTR\\HTML_BRIEF.HTML"));
    File f;
    std::error_code ec;
    EXPECT_FALSE(openExclusive(f, "C:\\XOTR\\HTML_Brief.html", Access::ReadOnly, ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::SharingViolation);
    fs::remove(x(".~lock.HTML_Brief.html#"));
    EXPECT_TRUE(openExclusive(f, "C:\\XOTR\\HTML_Brief.html", Access::ReadOnly, ec));
}

TEST_F(FilesTest, TextFilesInAnEncoding) {
    ASSERT_TRUE(writeTextFile("C:\\XOTR\\Brief.txt", "Grüße €", cp::CodePage::Cp1252));
    EXPECT_EQ(readAll(x("Brief.txt")), "Gr\xFC\xDF" "e \x80");
    EXPECT_EQ(readTextFile("c:\\xotr\\BRIEF.TXT", cp::CodePage::Cp1252), "Grüße €");
    ASSERT_TRUE(writeTextFile("C:\\XOTR\\Brief.txt", "Grüße €", cp::CodePage::Cp850));
    EXPECT_EQ(readAll(x("Brief.txt")), "Gr\x81\xE1" "e ?");  // 850 has no euro sign
    EXPECT_FALSE(readTextFile("C:\\XOTR\\none.txt", cp::CodePage::Cp850).has_value());
}

// A name taken from text read from a file reaches a file only when its real path lies inside
// the folder allowed: links and ".." are followed on disk, a NUL or control character is refused.
TEST_F(FilesTest, NamesFromTextReachOnlyFilesInsideTheirFolder) {
    touch(root() / "geheim.txt", "geheim");
    touch(x("ob/vorlage.txt"), "Vorlage");
    fs::create_directories(x("f"));
    fs::create_symlink(root() / "geheim.txt", x("f/link.txt"));
    fs::create_symlink(x("ob/vorlage.txt"), x("f/innen.txt"));
    fs::create_symlink(root(), x("f/draussen"));
    const std::string folder = "C:\\XOTR\\";
    struct Case {
        std::string name;
        bool inside;
        const char* text;  // what reading it gives; nullptr: nothing
    } cases[] = {
        {"C:\\XOTR\\OB\\VORLAGE.TXT", true, "Vorlage"},
        {"C:\\XOTR\\F\\innen.txt", true, "Vorlage"},          // a link that stays inside
        {"C:\\XOTR\\F\\..\\OB\\vorlage.txt", true, "Vorlage"},  // ".." that stays inside
        {"C:\\XOTR\\F\\neu.txt", true, nullptr},                // not there (yet)
        {"C:\\XOTR\\F\\link.txt", false, nullptr},              // a link leading out
        {"C:\\XOTR\\F\\draussen\\geheim.txt", false, nullptr},  // through a linked folder
        {"C:\\XOTR\\..\\geheim.txt", false, nullptr},
        {"C:\\XOTR\\OB\\..\\..\\geheim.txt", false, nullptr},
        {(root() / "geheim.txt").string(), false, nullptr},     // an absolute path outside
        {std::string("C:\\XOTR\\OB\\vorlage.txt") + '\0' + ".png", false, nullptr},
        {"C:\\XOTR\\OB\\vor\tlage.txt", false, nullptr},
        {"L:\\XOTR\\OB\\vorlage.txt", false, nullptr},          // a drive that is not mapped
        {"C:\\XOTR", true, nullptr},                            // the folder itself: no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(realPathInside(c.name, folder).has_value(), c.inside);
        const auto text = readTextFileInside(c.name, folder, cp::CodePage::Cp1252);
        EXPECT_EQ(text.has_value(), c.text != nullptr);
        if (text && c.text) EXPECT_EQ(*text, c.text);
    }
    // What the plain read does with the same names: the check is what keeps them out.
    EXPECT_EQ(readTextFile("C:\\XOTR\\F\\link.txt", cp::CodePage::Cp1252), "geheim");
}

// Such a file is opened once, without waiting and without following a link put in place of the
// checked path; only a regular file is read or copied, and the copy is made from what was checked.
TEST_F(FilesTest, NamesFromTextOpenOnlyTheRegularFileThatWasChecked) {
    touch(root() / "geheim.txt", "geheim");
    fs::create_directories(root() / "ob");
    touch(root() / "ob" / "vorlage.txt", "geheim");
    const std::string folder = "C:\\XOTR\\";
    enum class Swap { None, LinkOut, Fifo, FolderLinkOut, OtherInside };
    struct Case {
        const char* what;
        std::string name;
        Swap swap;
        const char* text;  // what reading and copying give; nullptr: nothing
    } cases[] = {
        {"plain", "C:\\XOTR\\OB\\vorlage.txt", Swap::None, "Vorlage"},
        {"a pipe", "C:\\XOTR\\OB\\rohr.txt", Swap::None, nullptr},
        {"the folder", "C:\\XOTR\\OB", Swap::None, nullptr},
        {"link out swapped in", "C:\\XOTR\\OB\\vorlage.txt", Swap::LinkOut, nullptr},
        {"pipe swapped in", "C:\\XOTR\\OB\\vorlage.txt", Swap::Fifo, nullptr},
        {"folder swapped for a link out", "C:\\XOTR\\OB\\vorlage.txt", Swap::FolderLinkOut, nullptr},
        {"another file inside swapped in", "C:\\XOTR\\OB\\vorlage.txt", Swap::OtherInside, "Anders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int use = 0; use < 3; ++use) {
            // Every use starts from the same files.
            std::error_code ec;
            fs::remove_all(x("ob"), ec);
            fs::remove(x("ob"), ec);
            fs::create_directories(x("ob"));
            touch(x("ob/vorlage.txt"), "Vorlage");
            touch(x("ob/anders.txt"), "Anders");
            ASSERT_EQ(::mkfifo(x("ob/rohr.txt").c_str(), 0600), 0);
            fs::remove(x("kopie.txt"), ec);
            setInsideOpenHook([&](const fs::path& checked) {
                std::error_code e;
                switch (c.swap) {
                    case Swap::None: break;
                    case Swap::LinkOut:
                        fs::remove(checked, e);
                        fs::create_symlink(root() / "geheim.txt", checked);
                        break;
                    case Swap::Fifo:
                        fs::remove(checked, e);
                        ::mkfifo(checked.c_str(), 0600);
                        break;
                    case Swap::FolderLinkOut:
                        fs::rename(x("ob"), x("ob.alt"), e);
                        fs::create_directory_symlink(root() / "ob", x("ob"));
                        break;
                    case Swap::OtherInside: fs::rename(x("ob/anders.txt"), checked, e); break;
                }
            });
            std::optional<std::string> got;
            if (use == 0) got = readTextFileInside(c.name, folder, cp::CodePage::Cp1252);
            if (use == 1 && copyFileInside(c.name, folder, "C:\\XOTR\\kopie.txt")) got = readAll(x("kopie.txt"));
            if (use == 2 && regularFileInside(c.name, folder)) got = readAll(x("ob/vorlage.txt"));
            setInsideOpenHook({});
            if (use == 2) {
                // The check alone: only whether a regular file opens inside.
                EXPECT_EQ(got.has_value(), c.text != nullptr) << use;
                continue;
            }
            EXPECT_EQ(got.has_value(), c.text != nullptr) << use;
            if (got && c.text) EXPECT_EQ(*got, c.text) << use;
            if (use == 1 && !c.text) EXPECT_FALSE(fs::exists(x("kopie.txt")));
            fs::remove_all(x("ob.alt"), ec);
        }
    }
    // A device is no regular file, even inside the folder allowed.
    EXPECT_FALSE(readTextFileInside("/dev/zero", "/dev", cp::CodePage::Cp1252).has_value());
    EXPECT_FALSE(regularFileInside("/dev/null", "/dev").has_value());
}

// Every write of the OS layer creates or writes a file only as a regular file inside its folder:
// whatever another office planted at the name (a link to a table inside, to a file outside, a
// dangling link, a pipe, a second name of a table) is replaced by the program's own file by the
// writers that make a file anew, and refused by the opens that write into what is there; a folder
// that is itself a link is refused by all. Nothing outside and no table of the data directory
// changes, and nothing waits.
TEST_F(FilesTest, WritesNeverFollowWhatWasPlantedAtTheName) {
    enum class Plant { Missing, Own, LinkInside, LinkOutside, Dangling, Pipe, SecondName, FolderLinkInside, FolderLinkOutside };
    enum class Writer { WriteText, Copy, Replace, CopyInside, CreateAlways, CreateNew, OpenOrCreate, OpenExisting };
    struct WriterCase {
        Writer writer;
        const char* what;
        bool makesAnew;  // replaces what lies at the name (true) or writes into it (false)
    } writers[] = {
        {Writer::WriteText, "writeTextFile", true},   {Writer::Copy, "copyFile", true},
        {Writer::Replace, "replaceFile", true},       {Writer::CopyInside, "FileInside::copyTo", true},
        {Writer::CreateAlways, "File CreateAlways", true}, {Writer::CreateNew, "File CreateNew", false},
        {Writer::OpenOrCreate, "File OpenOrCreate", false}, {Writer::OpenExisting, "File OpenExisting", false},
    };
    const Plant plants[] = {Plant::Missing, Plant::Own, Plant::LinkInside, Plant::LinkOutside,      Plant::Dangling,
                            Plant::Pipe,     Plant::SecondName, Plant::FolderLinkInside, Plant::FolderLinkOutside};
    const std::string kTable = "DBF-Kopf und Saetze";
    const std::string kSecret = "geheim";
    const std::string kNew = "NEU";
    const fs::path table = x("best.dbf");
    const fs::path secret = root() / "geheim.txt";
    const fs::path nowhere = root() / "nirgends.txt";
    const fs::path outsideFolder = root() / "draussen";
    const fs::path name = x("du/ob/tvv.dbf");
    for (const WriterCase& w : writers) {
        for (const Plant plant : plants) {
            SCOPED_TRACE(std::string(w.what) + " / plant " + std::to_string(int(plant)));
            std::error_code ec;
            fs::remove_all(x("du"), ec);
            fs::remove_all(outsideFolder, ec);
            fs::remove(nowhere, ec);
            fs::create_directories(x("du"));
            fs::create_directories(outsideFolder);
            touch(table, kTable);
            touch(secret, kSecret);
            touch(x("quelle.txt"), kNew);
            switch (plant) {
                case Plant::Missing: fs::create_directories(x("du/ob")); break;
                case Plant::Own: touch(name, "ALT"); break;
                case Plant::LinkInside: fs::create_directories(x("du/ob")); fs::create_symlink(table, name); break;
                case Plant::LinkOutside: fs::create_directories(x("du/ob")); fs::create_symlink(secret, name); break;
                case Plant::Dangling: fs::create_directories(x("du/ob")); fs::create_symlink(nowhere, name); break;
                case Plant::Pipe: fs::create_directories(x("du/ob")); ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); break;
                case Plant::SecondName: fs::create_directories(x("du/ob")); fs::create_hard_link(table, name); break;
                case Plant::FolderLinkInside: fs::create_directory_symlink(x(""), x("du/ob")); break;
                case Plant::FolderLinkOutside: fs::create_directory_symlink(outsideFolder, x("du/ob")); break;
            }
            const bool folderLink = plant == Plant::FolderLinkInside || plant == Plant::FolderLinkOutside;
            const std::string target = "C:\\XOTR\\DU\\OB\\tvv.dbf";
            bool ok = false;
            const bool noWait = finishesWithoutWaiting(
                [&] {
                    File f;
                    std::error_code e;
                    switch (w.writer) {
                        case Writer::WriteText: ok = writeTextFile(target, kNew, cp::CodePage::Cp1252); break;
                        case Writer::Copy: ok = copyFile("C:\\XOTR\\quelle.txt", target); break;
                        case Writer::Replace: ok = replaceFile(target, kNew); break;
                        case Writer::CopyInside: ok = copyFileInside("C:\\XOTR\\quelle.txt", "C:\\XOTR", target); break;
                        case Writer::CreateAlways:
                        case Writer::CreateNew:
                        case Writer::OpenOrCreate:
                        case Writer::OpenExisting: {
                            const Disposition d = w.writer == Writer::CreateAlways ? Disposition::CreateAlways
                                                  : w.writer == Writer::CreateNew  ? Disposition::CreateNew
                                                  : w.writer == Writer::OpenOrCreate ? Disposition::OpenOrCreate
                                                                                     : Disposition::OpenExisting;
                            ok = f.open(resolvePath(target), Access::ReadWrite, Share::Shared, d, e);
                            // Appending: what is written goes behind what the file held.
                            if (ok) f.writeAt(f.size(), kNew.data(), kNew.size());
                            break;
                        }
                    }
                },
                {name});
            EXPECT_TRUE(noWait);
            // Nothing outside and no table of the data directory changed.
            EXPECT_EQ(readAll(table), kTable);
            EXPECT_EQ(readAll(secret), kSecret);
            EXPECT_FALSE(fs::exists(nowhere));
            EXPECT_TRUE(fs::is_empty(outsideFolder));
            EXPECT_FALSE(fs::exists(x("tvv.dbf")));
            // The program's own file where it belongs, or a refusal.
            std::optional<std::string> expected;  // what the name holds afterwards; nullopt: refused
            if (folderLink) expected = std::nullopt;
            else if (w.makesAnew) expected = kNew;
            else if (plant == Plant::Missing && w.writer != Writer::OpenExisting) expected = kNew;
            else if (plant == Plant::Own && w.writer != Writer::CreateNew) expected = "ALT" + kNew;
            EXPECT_EQ(ok, expected.has_value());
            if (ok && expected) {
                EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::regular);
                EXPECT_EQ(fs::hard_link_count(name), 1u);
                EXPECT_EQ(readAll(name), *expected);
            } else if (plant == Plant::Own) {
                EXPECT_EQ(readAll(name), "ALT");
            } else if (!folderLink && plant != Plant::Missing) {
                // What was planted lies there still; the program wrote nothing through it.
                EXPECT_NE(fs::symlink_status(name).type(), fs::file_type::not_found);
            }
        }
    }
}

// A folder is made only below a folder that lies where its name says: never through a link put
// at a folder's name, and never in place of what lies at the name.
TEST_F(FilesTest, FoldersAreNeverMadeThroughALink) {
    const fs::path outside = root() / "draussen";
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool made;
    } cases[] = {
        {"nothing there", [] {}, true},
        {"the pickup folder a link inside", [&] { fs::create_directory_symlink(x(""), x("du/ob")); }, false},
        {"the pickup folder a link outside", [&] { fs::create_directory_symlink(outside, x("du/ob")); }, false},
        {"the case folder a dangling link", [&] { fs::create_directory_symlink(outside / "nirgends", x("du/ob")); }, false},
        {"a link to a file", [&] { fs::create_symlink(x("best.dbf"), x("du/ob")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(x("du"), ec);
        fs::remove_all(outside, ec);
        fs::create_directories(x("du"));
        fs::create_directories(outside);
        touch(x("best.dbf"), "Tabelle");
        c.plant();
        EXPECT_EQ(makeDirectory("C:\\XOTR\\DU\\ob\\Antrag\\neu"), c.made);
        EXPECT_EQ(fs::is_directory(fs::symlink_status(x("du/ob/Antrag/neu"))), c.made);
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(fs::exists(outside / "nirgends"));
        EXPECT_FALSE(fs::exists(x("Antrag")));
        EXPECT_EQ(readAll(x("best.dbf")), "Tabelle");
    }
}

// Reading a file another office or user can write never waits: a pipe at the name is no file.
TEST_F(FilesTest, ReadsNeverWaitOnAPipe) {
    const fs::path pipe = x("du/BUERO.TXT");
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::optional<std::string> text = "x";
    bool opened = true, copied = true;
    EXPECT_TRUE(finishesWithoutWaiting(
        [&] {
            text = readTextFile("C:\\XOTR\\DU\\BUERO.TXT", cp::CodePage::Cp1252);
            File f;
            std::error_code ec;
            opened = f.open(pipe, Access::ReadOnly, Share::Shared, Disposition::OpenExisting, ec);
            copied = copyFile("C:\\XOTR\\DU\\BUERO.TXT", "C:\\XOTR\\kopie.txt");
        },
        {pipe}));
    EXPECT_FALSE(text.has_value());
    EXPECT_FALSE(opened);
    EXPECT_FALSE(copied);
    EXPECT_FALSE(fs::exists(x("kopie.txt")));
}

TEST_F(FilesTest, ReplacingADocumentWritesItWholeOrNotAtAll) {
    // A new document, then a shorter one: the old tail is gone, no temporary file stays.
    ASSERT_TRUE(replaceFile("C:\\XOTR\\Brief.html", std::string(20000, 'a')));
    ASSERT_TRUE(replaceFile("c:\\xotr\\BRIEF.HTML", "kurz"));
    EXPECT_EQ(readAll(x("Brief.html")), "kurz");
    EXPECT_FALSE(fs::exists(x("Brief.html.~neu")));
    // Held by a table handle or by the office suite: refused, the document unchanged.
    std::error_code ec;
    {
        File held;
        ASSERT_TRUE(held.open(x("Brief.html"), Access::ReadOnly, Share::Shared, Disposition::OpenExisting, ec));
        EXPECT_FALSE(replaceFile("C:\\XOTR\\Brief.html", "neu", &ec));
        EXPECT_EQ(windowsErrorCode(ec), oserr::SharingViolation);
    }
    touch(x(".~lock.Brief.html#"), ",user,host,12.03.2025 10:00,file:///home/user;");
    EXPECT_FALSE(replaceFile("C:\\XOTR\\Brief.html", "neu", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::SharingViolation);
    EXPECT_EQ(readAll(x("Brief.html")), "kurz");
    // A drive that is not mapped.
    EXPECT_FALSE(replaceFile("Q:\\Brief.html", "neu", &ec));
    EXPECT_EQ(windowsErrorCode(ec), oserr::NotReady);
}

TEST_F(FilesTest, TheProgramFileStandsForTheRunningExecutable) {
    setProgramFileName("qvrx.exe");
    EXPECT_EQ(programFileName(), "QVRX.EXE");
    fs::path exe = programFilePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(exists("C:\\XOTR\\QVRX.EXE"));
    auto t = fileTimes("C:\\XOTR\\QVRX.EXE");
    ASSERT_TRUE(t);
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_EQ(fileSize("C:\\XOTR\\QVRX.EXE"), static_cast<std::uint64_t>(st.st_size));
    auto listed = listDirectory("C:\\XOTR\\QVRX.EXE");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "QVRX.EXE");
    EXPECT_EQ(listed[0].times.writeDate, t->writeDate);
    // A real file of that name wins.
    touch(x("QVRX.EXE"), "local");
    EXPECT_EQ(fileSize("C:\\XOTR\\QVRX.EXE"), 5u);
    setProgramFileName("");
    EXPECT_NE(programFileName(), "");
    EXPECT_FALSE(exists("C:\\XOTR\\OTHER.EXE"));
    // The running executable's own times, under any name.
    const auto own = programFileTimes();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->writeDate, t->writeDate);
    EXPECT_EQ(own->writeHundredths, t->writeHundredths);
}

}  // namespace
}  // namespace qvrx::os
