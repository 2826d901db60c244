// No desk is kept from saving for good. Workstations (processes of their own) save again and again
// through the program's own waits inside a step (SATZSPERREN): a save that gave way in a circle
// keeps its age when its routine tries again, so that it is then the oldest and stores, however
// often its colleagues begin new saves; and the steps waiting for one record are served in the
// order they began to wait, also beside a colleague who lets the record go and takes it again at
// once. The bounds are the tests' own; the tables are compared with what the saves that stored
// wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/opener_detail.h"
#include "data/stepwait.h"
#include "data/stepwait_testhelper.h"
#include "platform/expr/vars.h"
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

constexpr int kOrders = 6;

fs::path orders() { return table::resolveTableName("C:\\XOTR\\best", ".dbf"); }
std::string nameOf(int station) { return "PC-" + std::to_string(station + 1); }
std::string routineOf(int station) { return "Auftrag speichern an " + nameOf(station); }
fs::path folder() { return orders().parent_path(); }
fs::path notesFolder() { return table::WriteStep::journalFolder(folder()); }
// What a workstation's process leaves for the test (its give-up's text, the notice of its wait).
fs::path saidFile(const std::string& what, int station) { return folder() / (what + "-" + nameOf(station)); }
// The round the workstations play now, as the test wrote it.
fs::path roundFile() { return folder() / "runde"; }

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

int notesNow() {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(notesFolder(), ec))
        if (e.path().extension() == ".wait") ++n;
    return n;
}

// Order `rec` (area 1) locked through the program's lock of a step (a bounded wait where another
// workstation holds it) and `name` written into it.
void saveOrder(std::uint32_t rec, const std::string& name) {
    table::areas().select(1);
    table::Table& t = *table::areas().table(1);
    t.goTo(rec);
    SATZSPERREN();
    t.put("NAME", Value(name));
    t.commit();
}

std::string orderName(table::Table& t, std::uint32_t rec) {
    t.goTo(rec);
    std::string n = t.get("NAME").str();
    return n.erase(n.find_last_not_of(' ') + 1);
}

std::vector<std::string> orderNames() {
    auto t = table::Table::open(orders(), table::OpenMode::Shared);
    std::vector<std::string> names;
    for (std::uint32_t r = 1; r <= kOrders; ++r) names.push_back(orderName(*t, r));
    return names;
}

class StepTurnTest : public qvrx::testing::StepWorkstationsTest {
protected:
    void SetUp() override {
        StepWorkstationsTest::SetUp();
        table::Table::create(orders(), {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
        auto t = table::Table::open(orders(), table::OpenMode::Exclusive);
        for (int nr = 1; nr <= kOrders; ++nr) {
            t->appendBlank();
            t->put("AUFTRNR", Value(nr * 10));
            t->put("NAME", Value("frei"));
        }
        t->close();
    }

    // Workstation `station` with the orders open in area 1, its notices kept for the test;
    // `pause`: how long each pause of its waits lasts (the first of a try that `gated` is held
    // until `waiting` steps wait, so that every step of a circle sees the others).
    static std::unique_ptr<killrun::Workstation> station(int station, std::vector<std::function<void()>> actions,
                                                         std::function<void(std::int64_t)> pause) {
        return std::make_unique<killrun::Workstation>(
            [station, pause] {
                os::setComputerName(nameOf(station));
                vars::setPublic("cPCName", Value(nameOf(station)));
                opener_detail::setPauseObserver(pause);
                setStepWaitNotice([station](const std::string& text) {
                    if (!text.empty()) std::ofstream(saidFile("hinweis", station), std::ios::app) << text << '\n';
                });
                table::areas().select(1);
                if (!table::areas().use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}))
                    throw std::runtime_error("best nicht zu öffnen");
            },
            std::move(actions));
    }

    // One save of the workstation's routine in its step, the program's way: begun (a sign), its
    // first order written (a sign), then the wait for the next one and its commit. A give-up is
    // told to the test and ends the try unsaved.
    static std::function<void()> circleTry(int station, std::uint32_t own, std::uint32_t next) {
        return [=] {
            const std::string name = nameOf(station) + "/" + fileText(roundFile());
            try {
                table::WriteStep step(folder(), routineOf(station));
                killrun::Workstation::sign();
                saveOrder(own, name);
                killrun::Workstation::sign();
                saveOrder(next, name);
                step.commit();
                table::areas().table(1)->unlockAll();
            } catch (const StepGaveUp& e) {
                table::areas().table(1)->unlockAll();
                std::ofstream(saidFile("gesagt", station)) << e.text();
                throw std::runtime_error("nachgegeben");
            }
        };
    }
};

