// The exchange's merges against copying what they carry: the head office's intake of a branch's
// hand-over (TTPRO5CS) and a branch's start-up merge (TTSERSAT) of 1,000 and 5,000 changed cases
// and of 1,000 and 5,000 invoice saves (each changes section I of its own order and sends
// sections I and II), each beside a copy of the receiving table and the set in the same run, on
// an installation that holds QVRX_BENCH_SECTIONS (default 100,000) sections of history (their
// lines, their saves in the sections' history and their stamps). Aims: each merge within 100 times
// its copy; the time per changed record at 5,000 within 1.2 times that at 1,000 (counter growth).
// The sizes: QVRX_BENCH_SMALL (default 1,000) and QVRX_BENCH_LARGE (default 5,000) changed records.
// Beside them the saves themselves, per record, at the same installation: a tracked case save
// (TRCKNG, as the case form and the masks record) and an invoice save as F10 stores it
// (saveInvoice).
//
// Measured on the shared 8-core machine (single runs, load 8-35, so single figures may be off by
// half; the growth is the point). Before: a start-up merge of 1,000 / 5,000 changed cases 26.7 s /
// 95.3 s (624x / 633x the copy; 22 s of 123 s on the processor: every file of every triple waited
// for the disk), the intake 6.6 s / 26.0 s; an invoice save 1.27 s (the whole history read and
// written anew at each save), a tracked case save 5.3 ms. After the history was read and written
// by section under a journal, the disk waited for once per 200 triples, and the step after each
// triple stopped looking through the folder: start-up merge of cases 7.1 s / 15.4 s (per record
// 7.1 / 3.1 ms, growth 0.44), intake of cases 5.6 s / 10.5 s (growth 0.37, 172x / 144x the copy);
// intake of 1,000 / 5,000 invoice saves 4.3 s / 15.8 s (growth 0.73), start-up merge 4.2 s /
// 14.2 s (growth 0.68); an invoice save 10.9 ms, a tracked case save 3.6 ms. Still above 100
// times the copy: each merge reads the whole receiving table into its key map (Target, 42 % of
// the instructions of a small intake of sections), and the sections' step per triple (history
// write, journal) stays at 2-3 ms; the copy of the order lines is only 4-8 ms.
// Then (one run, load 6-8; before in brackets, one run at load 5-7): the receiving table's records
// found through its index order by order instead of read whole, the history's journal kept open
// instead of made and removed at each triple, each triple's records read once, the cases for the
// letters read only where letters are walked. Intake of 1,000 / 5,000 cases 0.60 s / 2.19 s
// (1.39 / 2.98), 54x / 104x the copy (146x / 179x), growth 0.73; start-up merge 0.40 s / 1.59 s
// (1.33 / 2.42), 41x / 94x (112x / 200x), growth 0.79; intake of 1,000 / 5,000 invoice saves
// 1.23 s / 5.80 s (2.66 / 12.78), 254x / 762x (684x / 1,945x), growth 0.94; start-up merge
// 1.25 s / 5.59 s (3.08 / 11.32), 211x / 852x (832x / 1,480x), growth 0.90. The sections stay
// above 100 times their copy: per invoice save about 1.2 ms, of which deciding the sections
// (LineMerge, 21 %), the history's write after each triple (16 %), reading the triples (11 %) and
// the commits after each triple (8 %).
//
// Then (the build before and this one in turns, two rounds each, four cores, load 1-6; before in
// brackets): a table held exclusively reads ahead when goTo() steps from one record to the next
// (the walked T-file was read one record at a time, four times over: the walk, the last writes
// before it, the intake checks, the marks after it; 30-40 % of an intake of sections), the
// receiving table's records read once as their order is read, a section's lines read once for
// its decision and its replacement, the intake checks reading a triple's records once, the
// triples applied copied into the head office's T-files as they are stored, a triple's values
// taken over instead of copied onto the receiving table's fields, and the sections' history
// writing only the records that changed, under a journal of those records. Intake of 1,000 /
// 5,000 invoice saves 0.61-0.65 / 2.63-2.65 s (1.00-1.28 / 4.48-5.82 s), 165x-193x / 434x-435x
// the copy (269x-388x / 797x-843x), 0.53 ms a save at 5,000 (0.90-1.16); start-up merge 0.55-0.57
// / 2.41-2.74 s (0.91-1.10 / 3.78-5.21 s), 159x-169x / 418x-484x (246x-255x / 513x-796x), 0.48-0.55
// ms a save (0.76-1.04). Intake of 1,000 / 5,000 cases 0.31-0.44 / 1.12-1.24 s (0.49-0.63 /
// 2.16-2.28 s), 36x-46x / 89x-94x (62x-77x / 146x-192x); start-up merge 0.24 / 0.80-0.83 s
// (0.40-0.54 / 1.35-1.54 s), 29x-30x / 68x-71x (51x-57x / 109x-112x). Growth 0.57-1.00 everywhere.
// The saves in the same rounds (single runs, 200 case saves and 50 invoice saves): a tracked case
// save 4.6 / 5.7 ms (5.0 / 3.8), an invoice save through F10 11.7 / 14.6 ms (10.4 / 11.9). Of the
// intake of invoice saves the history's write after each triple is now 12 % (13-27 % before,
// depending on the section's saves: a write costs six table steps whatever the section holds,
// where it took 13 steps for a section of one save and 45 for one of nine); checkpointing 200
// triples at once instead of each (tried without the journal it would need) bought 20 % of what
// the merge took then, so it was not built. The sections stay above 100 times their copy: about
// 0.5 ms a save, spread over deciding the lines, the stamp store's and the history's lookups and
// writes, the index updates of each line written and the commits after each triple.
//
// Then (the build before and this one side by side on four cores each, two rounds, load 3-6; before
// in brackets): the history's journal emptied without shortening its file, the history written
// once a save (its write waits while only sends not yet decided were entered, and then goes before
// the stamp store's), and the intake's marks of the triples applied written in one piece a run of
// records instead of one write a record. Write system calls of a whole run of the intake of
// sections (the sets' making included, which does not depend on load): 1,306,947 -> 1,169,191
// pwrite (the merges' about 362,000 -> 225,000) and 36,185 -> 18,185 ftruncate. Intake of 5,000
// invoice saves 376x-394x the copy (453x-582x), start-up merge 349x-361x (515x-521x); a save 0.51-
// 0.73 / 0.49-0.58 ms (0.52-0.75 / 0.68-0.69). Cases: intake 79x-98x (96x-107x), start-up 59x-60x
// (66x-79x). Profiled before (perf, call graphs, intake of sections): system calls 30 % of the
// merge, the step after each triple 35 % (the history's write 25 %, the store's 7 %), deciding the
// lines 37 %. Writing the store and the history once per 200 triples instead of each (tried, not
// kept: the kill rule needs each) took a save from about 0.6 to 0.43 ms only (428x): what is left
// is the per-key reads and index updates of the receiving table, the stamp store and the history,
// about 100 table steps a save, so the sections stay above 100 times their copy.
//
// Then (the build before the merge's undo log and this one in turn, seven rounds, load 2-4; before
// in brackets): each step of the merge written under the undo log (the bytes an engine write
// replaces read and logged first, a head written at each step's end), every table's opening
// looking for a log left in its folder, and the intake's hand-over to its own transfer tables one
// step more. A save 0.54-0.59 ms in the intake, 0.50-0.54 in the start-up merge, medians 0.55 /
// 0.52 (0.42-0.65 / 0.41-0.66, medians 0.58 / 0.59: the build before ran either near 0.42 or near
// 0.60, this one always near 0.55; against its quick runs 1.26-1.32 times). The build with the log
// but before the opening's take-up and the hand-over's step, in the same rounds: 0.53 ms.
//
// Then (the build before the write steps kept their locks, 1d2b0be, and this one built side by
// side and run in turn, each pinned to one core, load 16-31 from builds beside them): the saves on
// the disk, seven rounds, a tracked case save 34.8-64.4 ms (median 59.3) against 29.1-59.4 (51.9),
// median of the rounds' ratios 1.10; F10 68-127 ms (112) against 59-133 (104), 0.97; the save of
// 22 lines 119-355 ms (211) against 111-306 (239), 1.13. Each save waits mostly for the disk's
// syncs (about nine a case save, the same count in both builds), which the builds beside the run
// made slow: the same seven rounds with the scratch folder in memory (TMPDIR=/dev/shm) give 2.07 /
// 8.25 / 22.3 ms (medians) against 2.80 / 6.05 / 14.5, ratios 0.95 / 0.94 / 1.19, and processor
// time ratios 1.05 / 1.10 / 1.28 (the installation's copy included). What the step adds is the
// journal's lines: every record a step appends is named with its bytes before each write (an
// "A" line, then a "W" line at each flush), about 23 more journal writes a case save and 755 more
// a save of 22 lines (790 against 37), none of them synced. The merges of sections, five rounds
// in memory (the sets' 6,000 invoice saves took 13 minutes a run on the disk at that load): intake
// / start-up 0.98-3.60 / 1.16-3.84 ms a section (medians 2.11 / 1.81) against 0.77-2.02 /
// 0.96-1.67 (1.59 / 1.38); the merges run under the undo log, no write step: in profiles of both
// (perf, on-CPU samples, two pairs with their cores swapped: this build against the one before
// 1.30 / 1.33, then 0.92 / 1.09) no write-step work shows under them, and the rest grows evenly
// with the core the run got.
//
// Then, with the journal lines of the tables held alone (transfer table, change log) held back
// and written together before the table's file is written, and the records a save appends to them
// read and filled in the table's write-behind buffer (the save went to each record it appended,
// which wrote the buffer at once), against 1d2b0be again, built side by side and run in turn, each
// run pinned to one core (cores 0 / 1 / 2 for the disk / memory / merges, the three series at the
// same time), load 6-32 from the lead's runs beside them. The saves, nine rounds: on the disk a
// tracked case save 4.2-8.8 ms (median 5.5) against 6.0-12.2 (6.3), median of the rounds' ratios
// 0.78; F10 11.2-27.0 (13.7) against 13.0-36.0 (16.4), 0.79; the save of 22 lines 26.7-42.6
// (29.7) against 25.5-71.1 (37.7), 0.93. In memory 1.41 / 3.81 / 9.33 ms (medians) against 1.48 /
// 4.08 / 10.0, ratios 0.99 / 0.96 / 0.98. Journal writes a save: 9 / 29 / 109 against 6 / 17 / 37
// (790 for the save of 22 lines before); table writes 14 / 66 / 338 against 27 / 137 / 689; the
// disk's syncs the same (9 / 16 / 36). The merges of sections in memory, seven rounds: intake /
// start-up 0.46-0.86 / 0.44-0.85 ms a section of the 5,000 (medians 0.555 / 0.595) against
// 0.48-0.95 / 0.49-0.82 (0.684 / 0.606), median of the rounds' ratios 0.91 / 0.99 (the figures of
// before, 1.40 / 1.21, were taken under builds beside the runs at load 16-26).
//
// The sets are made by the program's own writers at a branch (DU, system 18) that holds the same
// installation; the receivers are the head office (system 1) and the branch E (system 19), each
// a fresh copy of the installation for every merge (the copy is not timed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "billing/invoicesave.h"
#include "console/cashbook.h"
#include "console/routines.h"
#include "data/install.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "exchange/merge.h"
#include "exchange/sectionhistory.h"
#include "exchange/snapshot.h"
#include "exchange/stamps.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"
#include "startup/currency.h"
#include "state/settings.h"
#include "state/spine.h"

