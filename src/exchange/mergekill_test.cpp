// A merge killed before any write step the table engine makes (a process of its own killed there
// through the kill harness: a sample of the steps, every one with QVRX_KILL_ALL=1), then done
// again, ends as the merge
// never killed: the head office's intake of a branch's set and a branch's start-up merge of the
// head office's set, for payments added to one letter, names changed, invoice lines and a case
// deleted. What the offices hold is compared with the unkilled merge's: every row of the tables and
// the conflict log's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/packing.h"
#include "exchange/deletions.h"
#include "exchange/merge.h"
#include "exchange/resume_testhelper.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/syncbatch.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using testing::LineRow;
using testing::PaymentRow;

constexpr int kCaseArea = 1, kLetterArea = 2, kLineArea = 3;

// What an office holds after the merge: every table's rows and the conflict log's lines.
struct Held {
    std::vector<std::vector<std::vector<Value>>> tables;
    std::set<std::string> log;
};

class MergeKillTest : public testing::ResumeOfficesTest {
protected:
    void SetUp() override {
        ResumeOfficesTest::SetUp();
        exchange::keepOpenDeletionsInPacks();
    }
    void TearDown() override {
        data::setOpenDeletions({});
        fs::remove_all(base());
        ResumeOfficesTest::TearDown();
    }
    fs::path base() const { return driveC().parent_path() / (driveC().filename().string() + "-vorher"); }
    static void keep(const std::vector<fs::path>& folders, const fs::path& to) {
        fs::remove_all(to);
        fs::create_directories(to);
        for (std::size_t i = 0; i < folders.size(); ++i)
            fs::copy(folders[i], to / std::to_string(i), fs::copy_options::recursive);
    }
    static void putBack(const std::vector<fs::path>& folders, const fs::path& from) {
        table::areas().closeAll();
        for (std::size_t i = 0; i < folders.size(); ++i) {
            fs::remove_all(folders[i]);
            fs::copy(from / std::to_string(i), folders[i], fs::copy_options::recursive);
        }
    }

    Held heldAt(int office) {
        Held h;
        for (const char* t : {"best", "vv", "vers", "auftr"}) h.tables.push_back(tableAt(office, t));
        // The head office's own transfer tables, which its intake hands the applied triples to
        // for the other offices.
        if (office == 0)
            for (const char* t : {"tbest", "tvbest", "tvers", "tauftr", "tvv"})
                if (heldFile(dataDir(0), std::string(t) + ".dbf")) h.tables.push_back(tableAt(0, t));
        h.log = conflictsAt(office);
        return h;
    }
    // The file of that name in `dir`, whatever the case of its letters.
    static std::optional<fs::path> heldFile(const fs::path& dir, const std::string& name) {
        for (const auto& e : fs::directory_iterator(dir))
            if (upper(e.path().filename().string()) == upper(name)) return e.path();
        return std::nullopt;
    }
    void expectSame(const Held& got, const Held& want, int step) {
        EXPECT_EQ(got.log, want.log) << "beendet vor Schritt " << step;
        ASSERT_EQ(got.tables.size(), want.tables.size());
        for (std::size_t t = 0; t < want.tables.size(); ++t) {
            ASSERT_EQ(got.tables[t].size(), want.tables[t].size()) << "Tabelle " << t << ", beendet vor Schritt " << step;
            for (std::size_t r = 0; r < want.tables[t].size(); ++r)
                for (std::size_t f = 0; f < want.tables[t][r].size(); ++f)
                    EXPECT_TRUE(got.tables[t][r][f].identical(want.tables[t][r][f]))
                        << "Tabelle " << t << " Satz " << r + 1 << " Feld " << f + 1 << ", beendet vor Schritt " << step;
        }
    }

