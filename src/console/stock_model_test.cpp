// Stock under any sequence of stock receipts and year starts: receipts created, changed and
// deleted at random for three articles through the text-mode maintenance of the receipts, the
// counted stock typed in by the inventory entry, and the new year's receipt file opened (the
// receipts thinned out to those that make up each stock), each as a user types it. A plain model
// beside the tables keeps each article's receipts (count and date, in the order they were
// entered) and its stock; after every program run the stored receipts and every article's stock
// must be the model's. A receipt that would take the stock out of its one range (-999 to 9999) is
// refused when it is typed; a stock below what the cut receipt's count field holds (-99) leaves
// that receipt at -99, and the new year's receipt file names the article.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "console/console_testhelper.h"
#include "console/invoicelinetable.h"
#include "console/orderlines.h"
#include "console/stockreceipts.h"
#include "console/yearstart.h"
#include "data/modelrun_testhelper.h"
#include "data/opener.h"
#include "data/catalogue.h"
#include "exchange/merge.h"
#include "exchange/tfiles.h"
#include "platform/os/files.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "startup/routines.h"
#include "state/standardset.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

const std::vector<std::string> kArticles = {"1000  ", "1200  ", "2850  "};

struct Step {
    enum Kind { Create, Change, Delete, Inventory, NewYear } kind = Create;
    int article = 0;
    int pick = 0;   // Change, Delete: which receipt of the article (modulo their number)
    int count = 1;  // Create, Change: the count typed
    int day = 1;    // Create: day of February 2026
    std::vector<int> counted;  // Inventory: the counted stock of each article
};

std::string describe(const Step& s) {
    std::ostringstream out;
    const std::string art = allTrim(kArticles[std::size_t(s.article)]);
    switch (s.kind) {
        case Step::Create: out << "Zugang Artikel " << art << " am " << s.day << ".02.2026, Anzahl " << s.count; break;
        case Step::Change: out << "Zugang " << s.pick << " von Artikel " << art << " ändern, Anzahl " << s.count; break;
        case Step::Delete: out << "Zugang " << s.pick << " von Artikel " << art << " löschen"; break;
        case Step::Inventory:
            out << "Inventur:";
            for (int c : s.counted) out << " " << c;
            break;
        case Step::NewYear: out << "neue Lagerzugangsdatei"; break;
    }
    return out.str();
}

std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count) {
    std::vector<Step> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        const int k = rnd.below(100);
        s.kind = k < 50 ? Step::Create : k < 70 ? Step::Change : k < 85 ? Step::Delete : k < 93 ? Step::Inventory : Step::NewYear;
        s.article = rnd.below(int(kArticles.size()));
        s.pick = rnd.below(100);
        s.count = rnd.chance(10) ? -rnd.below(20) : rnd.below(60) + 1;
        s.day = rnd.below(28) + 1;
        for (std::size_t a = 0; a < kArticles.size(); ++a) s.counted.push_back(rnd.below(80));
        steps.push_back(s);
    }
    return steps;
}

struct Receipt {
    int count = 0, day = 0;
    bool operator==(const Receipt&) const = default;
};

struct Model {
    std::map<std::string, std::vector<Receipt>> receipts;
    std::map<std::string, int> stock;
};

class StockModelTest : public consoletest::MaintenanceFixture {
protected:
    static void leave() {
        type("!\r");
        type("!");
    }
    static void run() {
        EUROV();
        PRZART();
    }

