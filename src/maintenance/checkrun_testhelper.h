// The check run's test fixture: an installation with cases, letters, lines and contracts, some
// marked or deleted, and the file helpers of its tests (checkrun_test.cpp, the kills of
// checkrun_killed_test.cpp).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/packing.h"
#include "exchange/merge.h"
#include "maintenance/maintenance_testhelper.h"
#include "platform/core/dates.h"
#include "platform/os/files.h"
#include "platform/table/table.h"

namespace qvrx {
namespace {

// Each test gets its own tables written by SetUp, mostly entered out of sort order so that a run
// which sorts has something to move. names() and count() then read a table back by record number,
// without an index.
class CheckRunTest : public testing::MaintenanceTest {
protected:
    using V = Value;
    void SetUp() override {
        MaintenanceTest::SetUp();
        // The packs keep what the exchange's rule keeps, as where the program starts.
        exchange::keepOpenDeletionsInPacks();
        install();
        // Two rows share NAME "Zweig" and differ only in VORNAME. 250001 has "#" at the head of
        // both NAME and ANSP_NAME, 12 only in NAME, so a test can tell a check of one field from a
        // check of both.
        add("best", {
                        {{"AUFTRNR", V(7.0)}, {"NAME", V("Zweig")}, {"VORNAME", V("Anna")}, {"ANSP_NAME", V("Maier")}, {"STERN", V("3")}},
                        {{"AUFTRNR", V(250001.0)}, {"NAME", V("#")}, {"ANSP_NAME", V("#Alt")}, {"STERN", V("*")}},
                        {{"AUFTRNR", V(12.0)}, {"NAME", V("#Bleibt")}, {"ANSP_NAME", V("Müller")}},
                        {{"AUFTRNR", V(13.0)}, {"NAME", V("Gelöscht")}, {"*", V()}},
                        {{"AUFTRNR", V(14.0)}, {"NAME", V("Adler")}, {"ANSP_NAME", V("Zorn")}, {"STRASSE", V("Weg 1")}},
                        {{"AUFTRNR", V(15.0)}, {"NAME", V("Zweig")}, {"VORNAME", V("Bert")}, {"STERN", V("1")}},
                    });
        // The BB values sort differently as text and as numbers: " 3", "02", "1" as text, but 1,
        // 2, 3 by value.
        add("vv", {
                      {{"AUFTRNR", V(7.0)}, {"KENNZAB", V("#")}, {"BB", V("1")}},
                      {{"AUFTRNR", V(7.0)}, {"KENNZAB", V(" ")}, {"BB", V(" 3")}},
                      {{"AUFTRNR", V(7.0)}, {"KENNZAB", V("")}, {"BB", V("02")}},
                  });
        // Ordered by AUFTRNR and then RN, these records come out as 3, 2, 1, the reverse of their
        // entry.
        add("auftr", {
                         {{"AUFTRNR", V(7.0)}, {"RN", V("2")}, {"KENNZ", V("A")}, {"ZEILE", V("01")}},
                         {{"AUFTRNR", V(7.0)}, {"RN", V("1")}, {"KENNZ", V("B")}, {"ZEILE", V("02")}},
                         {{"AUFTRNR", V(3.0)}, {"RN", V("1")}, {"KENNZ", V("A")}, {"ZEILE", V("01")}},
                     });
        add("arb", {{{"TEXT11", V("Rechner-2")}}, {{"TEXT12", V("Rechner-3")}}});
        add("term", {
                        {{"DATUM", V(makeDate(2024, 12, 1))}, {"BERATER", V("B")}},
                        {{"DATUM", V(makeDate(2024, 2, 9))}, {"BERATER", V("A")}},
                    });
        // By value the order is 3, 7, 20; compared as unpadded text, "20" would come before "3".
        add("serie", {{{"ZEILE", V(20.0)}}, {{"ZEILE", V(3.0)}}, {{"ZEILE", V(7.0)}, {"*", V()}}});
        // 900001 has a matching row in vvv below, 900002 has none.
        add("vbest", {
                         {{"AUFTRNR", V(900001.0)}, {"NAME", V("#x")}, {"ANSP_NAME", V("#y")}, {"STERN", V("2")}},
                         {{"AUFTRNR", V(900002.0)}, {"NAME", V("Vorsorge")}},
                     });
        add("vvv", {{{"AUFTRNR", V(900001.0)}}});
    }
    // The open deletions are emptied before the base fixture goes down, so that none carry over
    // into the next test of the same process.
    void TearDown() override {
        data::setOpenDeletions({});
        MaintenanceTest::TearDown();
    }

    std::vector<std::string> names(const std::string& table) {
        auto t = open(table, table::OpenMode::Shared);
        std::vector<std::string> out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            std::string n = t->get("NAME").str();
            // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the
            // result is an empty string.
            out.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
        }
        return out;
    }
    // The opened table is a temporary that lives until the return expression ends, so lastRec is
    // read before it is released.
    std::uint32_t count(const std::string& table) { return open(table, table::OpenMode::Shared)->lastRec(); }
};

// Removes every file of a table (table, memo, index files named after it).
inline void removeTableFiles(const std::filesystem::path& dir, const std::string& name) {
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        // Only the directory entry is folded; `name` is compared as passed and must already be in
        // folded form.
        const std::string n = os::foldNameCase(e.path().filename().string());
        // Whole names are compared, so removing "best" leaves "vbest.dbf" in place.
        if (n == name + ".dbf" || n == name + ".dbt") std::filesystem::remove(e.path());
    }
}

inline std::string fileBytes(const std::filesystem::path& p) {
    // Binary mode keeps the bytes as stored; text mode on Windows would change line ends. A file
    // that cannot be opened yields an empty string, the same as an empty file.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace
}  // namespace qvrx
