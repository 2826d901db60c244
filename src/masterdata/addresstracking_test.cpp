// The address record routines: triples in tvers, the change log, the busy transfer table.
#include "masterdata/addresstracking.h"

#include <gtest/gtest.h>

#include "masterdata/masterdata_testhelper.h"
#include "platform/term/boxlog.h"
#include "exchange/trackedsave.h"
#include "data/stepwait.h"
#include "exchange/conflictlog.h"
#include "exchange/merge.h"
#include "exchange/snapshot.h"
#include "exchange/ui.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/os/identity.h"
#include "platform/os/lockmap.h"
#include "platform/table/writestep.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace script = gui::script;

class AddressTrackingTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        settings().cSystem.set("3");
        settings().cDatver.set("C:\\XOTR\\");
        os::setUserName("anna");
        os::setComputerName("FILIALE-PC");
        makeAddresses({{"KK001", "AOK", "Rheinland", "Postfach 9", "40213 Essen"}, {"FH001", "Friedhof", "Mitte"}});
        area(5).seek(Value("KK001"), false);
        exchange::ExchangeUi hooks;
        hooks.okCancel = [this](const std::string&, const std::string& text) {
            busy.push_back(text);
            return onBusy ? onBusy() : false;
        };
        ui = std::make_unique<exchange::ExchangeUiScope>(hooks);
    }
    void TearDown() override {
        ui.reset();
        table::areas().closeAll();
        os::setUserName(std::nullopt);
        os::setComputerName(std::nullopt);
        settings().cSystem.release();
        settings().cDatver.release();
        DialogsTest::TearDown();
    }
    // The current address with one field changed, as the editor hands it over.
    static Value edited(const char* field, const char* value) {
        Value v = SATZGET(5, area(5).recNo());
        Value copy = Value::array(*v.arr());
        copy.at(std::size_t(area(5).fieldPos(field))) = Value(value);
        return copy;
    }
    std::vector<std::vector<Value>> rows(const char* file) {
        std::vector<std::vector<Value>> out;
        auto t = table::Table::open(table::resolveTableName(std::string("C:\\XOTR\\") + file, ".dbf"),
                                    table::OpenMode::Shared, true);
        if (!t) return out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            std::vector<Value> row;
            for (int f = 1; f <= t->fieldCount(); ++f) row.push_back(t->get(f));
            out.push_back(row);
        }
        return out;
    }
    // Field of a tvers / change-log row by position in VERS (1 key, 5 plz_ort), or a tracking field.
    static std::string s(const std::vector<Value>& row, std::size_t pos) { return rTrim(row[pos - 1].strOr()); }
    static void setFlag(std::uint32_t rec, const char* flag, const char* user = "3") {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\tvers", ".dbf"), table::OpenMode::Exclusive);
        t->goTo(rec);
        t->put("TTFLAG", Value(flag));
        t->put("TTUSER", Value(user));
        t->close();
    }

    std::vector<std::string> busy;
    std::function<bool()> onBusy;
    std::unique_ptr<exchange::ExchangeUiScope> ui;
    static constexpr std::size_t kTown = 5, kFlag = 13, kUser = 12;
};

// Every save is a triple of its own with its own stamp, in tvers and the change log alike: the
// second save starts from the state the first left and names only what it changed.
TEST_F(AddressTrackingTest, TwoSavesBeforeAnExchangeAreTwoTriplesInBothFiles) {
    EXPECT_EQ(routines::call("AdressAend", {edited("plz_ort", "44787 Bochum")}).num(), 0);
    EXPECT_EQ(rTrim(area(5).get("plz_ort").strOr()), "44787 Bochum");  // written by the routine itself
    EXPECT_EQ(ADRESSAEND(edited("plz_ort", "44135 Dortmund")), 0);

    auto t = rows("tvers");
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(s(t[0], kTown), "40213 Essen");
    EXPECT_EQ(s(t[1], kTown), "44787 Bochum");
    EXPECT_EQ(s(t[3], kTown), "44787 Bochum");  // the second save starts where the first ended
    EXPECT_EQ(s(t[4], kTown), "44135 Dortmund");
    EXPECT_EQ(s(t[5], kTown), "44135 Dortmund");
    EXPECT_EQ(s(t[5], 2), "");  // unchanged fields stay empty in the difference
    for (const auto& r : t) {
        EXPECT_EQ(s(r, 1), "KK001");
        EXPECT_EQ(s(r, kUser), "3");
        EXPECT_EQ(s(r, kFlag), "  0");
    }
    EXPECT_NE(s(t[1], kUser - 1), s(t[4], kUser - 1));  // two saves, two stamps
    auto log = rows("TTFL\\FVERS");
    ASSERT_EQ(log.size(), 6u);
    for (std::size_t r = 0; r < 6; ++r)
        for (std::size_t f = 1; f <= kFlag; ++f) EXPECT_TRUE(log[r][f - 1].identical(t[r][f - 1])) << r << "/" << f;
    EXPECT_EQ(s(log[5], kFlag + 1), "anna");
    EXPECT_EQ(s(log[5], kFlag + 2), "FILIALE-PC");
    EXPECT_EQ(s(log[5], kFlag + 3), "C");
    // Afterwards the caller's area is selected and both files are closed.
    EXPECT_EQ(table::areas().selected(), 5);
    EXPECT_FALSE(table::areas().used(11));
    EXPECT_FALSE(table::areas().used(21));
}

