// Order money under any sequence of invoice edits. First: random editor sessions over order 4711 (lines
// added, typed into a blank row, changed in amount, VAT key, section or text, deleted, blank rows
// left standing) end with a save (F10) or with Esc and "No". A plain model beside the real order
// lines says which lines each save leaves; after every session the stored lines of the order
// must be the model's, each once, numbered without a gap, and the sums of the stored lines per
// section the model's sums. The same sessions while another office saves the statement of the
// order, both exchanging at random moments: after every exchange both offices hold the same
// order lines row for row, every field, and the model's. Second: random work copies printed again and again (lines of every
// section code, both VAT keys, credits, blank rows, rows of another order or of the statement,
// the line check taken or declined): the totals recorded in the case are the sums of the
// invoice's lines, and the printed page shows every line, the grand total and the VAT per rate
// as the model computes them line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <sstream>

#include "billing/billing_testhelper.h"
#include "billing/invoiceprint.h"
#include "billing/invoicesave.h"
#include "billing/printrun_testhelper.h"
#include "data/schema.h"
#include "exchange/merge.h"
#include "exchange/tfiles.h"
#include "platform/term/boxlog.h"
#include "platform/os/drives.h"
#include "data/modelrun_testhelper.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

// ---- Steps and model -----------------------------------------------------------------------------

// One order line as the model knows it; `id` names it in its text ("Posten 7").
struct MLine {
    int id = 0;
    std::string rn, key, art;
    long cents = 0;
};

struct Step {
    enum Kind { Add, FillBlank, Blank, Amount, VatKey, Section, Text, Delete, Save, Discard, Exchange, Statement } kind = Add;
    // Which editable line (modulo their number); Exchange: merged twice when a multiple of 4;
    // Statement: the number of statement rows saved (modulo 4).
    int pick = 0;
    std::string rn, key, art;
    long cents = 0;
};

const std::vector<std::string> kSections = {" ", "0", "2", "A"};  // "1" lines are shown, never changed
const std::vector<std::string> kVatKeys = {"0", "2", "3"};
const std::vector<std::string> kArticles = {"1000", "1200", "2850", "3000", "4950"};

std::string euro(long cents) {
    std::ostringstream out;
    out << (cents < 0 ? "-" : "") << std::abs(cents) / 100 << "." << (std::abs(cents) % 100 < 10 ? "0" : "")
        << std::abs(cents) % 100;
    return out.str();
}

std::string describe(const Step& s) {
    switch (s.kind) {
        case Step::Add: return "neue Zeile RN \"" + s.rn + "\" MwSt " + s.key + " " + euro(s.cents) + " EUR";
        case Step::FillBlank: return "Leerzeile ausgefüllt: RN \"" + s.rn + "\" MwSt " + s.key + " " + euro(s.cents) + " EUR";
        case Step::Blank: return "Leerzeile angehängt";
        case Step::Amount: return "Betrag der " + std::to_string(s.pick) + ". Zeile := " + euro(s.cents);
        case Step::VatKey: return "MwSt-Schlüssel der " + std::to_string(s.pick) + ". Zeile := " + s.key;
        case Step::Section: return "RN der " + std::to_string(s.pick) + ". Zeile := \"" + s.rn + "\"";
        case Step::Text: return "Text der " + std::to_string(s.pick) + ". Zeile neu";
        case Step::Delete: return std::to_string(s.pick) + ". Zeile gelöscht";
        case Step::Save: return "F10 (speichern)";
        case Step::Discard: return "Esc, nicht speichern";
        case Step::Exchange:
            return std::string("Austausch mit der anderen Geschäftsstelle") + (s.pick % 4 == 0 ? ", zweimal gemischt" : "");
        case Step::Statement:
            return "Kostenaufstellung mit " + std::to_string(s.pick % 4) + " Zeilen gespeichert, MwSt " + s.key + ", " +
                   euro(s.cents) + " EUR";
    }
    return "?";
}

// With `exchanges`, the other office receives the saved lines at random moments and at the end.
std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count, bool exchanges = false) {
    std::vector<Step> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        if (exchanges && i + 1 < count && rnd.chance(20)) {
            s.kind = rnd.chance(60) ? Step::Exchange : Step::Statement;
            s.pick = rnd.below(1000);
            s.key = rnd.pick(kVatKeys);
            s.art = rnd.pick(kArticles);
            s.cents = long(rnd.below(50000));
            steps.push_back(s);
            continue;
        }
        const int k = rnd.below(100);
        s.kind = i + 1 == count ? Step::Save
                 : k < 18       ? Step::Add
                 : k < 28       ? Step::FillBlank
                 : k < 36       ? Step::Blank
                 : k < 48       ? Step::Amount
                 : k < 56       ? Step::VatKey
                 : k < 64       ? Step::Section
                 : k < 70       ? Step::Text
                 : k < 80       ? Step::Delete
                 : k < 95       ? Step::Save
                                : Step::Discard;
        s.pick = rnd.below(1000);
        s.rn = rnd.pick(kSections);
        s.key = rnd.pick(kVatKeys);
        s.art = rnd.pick(kArticles);
        // Mostly charges, some credits, some zero amounts.
        s.cents = rnd.chance(15) ? -long(rnd.below(20000)) : rnd.chance(10) ? 0 : long(rnd.below(300000));
        steps.push_back(s);
    }
    if (exchanges) {
        Step s;
        s.kind = Step::Exchange;
        s.pick = rnd.below(1000);
        steps.push_back(s);
    }
    return steps;
}

