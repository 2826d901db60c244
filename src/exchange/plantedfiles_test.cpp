// What a branch can put into the head office's exchange folders never makes the head office write
// through it: the distribution's files in a branch's folder (the day its set waits since, the set's
// tables), the weekly copies of the transfer tables, and the branch's pickup folder itself. A link
// planted at one of those names (to a table of the head office's data directory, to a file outside,
// dangling), a pipe, or the pickup folder put there as a link: no table of the data directory and
// nothing outside changes, nothing waits, and the program's own file lies where it belongs (a
// pickup folder that is a link is no folder the head office made: it gets nothing and is named,
// while every other office gets its set). Reading the branch-writable files never waits either.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>

#include "exchange/conflictlog.h"
#include "exchange/merge_detail.h"
#include "exchange/offices_testhelper.h"
#include "exchange/sets.h"
#include "exchange/startup.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/nowait_testhelper.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file of a folder found without regard to case (the tables' spelling on disk varies).
fs::path fileIn(const fs::path& dir, const std::string& name) {
    for (const auto& e : fs::directory_iterator(dir))
        if (upper(e.path().filename().string()) == upper(name)) return e.path();
    return dir / name;
}

class PlantedFilesTest : public testing::OfficesTest {
protected:
    void SetUp() override {
        OfficesTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "qvrx-draussen-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        outside_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(outside_, ec);
        OfficesTest::TearDown();
    }
    fs::path outside_;
};

enum class Plant { LinkInside, LinkOutside, Dangling, Pipe, FolderLinkInside, FolderLinkOutside };

