/*
 * Fills a fresh installation with generated records whose values are computed from a running
 * number, so equal sizes give equal data. The sizes come from the environment; each table is then
 * opened exclusively, appended to in the chosen write order and closed before the next one. The
 * catalogue indexes are built last, over the finished tables. Case numbers run from 1 to the
 * number of cases, and the order lines, letters and cash-book entries refer back to them.
 */
#include "large_installation.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/install.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::bench {

namespace {

std::unique_ptr<table::Table> openExclusive(const char* name) {
    return table::Table::open(table::resolveTableName(std::string("C:\\XOTR\\") + name, ".dbf"),
                              table::OpenMode::Exclusive);
}

// The numbers 1..n in the order the records are written: ascending, or shuffled with a fixed seed.
std::vector<int> writeOrder(int n, bool shuffled) {
    // A negative count becomes an empty order, so the loops over it write nothing.
    std::vector<int> order(std::size_t(std::max(n, 0)));
    std::iota(order.begin(), order.end(), 1);
    // The seed is n itself, so tables of the same size are shuffled into the same order.
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(std::uint32_t(n)));
    return order;
}

}  // namespace

LargeSizes largeSizes() {
    LargeSizes s;
    // At least one case, because makeLargeInstallation takes remainders by this number and zero
    // would divide by zero.
    s.cases = std::max(1, sizeFromEnvironment("QVRX_BENCH_CASES", 100000));
    s.letters = s.cases;
    s.cashBook = s.cases;
    // The lower bound matters for small runs: 4 cases / 5 is 0 and becomes 1.
    s.pastAppointments = std::max(1, s.cases / 5);
    s.addresses = std::max(1, s.cases / 100);
    s.articles = std::max(1, sizeFromEnvironment("QVRX_BENCH_ARTICLES", 20000));
    s.shuffled = sizeFromEnvironment("QVRX_BENCH_SHUFFLED", 0) != 0;
    return s;
}

Date benchmarkDay() { return makeDate(2026, 3, 17); }

// Expects s.cases to be at least 1 whenever letters or cash-book entries are to be written.
void makeLargeInstallation(const std::filesystem::path& dir, const LargeSizes& s) {
    installOnDriveC(dir);
    const Date day = benchmarkDay();
    {
        auto t = openExclusive("best");
        for (const int i : writeOrder(s.cases, s.shuffled)) {
            t->appendBlank();
            t->put("AUFTRNR", Value(double(i)));
            t->put("NAME", Value("Name" + std::to_string(i)));
            t->put("VORNAME", Value("Vorname" + std::to_string(i % 100)));
            t->put("BERATER", Value(std::to_string(i % 9)));
            // The month stays within 1 to 12 and the day within 1 to 28, so the date exists in
            // every month.
            t->put("BEERD_DAT", Value(makeDate(2024, 1 + i % 12, 1 + i % 28)));
        }
        t->close();
    }
    {
        // Eight cases worked at once: their lines mixed within eighty records.
        static const char* const codes[] = {"g1", "g2", "g3", "gb", "gh", "", "g1", "g4", "", "g0"};
        auto t = openExclusive("auftr");
        // Rounded up so that a last, smaller group is kept: 20 cases give 27 / 8 = 3 groups, the
        // third covering cases 17 to 20. Shuffling moves whole groups and leaves the mixture
        // inside each one as it is.
        for (const int group : writeOrder((s.cases + 7) / 8, s.shuffled)) {
            const int first = 1 + (group - 1) * 8;
            const int last = std::min(s.cases, first + 7);
            for (int z = 1; z <= s.linesPerCase; ++z)
                for (int i = first; i <= last; ++i) {
                    t->appendBlank();
                    t->put("AUFTRNR", Value(double(i)));
                    t->put("RN", Value(std::to_string(z % 4)));
                    t->put("KENNZ", Value(z % 2 ? "1" : "2"));
                    t->put("ZEILE", Value(std::to_string(z)));
                    t->put("NEU", Value(std::string(codes[(z - 1) % 10])));
                    t->put("BETRAGEU", Value(10.0 * z + (i % 100) / 100.0));
                    t->put("BEZEICHF1", Value("Position " + std::to_string(z)));
                }
        }
        t->close();
    }
    {
        auto t = openExclusive("vv");
        for (const int i : writeOrder(s.letters, s.shuffled)) {
            t->appendBlank();
            // Letters beyond the number of cases start again at case 1.
            t->put("AUFTRNR", Value(double(1 + (i - 1) % s.cases)));
            t->put("BB", Value("01"));
            t->put("BEZ_BETREU", Value(double(i % 700)));
        }
        t->close();
    }
    {
        auto t = openExclusive("kbbuch");
        for (const int i : writeOrder(s.cashBook, s.shuffled)) {
            t->appendBlank();
            // The remainder runs from 0 to 2997 in steps of 3, so the entries fall 1 to 2998 days
            // before the benchmarks' day.
            t->put("DATUM", Value(addDays(day, -1 - (i * 3) % 3000)));
            // Odd entries fill EINNEU and even ones AUSGEU, so an entry has an amount on one side
            // only.
            t->put(i % 2 ? "EINNEU" : "AUSGEU", Value(double(i % 900) + 0.5));
            t->put("AUFTRNR", Value(std::to_string(1 + i % s.cases)));
            t->put("TXNR", Value(std::to_string(i % 20)));
            t->put("TX", Value("Buchung " + std::to_string(i)));
        }
        t->close();
    }
    {
        auto t = openExclusive("term");
        for (const int i : writeOrder(s.pastAppointments, s.shuffled)) {
            t->appendBlank();
            // The extra day keeps even a remainder of 0 before the benchmarks' day.
            t->put("DATUM", Value(addDays(day, -1 - i % 3650)));
            t->put("TX", Value("Termin " + std::to_string(i)));
            t->put("BERATER", Value(std::to_string(i % 9)));
        }
        t->close();
    }
    {
        auto t = openExclusive("vers");
        for (const int i : writeOrder(s.addresses, s.shuffled)) {
            t->appendBlank();
            t->put("VERSKZ", Value("V" + std::to_string(10000 + i)));
            t->put("NAME1", Value("Versicherung " + std::to_string(i)));
            t->put("STRASSE", Value("Hauptstr. " + std::to_string(i % 200)));
            t->put("PLZ_ORT", Value(std::to_string(10000 + i % 89999) + " Ort"));
        }
        t->close();
    }
    {
        auto t = openExclusive("art");
        for (const int i : writeOrder(s.articles, s.shuffled)) {
            t->appendBlank();
            // Starting above 100000 keeps the numbers at six digits, so their text order matches
            // their numeric order.
            t->put("ART_LEI", Value(std::to_string(100000 + i)));
            t->put("KENNZ", Value(std::string(1, char('A' + i % 5))));
            t->put("BEZ", Value("Artikel " + std::to_string(i)));
            t->put("EK_PREISEU", Value(double(i % 500)));
            t->put("BESTAND", Value(double(i % 30)));
        }
        t->close();
    }
    data::createCatalogueIndexes();
}

}  // namespace qvrx::bench
