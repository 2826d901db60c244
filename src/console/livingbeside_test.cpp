// Two text-mode routines that write shared tables in one step, ended inside it (killed, or broken
// off by a write error) at sampled engine steps while a second workstation lives beside them, a
// process of its own with its tables open from before the step began:
//
//   - the stock receipt, whose step books the receipt into its article's stock;
//   - the cash entry, whose step moves the day-ends on and after its day.
//
// While the clerk types into the routine's mask (outside any step: a new record stands appended
// marked deleted) the living workstation saves a record the routine does not write and appends one
// of its own; once
// the routine has ended, it saves the record the routine writes (the same article's stock, the
// same day-end). Afterwards the office holds what the two runs made one after the other hold: no
// value of the living workstation lost or counted twice (each stock and each day-end as computed
// here from the fixture and the entries), every index finding every record, no journal left, and
// after the routine is typed again where it left nothing, what one unbroken run holds. Articles,
// receipts and the cash book are not tracked for the other offices: their transfer tables, change
// logs and stamp stores stay as they were. QVRX_KILL_ALL=1 walks every step.
//
// Beside them, the clerk typing a new cash entry: given up at its store (back in the mask with what
// was typed), holding up no other desk that books or stores the list's day-end, killed while typing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "billing/killstate_testhelper.h"
#include "console/cashbook.h"
#include "console/cashdayends.h"
#include "console/console_testhelper.h"
#include "console/stockreceipts.h"
#include "data/opener_detail.h"
#include "data/stepwait.h"
#include "exchange/trackedsave.h"
#include "exchange/ui.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {
namespace besideliving {

namespace fs = std::filesystem;
namespace killrun = table::killrun;
namespace killstate = testing::killstate;
using killstate::describe;
using term::gkey::fn;

constexpr double kFactor = 1.95583;  // DM to the euro, as the installation has it
constexpr int kCtrlY = 25;           // empties the entry field from the cursor on

// How the routine's step ends before its n-th engine step.
enum class End { Kill, Error };

fs::path tableFile(const std::string& name) { return table::resolveTableName("C:\\XOTR\\" + name, ".dbf"); }
fs::path indexFile(const std::string& name) { return table::resolveTableName("C:\\XOTR\\" + name, ".ntx"); }

std::string num(double v) { return allTrim(str(v, 12, 2)); }
std::string num(const Value& v) { return num(v.numOr(0)); }
// An amount in euro and as the installation converts it to DM, as a row names them.
std::string bothCurrencies(double eur) { return num(eur) + " " + num(roundHalfAway(eur * kFactor, 2)); }

// The words of a row, split at each blank.
std::vector<std::string> words(const std::string& row) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < row.size()) {
        const std::size_t end = std::min(row.find(' ', at), row.size());
        out.push_back(row.substr(at, end - at));
        at = end + 1;
    }
    return out;
}
// A field as a row names it: text without its trailing blanks, a date as yyyymmdd, a number with
// two places.
std::string text(const Value& v) {
    return v.isString() ? rTrim(v.str()) : v.isDate() ? allTrim(dtos(v.date())) : num(v);
}

// The records of a table by the fields named, "-" or "D" (deleted) first; a record a take-up
// emptied and marked deleted is nobody's record and left out, and so is a new record never stored
// (marked deleted since its append, its key - the first field named - never written), whatever the
// clerk typed into it. Sorted where the order the records stand in depends on who appended first.
std::vector<std::string> rowsOf(const std::string& name, const std::vector<std::string>& fields, bool sorted) {
    std::vector<std::string> rows;
    auto t = table::Table::open(tableFile(name), table::OpenMode::Shared, true);
    if (!t) throw std::runtime_error(name + " nicht zu öffnen");
    for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        t->goTo(r);
        std::string row = t->deleted() ? "D" : "-";
        bool blank = true;
        for (const auto& f : fields) {
            const std::string v = text(t->get(f));
            if (v.find_first_not_of("0.") != std::string::npos) blank = false;
            row += " " + (v.empty() ? std::string("_") : v);
        }
        if (t->deleted() && (blank || text(t->get(fields.front())).empty())) continue;
        rows.push_back(row);
    }
    if (sorted) std::sort(rows.begin(), rows.end());
    return rows;
}

// Whether the index finds every record of the table ("" when it does).
std::string indexCheck(const std::string& name, const std::string& index) {
    auto t = table::Table::open(tableFile(name), table::OpenMode::Shared, true);
    if (!t) return name + " nicht zu öffnen";
    t->addIndex(indexFile(index));
    return t->verifyIndexes();
}

// What the other offices would get: the transfer tables and the stamp store that hold live records,
// with how many, and the steps' journals left in the data folder.
void addExchangeState(killstate::State& out) {
    const fs::path folder = tableFile("art").parent_path();
    std::vector<std::string> sent;
    auto count = [&](const fs::path& file, const std::string& as) {
        auto t = table::Table::open(file, table::OpenMode::Shared, true);
        if (!t) return;
        long live = 0;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (!t->deleted()) ++live;
        }
        if (live > 0) sent.push_back(as + " " + std::to_string(live));
    };
    if (fs::exists(folder / "TTFL"))
        for (const auto& e : fs::directory_iterator(folder / "TTFL"))
            if (upper(e.path().extension().string()) == ".DBF") count(e.path(), "TTFL/" + upper(e.path().filename().string()));
    if (const fs::path stamps = tableFile("stempel"); fs::exists(stamps)) count(stamps, "STEMPEL");
    std::sort(sent.begin(), sent.end());
    out["Übertragung"] = sent;
    out["Journale"] = killstate::journalsLeft(folder);
}

