/*
 * Checks the printer ports end to end with real files and real programs: routes are set or parsed,
 * jobs are opened, written and closed, and the resulting files are compared byte for byte. Tests
 * that touch routes or files share a fixture that gives them an empty folder and clears the
 * process-wide route table before and after. Queue delivery runs ordinary command-line tools in
 * place of a printer, so these must be found in PATH. The name and parser tests work on plain
 * values and need no fixture.
 */
#include "platform/print/port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef QVRX_PRINT_TESTDATA
#error "QVRX_PRINT_TESTDATA must name the folder of the test files"
#endif

namespace qvrx::print {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" and control bytes as they are. A file that cannot be opened gives an
// empty string, not an error, so callers must rule that out where it matters.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own folder, named after the test, and an empty route table. The table
// belongs to the process, so routes left by one test would otherwise reach the next.
class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("qvrx-port-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an aborted earlier run may have left; old job files would upset the file
        // counts.
        fs::remove_all(root_);
        fs::create_directories(root_);
        clearPortRoutes();
    }
    void TearDown() override {
        clearPortRoutes();
        fs::remove_all(root_);
    }

    std::vector<fs::path> filesIn(const fs::path& folder) const {
        std::vector<fs::path> out;
        // The order of directory entries is unspecified, so use the result for counting or sort it
        // first.
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
        return out;
    }

    fs::path root_;
};

// A job as the invoice and envelope prints send it: PCL positioning and orientation, Epson
// emphasis, text in code page 850, one line asked for in ANSI, form feeds.
void writeSampleJob(PortJob& job) {
    const std::string esc = "\x1b";
    job.writeText(esc + "&l1O");
    job.writeText(esc + "*p300Y" + esc + "*p150X");
    job.writeText(esc + "(s3B");
    job.writeText("Bestattungen Müller & Söhne");
    job.writeText(esc + "(s0B");
    job.writeText("\r\n");
    job.writeText(esc + "&l0O");
    job.writeText("\f");
    job.writeText(esc + "@");
    job.writeText(esc + "E" + "Größe: 1.234,50 EUR" + esc + "F");
    job.writeText("\r\n");
    job.writeText(esc + "M");
    // The euro sign has a code in this code page, so it arrives as one byte, while the one on the
    // next line becomes "?".
    job.writeText("Preis in €: ", cp::CodePage::Cp1252);
    job.writeText("€");  // code page 850 has no euro sign
    job.writeText("\r\n");
    // The length is given because a view made from the bare literal would end at the NUL and be
    // empty.
    job.write(std::string_view("\0", 1));
    job.writeText("██");
    job.write("\f");
}

TEST_F(PortTest, JobWithEpsonAndHpStringsMatchesTheExpectedBytes) {
    setPortRoute("LPT1", PortRoute::spool(root_));
    auto job = PortJob::open("LPT1");
    ASSERT_NE(job, nullptr);
    writeSampleJob(*job);
    // The file may be read only after this, since until then the bytes can still be in memory.
    ASSERT_TRUE(job->close());

    const std::string expected = readFile(fs::path(QVRX_PRINT_TESTDATA) / "epson_hp_job.prn");
    // Stops the test when the expected file is missing or altered. Two empty strings would
    // otherwise compare as equal.
    ASSERT_EQ(expected.size(), 112u);
    const std::string actual = readFile(job->file());
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected) << "port bytes differ from the expected file";
    EXPECT_EQ(job->bytesWritten(), expected.size());
    EXPECT_EQ(job->file().parent_path(), root_);
    EXPECT_EQ(job->file().extension(), ".prn");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(job->file().filename().string().rfind("LPT1-", 0), 0u);
}

// A long job of many small pieces, a piece larger than any buffer and single bytes: the file
// holds every byte in its order, and the count says how many.
TEST_F(PortTest, ALongJobOfPiecesOfEverySizeArrivesWhole) {
    setPortRoute("LPT1", PortRoute::spool(root_));
    auto job = PortJob::open("LPT1");
    ASSERT_NE(job, nullptr);
    std::string sent;
    const auto send = [&](const std::string& piece) {
        EXPECT_TRUE(job->write(piece));
        sent += piece;
    };
    for (int i = 0; i < 30000; ++i) {
        // Pieces are a number with 0 to 6 blanks before it, so their lengths keep shifting against
        // the 65536-byte buffer limit.
        send(std::string(std::size_t(i % 7), ' ') + std::to_string(i) + (i % 50 == 49 ? "\r\n" : ""));
        // This piece has 200001 bytes, about three times the buffer limit, and arrives while
        // smaller pieces are still waiting. It must neither overtake them nor be cut.
        if (i == 12345) send(std::string(200000, 'x') + "\f");
        // Thirty single bytes of varying value, the first of them NUL, show that no value is
        // treated as an end or changed.
        if (i % 1000 == 0) send(std::string(1, char(i % 256)));
    }
    ASSERT_TRUE(job->close());
    // Confirms that the job is big enough to pass the buffer limit several times: the digits alone
    // come to 138890 bytes, with the large piece 338891.
    EXPECT_GT(sent.size(), 300000u);
    EXPECT_EQ(job->bytesWritten(), sent.size());
    EXPECT_TRUE(readFile(job->file()) == sent);
}

