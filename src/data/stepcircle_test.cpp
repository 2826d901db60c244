// Steps of several workstations (each a process of its own) that wait for each other in circles,
// through the program's own waits inside a step (SATZSPERREN, DBAUFMACHEN, SATZAPPEND): as few of
// them as possible give way, at once, and only ones whose giving way frees what the others wait
// for; the others get what they waited for and store; every text says what happened. Each
// workstation's step begins in the order the test gives (the last begun is the youngest), takes
// what it holds, and then all of them go on to wait together: a wait's first pause lasts until
// every workstation of the test waits (so each sees the same circles), the later ones last as long
// as in the program. The bound is one the test sets; the tables are compared with what the steps
// that stored write.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/alonestep.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/opener_detail.h"
#include "data/stepwait.h"
#include "data/stepwait_testhelper.h"
#include "platform/expr/vars.h"
#include "platform/os/file.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx::data {
namespace {

namespace fs = std::filesystem;
namespace killrun = table::killrun;

// The bound of every wait in these tests: never reached where the waits end as they should.
constexpr double kBound = 15;
constexpr int kOrders = 10;

fs::path tableFile(const std::string& name) { return table::resolveTableName("C:\\XOTR\\" + name, ".dbf"); }
std::string nameOf(int station) { return "PC-" + std::to_string(station + 1); }
std::string routineOf(int station) { return "Schritt von " + nameOf(station); }

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Writes `name` into record `rec` of `t`, its lock taken here (inside a step: by the step).
void writeName(table::Table& t, std::uint32_t rec, const std::string& name) {
    t.goTo(rec);
    if (!t.exclusive() && !t.isLocked(rec) && !t.addLock(rec)) throw std::runtime_error("nicht zu sperren");
    t.put("NAME", Value(name));
    t.commit();
}

// The table in area `area`, opened there (shared, or `alone`) inside or outside a step through the
// program's opener: inside a step a table held elsewhere is waited for.
table::Table& openIn(int area, const std::string& name, bool alone = false) {
    table::areas().select(area);
    DBAUFMACHEN(name, std::nullopt, alone ? std::optional<std::string_view>("E") : std::nullopt);
    return *table::areas().table(area);
}

// Record `rec` of the table in `area` locked and written inside the step through the program's wait.
void waitForRecord(int area, std::uint32_t rec, const std::string& name) {
    table::Table& t = *table::areas().table(area);
    table::areas().select(area);
    t.goTo(rec);
    SATZSPERREN();
    writeName(t, rec, name);
}
void waitForOrder(std::uint32_t rec, const std::string& name) { waitForRecord(1, rec, name); }

// The place for a new record of the stock receipts, held as a step holds it in the middle of its
// own append, and owned for the step as a routine that took it for the step says; given back with
// the rest of the workstation's step.
os::File& appendHeld() {
    static os::File f;
    return f;
}
void holdReceiptsAppend() {
    std::error_code ec;
    if (!appendHeld().open(tableFile("lzu"), os::Access::ReadWrite, os::Share::Shared, os::Disposition::OpenExisting, ec) ||
        !appendHeld().tryLock(os::lockmap::kAppendByte, 1, os::LockKind::Exclusive))
        throw std::runtime_error("Platz nicht zu halten");
    table::WriteStep::Wait::owns(tableFile("lzu"), os::lockmap::kAppendByte);
}

// One workstation's part: what it holds before its step (outside any step), what its step takes
// first, and what it then waits for (and writes once it has it). `alone`: its step holds its
// tables alone through the folder's undo log (data::AloneStep) instead of a write step.
struct Part {
    std::function<void()> before;
    std::function<void()> holds;
    std::function<void()> waits;
    bool alone = false;
};

class StepCircleTest : public qvrx::testing::StepWorkstationsTest {
protected:
    void SetUp() override {
        StepWorkstationsTest::SetUp();
        for (const char* name : {"best", "vv", "term", "lzu"}) {
            table::Table::create(tableFile(name), {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
            auto t = table::Table::open(tableFile(name), table::OpenMode::Exclusive);
            for (int nr = 1; nr <= (std::string(name) == "best" ? kOrders : 1); ++nr) {
                t->appendBlank();
                t->put("AUFTRNR", Value(nr * 10));
                t->put("NAME", Value("frei"));
            }
            t->close();
        }
    }

    static fs::path notesFolder() { return table::WriteStep::journalFolder(tableFile("best").parent_path()); }
    static fs::path toldFile(int station) { return tableFile("best").parent_path() / ("gesagt-" + nameOf(station)); }
    static fs::path noticeFile(int station) { return tableFile("best").parent_path() / ("hinweis-" + nameOf(station)); }
    static int notesNow() {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(notesFolder(), ec))
            if (e.path().extension() == ".wait") ++n;
        return n;
    }

    // Workstation `station`, playing `part`; its waits begin for real once `waiting` steps wait.
    static std::unique_ptr<killrun::Workstation> station(int station, const Part& part, int waiting) {
        return std::make_unique<killrun::Workstation>(
            [station, waiting] {
                os::setComputerName(nameOf(station));
                vars::setPublic("cPCName", Value(nameOf(station)));
                auto gated = std::make_shared<bool>(false);
                opener_detail::setPauseObserver([gated, waiting](std::int64_t hundredths) {
                    if (!*gated) {
                        // The first pause: until every workstation of the test waits (or did: one
                        // that gave way has taken its note away).
                        const fs::path all = notesFolder() / "alle-warten";
                        for (int i = 0; i < 4000 && !fs::exists(all); ++i) {
                            if (notesNow() >= waiting) std::ofstream{all};
                            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        }
                        *gated = true;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10));
                });
                setStepWaitNotice([station](const std::string& text) {
                    if (!text.empty()) std::ofstream(noticeFile(station), std::ios::app) << text << '\n';
                });
                table::areas().select(1);
                if (!table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}))
                    throw std::runtime_error("best nicht zu öffnen");
            },
            std::vector<std::function<void()>>{[station, part] {
                // What the workstation took for its step, given back however the step ended (a
                // step that held its tables alone closed them all as it was given back).
                const auto letGo = [] {
                    if (table::Table* best = table::areas().table(1)) best->unlockAll();
                    for (int a = 2; a <= 5; ++a) table::areas().close(a);
                    table::areas().select(1);
                    if (appendHeld().isOpen()) {
                        table::WriteStep::Wait::disowns(tableFile("lzu"), os::lockmap::kAppendByte);
                        appendHeld().close();
                    }
                };
                try {
                    if (part.before) part.before();
                    if (part.alone) {
                        auto step = AloneStep::begin("C:\\XOTR\\", routineOf(station));
                        if (!step) throw std::runtime_error("kein Schritt");
                        killrun::Workstation::sign();  // begun
                        part.holds();
                        killrun::Workstation::sign();
                        part.waits();
                        step->commit();
                    } else {
                        table::WriteStep step(tableFile("best").parent_path(), routineOf(station));
                        killrun::Workstation::sign();  // begun
                        part.holds();
                        killrun::Workstation::sign();
                        part.waits();
                        step.commit();
                    }
                    letGo();
                } catch (const StepGaveUp& e) {
                    letGo();
                    std::ofstream(toldFile(station)) << e.text();
                    throw std::runtime_error("nachgegeben");
                }
            }});
    }

    // Plays the parts: the steps begin in `order` (the last one is the youngest), take what they
    // hold, then all wait together. Whether each stored (true) or gave way.
    static std::vector<bool> play(const std::vector<Part>& parts, const std::vector<int>& order) {
        const StepWaitBound bound(kBound);
        std::error_code ec;
        fs::remove(notesFolder() / "alle-warten", ec);
        std::vector<std::unique_ptr<killrun::Workstation>> stations;
        for (int s = 0; s < int(parts.size()); ++s) stations.push_back(station(s, parts[std::size_t(s)], int(parts.size())));
        for (auto& s : stations) EXPECT_TRUE(s->opened());
        for (int s : order) {
            EXPECT_TRUE(stations[std::size_t(s)]->start(0));
            EXPECT_TRUE(stations[std::size_t(s)]->reached());  // begun, after the one before it
        }
        for (int s : order) stations[std::size_t(s)]->goOn();
        for (auto& s : stations) EXPECT_TRUE(s->reached());  // holds what it holds first
        for (auto& s : stations) s->goOn();
        std::vector<bool> stored;
        for (auto& s : stations) stored.push_back(s->finish());
        return stored;
    }

    static std::string told(int station) { return fileText(toldFile(station)); }
    static std::string noticed(int station) { return fileText(noticeFile(station)); }
    static std::vector<std::string> orderNames() {
        auto t = table::Table::open(tableFile("best"), table::OpenMode::Shared);
        std::vector<std::string> names;
        for (std::uint32_t r = 1; r <= kOrders; ++r) {
            t->goTo(r);
            std::string n = t->get("NAME").str();
            names.push_back(n.erase(n.find_last_not_of(' ') + 1));
        }
        return names;
    }
    static std::string letterName(const std::string& table) {
        auto t = table::Table::open(tableFile(table), table::OpenMode::Shared);
        t->goTo(1);
        std::string n = t->get("NAME").str();
        return n.erase(n.find_last_not_of(' ') + 1);
    }

    // What a step that waited its bound is told ("… Sekunden wurde aufgegeben …"): no such text
    // may stand where a circle was broken at once.
    static bool waitedOut(const std::string& text) { return text.find("Sekunden wurde aufgegeben") != std::string::npos; }

    static void noNoteLeft() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(notesFolder(), ec)) {
            EXPECT_NE(e.path().extension(), ".wait") << e.path();
            EXPECT_NE(e.path().extension(), ".neu") << e.path();
        }
    }
};

