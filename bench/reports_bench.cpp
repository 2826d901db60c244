// The survey count over a generated case table, beside one plain walk over the same table that
// reads each case's survey field (the yardstick: the count should stay within three times it).
// The short case overview printed on the Windows printer's recording, beside one plain walk over
// its case table reading the fields it prints (the overview should stay within three times it).
// The same for the turnover list (cases with ten order lines each and a letter, beside a read of
// the cases and the order lines) and the inventory list (articles, beside a read of them).
//
// The lists run on the large installation (large_installation.h: QVRX_BENCH_CASES cases, default
// 100,000, ten order lines each, a letter each, ...; QVRX_BENCH_ARTICLES articles, default 20,000);
// the survey count on a case table of its own, a third of its cases with a survey page. Beside
// them the order lines walked in file order and in index order (the aim: within twice).
//
// Measured at the default sizes on the 8-core development machine, pinned to six cores with
// other builds running (medians of three runs, in one run): overview read 58 ms, printed 546 ms;
// turnover read 271 ms, printed 4.5 s; articles read 7 ms, inventory printed 125 ms; order lines
// in file order 54 ms, in index order 111 ms (2.1x; 7-9 s before the walk kept its place in the
// index: every step took the read lock, read the header and sought from the root).
// Later, the same machine as busy (single runs vary by up to 40 %; medians of three repetitions,
// the earlier build and this one run alternately, two rounds): before, overview 386-541 ms
// against a read of 51-61 ms (7.6-8.8x), turnover 3.2-4.2 s against 170-296 ms (14-19x),
// inventory 139-144 ms against 7.8 ms (18x); after the recording kept its texts compactly, the
// turnover list stepped on to each order's letters and case instead of seeking them, and numbers
// were written with to_chars: overview 314-325 ms against 42 ms (7.5x), turnover 1.23-1.25 s
// against 165 ms (7.5x), inventory 128-145 ms against 8.7-9.1 ms (15-16x). The lists stay above
// their aim of three times the read: what is left is the printed cell itself (the job state read
// from a dozen variables, the cell variables assigned, the font measured; about 1.2-1.5 us a
// cell against about 0.5 us a record for the read), not the walk nor the recording.
// Then the printed cell kept the job's route, page, font and grid between cells (looked at again
// only when a variable changed: stamps in the variable store), summed text widths from the
// thread's copy of the font's measured characters, and wrote numbers with decimals from their
// rounded digits. Same sizes, the machine as busy (a sanitizer build running beside it),
// the earlier build and this one alternately, three rounds, medians of the per-round ratios:
// overview 275-384 ms against 40-53 ms (7.2x) before, 151-197 ms against 32-42 ms (4.7x) after;
// turnover 1.09-1.20 s against 152-164 ms (7.1x) before, 0.71-1.25 s against 136-205 ms (5.4x)
// after; inventory 98-112 ms against 6.9-8.5 ms (12.8x) before, 46-75 ms against 4.7-8.1 ms
// (9.7x) after. Still above three times the read: a list prints three to six cells a record,
// and a cell (about 0.25-0.35 us: the recording's entry and text, the text's width, the job's
// checks, the cell's Value, two routine frames with their private scopes) costs about what
// reading a record does; the inventory also builds its own index over the articles and starts a
// page for every group.
// Then a cell's text was measured only when a cell variable or the pen position takes its end, a
// cell after one with no variable of the store changed since was only placed and drawn (the
// job, font list entry, grid and cell variables being what they were), the lists looked up the
// position of each field they read in every record once and the names of their amount fields
// once, and index builds sorted their entries by their first eight bytes as one number; the
// table engine's changes are below (walks). The timed runs now follow one untimed run (the
// counter first_ms): the first list of a process also starts the font database and faults in
// the recording's memory. Default sizes, the machine quiet, pinned to four cores, medians of
// three runs, each list against the read in the same run: overview 72-74 ms against 27-28 ms
// (2.6x; first run 139-142 ms), turnover 326-330 ms against 134-141 ms (2.4x; first run
// 399-403 ms), inventory 21-22 ms against 3.8-4.0 ms (5.6x; first run 23 ms). The build of the
// session before, the same three rounds alternately (its own way of timing: the first run in
// the mean, the turnover list a single run): overview 180-250 ms against 31-41 ms (5.8-6.1x),
// turnover 0.67-1.0 s against 135-190 ms (5.0-5.3x), inventory 55-80 ms against 5.0-8.1 ms
// (9.8-11.7x). The inventory stays above three times its read: its read is small (20,000 short
// records, 0.2 us each), while the list builds and walks an order of its own over them (about a
// third of the list with the page starts) and prints six to seven cells an article (about 60 ns
// each, most of it the recording's own entry and text). Without any cell drawn it would still
// take 3.6-3.9 times its read (13.6-14.8 ms against 3.7-3.8 ms; the overview 1.7x, the turnover
// 2.1x).
// As users meet the lists (the first list of the process, and the PDF route an office's
// workstation takes), after the walks of scattered keys read from a mapping of the file; default
// sizes, the 8-core machine at a load average of 21 from other builds, medians of three, in one
// run, each as times one read of the list's tables (the table printed at the end): overview 3.1x
// on the recording, 5.4x as the first list; turnover 2.4x and 4.6x; inventory 6.1x and 7.9x. On
// the PDF route the lists take 70-500 times the read (overview 19.2 s against 61 ms, turnover
// 16.4 s against 236 ms, inventory 3.6 s against 7 ms; as the first list of the process the
// overview 34 s): the PDF writer, not the lists, is what a user waits for. With the installation
// written in shuffled order (QVRX_BENCH_SHUFFLED=1, same load, one run): overview 12x its read
// (498 ms against 42 ms), turnover 7.4x (1.34 s against 181 ms), inventory 9.0x (45 ms against
// 5 ms); the order lines walked in index order 3.7x the walk in file order (267 ms against 72 ms;
// 1.1x on the written order).
// Then the inventory list (and the article and order lists, which share its order) kept its order
// of group letter and number in memory (Table::recordsInKeyOrder: the record numbers sorted by
// their keys in one pass over the file) and walked it with Table::goToInOrder, instead of
// building an index file of its own and walking that. Default sizes, the 8-core machine at a
// load average of 14-16 from other helpers' builds, five runs, each ratio in one run: inventory
// 4.4-6.5x its read (median 5.2x; 25-47 ms against 5.1-7.9 ms). The articles walked in the
// list's order without printing (BM_ArticlesInGroupOrder) take 1.8-2.0x the read; the same walk
// through a freshly built index file took 2.1-2.5x in the same processes (the earlier way, timed
// beside it in three runs before it was taken out). The rest of the list, about 3.3-3.8x the
// read, is the printing of its six cells an article and a page header every 27 articles
// (SAGE: the recording's entry and text, numbers as text, the cell's checks): the aim of 3x the
// read is not met, and it cannot be met by the list's order alone. With the articles written in
// shuffled order (QVRX_BENCH_SHUFFLED=1, same load, three runs) the walk in the list's order
// takes 3.2-4.1x the read (each record taken from a scattered place of the mapped file), the
// list 7.7-8.8x.
// Then the printing that every list goes through was made cheaper where its cost lay (profiled
// with perf and callgrind): str() writes an amount with decimals from its value scaled to the last
// decimal (the general rounding only near a half) two digits a step, a drawn text is looked at
// for control characters eight bytes at a time, the cell after a page break is drawn as the cell
// before it was (the break's own change of the page state no longer sends it the full way), a
// repeated cell keeps the page's origin and draws on the job's space without taking a reference,
// and the page length is read once per change. The build of the session before and this one
// alternately, seven rounds, default sizes, the 8-core machine at a load average of 3.3-3.8,
// medians of the ratios each taken in one run (ranges in brackets): inventory 4.86x (3.84-5.28)
// -> 3.61x (3.12-3.94), turnover 2.57x -> 1.95x, overview 2.94x -> 2.51x; the articles walked in
// the list's order without printing 1.77x in both. Shuffled layout, three rounds: inventory
// 5.4-6.3x -> 3.9-4.8x. The inventory list stays above three times its read: its order costs
// 1.8x (one pass over the file to sort the keys, one to read the records in their order), and
// its 6.5 cells an article still cost about 1.5 reads' worth; about 40 ns a cell on the
// recording, of which the recording's own entry (its lock, the font compared, the text and entry
// written) takes 15-18 ns and the cell's checks, conversion and drawing layers the rest.
// Then the kept order holds the bytes of every record its key pass read (Table::KeptOrder), and
// the walk takes each article from them instead of reading it a second time (from the file only
// after a write of this process). The build before and this one alternately, seven rounds,
// default sizes, the 8-core machine at a load average of 8.3-8.8 (other helpers' builds), medians
// of the ratios each taken in one run: inventory 4.08x (3.40-4.22) -> 3.24x (3.01-3.48), each
// round's ratio of the two 0.79 in the median; the aim of 3x is not met in the median. The
// articles walked in the list's order without printing (BM_ArticlesInGroupOrder) went from 1.81x
// (1.62-2.12) to 2.49x (2.09-3.27): there the fresh copy of the table's bytes (new pages to be
// mapped for each walk) costs more than the second read it saves, while in the list it pays.
// Measured without the machine's drift (BM_InventoryListBesideItsRead: 41 lists, each beside a
// read of the articles taken just before it, the median of those ratios; the separate benchmarks
// above run one after the other, so a change of the machine's speed between them enters their
// ratio): the inventory list takes 2.98x one read of its articles (seven runs, 2.91-3.13; each
// run's quartiles within 0.1 of its median), where the separate benchmarks gave 3.12x in the same
// runs (3.04-3.33); default sizes, the 8-core machine at a load average of 1.1, no other work.
// The paired read is not the slower one (median 4.5-4.6 ms against 4.6-4.9 ms for the separate
// read); the separate list, three runs after the first, is the less settled (13.7-15.2 ms
// against 13.4-13.9 ms).
// Written in shuffled order (QVRX_BENCH_SHUFFLED=1, three runs): 3.6-3.8x. Three changes were
// tried and measured this way against the build before, alternately, and left out: the kept
// bytes' memory handed from one list to the next with the records read straight into it (3.00x
// against 2.98x: no difference), a byte-wise radix sort of the keys (3.25-3.35x against
// 2.96-3.02x: slower in the process, though quicker alone), and the amounts' digits written
// straight into the cell's text (no quicker alone). A page fault costs about 12 us on this
// virtual machine (fifty times and more a desktop's), so every fresh page a list touches shows.
// Then PDF files were written by the program's own writer (platform/print/pdfwriter.h) instead of
// the toolkit's PDF engine, whose page ends (copying the page out, giving the heap back,
// compressing) and per-cell text shaping made a list cost seconds: at 20,000 cases overview
// 2.7 s, turnover 4.0 s, inventory 4.4 s, cash book 3.2 s (the earlier round's figures). The
// cash book joined the lists here (over all its entries, told "Nur auflisten" at the question
// for an opening balance, so that no day-end record is written), and BM_PagesRecorded and
// BM_PagesAsPdf time the printer alone (740 pages of 162 texts). The table at the end gives each
// list's read, recording (later run and the first of the benchmark), PDF (later run and the first
// PDF of the process) in milliseconds, and the ratios with their aims. Two runs at each size,
// the 8-core machine at a load average of 18-19 from other helpers' builds (single runs vary by
// half and more), each ratio in one run: PDF against the recording at 20,000 cases overview
// 1.34/1.69, turnover 1.08/1.02, inventory 2.58/2.24, cash book 1.70/1.88 (PDF 45-82, 105-163,
// 73-94, 79-84 ms); at 100,000 cases 1.82/2.52, 1.38/1.90, 2.23/2.42, 1.93/1.86. The first PDF of
// the process (the overview) 1.93/3.33 times the recording's later run at 20,000 and 2.54/3.17
// at 100,000; the overview's first list of a process on the recording, run alone (72 and 298 ms),
// against it: 0.9/2.2 and 1.3/1.4. On the way: zlib's quickest level with a small hash table
// (every reset clears it; memory level 8 cleared 64 KB a page), blanks at a text's ends left
// off, a text's glyph bytes copied ready-made per Latin-1 character; Huffman coding alone
// (three times the bytes) and compressing on a second thread were measured and left out (on
// this loaded machine the thread made the printer alone slower: 87-103 ms against 42-95 ms).
// The inventory list beside its read stays at 3.1-3.4 at that load (paired, 41 runs each).
// Then the inventory list read each article's group letter once (it was read for the group
// change and again for its cell), made its page header's texts once per run instead of on every
// page, the sort of an order's keys in memory (index builds and kept orders alike) went by the
// bytes of the keys' first eight, one counting pass a byte that differs among them, instead of
// comparing them pairwise (about 1 ms of the list's 3.4 ms order at 20,000 articles), and a kept
// order took its record numbers straight from the sorted entries. The build before and this one
// alternately, the 8-core machine at a load average of 7-9 from other helpers' builds and tests,
// paired ratios (41 runs each), medians of the rounds: at 20,000 articles 3.01x (2.99-3.22, five
// rounds) -> 2.78x (2.63-2.89); at 100,000 articles 3.08x (3.08-3.23, three rounds) -> 2.76x
// (2.70-2.86). Of the list's time, measured by leaving parts out: its six cells an article (the
// recording's entry, the cell's checks) about 1.35 reads' worth, the amounts written as text
// about 0.35, the order about 0.45 (the key pass with the records' bytes kept, the sort, the
// walk), the page starts about 0.3 (a page every 27 articles; its first cells go the cell's full
// way after the page break): the aim of 2.6 on every run is not met by the list and its order
// alone. BM_InventoryPdfBesideRecording times the list as PDF beside the recording in turns:
// 3.5-3.6x at 20,000 articles and 3.5x at 100,000 at that load, above the aim of 3 (about 50 us a
// page in the PDF writer, 740 pages at 20,000 articles).
// Compressing a page's content was most of that (about 24 us of a page's time; a page written
// uncompressed took the list to 1.7x the recording). The PDF writer now compresses pages on a
// thread of its own through a ring of 32 reused page buffers, writing them in order as later pages
// finish. Paired, the build before and this one alternately, load average 5-8: at 20,000 articles
// 3.35x (2.78-3.75, six rounds) -> 2.4x (2.02-2.55); at 100,000 articles 3.1-3.2x -> 2.0-2.2x
// (two rounds). The other lists in one run each at 20,000 cases, pdf/rec before -> after:
// overview 2.35 -> 1.53, turnover 1.44 -> 1.20, cash book 1.69 -> 1.50; the first PDF of the
// process against the recording 5.9 -> 2.7 (overview). Zlib's window (4-32 KB), a larger table,
// fixed codes and run-length matching were tried for the page stream and made no difference or
// were slower; so was one page at a time handed to the thread (it waited on every hand-over).
// Then the PDF writer embedded each face as a subset of the glyphs the document used (HarfBuzz's
// subsetter, run when the document closes) instead of whole: BM_PagesAsPdf's file 1091 KB ->
// 907 KB, a one-page letter in two faces about 12 KB (whole faces: 200-400 KB). The build before
// and this one alternately, two runs each at 20,000 articles, load average 20-24 (single runs
// vary by half and more): inventory pdf/rec 3.64/1.30 -> 2.74/2.78, first PDF against the
// recording 4.78/1.51 -> 3.71/3.26, paired 2.61/3.19 -> 3.00/4.13; no difference beyond that
// load's noise. A one-page document of 60 texts, 20 in a row, three rounds: 3.5-6.2 ms before,
// 4.2-6.6 ms after.
// Then the article and inventory rows went through the totals' rule (a six-figure amount placed
// whole, by its column): the inventory list slipped to 5.3-5.6 times its read (load 3-9), 6.1-6.9
// here (load 7-25, paired, each build in turn). It was the rule's bookkeeping for every row (the
// texts and amounts gathered, sorted and placed through lists, each amount formatted twice), not
// the cells: a row whose amounts fit their cells is now written as it is checked, and only a
// figure that widens or takes the row below goes the long way. Paired, the builds in turn at
// 20,000 articles: 6.08 / 6.20 -> 3.06 / 2.66 at load 7.5; 6.56 / 6.89 -> 3.26 / 3.98 at load 22.
// Then it stood at 3.13-3.26 again (load about 4), and perf on BM_InventoryListBesideItsRead (six
// repetitions of its 41 lists, the samples of the list against those of the read) gave the list
// 3.43 reads' worth: its row through the totals' rule 1.87, of which the row's cells through SAGE
// about 1.1 (each cell its routine frame, the kept cell's checks with the font list's name compared,
// the font set on the space, then the recording's entry), each text copied twice more on its way
// to the page (the field's text, trimmed, then into a value of its own), the amounts as text 0.38
// (a text made for each and moved into the row); the fields read 0.35, the order 0.33, the page
// starts 0.28. A row that fits is now handed to the page in one go (sayRowTexts: the first text as
// SAGE takes it, each further one after a text drawn the kept way only placed and drawn, no
// variable having been able to change in between; one that may be an orientation command, or that
// follows a text which went the full way, goes SAGE's way), its texts passed as they stand, its
// amounts written into the row's own cells (strInPlace: str's quick ways writing into the cell,
// str itself where it takes its general way), and a text's characters counted only where its
// bytes might reach the next amount. Perf after: the list 2.48 reads' worth, the row 1.15 (its
// cells 0.81, the amounts 0.21). The build before and this one alternately, paired, at 20,000
// articles: five rounds at load 5.8-5.9, 3.24 (3.15-3.37) -> 2.42 (2.41-2.50); three rounds of the
// three builds at load 5.8-6.3, 3.14 / 3.14 / 3.17 before, 2.75 / 2.80 / 2.86 with the row in one
// go alone, 2.52 / 2.44 / 2.38 with the amounts in the row's cells as well; at load 12.7 (three
// rounds, the row in one go alone) 3.16 / 3.55 / 3.42 -> 2.92 / 2.94 / 2.97. In the whole
// benchmark (two runs each, in turn) paired 3.33 / 3.16 -> 2.68 / 2.63; the overview, turnover
// list and cash book within that load's noise (their rows that go through the rule gain the same
// way). What is left of the list beyond its read: the cells' recording (its lock, the font
// compared, entry and text written; about 0.45), the order (0.36) and its walk (0.1: the records'
// bytes copied out of the kept order), the page starts (0.3: the console cleared, the
// page's first cells and its header the full way).
// Then the lists read as committed (data/committedread.h) many orders in one pass instead of one
// pass an order, walked each order's letters and case on beside its lines instead of seeking them
// (a seek took the index's lock and read its header: the turnover list of 20,000 orders took 5-8 s),
// the cash book read many days in one pass and again after a page only where a look at its tables
// showed a change, the article lists looked each field's place up once, and a pass that begins
// with no step under way notes nothing of its walks. QVRX_BENCH_STEPS_UNDERWAY (default none)
// stands that many steps under way on tables of their own beside the lists (300 records each,
// uncommitted). At 20,000 cases, the 8-core machine at a load average of 8, four rounds of this
// build and d471e323 (the build before the committed reads) in turn, pinned to core 6: turnover
// 2.0-2.2x its read, 1.15x d471e323; inventory (paired) 5.1-5.6x, 2.0x d471e323; cash book 2.1x
// d471e323; against bac4cc8b (the build before this round) 0.023, 0.22 and 0.37. Beside 8 steps
// under way: turnover 0.19-0.25 s against 78-133 s for bac4cc8b, the cash book 0.19-0.32 s
// against 7.1-12.9 s. What is left beyond d471e323 is the passes' look at the journals (every
// journal of the folder listed and parsed twice a pass, its folder's path resolved for each
// table) and the walks' own bookkeeping (the inventory keeps every article's fields before it
// prints the first, as a pass may have to be made again).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <semaphore>
#include <thread>

