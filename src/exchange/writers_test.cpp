// Every writer of a tracked table, as contract/writers.md ("Every writer records through the
// tracked save") names them, records through the one mechanism:
// each save appends triples of its own (a second save of the same record never writes into the
// first one's), all three records of a triple carry the save's one stamp and this office's system
// number, the change log gets the same triples, and the stamp store holds the save's stamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "masterdata/addresstracking.h"
#include "orders/batchinvoices.h"
#include "exchange/offices_testhelper.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "exchange/trackedsave.h"
#include "data/schema.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using testing::LineRow;

// One record of a transfer table or change log: its tracked table's fields as text, and its stamp.
struct Record {
    // Each base field's text followed by "|", so two records are equal only when every base field
    // reads the same.
    std::string fields, stamp, user;  // stamp: TTDATUM (yyyymmdd) and TTZEIT
    bool operator==(const Record&) const = default;
    // Sorting needs this order. The test sorts the triples from the transfer table and from the
    // logs before it compares them.
    bool operator<(const Record& o) const { return std::tie(fields, stamp, user) < std::tie(o.fields, o.stamp, o.user); }
};

// GoogleTest prints a Record through this operator when a comparison fails; it has to stay in the
// namespace of Record to be found.
std::ostream& operator<<(std::ostream& os, const Record& r) { return os << r.fields << " @" << r.stamp << " #" << r.user; }

// Reads the records in record number order, which the test relies on when it treats the earlier
// records as a prefix of the later ones. A file that does not exist counts as empty, so a table
// that only comes into being with the first save needs no special case.
std::vector<Record> recordsOf(const std::filesystem::path& file, int baseFields) {
    std::vector<Record> out;
    if (!std::filesystem::exists(file)) return out;
    auto t = table::Table::open(file, table::OpenMode::Shared, true);
    for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        t->goTo(r);
        Record rec;
        for (int i = 1; i <= baseFields; ++i) {
            const Value v = t->get(i);
            // The closing "|" keeps neighbouring fields apart: "AB", "C" gives "AB|C|" and "A",
            // "BC" gives "A|BC|". Text loses its trailing blanks, so the padding of a field makes
            // no difference.
            rec.fields += (v.isDate() ? dtos(v.date()) : v.isNumber() ? str(v.numInfo()) : rTrim(v.strOr())) + "|";
        }
        // The date comes first, so comparing two stamps as text compares their days before their
        // times.
        rec.stamp = dtos(t->get("TTDATUM").date()) + "|" + rTrim(t->get("TTZEIT").strOr());
        rec.user = rTrim(t->get("TTUSER").strOr());
        out.push_back(rec);
    }
    return out;
}

class WritersTest : public testing::OfficesTest {
protected:
    // Finds the file whatever the case of its name on disk. Without a match it returns the path as
    // asked for, which recordsOf then reads as an empty table.
    std::filesystem::path file(const std::string& name) {
        for (const auto& e : std::filesystem::directory_iterator(dataDir(1)))
            if (upper(e.path().filename().string()) == upper(name)) return e.path();
        return dataDir(1) / name;
    }
    // Every change log of a tracked table in the branch's TTFL folder with its records.
    std::map<std::string, std::vector<Record>> logged(const std::string& tracked, int baseFields) {
        std::map<std::string, std::vector<Record>> out;
        if (!std::filesystem::exists(dataDir(1) / "TTFL")) return out;
        for (const auto& e : std::filesystem::directory_iterator(dataDir(1) / "TTFL")) {
            const std::string n = upper(e.path().filename().string());
            // For "best" the name must have 3 + 4 + 4 = 11 characters, as F01BEST.DBF has. The
            // length is tested first, so the character and substring accesses behind it stay
            // inside the name, and a longer table name that merely begins alike does not match.
            const bool numbered = n.size() == 3 + tracked.size() + 4 && n[0] == 'F' && isDigit(n.substr(1, 2)) &&
                                  n.substr(3, tracked.size()) == upper(tracked) && n.ends_with(".DBF");
            // The log without a number (FBEST.DBF) counts too. The upper-case name is the key by
            // which gained finds the same log again.
            if (numbered || n == "F" + upper(tracked) + ".DBF") out[n] = recordsOf(e.path(), baseFields);
        }
        return out;
    }
    // The records the logs gained since `before`.
    static std::vector<Record> gained(const std::map<std::string, std::vector<Record>>& before,
                                      const std::map<std::string, std::vector<Record>>& now) {
        std::vector<Record> out;
        for (const auto& [file, records] : now) {
            auto it = before.find(file);
            // Only the number of earlier records counts: a log that had 3 and now has 6 yields its
            // last 3, and a log that is new yields all of its records. The min below keeps the
            // start inside a log that became shorter.
            const std::size_t from = it == before.end() ? 0 : it->second.size();
            out.insert(out.end(), records.begin() + std::ptrdiff_t(std::min(from, records.size())), records.end());
        }
        return out;
    }
    // The stamps (TTDATUM TTZEIT) the stamp store holds for system 3.
    std::set<std::string> storedStamps() {
        std::set<std::string> out;
        auto t = table::Table::open(file("stempel.dbf"), table::OpenMode::Shared, true);
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            // Rows whose TABELLE is "*" are left out, so a stamp found here was stored under a
            // table's own entry.
            if (rTrim(t->get("SYSTEM").strOr()) == sys(1) && rTrim(t->get("TABELLE").strOr()) != "*")
                out.insert(dtos(t->get("TTDATUM").date()) + "|" + rTrim(t->get("TTZEIT").strOr()));
        }
        return out;
    }
};