namespace {

using namespace qvrx;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kFirstOrder = 100000;
constexpr int kCases = 20000;
const Date kDay = makeDate(2026, 3, 17);

// The two sizes of the sets (changed records), from the environment.
int smallSet() { return bench::sizeFromEnvironment("QVRX_BENCH_SMALL", 1000); }
int largeSet() { return bench::sizeFromEnvironment("QVRX_BENCH_LARGE", 5000); }

int historySections() { return bench::sizeFromEnvironment("QVRX_BENCH_SECTIONS", 100000); }

const bench::ScratchDir& scratch() {
    static const bench::ScratchDir dir("exchange");
    return dir;
}
fs::path templ() { return scratch().path() / "tpl" / "c" / "XOTR"; }

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void copyFolder(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
}

fs::path fileIn(const fs::path& dir, const std::string& name) {
    for (const auto& e : fs::directory_iterator(dir))
        if (upper(e.path().filename().string()) == upper(name)) return e.path();
    return dir / name;
}

void setSystem(const fs::path& xotr, int system) {
    auto t = table::Table::open(fileIn(xotr, "MWSTDAT.DBF"), table::OpenMode::Exclusive);
    t->goTop();
    t->put("SYSTEM", Value(std::to_string(system)));
    t->close();
}

// Acts as the office whose installation lies on drive C: at `root` (data directory C:\XOTR\).
void actAt(const fs::path& root, int system) {
    table::areas().closeAll();
    os::setDrive('C', root);
    settings().cDatver.set("C:\\XOTR\\");
    settings().cNetver.set("C:\\XOTR\\");
    settings().cSystem.set(std::to_string(system));
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
}

std::string sectionCode(int i) { return i % 2 == 0 ? " " : "2"; }

// The one line of section i, as the order lines and the history both hold it (a coffin in the
// even sections, a grave in the odd ones), on the record the table stands on.
void putSectionLine(table::Table& t, int i) {
    t.put("AUFTRNR", Value(kFirstOrder + i / 2));
    t.put("RN", Value(sectionCode(i)));
    t.put("ZEILE", Value(" 1"));
    t.put("ZUGR_Z_ST", Value("1000"));
    t.put("BEZEICH", Value(i % 2 == 0 ? "Sarg" : "Grab"));
    t.put("BEZEICHF1", Value(i % 2 == 0 ? "Sarg" : "Grab"));
    t.put("BETRAG", Value(i % 2 == 0 ? 900.0 : 500.0));
}

// The installation: kCases cases, historySections() sections (two per order, sections I and II)
// with a line each, each section's save in the sections' history with the lines held here, and
// its stamp in the stamp store, saved ten days before the benchmark's day by the head office.
void buildTemplate() {
    const fs::path root = scratch().path() / "tpl";
    fs::create_directories(root);
    bench::installOnDriveC(root);
    actAt(root / "c", 1);
    const int sections = historySections();
    const int orders = std::max(kCases, sections / 2);
    const auto indexed = [&](const std::string& name) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\" + name, ".dbf"), table::OpenMode::Exclusive);
        return t;
    };
    {
        auto t = indexed("best");
        for (int i = 0; i < kCases; ++i) {
            t->appendBlank();
            t->put("AUFTRNR", Value(kFirstOrder + i));
            t->put("NAME", Value("Name" + std::to_string(i)));
            t->put("VORNAME", Value("Vorname"));
            t->put("PLZ_ORT", Value("45127 Essen"));
        }
        t->close();
    }
    {
        auto t = indexed("auftr");
        for (int i = 0; i < sections; ++i) {
            t->appendBlank();
            putSectionLine(*t, i);
        }
        t->close();
    }
    (void)orders;
    // The catalogue's indexes over the filled tables.
    for (const char* name : {"best", "auftr"}) {
        auto t = indexed(name);
        for (const auto& ix : data::indexesOf(name))
            t->createIndex(table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"), table::Expr(ix.key));
        t->close();
    }
    // The stamps of the sections' saves, and the history: made empty by the program, filled here.
    const std::string saved = dtos(addDays(kDay, -10));
    {
        auto store = exchange::StampStore::open("C:\\XOTR\\");
        for (int i = 0; i < sections; ++i) {
            exchange::Stamp s{saved, "09:00:00", 1, ""};
            store->note("auftr", exchange::sectionKeyText(kFirstOrder + i / 2, i % 2 == 0 ? "0" : "2"),
                        std::string(exchange::kSectionField), s);
        }
        store->write();
    }
    {
        // Opening the history makes the table with its own fields.
        table::areas().closeAll();
        exchange::settleTakenBackDeletions("C:\\XOTR\\");
        auto t = table::Table::open(fileIn(templ(), "abschnit.dbf"), table::OpenMode::Exclusive);
        for (int i = 0; i < sections; ++i) {
            const std::string key = exchange::sectionKeyText(kFirstOrder + i / 2, i % 2 == 0 ? "0" : "2");
            for (int kind : {1, 901}) {
                t->appendBlank();
                putSectionLine(*t, i);
                t->put("HSCHLUESS", Value(key));
                t->put("HSTEMPEL", Value(kind == 1 ? saved + "09:00:00 1" : std::string()));
                t->put("HNR", Value(double(kind)));
            }
        }
        t->close();
    }
    // Opened once more, so that its index is made over the records filled in.
    exchange::SectionHistory::open("C:\\XOTR\\").reset();
    table::areas().closeAll();
}

// The writers' side: a branch (DU, 18) holding the installation saves `n` records; its transfer
// tables are the set.
enum class Kind { Cases, Sections, LongInvoices, CashEntries };
const char* kindName(Kind k) { return k == Kind::Cases ? "cases" : "sections"; }

void caseSaves(double firstOrder, int n) {
    auto& wa = table::areas();
    wa.select(1);
    wa.use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared, .indexes = {"C:\\XOTR\\xauftrnr"}});
    table::Table& t = *wa.table(1);
    t.setOrder(0);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t rec = std::uint32_t(firstOrder - kFirstOrder) + std::uint32_t(i) + 1;
        t.goTo(rec);
        const Value snapshot = SATZGET(1, rec);
        t.lock(rec);
        t.put("NAME", Value("Neu" + std::to_string(i)));
        t.commit();
        TRCKNG(1, rec, snapshot);
        t.unlockAll();
    }
    wa.closeAll();
}

