// qvrx-scenario: runs one scenario script against the whole program, headless.
//
//   qvrx-scenario SCRIPT [--out FOLDER] [--dump] [--desktop WxH]
//
// --desktop lays every dialog out for a desktop of that size instead of the script's own.
//
// Exit code 0 when every step passed, 1 when a step failed (one line on stderr, the screen,
// dialogs, printed pages, port output and boxes in FOLDER/failure), 2 for a script that cannot
// be read.
//
// A script with `restart` steps is played by one process per start of the program, one after
// the other on the same folders (the program keeps process-wide state, and a workstation that
// is killed or left running must be a process of its own). This process then only starts them:
//   qvrx-scenario SCRIPT --out FOLDER --start N [--ready-fd 3] [--hold-fd 4]
// plays start N; a start left beside the next one (or left at a `resume` of another) writes a
// byte to the ready pipe when it got there and waits on the hold pipe: for the number of the step
// to go on with (a `resume` of it), or for its closing, which happens when the script is over.
#include <QApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "runner/holds.h"
#include "runner/runner.h"
#include "runner/script.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kReadyFd = 3;
constexpr int kHoldFd = 4;

int usage() {
    std::cerr << "Aufruf: qvrx-scenario SKRIPT [--out ORDNER] [--dump] [--desktop BREITExHÖHE]\n";
    return 2;
}

int exitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

struct Child {
    pid_t pid = 0;
    int ready = -1;  // read end: one byte each time the start stands waiting for a word
    int hold = -1;   // write end: the step to go on with; closed when the start may end
    bool standing = false;
    bool gone = false;
};