// Two workstations save one address. The second save writes only the fields its user changed, so
// a field the first stored meanwhile stands (before, the whole copy read when the address was
// shown was written back and the other workstation's change was lost); a field both changed is
// decided as the exchange decides it: the later save wins, and the value lost goes to the
// conflict log with the box the merges show.
TEST_F(AddressTrackingTest, TwoWorkstationsSavingOneAddressKeepEachOthersChanges) {
    std::vector<std::string> alerts;
    exchange::ExchangeUi hooks;
    hooks.okCancel = [](const std::string&, const std::string&) { return false; };
    hooks.alert = [&](const std::string& text, const std::vector<std::string>&, const std::string&) {
        alerts.push_back(text);
        return 1;
    };
    exchange::ExchangeUiScope scope(hooks);
    struct Case {
        const char* what;
        const char* otherField;  // what the other workstation saved meanwhile
        const char* otherValue;
        const char* mineField;   // what this workstation's user changed
        const char* mineValue;
        const char* tel;         // the address afterwards
        const char* name2;
        bool conflict;
    };
    for (const Case& c : {Case{"different fields", "tel", "0201 555", "name2", "Nordrhein", "0201 555", "Nordrhein", false},
                          Case{"the same field", "name2", "Westfalen", "name2", "Ruhr", "0201 555", "Ruhr", true}}) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        // This workstation shows the address: the dialog's copy is the area's record.
        ASSERT_TRUE(area(5).seek(Value("KK001"), false));
        const std::uint32_t rec = area(5).recNo();
        Value typed = SATZGET(5, rec);
        typed = Value::array(*typed.arr());
        typed.at(std::size_t(area(5).fieldPos(c.mineField))) = Value(c.mineValue);
        // The other workstation saves the same address meanwhile.
        {
            auto other = table::Table::open(xotr() / "vers.dbf", table::OpenMode::Shared);
            ASSERT_TRUE(other);
            other->goTo(rec);
            ASSERT_TRUE(other->addLock(rec));
            other->put(c.otherField, Value(c.otherValue));
            other->commit();
            other->unlock(rec);
        }
        ASSERT_EQ(ADRESSAEND(typed), 0);
        auto t = table::Table::open(xotr() / "vers.dbf", table::OpenMode::Shared, true);
        t->goTo(rec);
        EXPECT_EQ(rTrim(t->get("TEL").strOr()), c.tel);
        EXPECT_EQ(rTrim(t->get("NAME2").strOr()), c.name2);
        const auto log = exchange::readConflictLog("C:\\XOTR\\TTFL\\KONFLIKTE.TXT");
        if (!c.conflict) {
            EXPECT_TRUE(log.empty());
            EXPECT_TRUE(alerts.empty());
            continue;
        }
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].table, "vers");
        EXPECT_EQ(log[0].key, "KK001");
        EXPECT_EQ(log[0].field, "NAME2");
        EXPECT_EQ(rTrim(log[0].keptValue), "Ruhr");
        EXPECT_EQ(rTrim(log[0].lostValue), "Westfalen");
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find("1 Feld war hier und in einem anderen Büro geändert worden"), std::string::npos) << alerts[0];
        EXPECT_NE(alerts[0].find("KONFLIKTE.TXT"), std::string::npos) << alerts[0];
    }
    // The first save's triple: its after state holds the other workstation's telephone number,
    // its difference names only the field this user changed.
    const auto tv = rows("tvers");
    ASSERT_GE(tv.size(), 3u);
    const std::size_t tel = std::size_t(area(5).fieldPos("TEL"));
    EXPECT_EQ(s(tv[1], tel), "0201 555");
    EXPECT_EQ(s(tv[2], tel), "");
    EXPECT_EQ(s(tv[2], 3), "Nordrhein");
}