// The invoice editor's F10: the work copy holds section I changed (one line) and section II as
// it stood; with `extra`, that many more lines in section I (a long invoice: every line a record
// of the save's write step, superseded and written anew at each save).
void invoiceSaves(double firstOrder, int n, int extra = 0) {
    auto& wa = table::areas();
    const std::string copy = "C:\\XOTR\\auf3bench";
    for (int i = 0; i < n; ++i) {
        const double order = firstOrder + i;
        wa.select(1);
        wa.use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared, .indexes = {"C:\\XOTR\\xauftrnr"}});
        table::Table& cases = *wa.table(1);
        cases.seek(Value(str(order, 6, 0)), false);
        wa.select(3);
        wa.use("C:\\XOTR\\auftr", {.mode = table::OpenMode::Shared, .indexes = {"C:\\XOTR\\xaufauf"}});
        table::Table& lines = *wa.table(3);
        table::Table::create(table::resolveTableName(copy, ".dbf"), lines.structure());
        wa.select(13);
        wa.use(copy, {.mode = table::OpenMode::Exclusive});
        table::Table& c = *wa.table(13);
        const std::pair<const char*, const char*> rows[] = {{" ", "Sarg Eiche"}, {"2", "Grab"}};
        for (const auto& [rn, text] : rows) {
            c.appendBlank();
            c.put("AUFTRNR", Value(order));
            c.put("RN", Value(rn));
            c.put("ZUGR_Z_ST", Value("1000"));
            c.put("BEZEICH", Value(text));
            c.put("BEZEICHF1", Value(text));
            c.put("BETRAG", Value(std::string(rn) == " " ? 1200.0 : 500.0));
        }
        for (int x = 0; x < extra; ++x) {
            c.appendBlank();
            c.put("AUFTRNR", Value(order));
            c.put("RN", Value(" "));
            c.put("ZUGR_Z_ST", Value("1000"));
            c.put("BEZEICH", Value("Zeile " + std::to_string(x)));
            c.put("BETRAG", Value(10.0 + x));
        }
        c.commit();
        c.goTop();
        if (saveInvoice(str(order, 6, 0)) != InvoiceSaveResult::Written) throw std::runtime_error("F10 nicht gespeichert");
        wa.closeAll();
        os::eraseFile(copy + ".dbf");
    }
}