    // Runs one step through the program and on the model; false when there is nothing to do.
    bool apply(const Step& s, Model& m) {
        if (s.kind == Step::Inventory) {
            type("j");
            type("j");
            for (int c : s.counted) type(std::to_string(c) + "\r\r");  // counted stock, price kept
            type("j");
            type("\r");  // the closing message
            EUROV();
            PRINV();
            for (std::size_t a = 0; a < kArticles.size(); ++a) m.stock[kArticles[a]] = s.counted[a];
            return true;
        }
        if (s.kind == Step::NewYear) {
            std::vector<std::string> message;
            type("j");
            type("j");
            keepRow(7, message);
            type("\r");  // the closing message
            EUROV();
            ERLZU();
            table::areas().closeAll();
            // Each article keeps its newest receipts (the later entry of one day is the newer)
            // up to its stock, the oldest of them cut to the part still in stock; the newest is
            // kept, cut to the stock, when the stock is 0 or less; older ones go. A cut count
            // below -99 stays at -99, and the run names the article.
            std::map<std::string, std::vector<Receipt>> thinned = m.receipts;
            std::string adjusted;
            for (auto& entry : thinned) {
                const std::string& art = entry.first;
                std::vector<Receipt>& list = entry.second;
                std::vector<std::size_t> order(list.size());
                for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
                std::stable_sort(order.begin(), order.end(), [&list](std::size_t a, std::size_t b) {
                    return list[a].day != list[b].day ? list[a].day > list[b].day : a > b;
                });
                int rem = m.stock[art];
                std::vector<bool> keep(list.size(), false);
                bool first = true;
                for (std::size_t i : order) {
                    if (!first && rem <= 0) break;
                    first = false;
                    keep[i] = true;
                    if (list[i].count >= rem) {
                        if (rem < -99 && adjusted.empty()) adjusted = allTrim(art);
                        list[i].count = std::max(rem, -99);
                        rem = 0;
                    } else {
                        rem -= list[i].count;
                    }
                }
                std::vector<Receipt> kept;
                for (std::size_t i = 0; i < list.size(); ++i)
                    if (keep[i]) kept.push_back(list[i]);
                list = kept;
            }
            const std::string said = message.empty() ? std::string() : allTrim(message.back());
            const bool named = said.find("Artikel " + adjusted + ":") != std::string::npos;
            if (adjusted.empty() ? !said.empty() : !named)
                shown_ = "die neue Lagerzugangsdatei meldet \"" + said + "\", das Modell erwartet " +
                         (adjusted.empty() ? std::string("keinen Hinweis") : "den Hinweis zu Artikel " + adjusted);
            m.receipts = thinned;
            return true;
        }
        const std::string& art = kArticles[std::size_t(s.article)];
        auto& list = m.receipts[art];
        if (s.kind == Step::Create) {
            type("1");
            type(allTrim(art) + "\r");
            type(std::string(s.day < 10 ? "0" : "") + std::to_string(s.day) + ".02.2026");
            type(std::to_string(s.count) + "\r\r\r");  // count, both prices left empty
            type("j");
            // A stock outside the one range is refused with a message: nothing is stored.
            const bool refused = !stockInRange(m.stock[art] + s.count);
            if (refused) type("\r");
            leave();
            run();
            if (refused) return true;
            list.push_back({s.count, s.day});
            m.stock[art] += s.count;
            return true;
        }
        if (list.empty()) return false;
        const std::size_t at = std::size_t(s.pick) % list.size();
        bool refused = false;
        type(s.kind == Step::Change ? "2" : "L");
        type(allTrim(art) + "\r");
        // The walk shows every receipt of the article in entry order; only the picked one is taken.
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i != at) {
                type("n");
                continue;
            }
            type("j");
            if (s.kind == Step::Change) {
                type("\r" + std::to_string(s.count) + "\r\r\r");  // date kept, the new count, prices kept
                type("j");
            }
            refused = !stockInRange(m.stock[art] + (s.kind == Step::Change ? s.count : 0) - list[at].count);
            if (refused) type("\r");  // the message
        }
        leave();
        run();
        if (refused) return true;
        if (s.kind == Step::Change) {
            m.stock[art] += s.count - list[at].count;
            list[at].count = s.count;
        } else {
            m.stock[art] -= list[at].count;
            list.erase(list.begin() + std::ptrdiff_t(at));
        }
        return true;
    }

    std::optional<std::string> compare(const Model& m, const std::string& when) {
        std::map<std::string, std::vector<Receipt>> stored;
        {
            table::Table& t = open("LZU");
            t.setOrder(0);
            for (t.goTop(); !t.eof(); t.skip())
                if (!t.deleted())
                    stored[t.get("ART_LEI").str()].push_back({int(t.get("ANZ").num()), day(t.get("DATUM").date())});
            closeTables();
        }
        for (const auto& art : kArticles) {
            const auto it = m.receipts.find(art);
            const std::vector<Receipt> want = it == m.receipts.end() ? std::vector<Receipt>{} : it->second;
            const std::vector<Receipt> got = stored.count(art) ? stored[art] : std::vector<Receipt>{};
            auto list = [](const std::vector<Receipt>& v) {
                std::string t;
                for (const Receipt& r : v) t += " " + std::to_string(r.count) + "@" + std::to_string(r.day) + ".02.";
                return t.empty() ? std::string(" keine") : t;
            };
            if (got != want)
                return when + ": Zugänge von " + allTrim(art) + ":" + list(got) + ", das Modell sagt" + list(want);
            table::Table& a = open("ART");
            const int stock = a.seek(Value(art)) ? int(a.get("BESTAND").num()) : -99999;
            closeTables();
            const auto st = m.stock.find(art);
            const int wantStock = st == m.stock.end() ? 0 : st->second;
            if (stock != wantStock)
                return when + ": Bestand von " + allTrim(art) + " " + std::to_string(stock) + ", das Modell sagt " +
                       std::to_string(wantStock);
        }
        return std::nullopt;
    }

    std::optional<std::string> runSteps(const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        for (const auto& art : kArticles) addArticle(art, "S", "Artikel");
        Model m;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            shown_.clear();
            if (!apply(steps[i], m)) continue;
            const std::string when = "nach Schritt " + std::to_string(i + 1);
            if (!shown_.empty()) return when + ": " + shown_;
            if (term::input().size() != 0) return when + ": das Programm hat nicht alle Eingaben gelesen";
            if (auto d = compare(m, when)) return d;
        }
        return std::nullopt;
    }

    void runRandom(std::uint64_t defaultSteps, std::uint64_t defaultSeed) {
        const auto length = testing::modelRunLength(defaultSteps, defaultSeed);
        const std::string failure = testing::firstFailingRun<Step>(
            length, [&](testing::ModelRandom& rnd) { return randomSteps(rnd, length.steps); },
            [&](const std::vector<Step>& s) { return runSteps(s); }, describe);
        if (!failure.empty()) ADD_FAILURE() << failure;
    }

    // The receipts of an article that are not deleted, in entry order, and its stock.
    std::vector<Receipt> storedReceipts(const std::string& article) {
        std::vector<Receipt> out;
        table::Table& t = open("LZU");
        t.setOrder(0);
        for (t.goTop(); !t.eof(); t.skip())
            if (!t.deleted() && t.get("ART_LEI").str() == article)
                out.push_back({int(t.get("ANZ").num()), day(t.get("DATUM").date())});
        closeTables();
        return out;
    }
    int storedStock(const std::string& article) {
        table::Table& a = open("ART");
        const int stock = a.seek(Value(article)) ? int(a.get("BESTAND").num()) : -99999;
        closeTables();
        return stock;
    }

    std::string shown_;  // what a program run showed that the model did not expect
};