TEST_F(PortTest, EveryJobGetsItsOwnFile) {
    // The route is stored under one spelling and used under two others, so all three must lead to
    // the same entry.
    setPortRoute("lpt2:", PortRoute::spool(root_));
    auto a = PortJob::open("LPT2");
    // Opened while the first job is still open, usually in the same second, so the counter in the
    // name has to keep the files apart.
    auto b = PortJob::open("lpt2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->file(), b->file());
    a->write("first");
    b->write("second");
    EXPECT_TRUE(a->close());
    EXPECT_TRUE(b->close());
    EXPECT_TRUE(a->close()) << "closing twice keeps the first result";
    EXPECT_EQ(readFile(a->file()), "first");
    EXPECT_EQ(readFile(b->file()), "second");
    EXPECT_FALSE(a->write("late")) << "a closed job takes no more bytes";
    EXPECT_EQ(filesIn(root_).size(), 2u);
}

TEST_F(PortTest, DestroyingAnOpenJobDeliversIt) {
    setPortRoute("LPT1", PortRoute::spool(root_));
    fs::path file;
    {
        auto job = PortJob::open("LPT1");
        ASSERT_NE(job, nullptr);
        // Copied now, because the path belongs to the job and is gone after the block.
        file = job->file();
        // The literal is split because a hex escape takes every hex digit that follows; "\x1bE"
        // would be read as one escape.
        job->write("ab\x1b" "E");
    }
    EXPECT_EQ(readFile(file), "ab\x1b" "E");
}

TEST_F(PortTest, ReadinessFollowsTheSpoolFolder) {
    const fs::path missing = root_ / "missing";
    // The create flag is left at false, so a missing folder means not ready.
    setPortRoute("LPT1", PortRoute::spool(missing));
    EXPECT_FALSE(portReady("LPT1"));
    EXPECT_EQ(PortJob::open("LPT1"), nullptr);
    EXPECT_FALSE(fs::exists(missing)) << "a readiness test must not create the folder";

    fs::create_directories(missing);
    EXPECT_TRUE(portReady("LPT1"));

    setPortRoute("LPT3", PortRoute::spool(root_ / "made", true));
    // The readiness test itself creates the folder here; no job has been opened yet.
    EXPECT_TRUE(portReady("LPT3"));
    EXPECT_TRUE(fs::is_directory(root_ / "made"));

    // A file where the folder should be: not ready.
    std::ofstream(root_ / "plainfile") << "x";
    setPortRoute("LPT4", PortRoute::spool(root_ / "plainfile"));
    EXPECT_FALSE(portReady("LPT4"));
}

TEST_F(PortTest, QueueJobIsHandedToTheFeedingProgramWithArguments) {
    // A stand-in for lp: copies the job file to a destination given as a separate argument. The
    // destination name holds characters a shell would act on; they must reach the program as they are.
    const fs::path dest = root_ / "out $(x); y.prn";
    PortRoute route;
    route.kind = PortRoute::Kind::Queue;
    // The folder does not exist yet. With createFolder set, readiness makes it, as it does for a
    // spool route.
    route.folder = root_ / "staging";
    route.createFolder = true;
    route.program = "cp";
    // The destination holds no placeholder, so it passes through the replacement unchanged. The
    // blank in it also shows that arguments are not split again.
    route.arguments = {"{file}", dest.string()};
    setPortRoute("LPT2", route);
    ASSERT_TRUE(portReady("LPT2"));
    auto job = PortJob::open("LPT2");
    ASSERT_NE(job, nullptr);
    writeSampleJob(*job);
    ASSERT_TRUE(job->close());
    EXPECT_EQ(readFile(dest), readFile(fs::path(QVRX_PRINT_TESTDATA) / "epson_hp_job.prn"));
    EXPECT_FALSE(fs::exists(job->file())) << "the staged file is removed after the hand-over";
}

TEST_F(PortTest, FailedHandOverKeepsTheStagedFile) {
    PortRoute route;
    route.kind = PortRoute::Kind::Queue;
    route.folder = root_;
    // This program starts normally and exits with 1, so the failure comes from the exit code and
    // not from a failed start.
    route.program = "false";
    setPortRoute("LPT2", route);
    auto job = PortJob::open("LPT2");
    ASSERT_NE(job, nullptr);
    job->write("page");
    EXPECT_FALSE(job->close());
    // The page is still on disk, so it can be printed again after a failed hand-over.
    EXPECT_EQ(readFile(job->file()), "page");
}

TEST_F(PortTest, QueueWithoutItsProgramIsNotReady) {
    PortRoute route = PortRoute::lpQueue("Laser");
    // The path contains a slash, so it is tested directly and PATH is not searched. Staging falls
    // back to the temporary folder, which leaves the program as the reason for the refusal.
    route.program = (root_ / "no-such-program").string();
    setPortRoute("LPT1", route);
    EXPECT_FALSE(portReady("LPT1"));
    EXPECT_EQ(PortJob::open("LPT1"), nullptr);
}

TEST(PortNames, NamesAreNormalised) {
    EXPECT_EQ(normalizePortName("lpt1"), "LPT1");
    EXPECT_EQ(normalizePortName(" LPT2: "), "LPT2");
    EXPECT_EQ(normalizePortName("prn"), "LPT1");
    EXPECT_TRUE(isPortName("LPT1"));
    EXPECT_TRUE(isPortName("lpt9:"));
    EXPECT_FALSE(isPortName("LPTA"));  // the Windows-printer route is not a port
    EXPECT_FALSE(isPortName("LPT10"));
    EXPECT_FALSE(isPortName("blattdr.txt"));
}

TEST(PortConfiguration, LinesGiveRoutes) {
    std::vector<std::string> problems;
    // Nine lines: one comment, five routes and three errors. The errors are an unknown port, a
    // missing "=" and an unknown target, and reading goes on after each.
    const auto routes = parsePortConfiguration(
        "# Drucker\n"
        "LPT1 = spool:/var/spool/qvrx\n"
        "lpt2: = queue:Laser_Buero   # Buero\n"
        "LPT3=queue:\n"
        "LPT4 = program:/usr/bin/lp -d X -o raw {file}\n"
        "LPT5 = spool:druck\n"
        "COM1 = spool:/x\n"
        "LPT6 spool:/x\n"
        "LPT7 = fax:123\n",
        "/etc/qvrx", &problems);
    ASSERT_EQ(routes.size(), 5u);
    EXPECT_EQ(routes[0].first, "LPT1");
    EXPECT_EQ(routes[0].second.kind, PortRoute::Kind::SpoolFolder);
    EXPECT_EQ(routes[0].second.folder, fs::path("/var/spool/qvrx"));
    EXPECT_EQ(routes[1].first, "LPT2");
    EXPECT_EQ(routes[1].second.kind, PortRoute::Kind::Queue);
    EXPECT_EQ(routes[1].second.program, "lp");
    EXPECT_EQ(routes[1].second.queue, "Laser_Buero");
    // The placeholder is still in the list: parsing stores the name in queue, and the hand-over
    // puts it in.
    EXPECT_EQ(routes[1].second.arguments, (std::vector<std::string>{"-d", "{queue}", "-o", "raw", "{file}"}));
    EXPECT_EQ(routes[2].second.arguments, (std::vector<std::string>{"-o", "raw", "{file}"}));
    EXPECT_EQ(routes[3].second.program, "/usr/bin/lp");
    EXPECT_EQ(routes[3].second.arguments, (std::vector<std::string>{"-d", "X", "-o", "raw", "{file}"}));
    // The relative folder is joined to the base folder passed in, not to the working directory.
    EXPECT_EQ(routes[4].second.folder, fs::path("/etc/qvrx/druck"));
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("Zeile 7"), std::string::npos);
    EXPECT_NE(problems[1].find("Zeile 8"), std::string::npos);
    EXPECT_NE(problems[2].find("Zeile 9"), std::string::npos);
}

TEST_F(PortTest, EnvironmentOverridesTheFile) {
    const fs::path conf = root_ / "ports.conf";
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is loaded.
    std::ofstream(conf) << "LPT1 = spool:a\nLPT2 = spool:b\n";
    setenv("QVRX_PORTS", ("LPT2=spool:" + (root_ / "env").string() + ";LPT3=queue:Q").c_str(), 1);
    const auto problems = loadPortConfiguration(conf);
    // Removed before the first check, so that later tests in the same process do not see it.
    unsetenv("QVRX_PORTS");
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(portRoute("LPT1").folder, root_ / "a");
    // Both sources name LPT2, and the variable's route must win. LPT1 keeps the file's route,
    // resolved against the folder of the file.
    EXPECT_EQ(portRoute("LPT2").folder, root_ / "env");
    EXPECT_EQ(portRoute("LPT3").queue, "Q");
    // Ports not configured spool into "spool" below the working directory.
    EXPECT_EQ(portRoute("LPT9").folder, fs::path("spool"));
    EXPECT_TRUE(portRoute("LPT9").createFolder);
}

}  // namespace
}  // namespace qvrx::print
