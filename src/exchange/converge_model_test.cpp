// Two offices converge: the head office and a branch change the same cases, insurance letters
// and addresses through the tracked saves, and save sections of one order's lines as the
// invoice editor, the statement editor and the text-mode write-back send them, and post received
// invoices into its statement, at random moments, and exchange in random order (the branch hands
// its transfer tables over, then the head office's intake first or the branch's start-up merge
// first, which empties the branch's own transfer tables once they are in the fetched set; the
// merge sometimes done twice as after a merge that was broken off). A plain
// model beside the real tables says what each office must hold after every save and what both
// must hold after every exchange: a field changed at one office takes that office's value, a
// field changed at both the later change's (the head office's at the same second), a section
// saved at both the later save's lines; every losing value and save stands in both conflict
// logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "data/catalogue.h"
#include "data/modelrun_testhelper.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/merge.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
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

// ---- The order whose lines the steps save ------------------------------------------------------

constexpr long kOrder = 123456;

struct OrderRow {
    std::string text;
    double amount = 0;
    bool operator==(const OrderRow&) const = default;
};
std::ostream& operator<<(std::ostream& os, const OrderRow& r) { return os << r.text << " " << r.amount; }
using Sections = std::map<std::string, std::vector<OrderRow>>;  // section class -> lines in order

// The writers that send a section whole, with the sections each one sends (an end-of-block
// triple follows the first ones; the invoice editor's section III comes after it), and the
// posting of received invoices, whose statement rows travel line by line.
enum Writer { InvoiceEditor, TextModeWriteBack, StatementEditor, Posting };
const char* writerName(int w) {
    return w == InvoiceEditor       ? "Rechnung gespeichert"
           : w == TextModeWriteBack ? "Textmodus-Rechnung zurückgeschrieben"
           : w == StatementEditor   ? "Aufstellung gespeichert"
                                    : "Fremdrechnungen gebucht";
}
std::vector<std::string> sectionsOf(int writer) {
    if (writer == InvoiceEditor) return {"0", "2", "A"};
    if (writer == TextModeWriteBack) return {"0"};
    return {"3"};
}
const std::vector<std::string>& lineSections() {
    static const std::vector<std::string> s = {"0", "2", "A", "3"};
    return s;
}
std::string codeOf(const std::string& section) { return section == "0" ? " " : section; }
std::string sectionOfCode(const std::string& rn) {
    const std::string code = trim(rn);
    return code == "A" ? code : std::to_string(int(val(code).value));
}
std::string sectionTitle(const std::string& section) {
    if (section == "0") return "Abschnitt I";
    if (section == "2") return "Abschnitt II";
    if (section == "A") return "Abschnitt III";
    return "Abschnitt " + section;
}
std::string rowsText(const std::vector<OrderRow>& rows) {
    if (rows.empty()) return "keine Zeile";
    std::string out = std::to_string(rows.size()) + (rows.size() == 1 ? " Zeile: " : " Zeilen: ");
    for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? " / " : "") + rows[i].text;
    return out;
}
const Sections& startLines() {
    static const Sections s = {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Grab", 500}}},
                               {"A", {{"Blumen", 80}}}, {"3", {{"Friedhof", 200}}}};
    return s;
}
const std::vector<OrderRow>& rowPool() {
    static const std::vector<OrderRow> r = {{"Sarg", 900}, {"Sarg", 950}, {"Urne", 300}, {"Kissen", 40},
                                            {"Grab", 500}, {"Blumen", 80}, {"Zeitung", 60}};
    return r;
}

constexpr int kHead = 0, kBranch = 1;
const char* officeName(int o) { return o == kHead ? "Hauptbüro" : "Filiale"; }

// ---- Steps --------------------------------------------------------------------------------------

struct Step {
    enum Kind { Save, Exchange, Lines } kind = Save;
    // Save: the office saves one record with one field changed, `later` seconds after its last save.
    int office = kHead, table = 0, record = 0, field = 0, later = 0;
    std::string value;
    // Lines: the office's writer sends the order's sections it writes with these lines.
    int writer = InvoiceEditor;
    Sections rows;
    // Exchange: who goes first, and whether the branch's merge is done a second time.
    bool headFirst = true, mergedTwice = false;
};

