// Two offices converge: the head office and a branch change the same cases, insurance letters
// and addresses through the tracked saves, at random moments, and exchange in random order
// (the head office's intake first or the branch's start-up merge first, sometimes done twice as
// after a merge that was broken off). A plain model beside the real tables says what each
// office must hold after every save and what both must hold after every exchange: a field
// changed at one office takes that office's value, a field changed at both the later change's
// (the head office's at the same second), and every losing value stands in both conflict logs.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "data/modelrun_testhelper.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/merge.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

// ---- The tracked records and fields the steps change -------------------------------------------

struct TrackedTable {
    const char* name;
    int area;                          // the work area its saves record from
    std::vector<const char*> fields;   // the fields the steps change
    std::vector<std::vector<std::pair<std::string, Value>>> keys;  // the key fields of each record
    const char* logName;               // table name in the conflict log
};

const std::vector<TrackedTable>& trackedTables() {
    static const std::vector<TrackedTable> t = {
        {"best", 1, {"NAME", "VORNAME", "BERUF"},
         {{{"AUFTRNR", Value(123456)}}, {{"AUFTRNR", Value(234567)}}}, "best"},
        {"vv", 2, {"NAME1", "STRASSE"},
         {{{"AUFTRNR", Value(123456)}, {"BB", Value("01")}}, {{"AUFTRNR", Value(234567)}, {"BB", Value("01")}}}, "vv"},
        {"vers", 5, {"NAME1", "TEL"}, {{{"VERSKZ", Value("AOK01")}}, {{"VERSKZ", Value("BEK02")}}}, "vers"},
    };
    return t;
}

const std::vector<std::string>& valuePool() {
    static const std::vector<std::string> v = {"Alt", "Abel", "Berg", "Cramer", ""};
    return v;
}

constexpr int kHead = 0, kBranch = 1;
const char* officeName(int o) { return o == kHead ? "Hauptbüro" : "Filiale"; }

// ---- Steps --------------------------------------------------------------------------------------

struct Step {
    enum Kind { Save, Exchange } kind = Save;
    // Save: the office saves one record with one field changed, `later` seconds after its last save.
    int office = kHead, table = 0, record = 0, field = 0, later = 0;
    std::string value;
    // Exchange: who goes first, and whether the branch's merge is done a second time.
    bool headFirst = true, mergedTwice = false;
};

std::string describe(const Step& s) {
    std::ostringstream out;
    if (s.kind == Step::Save) {
        const TrackedTable& t = trackedTables()[std::size_t(s.table)];
        out << officeName(s.office) << ", " << s.later << " s später: " << t.name << " Satz " << s.record + 1 << " "
            << t.fields[std::size_t(s.field)] << " := \"" << s.value << "\"";
    } else {
        out << "Austausch, " << (s.headFirst ? "Hauptbüro übernimmt zuerst" : "Filiale mischt zuerst")
            << (s.mergedTwice ? ", Mischen der Filiale zweimal" : "");
    }
    return out.str();
}

std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count) {
    std::vector<Step> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        if (rnd.chance(15) || i + 1 == count) {
            s.kind = Step::Exchange;
            s.headFirst = rnd.chance(50);
            s.mergedTwice = rnd.chance(25);
        } else {
            s.office = rnd.below(2);
            s.table = rnd.below(int(trackedTables().size()));
            s.record = rnd.below(2);
            s.field = rnd.below(int(trackedTables()[std::size_t(s.table)].fields.size()));
            s.later = rnd.chance(30) ? 0 : rnd.below(4);  // same seconds happen often
            s.value = rnd.pick(valuePool());
        }
        steps.push_back(s);
    }
    return steps;
}

// ---- The model ---------------------------------------------------------------------------------

// Values per table, record and field.
using Values = std::vector<std::vector<std::vector<std::string>>>;

struct Model {
    Values base;                         // what both offices held after the last exchange
    std::array<Values, 2> now;           // what each office holds
    // The moment (seconds of the exchange round) of each office's last recorded save per record.
    std::array<std::map<std::pair<int, int>, int>, 2> stamp;
    std::set<std::string> conflicts;     // expected lines of both conflict logs (key, field, values)

    Model() {
        for (const auto& t : trackedTables())
            base.push_back(std::vector<std::vector<std::string>>(t.keys.size(),
                                                                 std::vector<std::string>(t.fields.size(), "Alt")));
        now = {base, base};
    }
};

// ---- The run -----------------------------------------------------------------------------------

class ConvergeModelTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        for (int o : {kHead, kBranch}) {
            act(o);
            for (const auto& t : trackedTables())
                for (const auto& key : t.keys) {
                    auto fields = key;
                    for (const char* f : t.fields) fields.emplace_back(f, Value("Alt"));
                    // A field no step changes: a record whose fields are all empty but for its
                    // key would travel as a new record (CONTRACT.md, decision 8).
                    fields.emplace_back("PLZ_ORT", Value("45127 Essen"));
                    addRecord(t.name, fields);
                }
        }
        table::areas().closeAll();
        positions_.clear();
        for (const auto& t : trackedTables()) {
            auto tab = table::Table::open(table::resolveTableName(std::string("C:\\XOTR\\") + t.name, ".dbf"),
                                          table::OpenMode::Shared);
            std::vector<std::size_t> p;
            for (const char* f : t.fields) p.push_back(std::size_t(tab->fieldPos(f) - 1));
            positions_.push_back(p);
        }
        day_ = 1;
        clocks_ = {0, 0};
    }
    void TearDown() override {
        clock::useRealClock();
        ExchangeTest::TearDown();
    }

    void act(int office) {
        if (office == kHead) actAsHeadOffice();
        else actAsBranch();
    }
    static std::string folder(int office) { return office == kHead ? "T:\\XOTR\\" : "C:\\XOTR\\"; }
    static std::string hms(int second) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", 10 + second / 3600, second / 60 % 60, second % 60);
        return buf;
    }
    Date roundDay() const { return addDays(makeDate(2025, 2, 1), day_); }

    // What an office's table holds in the model's fields, record by record.
    std::optional<std::string> compareOffice(int office, const Values& want, const char* when) {
        for (std::size_t t = 0; t < trackedTables().size(); ++t) {
            const auto rows = records(folder(office) + trackedTables()[t].name);
            if (rows.size() != want[t].size())
                return std::string(when) + ": " + officeName(office) + " " + trackedTables()[t].name + " hat " +
                       std::to_string(rows.size()) + " Sätze statt " + std::to_string(want[t].size());
            for (std::size_t r = 0; r < rows.size(); ++r)
                for (std::size_t f = 0; f < positions_[t].size(); ++f) {
                    const std::string got = rTrim(rows[r][positions_[t][f]].strOr());
                    if (got != want[t][r][f])
                        return std::string(when) + ": " + officeName(office) + " " + trackedTables()[t].name +
                               " Satz " + std::to_string(r + 1) + " " + trackedTables()[t].fields[f] + " = \"" + got +
                               "\", das Modell sagt \"" + want[t][r][f] + "\"";
                }
        }
        return std::nullopt;
    }

    // Both offices' tracked tables alike field for field (every field, not only the model's).
    std::optional<std::string> compareOffices() {
        for (const auto& t : trackedTables()) {
            const auto head = records(folder(kHead) + t.name);
            const auto branch = records(folder(kBranch) + t.name);
            if (head.size() != branch.size()) return std::string(t.name) + ": verschieden viele Sätze";
            for (std::size_t r = 0; r < head.size(); ++r)
                for (std::size_t f = 0; f < head[r].size(); ++f)
                    if (!head[r][f].identical(branch[r][f]))
                        return std::string(t.name) + " Satz " + std::to_string(r + 1) + " Feld " + std::to_string(f + 1) +
                               ": Hauptbüro \"" + head[r][f].strOr() + "\", Filiale \"" + branch[r][f].strOr() + "\"";
        }
        return std::nullopt;
    }

    // A conflict log's lines without the heading, each cut to table, key, field, winning value
    // and office, losing value and office.
    std::set<std::string> loggedConflicts(int office) {
        std::set<std::string> out;
        auto text = os::readTextFile(folder(office) + std::string(exchange::kConflictLogName), cp::CodePage::Cp1252);
        if (!text) return out;
        std::vector<std::string> rows;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find("\r\n", start);
            if (end == std::string::npos) end = text->size();
            rows.push_back(text->substr(start, end - start));
            start = end + 2;
        }
        for (std::size_t i = 1; i < rows.size(); ++i) {
            std::vector<std::string> p;
            std::size_t s = 0;
            for (;;) {
                std::size_t e = rows[i].find(';', s);
                p.push_back(rows[i].substr(s, e == std::string::npos ? std::string::npos : e - s));
                if (e == std::string::npos) break;
                s = e + 1;
            }
            if (p.size() < 13) {
                out.insert("unlesbar: " + rows[i]);
                continue;
            }
            out.insert(p[0] + ";" + p[1] + ";" + p[2] + ";" + p[3] + ";" + p[4] + ";" + p[5] + ";" + p[6] + ";" +
                       p[8] + ";" + p[9] + ";" + p[10] + ";" + p[11]);
        }
        return out;
    }

    std::string keyText(std::size_t t, std::size_t r) {
        const auto& key = trackedTables()[t].keys[r];
        if (t == 0) return "0" + std::to_string(int(key[0].second.num()));
        if (t == 1) return "0" + std::to_string(int(key[0].second.num())) + "/" + key[1].second.str();
        return key[0].second.str();
    }

    void save(const Step& s, Model& m) {
        const TrackedTable& t = trackedTables()[std::size_t(s.table)];
        act(s.office);
        clocks_[std::size_t(s.office)] += s.later;
        clock::setFake(roundDay(), std::int64_t(36000 + clocks_[std::size_t(s.office)]) * 100);
        use(1, "best");
        use(2, "vv");
        use(5, "vers");
        // The records were added in the same order at both offices.
        const std::uint32_t rec = std::uint32_t(s.record + 1);
        saveLikeForm(t.area, rec, {{t.fields[std::size_t(s.field)], Value(s.value)}});
        table::areas().closeAll();
        auto& cur = m.now[std::size_t(s.office)][std::size_t(s.table)][std::size_t(s.record)][std::size_t(s.field)];
        if (cur != s.value) {
            cur = s.value;
            m.stamp[std::size_t(s.office)][{s.table, s.record}] = clocks_[std::size_t(s.office)];
        }
    }

    // The branch's start-up merge of the head office's set with its own transfer tables added,
    // as the exchange fetches it; `twice` merges the same set once more, as the next start does
    // after a merge that was broken off.
    void branchMerge(bool twice) {
        actAsBranch();
        std::filesystem::create_directories(os::resolvePath("C:\\XOTR\\OB\\x").parent_path());
        ASSERT_TRUE(exchange::appendOrCopySet("T:\\XOTR\\", "C:\\XOTR\\OB\\"));
        ASSERT_TRUE(exchange::appendOrCopySet("C:\\XOTR\\", "C:\\XOTR\\OB\\"));
        const std::filesystem::path keep = driveC() / "kept";
        if (twice) {
            std::filesystem::create_directories(keep);
            for (const auto& f : exchange::transferFileSet())
                ASSERT_TRUE(os::copyFile("C:\\XOTR\\OB\\" + f, "C:\\kept\\" + f));
        }
        exchange::StartupServices saved = exchange::startupServices();
        exchange::startupServices().checkRun = [] {};
        exchange::startupServices().reloadSettings = [] {};
        startupMerge("L");
        if (twice) {
            for (const auto& f : exchange::transferFileSet())
                ASSERT_TRUE(os::copyFile("C:\\kept\\" + f, "C:\\XOTR\\OB\\" + f));
            startupMerge("L");
            std::filesystem::remove_all(keep);
        }
        exchange::startupServices() = saved;
    }

    // The head office takes the branch's pending changes in (they go on to its transfer tables).
    void headIntake() {
        actAsHeadOffice();
        TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
    }

    // After the exchange both offices' transfer tables are emptied, as the distribution and the
    // hand-over do.
    void emptyTransferTables() {
        for (int o : {kHead, kBranch}) {
            act(o);
            for (const auto& name : exchange::transferTables()) {
                auto t = table::Table::open(os::resolvePath(folder(o) + name), table::OpenMode::Exclusive);
                ASSERT_TRUE(t);
                t->zap();
                t->close();
            }
        }
        actAsBranch();
    }

    void exchangeRound(const Step& s, Model& m) {
        // What the model says both offices hold afterwards, and which losing values are logged.
        Values want = m.base;
        for (std::size_t t = 0; t < want.size(); ++t)
            for (std::size_t r = 0; r < want[t].size(); ++r)
                for (std::size_t f = 0; f < want[t][r].size(); ++f) {
                    const std::string& b = m.base[t][r][f];
                    const std::string& h = m.now[kHead][t][r][f];
                    const std::string& br = m.now[kBranch][t][r][f];
                    const bool hc = h != b, bc = br != b;
                    if (hc && !bc) want[t][r][f] = h;
                    else if (bc && !hc) want[t][r][f] = br;
                    else if (hc && bc) {
                        const int hs = m.stamp[kHead].at({int(t), int(r)});
                        const int bs = m.stamp[kBranch].at({int(t), int(r)});
                        const bool branchWins = bs > hs;
                        want[t][r][f] = branchWins ? br : h;
                        if (h != br) {
                            const std::string headSide = h + ";1;" + dtoc(roundDay()) + ";" + hms(hs);
                            const std::string branchSide = br + ";3;" + dtoc(roundDay()) + ";" + hms(bs);
                            m.conflicts.insert(std::string(trackedTables()[t].logName) + ";" + keyText(t, r) + ";" +
                                               trackedTables()[t].fields[f] + ";" +
                                               (branchWins ? branchSide + ";" + headSide : headSide + ";" + branchSide));
                        }
                    }
                }
        if (s.headFirst) {
            headIntake();
            branchMerge(s.mergedTwice);
        } else {
            branchMerge(s.mergedTwice);
            headIntake();
        }
        emptyTransferTables();
        m.base = want;
        m.now = {want, want};
        m.stamp[0].clear();
        m.stamp[1].clear();
        ++day_;
        clocks_ = {0, 0};
    }

    // Runs the steps from a fresh pair of installations; the first difference from the model.
    std::optional<std::string> run(const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        Model m;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const std::string when = "nach Schritt " + std::to_string(i + 1);
            if (s.kind == Step::Save) {
                save(s, m);
                if (auto d = compareOffice(s.office, m.now[std::size_t(s.office)], when.c_str())) return d;
                continue;
            }
            exchangeRound(s, m);
            if (::testing::Test::HasFatalFailure()) return when + ": Austausch abgebrochen";
            for (int o : {kHead, kBranch})
                if (auto d = compareOffice(o, m.base, when.c_str())) return d;
            if (auto d = compareOffices()) return when + ": die Büros sind verschieden: " + *d;
            for (int o : {kHead, kBranch}) {
                const auto logged = loggedConflicts(o);
                if (logged != m.conflicts) {
                    std::string text = when + ": Konfliktprotokoll " + officeName(o) + "\n  steht:";
                    for (const auto& l : logged) text += "\n    " + l;
                    text += "\n  erwartet:";
                    for (const auto& l : m.conflicts) text += "\n    " + l;
                    return text;
                }
            }
        }
        return std::nullopt;
    }

    // Runs random sequences; a failing one is shrunk and reported as a list of steps.
    void runRandom(std::uint64_t defaultSteps, std::uint64_t defaultSeed) {
        const auto length = testing::modelRunLength(defaultSteps, defaultSeed);
        const std::string failure = testing::firstFailingRun<Step>(
            length, [&](testing::ModelRandom& rnd) { return randomSteps(rnd, length.steps); },
            [&](const std::vector<Step>& s) { return run(s); }, describe, 300);
        if (!failure.empty()) ADD_FAILURE() << failure;
    }

    std::vector<std::vector<std::size_t>> positions_;
    int day_ = 1;
    std::array<int, 2> clocks_{};
};