TEST_F(PlantedFilesTest, TheDistributionWritesNothingThroughWhatABranchPlanted) {
    struct Case {
        const char* name;    // under the head office's T:\XOTR\ (for the folder cases: any)
        const char* inside;  // the head office's table a link inside leads to
        Plant plant;
    } cases[] = {
        {"DU/ABHOLEN.TXT", "best.dbf", Plant::LinkInside},    {"DU/ABHOLEN.TXT", "", Plant::LinkOutside},
        {"DU/ABHOLEN.TXT", "", Plant::Dangling},              {"DU/ABHOLEN.TXT", "", Plant::Pipe},
        {"DU/ob/S@/tvv.dbf", "vv.dbf", Plant::LinkInside},     {"DU/ob/S@/tvv.dbf", "", Plant::LinkOutside},
        {"DU/ob/S@/tvv.dbf", "", Plant::Dangling},             {"DU/ob/S@/tvv.dbf", "", Plant::Pipe},
        {"DU/ob/S@/tbest.dbf", "best.dbf", Plant::LinkInside}, {"DU/ob/S@/tbest.dbf", "", Plant::Pipe},
        {"DU/ob/S@/SATZ.TXT", "best.dbf", Plant::LinkInside},  {"DU/ob/S@/SATZ.TXT", "", Plant::Pipe},
        {"T_SIC/#tbest.dbf", "best.dbf", Plant::LinkInside},   {"T_SIC/#tbest.dbf", "", Plant::LinkOutside},
        {"T_SIC/#tbest.dbf", "", Plant::Dangling},             {"T_SIC/#tbest.dbf", "", Plant::Pipe},
        {"DU/ob/S@", "", Plant::FolderLinkOutside},            {"DU/ob/~S@", "", Plant::FolderLinkInside},
        {"DU/ob/~S@", "", Plant::FolderLinkOutside},           {"DU/ob", "", Plant::FolderLinkInside},
        {"DU/ob", "", Plant::FolderLinkOutside},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / plant " + std::to_string(int(c.plant)));
        setClock(++round * 60);
        const std::string weekday = std::to_string(dow(clock::today()));
        std::string rel = c.name;
        if (const auto hash = rel.find('#'); hash != std::string::npos) rel.replace(hash, 1, weekday);
        // The head office's set of this round (one a round): "S" and its number.
        const std::string setName = exchange::setFolderName(round);
        if (const auto at = rel.find("S@"); at != std::string::npos) rel.replace(at, 2, setName);
        const fs::path head = dataDir(0);
        // Names as the program spells them, found on disk without regard to case.
        auto onDisk = [](std::string name) {
            std::replace(name.begin(), name.end(), '/', '\\');
            return os::resolvePath("T:\\XOTR\\" + name);
        };
        const fs::path secret = outside_ / "geheim.txt";
        const fs::path nowhere = outside_ / "nirgends.txt";
        const fs::path outsideFolder = outside_ / "ordner";
        std::error_code ec;
        fs::remove_all(outsideFolder, ec);
        fs::create_directories(outsideFolder);
        { std::ofstream(secret, std::ios::binary) << "geheim"; }

        // A change at the head office waits to be distributed; the branches' folders are empty.
        actAs(0);
        caseSave(0, "VORNAME", "Berg" + std::to_string(round));
        for (const char* code : {"E", "DU", "GE"}) {
            // Emptied, the folder itself kept (the head office knows the one it made by its mark);
            // one an administrator removed is made anew by the distribution.
            const fs::path pickup = onDisk(std::string(code) + "/ob");
            if (fs::symlink_status(pickup, ec).type() == fs::file_type::directory)
                for (const auto& e : fs::directory_iterator(pickup)) fs::remove_all(e.path(), ec);
        }
        fs::remove(onDisk("DU/ABHOLEN.TXT"), ec);
        const fs::path backups = onDisk("T_SIC");
        fs::remove_all(backups, ec);
        fs::create_directories(backups);
        const fs::path named = onDisk(rel);
        if (c.plant == Plant::FolderLinkInside || c.plant == Plant::FolderLinkOutside) fs::remove_all(named);
        // A file planted in the set's folder, made before the distribution comes.
        if (rel.find("/S0") != std::string::npos && named.filename().string().find('.') != std::string::npos)
            fs::create_directories(named.parent_path());
        switch (c.plant) {
            case Plant::LinkInside: fs::create_symlink(fileIn(head, c.inside), named); break;
            case Plant::LinkOutside: fs::create_symlink(secret, named); break;
            case Plant::Dangling: fs::create_symlink(nowhere, named); break;
            case Plant::Pipe: ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0); break;
            case Plant::FolderLinkInside: fs::create_directory_symlink(head, named); break;
            case Plant::FolderLinkOutside: fs::create_directory_symlink(outsideFolder, named); break;
        }
        // The pickup folder itself a link; a link at the set's name or its temporary name.
        const bool folderLink = rel == "DU/ob";
        const bool setLink = !folderLink && (c.plant == Plant::FolderLinkInside || c.plant == Plant::FolderLinkOutside);
        std::map<fs::path, std::string> tablesBefore;
        for (const auto& e : fs::directory_iterator(head))
            if (e.is_regular_file() && e.path().extension() != ".TXT") tablesBefore[e.path()] = bytesOf(e.path());
        const std::string setBefore = bytesOf(fileIn(head, "tbest.dbf"));
        notices.clear();

        bool distributed = false;
        EXPECT_TRUE(os::finishesWithoutWaiting(
            [&] {
                actAs(0);
                distributed = ZUMABHOLEN();
                table::areas().closeAll();
            },
            {named}));
        EXPECT_TRUE(distributed);

        // No table of the data directory changed but the transfer tables the distribution empties.
        for (const auto& [path, bytes] : tablesBefore) {
            const std::string n = upper(path.filename().string());
            if (n.front() == 'T' && n != "TEXTE.DBF") continue;
            EXPECT_EQ(bytesOf(path), bytes) << path;
        }
        // Nothing outside written.
        EXPECT_EQ(bytesOf(secret), "geheim");
        EXPECT_FALSE(fs::exists(nowhere));
        EXPECT_TRUE(fs::is_empty(outsideFolder));

        if (folderLink) {
            // A pickup folder that is a link is no folder the head office made: nothing is written
            // through it, the user is told, and every other office gets its set.
            EXPECT_FALSE(exchange::setsIn("T:\\XOTR\\E\\ob\\").empty());
            EXPECT_EQ(containing(notices, "Das Abholverzeichnis T:\\XOTR\\DU\\OB\\ von Büro DU ist nicht mehr das")
                          .size(),
                      1u);
            // The administrator removes it; the next distribution makes the folder anew.
            fs::remove(named);
            continue;
        }
        if (setLink) {
            // The link at the set's name, or at its temporary name, is gone, never written
            // through; the set stands whole as a folder of its own.
            EXPECT_NE(fs::symlink_status(named).type(), fs::file_type::symlink);
            EXPECT_EQ(fs::symlink_status(onDisk("DU/ob/" + setName)).type(), fs::file_type::directory);
            EXPECT_TRUE(exchange::checkSet("T:\\XOTR\\DU\\ob\\" + setName + "\\").whole);
        } else {
            // The program's own file where it belongs.
            EXPECT_EQ(fs::symlink_status(named).type(), fs::file_type::regular);
        }
        if (setLink) {
        } else if (rel == "DU/ABHOLEN.TXT") {
            EXPECT_EQ(bytesOf(named), dtos(clock::today()) + "\r\n");
        } else if (rel.rfind("DU/ob/", 0) == 0) {
            // The same set as the office that had nothing planted got.
            EXPECT_EQ(bytesOf(named), bytesOf(onDisk("E/ob/" + setName + "/" + named.filename().string())));
        } else {
            EXPECT_EQ(bytesOf(named), setBefore);
        }
        // And the branch fetches the change whole.
        ASSERT_TRUE(branchExchange(2));
        EXPECT_EQ(fieldAt(2, "best", 0, "VORNAME"), "Berg" + std::to_string(round));
    }
}

