// What scripts/run.sh shows of a build (scripts/buildprogress.sh, fed ninja's output as the build
// writes it; not on a terminal here, so the count comes one line per tenth): every step of its
// own on a line as it runs, a build with nothing to do says so, and the log keeps every line.
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Ninja's lines of a build of `total` steps that stops after `done` of them.
std::string steps(int done, int total) {
    std::string out;
    for (int i = 1; i <= done; ++i)
        out += "[" + std::to_string(i) + "/" + std::to_string(total) + "] Building CXX object a" + std::to_string(i) + ".o\n";
    return out;
}

TEST(BuildProgress, EachStepOnItsOwnLineAndANoOpBuildSaysSo) {
    const std::string recheck = "[0/2] Re-checking globbed directories...\n";
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"a second start: nothing to build", recheck + "ninja: no work to do.\n",
         {"qvrx:   nichts zu tun: alles ist schon gebaut."}},
        {"a build of ten steps: each tenth, then done", recheck + steps(10, 10),
         {"qvrx:   1 von 10 Schritten (10 %)", "qvrx:   2 von 10 Schritten (20 %)", "qvrx:   3 von 10 Schritten (30 %)",
          "qvrx:   4 von 10 Schritten (40 %)", "qvrx:   5 von 10 Schritten (50 %)", "qvrx:   6 von 10 Schritten (60 %)",
          "qvrx:   7 von 10 Schritten (70 %)", "qvrx:   8 von 10 Schritten (80 %)", "qvrx:   9 von 10 Schritten (90 %)",
          "qvrx:   10 von 10 Schritten (100 %)", "qvrx:   fertig: 10 Schritte gebaut."}},
        {"CMake run again by the build, then three steps",
         recheck + "[1/2] Re-running CMake...\n-- Configuring done\n-- Generating done\n" + steps(3, 3),
         {"qvrx:   CMake-Dateien geändert: build/plain wird neu konfiguriert (bis zu einigen Minuten) ...",
          "qvrx:   1 von 3 Schritten (33 %)", "qvrx:   2 von 3 Schritten (66 %)", "qvrx:   3 von 3 Schritten (100 %)",
          "qvrx:   fertig: 3 Schritte gebaut."}},
        {"a build that fails after two of twenty steps: no word of being done",
         steps(2, 20) + "FAILED: a3.o\nninja: build stopped: subcommand failed.\n",
         {"qvrx:   1 von 20 Schritten (5 %)", "qvrx:   2 von 20 Schritten (10 %)"}},
    };
    const fs::path dir = fs::temp_directory_path() / "qvrx-buildprogress-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path log = dir / "run-build.log";
        fs::remove(log);
        QProcess p;
        // The script runs as the start script runs it, by its own first line.
        p.start(QStringLiteral(QVRX_SCENARIO_DIR "/../../scripts/buildprogress.sh"), {QString::fromStdString(log.string())});
        ASSERT_TRUE(p.waitForStarted());
        p.write(c.input.data(), static_cast<qint64>(c.input.size()));
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(linesOf(p.readAllStandardOutput().toStdString()), c.shown);
        std::ifstream in(log);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), c.input) << "the log keeps every line of the build";
    }
    fs::remove_all(dir);
}

}  // namespace