// The cash entries the cash-entry saves change: one a day on the `n` days before the benchmark's
// day, each through the cash book's index.
void addCashEntries(int n) {
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\kbbuch", ".dbf"), table::OpenMode::Exclusive);
    t->addIndex(table::resolveTableName("C:\\XOTR\\xkbbuch", ".ntx"));
    for (int i = 0; i < n; ++i) {
        t->appendBlank();
        t->put("DATUM", Value(addDays(kDay, -(i + 1))));
        t->put("EINNEU", Value(10.0 + i));
        t->put("EINN", Value(roundHalfAway((10.0 + i) * 1.95583, 2)));
        t->put("TX", Value("Eintrag " + std::to_string(i)));
        t->put("BELEG", Value(double(i + 1)));
    }
    t->close();
}

// A clerk changes the booking text of each of those entries in the cash book ("6.1", function 2:
// the day typed, the entry confirmed, its fields passed to the text, the text typed, "j"), each
// change saved in the cash book's step of its own; a routine that sends nothing to the other
// offices, with tracking on. Every change is checked to be stored.
void cashEntrySaves(int n) {
    // The cash book's program calls its drivers by name, as the program's start registers them.
    static const bool registered = (registerSpineRoutines(), registerCurrencyRoutines(), registerConsoleProgramRoutines(), true);
    (void)registered;
    table::areas().closeAll();
    term::input().postText("2");
    for (int i = 0; i < n; ++i) {
        const std::string day = dtos(addDays(kDay, -(i + 1)));  // typed as the prompt shows it: dd.mm.yyyy
        term::input().postText(day.substr(6, 2) + "." + day.substr(4, 2) + "." + day.substr(0, 4));
        term::input().postText("j");
        term::input().postText("\r\r\r\r\r\r");
        term::input().postKey(25);  // the booking text emptied from the cursor on
        term::input().postText("Neu " + std::to_string(i) + "\r\r");
        term::input().postText("j");
    }
    term::input().postKey(term::gkey::fn(10));
    term::input().postText("!");
    EUROV();
    PRBUCH();
    table::areas().closeAll();
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\kbbuch", ".dbf"), table::OpenMode::Shared);
    int changed = 0;
    for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        t->goTo(r);
        changed += rTrim(t->get("TX").strOr()) == "Neu " + std::to_string(r - 1);
    }
    if (changed != n) throw std::runtime_error("Kassenbucheinträge nicht gespeichert: " + std::to_string(changed));
}