// A branch's hand-over into its folder at the head office: a link there (to a table of the head
// office's data directory, to a file outside, dangling) or a pipe in the folder of the branch's
// set is replaced by the branch's own table, never written through; the head office takes the
// change in from it.
TEST_F(PlantedFilesTest, TheHandOverWritesNothingThroughWhatWasPlanted) {
    struct Case {
        const char* name;    // in the branch's folder T:\XOTR\DU\ at the head office
        const char* inside;  // the head office's table a link inside leads to
        Plant plant;
    } cases[] = {
        {"tbest.dbf", "best.dbf", Plant::LinkInside}, {"tvv.dbf", "vv.dbf", Plant::LinkInside},
        {"tbest.dbf", "", Plant::LinkOutside},        {"tbest.dbf", "", Plant::Dangling},
        {"tbest.dbf", "", Plant::Pipe},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / plant " + std::to_string(int(c.plant)));
        setClock(++round * 60);
        const fs::path head = dataDir(0);
        const fs::path folder = head / "DU";
        // DU's set of this round (one a round) in its folder at the head office.
        const fs::path named = folder / exchange::setFolderName(round) / c.name;
        const fs::path secret = outside_ / "geheim.txt";
        const fs::path nowhere = outside_ / "nirgends.txt";
        { std::ofstream(secret, std::ios::binary) << "geheim"; }
        std::error_code ec;
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(folder))
            if (!e.is_directory()) fs::remove(e.path(), ec);
        fs::create_directories(named.parent_path());
        const std::string value = "Hand" + std::to_string(round);
        actAs(2);
        caseSave(0, "VORNAME", value);
        switch (c.plant) {
            case Plant::LinkInside: fs::create_symlink(fileIn(head, c.inside), named); break;
            case Plant::LinkOutside: fs::create_symlink(secret, named); break;
            case Plant::Dangling: fs::create_symlink(nowhere, named); break;
            case Plant::Pipe: ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0); break;
            default: FAIL();
        }
        std::map<fs::path, std::string> tablesBefore;
        for (const auto& e : fs::directory_iterator(head))
            if (e.is_regular_file()) tablesBefore[e.path()] = bytesOf(e.path());
        bool handedOver = false;
        EXPECT_TRUE(os::finishesWithoutWaiting([&] { handedOver = branchExchange(2); }, {named}));
        EXPECT_TRUE(handedOver);
        // Nothing of the head office's data directory and nothing outside changed.
        for (const auto& [path, bytes] : tablesBefore) EXPECT_EQ(bytesOf(path), bytes) << path;
        EXPECT_EQ(bytesOf(secret), "geheim");
        EXPECT_FALSE(fs::exists(nowhere));
        // The branch's own table where it belongs, and the head office takes the change in.
        EXPECT_EQ(fs::symlink_status(named).type(), fs::file_type::regular);
        headIntake(2);
        EXPECT_EQ(fieldAt(0, "best", 0, "VORNAME"), value);
    }
}