TEST_F(StockModelTest, EveryArticlesStockIsTheSumOfItsReceipts) {
    runRandom(40, 85);
}

// After the inventory a receipt is deleted and the other one changed to a negative count: the
// stock falls to -100, within its range, below what a receipt's count holds. The new year's
// receipt file keeps the newest receipt at -99 and names the article; the other articles keep
// their counted stock without receipts.
TEST_F(StockModelTest, AStockBelowWhatAReceiptCountHoldsIsCarriedAsFarAsTheCountGoes) {
    auto step = [](Step::Kind kind, int pick, int count, int day, std::vector<int> counted = {}) {
        Step s;
        s.kind = kind;
        s.pick = pick;
        s.count = count;
        s.day = day;
        s.counted = counted;
        return s;
    };
    const std::vector<Step> steps = {
        step(Step::Create, 0, 57, 28),
        step(Step::Create, 0, 52, 18),
        step(Step::Inventory, 0, 1, 1, {15, 1, 4}),
        step(Step::Delete, 74, 1, 1),  // the first of two: the 57 of 28.02.
        step(Step::Change, 51, -6, 1),  // the only one left: the 52 of 18.02.
        step(Step::NewYear, 0, 1, 1),
    };
    const auto failure = runSteps(steps);
    EXPECT_FALSE(failure) << *failure;
    EXPECT_EQ(storedReceipts("1000  "), (std::vector<Receipt>{{-99, 18}}));
    EXPECT_EQ(storedStock("1000  "), 15 - 57 - 52 - 6);
    EXPECT_EQ(storedReceipts("1200  "), std::vector<Receipt>{});
    EXPECT_EQ(storedStock("1200  "), 1);
    EXPECT_EQ(storedReceipts("2850  "), std::vector<Receipt>{});
    EXPECT_EQ(storedStock("2850  "), 4);
}