#include "bench_support.h"
#include "large_installation.h"
#include "data/install.h"
#include "platform/core/dates.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/print/backends.h"
#include "platform/print/recording.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"
#include "reports/lists.h"
#include "platform/core/settings.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "survey/surveycount.h"
#include "survey/surveyrecord.h"

namespace qvrx {
// The settings loader (state/settings.h, whose settings() cannot stand beside the core's settings
// namespace used here).
void EUROV();
}  // namespace qvrx

namespace {

using namespace qvrx;

// The generated data, removed when the process ends.
std::filesystem::path root() {
    static const bench::ScratchDir dir("survey");
    return dir.path();
}

int cases() { return bench::sizeFromEnvironment("QVRX_BENCH_CASES", 100000); }

// The case table of a fresh installation, filled once per process and kept open until the
// process ends (it is not closed at exit, after the engine's own statics may be gone).
table::Table& caseTable() {
    static table::Table* best = [] {
        settings::setDateFormat("dd.mm.yyyy");
        bench::installOnDriveC(root());
        const auto path = table::resolveTableName("C:\\XOTR\\best", ".dbf");
        {
            auto t = table::Table::open(path, table::OpenMode::Exclusive);
            const int n = cases();
            for (int i = 1; i <= n; ++i) {
                t->appendBlank();
                t->put("AUFTRNR", Value(double(i)));
                t->put("NAME", Value("Name" + std::to_string(i)));
                if (i % 3 != 0) continue;
                SurveyRecord r;
                r.nG1a = i % 9;
                r.nG2 = i % 6;
                r.nG5 = i % 8;
                r.nAnf = 8 + i % 10;
                r.nEnd = r.nAnf + 1;
                r.dDat = makeDate(2024, 1 + i % 12, 1 + i % 28);
                t->put("SONST1", Value(r.packSonst1()));
            }
            t->close();
        }
        table::sets::setDeletedHidden(true);
        return table::Table::open(path, table::OpenMode::Exclusive).release();
    }();
    return *best;
}

void BM_ReadCaseTable(benchmark::State& state) {
    table::Table& t = caseTable();
    const int pos = t.fieldPos("SONST1");
    for (auto _ : state) {
        std::size_t n = 0;
        for (t.goTop(); !t.eof(); t.skip()) n += t.get(pos).str().size();
        benchmark::DoNotOptimize(n);
    }
}

void BM_SurveyCount(benchmark::State& state) {
    table::Table& t = caseTable();
    const std::string query = "~3030020 0.0024.00  .  .    ";
    for (auto _ : state) {
        const int n = surveyCount(t, query, makeDate(2024, 1, 1), makeDate(2024, 12, 31));
        benchmark::DoNotOptimize(n);
    }
}

// ---- the short case overview --------------------------------------------------------------

std::filesystem::path listRoot() {
    static const bench::ScratchDir dir("lists");
    return dir.path();
}

// Steps under way beside the lists on tables of their own (QVRX_BENCH_STEPS_UNDERWAY, default
// none), as colleagues' saves under way at other workstations: each a thread that writes the 300
// records of a table of its own inside one write step and stands there, not committed, until the
// process ends. The lists' committed reads then meet their journals at every pass.
void startStepsUnderway() {
    const int steps = bench::sizeFromEnvironment("QVRX_BENCH_STEPS_UNDERWAY", 0);
    constexpr std::uint32_t kRecords = 300;
    for (int i = 0; i < steps; ++i) {
        const auto file = table::resolveTableName("C:\\XOTR\\schritt" + std::to_string(i + 1), ".dbf");
        table::Table::create(file, {{"NR", 'N', 6, 0}, {"BETRAG", 'N', 10, 2}});
        {
            auto t = table::Table::open(file, table::OpenMode::Exclusive);
            for (std::uint32_t r = 1; r <= kRecords; ++r) {
                t->appendBlank();
                t->put("NR", Value(double(r)));
            }
            t->close();
        }
        std::binary_semaphore written(0);
        std::thread([file, &written] {
            table::WriteStep step(file.parent_path(), "Buchung unterwegs");
            auto t = table::Table::open(file, table::OpenMode::Shared);
            for (std::uint32_t r = 1; r <= kRecords; ++r) {
                t->addLock(r);
                t->goTo(r);
                t->put("BETRAG", Value(double(r) + 0.5));
                t->commit();
            }
            written.release();
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        written.acquire();
    }
}

// A case table of its own with its indexes, the console headless, the title screen answered
// "Drucken" and the Windows printer recorded. Prepared once per process.
void prepareList() {
    static bool done = false;
    if (done) {
        // The survey's benchmarks put their own installation on drive C in between: the lists
        // read the large one again.
        os::clearDrives();
        os::setDrive('C', listRoot() / "c");
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        os::setDefaultDirectory("C:\\XOTR\\");
        return;
    }
    done = true;
    settings::setDateFormat("dd.mm.yyyy");
    // The printer's font measurements need the application object; no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::ensureApplication();
    bench::makeLargeInstallation(listRoot(), bench::largeSizes());
    startStepsUnderway();
    table::sets::setDeletedHidden(true);
    static term::Screen screen;
    term::setAppScreen(&screen);
    term::input().setInteractive(false);
    routines::add("BOXMENU", [](Args&) { return Value(2); });
    print::PrinterRoute route;
    route.kind = print::PrinterRoute::Kind::Recording;
    route.recording = std::make_shared<print::Recording>();
    print::setPrinterRoute(route);
}

// Where the Windows printer's jobs go: the recording (the figures above), or PDF files in a folder
// of the scratch directory, the route an office's workstation takes (PrinterRoute::PdfFolder).
void routePrinter(bool pdf) {
    print::PrinterRoute route;
    if (pdf) {
        route.kind = print::PrinterRoute::Kind::PdfFolder;
        route.pdfFolder = listRoot() / "pdf";
        std::filesystem::create_directories(route.pdfFolder);
    } else {
        route.kind = print::PrinterRoute::Kind::Recording;
        route.recording = std::make_shared<print::Recording>();
    }
    print::setPrinterRoute(route);
}

// The program-wide settings as the menus load them before each list, printing on the Windows
// printer.
void declarePrintState() {
    EUROV();
    vars::set("cLPT", Value("LPTA"));
}

// Times one printed run of a list per iteration; the print state, an empty recording and the keys
// of its selection are made ready before the clock runs. One run goes before the timed ones: the
// first list of a process also starts the font database and faults in the memory of the recording
// (the printer's stand-in here), which on this machine's virtual memory costs as much again as
// the list; its time is shown as the counter first_ms.
// With `pdf` the list goes the route an office's workstation takes: PDF files, one per run (the
// folder emptied before each); first_ms is then the first list of the process on that route.
template <class List>
void timeList(benchmark::State& state, const char* keys, List list, bool pdf = false) {
    prepareList();
    routePrinter(pdf);
    const auto makeReady = [&] {
        term::input().clear();  // keys a run left unread
        declarePrintState();
        if (pdf) {
            std::filesystem::remove_all(listRoot() / "pdf");
            std::filesystem::create_directories(listRoot() / "pdf");
        } else {
            print::printerRoute().recording->clear();
        }
        term::input().postText(keys);
    };
    makeReady();
    const auto start = std::chrono::steady_clock::now();
    list();
    state.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        state.PauseTiming();
        makeReady();
        state.ResumeTiming();
        list();
    }
    // The texts the last run drew (the bytes of the PDF written): the list really went to the printer.
    if (pdf) {
        std::uintmax_t bytes = 0;
        for (const auto& e : std::filesystem::directory_iterator(listRoot() / "pdf")) bytes += e.file_size();
        state.counters["pdf_bytes"] = double(bytes);
        routePrinter(false);
    } else {
        state.counters["texts"] = double(print::printerRoute().recording->count(print::RecordedOp::Kind::Text));
    }
}

// One plain walk over a table of the data directory reading the named fields.
std::size_t readFields(const char* table, const std::vector<const char*>& fields) {
    auto t = table::Table::open(table::resolveTableName(std::string("C:\\XOTR\\") + table, ".dbf"),
                                table::OpenMode::Shared);
    std::vector<int> pos;
    for (const char* f : fields) pos.push_back(t->fieldPos(f));
    std::size_t n = 0;
    for (t->goTop(); !t->eof(); t->skip())
        for (int p : pos) n += t->get(p).strOr().size() + std::size_t(t->get(p).numOr());
    return n;
}

void BM_ReadCasesAndOrderLines(benchmark::State& state) {
    prepareList();
    for (auto _ : state) {
        std::size_t n = readFields("best", {"AUFTRNR", "NAME"}) +
                        readFields("auftr", {"AUFTRNR", "RN", "KENNZ", "BETRAGEU"});
        benchmark::DoNotOptimize(n);
    }
}

void BM_TurnoverListPrinted(benchmark::State& state) { timeList(state, "\r\rj", [] { DRUMS(false); }); }
void BM_TurnoverListAsPdf(benchmark::State& state) { timeList(state, "\r\rj", [] { DRUMS(false); }, true); }

void BM_ReadArticles(benchmark::State& state) {
    prepareList();
    for (auto _ : state) {
        std::size_t n = readFields("art", {"KENNZ", "ART_LEI", "BEZ", "EK_PREISEU", "BESTAND"});
        benchmark::DoNotOptimize(n);
    }
}

// The articles walked in the inventory list's order (group letter and number, kept in memory),
// reading the fields the list reads: the list without its printing, the yardstick of its order.
void BM_ArticlesInGroupOrder(benchmark::State& state) {
    prepareList();
    for (auto _ : state) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\art", ".dbf"), table::OpenMode::Shared);
        std::vector<int> pos;
        for (const char* f : {"KENNZ", "ART_LEI", "BEZ", "EK_PREISEU", "BESTAND"}) pos.push_back(t->fieldPos(f));
        const table::KeptOrder order = t->recordsInKeyOrder("kennz + art_lei");
        std::size_t n = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            t->goToInOrder(order, i);
            for (int p : pos) n += t->get(p).strOr().size() + std::size_t(t->get(p).numOr());
        }
        benchmark::DoNotOptimize(n);
    }
}