// The conflict log and its counter of entries seen lie in the change logs' folder of the data
// directory: a link or a pipe at their names is replaced by the program's own file, a folder that
// is a link gets nothing; nothing outside and no table changes, and nothing waits.
TEST_F(PlantedFilesTest, TheConflictLogAndItsCounterAreNeverWrittenThroughALink) {
    enum class Writer { Log, Counter };
    const Plant plants[] = {Plant::LinkInside, Plant::LinkOutside, Plant::Dangling, Plant::Pipe, Plant::FolderLinkOutside};
    actAs(0);
    const fs::path head = dataDir(0);
    const std::string logName = "T:\\XOTR\\" + std::string(exchange::kConflictLogName);
    const fs::path folder = os::resolvePath("T:\\XOTR\\TTFL");
    fs::create_directories(folder);
    const fs::path kept = head / "TTFL-vorher";
    const fs::path secret = outside_ / "geheim.txt";
    const fs::path nowhere = outside_ / "nirgends.txt";
    for (const Writer w : {Writer::Log, Writer::Counter}) {
        for (const Plant plant : plants) {
            SCOPED_TRACE(std::to_string(int(w)) + " / plant " + std::to_string(int(plant)));
            std::error_code ec;
            fs::remove_all(outside_ / "ordner", ec);
            fs::create_directories(outside_ / "ordner");
            { std::ofstream(secret, std::ios::binary) << "geheim"; }
            const std::string tableBefore = bytesOf(fileIn(head, "best.dbf"));
            const fs::path named = folder / (w == Writer::Log ? "KONFLIKTE.TXT" : "KONFLIKTE.GEL");
            fs::remove(named, ec);
            switch (plant) {
                case Plant::LinkInside: fs::create_symlink(fileIn(head, "best.dbf"), named); break;
                case Plant::LinkOutside: fs::create_symlink(secret, named); break;
                case Plant::Dangling: fs::create_symlink(nowhere, named); break;
                case Plant::Pipe: ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0); break;
                default:
                    fs::rename(folder, kept);
                    fs::create_directory_symlink(outside_ / "ordner", folder);
                    break;
            }
            EXPECT_TRUE(os::finishesWithoutWaiting(
                [&] {
                    if (w == Writer::Log) {
                        exchange::merging::ConflictLog log;
                        log.path = logName;
                        log.lines = {"best;123456;VORNAME;Berg;1;;;;Dorn;4;;;"};
                        exchange::merging::writeConflictLog(log);
                    } else {
                        exchange::markConflictsSeen(logName, 3);
                    }
                },
                {named}));
            EXPECT_EQ(bytesOf(fileIn(head, "best.dbf")), tableBefore);
            EXPECT_EQ(bytesOf(secret), "geheim");
            EXPECT_FALSE(fs::exists(nowhere));
            if (plant == Plant::FolderLinkOutside) {
                EXPECT_TRUE(fs::is_empty(outside_ / "ordner"));
                fs::remove(folder);
                fs::rename(kept, folder);
                continue;
            }
            EXPECT_EQ(fs::symlink_status(named).type(), fs::file_type::regular);
            if (w == Writer::Counter) EXPECT_EQ(bytesOf(named), "3\r\n");
            else EXPECT_NE(bytesOf(named).find("best;123456;VORNAME;Berg"), std::string::npos);
            fs::remove(named, ec);
        }
    }
}