// Plays every start of the script in a process of its own, in the order the script names them:
// a `restart` starts the next one, a `resume N` hands the following steps to the N-th start that
// stands beside. Returns the exit code of the run.
int playStarts(const std::string& scriptPath, const qvrx::scenario::Script& script, const fs::path& out, bool dump,
               const std::string& desktop) {
    using qvrx::scenario::StepKind;
    std::vector<Child> children(script.starts.size());
    auto finish = [](Child& c) {
        if (c.gone || c.pid == 0) return 0;
        ::close(c.hold);
        ::close(c.ready);
        c.gone = true;
        return exitStatus(c.pid);
    };
    auto release = [&] {
        for (Child& c : children) finish(c);
    };
    // Until the start stands waiting (-1) or has ended (its exit code).
    auto settle = [&](Child& c) {
        char b = 0;
        ssize_t n = 0;
        do n = ::read(c.ready, &b, 1);
        while (n < 0 && errno == EINTR);
        if (n == 1) {
            c.standing = true;
            return -1;
        }
        return finish(c);
    };
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto spawn = [&](std::size_t k) {
        std::vector<std::string> args = {self, scriptPath, "--out", out.string(), "--start", std::to_string(k)};
        if (dump && k + 1 == script.starts.size()) args.push_back("--dump");
        if (!desktop.empty()) args.insert(args.end(), {"--desktop", desktop});
        int ready[2] = {-1, -1}, hold[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
            std::cerr << scriptPath << ": FEHLER: keine Verbindung zum Arbeitsplatz " << k + 1 << "\n";
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child gets its ends at fixed numbers; dup2 clears their close-on-exec flag.
        posix_spawn_file_actions_adddup2(&fa, ready[1], kReadyFd);
        posix_spawn_file_actions_adddup2(&fa, hold[0], kHoldFd);
        args.insert(args.end(), {"--ready-fd", std::to_string(kReadyFd), "--hold-fd", std::to_string(kHoldFd)});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(ready[1]);
        ::close(hold[0]);
        if (rc != 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            std::cerr << scriptPath << ": FEHLER: Start " << k + 1 << " nicht auszuführen\n";
            return false;
        }
        children[k] = Child{pid, ready[0], hold[1]};
        return true;
    };

    std::size_t active = 0;
    if (!spawn(0)) return 1;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const auto& step = script.steps[i];
        if (step.kind != StepKind::Restart && step.kind != StepKind::Resume) continue;
        // The start that played up to here ends, or stands beside.
        const int code = settle(children[active]);
        if (code > 0) {
            release();
            return code;
        }
        const std::size_t k = std::size_t(step.count);
        if (step.kind == StepKind::Restart) {
            if (!spawn(k)) {
                release();
                return 1;
            }
            active = k;
            continue;
        }
        Child& c = children[k];
        if (c.gone || !c.standing) {
            std::cerr << scriptPath << ":" << step.line << ": FEHLER: der Arbeitsplatz von Start " << k + 1
                      << " läuft nicht mehr (sein Programm ist beendet)\n";
            release();
            return 1;
        }
        const std::uint32_t next = std::uint32_t(i + 1);
        if (::write(c.hold, &next, sizeof next) != ssize_t(sizeof next)) {
            std::cerr << scriptPath << ":" << step.line << ": FEHLER: Start " << k + 1 << " nicht fortzusetzen\n";
            release();
            return 1;
        }
        c.standing = false;
        active = k;
    }
    const int code = settle(children[active]);
    if (code > 0) {
        release();
        return code;
    }
    release();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scriptPath;
    qvrx::scenario::Options options;
    std::optional<std::size_t> start;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--out" && hasValue) options.out = argv[++i];
        else if (a == "--dump") options.dumpAlways = true;
        else if (a == "--desktop" && hasValue) options.desktop = argv[++i];
        else if (a == "--start" && hasValue) start = std::size_t(std::atoi(argv[++i]));
        else if (a == "--ready-fd" && hasValue) options.readyFd = std::atoi(argv[++i]);
        else if (a == "--hold-fd" && hasValue) options.holdFd = std::atoi(argv[++i]);
        else if (scriptPath.empty() && !a.empty() && a[0] != '-') scriptPath = a;
        else return usage();
    }
    if (scriptPath.empty()) return usage();
    if (!options.desktop.empty()) {
        const auto x = options.desktop.find('x');
        const int w = std::atoi(options.desktop.c_str()), h = x == std::string::npos ? 0 : std::atoi(options.desktop.c_str() + x + 1);
        if (w < 320 || h < 200) return usage();
    }
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        std::cerr << scriptPath << ": Skript nicht lesbar\n";
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    qvrx::scenario::Script script;
    try {
        script = qvrx::scenario::parseScript(text.str());
    } catch (const qvrx::scenario::ScriptError& e) {
        std::cerr << scriptPath << ": " << e.what() << '\n';
        return 2;
    }
    if (options.out.empty()) options.out = fs::path("scenario-out") / fs::path(scriptPath).stem();
    // Absolute at once: the program changes its working folder to its data directory.
    options.out = fs::absolute(options.out).lexically_normal();
    options.files = fs::absolute(fs::path(scriptPath)).parent_path() / "files";

    if (!start && script.starts.size() > 1) {
        const int code = playStarts(scriptPath, script, options.out, options.dumpAlways, options.desktop);
        if (code == 0) std::cout << scriptPath << ": bestanden (" << script.steps.size() << " Schritte)\n";
        return code;
    }
    options.start = start.value_or(0);
    if (options.start >= script.starts.size()) return usage();
    // What this start's workstation holds alone, from before its program starts.
    if (const std::string why = qvrx::scenario::holdFiles(script.starts[options.start].settings, options.out);
        !why.empty()) {
        std::cerr << scriptPath << ": FEHLER: " << why << '\n';
        return 1;
    }

    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // A private runtime folder keeps Qt from complaining on every run.
        const auto runtime = options.out / "runtime";
        std::error_code ec;
        std::filesystem::create_directories(runtime, ec);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
        if (!ec) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    QApplication app(argc, argv);
    const auto outcome = qvrx::scenario::runScenario(script, options);
    if (outcome.passed) {
        if (!start) std::cout << scriptPath << ": bestanden (" << outcome.stepsPlayed << " Schritte)\n";
    } else {
        std::cerr << scriptPath << ":" << (outcome.line ? std::to_string(outcome.line) + ":" : std::string())
                  << " FEHLER: " << outcome.reason << '\n';
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // The program's threads and windows are not taken down one by one: the run is over.
    std::_Exit(outcome.passed ? 0 : 1);
}