void BM_InventoryListPrinted(benchmark::State& state) { timeList(state, "\r", [] { DRARTIN(); }); }

// The inventory list and one read of its articles in turns, each list beside the read just before
// it: the median of those ratios (counter ratio, its quartiles beside it) does not drift with the
// machine's speed as two benchmarks run one after the other do; read_ms and list_ms are the
// median times. Timed on the recording, after one list not counted.
void BM_InventoryListBesideItsRead(benchmark::State& state) {
    prepareList();
    routePrinter(false);
    const auto ready = [] {
        declarePrintState();
        print::printerRoute().recording->clear();
        term::input().postText("\r");
    };
    ready();
    DRARTIN();
    std::vector<double> ratios, reads, lists;
    for (auto _ : state) {
        state.PauseTiming();
        const auto readStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readFields("art", {"KENNZ", "ART_LEI", "BEZ", "EK_PREISEU", "BESTAND"}));
        const std::chrono::duration<double> read = std::chrono::steady_clock::now() - readStart;
        ready();
        state.ResumeTiming();
        const auto listStart = std::chrono::steady_clock::now();
        DRARTIN();
        const std::chrono::duration<double> list = std::chrono::steady_clock::now() - listStart;
        ratios.push_back(list.count() / read.count());
        reads.push_back(read.count() * 1000);
        lists.push_back(list.count() * 1000);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(reads.begin(), reads.end());
    std::sort(lists.begin(), lists.end());
    state.counters["read_ms"] = reads[reads.size() / 2];
    state.counters["list_ms"] = lists[lists.size() / 2];
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["ratio_q1"] = ratios[ratios.size() / 4];
    state.counters["ratio_q3"] = ratios[ratios.size() * 3 / 4];
}
void BM_InventoryListAsPdf(benchmark::State& state) { timeList(state, "\r", [] { DRARTIN(); }, true); }