// Section of a code as the invoice sums it: I (" ", "0", "1"), II ("2"), III ("A").
int sectionOf(const std::string& rn) { return rn == "A" ? 2 : rn == "2" ? 1 : 0; }

// ---- The run -------------------------------------------------------------------------------------

class OrderMoneyModelTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        settings().cSystem.set("3");
    }
    void TearDown() override {
        settings().cSystem.release();
        InvoiceTest::TearDown();
    }
    // The lines the order starts with, stored and in the model; one of section code "1".
    void startLines(std::vector<MLine>& model) {
        const std::vector<MLine> first = {{1, " ", "3", "1000", 11900}, {2, "0", "3", "1200", 80000},
                                          {3, "1", "3", "4950", 4000},  {4, "2", "2", "3000", 10700},
                                          {5, "A", "0", "2850", 30000}};
        std::vector<Line> rows;
        texts_.clear();
        for (const MLine& l : first) texts_.push_back(text(l.id));
        // Numbered as a save numbers them: the "1" line keeps a number of its own.
        int next = 0;
        for (std::size_t i = 0; i < first.size(); ++i)
            rows.push_back({4711, first[i].rn.c_str(), "1", first[i].rn == "1" ? " 9" : zeile(++next),
                            first[i].art.c_str(), texts_[i].c_str(), double(first[i].cents) / 100});
        rows.push_back({4712, " ", "1", " 1", "1000", "andere Auftragszeile", 55});
        makeLines(rows);
        // The VAT keys of the start lines.
        table::Table& t = area(3);
        for (std::uint32_t r = 1; r <= first.size(); ++r) {
            t.goTo(r);
            t.put("MWST_SCHL", Value(first[r - 1].key));
            putAmount(t, first[r - 1].cents);
        }
        t.commit();
        model = first;
        nextId_ = 100;
        if (exchanges_) {
            // The other office (drive B:) starts with the same lines.
            namespace fs = std::filesystem;
            table::areas().close(3);
            const fs::path other = driveC() / "other" / "XOTR";
            fs::create_directories(other);
            os::setDrive('B', other.parent_path());
            fs::copy_file(xotr() / "auftr.dbf", other / "auftr.dbf", fs::copy_options::overwrite_existing);
            fs::copy_file(xotr() / "xaufauf.ntx", other / "xaufauf.ntx", fs::copy_options::overwrite_existing);
            reopenTables();
        }
    }
    // The tables the editor works on, opened again after a merge closed every table.
    static void reopenTables() {
        table::areas().select(1);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\best"));
        table::areas().select(6);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\art", {.indexes = {"C:\\XOTR\\xart_lei"}}));
        table::areas().select(3);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auftr", {.indexes = {"C:\\XOTR\\xaufauf"}}));
        table::areas().select(1);
    }

    // The statement's save: a work copy of `s.pick % 4` new rows replaces the order's statement
    // rows, in the model too; the last loaded row is the last stored statement row, as the
    // statement editor's opening leaves it.
    void saveStatementRows(const Step& s, std::vector<MLine>& model) {
        std::string lastArt;
        for (const MLine& l : model)
            if (l.rn == "3") lastArt = l.art;
        std::vector<MLine> kept;
        for (const MLine& l : model)
            if (l.rn != "3") kept.push_back(l);
        table::areas().close(13);
        const auto file = os::resolvePath("C:\\XOTR\\auf5  4711.dbf");
        std::filesystem::remove(file);
        table::Table::create(file, data::tableStructure("auftr"));
        table::areas().select(13);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auf5  4711", {.mode = table::OpenMode::Exclusive}));
        table::Table& copy = area(13);
        for (int i = 0; i < s.pick % 4; ++i) {
            MLine l{nextId_++, "3", s.key, s.art, s.cents + 100 * i};
            copy.appendBlank();
            writeLine(copy, l);
            copy.put("KENNZ", Value("2"));
            copy.put("BEZEICHF1", Value(text(l.id)));  // the statement's first text line
            copy.commit();
            kept.push_back(l);
        }
        Value loaded = Value::arrayOf(std::size_t(area(3).fieldCount()));
        loaded.at(std::size_t(area(3).fieldPos("ZUGR_Z_ST"))) = Value(lastArt);
        loaded.at(std::size_t(area(3).fieldPos("RN"))) = Value("3");
        // What the statement editor has set when it saves: the transfer switch of the
        // installation, the save's work variables.
        vars::setPublic("lTrans", Value(true));
        for (const char* n : {"aFelder", "aStructure", "aData1", "aData2", "aDataD", "nZeile"}) vars::setPublic(n, Value());
        table::areas().select(1);
        EXPECT_EQ(saveStatement("  4711", loaded), InvoiceSaveResult::Written);
        table::areas().close(13);
        std::filesystem::remove(file);
        table::areas().select(1);
        model = kept;
    }

    // Work at the other office: its installation becomes drive C: (this one drive B:) with its
    // order lines in area 3, until `work` returns.
    void atOtherOffice(const std::function<void()>& work) {
        table::areas().closeAll();
        os::setDrive('C', driveC() / "other");
        os::setDrive('B', driveC());
        table::areas().select(3);
        EXPECT_TRUE(table::areas().use("C:\\XOTR\\auftr", {.indexes = {"C:\\XOTR\\xaufauf"}}));
        table::areas().select(1);
        work();
        table::areas().closeAll();
        os::setDrive('C', driveC());
        os::setDrive('B', driveC() / "other");
        reopenTables();
    }

    // The exchange: each office merges the other's transfer tables (twice as after a merge
    // broken off and done again), then they are emptied as the distribution does.
    void exchangeWithOtherOffice(bool twice) {
        table::areas().closeAll();
        for (int round = twice ? 2 : 1; round > 0; --round) {
            TTSERSAT("C:\\XOTR\\", "B:\\XOTR\\");
            TTSERSAT("B:\\XOTR\\", "C:\\XOTR\\");
        }
        for (const char* folder : {"C:\\XOTR\\", "B:\\XOTR\\"})
            for (const auto& name : exchange::transferTables()) {
                if (!std::filesystem::exists(os::resolvePath(folder + name))) continue;
                auto t = table::Table::open(os::resolvePath(folder + name), table::OpenMode::Exclusive);
                if (!t) continue;
                t->zap();
                t->close();
            }
        reopenTables();
    }

    // Every live record of a table file, every field, ordered by order number, key and text.
    static std::vector<std::pair<std::string, std::vector<Value>>> liveRecords(const std::string& path) {
        std::vector<std::pair<std::string, std::vector<Value>>> out;
        auto t = table::Table::open(table::resolveTableName(path, ".dbf"), table::OpenMode::Shared, true);
        if (!t) return out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (t->deleted()) continue;
            std::vector<Value> v;
            for (int f = 1; f <= t->fieldCount(); ++f) v.push_back(t->get(f));
            out.emplace_back(str(t->get("AUFTRNR").numOr(0), 6) + t->get("RN").strOr() + t->get("KENNZ").strOr() +
                                 t->get("ZEILE").strOr() + t->get("BEZEICH").strOr(),
                             v);
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return out;
    }

    // Both offices' order lines alike row for row, every field.
    static std::optional<std::string> compareOffices(const std::string& when) {
        const auto here = liveRecords("C:\\XOTR\\auftr");
        const auto there = liveRecords("B:\\XOTR\\auftr");
        auto list = [](const std::vector<std::pair<std::string, std::vector<Value>>>& rows) {
            std::string out;
            for (const auto& r : rows) out += "    " + r.first + "\n";
            return out;
        };
        if (here.size() != there.size())
            return when + ": hier " + std::to_string(here.size()) + " Zeilen, bei der anderen Geschäftsstelle " +
                   std::to_string(there.size()) + "\n  hier:\n" + list(here) + "  dort:\n" + list(there);
        for (std::size_t i = 0; i < here.size(); ++i) {
            if (here[i].first != there[i].first)
                return when + ": die Zeilen sind verschieden\n  hier:\n" + list(here) + "  dort:\n" + list(there);
            for (std::size_t f = 0; f < here[i].second.size() && f < there[i].second.size(); ++f)
                if (!here[i].second[f].identical(there[i].second[f]))
                    return when + ": Zeile " + here[i].first + " Feld " + std::to_string(f + 1) + ": hier \"" +
                           here[i].second[f].strOr() + "\", dort \"" + there[i].second[f].strOr() + "\"";
        }
        return std::nullopt;
    }
    static const char* zeile(int n) {
        static const char* z[] = {" 0", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9"};
        return z[n];
    }
    static std::string text(int id) { return "Posten " + std::to_string(id); }

    // The editable lines of the model (every code but "1"), in model order.
    static std::vector<std::size_t> editable(const std::vector<MLine>& lines) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rn != "1" && lines[i].rn != "3") out.push_back(i);
        return out;
    }

    // The work copy's record holding a line, 0 when none does.
    static std::uint32_t rowOf(table::Table& copy, int id) {
        for (std::uint32_t r = 1; r <= copy.lastRec(); ++r) {
            copy.goTo(r);
            if (!copy.deleted() && rTrim(copy.get("BEZEICH").strOr()) == text(id)) return r;
        }
        return 0;
    }
    // An amount in the leading currency (the model's cents), the other currency converted.
    static void putAmount(table::Table& t, long cents) {
        const double lead = double(cents) / 100;
        const bool dm = lower(vars::get("b_g").str()) == "betrag";
        t.put("BETRAGEU", Value(dm ? roundHalfAway(lead / 1.95583, 2) : lead));
        t.put("BETRAG", Value(dm ? lead : roundHalfAway(lead * 1.95583, 2)));
    }
    static void writeLine(table::Table& copy, const MLine& l) {
        copy.put("AUFTRNR", Value(4711));
        copy.put("RN", Value(l.rn));
        copy.put("KENNZ", Value("1"));
        copy.put("ZUGR_Z_ST", Value(l.art));
        copy.put("BEZEICH", Value(text(l.id)));
        putAmount(copy, l.cents);
        copy.put("MWST_SCHL", Value(l.key));
    }

    // One edit, on the work copy in the open editor and on the model's working lines.
    void edit(const Step& s, std::vector<MLine>& work, std::vector<std::string>& trouble) {
        table::Table& copy = area(13);
        if (s.kind == Step::Add || s.kind == Step::FillBlank) {
            MLine l{nextId_++, s.rn, s.key, s.art, s.cents};
            std::uint32_t rec = 0;
            if (s.kind == Step::FillBlank)
                for (std::uint32_t r = 1; r <= copy.lastRec() && !rec; ++r) {
                    copy.goTo(r);
                    if (!copy.deleted() && copy.get("AUFTRNR").numOr(0) == 0 && allTrim(copy.get("BEZEICH").strOr()).empty() &&
                        allTrim(copy.get("ZUGR_Z_ST").strOr()).empty())
                        rec = r;
                }
            if (!rec) {
                copy.appendBlank();
                rec = copy.recNo();
            }
            copy.goTo(rec);
            writeLine(copy, l);
            work.push_back(l);
            return;
        }
        if (s.kind == Step::Blank) {
            copy.appendBlank();
            return;
        }
        const auto lines = editable(work);
        if (lines.empty()) return;
        MLine& l = work[lines[std::size_t(s.pick) % lines.size()]];
        const std::uint32_t rec = rowOf(copy, l.id);
        if (!rec) {
            trouble.push_back("Zeile " + text(l.id) + " fehlt in der Arbeitskopie");
            return;
        }
        copy.goTo(rec);
        switch (s.kind) {
            case Step::Amount: l.cents = s.cents; break;
            case Step::VatKey: l.key = s.key; break;
            case Step::Section: l.rn = s.rn; break;
            case Step::Text: l.id = nextId_++; break;
            case Step::Delete:
                copy.deleteRecord();
                work.erase(work.begin() + std::ptrdiff_t(lines[std::size_t(s.pick) % lines.size()]));
                return;
            default: return;
        }
        writeLine(copy, l);
    }

    // The stored lines of order 4711 against the model: each once, the same fields, numbered
    // " 1", " 2", ... without a gap (the "1" lines keep theirs), the same sums per section.
    std::optional<std::string> compareStored(const std::vector<MLine>& model, const std::string& when) {
        std::multiset<std::string> stored, want;
        std::set<std::string> keys;
        std::vector<int> numbers, statementNumbers;  // the statement is numbered on its own
        long sums[3] = {0, 0, 0}, wantSums[3] = {0, 0, 0};
        table::Table& t = area(3);
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.deleted() || t.get("AUFTRNR").numOr(0) != 4711) continue;
            const std::string rn = t.get("RN").strOr();
            const long cents = long(roundHalfAway(t.get(vars::get("b_g").str()).num() * 100, 0));
            stored.insert(rn + "|" + trim(t.get("MWST_SCHL").strOr()) + "|" + rTrim(t.get("ZUGR_Z_ST").strOr()) + "|" +
                          rTrim(t.get("BEZEICH").strOr()) + "|" + euro(cents));
            if (!keys.insert(rn + t.get("KENNZ").strOr() + t.get("ZEILE").strOr()).second)
                return when + ": der Schlüssel RN \"" + rn + "\" Zeile \"" + t.get("ZEILE").strOr() + "\" steht zweimal";
            if (rn == "3") statementNumbers.push_back(int(val(t.get("ZEILE").strOr()).value));
            else if (rn != "1") numbers.push_back(int(val(t.get("ZEILE").strOr()).value));
            sums[sectionOf(rn)] += cents;
        }
        for (const MLine& l : model) {
            want.insert(l.rn + "|" + l.key + "|" + l.art + "|" + text(l.id) + "|" + euro(l.cents));
            wantSums[sectionOf(l.rn)] += l.cents;
        }
        if (stored != want) {
            std::string out = when + ": gespeichert sind\n";
            for (const auto& s : stored) out += "    " + s + "\n";
            out += "  das Modell sagt\n";
            for (const auto& s : want) out += "    " + s + "\n";
            return out;
        }
        for (auto* n : {&numbers, &statementNumbers}) {
            std::sort(n->begin(), n->end());
            for (std::size_t i = 0; i < n->size(); ++i)
                if ((*n)[i] != int(i) + 1) return when + ": die Zeilennummern haben eine Lücke oder stehen doppelt";
        }
        for (int s = 0; s < 3; ++s)
            if (sums[s] != wantSums[s])
                return when + ": Summe Abschnitt " + std::to_string(s + 1) + " " + euro(sums[s]) + " statt " + euro(wantSums[s]);
        // The other order's line stays as it was.
        int others = 0;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (!t.deleted() && t.get("AUFTRNR").numOr(0) == 4712) ++others;
        }
        if (others != 1) return when + ": die Zeile des anderen Auftrags steht " + std::to_string(others) + "mal";
        return std::nullopt;
    }

    std::optional<std::string> run(const std::vector<Step>& steps) {
        TearDown();
        SetUp();
        if (dm_) currency("D");
        std::vector<MLine> stored;
        startLines(stored);
        std::vector<MLine> work = stored;
        std::vector<MLine> other = stored;  // the other office's lines: it saves the statement
        std::vector<Step> session;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            if (s.kind == Step::Statement) {
                // Between two editor sessions the other office replaces the statement rows.
                std::optional<std::string> d;
                atOtherOffice([&] {
                    saveStatementRows(s, other);
                    d = compareStored(other, "nach Schritt " + std::to_string(i + 1) + ", andere Geschäftsstelle");
                });
                if (::testing::Test::HasFatalFailure()) return "nach Schritt " + std::to_string(i + 1) + ": Kostenaufstellung abgebrochen";
                if (d) return d;
                continue;
            }
            if (s.kind == Step::Exchange) {
                // Between two editor sessions; the edits typed so far wait for the next one.
                exchangeWithOtherOffice(s.pick % 4 == 0);
                // The invoice's sections come from here, the statement from the other office.
                std::vector<MLine> merged;
                for (const MLine& l : stored)
                    if (l.rn != "3") merged.push_back(l);
                for (const MLine& l : other)
                    if (l.rn == "3") merged.push_back(l);
                stored = other = work = merged;
                if (::testing::Test::HasFatalFailure()) return "nach Schritt " + std::to_string(i + 1) + ": Austausch abgebrochen";
                if (auto d = compareOffices("nach Schritt " + std::to_string(i + 1))) return d;
                if (auto d = compareStored(stored, "nach Schritt " + std::to_string(i + 1))) return d;
                continue;
            }
            if (s.kind != Step::Save && s.kind != Step::Discard) {
                session.push_back(s);
                continue;
            }
            std::vector<std::string> trouble;
            script::run([&] {
                for (const Step& e : session) edit(e, work, trouble);
                vars::set("lModi", Value(true));
            });
            if (s.kind == Step::Save) script::key(gk::fn(10));
            else escAnswer(gui::mb::ResNo);
            if (!openEditor()) return "nach Schritt " + std::to_string(i + 1) + ": der Editor ging nicht auf";
            session.clear();
            if (!trouble.empty()) return "nach Schritt " + std::to_string(i + 1) + ": " + trouble.front();
            if (s.kind == Step::Save) stored = work;
            else work = stored;
            if (auto d = compareStored(stored, "nach Schritt " + std::to_string(i + 1))) return d;
        }
        return std::nullopt;
    }

    void runRandom(std::uint64_t defaultSteps, std::uint64_t defaultSeed) {
        const auto length = testing::modelRunLength(defaultSteps, defaultSeed);
        const std::string failure = testing::firstFailingRun<Step>(
            length, [&](testing::ModelRandom& rnd) { return randomSteps(rnd, length.steps, exchanges_); },
            [&](const std::vector<Step>& s) { return run(s); }, describe);
        if (!failure.empty()) ADD_FAILURE() << failure;
    }

    std::vector<std::string> texts_;
    int nextId_ = 100;
    bool exchanges_ = false;  // the other office receives the saves
    bool dm_ = false;         // a DM installation: amounts typed and summed in DM
};