// ---- Text-mode invoice lines with stock booking ------------------------------------------------

// Invoice lines typed into the text-mode invoice editor's line table and written back: every
// line of group "1" books its article out of stock (the coffin "500" with its cover, shroud and
// stockings), a removed line books it back. The model counts the stored lines per article. With
// another office receiving the write-backs at random moments, both hold the same order lines.
struct LineStep {
    enum Kind { Add, Remove, Retype } kind = Add;
    int pick = 0;
    bool coffin = false;  // Add, Retype: the article "500" (with companions), else "600"
    int euro = 1;
};

std::string describeLine(const LineStep& s) {
    const std::string art = s.coffin ? "500 (Sarg)" : "600";
    switch (s.kind) {
        case LineStep::Add: return "neue Zeile Artikel " + art + ", " + std::to_string(s.euro) + " EUR, zurückschreiben";
        case LineStep::Remove: return std::to_string(s.pick) + ". Zeile geleert, zurückschreiben";
        case LineStep::Retype: return std::to_string(s.pick) + ". Zeile auf Artikel " + art + " geändert, zurückschreiben";
    }
    return "?";
}

class TextModeStockModelTest : public consoletest::MaintenanceFixture {
protected:
    static constexpr double kOrder = 100001;

    void SetUp() override {
        MaintenanceFixture::SetUp();
        os::setDefaultDirectory("C:\\XOTR\\");
        registerStartupRoutines();
        editorVariables();
        linetable::orderSection().clear();
        DATEI("1110010");
        append(1, {{"AUFTRNR", Value(kOrder)}, {"NAME", Value("Meier")}, {"KZOFFGE", Value("GK")}});
        article("500", "501", "502", "503");
        for (const char* a : {"501", "502", "503", "600"}) article(a);
        table::areas().closeAll();
    }
    void TearDown() override {
        linetable::orderSection().clear();
        table::areas().closeAll();
        scope_.reset();
        MaintenanceFixture::TearDown();
    }
    void editorVariables() {
        scope_.reset();
        scope_ = std::make_unique<PrivateScope>();
        for (int n = 1; n <= linetable::kLines; ++n)
            scope_->declare(linetable::lineName(n), Value(space(linetable::kInvoiceWidth)));
        for (const char* name : {"aufzei", "zaufzei", "merkzei", "aezei", "az", "schneu", "sumrech", "anz_zeil",
                                 "zbetrag", "zbetrag2"})
            scope_->declare(name, Value(0));
        for (const char* name : {"auf", "nr", "antw", "tabf", "pr_og", "schl", "schl1", "schl2", "schl3", "zvorname",
                                 "zname", "zansp_name", "zansp_vname"})
            scope_->declare(name, Value(""));
        scope_->declare("prog", Value("3"));
        scope_->declare("nt", Value(" "));
        scope_->declare("zkzoffge", Value("  "));
        scope_->declare("zttmm", Value("    "));
    }
    static void append(int area, const std::vector<std::pair<const char*, Value>>& fields) {
        table::Table& t = *table::areas().table(area);
        t.appendBlank();
        for (const auto& f : fields) t.put(f.first, f.second);
        t.commit();
        t.unlockAll();
    }
    static void article(const char* number, const char* cover = "", const char* shroud = "", const char* stockings = "") {
        append(6, {{"ART_LEI", Value(number)}, {"BEZ", Value(std::string("Artikel ") + number)}, {"BESTAND", Value(100)},
                   {"MGJAHR", Value(0)}, {"UMSATZ", Value(0.0)}, {"UMSATZEU", Value(0.0)}, {"PRDECKE", Value(cover)},
                   {"PRKLEID", Value(shroud)}, {"PRSTRUMPFE", Value(stockings)}});
    }
    // A line of the line table as the editor's entry writes it: group "1", VAT key 3.
    static std::string lineText(bool coffin, int euro) {
        const std::string eur = str(double(euro), 8, 2);
        const std::string dm = str(roundHalfAway(euro * 1.95583, 2), 10, 2);
        return " 1 " + padR(coffin ? "500" : "600", 13) + padR("Leistung", 13) + space(32) + eur + " 13" + dm;
    }