// The notes in a branch's folder that the head office reads (the day its set waits since, the
// office that handed over, its record of the sets it merged): a pipe at their names is no file, and neither the conflict screen's
// notices nor the intake of the branch's hand-over wait on it.
TEST_F(PlantedFilesTest, ReadingWhatABranchCanWriteNeverWaits) {
    setClock(60);
    actAs(0);
    caseSave(0, "VORNAME", "Berg");
    distribute();
    ASSERT_TRUE(branchExchange(2));  // DU fetches and hands over
    setClock(120);
    actAs(0);
    caseSave(1, "VORNAME", "Dorn");
    distribute();  // a set waits for DU again
    const fs::path folder = dataDir(0) / "DU";
    const std::vector<fs::path> pipes = {folder / "ABHOLEN.TXT", folder / "BUERO.TXT", folder / "GEMISCHT.TXT"};
    for (const fs::path& p : pipes) {
        std::error_code ec;
        fs::remove(p, ec);
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    }
    std::vector<std::string> shown{"x"};
    EXPECT_TRUE(os::finishesWithoutWaiting(
        [&] {
            actAs(0);
            shown = exchange::exchangeNotices();
            headIntake(2);
        },
        pipes));
    EXPECT_TRUE(shown.empty());  // DU's set waits since today
}

// A branch's set whose table links to another branch's set file, with a manifest that names that
// file's very bytes: the head office's intake names DU's set as damaged and passes it over (no
// run-time error), DU's change waits, and the intake of the next office takes GE's change in. The
// file the link leads to is untouched.
TEST_F(PlantedFilesTest, TheIntakePassesOverASetWithALinkInsideAndGoesOnWithTheNextOffice) {
    setClock(60);
    actAs(2);
    caseSave(0, "VORNAME", "Dorn");
    ASSERT_TRUE(branchExchange(2));
    actAs(3);
    caseSave(1, "VORNAME", "Linde");
    ASSERT_TRUE(branchExchange(3));
    const auto du = exchange::setsIn(exchangeFolder(2));
    const auto ge = exchange::setsIn(exchangeFolder(3));
    ASSERT_EQ(du.size(), 1u);
    ASSERT_EQ(ge.size(), 1u);
    const fs::path duSet = os::resolvePath(exchangeFolder(2) + exchange::setFolderName(du.front()));
    const fs::path geSet = os::resolvePath(exchangeFolder(3) + exchange::setFolderName(ge.front()));
    // DU's tbest.dbf becomes a link to GE's, and DU's manifest names GE's file as it is.
    const fs::path geTable = fileIn(geSet, "tbest.dbf");
    const std::string geBytes = bytesOf(geTable);
    fs::remove(fileIn(duSet, "tbest.dbf"));
    fs::create_symlink(geTable, duSet / "tbest.dbf");
    auto lineOf = [](const std::string& manifest, const std::string& name) {
        const auto at = manifest.find("DATEI=" + name + ";");
        return manifest.substr(at, manifest.find("\r\n", at) - at);
    };
    std::string duManifest = bytesOf(duSet / "SATZ.TXT");
    const std::string geManifest = bytesOf(geSet / "SATZ.TXT");
    const std::string duLine = lineOf(duManifest, "tbest.dbf");
    duManifest.replace(duManifest.find(duLine), duLine.size(), lineOf(geManifest, "tbest.dbf"));
    std::ofstream(duSet / "SATZ.TXT", std::ios::binary | std::ios::trunc) << duManifest;

    notices.clear();
    headIntake(2);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front(), "Der Übertragungssatz Nr. " + std::to_string(du.front()) + " von Büro DU in " +
                                   exchangeFolder(2) +
                                   " ist nicht vollständig (die Datei tbest.dbf ist keine gewöhnliche Datei); er und "
                                   "die späteren Sätze werden nicht eingegliedert.");
    EXPECT_NE(fieldAt(0, "best", 0, "VORNAME"), "Dorn");
    EXPECT_EQ(bytesOf(geTable), geBytes);
    // The next office's intake as ever.
    notices.clear();
    headIntake(3);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(fieldAt(0, "best", 1, "VORNAME"), "Linde");
    // DU's set waits in its folder, the link as it was.
    EXPECT_EQ(exchange::setsIn(exchangeFolder(2)), du);
    EXPECT_EQ(fs::symlink_status(duSet / "tbest.dbf").type(), fs::file_type::symlink);
}

