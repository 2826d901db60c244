// The runner run as its own process on scripts that must fail: the exit code, the one-line
// reason naming the script line, and the picture of what the user saw, written to the output
// folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program; it is handed to posix_spawn so that the
// runner gets this test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// What one run left behind. exitCode stays -1 when the runner could not be started or was ended by
// a signal, so it matches none of the codes 0, 1 and 2 the tests expect.
struct RunResult {
    int exitCode = -1;
    std::string err;
    fs::path out;
};

// Reads in binary, so the bytes of PNG, PDF and DBF files arrive unchanged. A missing file gives
// an empty string and no error: a search for a text then fails, but a search for its absence would
// succeed.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

// Runs the runner with `outArg` as its --out (relative ones resolve against the working folder).
RunResult runScriptOut(const std::string& script, const std::string& outArg, std::vector<std::string> extra) {
    // The steps are ordered: empty the folder, create it, start the runner with stderr sent into
    // it, wait for the end, then read the messages.
    RunResult r;
    // Resolved here against the test's working folder, which the spawned runner inherits, so both
    // sides mean the same folder.
    r.out = fs::absolute(outArg);
    std::error_code ec;
    // Leftovers of an earlier run could satisfy the checks for existing files or break those for
    // absent ones.
    fs::remove_all(r.out, ec);
    // The folder has to exist before the spawn: O_CREAT creates stderr.txt but not the folder
    // above it.
    fs::create_directories(r.out);
    const fs::path errFile = r.out / "stderr.txt";
    // The runner gets outArg as it was given, not the resolved r.out; otherwise a relative --out
    // would never reach it.
    std::vector<std::string> args = {QVRX_SCENARIO_RUNNER, script, "--out", outArg};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not be changed or grown between
    // this loop and the spawn.
    for (auto& a : args) argv.push_back(a.data());
    // The null pointer marks the end of the argument list.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // A file instead of a pipe lets the parent wait first and read afterwards; a full pipe would
    // block the runner.
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the runner must be given as a path. It returns the
    // error number itself, and any value but 0 leaves exitCode at -1.
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    // Reading the messages after this wait means that the runner has finished writing them.
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = readAll(errFile);
    return r;
}

// The name becomes a folder below runner-test-out that is emptied first, so two tests sharing a
// name would delete each other's output. A script run by two tests gets two names, as
// box_text_not_shown.scn does.
RunResult runScriptWith(const std::string& script, const std::string& name, std::vector<std::string> extra) {
    return runScriptOut(script, (fs::current_path() / "runner-test-out" / name).string(), std::move(extra));
}

RunResult runScript(const std::string& script, const std::string& name) { return runScriptWith(script, name, {}); }

std::string failing(const std::string& file) { return std::string(QVRX_SCENARIO_DIR) + "/failing/" + file; }

// Looks at the folder itself, not below it. ext carries its dot (".png"). A missing folder ends in
// ec and gives an empty list, so callers check the size before indexing.
std::vector<fs::path> filesIn(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ext) out.push_back(e.path());
    return out;
}