// The inventory list on the recording and as PDF in turns, each PDF beside the recording just
// before it: the median of those ratios (aim: within three times), not drifting with the
// machine's speed as the separate benchmarks above do. After one run of each not counted.
void BM_InventoryPdfBesideRecording(benchmark::State& state) {
    prepareList();
    // One recording for all runs, cleared before each, as the other benchmarks keep theirs.
    routePrinter(true);
    const print::PrinterRoute pdfRoute = print::printerRoute();
    routePrinter(false);
    const print::PrinterRoute recordingRoute = print::printerRoute();
    const auto run = [&](bool pdf) {
        print::setPrinterRoute(pdf ? pdfRoute : recordingRoute);
        term::input().clear();
        declarePrintState();
        if (pdf) {
            std::filesystem::remove_all(listRoot() / "pdf");
            std::filesystem::create_directories(listRoot() / "pdf");
        } else {
            recordingRoute.recording->clear();
        }
        term::input().postText("\r");
        const auto start = std::chrono::steady_clock::now();
        DRARTIN();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    run(false);
    run(true);
    std::vector<double> ratios, recs, pdfs;
    for (auto _ : state) {
        const double rec = run(false);
        const double pdf = run(true);
        ratios.push_back(pdf / rec);
        recs.push_back(rec * 1000);
        pdfs.push_back(pdf * 1000);
    }
    routePrinter(false);
    std::sort(ratios.begin(), ratios.end());
    std::sort(recs.begin(), recs.end());
    std::sort(pdfs.begin(), pdfs.end());
    state.counters["rec_ms"] = recs[recs.size() / 2];
    state.counters["pdf_ms"] = pdfs[pdfs.size() / 2];
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["ratio_q1"] = ratios[ratios.size() / 4];
    state.counters["ratio_q3"] = ratios[ratios.size() * 3 / 4];
}

// ---- the cash book ----------------------------------------------------------------------------

// The cash book over every entry of the installation (their dates lie within the 3,000 days
// before the benchmarks' day). No day was closed before them: the list asks whether to store the
// day-end balances from an opening balance of 0 and is told "Nur auflisten", so that what is timed
// is the list and its printing, not a thousand day-end records written through to the disk.
std::string cashBookKeys() {
    prepareList();
    const Date from = addDays(bench::benchmarkDay(), -3001), to = addDays(bench::benchmarkDay(), -1);
    const auto typed = [](Date d) {
        std::string s = dtoc(d);
        std::erase(s, '.');
        return s;
    };
    return typed(from) + typed(to) + "N";
}

void BM_ReadCashBook(benchmark::State& state) {
    cashBookKeys();
    for (auto _ : state) {
        std::size_t n = readFields("kbbuch", {"DATUM", "AUFTRNR", "TX", "BELEG", "EINNEU", "AUSGEU"});
        benchmark::DoNotOptimize(n);
    }
}

// On the recording (the printer fed sheet by sheet) the cash book waits for the next sheet before
// every page after the first: Enter typed for each, more than it takes.
void BM_CashBookPrinted(benchmark::State& state) {
    const std::string keys = cashBookKeys() + std::string(std::size_t(bench::largeSizes().cashBook / 10 + 10), '\r');
    timeList(state, keys.c_str(), [] { DRBUCH(); });
}
void BM_CashBookAsPdf(benchmark::State& state) {
    const std::string keys = cashBookKeys();
    timeList(state, keys.c_str(), [] { DRBUCH(); }, true);
}

void BM_ReadCaseTableForOverview(benchmark::State& state) {
    prepareList();
    for (auto _ : state) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared);
        const int nr = t->fieldPos("AUFTRNR"), name = t->fieldPos("NAME"), first = t->fieldPos("VORNAME"),
                  date = t->fieldPos("BEERD_DAT");
        std::size_t n = 0;
        for (t->goTop(); !t->eof(); t->skip())
            n += t->get(name).str().size() + t->get(first).str().size() + std::size_t(t->get(nr).num()) +
                 std::size_t(t->get(date).date().jd);
        benchmark::DoNotOptimize(n);
    }
}