struct Set {
    fs::path folder;  // the T-files as the branch handed them over
    double saveSeconds = 0;
};

// The set of `n` changes of `kind`, made once.
// A branch (system 18) made from the template at `root` saves n records of the kind through the
// program's own saves at 9:00; the seconds the saves took.
double savesAt(const fs::path& root, Kind kind, int n) {
    copyFolder(templ(), root / "XOTR");
    setSystem(root / "XOTR", 18);
    actAt(root, 18);
    clock::setFake(kDay, std::int64_t(9 * 3600) * 100);
    if (kind == Kind::CashEntries) addCashEntries(n);
    const auto start = Clock::now();
    if (kind == Kind::Cases) caseSaves(kFirstOrder, n);
    else if (kind == Kind::CashEntries) cashEntrySaves(n);
    else invoiceSaves(kFirstOrder, n, kind == Kind::LongInvoices ? 20 : 0);
    return seconds(start);
}

const Set& setOf(Kind kind, int n) {
    static std::map<std::pair<Kind, int>, Set> sets;
    auto it = sets.find({kind, n});
    if (it != sets.end()) return it->second;
    const fs::path root = scratch().path() / (std::string("writer-") + kindName(kind) + std::to_string(n));
    Set s;
    s.saveSeconds = savesAt(root, kind, n);
    s.folder = scratch().path() / (std::string("set-") + kindName(kind) + std::to_string(n));
    fs::create_directories(s.folder);
    for (const auto& e : fs::directory_iterator(root / "XOTR")) {
        const std::string name = upper(e.path().filename().string());
        if (name.starts_with("TBEST.") || name.starts_with("TAUFTR.") || name.starts_with("TVV.") ||
            name.starts_with("TVERS.") || name.starts_with("TVBEST."))
            fs::copy_file(e.path(), s.folder / e.path().filename().string());
    }
    fs::remove_all(root);
    return sets.emplace(std::make_pair(kind, n), s).first->second;
}