// Counts line ends, not lines: "a\nb" gives 1. A one-line message must therefore end with a
// newline to count as 1.
int lineCount(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(ScenarioRunner, FailingAssertionWritesScreenAndDialogAndExitsNonZero) {
    const RunResult r = runScript(failing("wrong_text_in_start_dialog.scn"), "wrong_text");
    EXPECT_EQ(r.exitCode, 1);
    // One line, naming the script line and what was not found.
    EXPECT_NE(r.err.find("wrong_text_in_start_dialog.scn:8: FEHLER: \"H A U P T A U S W A H L\" steht nicht"),
              std::string::npos)
        << r.err;
    // Counting starts at "FEHLER", so output before it does not matter; one newline from there on
    // means the reason fills one line and nothing follows it.
    EXPECT_EQ(lineCount(r.err.substr(r.err.find("FEHLER"))), 1) << r.err;
    const fs::path f = r.out / "failure";
    const std::string screen = readAll(f / "screen.txt");
    // The picture holds the whole grid of 25 rows, blank ones included, each closed by a newline.
    EXPECT_EQ(lineCount(screen), 25);
    EXPECT_NE(screen.find("Bestattungsverwaltung wird gestartet ..."), std::string::npos) << screen;
    const auto pngs = filesIn(f, ".png");
    ASSERT_EQ(pngs.size(), 1u);
    EXPECT_GT(fs::file_size(pngs[0]), 1000u);
    // A PNG file starts with the byte 0x89, so the letters stand at offsets 1 to 3.
    EXPECT_EQ(readAll(pngs[0]).substr(1, 3), "PNG");
    EXPECT_NE(readAll(f / "reason.txt").find("Zeile 8"), std::string::npos);
}

TEST(ScenarioRunner, ScriptThatRunsOutFailsWithTheScreenItWaitedOn) {
    // Running out of steps while the program still waits counts as a failure with exit code 1,
    // like a failed check.
    const RunResult r = runScript(failing("runs_out_at_main_menu.scn"), "runs_out");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Skript zu Ende, das Programm wartet noch auf Eingabe"), std::string::npos) << r.err;
    const std::string screen = readAll(r.out / "failure" / "screen.txt");
    EXPECT_NE(screen.find("[   H A U P T A U S W A H L   ]"), std::string::npos) << screen;
}

TEST(ScenarioRunner, GuiStepWhileTheConsoleWaitsFailsAtItsLine) {
    const RunResult r = runScript(failing("gui_step_in_console_wait.scn"), "gui_step");
    EXPECT_EQ(r.exitCode, 1);
    // Only the script name and line are matched, which leaves the wording of the reason free.
    EXPECT_NE(r.err.find("gui_step_in_console_wait.scn:6:"), std::string::npos) << r.err;
    const std::string screen = readAll(r.out / "failure" / "screen.txt");
    EXPECT_NE(screen.find("Programm starten ? (j/n/a)"), std::string::npos) << screen;
}

TEST(ScenarioRunner, WaitGivesUpAfterItsTimeOnTheProgramClock) {
    const RunResult r = runScript(failing("wait_for_text_never_shown.scn"), "wait");
    EXPECT_EQ(r.exitCode, 1);
    // The match covers both the line and the limit of 2 s, so an edit to the script that moves the
    // line or changes the limit has to be repeated here.
    EXPECT_NE(r.err.find("wait_for_text_never_shown.scn:7: FEHLER: \"Diesen Text zeigt das Programm nie\" erschien "
                         "nicht innerhalb von 2 s"),
              std::string::npos)
        << r.err;
    // The first wait found its text: the failure shows the main menu.
    const std::string screen = readAll(r.out / "failure" / "screen.txt");
    EXPECT_NE(screen.find("[   H A U P T A U S W A H L   ]"), std::string::npos) << screen;
}

TEST(ScenarioRunner, ThirdStartBesideTwoOthersFailsAtItsLineAndTheOthersAreEnded) {
    const RunResult r = runScript(failing("third_workstation_beside_two.scn"), "third_beside");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("third_workstation_beside_two.scn:15: FEHLER: \"Nicht auf dem Bildschirm\" steht nicht"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lineCount(r.err.substr(r.err.find("FEHLER"))), 1) << r.err;
    // The failure is the third start's: its main menu, beside the two others still running.
    const std::string screen = readAll(r.out / "failure" / "screen.txt");
    EXPECT_NE(screen.find("[   H A U P T A U S W A H L   ]"), std::string::npos) << screen;
}

TEST(ScenarioRunner, DumpOnRequestAndAtTheEndOfAPassingRun) {
    const RunResult r = runScriptWith(std::string(QVRX_SCENARIO_DIR) + "/startup_after_half_past_eight.scn", "dump",
                                      {"--dump"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // runScriptOut emptied the folder, so a failure folder could only come from this run.
    EXPECT_FALSE(fs::exists(r.out / "failure"));
    // The program cleared the screen on its way out.
    const std::string screen = readAll(r.out / "final" / "screen.txt");
    // This count also proves that the file exists; a missing one would read as empty and satisfy
    // the next check.
    EXPECT_EQ(lineCount(screen), 25);
    EXPECT_EQ(screen.find("H A U P T"), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(r.out / "data" / "XOTR"));
}

// A failure in a later start shows what the earlier starts printed too: each start is a process
// of its own, and its documents are kept when it ends.
TEST(ScenarioRunner, FailurePictureHoldsThePagesOfEveryStart) {
    const RunResult r = runScript(failing("pages_of_an_earlier_start.scn"), "pages_of_starts");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pages_of_an_earlier_start.scn:23: FEHLER"), std::string::npos) << r.err;
    // Pages of an earlier start carry its number in front, here start-1-; those of the failing
    // start would be plain druck-1.pdf.
    const fs::path first = r.out / "failure" / "start-1-druck-1.pdf";
    ASSERT_TRUE(fs::exists(first)) << r.err;
    EXPECT_EQ(readAll(first).substr(0, 5), "%PDF-");
    // The failing start printed nothing of its own.
    EXPECT_FALSE(fs::exists(r.out / "failure" / "druck-1.pdf"));
}

// The failing scripts of the new steps: each fails at its line with a reason naming what was
// there instead.
TEST(ScenarioRunner, NewChecksFailAtTheirLineNamingWhatWasThere) {
    // The reason is searched as a part of stderr, so it may stop early: the one for
    // put_file_missing.scn ends before the folder, which differs between machines.
    struct Case {
        const char* script;
        const char* reason;
    };
    // The row for unknown_data_set.scn spells out the data sets in alphabetical order, so adding
    // or renaming one changes the expected text.
    const Case cases[] = {
        {"box_text_not_shown.scn",
         "box_text_not_shown.scn:11: FEHLER: kein Meldungsfenster mit \"Der Fall wurde gespeichert\" seit dem letzten "
         "Schritt (gezeigt: Meldung: \"Es ist noch kein Auftrag angelegt. Bitte zuerst mit \"Neu\" einen Auftrag "
         "anlegen.\" [OK])"},
        {"box_shown_unexpectedly.scn",
         "box_shown_unexpectedly.scn:9: FEHLER: Meldungsfenster gezeigt: Meldung: \"Es ist noch kein Auftrag "
         "angelegt. Bitte zuerst mit \"Neu\" einen Auftrag anlegen.\""},
        {"record_still_there.scn",
         "record_still_there.scn:9: FEHLER: C:\\XOTR\\BEST: Satz 2 hat AUFTRNR = \"1002\", es sollte keinen geben"},
        {"program_never_started.scn",
         "program_never_started.scn:8: FEHLER: kein Programm pdf-viewer mit \"Rechnung\" gestartet (gestartet: keins)"},
        {"unknown_data_set.scn",
         "unknown_data_set.scn:4: FEHLER: Datenbestand \"gibtsnicht\" gibt es nicht (vorhanden: adressen, "
         "aufstellung, demo, dm_zeiten, filiale, filiale_e, guthaben, hauptstelle, kassenbuch, kontrolle, kontrolle_dm, lange_rechnung, mahnung, prueflauf, rechnung, standard, "
         "standesamt, "
         "statistik, sterbefallanzeige, textrechnung, todesfallmeldung, trauerdruck, versicherung, versicherung_text, vorlagenlisten, "
         "vorvertraege, zentrale)"},
        {"put_file_missing.scn", "put_file_missing.scn:4: FEHLER: Datei \"gibtsnicht.dbf\" fehlt in "},
        {"wrong_text_after_restart.scn",
         "wrong_text_after_restart.scn:12: FEHLER: \"[   H A U P T A U S W A H L   ]\" steht nicht auf dem Bildschirm"},
        {"intake_in_a_dialog.scn",
         "intake_in_a_dialog.scn:8: FEHLER: intake nur, wo das Programm an der Konsole wartet (offen ist der Dialog "
         "\"Bestattungs-Institut Tavo Morvellink - würdevoll und nah :\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The output folder is the script name without its extension, which keeps the rows apart.
        const RunResult r = runScript(failing(c.script), fs::path(c.script).stem().string());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // Stricter than the tests that count from "FEHLER": here the whole of stderr must be one
        // line.
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_TRUE(fs::exists(r.out / "failure" / "reason.txt"));
    }
}

TEST(ScenarioRunner, FailurePictureListsTheBoxesShown) {
    const RunResult r = runScript(failing("box_text_not_shown.scn"), "boxes");
    EXPECT_EQ(r.exitCode, 1);
    // Compared as a whole, so a second box would fail the test too. The quotes inside the box text
    // are written without escapes.
    EXPECT_EQ(readAll(r.out / "failure" / "boxes.txt"),
              "Meldung: \"Es ist noch kein Auftrag angelegt. Bitte zuerst mit \"Neu\" einen Auftrag anlegen.\" [OK]\n");
}

TEST(ScenarioRunner, PreparedInstallationHoldsTheDataSetThroughTheTableEngine) {
    const RunResult r = runScript(failing("record_still_there.scn"), "dataset");
    EXPECT_EQ(r.exitCode, 1);
    // The data set was built before the start; the umlaut went through the code page.
    const std::string best = readAll(r.out / "data" / "XOTR" / "best.dbf");
    // The escape ends before z, which is no hex digit. The single byte tells the code page from
    // UTF-8, where the letter would take the two bytes C3 96.
    EXPECT_NE(best.find("\x99zdemir"), std::string::npos);  // "Ö" in code page 850
    // The index of the order numbers was built over the records.
    EXPECT_NE(readAll(r.out / "data" / "XOTR" / "xauftrnr.ntx").find("  1002"), std::string::npos);
}

TEST(ScenarioRunner, RelativeOutFolderIsResolvedAtStart) {
    const RunResult r = runScriptOut(failing("wrong_text_in_start_dialog.scn"), "runner-test-relative/out", {});
    EXPECT_EQ(r.exitCode, 1);
    // The program works in its data folder; the picture still lands beside it, not inside it.
    EXPECT_TRUE(fs::exists(fs::current_path() / "runner-test-relative" / "out" / "failure" / "screen.txt"));
    // This is where the folder would appear if the relative path were resolved after the change
    // into the program's folder.
    EXPECT_FALSE(fs::exists(r.out / "data" / "XOTR" / "runner-test-relative"));
}

TEST(ScenarioRunner, UnreadableScriptEndsWithTwoAndNamesTheLine) {
    const fs::path bad = fs::current_path() / "runner-test-bad.scn";
    {
        // The inner block closes the stream, so the text is on disk before the runner opens it.
        std::ofstream o(bad);
        o << "set time 08:00:00\n\nkey Hyper+Q\n";
    }
    const RunResult r = runScript(bad.string(), "bad");
    // Exit code 2 marks a script that cannot be read; 1 marks one that was played and failed.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Zeile 3: unbekannte Taste"), std::string::npos) << r.err;
    // The script is read in full before the drives are set up, so a bad line leaves no data
    // folder.
    EXPECT_FALSE(fs::exists(r.out / "data"));
}

}  // namespace