void BM_ShortCaseOverviewPrinted(benchmark::State& state) { timeList(state, "\r", [] { DRBEST(false); }); }
void BM_ShortCaseOverviewAsPdf(benchmark::State& state) { timeList(state, "\r", [] { DRBEST(false); }, true); }

// The order lines walked in file order and in the order of their index by order number (the
// turnover list's order), reading the fields the list reads: the aim is the walk in index order
// within twice the walk in file order.
// After the index cursor wrote its batch over the last one (no key strings made per entry) and
// looked a leaf up in the page cache once for all its entries, a walk's read-ahead block kept
// the records the next block shares with it, and field texts of ASCII bytes were copied whole
// (the earlier build and this one alternately, 8-core machine pinned to four cores, quiet): at
// 20,000 cases (200,000 lines, twelve repetitions, medians, two rounds) file order 10.1-11.2 ms
// and index order 20.4 ms before (1.8-2.0x), 9.8-10.7 ms and 18.1-18.2 ms after (1.7-1.8x); at
// the default sizes (three rounds) 49-52 ms against 99-100 ms before (1.96x), 61-63 ms against
// 90-98 ms after (1.53x). The file-order walk, whose code did not change, came out slower in
// this build at the default sizes only, and as fast as before when both builds ran with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4096 (53.7 and 54.7 ms; index order 100 and 90 ms):
// where the heap puts the record buffers decides it, not the code. What is left of the walk in
// index order is mostly reading: the index file (a third of the table's size) besides the
// records, each copied out of the page cache.
// The lists over the same runs (default sizes, three rounds, before -> after): overview
// 183-191 -> 172-177 ms, its read 30-31 -> 24-26 ms; turnover 695-715 -> 649-674 ms, its read
// 134-147 -> 129-135 ms; inventory 57-58 -> 51-55 ms, its read 5.2-6.0 -> 3.6-3.9 ms. The reads
// gained more than the lists (the field texts are a larger share of them), so the ratios to the
// read hardly move (overview 6.1x -> 7.1x, turnover 5.1x -> 5.1x, inventory 10.8x -> 14.2x): the
// rest is the printing.
void walkOrderLines(benchmark::State& state, bool indexOrder) {
    prepareList();
    for (auto _ : state) {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\auftr", ".dbf"), table::OpenMode::Shared);
        if (indexOrder) t->addIndex(table::resolveTableName("C:\\XOTR\\xaufauf", ".ntx"));
        const int nr = t->fieldPos("AUFTRNR"), rn = t->fieldPos("RN"), amount = t->fieldPos("BETRAGEU");
        std::size_t n = 0;
        for (t->goTop(); !t->eof(); t->skip())
            n += std::size_t(t->get(nr).num()) + t->get(rn).str().size() + std::size_t(t->get(amount).num());
        benchmark::DoNotOptimize(n);
        state.counters["records"] = double(t->lastRec());
    }
}

