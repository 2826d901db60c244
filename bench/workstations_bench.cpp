// Tracked saves made by several workstations at once on one data folder: N workstations (separate
// processes, each with the insurance letters open in its work area as a clerk has them) each make
// QVRX_BENCH_SAVES (default 100) tracked record saves: the record locked, its paid amount raised,
// stored and recorded for the other offices in one write step (beginRecordSave, TRCKNG, commit),
// then unlocked. Every other save goes to the workstation's own letter, the others in turn to three
// letters all of them save. The figure is the whole run's wall time from the moment every
// workstation stands ready until the last one is done, divided by the saves made, beside the same
// figure for one workstation alone in the same run (the yardstick): what a save costs when others
// lock, write and end their steps on the same folder at the same time (every lock a workstation
// gets first looks whether a writer gone left a step that touched the record, and every save
// holds the transfer table, the change log and the stamp store alone for its moment).
//
// After each run, outside the timed part, every save is checked to have arrived: each letter's
// paid amount equals the sum of the amounts the workstations saved into it (summed here from the
// plan, not read back from the saves), the transfer table holds three records for every save and
// the change logs three rows for every save, and the letters' index finds every record. A run that
// lost a save (or counted one twice) stops the benchmark with an error: a figure of lost work is
// worth nothing. A save given up inside its step (a file held elsewhere past the step's bounded
// wait) is taken back whole by the program and made again by the workstation, as a clerk would;
// those are counted (gave_up), as are the lock attempts that found the record held (lock_retries).
// Beside the wall time the workstations' processor time a save (cpu_ms_per_save, user and system
// of all of them): a save waits mostly for the disk (each step syncs its journal and its files),
// so what a lock's look at the steps under way costs shows there first.
//
// Measured (this build and the one before the write steps kept their locks, 1d2b0be, the same file
// copied there, run in turn, four rounds on cores 0, 1, 4 and 5, load 24-31 from builds beside
// them, 100 saves each): 2 / 8 workstations 48.2 / 45.7 ms a save (31-54 / 40-50) against 42.9 /
// 44.0 (41-53 / 41-49), median of the rounds' ratios 1.02 / 1.03; processor time 9.1 / 24.6 ms a
// save against 8.7 / 23.2 (0.97 / 1.00). A save waits for the disk's syncs; with eight the shared
// letters' locks are tried some 85,000 times a run (each held until its step has ended), and each
// waiting workstation spends processor time on them. Before the journal was checked to be its
// writer's once locked, eight workstations beginning at once had a save refused now and then
// (two runs of five: "Schrittjournal ….idle: No such file or directory"): a
// take-up of another workstation had removed the journal as idle in the moment between its making
// and its lock. The build before the write steps has the same gap (the copy there makes such a
// save again, counted in gave_up).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/identity.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"

namespace {

using namespace qvrx;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLetters = 2;
constexpr double kSharedOrder = 4000;
constexpr int kSharedLetters = 3;
constexpr double kFirstOwnOrder = 5000;

int savesEach() { return bench::sizeFromEnvironment("QVRX_BENCH_SAVES", 100); }

const bench::ScratchDir& scratch() {
    static const bench::ScratchDir dir("workstations");
    return dir;
}

std::string letterKey(double order, int bb) {
    char b[3];
    std::snprintf(b, sizeof b, "%02d", bb);
    return str(order, 6, 0) + b;
}

// Save i of workstation w: the letter it goes to and the amount it adds. Even saves go to the
// workstation's own letter, odd ones to the shared letters in turn; the amounts differ by
// workstation and save, so a save lost or made twice shows in the sums.
struct Planned {
    double order;
    int bb;
    double eur;
};
Planned planned(int w, int i) {
    const double eur = 1 + w + (i % 5);
    if (i % 2 == 0) return {kFirstOwnOrder + w, 1, eur};
    return {kSharedOrder, 1 + (i / 2 + w) % kSharedLetters, eur};
}

// A fresh installation in its own folder, the letters of the shared order and one letter for
// each workstation, with their index; tracking on, this office system 3.
void install(const fs::path& root, int workstations) {
    table::areas().closeAll();
    fs::remove_all(root);
    bench::installOnDriveC(root);
    settings().cDatver.set("C:\\XOTR\\");
    settings().cNetver.set("C:\\XOTR\\");
    settings().cSystem.set("3");
    settings().nTracking.set(1);
    const fs::path xotr = root / "c" / "XOTR";
    const fs::path file = xotr / "vv.dbf";
    fs::remove(file);
    table::Table::create(file, data::tableStructure("vv"));
    auto vv = table::Table::open(file, table::OpenMode::Exclusive);
    auto add = [&](double order, int bb) {
        vv->appendBlank();
        vv->put("AUFTRNR", Value(order));
        vv->put("BB", Value(letterKey(order, bb).substr(6)));
        vv->put("VERSKZ", Value("AOK"));
        vv->put("ABRNAME", Value("AOK Bayern"));
        vv->put("BEZ_BETREU", Value(0.0));
        vv->put("BEZ_BETRAG", Value(0.0));
    };
    for (int bb = 1; bb <= kSharedLetters; ++bb) add(kSharedOrder, bb);
    for (int w = 0; w < workstations; ++w) add(kFirstOwnOrder + w, 1);
    vv->createIndex(xotr / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)"));
    vv->close();
}

void openLetters() {
    table::areas().select(kLetters);
    if (!table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}))
        throw std::runtime_error("Briefe nicht zu öffnen");
}