// A clerk (PC-1) and colleagues who save in a circle with the clerk again and again: each round
// the colleagues' saves begin first and the clerk's last, each takes its own order and then waits
// for the next one's. Exactly one save of the circle gives way each round, at once: the youngest by
// age, where a save tried again after giving way is as old as its first try, until it stored.
// So the clerk gives way in the first round and stores in the second; a colleague who gave way
// there stores in the third — and no desk gives way twice in a row. The orders hold what the saves
// that stored wrote.
TEST_F(StepTurnTest, ASaveGivenWayInACircleIsStoredWhenTriedAgainBesideColleaguesSavingAgainAndAgain) {
    const StepWaitBound bound(15);
    for (const int length : {2, 3}) {
        SCOPED_TRACE(std::to_string(length) + " Arbeitsplätze");
        // Station s holds order s+1 and waits for the next station's order.
        std::vector<std::unique_ptr<killrun::Workstation>> stations;
        for (int s = 0; s < length; ++s) {
            auto gated = std::make_shared<bool>(false);
            const std::uint32_t own = std::uint32_t(s + 1), next = std::uint32_t((s + 1) % length + 1);
            stations.push_back(station(
                s,
                {circleTry(s, own, next),
                 // Before each round: the first pause waits for the whole circle again.
                 [gated] { *gated = false; }},
                [gated, length](std::int64_t hundredths) {
                    if (!*gated) {
                        const fs::path all = notesFolder() / "alle-warten";
                        for (int i = 0; i < 4000 && !fs::exists(all); ++i) {
                            if (notesNow() >= length) std::ofstream{all};
                            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        }
                        *gated = true;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10));
                }));
        }
        for (auto& s : stations) ASSERT_TRUE(s->opened());
        // The model: each station's age (the round its save first began in, then its place in the
        // order of beginning), carried while its tries gave way.
        std::vector<std::pair<int, int>> carried(std::size_t(length), {-1, -1});
        std::vector<std::string> want = orderNames();
        std::vector<int> stored(std::size_t(length), 0), gaveWay(std::size_t(length), 0);
        int clerkStoredIn = -1, lastGaveWay = -1;
        for (int round = 1; round <= 4; ++round) {
            SCOPED_TRACE("Runde " + std::to_string(round));
            std::error_code ec;
            fs::remove(notesFolder() / "alle-warten", ec);
            for (int s = 0; s < length; ++s) fs::remove(saidFile("gesagt", s), ec);
            for (auto& s : stations) ASSERT_TRUE(s->run(1));
            std::ofstream(roundFile()) << round;
            // The colleagues begin first, the clerk last.
            std::vector<int> order;
            for (int s = 1; s < length; ++s) order.push_back(s);
            order.push_back(0);
            for (int s : order) {
                ASSERT_TRUE(stations[std::size_t(s)]->start(0));
                ASSERT_TRUE(stations[std::size_t(s)]->reached());  // begun, after the one before it
            }
            for (int s : order) stations[std::size_t(s)]->goOn();
            for (auto& s : stations) ASSERT_TRUE(s->reached());  // holds its own order
            for (auto& s : stations) s->goOn();
            std::vector<bool> ok;
            for (auto& s : stations) ok.push_back(s->finish());
            // Expected: the youngest by age gives way.
            int youngest = -1;
            std::pair<int, int> youngestAge{-1, -1};
            for (std::size_t i = 0; i < order.size(); ++i) {
                const int s = order[i];
                const std::pair<int, int> own{round, int(i)};
                const std::pair<int, int> age = carried[std::size_t(s)].first > 0 ? carried[std::size_t(s)] : own;
                if (age > youngestAge) {
                    youngestAge = age;
                    youngest = s;
                }
            }
            for (int s = 0; s < length; ++s) {
                SCOPED_TRACE(nameOf(s));
                EXPECT_EQ(ok[std::size_t(s)], s != youngest);
                const std::string said = fileText(saidFile("gesagt", s));
                if (s == youngest) {
                    EXPECT_NE(said.find("hat dieser Arbeitsschritt nachgegeben"), std::string::npos) << said;
                    EXPECT_EQ(said.find("Sekunden wurde aufgegeben"), std::string::npos) << said;
                } else {
                    EXPECT_EQ(said, "");
                }
            }
            // A station that gave way carries its first try's age; one that stored carries none.
            for (std::size_t i = 0; i < order.size(); ++i) {
                const int s = order[i];
                if (s == youngest) {
                    if (carried[std::size_t(s)].first < 0) carried[std::size_t(s)] = {round, int(i)};
                    ++gaveWay[std::size_t(s)];
                } else {
                    carried[std::size_t(s)] = {-1, -1};
                    ++stored[std::size_t(s)];
                }
            }
            if (youngest != 0 && clerkStoredIn < 0) clerkStoredIn = round;
            EXPECT_NE(youngest, lastGaveWay) << "zweimal nacheinander nachgegeben: " << nameOf(youngest);
            lastGaveWay = youngest;
            // The order a station holds is written last by the station waiting for it where that
            // one stored, else by the station itself where it stored.
            for (int s = 0; s < length; ++s) {
                const int waiter = (s + length - 1) % length;
                if (waiter != youngest) want[std::size_t(s)] = nameOf(waiter) + "/" + std::to_string(round);
                else if (s != youngest) want[std::size_t(s)] = nameOf(s) + "/" + std::to_string(round);
            }
            EXPECT_EQ(orderNames(), want);
        }
        // The clerk stored at its second try, and every desk stored in most rounds.
        EXPECT_EQ(clerkStoredIn, 2);
        for (int s = 0; s < length; ++s) EXPECT_GE(stored[std::size_t(s)], 2) << nameOf(s);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(notesFolder(), ec)) EXPECT_NE(e.path().extension(), ".wait") << e.path();
        stations.clear();
        auto t = table::Table::open(orders(), table::OpenMode::Exclusive);
        for (std::uint32_t r = 1; r <= kOrders; ++r) {
            t->goTo(r);
            t->put("NAME", Value("frei"));
        }
        t->commit();
    }
}