    struct Counts {
        int bestand = 0, mgjahr = 0;
        long umsatzeu = 0;  // cents
    };
    std::map<std::string, Counts> articles() {
        std::map<std::string, Counts> out;
        table::Table& t = open("ART");
        for (t.goTop(); !t.eof(); t.skip())
            out[allTrim(t.get("ART_LEI").strOr())] = {int(t.get("BESTAND").numOr(0)), int(t.get("MGJAHR").numOr(0)),
                                                      std::lround(t.get("UMSATZEU").numOr(0) * 100)};
        closeTables();
        return out;
    }
    int storedLines() {
        table::Table& t = open("AUFTR");
        int n = 0;
        for (t.goTop(); !t.eof(); t.skip())
            if (!t.deleted() && t.get("AUFTRNR").numOr(0) == kOrder) ++n;
        closeTables();
        return n;
    }

    // The other office (drive B:) starts with the same order lines and their indexes.
    void otherOfficeLines() {
        namespace fs = std::filesystem;
        const fs::path other = driveC() / "other" / "XOTR";
        fs::create_directories(other);
        os::setDrive('B', other.parent_path());
        std::vector<std::string> files = {"auftr.dbf"};
        for (const auto& ix : data::indexesOf("auftr")) files.push_back(ix.file + ".ntx");
        for (const auto& f : files) {
            const fs::path from = os::resolvePath("C:\\XOTR\\" + f);
            if (fs::exists(from)) fs::copy_file(from, other / from.filename(), fs::copy_options::overwrite_existing);
        }
    }
    // The other office merges this office's transfer tables (twice as after a merge broken off),
    // working as drive C: itself; then they are emptied as the distribution does.
    void exchangeWithOtherOffice(bool twice) {
        table::areas().closeAll();
        os::setDrive('C', driveC() / "other");
        os::setDrive('B', driveC());
        TTSERSAT("B:\\XOTR\\", "C:\\XOTR\\");
        if (twice) TTSERSAT("B:\\XOTR\\", "C:\\XOTR\\");
        os::setDrive('C', driveC());
        os::setDrive('B', driveC() / "other");
        for (const auto& name : exchange::transferTables()) {
            if (!os::exists("C:\\XOTR\\" + name)) continue;
            auto t = table::Table::open(os::resolvePath("C:\\XOTR\\" + name), table::OpenMode::Exclusive);
            if (!t) continue;
            t->zap();
            t->close();
        }
    }
    // Every live record of an order-line table, every field, in key order.
    static std::vector<std::vector<Value>> liveLines(const std::string& path) {
        std::vector<std::pair<std::string, std::vector<Value>>> rows;
        auto t = table::Table::open(os::resolvePath(path), table::OpenMode::Shared, true);
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (t->deleted()) continue;
            std::vector<Value> v;
            for (int f = 1; f <= t->fieldCount(); ++f) v.push_back(t->get(f));
            rows.emplace_back(str(t->get("AUFTRNR").numOr(0), 6) + t->get("RN").strOr() + t->get("KENNZ").strOr() +
                                  t->get("ZEILE").strOr() + t->get("ZUGR_Z_ST").strOr(),
                              v);
        }
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::vector<Value>> out;
        for (auto& r : rows) out.push_back(std::move(r.second));
        return out;
    }
    static std::optional<std::string> compareOffices(const std::string& when) {
        const auto here = liveLines("C:\\XOTR\\auftr.dbf"), there = liveLines("B:\\XOTR\\auftr.dbf");
        if (here.size() != there.size())
            return when + ": hier " + std::to_string(here.size()) + " Auftragszeilen, bei der anderen Geschäftsstelle " +
                   std::to_string(there.size());
        for (std::size_t r = 0; r < here.size(); ++r)
            for (std::size_t f = 0; f < here[r].size() && f < there[r].size(); ++f)
                if (!here[r][f].identical(there[r][f]))
                    return when + ": Zeile " + std::to_string(r + 1) + " Feld " + std::to_string(f + 1) + ": hier \"" +
                           here[r][f].strOr() + "\", dort \"" + there[r][f].strOr() + "\"";
        return std::nullopt;
    }

    std::optional<std::string> run(const std::vector<LineStep>& steps) {
        TearDown();
        SetUp();
        if (exchanges_) otherOfficeLines();
        std::vector<std::pair<bool, int>> lines;  // the stored lines in their order: coffin or not, euros
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const LineStep& s = steps[i];
            const std::string when = "nach Schritt " + std::to_string(i + 1);
            // Every editor run declares its line table afresh, then loads the section.
            editorVariables();
            type("100001");
            type("j");
            PRRVOR();
            if (s.kind == LineStep::Add) {
                if (lines.size() >= 20) continue;
                linetable::setLine(int(lines.size()) + 1, lineText(s.coffin, s.euro));
                lines.push_back({s.coffin, s.euro});
            } else if (lines.empty()) {
                // Nothing to change: written back unchanged.
            } else {
                const std::size_t at = std::size_t(s.pick) % lines.size();
                if (s.kind == LineStep::Remove) {
                    linetable::setLine(int(at) + 1, space(linetable::kInvoiceWidth));
                    lines.erase(lines.begin() + std::ptrdiff_t(at));
                } else {
                    linetable::setLine(int(at) + 1, lineText(s.coffin, s.euro));
                    lines[at] = {s.coffin, s.euro};
                }
            }
            PRSPEI();
            if (term::input().size() != 0) return when + ": das Programm hat nicht alle Eingaben gelesen";
            // The model: each stored line books its article, a coffin its three companions too.
            // The sales of the year grow by the line's amount for its own article only.
            std::map<std::string, int> out;
            std::map<std::string, long> sales;
            for (const auto& l : lines) {
                if (l.first)
                    for (const char* a : {"500", "501", "502", "503"}) ++out[a];
                else
                    ++out["600"];
                sales[l.first ? "500" : "600"] += long(l.second) * 100;
            }
            const auto now = articles();
            for (const char* a : {"500", "501", "502", "503", "600"}) {
                const Counts c = now.count(a) ? now.at(a) : Counts{};
                const int want = out.count(a) ? out[a] : 0;
                const long wantSales = sales.count(a) ? sales[a] : 0;
                if (c.bestand != 100 - want || c.mgjahr != want || c.umsatzeu != wantSales)
                    return when + ": Artikel " + a + " Bestand " + std::to_string(c.bestand) + ", Menge im Jahr " +
                           std::to_string(c.mgjahr) + ", Umsatz " + std::to_string(c.umsatzeu) + " ct; das Modell sagt " +
                           std::to_string(100 - want) + ", " + std::to_string(want) + ", " + std::to_string(wantSales) + " ct";
            }
            if (storedLines() != int(lines.size()))
                return when + ": " + std::to_string(storedLines()) + " Zeilen gespeichert statt " + std::to_string(lines.size());
            if (exchanges_ && s.pick % 3 != 1) {
                // The write-back's lines reach the other office whole (its section sent as one).
                exchangeWithOtherOffice(s.pick % 4 == 0);
                if (auto d = compareOffices(when + ", Austausch")) return d;
            }
        }
        if (exchanges_) {
            exchangeWithOtherOffice(false);
            if (auto d = compareOffices("am Ende, Austausch")) return d;
        }
        return std::nullopt;
    }

    void runRandom();

    std::unique_ptr<PrivateScope> scope_;
    bool exchanges_ = false;  // the other office receives the write-backs
};

TEST_F(TextModeStockModelTest, TheStockFollowsTheStoredInvoiceLines) {
    runRandom();
}

// The same write-backs, and the other office receives them at random moments: it holds the same
// order lines, row for row.
TEST_F(TextModeStockModelTest, TheOtherOfficeHoldsTheSameLinesAfterTextModeWriteBacks) {
    exchanges_ = true;
    runRandom();
}

void TextModeStockModelTest::runRandom() {
    const auto length = testing::modelRunLength(25, 85);
    auto generate = [&length](testing::ModelRandom& rnd) {
        std::vector<LineStep> steps;
        for (std::uint64_t i = 0; i < length.steps; ++i) {
            LineStep s;
            const int k = rnd.below(100);
            s.kind = k < 50 ? LineStep::Add : k < 75 ? LineStep::Remove : LineStep::Retype;
            s.pick = rnd.below(100);
            s.coffin = rnd.chance(40);
            s.euro = rnd.below(2000) + 1;
            steps.push_back(s);
        }
        return steps;
    };
    const std::string failure = testing::firstFailingRun<LineStep>(
        length, generate, [&](const std::vector<LineStep>& s) { return run(s); }, describeLine);
    if (!failure.empty()) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace qvrx