// A routine walked: the clerk's input (with `pause` where the living workstation saves beside the
// step), the program that reads it, the living workstation's tables and two saves (the record the
// routine writes; a record it does not write with an append), and what the office holds.
struct Walked {
    std::string name;
    std::function<void(const std::function<void()>& pause)> input;
    std::function<void()> program;
    std::function<void()> openLiving;
    std::function<void()> sameRecord, otherAndAppend;
    std::function<killstate::State()> state;
};

class LivingBesideTest : public consoletest::MaintenanceFixture {
protected:
    void TearDown() override {
        term::input().clear();
        table::areas().closeAll();
        MaintenanceFixture::TearDown();
    }

    void walk(const Walked& w, const killstate::State& never, const killstate::State& whole, End how);
};

// The routine ended before its n-th engine step while the living workstation had its tables open,
// its saves beside the step (once the clerk types into the mask) and after it: the office holds
// what the runs one after the other hold (`whole`); where the routine left nothing (`never`, the
// living workstation's saves alone), the clerk types it again and then it does.
void LivingBesideTest::walk(const Walked& w, const killstate::State& never, const killstate::State& whole, End how) {
    const auto routine = [&w](const std::function<void()>& pause) {
        killrun::uncounted([&] { w.input(pause); });
        w.program();
        killrun::uncounted([] {
            table::areas().closeAll();
            term::input().clear();
        });
    };
    const auto noPause = [] {};
    const auto livingHere = [&w] {
        w.openLiving();
        w.otherAndAppend();
        w.sameRecord();
        table::areas().closeAll();
    };
    const fs::path data = tableFile("art").parent_path();
    const fs::path saved = driveC() / "VORHER";
    killstate::backup(data, saved);

    // The runs one after the other, either way round, and the living workstation's saves alone.
    const long total = killrun::stepsOf(killrun::Steps::Engine, [&] { routine(noPause); });
    ASSERT_GT(total, 2);
    livingHere();
    EXPECT_EQ(describe(w.state()), describe(whole)) << "erst " << w.name << ", dann der andere Arbeitsplatz";
    killstate::restore(data, saved);
    livingHere();
    EXPECT_EQ(describe(w.state()), describe(never)) << "der andere Arbeitsplatz allein";
    ASSERT_GT(killrun::stepsOf(killrun::Steps::Engine, [&] { routine(noPause); }), 0);
    EXPECT_EQ(describe(w.state()), describe(whole)) << "erst der andere Arbeitsplatz, dann " << w.name;

    const std::string what = w.name + (how == End::Kill ? ", Abbruch" : ", Schreibfehler");
    int stood = 0, doneAgain = 0, beside = 0;  // the ends the walk met, and the saves made beside the step
    for (int n : killrun::stepsToTry(int(total) + 1, std::max(1, int(total) / 8), 4, what)) {
        SCOPED_TRACE(what + " vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        killstate::restore(data, saved);
        bool ended = false;  // the routine ended whole
        // What the pause tells (from the routine's process): 1 the save beside the step made, 2 refused.
        int told[2];
        ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
        char besideSaved = 0;
        {
            // The clerk there answers the notice that another's interrupted step was taken back.
            killrun::Workstation living(
                [&w] {
                    exchange::exchangeUi().notice = [](const std::string&) {};
                    w.openLiving();
                },
                {w.sameRecord, w.otherAndAppend});
            ASSERT_TRUE(living.opened());
            // The routine's process (a child when killed) asks the living workstation for its save
            // itself while the clerk types, and waits for it.
            const auto pause = [&living, &told] {
                const char result = living.run(1) ? 1 : 2;
                [[maybe_unused]] auto put = ::write(told[1], &result, 1);
            };
            if (how == End::Kill) {
                ended = !killrun::killedBefore(n, killrun::Steps::Engine, [&] { routine(pause); });
            } else {
                try {
                    killrun::failingAt(n, killrun::Steps::Engine, [&] { routine(pause); });
                    ended = true;
                } catch (const std::exception&) {
                }
                table::areas().closeAll();
                term::input().clear();
            }
            pollfd p{told[0], POLLIN, 0};
            if (::poll(&p, 1, 0) == 1 && ::read(told[0], &besideSaved, 1) != 1) besideSaved = 0;
            if (besideSaved) {
                ++beside;
                EXPECT_EQ(besideSaved, 1) << "neben dem Schritt nicht gespeichert";
            } else {
                EXPECT_TRUE(living.run(1));
            }
            EXPECT_TRUE(living.run(0));
        }
        ::close(told[0]);
        ::close(told[1]);
        // A routine that left nothing is typed again, as the clerk does (a step this workstation
        // took up in reading is the notice it would show once).
        const auto after = w.state();
        table::WriteStep::takenBack();
        const bool routineStands = describe(after) == describe(whole);
        ++(routineStands ? stood : doneAgain);
        if (!routineStands) {
            EXPECT_FALSE(ended) << "ganz gelaufen, doch nicht wie nacheinander:\n" << describe(after);
            EXPECT_EQ(describe(after), describe(never))
                << (besideSaved ? "neben dem Schritt gespeichert" : "nach dem Schritt gespeichert")
                << "; weder ganz noch nie begonnen";
            ASSERT_GT(killrun::stepsOf(killrun::Steps::Engine, [&] { routine(noPause); }), 0);
            EXPECT_EQ(describe(w.state()), describe(whole)) << "nach dem Abbruch:\n"
                                                            << describe(after) << "wieder eingegeben";
        }
    }
    // The first step and the one past the last are always tried: never begun, and whole with the
    // living workstation's save made beside it.
    EXPECT_GT(stood, 0);
    EXPECT_GT(doneAgain, 0);
    EXPECT_GT(beside, 0);
    killstate::restore(data, saved);
}

// ---- the stock receipt ------------------------------------------------------------------------

constexpr int kArticles = 1, kReceipts = 2;  // the living workstation's work areas

void openStock() {
    table::areas().select(kArticles);
    if (!table::areas().use("C:\\XOTR\\art", {.indexes = {"C:\\XOTR\\xart_lei"}}))
        throw std::runtime_error("Artikel nicht zu öffnen");
    table::areas().select(kReceipts);
    if (!table::areas().use("C:\\XOTR\\lzu", {.indexes = {"C:\\XOTR\\xlzu"}}))
        throw std::runtime_error("Lagerzugänge nicht zu öffnen");
}

// A booking into an article's stock at the living workstation, as a stock writer makes it through
// its open tables: the article locked, its stock moved by `count` in one write step (with the
// receipt it comes from appended, when dated, and its date of last receipt set), the locks given
// back at the end.
void bookStock(const char* article, double count, Date receipt = {}) {
    table::Table& art = *table::areas().table(kArticles);
    table::Table& lzu = *table::areas().table(kReceipts);
    if (!art.seek(Value(article), false)) throw std::runtime_error("Artikel nicht gefunden");
    const std::uint32_t rec = art.recNo();
    if (!art.addLock(rec)) throw std::runtime_error("Artikel gesperrt");
    auto step = exchange::beginDataStep("Bestand buchen");
    if (!receipt.empty()) {
        if (!lzu.appendBlank() || table::netErr()) throw std::runtime_error("Lagerzugang nicht anzuhängen");
        lzu.put("ART_LEI", Value(article));
        lzu.put("DATUM", Value(receipt));
        lzu.put("ANZ", Value(count));
        lzu.commit();
    }
    art.goTo(rec);
    if (!receipt.empty()) art.put("LEING", Value(receipt));
    art.put("BESTAND", Value(art.get("BESTAND").numOr(0) + count));
    art.commit();
    step->commit();
    art.unlock(rec);
    lzu.unlockAll();
}

killstate::State stockState() {
    table::areas().closeAll();
    killstate::State out;
    out["Artikel"] = rowsOf("art", {"ART_LEI", "BESTAND", "LEING"}, false);
    out["Lagerzugänge"] = rowsOf("lzu", {"ART_LEI", "DATUM", "ANZ"}, true);
    out["Index Artikel"] = {indexCheck("art", "xart_lei")};
    out["Index Lagerzugänge"] = {indexCheck("lzu", "xlzu")};
    addExchangeState(out);
    return out;
}

class LivingStockReceiptTest : public LivingBesideTest {
protected:
    void SetUp() override {
        LivingBesideTest::SetUp();
        // Article 1000 with 10 in stock, a receipt of 6 among them; article 2000 with 20, a
        // receipt of 2 among them.
        addArticle("1000  ", "S", "Sarg");
        addArticle("2000  ", "U", "Urne");
        for (auto [article, stock] : {std::pair{"1000  ", 10.0}, {"2000  ", 20.0}}) {
            table::Table& t = open("ART");
            ASSERT_TRUE(t.seek(Value(article)));
            t.put("BESTAND", Value(stock));
            t.commit();
            closeTables();
        }
        addValues("LZU", {{"ART_LEI", Value("2000  ")}, {"DATUM", Value(makeDate(2026, 1, 2))}, {"ANZ", Value(2)}});
        addValues("LZU", {{"ART_LEI", Value("1000  ")}, {"DATUM", Value(makeDate(2026, 1, 10))}, {"ANZ", Value(6)}});
    }
};

// The stock receipt's two bookings into article 1000: a receipt of 5 on 01.03.2026 typed
// into a new receipt's mask (its step begun with the receipt's record, the article locked inside
// it), and the deletion of its receipt of 6 (the article locked before the step). The
// living workstation books 3 of the same article after it, and beside it (while the clerk
// types the new receipt, or answers the deletion's question) a receipt of 4 of article 2000
// appended with its booking.
TEST_F(LivingStockReceiptTest, TheStockBookingEndedInsideItsStepLosesNothingOfALivingWorkstationAndCountsNothingTwice) {
    struct Case {
        const char* name;
        std::function<void(const std::function<void()>& pause)> input;
        std::string article;                  // article 1000 as the routine whole leaves it
        std::vector<std::string> receipts;    // its receipts then
    };
    const std::vector<Case> cases = {
        {"Lagerzugang anlegen",
         [](const std::function<void()>& pause) {
             type("1");
             type("1000\r");
             then(pause);
             type("01.03.2026");
             type("5\r\r\r");
             type("j");
         },
         // 1000 holds 10 + 5 + 3, and its last receipt is the routine's.
         "- 1000 " + num(10 + 5 + 3) + " 20260301",
         {"- 1000 20260110 " + num(6), "- 1000 20260301 " + num(5)}},
        {"Lagerzugang löschen",
         [](const std::function<void()>& pause) {
             type("L");
             type("1000\r");
             then(pause);
             type("j");
         },
         // 1000 holds 10 - 6 + 3; the receipt stands deleted.
         "- 1000 " + num(10 - 6 + 3) + " _",
         {"D 1000 20260110 " + num(6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked receipt{
            c.name,
            [&c](const std::function<void()>& pause) {
                c.input(pause);
                type("!\r");
                type("!");
            },
            [] {
                EUROV();
                PRZART();
            },
            openStock,
            [] { bookStock("1000  ", 3); },
            [] { bookStock("2000  ", 4, makeDate(2026, 3, 5)); },
            stockState,
        };
        // Written out from the fixture: 2000 holds 20 + 4 with the living workstation's receipt
        // beside the one it had.
        const std::string article2000 = "- 2000 " + num(20 + 4) + " 20260305";
        const std::vector<std::string> receipts2000 = {"- 2000 20260102 " + num(2), "- 2000 20260305 " + num(4)};
        killstate::State whole = {
            {"Artikel", {c.article, article2000}},
            {"Lagerzugänge", c.receipts},
            {"Index Artikel", {""}},
            {"Index Lagerzugänge", {""}},
            {"Übertragung", {}},
            {"Journale", {}},
        };
        whole["Lagerzugänge"].insert(whole["Lagerzugänge"].end(), receipts2000.begin(), receipts2000.end());
        std::sort(whole["Lagerzugänge"].begin(), whole["Lagerzugänge"].end());
        // The routine never begun: 1000 holds 10 + 3 with its receipt of 6.
        killstate::State never = whole;
        never["Artikel"] = {"- 1000 " + num(10 + 3) + " _", article2000};
        never["Lagerzugänge"] = {"- 1000 20260110 " + num(6)};
        never["Lagerzugänge"].insert(never["Lagerzugänge"].end(), receipts2000.begin(), receipts2000.end());
        std::sort(never["Lagerzugänge"].begin(), never["Lagerzugänge"].end());
        for (End how : {End::Kill, End::Error}) walk(receipt, never, whole, how);
    }
}

// The fault beneath the walk above, in its smallest sequence: an append (in its write step) killed at
// each of its engine steps while a living workstation has the receipts open (their index page read), which then
// appends a receipt of its own. Killed between the index page that holds the new key and the index
// header, the writer leaves a page changed under the header the living workstation knows; its own
// append starts from the page as the file holds it, never from the one it read before, so the
// index finds the killed writer's record and its own.
TEST_F(LivingStockReceiptTest, AnAppendKilledAtAnyStepKeepsItsIndexEntryWhenALivingWorkstationAppendsAfterIt) {
    // A receipt appended in a write step of its own, as every writer of the receipts appends.
    const auto append = [](const char* article) {
        table::Table& lzu = *table::areas().table(kReceipts);
        auto step = exchange::beginDataStep("Lagerzugang speichern");
        if (!lzu.appendBlank() || table::netErr()) throw std::runtime_error("Lagerzugang nicht anzuhängen");
        lzu.put("ART_LEI", Value(article));
        lzu.put("ANZ", Value(1));
        lzu.commit();
        step->commit();
        lzu.unlockAll();
    };
    const auto killed = [&append] {
        killrun::uncounted(openStock);
        append("1000  ");
    };
    const fs::path data = tableFile("lzu").parent_path(), saved = driveC() / "VORHER";
    killstate::backup(data, saved);
    const auto names = killrun::stepNames(killrun::Steps::Engine, killed);
    ASSERT_GE(std::count(names.begin(), names.end(), "index write"), 2) << "keine Indexseite vor dem Indexkopf";
    for (std::size_t n = 1; n <= names.size() + 1; ++n) {
        SCOPED_TRACE("Abbruch vor Schritt " + std::to_string(n) + " von " + std::to_string(names.size()) +
                     (n <= names.size() ? " (" + names[n - 1] + ")" : ""));
        killstate::restore(data, saved);
        {
            killrun::Workstation living(
                [] {
                    exchange::exchangeUi().notice = [](const std::string&) {};
                    openStock();
                    table::areas().table(kReceipts)->goTop();
                },
                {[&append] { append("2000  "); }});
            ASSERT_TRUE(living.opened());
            EXPECT_EQ(killrun::killedBefore(long(n), killrun::Steps::Engine, killed), n <= names.size());
            EXPECT_TRUE(living.run(0));
        }
        EXPECT_EQ(indexCheck("lzu", "xlzu"), "");
        // Article 2000's receipts through the index: the one it had and the living workstation's.
        auto t = table::Table::open(tableFile("lzu"), table::OpenMode::Shared, true);
        t->addIndex(indexFile("xlzu"));
        std::vector<std::uint32_t> found;
        for (bool at = t->seek(Value("2000  "), false); at && !t->eof() && t->get("ART_LEI").str() == "2000  "; t->skip())
            found.push_back(t->recNo());
        EXPECT_EQ(found.size(), 2u);
        EXPECT_EQ(found.empty() ? 0u : found.front(), 1u);
    }
    killstate::restore(data, saved);
}

// ---- the cash entry ---------------------------------------------------------------------------

constexpr int kEntries = 1, kDayEnds = 2;  // the living workstation's work areas

void openCash() {
    table::areas().select(kEntries);
    if (!table::areas().use("C:\\XOTR\\kbbuch", {.indexes = {"C:\\XOTR\\xkbbuch"}}))
        throw std::runtime_error("Kassenbuch nicht zu öffnen");
    table::areas().select(kDayEnds);
    if (!table::areas().use("C:\\XOTR\\kbbetrag", {.indexes = {"C:\\XOTR\\xkbbetr"}}))
        throw std::runtime_error("Tagesabschlüsse nicht zu öffnen");
}

// A cash entry at the living workstation through its open tables, in one write step: a receipt of
// `eur` appended on `day` (receipt number `beleg`), every day-end from that day on locked and moved
// by it in both currencies; with `retitle`, the text of receipt `retitle` changed in the same step
// (a record no day-end follows). The locks are given back at the end.
void cashEntry(Date day, double eur, int beleg, int retitle = 0) {
    table::Table& kb = *table::areas().table(kEntries);
    table::Table& be = *table::areas().table(kDayEnds);
    auto step = exchange::beginDataStep("Kassenbucheintrag speichern");
    if (retitle) {
        std::uint32_t found = 0;
        for (kb.goTop(); !kb.eof(); kb.skip())
            if (!kb.deleted() && int(kb.get("BELEG").numOr(0)) == retitle) found = kb.recNo();
        if (!found || !kb.addLock(found)) throw std::runtime_error("Eintrag nicht zu sperren");
        kb.goTo(found);
        kb.put("TX", Value("Porto erstattet"));
        kb.commit();
    }
    if (!kb.appendBlank() || table::netErr()) throw std::runtime_error("Eintrag nicht anzuhängen");
    kb.put("DATUM", Value(day));
    kb.put("EINNEU", Value(eur));
    kb.put("EINN", Value(roundHalfAway(eur * kFactor, 2)));
    kb.put("BELEG", Value(beleg));
    kb.commit();
    std::vector<std::uint32_t> later;
    for (be.seek(Value(cashDateKey(day)), true); !be.eof(); be.skip())
        if (!be.deleted()) later.push_back(be.recNo());
    for (std::uint32_t rec : later) {
        if (!be.addLock(rec)) throw std::runtime_error("Tagesabschluss gesperrt");
        be.goTo(rec);
        const double balance = roundHalfAway(be.get("BETRAGEU").numOr(0) + eur, 2);
        be.put("BETRAGEU", Value(balance));
        be.put("BETRAG", Value(roundHalfAway(balance * kFactor, 2)));
        be.commit();
    }
    step->commit();
    be.unlockAll();
    kb.unlockAll();
}

killstate::State cashState() {
    table::areas().closeAll();
    killstate::State out;
    out["Einträge"] = rowsOf("kbbuch", {"DATUM", "EINNEU", "EINN", "AUSGEU", "BELEG", "TX"}, true);
    out["Tagesabschlüsse"] = rowsOf("kbbetrag", {"DATUM", "BETRAGEU", "BETRAG"}, false);
    out["Index Einträge"] = {indexCheck("kbbuch", "xkbbuch")};
    out["Index Tagesabschlüsse"] = {indexCheck("kbbetrag", "xkbbetr")};
    addExchangeState(out);
    return out;
}

class LivingCashEntryTest : public LivingBesideTest {
protected:
    void SetUp() override {
        LivingBesideTest::SetUp();
        // 10.03. closed at 500.00 with a receipt of 20.00 that day, 12.03. at 611.00 with a receipt
        // of 111.00 on 11.03.
        addIndexed("KBBUCH", "xkbbuch", entry(makeDate(2024, 3, 10), 20.00, 2, "Spende"));
        addIndexed("KBBETRAG", "xkbbetr", dayEnd(makeDate(2024, 3, 10), 500.00));
        addIndexed("KBBUCH", "xkbbuch", entry(makeDate(2024, 3, 11), 111.00, 1, "Porto"));
        addIndexed("KBBETRAG", "xkbbetr", dayEnd(makeDate(2024, 3, 12), 611.00));
    }
    static std::vector<std::pair<const char*, Value>> entry(Date day, double eur, int beleg, const char* tx) {
        return {{"DATUM", Value(day)},
                {"EINNEU", Value(eur)},
                {"EINN", Value(roundHalfAway(eur * kFactor, 2))},
                {"BELEG", Value(beleg)},
                {"TX", Value(tx)}};
    }
    // F10 and "!" typed after what the clerk typed, and the entry program run on it, its tables
    // closed afterwards.
    static void leaveAndBook() {
        key(fn(10));
        type("!");
        EUROV();
        PRBUCH();
        table::areas().closeAll();
    }
    static std::vector<std::pair<const char*, Value>> dayEnd(Date day, double eur) {
        return {{"DATUM", Value(day)}, {"BETRAGEU", Value(eur)}, {"BETRAG", Value(roundHalfAway(eur * kFactor, 2))}};
    }
};

// The cash in hand before the first entry of the fixture.
constexpr double kOpening = 480.00;

// Each day-end of a state is the opening cash and what the live entries up to its day brought,
// counted here from the entries the state lists.
void expectDayEndsHoldTheEntries(const killstate::State& s) {
    std::map<std::string, double> brought;  // by day (yyyymmdd)
    for (const auto& row : s.at("Einträge")) {
        const auto parts = words(row);
        if (parts.at(0) == "-") brought[parts.at(1)] += std::stod(parts.at(2)) - std::stod(parts.at(4));
    }
    ASSERT_FALSE(s.at("Tagesabschlüsse").empty());
    for (const auto& row : s.at("Tagesabschlüsse")) {
        const auto parts = words(row);
        double held = kOpening;
        for (const auto& [day, amount] : brought)
            if (day <= parts.at(1)) held += amount;
        held = roundHalfAway(held, 2);
        EXPECT_EQ(row, "- " + parts.at(1) + " " + bothCurrencies(held));
    }
}

// The entry program's two moves of the day-ends of 10.03. and 12.03.: a receipt of 50.00 typed into
// the closed 10.03. (its step begun with the entry's record), and the deletion of the receipt of
// 20.00 of that day. The living workstation enters 7.00 on 11.03. after it (the day-end of 12.03.
// moves again), and beside it (while the clerk types the entry, or answers the deletion's
// question) changes the text of the receipt of 11.03. and appends 3.00 on 13.03., which no day-end
// follows.
TEST_F(LivingCashEntryTest, TheCashEntryEndedInsideItsStepLosesNothingOfALivingWorkstationAndCountsNothingTwice) {
    const std::string ofTheTenth = "20240310 " + bothCurrencies(20) + " 0.00 2.00 Spende";
    // The living workstation's entries, and the receipt of 11.03. as it leaves it.
    const std::vector<std::string> living = {"- 20240311 " + bothCurrencies(111) + " 0.00 1.00 Porto erstattet",
                                             "- 20240311 " + bothCurrencies(7) + " 0.00 7.00 _",
                                             "- 20240313 " + bothCurrencies(3) + " 0.00 3.00 _"};
    struct Case {
        const char* name;
        std::function<void(const std::function<void()>& pause)> input;
        std::vector<std::string> entries;  // the fixture's entries of 10.03. as the routine whole leaves them
        double tenth;                      // what 10.03. holds then
    };
    const std::vector<Case> cases = {
        {"Kassenbucheintrag anlegen",
         [](const std::function<void()>& pause) {
             type("1");
             type("10.03.2024");
             then(pause);
             // The receipt number typed over the one offered (the next free one, which depends on
             // whether the living workstation's entries stand yet).
             type("50\r\r\r\r\r\r\r");
             key(kCtrlY);
             type("50\r");
             type("j");
         },
         {"- " + ofTheTenth, "- 20240310 " + bothCurrencies(50) + " 0.00 50.00 _"},
         kOpening + 20 + 50},
        {"Kassenbucheintrag löschen",
         [](const std::function<void()>& pause) {
             type("L");
             type("10.03.2024");
             then(pause);
             type("j");
         },
         {"D " + ofTheTenth},
         kOpening},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked entry{
            c.name,
            [&c](const std::function<void()>& pause) {
                c.input(pause);
                key(fn(10));
                type("!");
            },
            [] {
                EUROV();
                PRBUCH();
            },
            openCash,
            [] { cashEntry(makeDate(2024, 3, 11), 7.00, 7); },
            [] { cashEntry(makeDate(2024, 3, 13), 3.00, 3, 1); },
            cashState,
        };
        // Written out from the fixture: 12.03. holds what 10.03. holds, 111.00 and the living
        // workstation's 7.00.
        killstate::State whole = {
            {"Einträge", c.entries},
            {"Tagesabschlüsse",
             {"- 20240310 " + bothCurrencies(c.tenth), "- 20240312 " + bothCurrencies(c.tenth + 111 + 7)}},
            {"Index Einträge", {""}},
            {"Index Tagesabschlüsse", {""}},
            {"Übertragung", {}},
            {"Journale", {}},
        };
        whole["Einträge"].insert(whole["Einträge"].end(), living.begin(), living.end());
        std::sort(whole["Einträge"].begin(), whole["Einträge"].end());
        killstate::State never = whole;
        never["Einträge"] = living;
        never["Einträge"].push_back("- " + ofTheTenth);
        std::sort(never["Einträge"].begin(), never["Einträge"].end());
        never["Tagesabschlüsse"] = {"- 20240310 " + bothCurrencies(kOpening + 20),
                                    "- 20240312 " + bothCurrencies(kOpening + 20 + 111 + 7)};
        expectDayEndsHoldTheEntries(whole);
        expectDayEndsHoldTheEntries(never);
        for (End how : {End::Kill, End::Error}) walk(entry, never, whole, how);
    }
}

// A colleague sits in the day-end of 12.03. (its record locked, as "6.3" holds it while the clerk
// there types) while the clerk here books a receipt of 7.00 on 11.03. in "6.1", Anlegen: the
// store's step waits its bound for that day-end and gives up, and is taken back - no receipt,
// every day-end as before - and the clerk reads once, whole, that nothing was saved, naming the
// day-end. The clerk is back in the mask with what was typed (the new record, still marked
// deleted, holds it); once the colleague has left, the clerk stores it as it stands, and the
// receipt is booked once and every later day-end holds it.
TEST_F(LivingCashEntryTest, ACashEntryGivenUpBesideAHeldDayEndIsBackInItsMaskAndStoredThereOnce) {
    clock::setFake(makeDate(2024, 3, 20), 10 * 3600 * 100);
    struct RealClockAtTheEnd {
        ~RealClockAtTheEnd() { clock::useRealClock(); }
    } realClock;
    const killstate::State before = cashState();
    std::vector<std::string> told;
    // The box's rows joined again: what it says, whole.
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) {
        std::string text = b.text;
        std::replace(text.begin(), text.end(), ';', ' ');
        told.push_back(text);
    });
    std::vector<std::string> amountRow, whileBack, typedKept;
    {
        killrun::Workstation colleague(openCash, {[] {
                                                      table::Table& be = *table::areas().table(kDayEnds);
                                                      if (!be.addLock(2)) throw std::runtime_error("Tagesabschluss gesperrt");
                                                  },
                                                  [] { table::areas().table(kDayEnds)->unlockAll(); }});
        ASSERT_TRUE(colleague.opened());
        ASSERT_TRUE(colleague.run(0));
        type("1");
        type("11.03.2024");
        type("7\r\r\r\r\r\r\r");
        key(kCtrlY);
        type("7\r");
        type("j");
        key(term::gkey::Enter);  // the give-up's box
        // Back in the mask: what it shows, what the tables hold meanwhile, and the colleague leaves.
        keepRow(6, amountRow);
        then([&] {
            whileBack = rowsOf("kbbuch", {"DATUM", "EINNEU", "EINN", "AUSGEU", "BELEG", "TX"}, true);
            auto t = table::Table::open(tableFile("kbbuch"), table::OpenMode::Shared, true);
            for (std::uint32_t r = 1; t && r <= t->lastRec(); ++r) {
                t->goTo(r);
                if (t->deleted()) typedKept.push_back(num(t->get("EINNEU")) + " " + num(t->get("BELEG")));
            }
            EXPECT_TRUE(colleague.run(1));
        });
        // Stored as it stands.
        type("\r\r\r\r\r\r\r\r");
        type("j");
        leaveAndBook();
        term::input().clear();
    }
    term::setBoxWatcher(previous);
    std::vector<std::string> gaveUp;
    for (const std::string& t : told)
        if (t.find("nicht gespeichert") != std::string::npos) gaveUp.push_back(t);
    ASSERT_EQ(gaveUp.size(), 1u) << (told.empty() ? std::string() : told.back());
    EXPECT_NE(gaveUp.front().find("Der Tagesabschluss vom 12.03."), std::string::npos) << gaveUp.front();
    EXPECT_EQ(gaveUp.front().find("kbbetrag"), std::string::npos) << gaveUp.front();
    // The mask again, with the receipt typed; nothing booked meanwhile, the typed record kept deleted.
    ASSERT_EQ(amountRow.size(), 1u);
    EXPECT_NE(amountRow.front().find("7.00 EUR"), std::string::npos) << amountRow.front();
    EXPECT_EQ(whileBack, before.at("Einträge"));
    EXPECT_EQ(typedKept, std::vector<std::string>{"7.00 7.00"});

    killstate::State after = before;
    after["Einträge"].push_back("- 20240311 " + bothCurrencies(7) + " 0.00 7.00 _");
    std::sort(after["Einträge"].begin(), after["Einträge"].end());
    after["Tagesabschlüsse"] = {"- 20240310 " + bothCurrencies(kOpening + 20),
                                "- 20240312 " + bothCurrencies(kOpening + 20 + 111 + 7)};
    const killstate::State stands = cashState();
    EXPECT_EQ(describe(stands), describe(after));
    expectDayEndsHoldTheEntries(stands);
}

// What a desk beside the clerk does, in its own process: it fails when it waited for anything (a
// pause of a bounded wait, a wait's notice) - the first pause ends it at once, so no bound is
// waited out - or when its routine refused.
void withoutAWait(const std::function<void()>& work) {
    std::string waited;
    const auto notice = data::setStepWaitNotice([&waited](const std::string& text) {
        if (!text.empty() && waited.empty()) waited = text;
    });
    opener_detail::setPauseObserver([](std::int64_t) { throw std::runtime_error("gewartet"); });
    struct Reset {
        data::StepWaitNotice notice;
        ~Reset() {
            opener_detail::setPauseObserver({});
            data::setStepWaitNotice(notice);
        }
    } reset{notice};
    work();
    if (!waited.empty()) throw std::runtime_error("gewartet: " + waited);
}

// The clerk here types a new receipt of 7.00 on 11.03. ("6.1", Anlegen) and sits in its mask while
// a second desk books a receipt of 5.00 on 10.03. through the same program (its save moves every
// day-end from 10.03. on) and a third stores the cash-book list's day-end of 12.03., which counts
// every entry from 10.03. on, the clerk's new record among them: neither waits for anything nor is
// refused (the list's store finds nothing under way). Then the clerk stores: every day-end holds
// every entry once, as summed here from the entries.
TEST_F(LivingCashEntryTest, AClerkTypingANewEntryHoldsUpNoOtherDeskThatBooksOrStoresTheList) {
    clock::setFake(makeDate(2024, 3, 20), 10 * 3600 * 100);
    struct RealClockAtTheEnd {
        ~RealClockAtTheEnd() { clock::useRealClock(); }
    } realClock;
    const auto books = [] {
        withoutAWait([] {
            type("1");
            type("10.03.2024");
            type("5\r\r\r\r\r\r\r");
            key(kCtrlY);
            type("5\r");
            type("j");
            leaveAndBook();
            if (term::input().size() != 0) throw std::runtime_error("Eingabe übrig");
        });
    };
    const auto storesTheList = [] {
        withoutAWait([] {
            openCash();
            table::Table& entries = *table::areas().table(kEntries);
            table::Table& dayEnds = *table::areas().table(kDayEnds);
            const std::optional<double> listed = countedCashBalance(dayEnds, entries, makeDate(2024, 3, 12));
            if (!listed) throw std::runtime_error("kein Tagesabschluss davor");
            table::areas().select(kDayEnds);
            const ListedDayEnd stored = storeListedCashDayEnd(entries, makeDate(2024, 3, 12), *listed);
            table::areas().closeAll();
            if (stored != ListedDayEnd::Stored) throw std::runtime_error("Tagesabschluss nicht gespeichert");
        });
    };
    bool booked = false, listStored = false;
    {
        killrun::Workstation second([] {}, {books});
        killrun::Workstation third([] {}, {storesTheList});
        ASSERT_TRUE(second.opened());
        ASSERT_TRUE(third.opened());
        type("1");
        type("11.03.2024");
        type("7\r");
        // The clerk stands in the mask's second field.
        then([&] {
            booked = second.run(0);
            listStored = third.run(0);
        });
        type("\r\r\r\r\r\r");
        key(kCtrlY);
        type("7\r");
        type("j");
        leaveAndBook();
    }
    EXPECT_TRUE(booked) << "die Buchung am zweiten Platz wartete oder wurde abgewiesen";
    EXPECT_TRUE(listStored) << "der Tagesabschluss am dritten Platz wartete oder wurde nicht gespeichert";
    EXPECT_EQ(term::input().size(), 0u);
    const killstate::State stands = cashState();
    std::vector<std::string> entries = {"- 20240310 " + bothCurrencies(20) + " 0.00 2.00 Spende",
                                        "- 20240310 " + bothCurrencies(5) + " 0.00 5.00 _",
                                        "- 20240311 " + bothCurrencies(111) + " 0.00 1.00 Porto",
                                        "- 20240311 " + bothCurrencies(7) + " 0.00 7.00 _"};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(stands.at("Einträge"), entries);
    EXPECT_EQ(stands.at("Tagesabschlüsse"),
              (std::vector<std::string>{"- 20240310 " + bothCurrencies(kOpening + 20 + 5),
                                        "- 20240312 " + bothCurrencies(kOpening + 20 + 5 + 111 + 7)}));
    expectDayEndsHoldTheEntries(stands);
    EXPECT_EQ(stands.at("Journale"), std::vector<std::string>{});
}

// The clerk's workstation killed while the clerk types a new receipt into the mask of "6.1",
// Anlegen: no live record is left of it, blank or half typed - the next opening of the entries
// shows the fixture's two entries and nothing else alive, every day-end as before.
TEST_F(LivingCashEntryTest, AKillWhileANewEntryIsTypedLeavesNoLiveRecord) {
    const killstate::State before = cashState();
    const std::uint32_t recordsBefore = records("KBBUCH");
    ASSERT_TRUE(killrun::killedWithin([] {
        type("1");
        type("11.03.2024");
        type("7\r\r\r");
        then(killrun::killHere);
        type("\r\r\r\r");
        EUROV();
        PRBUCH();
    }));
    // The next opening (a take-up of whatever was under way) and every record read.
    EUROV();
    openCash();
    table::Table& entries = *table::areas().table(kEntries);
    std::vector<std::string> live;
    for (std::uint32_t r = 1; r <= entries.lastRec(); ++r) {
        entries.goTo(r);
        if (!entries.deleted()) live.push_back(text(entries.get("DATUM")) + " " + num(entries.get("EINNEU")));
    }
    table::areas().closeAll();
    EXPECT_GT(records("KBBUCH"), recordsBefore) << "der neue Satz wurde nie angehängt";
    EXPECT_EQ(live, (std::vector<std::string>{"20240310 20.00", "20240311 111.00"}));
    EXPECT_EQ(describe(cashState()), describe(before));
}

}  // namespace besideliving
}  // namespace
}  // namespace qvrx
