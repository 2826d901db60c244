/*
 * Gives maintenance tests a scripted surrounding and an independent check of index files. SetUp
 * installs question and message handlers that TearDown clears again, and install supplies the
 * tables that open and add then reach by short name. checkIndex first works out the wanted key
 * order from the table alone, and only then attaches the index and walks it, so the two lists come
 * from separate paths.
 */
#include "maintenance/maintenance_testhelper.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "data/install.h"
#include "data/opener.h"
#include "maintenance/common.h"
#include "platform/core/clock.h"
#include "platform/core/collation.h"
#include "platform/core/dates.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/table/expression.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"

namespace qvrx::testing {

void MaintenanceTest::SetUp() {
    DriveCTest::SetUp();
    // Deleted records have to stay visible: checkIndex reaches them by number in its scan, and an
    // index walk that hid them would come out shorter and be reported as a difference.
    table::sets::setDeletedHidden(false);
    table::sets::setExclusiveDefault(false);
    term::console().reset();
    term::input().clear();
    // An unexpected question fails the test, and the exception keeps the routine from going on
    // with a made-up answer.
    setYesNoQuestion([](const std::string& title, const std::string& text) -> bool {
        ADD_FAILURE() << "unexpected question: " << title << " / " << text;
        throw std::runtime_error("unexpected question");
    });
    maintenance::setMessageHook([this](const std::string& text) {
        messages.push_back(text);
        // Only the screen behind the latest message is kept, while the texts accumulate.
        screenAtMessage.clear();
        for (int r = 0; r < 25; ++r) screenAtMessage.push_back(term::console().screen().rowText(r));
    });
}

void MaintenanceTest::TearDown() {
    table::areas().closeAll();
    table::sets::setExclusiveDefault(false);
    maintenance::setMessageHook({});
    setYesNoQuestion({});
    term::input().clear();
    DriveCTest::TearDown();
}

void MaintenanceTest::install() {
    data::createInstallation();
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    os::setDefaultDirectory("C:\\XOTR\\");
}

std::unique_ptr<table::Table> MaintenanceTest::open(const std::string& name, table::OpenMode mode) {
    auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\" + name, ".dbf"), mode);
    // A null result becomes an exception, so callers can use the pointer without testing it.
    if (!t) throw std::runtime_error("cannot open " + name);
    return t;
}

void MaintenanceTest::add(const std::string& name, const std::vector<std::map<std::string, Value>>& records) {
    auto t = open(name);
    for (const auto& r : records) {
        t->appendBlank();
        for (const auto& [f, v] : r) {
            // The entry "*" marks the record deleted and its value is ignored. The map sorts it
            // before names that begin with a letter, so the mark is set first and the fields are
            // filled afterwards.
            if (f == "*") {
                t->deleteRecord();
                continue;
            }
            t->put(f, v);
        }
    }
    t->close();
}

void MaintenanceTest::create(const std::string& name, const table::Structure& s) {
    table::Table::create(table::resolveTableName("C:\\XOTR\\" + name, ".dbf"), s);
}

std::string checkIndex(const std::filesystem::path& tableFile, const std::filesystem::path& indexFile,
                       const std::string& keyText, bool descending) {
    auto t = table::Table::open(tableFile, table::OpenMode::Shared);
    if (!t) return "table busy";
    // A sorted scan of the table in record order.
    struct K {
        bool num = false;
        double n = 0;
        std::string s;
        bool operator==(const K&) const = default;
    };
    auto asKey = [](const Value& v) {
        K k;
        if (v.isNumber()) {
            k.num = true;
            k.n = v.num();
        } else {
            k.s = v.strOr("?");
        }
        return k;
    };
    std::vector<K> expected;
    {
        auto key = table::compileExpression(keyText);
        table::EvalContext ctx(t.get());
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            expected.push_back(asKey(key()));
        }
    }
    // Ties keep record order in both directions, since c is 0 either way. Descending, the keys 3,
    // 7, 5 become 7, 5, 3.
    std::stable_sort(expected.begin(), expected.end(), [&](const K& a, const K& b) {
        const int c = a.num ? (a.n < b.n ? -1 : a.n > b.n ? 1 : 0) : collation::compare(a.s, b.s);
        return descending ? c > 0 : c < 0;
    });
    // The walk along the index.
    t->addIndex(indexFile);
    // The key text is compared literally, so an index on name is refused where Upper(name) is
    // wanted, even if both would sort these records alike.
    if (t->orderKey() != keyText) return "stored key '" + t->orderKey() + "', wanted '" + keyText + "'";
    if (t->orderDescending() != descending) return "wrong direction";
    std::vector<K> walked;
    std::vector<std::uint32_t> recnos;
    auto key = table::compileExpression(keyText);
    for (t->goTop(); !t->eof(); t->skip()) {
        table::EvalContext ctx(t.get());
        walked.push_back(asKey(key()));
        recnos.push_back(t->recNo());
    }
    // Sorting brings a repeated record number next to its twin. A record left out is caught by the
    // comparison below, as the walk is then shorter than the expected list.
    std::sort(recnos.begin(), recnos.end());
    if (std::adjacent_find(recnos.begin(), recnos.end()) != recnos.end()) return "a record twice";
    if (walked != expected) {
        std::string s = "order differs:";
        for (auto& w : walked) s += " [" + (w.num ? std::to_string(w.n) : w.s) + "]";
        s += " wanted";
        for (auto& w : expected) s += " [" + (w.num ? std::to_string(w.n) : w.s) + "]";
        return s;
    }
    return {};
}

}  // namespace qvrx::testing