void prepare() {
    static bool done = false;
    static term::Screen screen;  // the text-mode cash book's
    if (done) return;
    done = true;
    term::setAppScreen(&screen);
    term::input().setInteractive(false);
    clock::setFake(kDay, std::int64_t(8 * 3600) * 100);
    vars::setPublic("b_b_g", Value("bez_betrag"));
    vars::setPublic("b_b_gh", Value("bez_betreu"));
    vars::setPublic("lTrans", Value(true));
    settings().nTracking.set(1);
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
    buildTemplate();
}

// A fresh receiver: the head office (system 1, T:\XOTR\, the set in T:\XOTR\DU\) or the branch E
// (system 19, C:\XOTR\, the set in C:\XOTR\OB\S000001\).
struct Receiver {
    fs::path root, xotr, setFolder;
};
Receiver freshReceiver(bool head, const Set& set) {
    Receiver r;
    r.root = scratch().path() / (head ? "head" : "branch");
    r.xotr = r.root / "XOTR";
    table::areas().closeAll();
    copyFolder(templ(), r.xotr);
    setSystem(r.xotr, head ? 1 : 19);
    r.setFolder = head ? r.xotr / "DU" : r.xotr / "OB" / "S000001";
    fs::create_directories(r.setFolder);
    for (const auto& e : fs::directory_iterator(set.folder)) fs::copy_file(e.path(), r.setFolder / e.path().filename());
    if (head) {
        os::setDrive('T', r.root);
        actAt(scratch().path() / "tpl" / "c", 1);
        settings().cDatver.set("T:\\XOTR\\");
        settings().cNetver.set("T:\\XOTR\\");
        settings().cOBver.set("");
    } else {
        actAt(r.root, 19);
    }
    clock::setFake(kDay, std::int64_t(11 * 3600) * 100);
    return r;
}