TEST_F(AddressTrackingTest, TwoChangesBeforeAnExchangeBothReachTheOtherOffice) {
    // The other office holds the address as it was before both saves.
    std::filesystem::create_directories(driveC() / "OTHER");
    std::filesystem::copy_file(xotr() / "vers.dbf", driveC() / "OTHER" / "vers.dbf");
    ASSERT_EQ(ADRESSAEND(edited("plz_ort", "44787 Bochum")), 0);
    ASSERT_EQ(ADRESSAEND(edited("name2", "Nordrhein")), 0);
    table::areas().closeAll();
    TTSERSAT("C:\\XOTR\\", "C:\\OTHER\\");
    auto mine = rows("vers");
    std::vector<std::vector<Value>> theirs;
    {
        auto t = table::Table::open(driveC() / "OTHER" / "vers.dbf", table::OpenMode::Shared, true);
        ASSERT_TRUE(t);
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            std::vector<Value> row;
            for (int f = 1; f <= t->fieldCount(); ++f) row.push_back(t->get(f));
            theirs.push_back(row);
        }
    }
    ASSERT_EQ(theirs.size(), mine.size());
    for (std::size_t r = 0; r < mine.size(); ++r)
        for (std::size_t f = 0; f < mine[r].size(); ++f)
            EXPECT_TRUE(theirs[r][f].identical(mine[r][f])) << "row " << r << " field " << f + 1;
    EXPECT_EQ(s(theirs[0], kTown), "44787 Bochum");
    EXPECT_EQ(s(theirs[0], 3), "Nordrhein");
}

// Whatever state the waiting triple of the address is in (sent, closed, pending here, a laptop's
// passed on to this server), the next save never writes over it: it appends its own.
TEST_F(AddressTrackingTest, NoTripleIsEverWrittenOver) {
    for (const char* flag : {"  1", "2  ", "1 0", "   ", "  0"}) {
        for (const char* user : {"3", "10"}) {
            SCOPED_TRACE(std::string(flag) + "/" + user);
            std::filesystem::remove(xotr() / "tvers.dbf");
            ASSERT_EQ(ADRESSAEND(edited("plz_ort", "A")), 0);
            setFlag(1, flag, user);
            ASSERT_EQ(ADRESSAEND(edited("plz_ort", "B")), 0);
            auto t = rows("tvers");
            ASSERT_EQ(t.size(), 6u);
            EXPECT_EQ(s(t[1], kTown), "A");  // the first triple is left as it was
            EXPECT_EQ(s(t[0], kFlag), rTrim(flag));
            EXPECT_EQ(s(t[4], kTown), "B");
        }
    }
}

TEST_F(AddressTrackingTest, SaveWithoutChangeInsertAndKeyChange) {
    // Nothing changed: nothing recorded.
    ASSERT_EQ(ADRESSAEND(edited("plz_ort", "40213 Essen")), 0);
    EXPECT_TRUE(rows("tvers").empty());

    // A new address: before state blank but the key, difference = the address; in the change
    // log as well.
    Value fresh = Value::array({Value("BG007"), Value("Berufsgenossenschaft"), Value(""), Value("Weg 1"), Value("Köln"),
                                Value(""), Value(""), Value("BG"), Value("")});
    EXPECT_EQ(routines::call("AdressEinfg", {fresh}).num(), 0);
    auto t = rows("tvers");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(s(t[0], 1), "BG007");
    EXPECT_EQ(s(t[0], 2), "");
    EXPECT_EQ(s(t[1], 2), "Berufsgenossenschaft");
    EXPECT_EQ(s(t[2], 2), "Berufsgenossenschaft");
    EXPECT_EQ(s(t[2], 8), "BG");
    EXPECT_EQ(rows("TTFL\\FVERS").size(), 3u);

    // A key change: the whole triple under the new key, the before state included.
    ASSERT_EQ(ADRESSAEND(edited("verskz", "KK009")), 0);
    t = rows("tvers");
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(s(t[0], 1), "BG007");
    for (std::size_t r = 3; r < 6; ++r) EXPECT_EQ(s(t[r], 1), "KK009");
    EXPECT_EQ(s(t[3], 2), "AOK");
    EXPECT_EQ(rTrim(area(5).get("verskz").strOr()), "KK009");
}

TEST_F(AddressTrackingTest, FreshChangeLogHasTheTransferFieldsAndTheWriterFields) {
    ASSERT_EQ(ADRESSAEND(edited("name2", "Westfalen")), 0);
    auto tvers = table::Table::open(xotr() / "tvers.dbf", table::OpenMode::Shared, true);
    auto log = table::Table::open(xotr() / "TTFL" / "FVERS.DBF", table::OpenMode::Shared, true);
    ASSERT_TRUE(tvers && log);
    ASSERT_EQ(log->fieldCount(), tvers->fieldCount() + 3);
    for (int f = 1; f <= tvers->fieldCount(); ++f) EXPECT_EQ(log->field(f).name, tvers->field(f).name);
    const int n = tvers->fieldCount();
    EXPECT_EQ(tvers->field(n).name, "TTFLAG");
    struct Field {
        const char* name;
        int len;
    };
    const Field tail[] = {{"USERNAME", 30}, {"PCNAME", 30}, {"PCART", 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log->field(n + 1 + i).name, tail[i].name);
        EXPECT_EQ(log->field(n + 1 + i).type, 'C');
        EXPECT_EQ(log->field(n + 1 + i).len, tail[i].len);
    }
}