TEST_F(OrderMoneyModelTest, StoredLinesFollowEveryEditorSession) {
    runRandom(40, 85);
}

// The same sessions, the other office saving the statement of the same order between them, and
// both offices exchanging at random moments (the same sets merged twice at times): afterwards
// both hold the same order lines, row for row, the invoice's sections from here and the
// statement from there.
TEST_F(OrderMoneyModelTest, StoredLinesFollowEveryEditorSessionInADmInstallation) {
    dm_ = true;
    runRandom(40, 86);
}

TEST_F(OrderMoneyModelTest, TheOtherOfficeHoldsTheSameLinesAfterEveryExchange) {
    exchanges_ = true;
    runRandom(40, 85);
}

// ---- Printed totals ------------------------------------------------------------------------------

struct PrintStep {
    enum Kind { Add, Blank, OtherOrder, Amount, VatKey, Section, Delete, Print } kind = Add;
    int pick = 0;
    std::string rn, key;
    long cents = 0;
    bool check = false;  // Print: the line check taken
};

const std::vector<std::string> kPrintSections = {" ", "0", "1", "2", "A", "3"};

std::string describePrint(const PrintStep& s) {
    switch (s.kind) {
        case PrintStep::Add: return "neue Zeile RN \"" + s.rn + "\" MwSt " + s.key + " " + euro(s.cents) + " EUR";
        case PrintStep::Blank: return "Leerzeile";
        case PrintStep::OtherOrder: return "Zeile ohne Auftragsnummer, " + euro(s.cents) + " EUR";
        case PrintStep::Amount: return "Betrag der " + std::to_string(s.pick) + ". Zeile := " + euro(s.cents);
        case PrintStep::VatKey: return "MwSt-Schlüssel der " + std::to_string(s.pick) + ". Zeile := " + s.key;
        case PrintStep::Section: return "RN der " + std::to_string(s.pick) + ". Zeile := \"" + s.rn + "\"";
        case PrintStep::Delete: return std::to_string(s.pick) + ". Zeile gelöscht";
        case PrintStep::Print: return std::string("Drucken, Zeilenprüfung ") + (s.check ? "ja" : "nein");
    }
    return "?";
}