// The yardstick: the receiving table and the set copied once.
double copySeconds(const Receiver& r, Kind kind) {
    const fs::path to = scratch().path() / "copy";
    fs::remove_all(to);
    fs::create_directories(to);
    const auto start = Clock::now();
    const fs::path table = fileIn(r.xotr, kind == Kind::Cases ? "best.dbf" : "auftr.dbf");
    fs::copy_file(table, to / table.filename());
    for (const auto& e : fs::directory_iterator(r.setFolder)) fs::copy_file(e.path(), to / e.path().filename());
    const double s = seconds(start);
    fs::remove_all(to);
    return s;
}

// One merge of a set of `n` changes: its seconds and the copy's.
std::pair<double, double> mergeOnce(bool head, Kind kind, int n) {
    const Set& set = setOf(kind, n);
    const Receiver r = freshReceiver(head, set);
    const double copy = copySeconds(r, kind);
    const auto start = Clock::now();
    if (head) TTPRO5CS("T:\\XOTR\\DU\\", "T:\\XOTR\\");
    else TTSERSAT("C:\\XOTR\\OB\\S000001\\", "C:\\XOTR\\");
    const double merged = seconds(start);
    table::areas().closeAll();
    return {merged, copy};
}

void Merge(benchmark::State& state, bool head, Kind kind) {
    prepare();
    const int small = smallSet(), large = largeSet();
    for (auto _ : state) {
        state.PauseTiming();
        setOf(kind, small);
        setOf(kind, large);
        state.ResumeTiming();
        const auto [m1, c1] = mergeOnce(head, kind, small);
        const auto [m5, c5] = mergeOnce(head, kind, large);
        state.counters["s_small"] = m1;
        state.counters["s_large"] = m5;
        state.counters["copy_ms_small"] = c1 * 1000;
        state.counters["copy_ms_large"] = c5 * 1000;
        state.counters["ratio_small"] = m1 / c1;
        state.counters["ratio_large"] = m5 / c5;
        state.counters["ms_per_record_small"] = m1 * 1000 / small;
        state.counters["ms_per_record_large"] = m5 * 1000 / large;
        state.counters["growth"] = (m5 / large) / (m1 / small);
    }
}
// The intake here takes the set's tables as a branch's loose tables in T:\XOTR\DU\. With them held,
// counted and copied through the descriptors held (each record checked to be one, of the memo file
// the texts named) and their texts checked before the merge takes the head office's log and store,
// against the build before (bac4cc8b), five alternating rounds on one pinned core, load 9-15:
// intake / start-up merge of 5,000 cases 0.74 / 0.51 ms a case against 0.65 / 0.48 (medians), median
// of the rounds' ratios 1.00 / 1.07; of 5,000 invoice saves 1.13 / 1.07 ms a section against
// 1.24 / 1.17, ratios 0.91 / 1.02.
BENCHMARK_CAPTURE(Merge, intake_cases, true, Kind::Cases)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Merge, startup_cases, false, Kind::Cases)->Unit(benchmark::kSecond)->Iterations(1);
// With the merge's undo log (a write's before-image read straight into its entry, kept ranges not
// copied at each write), against the build before the log, side by side, five alternating rounds:
// 0.59 / 0.56 ms a section against 0.54 / 0.52 (medians), median of the rounds' ratios 0.99 / 1.14.
BENCHMARK_CAPTURE(Merge, intake_sections, true, Kind::Sections)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Merge, startup_sections, false, Kind::Sections)->Unit(benchmark::kSecond)->Iterations(1);