TEST_F(AddressTrackingTest, DeletionAsksAndStaysLocal) {
    ASSERT_EQ(ADRESSAEND(edited("plz_ort", "X")), 0);
    // A blank record goes without a question.
    EXPECT_EQ(ADRESSENTF(Value::array({Value(""), Value("")})), 0);
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_EQ(routines::call("AdressEntf", {SATZGET(5, area(5).recNo())}).num(), 1);
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(ADRESSENTF(SATZGET(5, area(5).recNo())), 0);
    EXPECT_EQ(script::remaining(), 0u);
    // The pending triple stays and goes out with the next exchange.
    auto t = rows("tvers");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(s(t[1], kTown), "X");
}

TEST_F(AddressTrackingTest, BusyTransferTableAsksAfterEachOkAndMayBeLeft) {
    ASSERT_EQ(ADRESSAEND(edited("plz_ort", "Alt")), 0);
    ASSERT_TRUE(busy.empty());
    // Another workstation (another process) has the transfer table open.
    auto other = std::make_unique<testing::OtherProcess>(xotr() / "tvers.dbf", os::lockmap::kOpenByte);
    ASSERT_TRUE(other->locked());
    // OK while it is held, again after each OK; released before the second OK: the save completes.
    onBusy = [&] {
        if (busy.size() == 2) other->release();
        return true;
    };
    EXPECT_EQ(ADRESSAEND(edited("plz_ort", "Neu")), 0);
    ASSERT_EQ(busy.size(), 2u);
    EXPECT_EQ(busy[0], "Eine andere Adresse wird jetzt gerade transferiert!\r\nIn 5 Sekunden OK klicken!");
    EXPECT_EQ(rows("tvers").size(), 6u);
    EXPECT_EQ(rows("TTFL\\FVERS").size(), 6u);

    // Given up: nothing written, the address as it was.
    auto holder = table::Table::open(xotr() / "tvers.dbf", table::OpenMode::Shared);
    ASSERT_TRUE(holder);
    busy.clear();
    onBusy = [] { return false; };
    EXPECT_EQ(ADRESSAEND(edited("plz_ort", "Anders")), 1);
    EXPECT_EQ(ADRESSEINFG(edited("verskz", "ZZ001")), 1);
    EXPECT_EQ(busy.size(), 2u);
    holder.reset();
    EXPECT_EQ(rTrim(area(5).get("plz_ort").strOr()), "Neu");
    EXPECT_EQ(rows("tvers").size(), 6u);
    EXPECT_EQ(rows("TTFL\\FVERS").size(), 6u);
    EXPECT_EQ(table::areas().selected(), 5);
    EXPECT_FALSE(table::areas().used(11));
}

TEST_F(AddressTrackingTest, KeyLongerThanItsFieldIsRefused) {
    EXPECT_EQ(ADRESSAEND(edited("plz_ort", "Y")), 0);
    Value tooLong = edited("plz_ort", "Z");
    tooLong.at(1) = Value("KK0011");
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_EQ(ADRESSAEND(tooLong), 1);
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_EQ(ADRESSEINFG(tooLong), 1);
    EXPECT_EQ(script::remaining(), 0u);  // each refusal was told in a box
    EXPECT_EQ(rTrim(area(5).get("plz_ort").strOr()), "Y");
    EXPECT_EQ(rows("tvers").size(), 3u);

    // Inside the dialog's store step the refusal waits for no clerk: told once the step ended.
    std::vector<std::pair<std::string, bool>> told;
    const term::BoxWatcher previous =
        term::setBoxWatcher([&told](const term::ShownBox& b) { told.emplace_back(b.text, data::insideStep()); });
    script::answerMessageBox(gui::mb::ResOk);
    {
        auto step = exchange::beginDataStep("Adresse speichern");
        EXPECT_EQ(ADRESSAEND(tooLong), 1);
        EXPECT_TRUE(told.empty());
        step->commit();
    }
    term::setBoxWatcher(previous);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].first.find("Das Kennzeichen \"KK0011\" ist zu lang"), std::string::npos) << told[0].first;
    EXPECT_FALSE(told[0].second);
    EXPECT_EQ(rows("tvers").size(), 3u);
}

}  // namespace
}  // namespace qvrx