void BM_OrderLinesInFileOrder(benchmark::State& state) { walkOrderLines(state, false); }
void BM_OrderLinesInIndexOrder(benchmark::State& state) { walkOrderLines(state, true); }

// The printer alone, without a list: 740 pages of 27 rows of six texts each (about the inventory
// list at 20,000 articles), drawn on a presentation space over the recording and over a PDF file.
void drawPages(benchmark::State& state, bool pdf) {
    prepareList();
    const std::filesystem::path file = listRoot() / "pages.pdf";
    auto recording = std::make_shared<print::Recording>();
    std::vector<std::string> texts;
    for (int i = 0; i < 27 * 6; ++i) texts.push_back("Artikel " + std::to_string(100000 + i * 37));
    for (auto _ : state) {
        state.PauseTiming();
        recording->clear();
        print::PdfOptions options;
        options.fileName = file;
        std::unique_ptr<print::Backend> backend =
            pdf ? print::makePdfBackend(options, print::Orientation::Portrait)
                : std::unique_ptr<print::Backend>(std::make_unique<print::RecordingBackend>(recording));
        print::PresentationSpace ps(std::move(backend));
        state.ResumeTiming();
        ps.startDocument("Seiten");
        ps.setFont("10.Courier New");
        for (int page = 0; page < 740; ++page) {
            if (page) ps.newPage();
            for (int row = 0; row < 27; ++row)
                for (int cell = 0; cell < 6; ++cell)
                    ps.drawText({100.0 + cell * 300, 2800.0 - row * 42}, texts[std::size_t(row * 6 + cell)]);
        }
        ps.endDocument();
    }
    if (pdf) state.counters["pdf_bytes"] = double(std::filesystem::file_size(file));
}
void BM_PagesRecorded(benchmark::State& state) { drawPages(state, false); }
void BM_PagesAsPdf(benchmark::State& state) { drawPages(state, true); }
BENCHMARK(BM_PagesRecorded)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PagesAsPdf)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first list of the process runs on the PDF route (its first_ms is the first list as a user
// meets it), the recording's runs after it.
BENCHMARK(BM_ReadCaseTable)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadCaseTableForOverview)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShortCaseOverviewAsPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShortCaseOverviewPrinted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadCasesAndOrderLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TurnoverListPrinted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TurnoverListAsPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadArticles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArticlesInGroupOrder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InventoryListPrinted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InventoryListAsPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InventoryListBesideItsRead)->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(BM_InventoryPdfBesideRecording)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_ReadCashBook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CashBookPrinted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CashBookAsPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SurveyCount)->Unit(benchmark::kMillisecond)->Iterations(5);
// After the survey's table: the lists' installation is the one on drive C: from here on.
BENCHMARK(BM_OrderLinesInFileOrder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OrderLinesInIndexOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each benchmark's time per run and its first_ms for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms, firstMs, pairedRatio;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            std::string name = r.benchmark_name();
            name = name.substr(0, name.find('/'));
            ms[name] = 1000 * r.real_accumulated_time / double(r.iterations);
            if (auto f = r.counters.find("first_ms"); f != r.counters.end()) firstMs[name] = f->second;
            if (auto f = r.counters.find("ratio"); f != r.counters.end()) pairedRatio[name] = f->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // Each list beside one read of its tables, in this run: a later run on the recording, the first
    // list of the process and a later run on the PDF route; the aim is three times the read.
    struct Row {
        const char* list;
        const char* printed;
        const char* pdf;
        const char* read;
    };
    const Row rows[] = {
        {"short case overview", "BM_ShortCaseOverviewPrinted", "BM_ShortCaseOverviewAsPdf", "BM_ReadCaseTableForOverview"},
        {"turnover list", "BM_TurnoverListPrinted", "BM_TurnoverListAsPdf", "BM_ReadCasesAndOrderLines"},
        {"inventory list", "BM_InventoryListPrinted", "BM_InventoryListAsPdf", "BM_ReadArticles"},
        {"cash book", "BM_CashBookPrinted", "BM_CashBookAsPdf", "BM_ReadCashBook"},
    };
    // Milliseconds of each, then the ratios with their aims: the recording within three times the
    // read, the PDF (a later run, and the first list of the process on that route) within three
    // times the recording.
    std::printf("\n%-20s %9s %9s %9s %9s %9s | %8s %8s %8s %8s\n", "list", "read", "recorded", "rec.first", "pdf",
                "pdf first", "rec/read", "pdf/rec", "1st/rec", "pdf/read");
    std::printf("%-20s %9s %9s %9s %9s %9s | %8s %8s %8s %8s\n", "", "ms", "ms", "ms", "ms", "ms", "aim 3", "aim 3",
                "aim 3", "");
    for (const Row& r : rows) {
        const auto get = [](const std::map<std::string, double>& m, const char* name) {
            const auto it = m.find(name);
            return it == m.end() ? 0.0 : it->second;
        };
        const double read = get(rep.ms, r.read), rec = get(rep.ms, r.printed), recFirst = get(rep.firstMs, r.printed),
                     pdf = get(rep.ms, r.pdf), pdfFirst = get(rep.firstMs, r.pdf);
        if (read <= 0 && rec <= 0 && pdf <= 0) continue;  // not run
        const auto cell = [](double v) {
            if (v > 0) std::printf(" %9.1f", v);
            else std::printf(" %9s", "-");
        };
        const auto ratio = [](double a, double b) {
            if (a > 0 && b > 0) std::printf(" %8.2f", a / b);
            else std::printf(" %8s", "-");
        };
        std::printf("%-20s", r.list);
        for (const double v : {read, rec, recFirst, pdf, pdfFirst}) cell(v);
        std::printf(" |");
        ratio(rec, read);
        ratio(pdf, rec);
        ratio(pdfFirst, rec);
        ratio(pdf, read);
        std::printf("\n");
    }
    // The inventory list's order without the printing, beside the same read.
    if (rep.ms.count("BM_ArticlesInGroupOrder") && rep.ms.count("BM_ReadArticles") && rep.ms["BM_ReadArticles"] > 0)
        std::printf("%-22s %10.2f\n", "articles in its order", rep.ms["BM_ArticlesInGroupOrder"] / rep.ms["BM_ReadArticles"]);
    // The inventory list, each run beside the read just before it (median of the runs' ratios).
    if (const auto it = rep.pairedRatio.find("BM_InventoryListBesideItsRead"); it != rep.pairedRatio.end())
        std::printf("%-22s %10.2f   (each list beside the read before it; aim 3, on every run: 2.6)\n",
                    "inventory, paired", it->second);
    // The inventory list as PDF, each run beside a run on the recording just before it.
    if (const auto it = rep.pairedRatio.find("BM_InventoryPdfBesideRecording"); it != rep.pairedRatio.end())
        std::printf("%-22s %10.2f   (each PDF beside the recording before it; aim 3)\n", "inventory pdf/rec, paired",
                    it->second);
    benchmark::Shutdown();
    return 0;
}