std::string describe(const Step& s) {
    std::ostringstream out;
    if (s.kind == Step::Lines) {
        out << officeName(s.office) << ", " << s.later << " s später: " << writerName(s.writer);
        for (const auto& section : sectionsOf(s.writer)) {
            out << ", " << sectionTitle(section) << " [";
            const auto& rows = s.rows.at(section);
            for (std::size_t i = 0; i < rows.size(); ++i) out << (i ? ", " : "") << rows[i].text << " " << rows[i].amount;
            out << "]";
        }
    } else if (s.kind == Step::Save) {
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
        } else if (rnd.chance(35)) {
            s.kind = Step::Lines;
            s.office = rnd.below(2);
            const int w = rnd.below(5);
            s.writer = w < 2 ? InvoiceEditor : w == 2 ? TextModeWriteBack : w == 3 ? StatementEditor : Posting;
            // Often in the same second as the office's last save: two sends of one office stamped
            // alike are told apart by their order in the tables.
            s.later = rnd.below(4);
            for (const auto& section : sectionsOf(s.writer)) {
                std::vector<OrderRow>& rows = s.rows[section];
                const int n = s.writer == Posting ? 1 + rnd.below(2) : rnd.below(3);
                for (int k = 0; k < n; ++k) rows.push_back(rnd.pick(rowPool()));
                // Received invoices differ by office: a line posted alike at both offices under
                // the same key cannot be told from one merged twice (it stands once).
                if (s.writer == Posting)
                    for (auto& row : rows) row.text += s.office == kHead ? " HB" : " FI";
            }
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
    // The order's lines: after the last exchange, at each office, and the moment of each office's
    // last send of a section since the last exchange.
    Sections baseLines;
    std::array<Sections, 2> lines;
    std::array<std::map<std::string, int>, 2> lineStamp;
    // The statement rows each office posted since the last exchange; `beforeSend`: its own
    // statement save came after the posting (and dropped the row there).
    struct Posted {
        OrderRow row;
        bool beforeSend = false;
    };
    std::array<std::vector<Posted>, 2> posts;
    std::vector<OrderRow> resent;  // statement rows the postings sent again unchanged
    // The statement an office holds now: its lines and the rows it posted since.
    std::vector<OrderRow> statementAt(int office) const {
        std::vector<OrderRow> rows = lines[std::size_t(office)].count("3") ? lines[std::size_t(office)].at("3")
                                                                          : std::vector<OrderRow>();
        for (const auto& p : posts[std::size_t(office)])
            if (!p.beforeSend) rows.push_back(p.row);
        return rows;
    }

    Model() {
        for (const auto& t : trackedTables())
            base.push_back(std::vector<std::vector<std::string>>(t.keys.size(),
                                                                 std::vector<std::string>(t.fields.size(), "Alt")));
        now = {base, base};
        baseLines = startLines();
        lines = {baseLines, baseLines};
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
            // The order's lines, numbered as the invoice editor numbers them (the statement on its own).
            int zeile = 0;
            for (const auto& section : lineSections()) {
                if (section == "3") zeile = 0;
                for (const auto& row : startLines().at(section))
                    addRecord("auftr", {{"AUFTRNR", Value(double(kOrder))}, {"RN", Value(codeOf(section))},
                                        {"ZEILE", Value(str(double(++zeile), 2))}, {"BEZEICH", Value(row.text)},
                                        {"BETRAG", Value(row.amount)}});
            }
        }
        table::areas().closeAll();
        {
            auto tab = table::Table::open(table::resolveTableName("C:\\XOTR\\auftr", ".dbf"), table::OpenMode::Shared);
            for (const char* f : {"AUFTRNR", "RN", "KENNZ", "ZEILE", "BEZEICH", "BETRAG"})
                linePos_[f] = std::size_t(tab->fieldPos(f) - 1);
        }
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

    // The order's lines an office holds, per section in row order.
    Sections storedLines(int office) {
        std::map<std::string, std::vector<std::pair<int, OrderRow>>> numbered;
        for (const auto& r : records(folder(office) + "auftr")) {
            if (long(r[linePos_["AUFTRNR"]].numOr(0)) != kOrder) continue;
            numbered[sectionOfCode(r[linePos_["RN"]].strOr())].push_back(
                {int(val(r[linePos_["ZEILE"]].strOr()).value),
                 {rTrim(r[linePos_["BEZEICH"]].strOr()), r[linePos_["BETRAG"]].numOr(0)}});
        }
        Sections out;
        for (auto& [section, rows] : numbered) {
            std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& row : rows) out[section].push_back(row.second);
        }
        return out;
    }
    // The statement is compared without its order: rows posted at both offices may change places.
    static std::vector<OrderRow> sorted(std::vector<OrderRow> rows) {
        std::sort(rows.begin(), rows.end(), [](const OrderRow& a, const OrderRow& b) {
            return std::tie(a.text, a.amount) < std::tie(b.text, b.amount);
        });
        return rows;
    }
    std::optional<std::string> compareLines(int office, const Sections& want, const char* when) {
        const Sections got = storedLines(office);
        for (const auto& section : lineSections()) {
            static const std::vector<OrderRow> none;
            auto g = got.count(section) ? got.at(section) : none;
            auto w = want.count(section) ? want.at(section) : none;
            if (section == "3") {
                g = sorted(g);
                w = sorted(w);
            }
            if (g != w)
                return std::string(when) + ": " + officeName(office) + " " + sectionTitle(section) + " hält \"" +
                       rowsText(g) + "\", das Modell sagt \"" + rowsText(w) + "\"";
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
        // The order lines in key order (order, section code, mark, row number), every field: a
        // posted row (mark "2") may share its row number with a row of the statement (mark " ").
        auto byKey = [&](int office) {
            auto rows = records(folder(office) + "auftr");
            std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
                auto key = [&](const std::vector<Value>& r) {
                    return std::make_tuple(r[linePos_["AUFTRNR"]].numOr(0), r[linePos_["RN"]].strOr(),
                                           r[linePos_["KENNZ"]].strOr(), r[linePos_["ZEILE"]].strOr());
                };
                return key(a) < key(b);
            });
            return rows;
        };
        const auto head = byKey(kHead), branch = byKey(kBranch);
        if (head.size() != branch.size())
            return "auftr: Hauptbüro " + std::to_string(head.size()) + " Zeilen, Filiale " + std::to_string(branch.size());
        for (std::size_t r = 0; r < head.size(); ++r)
            for (std::size_t f = 0; f < head[r].size(); ++f)
                if (!head[r][f].identical(branch[r][f]))
                    return "auftr Zeile " + std::to_string(r + 1) + " Feld " + std::to_string(f + 1) + ": Hauptbüro \"" +
                           head[r][f].strOr() + "\", Filiale \"" + branch[r][f].strOr() + "\"";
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

    // The order lines in work area 3 with their index files, as the writers open them.
    table::Table& useLines() {
        auto& wa = table::areas();
        wa.select(3);
        table::UseOptions opt;
        opt.mode = table::OpenMode::Shared;
        for (const auto& ix : data::indexesOf("auftr")) {
            const std::string file = settings().cDatver.get() + ix.file;
            if (os::exists(file + ".ntx")) opt.indexes.push_back(file);
        }
        EXPECT_TRUE(wa.use(settings().cDatver.get() + "auftr", opt));
        wa.table(3)->setOrder(0);
        return *wa.table(3);
    }

    // A section save as the writers send it: per section the stored lines are replaced by the
    // step's rows, each a new-row triple in the transfer table and (but for section III) in the
    // order's change log; a section left without lines sends its empty-section triple (the
    // invoice's sections I and II and the text-mode section always, section III and the
    // statement only when the save removed lines); the end-of-block triple follows the first
    // sections, the invoice's section III after it. Rows are numbered afresh from 1.
    void saveLines(const Step& s, Model& m) {
        act(s.office);
        clocks_[std::size_t(s.office)] += s.later;
        clock::setFake(roundDay(), std::int64_t(36000 + clocks_[std::size_t(s.office)]) * 100);
        const std::string dir = folder(s.office);
        table::Table& lines = useLines();
        const table::Structure base = lines.structure();
        const table::Structure transfer = exchange::transferStructureOf(base);
        table::Table& tf = exchange::openExclusiveWaiting(exchange::kTransferArea, dir + "tauftr", transfer, "");
        table::Table& log = exchange::openExclusiveWaiting(
            exchange::kLogArea, dir + exchange::changeLogName("auftr", double(kOrder)),
            exchange::changeLogStructureOf(transfer), "");
        auto write = [&](const Value& before, const Value& after, bool toLog) {
            table::areas().select(3);
            const Value diff = SATZDIFF(Value(13), before, after, "AUFTR", 0);
            for (const Value* v : {&before, &after, &diff}) {
                ASSERT_TRUE(tf.appendBlank());
                SATZPUT(exchange::kTransferArea, tf.recNo(), *v, "0");
            }
            if (!toLog) return;
            for (const Value* v : {&before, &after, &diff}) {
                ASSERT_TRUE(log.appendBlank());
                SATZPUT(exchange::kLogArea, log.recNo(), exchange::mapByName(*v, base, log.structure()), "0",
                        exchange::kLogFieldCount);
            }
        };
        auto endOfBlock = [&] {
            const Value empty = Value::array(ArrayData(std::size_t(lines.fieldCount())));
            write(empty, empty, false);
        };
        Sections& held = m.lines[std::size_t(s.office)];
        int zeile = 0;
        for (const auto& section : sectionsOf(s.writer)) {
            if (section == "A") endOfBlock();
            bool removed = false;
            for (std::uint32_t r = 1; r <= lines.lastRec(); ++r) {
                lines.goTo(r);
                if (lines.deleted() || long(lines.get("AUFTRNR").numOr(0)) != kOrder ||
                    sectionOfCode(lines.get("RN").strOr()) != section)
                    continue;
                lines.deleteRecord();
                removed = true;
            }
            const std::vector<OrderRow>& rows = s.rows.at(section);
            for (const auto& row : rows) {
                ASSERT_TRUE(lines.appendBlank());
                const Value before = SATZGET(3, lines.recNo());
                lines.put("AUFTRNR", Value(double(kOrder)));
                lines.put("RN", Value(codeOf(section)));
                lines.put("ZEILE", Value(str(double(++zeile), 2)));
                lines.put("BEZEICH", Value(row.text));
                lines.put("BETRAG", Value(row.amount));
                lines.commit();
                write(before, SATZGET(3, lines.recNo()), section != "A");
            }
            const bool alwaysSent = section == "0" || section == "2";
            if (rows.empty() && (alwaysSent || removed)) {
                ArrayData d(std::size_t(lines.fieldCount()));
                d[0] = Value(double(kOrder));
                d[std::size_t(lines.fieldPos("RN") - 1)] = Value(codeOf(section));
                write(Value::array(d), Value::array(d), section != "A");
            }
            if (!rows.empty() || alwaysSent || removed) {
                held[section] = rows;
                m.lineStamp[std::size_t(s.office)][section] = clocks_[std::size_t(s.office)];
                if (section == "3")
                    for (auto& p : m.posts[std::size_t(s.office)]) p.beforeSend = true;
            }
            if (section != "A" && section == sectionsOf(s.writer).back()) endOfBlock();
        }
        tf.commit();
        log.commit();
        lines.commit();
        table::areas().closeAll();
    }

    // The posting of received invoices into the order's statement: the statement rows as they
    // stand sent again unchanged (before state = after state), then each new row (code "3",
    // mark "2", numbered after the statement's rows) as a new-row triple; no end-of-block
    // triple, no change log.
    void postLines(const Step& s, Model& m) {
        act(s.office);
        clocks_[std::size_t(s.office)] += s.later;
        clock::setFake(roundDay(), std::int64_t(36000 + clocks_[std::size_t(s.office)]) * 100);
        table::Table& lines = useLines();
        const table::Structure transfer = exchange::transferStructureOf(lines.structure());
        table::Table& tf =
            exchange::openExclusiveWaiting(exchange::kTransferArea, folder(s.office) + "tauftr", transfer, "");
        auto write = [&](const Value& before, const Value& after) {
            table::areas().select(3);
            const Value diff = SATZDIFF(Value("AUFTR"), before, after, "AUFTR");
            for (const Value* v : {&before, &after, &diff}) {
                ASSERT_TRUE(tf.appendBlank());
                SATZPUT(exchange::kTransferArea, tf.recNo(), *v, "0");
            }
        };
        int counter = 0;
        int highest = 0;  // new rows go after the highest row number (decision 32)
        for (std::uint32_t r = 1; r <= lines.lastRec(); ++r) {
            lines.goTo(r);
            if (lines.deleted() || long(lines.get("AUFTRNR").numOr(0)) != kOrder || lines.get("RN").strOr() != "3")
                continue;
            const Value row = SATZGET(3, r);
            write(row, row);
            ++counter;
            highest = std::max(highest, int(val(lines.get("ZEILE").strOr()).value));
        }
        counter = std::max(counter, highest);
        for (const auto& row : s.rows.at("3")) {
            ASSERT_TRUE(lines.appendBlank());
            const Value blank = SATZGET(3, lines.recNo());
            lines.put("AUFTRNR", Value(double(kOrder)));
            lines.put("RN", Value("3"));
            lines.put("KENNZ", Value("2"));
            lines.put("ZEILE", Value(str(double(++counter), 2)));
            lines.put("BEZEICH", Value(row.text));
            lines.put("BETRAG", Value(row.amount));
            lines.commit();
            write(blank, SATZGET(3, lines.recNo()));
        }
        tf.commit();
        lines.commit();
        table::areas().closeAll();
        const std::vector<OrderRow> held = m.statementAt(s.office);
        for (const auto& row : held) m.resent.push_back(row);
        for (const auto& row : s.rows.at("3")) m.posts[std::size_t(s.office)].push_back({row, false});
    }

    // The branch's start-up merge of the head office's set with its own transfer tables added,
    // as the exchange fetches it; `twice` merges the same set once more, as the next start does
    // after a merge that was broken off.
    // The branch's own transfer tables are emptied once they are in the fetched set, before the
    // merge, as the start-up exchange does after its hand-over.
    void branchMerge(bool twice) {
        actAsBranch();
        std::filesystem::create_directories(os::resolvePath("C:\\XOTR\\OB\\x").parent_path());
        ASSERT_TRUE(exchange::appendOrCopySet("T:\\XOTR\\", "C:\\XOTR\\OB\\"));
        ASSERT_TRUE(exchange::appendOrCopySet("C:\\XOTR\\", "C:\\XOTR\\OB\\"));
        zapTransferTables("C:\\XOTR\\");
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

    // The branch hands its transfer tables over into its folder at the head office.
    void handOver() {
        actAsBranch();
        std::filesystem::create_directories(os::resolvePath(std::string(kHandOver) + "x").parent_path());
        ASSERT_TRUE(exchange::appendOrCopySet("C:\\XOTR\\", kHandOver));
    }

    // The head office takes the branch's handed-over changes in (they go on to its transfer tables).
    void headIntake() {
        actAsHeadOffice();
        TTPRO5CS(kHandOver, "T:\\XOTR\\");
    }

    void zapTransferTables(const std::string& dir) {
        for (const auto& name : exchange::transferTables()) {
            if (!os::exists(dir + name)) continue;
            auto t = table::Table::open(os::resolvePath(dir + name), table::OpenMode::Exclusive);
            ASSERT_TRUE(t);
            t->zap();
            t->close();
        }
    }

    // After the exchange the head office's transfer tables and the handed-over ones are emptied,
    // as the distribution does.
    void emptyTransferTables() {
        actAsHeadOffice();
        zapTransferTables("T:\\XOTR\\");
        zapTransferTables(kHandOver);
        zapTransferTables("C:\\XOTR\\");
        actAsBranch();
    }
    static constexpr const char* kHandOver = "T:\\XOTR\\E\\";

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
        // The order's sections: a section saved at one office takes its lines, one saved at both
        // the later save's (the head office's at the same second), and the save that lost stands
        // in both logs unless both left the same lines.
        Sections wantLines = m.baseLines;
        for (const auto& section : lineSections()) {
            const auto hs = m.lineStamp[kHead].find(section), bs = m.lineStamp[kBranch].find(section);
            const bool hc = hs != m.lineStamp[kHead].end(), bc = bs != m.lineStamp[kBranch].end();
            if (hc && !bc) wantLines[section] = m.lines[kHead][section];
            else if (bc && !hc) wantLines[section] = m.lines[kBranch][section];
            else if (hc && bc) {
                const bool branchWins = bs->second > hs->second;
                const auto& h = m.lines[kHead][section];
                const auto& b = m.lines[kBranch][section];
                wantLines[section] = branchWins ? b : h;
                if (h != b) {
                    const std::string headSide = rowsText(h) + ";1;" + dtoc(roundDay()) + ";" + hms(hs->second);
                    const std::string branchSide = rowsText(b) + ";3;" + dtoc(roundDay()) + ";" + hms(bs->second);
                    m.conflicts.insert("auftr;0" + std::to_string(kOrder) + ";" + sectionTitle(section) + ";" +
                                       (branchWins ? branchSide + ";" + headSide : headSide + ";" + branchSide));
                }
            }
        }
        // The statement: the winning save's rows (none: the rows before) and the rows each office
        // posted after its own last statement save (a row posted before it was removed by that
        // save, whichever save wins); rows a posting sent again unchanged may stand once more
        // where a save had removed them.
        std::vector<OrderRow> statement;
        {
            const auto hs = m.lineStamp[kHead].find("3"), bs = m.lineStamp[kBranch].find("3");
            const bool hc = hs != m.lineStamp[kHead].end(), bc = bs != m.lineStamp[kBranch].end();
            const int winner = !hc && !bc ? -1 : !hc ? kBranch : !bc ? kHead : bs->second > hs->second ? kBranch : kHead;
            statement = winner < 0 ? m.baseLines["3"] : m.lines[std::size_t(winner)]["3"];
            for (int o : {kHead, kBranch})
                for (const auto& p : m.posts[std::size_t(o)])
                    if (!p.beforeSend) statement.push_back(p.row);
        }
        handOver();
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
        // The statement both hold (compared with the model in run()) is the next round's start.
        wantLines["3"] = storedLines(kHead)["3"];
        expectedStatement_ = statement;
        m.baseLines = wantLines;
        m.lines = {wantLines, wantLines};
        m.lineStamp[0].clear();
        m.lineStamp[1].clear();
        m.posts = {};
        resentBefore_ = m.resent;
        m.resent.clear();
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
            if (s.kind == Step::Lines) {
                if (s.writer == Posting) postLines(s, m);
                else saveLines(s, m);
                if (::testing::Test::HasFatalFailure()) return when + ": Speichern abgebrochen";
                Sections want = m.lines[std::size_t(s.office)];
                want["3"] = m.statementAt(s.office);
                if (auto d = compareLines(s.office, want, when.c_str())) return d;
                continue;
            }
            exchangeRound(s, m);
            if (::testing::Test::HasFatalFailure()) return when + ": Austausch abgebrochen";
            for (int o : {kHead, kBranch}) {
                if (auto d = compareOffice(o, m.base, when.c_str())) return d;
                if (auto d = compareLines(o, m.baseLines, when.c_str())) return d;
                if (auto d = compareStatement(o, when.c_str())) return d;
            }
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

    // The statement after an exchange: every row the model expects, and beyond them only rows a
    // posting sent again unchanged.
    std::optional<std::string> compareStatement(int office, const char* when) {
        std::vector<OrderRow> extra = sorted(storedLines(office)["3"]);
        std::vector<OrderRow> allowed = sorted(resentBefore_);
        for (const auto& row : expectedStatement_) {
            auto it = std::find(extra.begin(), extra.end(), row);
            if (it == extra.end())
                return std::string(when) + ": " + officeName(office) + " Abschnitt 3 fehlt \"" + row.text + "\" (" +
                       rowsText(storedLines(office)["3"]) + ", erwartet " + rowsText(expectedStatement_) + ")";
            extra.erase(it);
        }
        for (const auto& row : extra) {
            auto it = std::find(allowed.begin(), allowed.end(), row);
            if (it == allowed.end())
                return std::string(when) + ": " + officeName(office) + " Abschnitt 3 hält \"" + row.text +
                       "\" zu viel (" + rowsText(storedLines(office)["3"]) + ", erwartet " +
                       rowsText(expectedStatement_) + ")";
            allowed.erase(it);
        }
        return std::nullopt;
    }

    std::vector<std::vector<std::size_t>> positions_;
    std::map<std::string, std::size_t> linePos_;
    std::vector<OrderRow> expectedStatement_, resentBefore_;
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

Step linesAt(int office, int later, Writer writer, Sections rows) {
    Step s;
    s.kind = Step::Lines;
    s.office = office;
    s.later = later;
    s.writer = writer;
    s.rows = std::move(rows);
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

TEST_F(ConvergeModelTest, TheSameSectionSavedAtBothOfficesEndsWithTheLaterSaveInBothOrdersOfExchange) {
    // The branch's text-mode write-back of section I at 10:00:01, the head office's invoice save
    // (sections I, II, III) at 10:00:02: both offices hold the head office's lines; the branch's
    // save stands in both logs.
    for (bool headFirst : {false, true}) {
        SCOPED_TRACE(headFirst ? "head office first" : "branch first");
        const std::vector<Step> steps = {
            linesAt(kBranch, 1, TextModeWriteBack, {{"0", {{"Blumen", 80}, {"Sarg", 900}}}}),
            linesAt(kHead, 2, InvoiceEditor, {{"0", {{"Urne", 300}}}, {"2", {{"Sarg", 950}}}, {"A", {}}}),
            exchangeStep(headFirst, true)};
        EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
        for (int o : {kHead, kBranch}) {
            EXPECT_EQ(storedLines(o)["0"], (std::vector<OrderRow>{{"Urne", 300}})) << officeName(o);
            const auto logged = loggedConflicts(o);
            ASSERT_EQ(logged.size(), 1u) << officeName(o);
            EXPECT_EQ(*logged.begin(), "auftr;0123456;Abschnitt I;1 Zeile: Urne;1;" + dtoc(addDays(roundDay(), -1)) +
                                           ";10:00:02;2 Zeilen: Blumen / Sarg;3;" + dtoc(addDays(roundDay(), -1)) + ";10:00:01")
                << officeName(o);
        }
    }
}

TEST_F(ConvergeModelTest, AnOfficeThatSavedTwiceKeepsItsLastSaveAgainstTheOtherOfficesSaveBetween) {
    // The head office saves the invoice, then writes section I back in text mode; the branch's
    // invoice save lies between them. Section I: the head office's last save; sections II and
    // III: the branch's.
    const std::vector<Step> steps = {
        linesAt(kHead, 1, InvoiceEditor, {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Kissen", 40}}},
                                          {"A", {{"Blumen", 80}, {"Kissen", 40}}}}),
        linesAt(kHead, 3, TextModeWriteBack, {{"0", {{"Urne", 300}, {"Kissen", 40}}}}),
        linesAt(kBranch, 2, InvoiceEditor, {{"0", {{"Kissen", 40}, {"Zeitung", 60}}}, {"2", {{"Sarg", 900}, {"Sarg", 950}}},
                                            {"A", {{"Grab", 500}}}}),
        exchangeStep(true, false)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    EXPECT_EQ(storedLines(kBranch)["A"], (std::vector<OrderRow>{{"Grab", 500}}));
    EXPECT_EQ(loggedConflicts(kHead).size(), 3u);  // sections I, II and III, each once
}

TEST_F(ConvergeModelTest, TwoStatementsSavedInTheSameSecondEndWithTheHeadOfficesAtBoth) {
    const std::vector<Step> steps = {linesAt(kBranch, 2, StatementEditor, {{"3", {{"Zeitung", 60}}}}),
                                     linesAt(kHead, 2, StatementEditor, {{"3", {}}}), exchangeStep(false, false)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o : {kHead, kBranch}) EXPECT_EQ(storedLines(o).count("3"), 0u) << officeName(o);
}

TEST_F(ConvergeModelTest, ReceivedInvoicesPostedAtOneOfficeStayWhenTheOtherSavesTheStatementLater) {
    // The head office posts two received invoices (line by line); the branch saves the statement
    // later: both offices hold the branch's statement and the posted lines.
    for (bool headFirst : {false, true}) {
        SCOPED_TRACE(headFirst ? "head office first" : "branch first");
        const std::vector<Step> steps = {linesAt(kHead, 1, Posting, {{"3", {{"Blumen HB", 80}, {"Zeitung HB", 60}}}}),
                                         linesAt(kBranch, 2, StatementEditor, {{"3", {{"Kissen", 40}}}}),
                                         exchangeStep(headFirst, true)};
        EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
        for (int o : {kHead, kBranch})
            EXPECT_EQ(sorted(storedLines(o)["3"]), sorted({{"Blumen HB", 80}, {"Zeitung HB", 60}, {"Kissen", 40}}))
                << officeName(o);
    }
}

TEST_F(ConvergeModelTest, APostingFollowedByAnInvoiceSaveOfTheSameOrderIsNoSectionSend) {
    // The posting's new lines come right before the invoice save's rows in the transfer table:
    // they must not be taken for part of the invoice's send (which would replace the statement).
    const std::vector<Step> steps = {
        linesAt(kBranch, 1, Posting, {{"3", {{"Blumen FI", 80}, {"Zeitung FI", 60}}}}),
        linesAt(kBranch, 1, InvoiceEditor, {{"0", {{"Zeitung", 60}}}, {"2", {{"Sarg", 900}}}, {"A", {{"Kissen", 40}}}}),
        exchangeStep(false, false)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    EXPECT_EQ(sorted(storedLines(kHead)["3"]), sorted({{"Friedhof", 200}, {"Blumen FI", 80}, {"Zeitung FI", 60}}));
}

TEST_F(ConvergeModelTest, AStatementEmptiedAfterAPostingStaysEmptyAtTheOtherOffice) {
    const std::vector<Step> steps = {linesAt(kHead, 2, Posting, {{"3", {{"Sarg HB", 950}}}}),
                                     linesAt(kHead, 2, StatementEditor, {{"3", {}}}), exchangeStep(false, false)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    EXPECT_EQ(storedLines(kBranch).count("3"), 0u);
}

TEST_F(ConvergeModelTest, TwoLikeLinesPostedAtOneOfficeBothStandWhenOneMeetsTheOtherOfficesLine) {
    // The branch posts the same received invoice twice; the head office posts one under the row
    // number of the branch's first. The branch's first moves after the order's rows; its second,
    // alike in all but the row number, is no copy of it: both stand at both offices.
    for (bool headFirst : {true, false}) {
        SCOPED_TRACE(headFirst ? "head office first" : "branch first");
        const std::vector<Step> steps = {linesAt(kBranch, 1, Posting, {{"3", {{"Blumen FI", 80}, {"Blumen FI", 80}}}}),
                                         linesAt(kHead, 2, Posting, {{"3", {{"Blumen HB", 80}}}}),
                                         exchangeStep(headFirst, true)};
        EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
        for (int o : {kHead, kBranch})
            EXPECT_EQ(sorted(storedLines(o)["3"]),
                      sorted({{"Friedhof", 200}, {"Blumen HB", 80}, {"Blumen FI", 80}, {"Blumen FI", 80}}))
                << officeName(o);
    }
}

TEST_F(ConvergeModelTest, AnInvoiceSaveThatEmptiesASectionIsNoPartOfTheSaveBeforeItInTheChangeLog) {
    // The head office's change log holds its text-mode section I of the first round and then its
    // invoice save of the second with sections I and II emptied (section III was empty already,
    // so the save sent none). Read as one save, its section III ("sent" with the invoice, as it
    // stands: empty) won over the branch's section III of the same second at the head office
    // only. The branch's section III stands at both; sections I and II are the head office's.
    const std::vector<Step> steps = {
        linesAt(kBranch, 2, InvoiceEditor, {{"0", {}}, {"2", {{"Grab", 500}, {"Sarg", 900}}}, {"A", {}}}),
        linesAt(kHead, 2, TextModeWriteBack, {{"0", {{"Blumen", 80}, {"Grab", 500}}}}),
        exchangeStep(false, true),
        linesAt(kHead, 2, InvoiceEditor, {{"0", {}}, {"2", {}}, {"A", {}}}),
        linesAt(kBranch, 2, InvoiceEditor,
                {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {}}, {"A", {{"Grab", 500}, {"Blumen", 80}}}}),
        exchangeStep(true, false)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o : {kHead, kBranch}) {
        const Sections held = storedLines(o);
        EXPECT_EQ(held.count("0") + held.count("2"), 0u) << officeName(o);
        ASSERT_EQ(held.count("A"), 1u) << officeName(o);
        EXPECT_EQ(held.at("A"), (std::vector<OrderRow>{{"Grab", 500}, {"Blumen", 80}})) << officeName(o);
    }
}

TEST_F(ConvergeModelTest, APostingAndAStatementSaveOfOneSecondAreTwoSavesAtTheOtherOffice) {
    // The branch posts two received invoices and saves the statement without them in the same
    // second: the posted rows (mark "2") and the statement's row directly after them are no one
    // save; the head office holds the statement as saved.
    for (bool headFirst : {false, true}) {
        SCOPED_TRACE(headFirst ? "head office first" : "branch first");
        const std::vector<Step> steps = {linesAt(kBranch, 0, Posting, {{"3", {{"Zeitung FI", 60}, {"Sarg FI", 900}}}}),
                                         linesAt(kBranch, 0, StatementEditor, {{"3", {{"Zeitung", 60}}}}),
                                         exchangeStep(headFirst, false)};
        EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
        for (int o : {kHead, kBranch})
            EXPECT_EQ(storedLines(o)["3"], (std::vector<OrderRow>{{"Zeitung", 60}})) << officeName(o);
    }
}

TEST_F(ConvergeModelTest, AStatementSaveInTheChangeLogIsNoPartOfTheInvoiceSaveAfterIt) {
    // The head office's change log holds its emptied statement of the first round, then its
    // invoice save of the second (sections I and II; section III was empty and not sent). Read
    // as one save, it named section III with the invoice's stamp and beat the branch's earlier
    // section III at the head office only. The branch's section III stands at both; sections I
    // and II are the head office's later ones.
    const std::vector<Step> steps = {
        linesAt(kBranch, 2, InvoiceEditor, {{"0", {{"Urne", 300}}}, {"2", {{"Grab", 500}}}, {"A", {}}}),
        linesAt(kHead, 1, StatementEditor, {{"3", {}}}),
        exchangeStep(false, false),
        linesAt(kBranch, 1, InvoiceEditor,
                {{"0", {{"Blumen", 80}}}, {"2", {{"Blumen", 80}, {"Sarg", 900}}}, {"A", {{"Kissen", 40}, {"Blumen", 80}}}}),
        linesAt(kHead, 3, InvoiceEditor, {{"0", {{"Grab", 500}}}, {"2", {{"Blumen", 80}}}, {"A", {}}}),
        exchangeStep(false, false)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o : {kHead, kBranch}) {
        const Sections held = storedLines(o);
        EXPECT_EQ(held.at("0"), (std::vector<OrderRow>{{"Grab", 500}})) << officeName(o);
        EXPECT_EQ(held.at("2"), (std::vector<OrderRow>{{"Blumen", 80}})) << officeName(o);
        EXPECT_EQ(held.at("A"), (std::vector<OrderRow>{{"Kissen", 40}, {"Blumen", 80}})) << officeName(o);
    }
}

TEST_F(ConvergeModelTest, TheBranchsOwnTriplesReturnedByTheHeadOfficeMakeNoSaveWithItsOwnCopy) {
    // The head office takes the branch's posting in first and returns it with its own set; the
    // branch adds its own tables after it. The returned posting row, followed by the end-of-block
    // triple of the branch's own copy (its statement save before the posting, which found nothing
    // to change), is no statement save of the branch: the head office's later statement stands,
    // with the posted row, at both offices.
    const std::vector<Step> steps = {linesAt(kBranch, 2, StatementEditor, {{"3", {}}}),
                                     exchangeStep(true, false),
                                     linesAt(kBranch, 2, StatementEditor, {{"3", {}}}),
                                     linesAt(kHead, 2, StatementEditor, {{"3", {{"Sarg", 950}}}}),
                                     linesAt(kBranch, 2, Posting, {{"3", {{"Urne FI", 300}}}}),
                                     exchangeStep(true, false)};
    EXPECT_EQ(run(steps).value_or("gleich"), "gleich");
    for (int o : {kHead, kBranch})
        EXPECT_EQ(sorted(storedLines(o)["3"]), sorted({{"Sarg", 950}, {"Urne FI", 300}})) << officeName(o);
}

}  // namespace
}  // namespace qvrx
