// Fuzz target: opening and walking DBF, DBT and NTX files of any content must give run-time
// errors, never a crash or a hang.
//
// Input: three parts separated by the four bytes "\xFF\x00\xFFQ": table, memo file, index.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/table/table.h"

using namespace qvrx;
using namespace qvrx::table;
namespace fs = std::filesystem;

namespace {

// Truncation matters because the same three names are reused for each input; without it, a shorter
// part would keep the tail of the one before.
void writeFile(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
}

// The step limits end the walk even where damaged links lead round in a circle and neither eof nor
// bof is reached.
void walk(Table& t) {
    int steps = 0;
    for (t.goTop(); !t.eof() && steps < 5000; t.skip(), ++steps)
        for (int i = 1; i <= t.fieldCount(); ++i) (void)t.get(i);
    t.goBottom();
    for (steps = 0; !t.bof() && steps < 200; t.skip(-1), ++steps) (void)t.get(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Set up once per process; the process id in the name keeps fuzzers running in parallel from
    // overwriting each other's files.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("qvrx_table_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    // The length is given because the separator holds a zero byte, at which a plain literal would
    // end after one byte.
    const std::string_view sep("\xFF\x00\xFFQ", 4);
    for (int i = 0; i < 3; ++i) {
        // The last part takes all that is left, further separators included. With one separator,
        // "A<sep>B" gives "A", "B" and an empty index.
        auto pos = i < 2 ? in.find(sep) : std::string_view::npos;
        parts[i] = in.substr(0, pos);
        in = pos == std::string_view::npos ? std::string_view() : in.substr(pos + sep.size());
    }
    writeFile(dir / "f.dbf", parts[0]);
    writeFile(dir / "f.dbt", parts[1]);
    writeFile(dir / "f.ntx", parts[2]);
    // Only RuntimeError counts as a proper answer; any other exception escapes and ends the run as
    // a finding.
    try {
        auto t = Table::open(dir / "f.dbf", OpenMode::Exclusive, true);
        if (!t) return 0;
        walk(*t);
        try {
            // With the key supplied here, addIndex doesn't compile the key text stored in the
            // file, though a stored condition is still compiled. Once accepted, the index becomes
            // the controlling order, so the second walk goes through its pages.
            t->addIndex(dir / "f.ntx", [&t] { return t->get(1); });
            walk(*t);
            (void)t->verifyIndexes();
            t->seek(t->get(1));
            t->seek(Value("A"), true);
        } catch (const RuntimeError&) {
        }
    } catch (const RuntimeError&) {
    }
    return 0;
}