// A colleague (PC-2) saves order 10 again and again, each save holding it a moment and taking it
// again right after its commit; a clerk (PC-1) waits for order 10 inside a save of its own. The
// colleague's next save lets the waiting clerk have it first (and waits itself, in its turn), so the
// clerk's save stores long before its bound, and the colleague's saves go on after it.
TEST_F(StepTurnTest, ARecordTakenAgainAndAgainIsLetToTheStepWaitingForIt) {
    const StepWaitBound bound(5);
    const fs::path stop = folder() / "halt";
    const auto realPause = [](std::int64_t hundredths) { std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10)); };
    auto colleague = station(1,
                             {[stop] {
                                 for (int i = 1; i <= 2000 && !fs::exists(stop); ++i) {
                                     table::WriteStep step(folder(), routineOf(1));
                                     table::Table& t = *table::areas().table(1);
                                     saveOrder(1, nameOf(1) + "/" + std::to_string(i));
                                     // The save's work, while it holds the order; the second one
                                     // stands there until the test lets it go on.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(30));
                                     if (i == 2) killrun::Workstation::sign();
                                     step.commit();
                                     t.unlockAll();
                                 }
                             }},
                             realPause);
    auto clerk = station(0,
                         {[] {
                             try {
                                 table::WriteStep step(folder(), routineOf(0));
                                 saveOrder(2, nameOf(0));
                                 saveOrder(1, nameOf(0));
                                 step.commit();
                                 table::areas().table(1)->unlockAll();
                             } catch (const StepGaveUp& e) {
                                 table::areas().table(1)->unlockAll();
                                 std::ofstream(saidFile("gesagt", 0)) << e.text();
                                 throw std::runtime_error("aufgegeben");
                             }
                         }},
                         realPause);
    ASSERT_TRUE(colleague->opened());
    ASSERT_TRUE(clerk->opened());
    ASSERT_TRUE(colleague->start(0));
    ASSERT_TRUE(colleague->reached());  // in its second save, order 10 held
    ASSERT_TRUE(clerk->start(0));
    // The clerk waits, its notice shown.
    for (int i = 0; i < 4000 && fileText(saidFile("hinweis", 0)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(notesNow(), 1);
    colleague->goOn();
    const bool clerkStored = clerk->finish();
    // The colleague saves a while longer, then stops.
    std::ofstream{stop};
    EXPECT_TRUE(colleague->finish());
    EXPECT_TRUE(clerkStored) << fileText(saidFile("gesagt", 0));
    EXPECT_EQ(fileText(saidFile("gesagt", 0)), "");
    EXPECT_NE(fileText(saidFile("hinweis", 0)).find("Bitte warten: Auftrag 10 wird an Arbeitsplatz PC-2 („" + routineOf(1) + "“) gehalten"),
              std::string::npos)
        << fileText(saidFile("hinweis", 0));
    // The clerk's save stands whole; the colleague's saves went on after it, waiting their turn.
    const std::vector<std::string> names = orderNames();
    EXPECT_EQ(names[1], nameOf(0));
    EXPECT_EQ(names[0].rfind(nameOf(1) + "/", 0), 0u) << names[0];
    const std::string colleagueWaited = fileText(saidFile("hinweis", 1));
    EXPECT_NE(colleagueWaited.find("Bitte warten: Auftrag 10 "), std::string::npos) << colleagueWaited;
    EXPECT_NE(colleagueWaited.find("Arbeitsplatz PC-1 („" + routineOf(0) + "“)"), std::string::npos) << colleagueWaited;
}

// Two clerks wait for order 10, which another workstation holds outside any step: PC-1 begins to
// wait first, then PC-2. Once it is free, PC-2 tries first — and leaves it to PC-1, which waits
// longer; PC-1 stores, then PC-2. Each notes whose save it found before its own.
TEST_F(StepTurnTest, TheStepsWaitingForARecordAreServedInTheOrderTheyBeganToWait) {
    const StepWaitBound bound(15);
    const fs::path held = folder() / "halt-PC-1", pauses = folder() / "pausen-PC-2";
    // Order 10 saved, the name found in it before written into the clerk's own order (20, 30).
    const auto saveAfter = [](int station) {
        return [station] {
            try {
                table::WriteStep step(folder(), routineOf(station));
                table::Table& t = *table::areas().table(1);
                t.goTo(1);
                SATZSPERREN();
                const std::string before = orderName(t, 1);
                t.put("NAME", Value(nameOf(station)));
                t.commit();
                saveOrder(std::uint32_t(station + 2), "nach " + before);
                step.commit();
                t.unlockAll();
            } catch (const StepGaveUp& e) {
                table::areas().table(1)->unlockAll();
                std::ofstream(saidFile("gesagt", station)) << e.text();
                throw std::runtime_error("aufgegeben");
            }
        };
    };
    // PC-1 tries no more while the test holds it back; PC-2 counts its pauses.
    auto first = station(0, {saveAfter(0)}, [held](std::int64_t hundredths) {
        while (fs::exists(held)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10));
    });
    auto second = station(1, {saveAfter(1)}, [pauses](std::int64_t hundredths) {
        const std::string n = fileText(pauses);
        std::ofstream(pauses) << (n.empty() ? 0 : std::stoi(n)) + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(hundredths * 10));
    });
    ASSERT_TRUE(first->opened());
    ASSERT_TRUE(second->opened());
    auto holder = std::make_unique<qvrx::testing::OtherProcess>(orders(), os::lockmap::recordByte(1));
    ASSERT_TRUE(holder->locked());
    std::ofstream{held};
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    ASSERT_TRUE(first->start(0));
    ASSERT_TRUE(waitFor([] { return notesNow() >= 1; }));
    ASSERT_TRUE(second->start(0));
    ASSERT_TRUE(waitFor([] { return notesNow() >= 2; }));
    // Free: PC-2 tries at least once more while PC-1 is held back.
    holder.reset();
    const auto pausesNow = [pauses] {
        const std::string n = fileText(pauses);
        return n.empty() ? 0 : std::stoi(n);
    };
    const int before = pausesNow();
    // (Or PC-2 took it and stored: the fault this test is for.)
    EXPECT_TRUE(waitFor([&] { return pausesNow() >= before + 2 || orderNames()[2] != "frei"; }));
    fs::remove(held);
    EXPECT_TRUE(first->finish()) << fileText(saidFile("gesagt", 0));
    EXPECT_TRUE(second->finish()) << fileText(saidFile("gesagt", 1));
    const std::vector<std::string> names = orderNames();
    EXPECT_EQ(names[0], nameOf(1));
    EXPECT_EQ(names[1], "nach frei");
    EXPECT_EQ(names[2], "nach " + nameOf(0));
}

}  // namespace
}  // namespace qvrx::data