TEST_F(ConvergeModelTest, BothOfficesHoldTheSameRecordsAfterRandomSavesAndExchanges) {
    runRandom(60, 85);
}

Step saveAt(int office, int later, int table, int field, const char* value) {
    Step s;
    s.office = office;
    s.later = later;
    s.table = table;
    s.field = field;
    s.value = value;
    return s;
}
Step exchangeStep(bool headFirst, bool twice) {
    Step s;
    s.kind = Step::Exchange;
    s.headFirst = headFirst;
    s.mergedTwice = twice;
    return s;
}

// Sequences the random runs found, kept as examples.
TEST_F(ConvergeModelTest, AFieldChangedAndChangedBackBeforeTheExchangeCountsAsUnchangedAtBothOffices) {
    // The branch's two saves travel as one triple that leaves TEL as it was; its change log
    // alone must not make the branch keep its value against the head office's change.
    const std::vector<Step> steps = {saveAt(kBranch, 0, 2, 1, "Berg"), saveAt(kHead, 0, 2, 1, ""),
                                     saveAt(kBranch, 1, 2, 1, "Alt"), exchangeStep(false, true)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    EXPECT_EQ(rTrim(records("C:\\XOTR\\vers")[0][positions_[2][1]].str()), "");  // TEL at the branch
    EXPECT_EQ(rTrim(records("T:\\XOTR\\vers")[0][positions_[2][1]].str()), "");
    EXPECT_TRUE(loggedConflicts(kBranch).empty());
}

TEST_F(ConvergeModelTest, AChangeMadeOnTopOfAnExchangedValueIsNoConflict) {
    // The head office changes the name the branch had sent at the exchange before: the branch's
    // old change in its change log is no conflict.
    const std::vector<Step> steps = {saveAt(kBranch, 0, 0, 0, ""), exchangeStep(false, false),
                                     saveAt(kHead, 0, 0, 0, "Berg"), exchangeStep(false, true)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    EXPECT_EQ(rTrim(records("C:\\XOTR\\best")[0][positions_[0][0]].str()), "Berg");
    EXPECT_FALSE(os::exists("C:\\XOTR\\TTFL\\KONFLIKTE.TXT"));
    EXPECT_FALSE(os::exists("T:\\XOTR\\TTFL\\KONFLIKTE.TXT"));
}

}  // namespace
}  // namespace qvrx
