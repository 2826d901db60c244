/*
 * Builds two installations on mapped drives and lets a test switch between them, so both offices
 * of an exchange run in one process. Which office is acting lies only in the settings for data
 * directory, network directory and system number; the table helpers that take a bare name read the
 * data directory at the moment of the call. Prompts and messages go to hooks that record them in
 * the fixture, and alerts are answered from a queue. The free functions run a transfer or merge
 * with their own temporary hooks, and turn conflict logs into lines that can be compared between
 * offices.
 */
#include "exchange/exchange_testhelper.h"

#include <optional>

#include "data/catalogue.h"
#include "data/install.h"
#include "exchange/conflictlog.h"
#include "exchange/merge.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/tracking.h"
#include "exchange/ui.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx::testing {

void ExchangeTest::SetUp() {
    DriveCTest::SetUp();
    std::filesystem::create_directories(driveC() / "head");
    // createInstallation works on whatever C: maps to, so C: points at the head folder for the
    // first installation and at the branch's folder for the second. T: is then mapped to the first
    // one, which lies inside the branch's drive folder.
    os::setDrive('C', driveC() / "head");
    data::createInstallation();
    os::setDrive('C', driveC());
    data::createInstallation();
    os::setDrive('T', driveC() / "head");
    // The branch's own settings record says system 3.
    {
        // C: already means the branch here, so the head office's settings record stays as it was
        // created.
        auto t = table::Table::open(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"), table::OpenMode::Exclusive);
        t->goTop();
        t->put("SYSTEM", Value("3"));
        t->close();
    }
    os::setUserName("anna");
    os::setComputerName("FILIALE-PC");
    settings().nTracking.set(1);
    exchange::ExchangeUi hooks;
    hooks.notice = [this](const std::string& t) { notices.push_back(t); };
    hooks.alert = [this](const std::string& m, const std::vector<std::string>&, const std::string&) {
        alerts.push_back(m);
        // Answers are used up in order: with {2, 1} queued, the first alert returns 2, the second
        // 1 and any later one 0.
        if (alertAnswers.empty()) return 0;
        int a = alertAnswers.front();
        alertAnswers.erase(alertAnswers.begin());
        return a;
    };
    hooks.say = [this](int r, int c, const std::string& t) {
        // Text said at row 5, column 10 is recorded as "5,10:" followed by the text.
        lines.push_back(std::to_string(r) + "," + std::to_string(c) + ":" + t);
    };
    hooks.clear = [] {};
    hooks.waitKey = [this] { ++waits; };
    hooks.tone = [] {};
    ui = std::make_unique<exchange::ExchangeUiScope>(hooks);
    actAsBranch();
}

void ExchangeTest::TearDown() {
    // The hooks capture this fixture, so their scope ends before anything else is taken down.
    ui.reset();
    table::areas().closeAll();
    os::setUserName(std::nullopt);
    os::setComputerName(std::nullopt);
    settings().cDatver.release();
    settings().cSystem.release();
    settings().nTracking.release();
    settings().cNetver.release();
    settings().cOBver.release();
    settings().cLon.release();
    DriveCTest::TearDown();
}

void ExchangeTest::actAsHeadOffice() {
    // Open areas still hold the other office's tables; changing the settings does not move them,
    // so they are closed first.
    table::areas().closeAll();
    settings().cDatver.set("T:\\XOTR\\");
    settings().cNetver.set("T:\\XOTR\\");
    settings().cSystem.set("1");
}

void ExchangeTest::actAsBranch() {
    table::areas().closeAll();
    settings().cDatver.set("C:\\XOTR\\");
    settings().cNetver.set("C:\\XOTR\\");
    settings().cSystem.set("3");
}

// The name is joined to the data directory of the office acting now; a later switch of office
// closes the area and with it the returned table.
table::Table& ExchangeTest::use(int area, const std::string& name) {
    auto& wa = table::areas();
    wa.select(area);
    table::UseOptions opt;
    opt.mode = table::OpenMode::Shared;
    EXPECT_TRUE(wa.use(settings().cDatver.get() + name, opt));
    return *wa.table(area);
}

std::uint32_t ExchangeTest::addRecord(const std::string& name, const std::vector<std::pair<std::string, Value>>& fields) {
    auto t = table::Table::open(table::resolveTableName(settings().cDatver.get() + name, ".dbf"),
                                table::OpenMode::Shared);
    // With the table's index files, as the program appends: they stay in step with the table.
    for (const auto& ix : data::indexesOf(name)) {
        const std::string file = settings().cDatver.get() + ix.file + ".ntx";
        // Only index files that exist are attached, and before the append, so that the new
        // record's keys reach them.
        if (os::exists(file)) t->addIndex(table::resolveTableName(file, ".ntx"));
    }
    t->appendBlank();
    for (const auto& [f, v] : fields) t->put(f, v);
    // The record number is read while the table is still open.
    std::uint32_t rec = t->recNo();
    t->close();
    return rec;
}

void ExchangeTest::saveLikeForm(int area, std::uint32_t rec, const std::vector<std::pair<std::string, Value>>& fields,
                                const std::string& kind) {
    // Taken before any put: the tracking call compares against the old values, which are gone from
    // the record afterwards.
    Value snapshot = SATZGET(area, rec);
    table::Table& t = *table::areas().table(area);
    ASSERT_TRUE(t.lock(rec));
    for (const auto& [f, v] : fields) t.put(f, v);
    t.commit();
    // Runs after the commit but under the record lock, which is released only once the change is
    // tracked.
    TRCKNG(area, rec, snapshot, kind);
    t.unlockAll();
}

std::vector<std::vector<Value>> ExchangeTest::records(const std::string& path) {
    std::vector<std::vector<Value>> out;
    auto t = table::Table::open(table::resolveTableName(path, ".dbf"), table::OpenMode::Shared);
    for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        t->goTo(r);
        // Deleted records are skipped, so a position in the result is no record number: with
        // record 2 of 3 deleted, result[1] is record 3.
        if (t->deleted()) continue;
        std::vector<Value> v;
        for (int i = 1; i <= t->fieldCount(); ++i) v.push_back(t->get(i));
        out.push_back(v);
    }
    return out;
}

