// A large installation for the list, start and letter benchmarks: a fresh installation on drive
// C: filled with an office's years of work, its catalogue indexes built.
//
//   best     cases                    QVRX_BENCH_CASES (default 100,000)
//   auftr    order lines              ten per case (1,000,000)
//   vv       insurance letters        one per case (100,000)
//   kbbuch   cash-book entries        one per case (100,000)
//   term     past appointments        one per five cases (20,000), all before the benchmarks' day
//   vers     insurer addresses        one per hundred cases (1,000)
//   art      articles                 QVRX_BENCH_ARTICLES (default 20,000)
//
// The order lines of a case are written as an office writes them: several cases are worked at
// once, so the lines of eight neighbouring cases lie mixed within eighty records of the file.
// Set QVRX_BENCH_CASES=10000 (or smaller) for a quick run. With QVRX_BENCH_SHUFFLED=1 every table
// is written in a shuffled order of its records (a fixed seed): the keys of every index then lie
// scattered in the file, as in an installation whose records came in over years, so every list
// benchmark can be run on both layouts.
#pragma once

#include <filesystem>

#include "platform/core/dates.h"

namespace qvrx::bench {

struct LargeSizes {
    int cases = 100000;
    int linesPerCase = 10;
    int letters = 100000;
    int cashBook = 100000;
    int pastAppointments = 20000;
    int addresses = 1000;
    int articles = 20000;
    bool shuffled = false;  // records written in a shuffled order
};

// The sizes from the environment (above).
LargeSizes largeSizes();

// The day the benchmarks run on (the fake clock's date): every generated appointment lies
// before it.
Date benchmarkDay();

// Makes the installation in dir/c (drive C:, data directory C:\XOTR\) with `sizes`, the
// catalogue's index files built over the filled tables.
void makeLargeInstallation(const std::filesystem::path& dir, const LargeSizes& sizes);

}  // namespace qvrx::bench
