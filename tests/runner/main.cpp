// qvrx-scenario: runs one scenario script against the whole program, headless.
//
//   qvrx-scenario SCRIPT [--out FOLDER] [--dump]
//
// Exit code 0 when every step passed, 1 when a step failed (one line on stderr, the screen,
// dialogs, printed pages and port output in FOLDER/failure), 2 for a script that cannot be read.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "runner/runner.h"
#include "runner/script.h"

int main(int argc, char** argv) {
    std::string scriptPath;
    qvrx::scenario::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) options.out = argv[++i];
        else if (a == "--dump") options.dumpAlways = true;
        else if (scriptPath.empty() && !a.empty() && a[0] != '-') scriptPath = a;
        else {
            std::cerr << "Aufruf: qvrx-scenario SKRIPT [--out ORDNER] [--dump]\n";
            return 2;
        }
    }
    if (scriptPath.empty()) {
        std::cerr << "Aufruf: qvrx-scenario SKRIPT [--out ORDNER] [--dump]\n";
        return 2;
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
    if (options.out.empty()) options.out = std::filesystem::path("scenario-out") / std::filesystem::path(scriptPath).stem();

    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // A private runtime folder keeps Qt from complaining on every run.
        const auto runtime = std::filesystem::absolute(options.out / "runtime");
        std::error_code ec;
        std::filesystem::create_directories(runtime, ec);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
        if (!ec) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    QApplication app(argc, argv);
    const auto outcome = qvrx::scenario::runScenario(script, options);
    if (outcome.passed) {
        std::cout << scriptPath << ": bestanden (" << outcome.stepsPlayed << " Schritte)\n";
    } else {
        std::cerr << scriptPath << ":" << (outcome.line ? std::to_string(outcome.line) + ":" : std::string())
                  << " FEHLER: " << outcome.reason << '\n';
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // The program's threads and windows are not taken down one by one: the run is over.
    std::_Exit(outcome.passed ? 0 : 1);
}