std::uint32_t ExchangeTest::recordCount(const std::string& path) {
    auto t = table::Table::open(table::resolveTableName(path, ".dbf"), table::OpenMode::Shared);
    // Counts deleted records too, so it can exceed the size of what records() returns.
    return t->lastRec();
}

Value ExchangeTest::fieldOf(const std::string& path, std::uint32_t rec, const std::string& field) {
    auto t = table::Table::open(table::resolveTableName(path, ".dbf"), table::OpenMode::Shared);
    // Goes by physical record number, as addRecord returns it, and reads the field even if the
    // record is deleted.
    t->goTo(rec);
    return t->get(field);
}

void sendOrderLinesWhole() {
    exchange::ExchangeUi hooks;
    hooks.okCancel = [](const std::string&, const std::string&) { return true; };
    hooks.prompt = [](const std::string&, const std::vector<std::string>&, const std::vector<std::string>&) {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"n", "j", "n"});
    };
    exchange::ExchangeUiScope scope(hooks);
    TTAUSBEST();
    table::areas().closeAll();
}


// The branch's start-up merge of a set fetched from the head office, its own transfer tables
// added to it, as the exchange does.
void fetchAndMerge() {
    // The "x" is only a file name to resolve; its parent path is the OB folder itself.
    std::filesystem::path ob = os::resolvePath("C:\\XOTR\\OB\\x").parent_path();
    std::filesystem::create_directories(ob);
    ASSERT_TRUE(exchange::appendOrCopySet("T:\\XOTR\\", "C:\\XOTR\\OB\\"));
    ASSERT_TRUE(exchange::appendOrCopySet("C:\\XOTR\\", "C:\\XOTR\\OB\\"));
    exchange::StartupServices saved = exchange::startupServices();
    exchange::startupServices().checkRun = [] {};
    exchange::startupServices().reloadSettings = [] {};
    startupMerge("L");
    // The replaced services are global, so they are put back for whatever runs next.
    exchange::startupServices() = saved;
}

// A conflict line without its two user fields (each office names only its own users).
std::string withoutUsers(const std::string& line) {
    const std::vector<std::string> p = exchange::splitFields(line);
    std::string out;
    // Positions count from 0, so the eighth and thirteenth fields drop out. The separator depends
    // on i as well, so an empty first field keeps its place.
    for (std::size_t i = 0; i < p.size(); ++i)
        if (i != 7 && i != 12) out += (out.empty() && i == 0 ? "" : ";") + p[i];
    return out;
}

// The decisions of a conflict log after its heading: of each line the fields up to the value lost
// and its stamp and user; where and when it was decided (which differ by office and moment) are
// left out.
std::vector<std::string> passedOverLines(const std::string& path) {
    auto text = os::readTextFile(path, cp::CodePage::Cp1252);
    // An unreadable log gives the same empty list as one without such lines.
    if (!text) return {};
    std::vector<std::string> out;
    for (const auto& line : exchange::splitLines(*text))
        if (line.starts_with("*;")) out.push_back(exchange::splitFields(line, true).at(8));
    // Unescaping comes after the split, since a semicolon inside the text would otherwise be taken
    // for a separator.
    for (auto& line : out) line = exchange::unescapeLogField(line);
    return out;
}

std::vector<std::string> conflictLines(const std::string& path) {
    auto text = os::readTextFile(path, cp::CodePage::Cp1252);
    if (!text) return {};
    std::vector<std::string> out = exchange::splitLines(*text);
    // The heading is dropped by position, whatever it says.
    if (!out.empty()) out.erase(out.begin());
    // The decisions alone: what an intake passed over stands beside them (table "*").
    std::erase_if(out, [](const std::string& line) { return line.starts_with("*;"); });
    for (auto& line : out) {
        std::size_t fields = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A backslash takes the next character with it, so an escaped semicolon is not counted
            // as a separator.
            if (line[i] == '\\') ++i;
            else if (line[i] == ';' && ++fields == 13) {
                // Cutting at the thirteenth separator keeps fields 0 to 12, the last being the
                // second user field that withoutUsers removes. A line with fewer separators stays
                // whole.
                line.resize(i);
                break;
            }
        }
    }
    return out;
}

}  // namespace qvrx::testing