std::vector<PrintStep> randomPrintSteps(testing::ModelRandom& rnd, std::uint64_t count) {
    std::vector<PrintStep> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        PrintStep s;
        const int k = rnd.below(100);
        s.kind = i + 1 == count ? PrintStep::Print
                 : k < 30       ? PrintStep::Add
                 : k < 37       ? PrintStep::Blank
                 : k < 42       ? PrintStep::OtherOrder
                 : k < 55       ? PrintStep::Amount
                 : k < 63       ? PrintStep::VatKey
                 : k < 71       ? PrintStep::Section
                 : k < 80       ? PrintStep::Delete
                                : PrintStep::Print;
        s.pick = rnd.below(1000);
        s.rn = rnd.pick(kPrintSections);
        s.key = rnd.pick(kVatKeys);
        s.cents = rnd.chance(15) ? -long(rnd.below(20000)) : long(rnd.below(900000));
        s.check = rnd.chance(50);
        steps.push_back(s);
    }
    return steps;
}

class OrderMoneyPrintModelTest : public testing::PrintRunTest {
protected:
    static std::string text(int id) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "Posten %03d", id);
        return buf;
    }
    // The editor's work copy of order 4711 in area 13, empty.
    static void emptyWorkCopy() {
        const auto file = os::resolvePath("C:\\XOTR\\auf3004711.dbf");
        table::Table::create(file, data::tableStructure("auftr"));
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        const int prev = table::areas().select(13);
        table::areas().attach(std::move(t), "AUF3004711");
        table::areas().select(prev);
    }
    static table::Table& copy() { return *table::areas().table(13); }
    static void writeLine(table::Table& t, const MLine& l, double order) {
        t.put("AUFTRNR", Value(order));
        t.put("RN", Value(l.rn));
        t.put("KENNZ", Value("1"));
        t.put("ZUGR_Z_ST", Value(l.art));
        t.put("BEZEICH", Value(text(l.id)));
        t.put("BETRAGEU", Value(double(l.cents) / 100));
        t.put("MWST_SCHL", Value(l.key));
    }
    static std::uint32_t rowOf(int id) {
        table::Table& t = copy();
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (!t.deleted() && rTrim(t.get("BEZEICH").strOr()) == text(id)) return r;
        }
        return 0;
    }

    // The page rows of a spooled job.
    static std::vector<std::string> rowsOf(const std::string& page) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t p; (p = page.find("\r\n", start)) != std::string::npos; start = p + 2)
            out.push_back(page.substr(start, p - start));
        out.push_back(page.substr(start));
        return out;
    }
    static int rowWith(const std::vector<std::string>& rows, const std::string& t) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].find(t) != std::string::npos) return int(r);
        return -1;
    }
    // A printed amount as cents (the text from column 60, 8 characters).
    static std::optional<long> printedCents(const std::string& row, std::size_t col = 60) {
        if (row.size() < col + 8) return std::nullopt;
        const std::string t = allTrim(row.substr(col, 8));
        if (t.empty()) return std::nullopt;
        return long(std::llround(val(t).value * 100));
    }
    // Whether a printed VAT amount is the exact VAT (in hundredths of a cent ratio) rounded to
    // cents: exact = numerator / denominator cents.
    static bool roundsTo(long printed, long numerator, long denominator) {
        const double exact = double(numerator) / double(denominator);
        const double lo = std::floor(exact), hi = std::ceil(exact);
        if (std::fabs(exact - (lo + 0.5)) < 1e-6) return printed == long(lo) || printed == long(hi);
        return printed == std::llround(exact);
    }

    std::optional<std::string> checkPrint(const std::vector<MLine>& lines, std::size_t jobsBefore,
                                          std::size_t copiedBefore, const std::string& when) {
        // The model: the invoice's lines are those of order 4711 in sections I (" ", "0", "1"),
        // II ("2") and III ("A"); the VAT is contained in each line's amount by its key.
        long sums[3] = {0, 0, 0}, full = 0, half = 0;
        bool hasFull = false, hasHalf = false;
        std::size_t ours = 0;
        for (const MLine& l : lines) {
            if (l.rn == "3") continue;
            ++ours;
            sums[sectionOf(l.rn)] += l.cents;
            if (l.key == "3") full += l.cents * 19, hasFull = true;
            if (l.key == "2") half += l.cents * 7, hasHalf = true;
        }
        const auto cents = [](const Value& v) { return long(std::llround(v.num() * 100)); };
        if (cents(caseField("RECHBTR1EU")) != sums[0] || cents(caseField("RECHBTR2EU")) != sums[1] ||
            cents(caseField("RECHBETR1")) != sums[2])
            return when + ": im Fall stehen " + euro(cents(caseField("RECHBTR1EU"))) + " / " +
                   euro(cents(caseField("RECHBTR2EU"))) + " / " + euro(cents(caseField("RECHBETR1"))) + ", das Modell sagt " +
                   euro(sums[0]) + " / " + euro(sums[1]) + " / " + euro(sums[2]);
        const auto jobs = spooledJobs();
        if (jobs.size() != jobsBefore + 1) return when + ": " + std::to_string(jobs.size() - jobsBefore) + " Druckaufträge";
        const auto rows = rowsOf(jobs.back());
        for (const MLine& l : lines) {
            const int r = rowWith(rows, text(l.id));
            if (l.rn == "3") {
                if (r >= 0) return when + ": die Abrechnungszeile " + text(l.id) + " steht auf der Rechnung";
                continue;
            }
            if (r < 0) return when + ": " + text(l.id) + " fehlt auf der Rechnung";
            const auto amount = printedCents(rows[std::size_t(r)]);
            if (!amount || *amount != l.cents)
                return when + ": " + text(l.id) + " steht mit \"" + rows[std::size_t(r)] + "\" statt " + euro(l.cents);
        }
        const int total = rowWith(rows, "Gesamtsumme");
        if (total < 0) return when + ": keine Gesamtsumme";
        const long grand = sums[0] + sums[1] + sums[2];
        if (printedCents(rows[std::size_t(total)]) != grand)
            return when + ": Gesamtsumme \"" + rows[std::size_t(total)] + "\" statt " + euro(grand);
        std::size_t vatRow = std::size_t(total) + 2;
        for (const auto& [has, num, den, rate] : {std::tuple{hasFull, full, 119L, "19"}, std::tuple{hasHalf, half, 107L, "7"}}) {
            if (!has) continue;
            if (vatRow >= rows.size() || rows[vatRow].find("darin enthalten " + std::string(rate) + " %") == std::string::npos)
                return when + ": die Zeile der MwSt. zu " + rate + " % fehlt";
            const auto printed = printedCents(rows[vatRow]);
            if (!printed || !roundsTo(*printed, num, den))
                return when + ": MwSt. " + rate + " % \"" + rows[vatRow] + "\", das Modell sagt " +
                       euro(std::llround(double(num) / double(den)));
            ++vatRow;
        }
        if (!hasFull && !hasHalf && rowWith(rows, "darin enthalten") >= 0) return when + ": MwSt.-Zeile ohne Satz";
        // The printed lines copied once each.
        std::size_t copied = 0;
        {
            auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\AUFTR_B", ".dbf"), table::OpenMode::Shared);
            if (t)
                for (t->goTop(); !t->eof(); t->skip()) ++copied;
        }
        if (copied - copiedBefore != ours)
            return when + ": " + std::to_string(copied - copiedBefore) + " Zeilen kopiert statt " + std::to_string(ours);
        return std::nullopt;
    }

    // The jobs of earlier prints taken away, so the next job is the only one: many jobs spooled
    // in one second do not sort by their names ("-10" before "-2").
    void clearSpool() const {
        if (!std::filesystem::exists(spool_)) return;
        for (const auto& e : std::filesystem::directory_iterator(spool_)) std::filesystem::remove(e.path());
    }
    static std::size_t copiedRows() {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\AUFTR_B", ".dbf"), table::OpenMode::Shared);
        return t ? t->lastRec() : 0;
    }

    std::optional<std::string> run(const std::vector<PrintStep>& steps) {
        TearDown();
        SetUp();
        if (dm_)
            for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
                     {"xdmeu", "D"}, {"w_g", "DM "}, {"b_g", "betrag"}, {"b_gh", "betrageu"}, {"r_b_1", "rechbetr1"},
                     {"r_b_2", "rechbetr2"}, {"r_b_1h", "rechbtr1eu"}, {"r_b_2h", "rechbtr2eu"}})
                vars::setPublic(name, Value(value));
        emptyWorkCopy();
        std::vector<MLine> lines;
        int nextId = 1;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const PrintStep& s = steps[i];
            const std::string when = "nach Schritt " + std::to_string(i + 1);
            table::Table& t = copy();
            if (s.kind == PrintStep::Add) {
                if (lines.size() >= 10) continue;  // one page
                MLine l{nextId++, s.rn, s.key, "1000", s.cents};
                t.appendBlank();
                writeLine(t, l, 4711);
                lines.push_back(l);
            } else if (s.kind == PrintStep::Blank) {
                t.appendBlank();
            } else if (s.kind == PrintStep::OtherOrder) {
                // Typed into a row without order number: the check asks, and a row not completed
                // is no line of the invoice. Kept here only while the check is not taken.
                t.appendBlank();
                t.put("BETRAGEU", Value(double(s.cents) / 100));
            } else if (s.kind == PrintStep::Print && dm_) {
                // With DM leading the window print prints and records nothing; it says so in the
                // words of every print in DM mode and asks nothing else.
                clearSpool();
                const std::size_t jobsBefore = spooledJobs().size();
                const std::size_t copiedBefore = copiedRows();
                const Value totals[] = {caseField("RECHBETR1"), caseField("RECHBETR2"), caseField("RECHBTR1EU"),
                                        caseField("RECHBTR2EU")};
                table::areas().select(13);
                std::vector<std::string> titles;
                const term::BoxWatcher watcher =
                    term::setBoxWatcher([&](const term::ShownBox& b) { titles.push_back(b.title); });
                gui::script::answerMessageBox(gui::mb::ResOk);
                RECHDRUNI("  4711", vars::get("cDrucker").str(), "05.03.2025", "N", Value("1"), Value(true));
                term::setBoxWatcher(watcher);
                if (titles != std::vector<std::string>{"Drucken im DM-Betrieb"})
                    return when + ": in einer DM-Installation sagte der Druck nicht, dass er nicht druckt";
                if (spooledJobs().size() != jobsBefore || copiedRows() != copiedBefore)
                    return when + ": in einer DM-Installation wurde gedruckt oder verzeichnet";
                const Value after[] = {caseField("RECHBETR1"), caseField("RECHBETR2"), caseField("RECHBTR1EU"),
                                       caseField("RECHBTR2EU")};
                for (int k = 0; k < 4; ++k)
                    if (!after[k].identical(totals[k])) return when + ": in einer DM-Installation änderte der Druck den Fall";
            } else if (s.kind == PrintStep::Print) {
                std::size_t copiedBefore = 0;
                {
                    auto b = table::Table::open(table::resolveTableName("C:\\XOTR\\AUFTR_B", ".dbf"),
                                                table::OpenMode::Shared);
                    if (b)
                        for (b->goTop(); !b->eof(); b->skip()) ++copiedBefore;
                }
                clearSpool();
                const std::size_t jobsBefore = spooledJobs().size();
                gui::script::answerMessageBox(s.check ? gui::mb::ResYes : gui::mb::ResNo);
                table::areas().select(13);
                RECHDRUNI("  4711", vars::get("cDrucker").str(), "05.03.2025", "N", Value("1"), Value(true));
                if (auto d = checkPrint(lines, jobsBefore, copiedBefore, when)) return d;
            } else if (!lines.empty()) {
                const std::size_t at = std::size_t(s.pick) % lines.size();
                MLine& l = lines[at];
                const std::uint32_t rec = rowOf(l.id);
                if (!rec) return when + ": " + text(l.id) + " fehlt in der Arbeitskopie";
                t.goTo(rec);
                if (s.kind == PrintStep::Delete) {
                    t.deleteRecord();
                    lines.erase(lines.begin() + std::ptrdiff_t(at));
                    continue;
                }
                if (s.kind == PrintStep::Amount) l.cents = s.cents;
                if (s.kind == PrintStep::VatKey) l.key = s.key;
                if (s.kind == PrintStep::Section) l.rn = s.rn;
                writeLine(t, l, 4711);
            }
            // Every row is written through, as the editor writes each row it leaves.
            if (s.kind != PrintStep::Print) copy().commit();
        }
        return std::nullopt;
    }

    void runRandom(std::uint64_t defaultSteps, std::uint64_t defaultSeed) {
        const auto length = testing::modelRunLength(defaultSteps, defaultSeed);
        const std::string failure = testing::firstFailingRun<PrintStep>(
            length, [&](testing::ModelRandom& rnd) { return randomPrintSteps(rnd, length.steps); },
            [&](const std::vector<PrintStep>& s) { return run(s); }, describePrint);
        if (!failure.empty()) ADD_FAILURE() << failure;
    }

    bool dm_ = false;  // a DM installation
};

TEST_F(OrderMoneyPrintModelTest, PrintedAndRecordedTotalsAreTheSumsOfTheLines) {
    runRandom(40, 85);
}

// The same work copies in a DM installation: the window print leaves the case, the print copies
// and the printer alone (the text-mode prints print there, see the text-mode money model).
TEST_F(OrderMoneyPrintModelTest, ADmInstallationsWindowPrintPrintsAndRecordsNothing) {
    dm_ = true;
    runRandom(20, 87);
}

}  // namespace
}  // namespace qvrx