    // `merge` (at `office`) killed before each engine step of a sample in turn (every step with
    // QVRX_KILL_ALL=1), from the files as they stand now, then done again: each ends as the merge
    // never killed. Returns how many engine steps the merge makes; each step of the sample was
    // killed at.
    // `between`, when given, runs after each kill, before the merge is done again (another
    // workstation at work on the killed office), and `after` once that merge is done.
    int killAtEveryStep(int office, const std::function<void()>& merge, const std::function<void()>& between = {},
                        const std::function<void(int)>& after = {}) {
        table::areas().closeAll();
        // The folders the merge writes: the receiving office's, and the head office's exchange
        // folders (under its data directory).
        std::vector<fs::path> folders{dataDir(0)};
        if (office != 0) folders.push_back(dataDir(office));
        keep(folders, base());
        // The disk's own waits are left to the end of the run: what the test keeps is what the
        // files hold, as a killed program leaves them to the system.
        os::DeferredSyncs syncs;
        // The merge never killed, its engine steps counted: the walk tries a sample of them (every
        // step with QVRX_KILL_ALL=1).
        std::vector<std::string> names;
        {
            table::killrun::StepLog counting(table::killrun::Steps::Engine);
            merge();
            names = counting.names();
        }
        const Held unkilled = heldAt(office);
        const int steps = int(names.size());
        int killed = 0;
        const std::vector<int> sample = table::killrun::stepsToTry(
            steps, std::max(1, steps / 25), 10, ::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (int step : sample) {
            putBack(folders, base());
            const std::string& name = names[std::size_t(step - 1)];
            // Killed: a process of its own ended there (the kill harness), the files as they
            // stood at the step. Broken off by an error: in this process, as the merge's own
            // handling of the error left them.
            if (brokenOffByAnError) {
                try {
                    table::killrun::failingAt(step, table::killrun::Steps::Engine, merge);
                } catch (const std::runtime_error&) {
                }
            } else if (!table::killrun::killedBefore(step, table::killrun::Steps::Engine, merge)) {
                ADD_FAILURE() << "nicht beendet vor Schritt " << step << " (" << name << ")";
                break;
            }
            table::areas().closeAll();
            ++killed;
            if (between) {
                between();
                table::areas().closeAll();
            }
            try {
                merge();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "beendet vor Schritt " << step << " (" << name << "), wieder gemischt: " << e.what();
                break;
            }
            if (after) {
                after(step);
                if (::testing::Test::HasFailure()) break;
                continue;
            }
            expectSame(heldAt(office), unkilled, step);
            if (::testing::Test::HasFailure()) break;
        }
        if (!::testing::Test::HasFailure()) EXPECT_EQ(killed, int(sample.size())) << "von " << steps << " Schritten";
        // The offices left as the merge never killed leaves them, for what the test does next: the
        // copies put back above gave the folders new identities (the head office's marks of its
        // pickup folders then name other folders), which a kill never does.
        putBack(folders, base());
        merge();
        table::areas().closeAll();
        return steps;
    }

    // The step's error is not a kill: the program goes on and the merge is done again.
    bool brokenOffByAnError = false;

    void intakeAtHead(int branch) { headIntake(branch); }
    void startAt(int branch) { nextStart(branch); }
    // The head office's set fetched by `branch`, its merge waiting for the next start.
    void fetchAt(int branch) {
        actAs(branch);
        ASSERT_EQ(startupExchange("O"), "L");
        table::areas().closeAll();
    }
    // The branch's set handed over to the head office.
    void handOverFrom(int branch) {
        actAs(branch);
        ASSERT_EQ(startupExchange("O"), "L");
        nextStart(branch);
    }

    // `count` payments of 0.01 posted on the first letter at branch DU and handed over.
    void paymentsHandedOver(int count) {
        actAs(1);
        setClock(1);
        postPayments(std::vector<PaymentRow>(std::size_t(count), PaymentRow{0, 0.01, 0.0, ""}));
        handOverFrom(1);
    }
    // The head office's letters, opened as another workstation opens them.
    std::unique_ptr<table::Table> headLetters() {
        actAs(0);
        return table::Table::open(*heldFile(dataDir(0), "vv.dbf"), table::OpenMode::Shared);
    }

    void deleteCase(int office) {
        actAs(office);
        table::Table& cases = use(kCaseArea, "best");
        use(kLetterArea, "vv");
        use(kLineArea, "auftr");
        std::uint32_t rec = 0;
        for (std::uint32_t r = 1; r <= cases.lastRec() && !rec; ++r) {
            cases.goTo(r);
            if (!cases.deleted() && cases.get("AUFTRNR").numOr(0) == testing::kLineOrder) rec = r;
        }
        ASSERT_NE(rec, 0u);
        deleteCaseRows(testing::kLineOrder, kLetterArea, kLineArea);
        markAndDeleteCase(kCaseArea, rec);
        table::areas().closeAll();
    }
};

// The head office's intake killed before any step and done again adds each payment once.
TEST_F(MergeKillTest, PaymentsAddedToALetterAreCountedOnceWhereverTheIntakeWasKilled) {
    const double before = numberAt(1, "vv", 0, "BEZ_BETRAG");
    paymentsHandedOver(60);
    EXPECT_GT(killAtEveryStep(0, [&] { intakeAtHead(1); }), 60);
    // Added once each: the sum computed apart from the merge.
    EXPECT_EQ(str(numberAt(0, "vv", 0, "BEZ_BETRAG"), 12, 2), str(before + 60 * 0.01, 12, 2));
}

// The same payments reach branch DU through the head office's set: its start-up merge killed
// before any step and done again adds each once.
TEST_F(MergeKillTest, PaymentsAddedToALetterAreCountedOnceWhereverTheStartUpMergeWasKilled) {
    const double before = numberAt(2, "vv", 0, "BEZ_BETRAG");
    paymentsHandedOver(60);
    intakeAtHead(1);
    distribute();
    fetchAt(2);
    EXPECT_GT(killAtEveryStep(2, [&] { startAt(2); }), 60);
    EXPECT_EQ(str(numberAt(2, "vv", 0, "BEZ_BETRAG"), 12, 2), str(before + 60 * 0.01, 12, 2));
}

// An error at any engine step of the intake (a full disk, a file that cannot be written) breaks it
// off; the program goes on, and the intake done again adds each payment once: the step broken off
// is put back whole, never kept half with its stamps.
TEST_F(MergeKillTest, PaymentsAreCountedOnceWhereverAnErrorBrokeTheIntakeOff) {
    const double before = numberAt(1, "vv", 0, "BEZ_BETRAG");
    paymentsHandedOver(12);
    brokenOffByAnError = true;
    EXPECT_GT(killAtEveryStep(0, [&] { intakeAtHead(1); }), 12);
    EXPECT_EQ(str(numberAt(0, "vv", 0, "BEZ_BETRAG"), 12, 2), str(before + 12 * 0.01, 12, 2));
}

// Another workstation of the head office opens the letters after the intake was killed and
// before it is done again: it reads the letters as the last whole step left them, and what it
// writes then stands after the intake done again (the half step is put back when the table is
// opened, not later over the workstation's write).
TEST_F(MergeKillTest, AWorkstationAtWorkAfterTheKillReadsNoHalfStepAndKeepsWhatItWrites) {
    const double before = numberAt(1, "vv", 0, "BEZ_BETRAG");
    paymentsHandedOver(12);
    const fs::path letterFile = *heldFile(dataDir(0), "vv.dbf");
    const auto bytesOf = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    int halfSteps = 0;
    const auto workstation = [&] {
        // A kill that left the letters half changed: the open puts them back.
        const std::string asKilled = bytesOf(letterFile);
        auto letters = headLetters();
        ASSERT_TRUE(letters);
        if (bytesOf(letterFile) != asKilled) ++halfSteps;
        // The letter the payments go to.
        const std::uint32_t rec = 1;
        ASSERT_TRUE(letters->lock(rec));
        letters->goTo(rec);
        letters->put("ANL3", Value(std::string("Kopie Urkunde")));
        letters->commit();
        letters->unlock(rec);
    };
    const auto kept = [&](int step) {
        auto letters = headLetters();
        ASSERT_TRUE(letters);
        letters->goTo(1);
        std::string anl3 = letters->get("ANL3").strOr();
        anl3.erase(anl3.find_last_not_of(' ') + 1);
        EXPECT_EQ(anl3, "Kopie Urkunde") << "beendet vor Schritt " << step;
        letters.reset();
        // Each payment added once: the sum computed apart from the merge.
        EXPECT_EQ(str(numberAt(0, "vv", 0, "BEZ_BETRAG"), 12, 2), str(before + 12 * 0.01, 12, 2))
            << "beendet vor Schritt " << step;
    };
    EXPECT_GT(killAtEveryStep(0, [&] { intakeAtHead(1); }, workstation, kept), 12);
    // The kills met letters half changed, which the workstation's open put back.
    EXPECT_GT(halfSteps, 0);
}

// Names changed at two offices beside each other (the head office's loss logged at the intake):
// the intake and then the start-up merge, each killed at every step, end as never killed.
TEST_F(MergeKillTest, NamesChangedAtTwoOfficesEndAsTheMergeNeverKilled) {
    actAs(0);
    setClock(1);
    caseSave(0, "NAME", "Hauptbüro");
    actAs(1);
    for (int i = 0; i < 4; ++i) {
        setClock(2 + i);
        caseSave(0, "NAME", "Filiale " + std::to_string(i));
        caseSave(1, "NAME", "Zweiter " + std::to_string(i));
    }
    handOverFrom(1);
    EXPECT_GT(killAtEveryStep(0, [&] { intakeAtHead(1); }), 5);
    EXPECT_FALSE(conflictsAt(0).empty());
    if (HasFailure()) return;
    distribute();
    fetchAt(2);
    EXPECT_GT(killAtEveryStep(2, [&] { startAt(2); }), 5);
}

// Invoice lines saved twice: the same.
TEST_F(MergeKillTest, InvoiceLinesEndAsTheMergeNeverKilled) {
    actAs(1);
    setClock(1);
    invoiceSave({{"Sarg", 900}, {"Urne", 300}}, {{"Grab", 500}}, {{"Blumen", 80}});
    setClock(2);
    invoiceSave({{"Sarg", 950}}, {{"Grab", 500}, {"Stein", 700}}, {});
    handOverFrom(1);
    EXPECT_GT(killAtEveryStep(0, [&] { intakeAtHead(1); }), 5);
    if (HasFailure()) return;
    distribute();
    fetchAt(2);
    EXPECT_GT(killAtEveryStep(2, [&] { startAt(2); }), 5);
}

// A case deleted with its letters and lines: the same.
TEST_F(MergeKillTest, ACaseDeletedEndsAsTheMergeNeverKilled) {
    deleteCase(1);
    handOverFrom(1);
    EXPECT_GT(killAtEveryStep(0, [&] { intakeAtHead(1); }), 5);
    if (HasFailure()) return;
    distribute();
    fetchAt(2);
    EXPECT_GT(killAtEveryStep(2, [&] { startAt(2); }), 5);
}

}  // namespace
}  // namespace qvrx
