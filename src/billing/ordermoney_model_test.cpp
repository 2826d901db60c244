// Order money under any sequence of invoice edits: random editor sessions over order 4711 (lines
// added, typed into a blank row, changed in amount, VAT key, section or text, deleted, blank rows
// left standing) end with a save (F10) or with Esc and "No". A plain model beside the real order
// lines says which lines each save leaves; after every session the stored lines of the order
// must be the model's, each once, numbered without a gap, and the sums of the stored lines per
// section the model's sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <sstream>

#include "billing/billing_testhelper.h"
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
    enum Kind { Add, FillBlank, Blank, Amount, VatKey, Section, Text, Delete, Save, Discard } kind = Add;
    int pick = 0;  // which editable line (modulo their number)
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
    }
    return "?";
}

std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count) {
    std::vector<Step> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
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
        }
        t.commit();
        model = first;
        nextId_ = 100;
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
            if (lines[i].rn != "1") out.push_back(i);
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
    static void writeLine(table::Table& copy, const MLine& l) {
        copy.put("AUFTRNR", Value(4711));
        copy.put("RN", Value(l.rn));
        copy.put("KENNZ", Value("1"));
        copy.put("ZUGR_Z_ST", Value(l.art));
        copy.put("BEZEICH", Value(text(l.id)));
        copy.put("BETRAGEU", Value(double(l.cents) / 100));
        copy.put("BETRAG", Value(roundHalfAway(double(l.cents) / 100 * 1.95583, 2)));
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
        std::vector<int> numbers;
        long sums[3] = {0, 0, 0}, wantSums[3] = {0, 0, 0};
        table::Table& t = area(3);
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.deleted() || t.get("AUFTRNR").numOr(0) != 4711) continue;
            const std::string rn = t.get("RN").strOr();
            const long cents = long(roundHalfAway(t.get("BETRAGEU").num() * 100, 0));
            stored.insert(rn + "|" + trim(t.get("MWST_SCHL").strOr()) + "|" + rTrim(t.get("ZUGR_Z_ST").strOr()) + "|" +
                          rTrim(t.get("BEZEICH").strOr()) + "|" + euro(cents));
            if (!keys.insert(rn + t.get("KENNZ").strOr() + t.get("ZEILE").strOr()).second)
                return when + ": der Schlüssel RN \"" + rn + "\" Zeile \"" + t.get("ZEILE").strOr() + "\" steht zweimal";
            if (rn != "1") numbers.push_back(int(val(t.get("ZEILE").strOr()).value));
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
        std::sort(numbers.begin(), numbers.end());
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] != int(i) + 1) return when + ": die Zeilennummern haben eine Lücke oder stehen doppelt";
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
        std::vector<MLine> stored;
        startLines(stored);
        std::vector<MLine> work = stored;
        std::vector<Step> session;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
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
        for (std::uint64_t n = 0; n < length.runs; ++n) {
            testing::ModelRandom rnd(length.seed + n);
            const auto steps = randomSteps(rnd, length.steps);
            auto failure = run(steps);
            if (!failure) continue;
            const auto shortest =
                testing::shrinkSteps<Step>(steps, [&](const std::vector<Step>& s) { return bool(run(s)); }, 150);
            const auto again = run(shortest);
            ADD_FAILURE() << "Startwert " << length.seed + n << ": " << again.value_or(*failure) << "\nSchritte:\n"
                          << testing::describeSteps<Step>(shortest, describe);
            return;
        }
    }

    std::vector<std::string> texts_;
    int nextId_ = 100;
};

TEST_F(OrderMoneyModelTest, StoredLinesFollowEveryEditorSession) {
    runRandom(40, 85);
}

}  // namespace
}  // namespace qvrx