// The notes and manifests a branch writes are read at most up to their limit and one byte: one
// followed by a gigabyte of nothing (a sparse file, which costs the branch no disk) is refused
// with a notice that names it, and the step that reads it goes on as with a note that is missing.
TEST_F(PlantedFilesTest, ATextFileABranchMadeAGigabyteLongIsRefusedWithANotice) {
    setClock(60);
    actAs(0);
    caseSave(0, "VORNAME", "Berg");
    distribute();
    ASSERT_TRUE(branchExchange(2));  // DU fetches, records and hands over
    setClock(120);
    actAs(2);
    caseSave(1, "VORNAME", "Dorn");
    ASSERT_TRUE(branchExchange(2));
    actAs(0);
    caseSave(0, "VORNAME", "Eiche");
    distribute();  // a set waits for DU again, noted since today
    const fs::path folder = dataDir(0) / "DU";
    const auto du = exchange::setsIn(exchangeFolder(2));
    ASSERT_FALSE(du.empty());
    const std::string manifest = exchange::setFolderName(du.front()) + "/SATZ.TXT";
    struct Case {
        std::string file;  // in T:\XOTR\DU\.
        std::function<void()> read;
        std::string notice;
    } cases[] = {
        {"GEMISCHT.TXT", [&] { distribute(); },
         "Die Datei T:\\XOTR\\DU\\GEMISCHT.TXT ist länger als 100 Bytes und wird nicht gelesen!"},
        {"ABHOLEN.TXT", [&] { exchange::exchangeNotices(); },
         "Die Datei T:\\XOTR\\DU\\ABHOLEN.TXT ist länger als 100 Bytes und wird nicht gelesen!"},
        {"BUERO.TXT", [&] { branchExchange(2); },
         "Die Datei T:\\XOTR\\DU\\BUERO.TXT ist länger als 100 Bytes und wird nicht gelesen!"},
        {manifest, [&] { headIntake(2); },
         "Der Übertragungssatz Nr. " + std::to_string(du.front()) +
             " von Büro DU in T:\\XOTR\\DU\\ ist nicht vollständig (sein Verzeichnis SATZ.TXT ist länger als "
             "100000 Bytes); er und die späteren Sätze werden nicht eingegliedert."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = fileIn(folder / fs::path(c.file).parent_path(), fs::path(c.file).filename().string());
        const std::string before = bytesOf(file);
        ASSERT_FALSE(before.empty());
        fs::resize_file(file, std::uintmax_t(1) << 30);
        notices.clear();
        c.read();
        EXPECT_NE(std::find(notices.begin(), notices.end(), c.notice), notices.end());
        // The file is put back as it was for the next case (the branch's step may have written it
        // anew already).
        if (fs::file_size(file) > before.size()) std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
    }
}

}  // namespace
}  // namespace qvrx