// A circle of steps, each holding a record (or, in the mixed circle, a table opened, a table held
// alone, a table's place for a new record) and waiting for what the next one holds: exactly one
// gives way, the youngest, at once; every other step stores, each after the one it waited for;
// the one that gave way is told where what it waited for is held and that the step there waits
// for it in turn, directly or through others.
TEST_F(StepCircleTest, ACircleOfAnyLengthGivesWayOnceAtItsYoungestStepAndTheOthersStore) {
    struct Case {
        const char* name;
        int length;
        std::vector<int> order;  // the order the steps begin in
    };
    const Case cases[] = {
        {"zwei Schritte", 2, {1, 0}},
        {"drei Schritte", 3, {0, 2, 1}},
        {"neun Schritte", 9, {4, 0, 8, 2, 6, 1, 3, 7, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Station s holds order s+1 and waits for the next station's order.
        std::vector<Part> parts;
        for (int s = 0; s < c.length; ++s) {
            const std::uint32_t own = std::uint32_t(s + 1), next = std::uint32_t((s + 1) % c.length + 1);
            parts.push_back({{}, [own, s] { writeName(*table::areas().table(1), own, nameOf(s)); },
                             [next, s] { waitForOrder(next, nameOf(s)); }});
        }
        const std::vector<bool> stored = play(parts, c.order);
        const int youngest = c.order.back();
        for (int s = 0; s < c.length; ++s) {
            SCOPED_TRACE(nameOf(s));
            EXPECT_EQ(stored[std::size_t(s)], s != youngest);
            // Every wait announced the test's bound; none waited it out.
            EXPECT_NE(noticed(s).find("(höchstens 15 Sekunden)"), std::string::npos) << noticed(s);
            EXPECT_FALSE(waitedOut(told(s))) << told(s);
        }
        // The order a station holds is written last by the station waiting for it, once that one
        // stored; the youngest's own order by the one waiting for it, its other write taken back.
        std::vector<std::string> want(kOrders, "frei");
        for (int s = 0; s < c.length; ++s) {
            const int before = (s + c.length - 1) % c.length;
            want[std::size_t(s)] = before == youngest ? nameOf(s) : nameOf(before);
        }
        EXPECT_EQ(orderNames(), want);
        const int next = (youngest + 1) % c.length;
        const std::string text = told(youngest);
        EXPECT_NE(text.find("Auftrag " + std::to_string((next + 1) * 10) + " wird an Arbeitsplatz " + nameOf(next) + " („" +
                            routineOf(next) + "“) gehalten, und der Arbeitsschritt dort wartet seinerseits " +
                            (c.length > 2 ? "über andere Arbeitsschritte " : "") + "auf diesen. Damit nicht " +
                            (c.length > 2 ? "alle" : "beide") + " vergeblich warten, hat dieser Arbeitsschritt nachgegeben"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("davon wurde nichts gespeichert"), std::string::npos) << text;
        noNoteLeft();
        // As before for the next case.
        for (int s = 0; s < c.length; ++s) {
            fs::remove(toldFile(s));
            fs::remove(noticeFile(s));
        }
        auto t = table::Table::open(tableFile("best"), table::OpenMode::Exclusive);
        for (std::uint32_t r = 1; r <= kOrders; ++r) writeName(*t, r, "frei");
    }
}

// Four kinds in one circle: PC-1 holds order 10 and waits to open the letters alone; PC-2 has the
// letters open in its step and waits to open the calendar beside others; PC-3 holds the calendar
// alone in its step and waits to add a stock receipt; PC-4 holds the receipts' place for a new
// record (owned for its step, as a routine that took it for the step says) and waits for order
// 10. Whichever began last gives way.
TEST_F(StepCircleTest, ACircleOfMixedKindsGivesWayOnceAtItsYoungestStep) {
    const std::vector<Part> parts = {
        {{}, [] { writeName(*table::areas().table(1), 1, nameOf(0)); },
         [] { writeName(openIn(2, "vv", true), 1, nameOf(0)); }},
        {{}, [] { writeName(openIn(2, "vv"), 1, nameOf(1)); }, [] { openIn(3, "term"); }},
        {{}, [] { writeName(openIn(2, "term", true), 1, nameOf(2)); },
         [] {
             openIn(3, "lzu");
             SATZAPPEND();
             writeName(*table::areas().table(3), table::areas().table(3)->recNo(), nameOf(2));
         }},
        {{}, holdReceiptsAppend, [] { waitForOrder(1, nameOf(3)); }},
    };
    for (const int youngest : {3, 1, 0, 2}) {
        SCOPED_TRACE("zuletzt begonnen: " + nameOf(youngest));
        std::vector<int> order;
        for (int s = 0; s < 4; ++s)
            if (s != youngest) order.push_back(s);
        order.push_back(youngest);
        const std::vector<bool> stored = play(parts, order);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(stored[std::size_t(s)], s != youngest) << nameOf(s);
            EXPECT_FALSE(waitedOut(told(s))) << told(s);
        }
        EXPECT_NE(told(youngest).find("und der Arbeitsschritt dort wartet seinerseits über andere Arbeitsschritte auf "
                                      "diesen. Damit nicht alle vergeblich warten"),
                  std::string::npos)
            << told(youngest);
        // What the stations that stored wrote last stands; nothing of the youngest's.
        EXPECT_EQ(orderNames()[0], youngest == 3 ? nameOf(0) : nameOf(3));
        EXPECT_EQ(letterName("vv"), youngest == 0 ? nameOf(1) : nameOf(0));
        EXPECT_EQ(letterName("term"), youngest == 2 ? "frei" : nameOf(2));
        noNoteLeft();
        for (int s = 0; s < 4; ++s) fs::remove(toldFile(s));
        for (const char* name : {"best", "vv", "term"}) {
            auto t = table::Table::open(tableFile(name), table::OpenMode::Exclusive);
            writeName(*t, 1, "frei");
        }
    }
}

// The lock a step waits for is held by the workstation of a younger step, but from before that
// step (an order locked before it began, or a table opened before it, or an order held through two
// work areas whose first one the step closes: the second one claims it on after the step): that
// step's giving way would free nothing, so it does not give way; the older step gives way at once
// instead, and is told truly where what it waited for is held. Where the routine owns that lock
// for its step, it is the step's, and the younger step gives way.
TEST_F(StepCircleTest, AStepWhoseWorkstationHoldsTheAwaitedLockFromBeforeItsStepGivesWayOnlyWhereItOwnsIt) {
    const auto lockOrder20 = [] {
        if (!table::areas().table(1)->addLock(2)) throw std::runtime_error("Auftrag 20 nicht zu sperren");
    };
    // PC-1's step holds letter 1 and waits for order 20; PC-2's waits for letter 1.
    const auto holdLetter = [] { writeName(openIn(2, "vv"), 1, nameOf(0)); };
    const auto waitForLetter = [] {
        openIn(2, "vv");
        waitForRecord(2, 1, nameOf(1));
    };
    struct Case {
        const char* name;
        Part first, second;  // PC-1's (begun first) and PC-2's
        bool owned;          // PC-2's lock is its step's
        const char* told;    // what the one that gave way is told is held, and where
        std::vector<std::pair<std::string, std::string>> stored;  // table, name of its first record
        std::string order20;
    };
    const Case cases[] = {
        {"ein Auftrag, vor dem Schritt gesperrt", {{}, holdLetter, [] { waitForOrder(2, nameOf(0)); }},
         {lockOrder20, [] {}, waitForLetter}, false, "Auftrag 20 wird an Arbeitsplatz PC-2 („Schritt von PC-2“)",
         {{"vv", nameOf(1)}, {"best", "frei"}}, "frei"},
        {"eine Tabelle, vor dem Schritt geöffnet",
         {{}, [] { writeName(*table::areas().table(1), 1, nameOf(0)); }, [] { writeName(openIn(3, "vv", true), 1, nameOf(0)); }},
         {[] { openIn(2, "vv"); }, [] {}, [] { waitForOrder(1, nameOf(1)); }}, false,
         "Die Tabelle der Versicherungsbriefe wird an Arbeitsplatz PC-2 („Schritt von PC-2“)",
         {{"vv", "frei"}, {"best", nameOf(1)}}, "frei"},
        {"ein Auftrag, vor dem Schritt für ihn gesperrt", {{}, holdLetter, [] { waitForOrder(2, nameOf(0)); }},
         {[lockOrder20] {
              lockOrder20();
              table::WriteStep::Wait::owns(tableFile("best"), os::lockmap::recordByte(2));
          },
          [] {}, waitForLetter},
         true, "Der Versicherungsbrief zu Auftrag 10 wird an Arbeitsplatz PC-1 („Schritt von PC-1“)",
         {{"vv", nameOf(0)}, {"best", "frei"}}, nameOf(0)},
        {"ein Auftrag über zwei Arbeitsbereiche, der erste im Schritt geschlossen",
         {{}, holdLetter, [] { waitForOrder(2, nameOf(0)); }},
         {[lockOrder20] {
              // Order 20 held through area 1, and claimed through it by area 4 in a step of before.
              lockOrder20();
              table::areas().select(4);
              if (!table::areas().use("C:\\XOTR\\best", {.alias = "BEST2", .mode = table::OpenMode::Shared}))
                  throw std::runtime_error("best nicht ein zweites Mal zu öffnen");
              table::Table& second = *table::areas().table(4);
              table::WriteStep step(tableFile("best").parent_path(), "Auftrag 20 übernehmen");
              if (!second.addLock(2)) throw std::runtime_error("Auftrag 20 nicht über Bereich 4");
              step.commit();
              table::areas().select(1);
          },
          [] { table::areas().close(1); }, waitForLetter},
         false, "Auftrag 20 wird an Arbeitsplatz PC-2 („Schritt von PC-2“)", {{"vv", nameOf(1)}, {"best", "frei"}},
         "frei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<bool> stored = play({c.first, c.second}, {0, 1});  // PC-2's step is the younger
        const int gave = c.owned ? 1 : 0, kept = 1 - gave;
        EXPECT_FALSE(stored[std::size_t(gave)]);
        EXPECT_TRUE(stored[std::size_t(kept)]);
        for (const auto& [table, name] : c.stored) EXPECT_EQ(letterName(table), name) << table;
        EXPECT_EQ(orderNames()[1], c.order20);
        const std::string text = told(gave);
        EXPECT_NE(text.find(std::string(c.told) + " gehalten, und der Arbeitsschritt dort wartet seinerseits auf diesen. "
                                                  "Damit nicht beide vergeblich warten, hat dieser Arbeitsschritt nachgegeben"),
                  std::string::npos)
            << text;
        EXPECT_FALSE(waitedOut(text)) << text;
        EXPECT_EQ(told(kept), "");
        noNoteLeft();
        for (int s = 0; s < 2; ++s) fs::remove(toldFile(s));
        for (const char* name : {"best", "vv"}) {
            auto t = table::Table::open(tableFile(name), table::OpenMode::Exclusive);
            writeName(*t, 1, "frei");
            if (std::string(name) == "best") writeName(*t, 2, "frei");
        }
    }
}

// PC-1's step, the oldest, holds order 10 and waits to open the letters alone; PC-2's and PC-3's
// steps have the letters open and both wait for order 10: two circles through PC-1's step. Only
// PC-1's step gives way — that alone ends both waits —, and both younger steps store.
TEST_F(StepCircleTest, TwoCirclesThroughOneStepGiveWayThereAlone) {
    const std::vector<Part> parts = {
        {{}, [] { writeName(*table::areas().table(1), 1, nameOf(0)); }, [] { openIn(2, "vv", true); }},
        {{}, [] { writeName(openIn(2, "vv"), 1, nameOf(1)); }, [] { waitForOrder(1, nameOf(1)); }},
        {{}, [] { openIn(2, "vv"); }, [] { waitForOrder(1, nameOf(2)); }},
    };
    const std::vector<bool> stored = play(parts, {0, 1, 2});
    EXPECT_EQ(stored, (std::vector<bool>{false, true, true}));
    const std::string text = told(0);
    EXPECT_NE(text.find("Die Tabelle der Versicherungsbriefe wird an Arbeitsplatz "), std::string::npos) << text;
    EXPECT_NE(text.find("PC-2 („Schritt von PC-2“)"), std::string::npos) << text;
    EXPECT_NE(text.find("PC-3 („Schritt von PC-3“)"), std::string::npos) << text;
    EXPECT_NE(text.find("gehalten, und die Arbeitsschritte dort warten ihrerseits auf diesen. Damit nicht alle vergeblich "
                        "warten, hat dieser Arbeitsschritt nachgegeben"),
              std::string::npos)
        << text;
    for (int s = 1; s < 3; ++s) EXPECT_EQ(told(s), "") << nameOf(s);
    // Both younger steps wrote order 10, one after the other; PC-2's letter stands.
    const std::string first = orderNames()[0];
    EXPECT_TRUE(first == nameOf(1) || first == nameOf(2)) << first;
    EXPECT_EQ(letterName("vv"), nameOf(1));
    noNoteLeft();
}

// A maintenance routine's step that holds its tables alone (the calendar, opened alone inside it)
// and waits to open the letters alone, and a desk's write step that has the letters open and
// waits for the calendar, begin to wait together: the one begun last gives way, in both orders,
// and each is told the other's workstation and routine.
TEST_F(StepCircleTest, AHeldAloneStepAndAWriteStepWaitingForEachOtherGiveWayOnce) {
    const std::vector<Part> parts = {
        {{},
         [] {
             table::Table& term = openIn(2, "term", true);
             currentAloneStep()->watch(term);
             writeName(term, 1, nameOf(0));
         },
         [] {
             table::Table& letters = openIn(3, "vv", true);
             currentAloneStep()->watch(letters);
             writeName(letters, 1, nameOf(0));
         },
         true},
        {{}, [] { writeName(openIn(2, "vv"), 1, nameOf(1)); }, [] { writeName(openIn(3, "term"), 1, nameOf(1)); }},
    };
    for (const int youngest : {0, 1}) {
        SCOPED_TRACE("zuletzt begonnen: " + nameOf(youngest));
        const std::vector<bool> stored = play(parts, {1 - youngest, youngest});
        EXPECT_EQ(stored[std::size_t(youngest)], false);
        EXPECT_EQ(stored[std::size_t(1 - youngest)], true);
        const std::string text = told(youngest);
        const std::string held = youngest == 0 ? "Die Tabelle der Versicherungsbriefe wird an Arbeitsplatz PC-2 („Schritt von PC-2“)"
                                               : "Der Terminkalender wird an Arbeitsplatz PC-1 („Schritt von PC-1“)";
        EXPECT_NE(text.find(held + " gehalten, und der Arbeitsschritt dort wartet seinerseits auf diesen. Damit nicht beide "
                                   "vergeblich warten"),
                  std::string::npos)
            << text;
        EXPECT_FALSE(waitedOut(text)) << text;
        EXPECT_EQ(told(1 - youngest), "");
        // The one that stored wrote both tables last.
        EXPECT_EQ(letterName("term"), nameOf(1 - youngest));
        EXPECT_EQ(letterName("vv"), nameOf(1 - youngest));
        noNoteLeft();
        for (int s = 0; s < 2; ++s) fs::remove(toldFile(s));
        for (const char* name : {"vv", "term"}) {
            auto t = table::Table::open(tableFile(name), table::OpenMode::Exclusive);
            writeName(*t, 1, "frei");
        }
    }
}

// The program's own bound, kept by many steps waiting at once: nine workstations' steps wait for
// an order another workstation holds outside any step, their pauses as long as in the program.
// Each wait shows its notice for 20 seconds at most (and not much less), then gives its step up
// and says so. (The one test that waits the program's bound.)
TEST_F(StepCircleTest, NineStepsWaitingAtOnceEachWaitNoLongerThanTwentySeconds) {
    constexpr int kStations = 9;
    std::vector<std::unique_ptr<killrun::Workstation>> stations;
    for (int s = 0; s < kStations; ++s)
        stations.push_back(std::make_unique<killrun::Workstation>(
            [s] {
                os::setComputerName(nameOf(s));
                opener_detail::setPauseObserver(
                    [](std::int64_t hundredths) { std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10)); });
                // The notice's time on the steady clock: when it came and when it went.
                setStepWaitNotice([s](const std::string& text) {
                    static std::chrono::steady_clock::time_point shown;
                    if (!text.empty()) {
                        shown = std::chrono::steady_clock::now();
                        std::ofstream(noticeFile(s)) << text << '\n';
                        return;
                    }
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shown).count();
                    std::ofstream(noticeFile(s), std::ios::app) << ms << '\n';
                });
                table::areas().select(1);
                if (!table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared})) throw std::runtime_error("best");
            },
            std::vector<std::function<void()>>{[s] {
                try {
                    table::WriteStep step(tableFile("best").parent_path(), routineOf(s));
                    writeName(*table::areas().table(1), std::uint32_t(s + 2), nameOf(s));
                    waitForOrder(1, nameOf(s));
                    step.commit();
                } catch (const StepGaveUp& e) {
                    table::areas().table(1)->unlockAll();
                    std::ofstream(toldFile(s)) << e.text();
                    throw std::runtime_error("aufgegeben");
                }
            }}));
    // Order 10 held by another workstation outside any step (a clerk in its mask).
    qvrx::testing::OtherProcess clerk(tableFile("best"), os::lockmap::recordByte(1));
    ASSERT_TRUE(clerk.locked());
    // Each station writes an order of its own (orders 20 to 100), then waits for order 10.
    for (auto& s : stations) ASSERT_TRUE(s->start(0));
    for (auto& s : stations) EXPECT_FALSE(s->finish());
    for (int s = 0; s < kStations; ++s) {
        SCOPED_TRACE(nameOf(s));
        std::istringstream in(noticed(s));
        std::string text;
        long long shownMs = -1;
        std::getline(in, text);
        in >> shownMs;
        EXPECT_NE(text.find("(höchstens 20 Sekunden)"), std::string::npos) << text;
        // The wait ends at 20 s on the steady clock; on a busy machine the notice may be taken
        // down a little later, which the room of a second and a half allows.
        EXPECT_LE(shownMs, 21'500);
        EXPECT_GE(shownMs, 18'000);
        const std::string gaveUp = told(s);
        EXPECT_NE(gaveUp.find("Nach 20 Sekunden wurde aufgegeben und alles ganz zurückgenommen"), std::string::npos) << gaveUp;
    }
    // Nothing of any step stands.
    EXPECT_EQ(orderNames(), std::vector<std::string>(kOrders, "frei"));
}

}  // namespace
}  // namespace qvrx::data