// The saves themselves at the installation, per record (the sets' making, timed as it ran).
void Saves(benchmark::State& state, Kind kind) {
    prepare();
    const int n = int(state.range(0));
    for (auto _ : state) {
        const fs::path root = scratch().path() / "saver";
        const double s = savesAt(root, kind, n);
        state.counters["ms_per_record"] = s * 1000 / n;
        table::areas().closeAll();
        fs::remove_all(root);
    }
}
// Every save one write step, against the build before it, seven alternating rounds: tracked case
// save 5.9 ms against 5.8 (median of the ratios 1.05), invoice F10 14.6 against 13.8 (0.97).
BENCHMARK_CAPTURE(Saves, tracked_case_save, Kind::Cases)->Arg(200)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Saves, invoice_save_f10, Kind::Sections)->Arg(50)->Unit(benchmark::kSecond)->Iterations(1);
// The save the write step changes most: an invoice of 22 lines saved again (22 lines superseded,
// 22 written, their triples), each record journaled before it is written (the lines of the tables
// held alone together, before their buffers are written).
BENCHMARK_CAPTURE(Saves, invoice_save_22_lines, Kind::LongInvoices)->Arg(20)->Unit(benchmark::kSecond)->Iterations(1);
// A routine's step that holds no exchange file: a cash entry changed in the text-mode cash book
// (typing, screen and the day-ends' walk included, the same in every build measured).
BENCHMARK_CAPTURE(Saves, cash_entry_save, Kind::CashEntries)->Arg(200)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
