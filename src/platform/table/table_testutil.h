// Helpers shared by the table engine's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/core/value.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"

namespace qvrx::table::testing {

namespace fs = std::filesystem;

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("qvrx_tbl_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        sets::setDeletedHidden(false);
        sets::setExclusiveDefault(false);
        sets::setSoftSeek(false);
        // The notices of steps an earlier test's take-ups left unread are no test's of this one.
        WriteStep::takenBack();
    }
    void TearDown() override {
        sets::setDeletedHidden(false);
        fs::remove_all(dir);
    }
    fs::path dir;
};

// Key texts compiled as the expression layer would compile a field name (the table engine's tests
// have no expression layer); returns the compiler it replaces, to be set back.
// A step of this process, committed, that appends a blank record to `log` (a table of `dir`):
// it makes the folder's journals this program's to read. In a thread of its own, whose journal
// goes with it (a killed process forked later makes its own).
inline void ownStepIn(const fs::path& dir, const fs::path& log) {
    std::thread([&] {
        WriteStep own(dir, "Eigener");
        auto l = Table::open(log, OpenMode::Exclusive);
        l->appendBlank();
        l->close();
        own.commit();
    }).join();
}

inline ExpressionCompiler compileKeysAsFieldNames() {
    return setExpressionCompiler([](std::string_view text, TextOrigin) -> Evaluator {
        std::string name(text);
        return [name] { return contextTable()->get(name); };
    });
}

// An index file whose header says that nothing tells what it holds, as a writer killed inside a
// change its header does not journal leaves it: the engine refuses it at open until it is built
// anew (an index merely behind its table is mended at open by a handle that may write).
inline void markIndexUnknown(const fs::path& ntx) {
    std::fstream f(ntx, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1007);
    f.put('\2');
}

// A file's bytes as they stand on the disk (empty for a missing file).
inline std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A key from a field of the context table, as the expression layer would evaluate it.
inline Expr fieldKey(std::string name) {
    return Expr(name, [name] { return contextTable()->get(name); });
}

inline std::string trimmed(const Value& v) {
    std::string s = v.str();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace qvrx::table::testing