struct Counts {
    std::int32_t ok = 0;
    std::int32_t lockRetries = 0;
    std::int32_t gaveUp = 0;
};

// One tracked save of a letter: locked (tried again each millisecond while another workstation
// holds it), the amount added in both currencies, stored and recorded in one write step, unlocked.
// False when the step was given up (and taken back whole by the program).
bool saveLetter(const Planned& p, Counts& counts) {
    table::areas().select(kLetters);
    table::Table& vv = *table::areas().table(kLetters);
    if (!vv.seek(Value(letterKey(p.order, p.bb)), false)) throw std::runtime_error("Brief nicht gefunden");
    const std::uint32_t rec = vv.recNo();
    while (!vv.addLock(rec)) {
        ++counts.lockRetries;
        const timespec ms{0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
    bool stored = false;
    try {
        vv.goTo(rec);
        auto step = exchange::beginRecordSave(kLetters);
        const Value before = SATZGET(kLetters, rec);
        vv.put("BEZ_BETREU", Value(vv.get("BEZ_BETREU").numOr(0) + p.eur));
        vv.put("BEZ_BETRAG", Value(vv.get("BEZ_BETRAG").numOr(0) + 2 * p.eur));
        vv.commit();
        if (!TRCKNG(kLetters, rec, before)) throw std::runtime_error("Speichern nicht aufgezeichnet");
        step->commit();
        stored = true;
    } catch (const RuntimeError&) {
        // Given up inside the step (a file held elsewhere past its bounded wait): the step is
        // gone without its commit, taken back whole.
        ++counts.gaveUp;
    }
    vv.unlock(rec);
    return stored;
}

// A workstation: its letters open, ready reported, then its saves once told to go; its counts
// reported at the end. Runs in its own process and ends it.
[[noreturn]] void workstation(int w, int saves, int readyFd, int goFd, int doneFd) {
    Counts counts;
    try {
        os::setComputerName("PLATZ-" + std::to_string(w + 1));
        openLetters();
        char c = 1;
        if (::write(readyFd, &c, 1) != 1 || ::read(goFd, &c, 1) != 1) ::_exit(2);
        for (int i = 0; i < saves; ++i) {
            int tries = 0;
            while (!saveLetter(planned(w, i), counts))
                if (++tries == 10) throw std::runtime_error("Speichern zehnmal aufgegeben");
        }
        table::areas().closeAll();
        counts.ok = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Arbeitsplatz %d: %s\n", w + 1, e.what());
    }
    const bool sent = ::write(doneFd, &counts, sizeof counts) == sizeof counts;
    ::_exit(sent && counts.ok ? 0 : 1);
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // the workstations' processor time, user and system
    Counts total;
    bool allOk = true;
};

// N workstations forked on the installation at `root`; the wall time from the go to the last
// workstation's end.
Run runWorkstations(int n, int saves) {
    table::areas().closeAll();
    int ready[2], go[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0 || ::pipe(done) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    std::vector<pid_t> pids;
    for (int w = 0; w < n; ++w) {
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            ::close(done[0]);
            workstation(w, saves, ready[1], go[0], done[1]);
        }
        pids.push_back(pid);
    }
    ::close(ready[1]);
    ::close(go[0]);
    ::close(done[1]);
    Run run;
    int readyCount = 0;
    for (char c = 0; readyCount < n && ::read(ready[0], &c, 1) == 1;) ++readyCount;
    if (readyCount < n) run.allOk = false;
    const auto start = Clock::now();
    const std::string goBytes(std::size_t(n), '\1');
    if (::write(go[1], goBytes.data(), goBytes.size()) != ssize_t(goBytes.size())) run.allOk = false;
    for (int w = 0; w < n; ++w) {
        Counts c;
        if (::read(done[0], &c, sizeof c) != sizeof c || !c.ok) run.allOk = false;
        run.total.lockRetries += c.lockRetries;
        run.total.gaveUp += c.gaveUp;
    }
    for (pid_t pid : pids) {
        int status = 0;
        rusage ru{};
        while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.allOk = false;
        run.cpuSeconds += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(ready[0]);
    ::close(go[1]);
    ::close(done[0]);
    return run;
}

// The records of a table not marked deleted (0 when it does not exist).
std::uint32_t liveRecords(const fs::path& file) {
    if (!fs::exists(file)) return 0;
    auto t = table::Table::open(file, table::OpenMode::Shared, true);
    std::uint32_t n = 0;
    for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        t->goTo(r);
        if (!t->deleted()) ++n;
    }
    return n;
}

// A letter's key as the clerk reads it: "4000/02".
std::string shown(const std::string& key) { return allTrim(key.substr(0, 6)) + "/" + key.substr(6); }

// What the office holds after the run against what n workstations of `saves` saves each put in:
// "" when every save arrived, else what is missing.
std::string checkArrived(const fs::path& root, int n, int saves) {
    table::areas().closeAll();
    const fs::path xotr = root / "c" / "XOTR";
    std::map<std::string, double> expected;
    for (int w = 0; w < n; ++w) {
        expected[letterKey(kFirstOwnOrder + w, 1)] += 0;
        for (int i = 0; i < saves; ++i) {
            const Planned p = planned(w, i);
            expected[letterKey(p.order, p.bb)] += p.eur;
        }
    }
    std::string wrong;
    auto vv = table::Table::open(xotr / "vv.dbf", table::OpenMode::Shared, true);
    std::map<std::string, double> stored;
    for (std::uint32_t r = 1; r <= vv->lastRec(); ++r) {
        vv->goTo(r);
        if (vv->deleted()) continue;
        const std::string key = letterKey(vv->get("AUFTRNR").numOr(0), int(val(vv->get("BB").strOr()).value));
        stored[key] += vv->get("BEZ_BETREU").numOr(0);
        if (vv->get("BEZ_BETRAG").numOr(0) != 2 * vv->get("BEZ_BETREU").numOr(0))
            wrong += " Brief " + shown(key) + ": Beträge ungleich;";
    }
    for (const auto& [key, sum] : expected)
        if (stored[key] != sum)
            wrong += " Brief " + shown(key) + ": " + allTrim(str(stored[key], 10, 2)) + " statt " + allTrim(str(sum, 10, 2)) + ";";
    vv->addIndex(xotr / "xvvauf.ntx");
    const std::string index = vv->verifyIndexes();
    if (!index.empty()) wrong += " Index: " + index + ";";
    vv.reset();
    const std::uint32_t triples = 3 * std::uint32_t(n) * std::uint32_t(saves);
    std::uint32_t transfer = 0;
    for (const auto& e : fs::directory_iterator(xotr))
        if (upper(e.path().filename().string()) == "TVV.DBF") transfer = liveRecords(e.path());
    if (transfer != triples)
        wrong += " Übertragungsdatei: " + std::to_string(transfer) + " statt " + std::to_string(triples) + " Sätze;";
    std::uint32_t logged = 0;
    if (fs::exists(xotr / "TTFL"))
        for (const auto& e : fs::directory_iterator(xotr / "TTFL"))
            if (upper(e.path().extension().string()) == ".DBF") logged += liveRecords(e.path());
    if (logged != triples)
        wrong += " Änderungsprotokolle: " + std::to_string(logged) + " statt " + std::to_string(triples) + " Zeilen;";
    return wrong;
}

void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    table::sets::setDeletedHidden(true);
    static exchange::ExchangeUiScope quiet([] {
        exchange::ExchangeUi hooks;
        hooks.notice = [](const std::string&) {};
        hooks.alert = [](const std::string&, const std::vector<std::string>&, const std::string&) { return 1; };
        hooks.okCancel = [](const std::string&, const std::string&) { return true; };
        hooks.say = [](int, int, const std::string&) {};
        hooks.clear = [] {};
        hooks.waitKey = [] {};
        hooks.tone = [] {};
        return hooks;
    }());
}

// One workstation alone (the yardstick) and then N at once, each on a fresh installation.
void Saves(benchmark::State& state) {
    prepare();
    const int n = int(state.range(0));
    const int saves = savesEach();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path aloneRoot = scratch().path() / "alone";
        install(aloneRoot, 1);
        const Run alone = runWorkstations(1, saves);
        const std::string aloneWrong = alone.allOk ? checkArrived(aloneRoot, 1, saves) : "Arbeitsplatz abgebrochen";
        fs::remove_all(aloneRoot);
        const fs::path root = scratch().path() / "many";
        install(root, n);
        state.ResumeTiming();
        const Run many = runWorkstations(n, saves);
        state.PauseTiming();
        const std::string wrong = many.allOk ? checkArrived(root, n, saves) : "Arbeitsplatz abgebrochen";
        fs::remove_all(root);
        state.ResumeTiming();
        if (!aloneWrong.empty() || !wrong.empty()) {
            state.SkipWithError(("Nicht alles gespeichert:" + aloneWrong + wrong).c_str());
            break;
        }
        const double perSave = many.seconds * 1000 / (n * saves);
        const double alonePerSave = alone.seconds * 1000 / saves;
        state.counters["ms_per_save"] = perSave;
        state.counters["ms_per_save_alone"] = alonePerSave;
        state.counters["ratio_to_alone"] = perSave / alonePerSave;
        state.counters["cpu_ms_per_save"] = many.cpuSeconds * 1000 / (n * saves);
        state.counters["cpu_ms_per_save_alone"] = alone.cpuSeconds * 1000 / saves;
        state.counters["lock_retries"] = many.total.lockRetries;
        state.counters["gave_up"] = many.total.gaveUp;
    }
}
BENCHMARK(Saves)->Arg(2)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