// The test calls save with round 0 and then 1; most writers use the round to pick their value.
struct Writer {
    const char* name;
    const char* tracked;  // the tracked table whose transfer table and change logs it writes
    std::function<void(int round)> save;
};

TEST_F(WritersTest, EveryWriterAppendsItsOwnTriplesWithOneStampToTheTransferTableTheChangeLogAndTheStore) {
    // One value for each round, so the second save changes the field again. A third round would
    // need a third value.
    const std::vector<std::string> values = {"Berg", "Cramer"};
    const std::vector<Writer> writers = {
        {"Fallmaske (TRCKNG)", "best", [&](int i) { caseSave(0, "NAME", values[std::size_t(i)]); }},
        {"Umnummerierung", "best",
         [&](int i) {
             table::Table& cases = use(1, "best");
             // Taken before the put below, since trackRenumbering needs the record as it was. The
             // rounds write 345670 and 345671.
             const Value before = SATZGET(1, 2);
             cases.goTo(2);
             cases.put("AUFTRNR", Value(double(345670 + i)));
             cases.commit();
             EXPECT_TRUE(trackRenumbering(1, 2, before));
             table::areas().closeAll();
         }},
        {"Ganzer Fall (TTAUSBEST)", "best",
         [&](int) {
             use(1, "best").goTo(1);
             use(2, "vv");
             use(3, "auftr");
             table::areas().select(1);
             TTAUSBEST(Value(true));
             table::areas().closeAll();
         }},
        {"Adressenmaske (TRCKNG)", "vers",
         [&](int i) { addressSave(0, "TEL", values[std::size_t(i)], false); }},
        {"Adressdialog (ADRESSAEND)", "vers",
         [&](int i) { addressSave(1, "NAME1", values[std::size_t(i)], true); }},
        {"Neue Adresse (ADRESSEINFG)", "vers",
         [&](int i) {
             table::Table& vers = use(5, "vers");
             table::areas().select(5);
             // The new address starts from the values of record 1; then its first field becomes
             // NEU00 or NEU01, so the two rounds add different addresses.
             Value fresh = Value::array(*SATZGET(5, 1).arr());
             fresh.at(1) = Value("NEU0" + std::to_string(i));
             fresh.at(std::size_t(vers.fieldPos("NAME1"))) = Value(values[std::size_t(i)]);
             EXPECT_EQ(ADRESSEINFG(fresh), 0);
             table::areas().closeAll();
         }},
        {"Briefmaske (TRCKNG)", "vv",
         [&](int i) { letterSave(0, "STRASSE", values[std::size_t(i)], false); }},
        {"Versicherungsanschreiben", "vv",
         [&](int i) { letterSave(1, "NAME1", values[std::size_t(i)], true); }},
        {"Zahlungen (Stapel)", "vv",
         [&](int i) { postPayments({{0, 10.0 + i, 5.0 + i, ""}, {0, 1, 0.5, ""}}); }},
        {"Rechnung", "auftr",
         [&](int i) { invoiceSave({{values[std::size_t(i)], 10}}, {}, {{"Blumen", 80}}); }},
        {"Aufstellung", "auftr", [&](int i) { statementSave({{values[std::size_t(i)], 20}}); }},
        {"Textmodus-Rechnung", "auftr", [&](int i) { writeBack({{values[std::size_t(i)], 30}}); }},
        {"Einzelzeile (TRCKNG)", "auftr",
         [&](int i) {
             use(3, "auftr");
             saveLikeForm(3, 1, {{"BEZEICH", Value(values[std::size_t(i)])}});
             table::areas().closeAll();
         }},
        {"Fremdrechnungen (Stapel)", "auftr",
         [&](int i) {
             use(1, "best").goTo(1);
             vars::setPublic("cDatver", Value(settings().cDatver.get()));
             table::Table& lines = use(3, "auftr");
             lines.addIndex(table::resolveTableName(settings().cDatver.get() + "xaufauf", ".ntx"));
             lines.setOrder(1);
             const std::string batchFile = settings().cDatver.get() + "stapeltest";
             // Built with the structure of the order lines, so the fields filled by name below
             // exist in it.
             table::Table::create(table::resolveTableName(batchFile, ".dbf"), lines.structure());
             table::areas().select(14);
             // A failed ASSERT returns from this lambda only: the table is not dereferenced, but
             // the checks of the round still run.
             ASSERT_TRUE(table::areas().use(batchFile, {.mode = table::OpenMode::Exclusive}));
             table::Table& b = *table::areas().table(14);
             b.appendBlank();
             b.put("AUFTRNR", Value(testing::kLineOrder));
             b.put("RN", Value("3"));
             b.put("KENNZ", Value("2"));
             b.put("ZUGR_Z_ST", Value("1234"));
             b.put("BEZEICH", Value(values[std::size_t(i)]));
             b.put("BEZEICHF1", Value(values[std::size_t(i)]));
             b.put("BETRAG", Value(40.0));
             b.commit();
             EXPECT_EQ(batch_detail::postInvoiceRows().rows, 1);
             vars::release("cDatver");
             table::areas().closeAll();
             // Erased after the tables are closed. The next round creates it again with a single
             // row, so the expected count is 1 both times.
             os::eraseFile(batchFile + ".dbf");
         }},
    };
    // Counts on over all writers and is never reset, so each save has a clock value of its own:
    // the first writer gets 10 and 11, the second 12 and 13.
    int second = 10;
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        actAs(1);
        // The number of the tracked table's own fields; recordsOf reads the TT fields behind them
        // by name.
        const int n = int(data::tableStructure(w.tracked).size());
        const auto transfer = file(std::string("t") + w.tracked + ".dbf");
        // Taken anew for each writer, because several writers share a transfer table and find the
        // triples of those before them.
        std::vector<Record> before = recordsOf(transfer, n);
        auto logBefore = logged(w.tracked, n);
        for (int round = 0; round < 2; ++round) {
            setClock(second++);
            w.save(round);
            // The save may have acted as another office; the checks read as office 1 again.
            actAs(1);
            const std::vector<Record> now = recordsOf(transfer, n);
            // Appended, nothing written over.
            ASSERT_GT(now.size(), before.size());
            // Together with the check above, this keeps the code below in bounds: std::equal needs
            // at least as many records now as before, and the loop reads r + 1 and r + 2. With 6
            // records before and 12 now, r takes the values 6 and 9.
            ASSERT_EQ((now.size() - before.size()) % 3, 0u);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin())) << "a triple was written over";
            // Each triple carries one stamp (its after state's and difference's; an order line's
            // before state carries the stamp of the section held) and this office's number.
            std::set<std::string> stamps;
            for (std::size_t r = before.size(); r < now.size(); r += 3) {
                EXPECT_EQ(now[r + 2].stamp, now[r + 1].stamp);
                if (std::string(w.tracked) != "auftr") EXPECT_EQ(now[r].stamp, now[r + 1].stamp);
                for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(now[r + k].user, sys(1));
                // A save may append several triples with different stamps. The set is sorted, so
                // its last element is the latest stamp, the one looked up in the store.
                stamps.insert(now[r + 1].stamp);
            }
            // The change logs got the same triples.
            const auto logNow = logged(w.tracked, n);
            std::vector<Record> added(now.begin() + std::ptrdiff_t(before.size()), now.end());
            std::vector<Record> addedLog = gained(logBefore, logNow);
            // The logs are gathered file by file, so their order can differ from the transfer
            // table's. Sorted, the two lists must match record for record, duplicates included.
            std::sort(added.begin(), added.end());
            std::sort(addedLog.begin(), addedLog.end());
            EXPECT_EQ(addedLog, added);
            // The stamp store holds the save's (last) stamp with this office's number.
            EXPECT_EQ(storedStamps().count(*stamps.rbegin()), 1u) << *stamps.rbegin();
            // The second round thus also checks that the triples of the first stayed as they were.
            before = now;
            logBefore = logNow;
        }
    }
}

}  // namespace
}  // namespace qvrx
