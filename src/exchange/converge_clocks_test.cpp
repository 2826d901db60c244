// Offices whose clocks differ, saves killed before their stamps reached the store, rows another
// office should not have sent, and transfer tables held by another workstation for a moment.
//
// Each office reads its own clock: the test's moment plus the office's offset (seconds behind or
// ahead). A save is always stamped later than every stamp its office holds for what it changes, so
// a correction made on top of another office's value wins everywhere, whichever clock is behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "data/modelrun_testhelper.h"
#include "data/schema.h"
#include "exchange/conflictlog.h"
#include "exchange/converge_losses_testhelper.h"
#include "exchange/merge.h"
#include "exchange/offices_testhelper.h"
#include "exchange/sets.h"
#include "exchange/ownstamps.h"
#include "exchange/startup.h"
#include "exchange/stamps.h"
#include "exchange/tfiles.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using testing::PaymentRow;

// One triple written straight into a transfer table, as a faulty or foreign program could.
struct Forged {
    std::string writer;  // TTUSER
    Date date;
    std::string time;
    std::vector<std::pair<std::string, Value>> key, before, after;
    // A field of the after state whose stored bytes are replaced (width of the field).
    std::string rawField, rawText;
};

class ClockOfficesTest : public testing::OfficesTest {
protected:
    std::map<int, int> offset;  // office -> seconds its clock is ahead (negative: behind)
    int now = 0;

    // Acts as an office with its own clock at the test's moment `at`.
    void at(int office, int when) {
        now = when;
        actAs(office);
        setClock(now + offset[office]);
    }
    void exchangeAt(int office, int when) {
        at(office, when);
        ASSERT_TRUE(branchExchange(office));
    }
    void intakeAt(int office, int when) {
        at(0, when);
        headIntake(office);
    }
    void distributeAt(int when) {
        at(0, when);
        distribute();
    }
    // Every branch exchanges, the head office takes each in and distributes, twice; then every
    // branch fetches once more.
    void everyoneExchanges(int when) {
        for (int round = 0; round < 2; ++round) {
            for (int b = 1; b < kOffices; ++b) {
                exchangeAt(b, when);
                intakeAt(b, when);
            }
            distributeAt(when);
        }
        for (int b = 1; b < kOffices; ++b) exchangeAt(b, when);
    }


    // Appends a triple to a transfer table file.
    static void forge(const std::string& path, const Forged& f) {
        const auto file = os::resolvePath(path);
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        std::string flag(20, ' ');
        const int pos = int(val(f.writer).value);
        if (pos >= 1 && pos <= 20) flag[std::size_t(pos - 1)] = '0';
        using Rows = std::vector<std::pair<std::string, Value>>;
        Rows diff;
        for (const auto& [name, v] : f.after) {
            bool same = false;
            for (const auto& [n2, v2] : f.before) same = same || (n2 == name && v2.identical(v));
            if (!same) diff.emplace_back(name, v);
        }
        std::uint32_t afterRec = 0;
        for (const Rows* rows : {&f.before, &f.after, static_cast<const Rows*>(&diff)}) {
            t->appendBlank();
            for (const auto& [name, v] : f.key) t->put(name, v);
            for (const auto& [name, v] : *rows) t->put(name, v);
            t->put("TTDATUM", Value(f.date));
            t->put("TTZEIT", Value(f.time));
            t->put("TTUSER", Value(f.writer));
            t->put("TTFLAG", Value(flag));
            if (rows == &f.after) afterRec = t->recNo();
        }
        t->commit();
        std::uint32_t offsetInRecord = 1;
        int width = 0;
        for (const auto& fd : t->structure()) {
            if (upper(fd.name) == f.rawField) {
                width = fd.len;
                break;
            }
            offsetInRecord += std::uint32_t(fd.len);
        }
        t->close();
        if (f.rawField.empty()) return;
        std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
        unsigned char head[12] = {};
        io.read(reinterpret_cast<char*>(head), sizeof head);
        const std::uint32_t headerLength = std::uint32_t(head[8]) | std::uint32_t(head[9]) << 8;
        const std::uint32_t recordLength = std::uint32_t(head[10]) | std::uint32_t(head[11]) << 8;
        std::string text = f.rawText;
        text.insert(0, std::size_t(std::max(0, width - int(text.size()))), ' ');
        io.seekp(std::streamoff(headerLength + (afterRec - 1) * recordLength + offsetInRecord));
        io.write(text.data(), std::streamsize(width));
    }

    // Writes `bytes` as the stored text of a field of record `rec` of a table file, left-aligned
    // and filled with blanks to the field's width, as another program could.
    static void patchStored(const std::string& path, std::uint32_t rec, const std::string& field, const std::string& bytes) {
        const auto file = os::resolvePath(path);
        std::uint32_t at = 1;
        int width = 0;
        {
            auto t = table::Table::open(file, table::OpenMode::Shared, true);
            ASSERT_TRUE(t);
            for (const auto& fd : t->structure()) {
                if (upper(fd.name) == field) {
                    width = fd.len;
                    break;
                }
                at += std::uint32_t(fd.len);
            }
            t->close();
        }
        ASSERT_GT(width, 0) << field;
        std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
        unsigned char head[12] = {};
        io.read(reinterpret_cast<char*>(head), sizeof head);
        const std::uint32_t headerLength = std::uint32_t(head[8]) | std::uint32_t(head[9]) << 8;
        const std::uint32_t recordLength = std::uint32_t(head[10]) | std::uint32_t(head[11]) << 8;
        std::string text = bytes;
        text.resize(std::size_t(width), ' ');
        io.seekp(std::streamoff(headerLength + (rec - 1) * recordLength + at));
        io.write(text.data(), std::streamsize(width));
    }

    Date day() const { return ctod(clockDate()); }
    std::string storeTime(int office, const std::string& table, const std::string& key, const std::string& field,
                          int system) {
        actAs(office);
        auto store = exchange::StampStore::open(settings().cDatver.get());
        const std::string t = store->seen(table, key, field, system).time;
        store.reset();
        table::areas().closeAll();
        return t;
    }
};

// ---- Clocks ----------------------------------------------------------------------------------------

// One office saves a case's occupation, a second takes the value in and corrects it with its clock
// behind (or the first one's ahead): the correction is stamped one second after the value it
// replaced and stands at every office; nobody logs a conflict, as it was made on top of it.
TEST_F(ClockOfficesTest, ACorrectionMadeOnTopOfAnotherOfficesValueWinsEverywhereWhateverTheClocks) {
    struct Case {
        int first, firstOffset, second, secondOffset;
        const char* expectedStamp;  // the correction's stamp: one second after the first save's
    };
    const Case cases[] = {
        {0, 0, 2, -30, "10:00:11"},    // DU 30 s behind the head office
        {0, 0, 2, -600, "10:00:11"},   // DU 10 minutes behind
        {3, 600, 0, 0, "10:10:11"},    // GE 10 minutes ahead, the head office corrects
        {1, -30, 3, -600, "09:59:41"}, // E 30 s behind, GE 10 minutes behind
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        offset = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        offset[c.first] = c.firstOffset;
        offset[c.second] = c.secondOffset;
        const std::string label = std::to_string(c.first) + "/" + std::to_string(c.second);
        at(c.first, 10);
        caseSave(0, "BERUF", "Erstwert");
        if (c.first != 0) {
            exchangeAt(c.first, 11);
            intakeAt(c.first, 12);
        }
        distributeAt(13);
        if (c.second != 0) exchangeAt(c.second, 14);
        at(c.second, 20);
        ASSERT_EQ(fieldAt(c.second, "best", 0, "BERUF"), "Erstwert") << label;
        caseSave(0, "BERUF", "Korrektur");
        EXPECT_EQ(storeTime(c.second, "best", "0123456", "BERUF", systemOf(c.second)), c.expectedStamp) << label;
        everyoneExchanges(30);
        for (int o = 0; o < kOffices; ++o) {
            EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), "Korrektur") << label << " " << codeOf(o);
            EXPECT_TRUE(conflictsAt(o).empty()) << label << " " << codeOf(o);
        }
    }
}

// ---- Rows another office should not have sent -----------------------------------------------------

// DU's hand-over holds, besides its own saves, rows it could not have made: a payment under the
// head office's number dated 2099, a change of its own dated 2099, amounts that are no plain number
// or do not fit their field, a payment taking a paid amount below zero. Each is refused whole at the
// head office and logged with DU as the sender; the rows after them are taken in; a letter for a
// case nobody holds is added and listed. Later real payments and changes stand everywhere.
TEST_F(ClockOfficesTest, RowsAnOfficeCouldNotHaveSentAreRefusedWholeAndLoggedWithTheSender) {
    offset = {{0, 0}, {1, 0}, {2, -30}, {3, 0}};
    const std::string du = std::to_string(systemOf(2));
    at(2, 10);
    letterSave(0, "NAME1", "Echt", false);
    postPayments({{1, 100, 50, ""}});
    // A letter of a case that no office holds, as DU's writer sends a new letter.
    addRecord("vv", {{"AUFTRNR", Value(999999)}, {"BB", Value("01")}, {"NAME1", Value("Unbekannt")}});
    forge("C:\\XOTR\\tvv.dbf", {du, day(), "09:59:45", {{"AUFTRNR", Value(999999)}, {"BB", Value("01")}}, {},
                                {{"NAME1", Value("Unbekannt")}}});
    exchangeAt(2, 11);
    const std::string folder = exchangeFolder(2) + "tvv.dbf";
    const std::vector<std::pair<std::string, Value>> letter0 = {{"AUFTRNR", Value(123456)}, {"BB", Value("01")}};
    const std::vector<std::pair<std::string, Value>> letter1 = {{"AUFTRNR", Value(234567)}, {"BB", Value("01")}};
    const Date future = makeDate(2099, 1, 1);
    // 1. the head office's number, 2099: a payment of 200.
    forge(folder, {"1", future, "10:00:00", letter0, {{"NAME1", Value("Echt")}, {"BEZ_BETRAG", Value(0.0)}},
                   {{"NAME1", Value("Echt")}, {"BEZ_BETRAG", Value(200.0)}}});
    // 2. DU's number, 2099: the addressee.
    forge(folder, {du, future, "10:00:00", letter0, {{"NAME1", Value("Echt")}}, {{"NAME1", Value("Zukunft")}}});
    // 3. and 4. no plain number.
    forge(folder, {du, day(), "09:59:50", letter0, {{"NAME1", Value("Echt")}, {"BEZ_BETRAG", Value(0.0)}},
                   {{"NAME1", Value("Echt")}, {"BEZ_BETRAG", Value(1.0)}}, "BEZ_BETRAG", "1e300"});
    forge(folder, {du, day(), "09:59:51", letter1, {{"NAME1", Value("Alt")}, {"BEZ_BETRAG", Value(100.0)}},
                   {{"NAME1", Value("Alt")}, {"BEZ_BETRAG", Value(1.0)}}, "BEZ_BETRAG", "0x1p30"});
    // 5. a payment that takes letter 2 past its field (100 held + 9999999.99).
    forge(folder, {du, day(), "09:59:52", letter1, {{"NAME1", Value("Alt")}, {"BEZ_BETRAG", Value(0.0)}},
                   {{"NAME1", Value("Alt")}, {"BEZ_BETRAG", Value(9999999.99)}}});
    // 6. a payment of -200 on a letter with nothing paid.
    forge(folder, {du, day(), "09:59:53", letter0, {{"NAME1", Value("Echt")}, {"BEZ_BETRAG", Value(0.0)}},
                   {{"NAME1", Value("Echt")}, {"BEZ_BETRAG", Value(-200.0)}}});
    // DU's next save is handed over after them.
    at(2, 15);
    letterSave(1, "STRASSE", "Danach", false);
    exchangeAt(2, 16);
    intakeAt(2, 17);
    EXPECT_EQ(fieldAt(0, "vv", 0, "NAME1"), "Echt");
    EXPECT_EQ(fieldAt(0, "vv", 1, "STRASSE"), "Danach");
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), 0);
    EXPECT_DOUBLE_EQ(numberAt(0, "vv", 1, "BEZ_BETRAG"), 100);
    // Each refusal once, with DU as the sender; the letter without its case listed.
    std::map<std::string, std::string> expected = {
        {"fremde Büronummer 1", "01.01.2099;10:00:00"},        {"Zeitstempel liegt in der Zukunft", "01.01.2099;10:00:00"},
        {"keine Zahl: 1e300", clockDate() + ";09:59:50"},      {"keine Zahl: 0x1p30", clockDate() + ";09:59:51"},
        {"Betrag passt nicht ins Feld: 9999999.99", clockDate() + ";09:59:52"},
        {"bezahlter Betrag würde negativ: -200.00", clockDate() + ";09:59:53"}};
    const auto logged = conflictsAt(0);
    for (const auto& [reason, when] : expected) {
        int found = 0;
        for (const auto& line : logged)
            if (line.find(";abgelehnt, " + reason + ";" + du + ";" + when) != std::string::npos) ++found;
        EXPECT_EQ(found, 1) << reason << "\n" << ::testing::PrintToString(logged);
    }
    int listed = 0;
    for (const auto& line : logged)
        if (line.rfind("vv;0999999/01;*;Brief übernommen;", 0) == 0 &&
            line.find("Fall 0999999 fehlt in diesem Büro;" + du + ";") != std::string::npos)
            ++listed;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(logged.size(), expected.size() + 1);
    // The refused rows are closed for good: a second intake logs and takes nothing.
    intakeAt(2, 18);
    EXPECT_EQ(conflictsAt(0), logged);
    // The distribution relays DU's save with DU's number, and none of the refused rows.
    distributeAt(19);
    {
        // This distribution's set: the last one in E's pickup folder.
        const auto sets = exchange::setsIn("T:\\XOTR\\E\\ob\\");
        ASSERT_FALSE(sets.empty());
        auto relayed = table::Table::open(
            os::resolvePath("T:\\XOTR\\E\\ob\\" + exchange::setFolderName(sets.back()) + "\\tvv.dbf"),
            table::OpenMode::Shared, true);
        ASSERT_TRUE(relayed);
        int danach = 0;
        for (std::uint32_t r = 1; r <= relayed->lastRec(); ++r) {
            relayed->goTo(r);
            if (rTrim(relayed->get("STRASSE").strOr()) == "Danach") {
                ++danach;
                EXPECT_EQ(allTrim(relayed->get("TTUSER").strOr()), du);
            }
            EXPECT_NE(rTrim(relayed->get("NAME1").strOr()), "Zukunft");
            EXPECT_NE(relayed->get("TTDATUM").date(), future);
            EXPECT_GE(relayed->get("BEZ_BETRAG").numOr(0), 0);
            EXPECT_LT(relayed->get("BEZ_BETRAG").numOr(0), 1000);
        }
        EXPECT_EQ(danach, 2);  // the after and difference records of DU's save
        relayed->close();
    }
    // A real payment of 200 at the head office, a later change of the addressee at GE.
    at(0, 20);
    postPayments({{0, 200, 100, ""}});
    everyoneExchanges(21);
    at(3, 40);
    letterSave(0, "NAME1", "Später", false);
    everyoneExchanges(41);
    const auto headLetters = tableAt(0, "vv");
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_EQ(fieldAt(o, "vv", 0, "NAME1"), "Später") << codeOf(o);
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), 200) << codeOf(o);
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 1, "BEZ_BETRAG"), 100) << codeOf(o);
        EXPECT_EQ(tableAt(o, "vv").size(), headLetters.size()) << codeOf(o);
    }
    EXPECT_EQ(headLetters.size(), 3u);
}

// A burst of saves: branch E posts 5,000 payments of one letter in one batch (each a save of its own, one second
// after the last, so its stamps run more than an hour past its clock) and exchanges five minutes
// later. Every payment arrives at every office, nothing is refused. A row of E stamped three hours
// beyond the burst's last stamp (a clock set wrong after it) continues no run: it is refused and
// logged at the head office, and no office takes it.
TEST_F(ClockOfficesTest, ABurstOfThousandsOfSavesArrivesWholeAtEveryOffice) {
    constexpr int kPayments = 5000;
    std::vector<PaymentRow> rows;
    for (int i = 0; i < kPayments; ++i) rows.push_back({0, 1.0, 0.5, ""});
    const double paidDm = numberAt(0, "vv", 0, "BEZ_BETRAG"), paidEur = numberAt(0, "vv", 0, "BEZ_BETREU");
    at(1, 0);
    postPayments(rows);
    // The burst's last stamp lies more than an hour past E's clock.
    const std::string e = std::to_string(systemOf(1));
    exchange::Stamp last;
    {
        actAs(1);
        auto store = exchange::StampStore::open(settings().cDatver.get());
        ASSERT_TRUE(store);
        last = store->seen("*", "", "", systemOf(1));
        store.reset();
        table::areas().closeAll();
    }
    ASSERT_GT(exchange::secondsAheadOfClock(last).value_or(0), exchange::kFarAheadSeconds);
    // E's clock set three hours beyond its last stamp for one save.
    const long long lastSecond = *exchange::secondsAheadOfClock(last) + 36000;  // 10:00:00 is the clock
    const long long wrong = lastSecond + 3 * 3600;
    char wrongTime[16];
    std::snprintf(wrongTime, sizeof wrongTime, "%02lld:%02lld:%02lld", wrong / 3600 % 24, wrong / 60 % 60, wrong % 60);
    forge("C:\\XOTR\\tvv.dbf", {e, addDays(day(), int(wrong / 86400)), wrongTime,
                                {{"AUFTRNR", Value(123456)}, {"BB", Value("01")}}, {{"NAME1", Value("Alt")}},
                                {{"NAME1", Value("Verstellt")}}});
    exchangeAt(1, 300);
    intakeAt(1, 301);
    distributeAt(302);
    for (int b = 2; b < kOffices; ++b) exchangeAt(b, 303);
    for (int o = 0; o < kOffices; ++o) {
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), paidDm + kPayments) << codeOf(o);
        EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETREU"), paidEur + kPayments / 2.0) << codeOf(o);
        EXPECT_EQ(fieldAt(o, "vv", 0, "NAME1"), "Alt") << codeOf(o);
    }
    // The head office logged the wrong clock's row alone, with E as the sender.
    std::vector<std::string> refused;
    for (const auto& line : conflictsAt(0))
        if (line.find(";abgelehnt, ") != std::string::npos) refused.push_back(line);
    ASSERT_EQ(refused.size(), 1u) << ::testing::PrintToString(refused);
    EXPECT_NE(refused[0].find(";abgelehnt, Zeitstempel liegt in der Zukunft;" + e + ";"), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find(wrongTime), std::string::npos) << refused[0];
    for (int b = 2; b < kOffices; ++b) EXPECT_TRUE(conflictsAt(b).empty()) << codeOf(b);
}

// A branch cannot speak for another office, whatever its folder says: E's hand-over holds a payment
// of 0.01 under DU's number (or the head office's), stamped within the hour, with E's folder
// naming that office in its own file, or without that file. The head office knows E's folder as
// E's and refuses the row, logged with E as the sender; DU's real payment of 200.00 made later
// (before the forged stamp) stands at every office.
TEST_F(ClockOfficesTest, RowsOfAnotherWriterInABranchsFolderAreRefusedWhateverTheFolderSays) {
    struct Case {
        const char* name;
        int claimed;           // the office whose number the row carries
        const char* namedIn;   // what E's folder names itself as ("": the file deleted)
    };
    const Case cases[] = {
        {"DU's number, the folder names DU", 2, "DU"},
        {"DU's number, the folder's file deleted", 2, ""},
        {"DU's number, the folder names E", 2, "E"},
        {"the head office's number, the folder names it", 0, "OB"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        offset = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        const std::string e = std::to_string(systemOf(1)), claimed = std::to_string(systemOf(c.claimed));
        exchangeAt(1, 5);
        const std::string folder = exchangeFolder(1);
        const std::string named = std::string(c.namedIn) == "DU" ? std::to_string(systemOf(2))
                                  : std::string(c.namedIn) == "E" ? e
                                  : std::string(c.namedIn) == "OB" ? std::to_string(systemOf(0)) : "";
        os::eraseFile(folder + std::string(exchange::kHandOverOfficeFile));
        if (!named.empty()) std::ofstream(os::resolvePath(folder + std::string(exchange::kHandOverOfficeFile))) << named << "\r\n";
        const std::vector<std::pair<std::string, Value>> letter0 = {{"AUFTRNR", Value(123456)}, {"BB", Value("01")}};
        forge(folder + "tvv.dbf", {claimed, day(), "10:30:00", letter0, {{"BEZ_BETRAG", Value(0.0)}},
                                   {{"BEZ_BETRAG", Value(0.01)}}});
        intakeAt(1, 6);
        EXPECT_DOUBLE_EQ(numberAt(0, "vv", 0, "BEZ_BETRAG"), 0) << c.name;
        // DU pays 200.00 at 10:00:20, earlier than the forged stamp; everyone exchanges.
        at(2, 20);
        postPayments({{0, 200, 100, ""}});
        everyoneExchanges(30);
        for (int o = 0; o < kOffices; ++o) {
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), 200) << c.name << " " << codeOf(o);
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETREU"), 100) << c.name << " " << codeOf(o);
        }
        int logged = 0;
        for (const auto& line : conflictsAt(0))
            if (line.rfind("vv;0123456/01;*;", 0) == 0 &&
                line.find(";abgelehnt, fremde Büronummer " + claimed + ";" + e + ";" + clockDate() + ";10:30:00") !=
                    std::string::npos)
                ++logged;
        EXPECT_EQ(logged, 1) << c.name << "\n" << ::testing::PrintToString(conflictsAt(0));
    }
}

// A folder no office has is not taken in: its rows are neither applied nor closed, and the user is
// told.
TEST_F(ClockOfficesTest, AFolderOfNoOfficeIsNotTakenIn) {
    at(2, 10);
    letterSave(0, "NAME1", "DU-Wert", false);
    exchangeAt(2, 11);
    const auto foreign = dataDir(0) / "XX";
    std::filesystem::create_directories(foreign);
    for (const auto& entry : std::filesystem::directory_iterator(dataDir(0) / "DU"))
        if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), foreign / entry.path().filename());
    at(0, 12);
    notices.clear();
    TTPRO5CS("T:\\XOTR\\XX\\", "T:\\XOTR\\");
    table::areas().closeAll();
    EXPECT_EQ(fieldAt(0, "vv", 0, "NAME1"), "Alt");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Das Verzeichnis T:\\XOTR\\XX\\ ist kein Übergabeverzeichnis eines Büros; seine "
                          "Übertragungsdateien werden übergangen!");
    intakeAt(2, 13);
    EXPECT_EQ(fieldAt(0, "vv", 0, "NAME1"), "DU-Wert");
}

// A stamp whose time is no time ("hh:mm:ss" with hours 00-23, minutes and seconds 00-59), or whose
// date is none, in the after record (the save's) or the before record (the stamp its writer held),
// is refused and logged with its text; compared as text it would sort after every real time of
// the day. GE's real change made later stands at every office.
TEST_F(ClockOfficesTest, AStampThatIsNoTimeIsRefusedAndALaterRealChangeStands) {
    struct Case {
        std::uint32_t record;  // 0: before, 1: after
        const char* field;
        std::string stored;
    };
    const Case cases[] = {
        {1, "TTZEIT", "\xFF\xFF:\xFF\xFF:\xFF\xFF"}, {1, "TTZEIT", "9"}, {1, "TTZEIT", "2x:00:00"},
        {1, "TTZEIT", "24:00:00"}, {1, "TTZEIT", "10:60:00"}, {1, "TTZEIT", "10:00:60"}, {1, "TTZEIT", "10:00:0"},
        {1, "TTZEIT", " 9:00:00"}, {1, "TTDATUM", "20251340"}, {1, "TTDATUM", "2025030x"}, {1, "TTDATUM", ""},
        {0, "TTZEIT", "99:99:99"}, {0, "TTDATUM", "20259999"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const std::string label = std::string(c.record == 0 ? "vorher " : "nachher ") + c.field + " \"" + c.stored + "\"";
        offset = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        const std::string du = std::to_string(systemOf(2));
        exchangeAt(2, 5);
        const std::string folder = exchangeFolder(2) + "tvv.dbf";
        const std::vector<std::pair<std::string, Value>> letter0 = {{"AUFTRNR", Value(123456)}, {"BB", Value("01")}};
        forge(folder, {du, day(), "10:00:06", letter0, {{"NAME1", Value("Alt")}}, {{"NAME1", Value("Falsch")}}});
        const std::uint32_t first = recordCount(folder) - 2;
        patchStored(folder, first + c.record, c.field, c.stored);
        intakeAt(2, 7);
        distributeAt(8);
        EXPECT_EQ(fieldAt(0, "vv", 0, "NAME1"), "Alt") << label;
        // GE changes the addressee later the same day.
        at(3, 40);
        letterSave(0, "NAME1", "Später", false);
        everyoneExchanges(41);
        for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "vv", 0, "NAME1"), "Später") << label << " " << codeOf(o);
        // Logged once at the head office, with DU as the sender and the stamp as stored.
        const std::string dateText = rTrim(c.field == std::string("TTDATUM") ? c.stored : dtos(day()));
        const std::string timeText = rTrim(cp::cp850ToUtf8(c.field == std::string("TTZEIT") ? c.stored : "10:00:06"));
        const std::string shown = dateText.empty() ? timeText : dateText + " " + timeText;
        // A row whose own stamp is none is logged without a moment; one whose held stamp is none
        // with its own.
        const std::string sent = c.record == 1 ? du + ";;" : du + ";" + clockDate() + ";10:00:06";
        int logged = 0;
        for (const auto& line : conflictsAt(0))
            if (line.ends_with(";abgelehnt, Zeitstempel ungültig: " + shown + ";" + sent)) ++logged;
        EXPECT_EQ(logged, 1) << label << "\n" << ::testing::PrintToString(conflictsAt(0));
        for (int o = 1; o < kOffices; ++o) EXPECT_TRUE(conflictsAt(o).empty()) << label << " " << codeOf(o);
    }
}

// A hand-over table whose header does not fit the head office's table, or that is damaged, is
// refused whole with a notice; the other tables of the hand-over and the next office's hand-over
// are merged, and in the end every office holds the same rows. Each table holds a change of the
// first letter (or case) under DU's own number: a paid amount or an addressee of another type, a
// field twice, a letter number wider than the table's, a header cut short, a note pointing past
// the end of its memo file, a note of 40 MB without its end mark.
TEST_F(ClockOfficesTest, AHandOverTableThatDoesNotFitOrIsDamagedIsRefusedWholeAndTheRestGoesOn) {
    using Fields = std::vector<std::pair<std::string, Value>>;
    struct Case {
        const char* name;
        const char* table;                                    // "tvv" or "tbest"
        std::function<void(table::Structure&)> structure;    // the table made anew with it (tvv)
        Fields after;                                         // the change's after state (tvv)
        std::function<void(const std::string&, std::uint32_t)> damage;  // path, first record of the triple
    };
    const auto retype = [](const char* field, char type, int len, int dec = 0) {
        return [=](table::Structure& st) {
            for (auto& f : st)
                if (upper(f.name) == field) f.type = type, f.len = len, f.dec = dec;
        };
    };
    const auto cut = [](const std::string& path, std::uint32_t) {
        std::filesystem::resize_file(os::resolvePath(path + ".dbf"), 40);
    };
    const auto memoAt = [this](std::uint32_t block, bool endless) {
        return [=](const std::string& path, std::uint32_t first) {
            patchStored(path + ".dbf", first + 1, "NOTIZ", std::string(10 - std::to_string(block).size(), ' ') + std::to_string(block));
            if (!endless) return;
            // The note's block and everything after it up to 40 MB without an end mark (sparse).
            const auto dbt = os::resolvePath(path + ".dbt");
            {
                const auto size = std::filesystem::file_size(dbt);
                std::fstream io(dbt, std::ios::binary | std::ios::in | std::ios::out);
                io.seekp(std::streamoff(block) * 512);
                const std::string text(std::size_t(size - std::uintmax_t(block) * 512), 'x');
                io.write(text.data(), std::streamsize(text.size()));
            }
            std::filesystem::resize_file(dbt, std::uintmax_t(40) << 20);
        };
    };
    const Case cases[] = {
        {"BEZ_BETRAG als C \"1e300\"", "tvv", retype("BEZ_BETRAG", 'C', 10), {{"BEZ_BETRAG", Value("1e300")}}, {}},
        {"BEZ_BETRAG als C \"-5000\"", "tvv", retype("BEZ_BETRAG", 'C', 10), {{"BEZ_BETRAG", Value("-5000")}}, {}},
        {"NAME1 als N", "tvv", retype("NAME1", 'N', 10), {{"NAME1", Value(5.0)}}, {}},
        {"NAME1 als D", "tvv", retype("NAME1", 'D', 8), {{"NAME1", Value(makeDate(2025, 3, 3))}}, {}},
        {"NAME1 doppelt", "tvv",
         [](table::Structure& st) { st.push_back({"NAME1X", 'C', 28, 0}); },
         {{"NAME1", Value("Falsch")}, {"NAME1X", Value("Doppelt")}},
         [](const std::string& path, std::uint32_t) {
             // The second field renamed in the header: NAME1 twice.
             auto t = table::Table::open(os::resolvePath(path + ".dbf"), table::OpenMode::Shared, true);
             const int pos = t->fieldPos("NAME1X");
             t->close();
             std::fstream io(os::resolvePath(path + ".dbf"), std::ios::binary | std::ios::in | std::ios::out);
             io.seekp(std::streamoff(32 * pos));
             const char name[11] = {'N', 'A', 'M', 'E', '1', 0, 0, 0, 0, 0, 0};
             io.write(name, sizeof name);
         }},
        {"BB breiter", "tvv", retype("BB", 'C', 10), {{"BB", Value("01      ..")}, {"NAME1", Value("Falsch")}}, {}},
        {"Kopf abgeschnitten", "tvv", {}, {{"NAME1", Value("Falsch")}}, cut},
        {"Memoverweis hinter dem Dateiende", "tbest", {}, {}, memoAt(999999, false)},
        {"Memo 40 MB ohne Endemarke", "tbest", {}, {}, memoAt(1, true)},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        offset = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        const std::string du = std::to_string(systemOf(2));
        // DU changes an address and hands it over.
        at(2, 5);
        addressSave(0, "TEL", "DU-echt", true);
        exchangeAt(2, 6);
        // DU's folder then holds the damaged table.
        const std::string path = exchangeFolder(2) + c.table;
        const Fields letter0 = {{"AUFTRNR", Value(123456)}, {"BB", Value("01")}};
        const Fields case0 = {{"AUFTRNR", Value(123456)}};
        if (c.structure) {
            table::Structure st = data::tableStructure(c.table);
            c.structure(st);
            table::Table::create(os::resolvePath(path + ".dbf"), st);
        }
        if (std::string(c.table) == "tvv") {
            Fields before = {{"NAME1", Value("Alt")}};
            for (const auto& [name, v] : c.after)
                if (name == "NAME1" && !v.isString()) before.clear();
            Fields key = letter0;
            for (const auto& [name, v] : c.after)
                if (name == "BB") key = {{"AUFTRNR", Value(123456)}};
            forge(path + ".dbf", {du, day(), "10:00:06", key, before, c.after});
        } else {
            forge(path + ".dbf", {du, day(), "10:00:06", case0, {{"BERUF", Value("Alt")}},
                                  {{"BERUF", Value("Falsch")}, {"NOTIZ", Value("Notiz")}}});
        }
        const std::uint32_t first = recordCount(path) - 2;
        if (c.damage) c.damage(path, first);
        // GE changes a case and hands it over.
        at(3, 7);
        caseSave(0, "BERUF", "GE-echt");
        exchangeAt(3, 8);
        notices.clear();
        intakeAt(2, 9);
        intakeAt(3, 10);
        ASSERT_EQ(notices.size(), 1u) << c.name << "\n" << ::testing::PrintToString(notices);
        EXPECT_TRUE(notices[0].starts_with("Die Übertragungsdatei " + path + " hat nicht den Aufbau einer Übertragungsdatei ("))
            << c.name << ": " << notices[0];
        EXPECT_TRUE(notices[0].ends_with(") und wird übergangen!")) << c.name << ": " << notices[0];
        EXPECT_EQ(fieldAt(0, "vers", 0, "TEL"), "DU-echt") << c.name;
        EXPECT_EQ(fieldAt(0, "best", 0, "BERUF"), "GE-echt") << c.name;
        everyoneExchanges(20);
        const auto sameRows = [](const std::vector<std::vector<Value>>& a, const std::vector<std::vector<Value>>& b) {
            if (a.size() != b.size()) return false;
            for (std::size_t r = 0; r < a.size(); ++r) {
                if (a[r].size() != b[r].size()) return false;
                for (std::size_t f = 0; f < a[r].size(); ++f)
                    if (!a[r][f].identical(b[r][f])) return false;
            }
            return true;
        };
        const auto head = std::make_tuple(tableAt(0, "best"), tableAt(0, "vv"), tableAt(0, "vers"));
        EXPECT_EQ(std::get<1>(head).size(), 2u) << c.name;
        for (int o = 0; o < kOffices; ++o) {
            EXPECT_EQ(fieldAt(o, "vers", 0, "TEL"), "DU-echt") << c.name << " " << codeOf(o);
            EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), "GE-echt") << c.name << " " << codeOf(o);
            EXPECT_EQ(fieldAt(o, "vv", 0, "NAME1"), "Alt") << c.name << " " << codeOf(o);
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), 0) << c.name << " " << codeOf(o);
            EXPECT_EQ(fieldAt(o, "best", 0, "NOTIZ"), "") << c.name << " " << codeOf(o);
            const auto held = std::make_tuple(tableAt(o, "best"), tableAt(o, "vv"), tableAt(o, "vers"));
            const bool same = sameRows(std::get<0>(held), std::get<0>(head)) && sameRows(std::get<1>(held), std::get<1>(head)) &&
                              sameRows(std::get<2>(held), std::get<2>(head));
            EXPECT_TRUE(same) << c.name << " " << codeOf(o);
        }
    }
}

// ---- Kills ---------------------------------------------------------------------------------------

// GE changes the occupation, DU changes it ten seconds later; DU's save never reaches its store (the
// program killed after the records, or an installation from before the store). DU's next start
// completes its own stamps from its change log, so GE's older change loses at DU as everywhere.
TEST_F(ClockOfficesTest, ASaveWhoseStampsNeverReachedTheStoreStillWinsAtItsOwnOffice) {
    for (const bool olderVersion : {false, true}) {
        TearDown();
        SetUp();
        offset = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        at(3, 5);
        caseSave(0, "BERUF", "GE-Wert");
        exchangeAt(3, 6);
        intakeAt(3, 7);
        distributeAt(8);
        at(2, 10);
        const auto kept = keepStore(2);
        caseSave(0, "BERUF", "DU-Wert");
        if (olderVersion) dropStore(2);
        else restoreStore(2, kept);
        exchangeAt(2, 11);
        EXPECT_EQ(fieldAt(2, "best", 0, "BERUF"), "DU-Wert") << olderVersion;
        EXPECT_EQ(storeTime(2, "best", "0123456", "BERUF", systemOf(2)), "10:00:10") << olderVersion;
        everyoneExchanges(20);
        for (int o = 0; o < kOffices; ++o) EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), "DU-Wert") << codeOf(o) << olderVersion;
    }
}

// GE changes the occupation and pays 30.00 on the first letter; DU, not yet knowing either, saves
// the occupation or pays 23.00 and is killed before its stamps reach the store; before DU starts
// again, a second workstation of DU saves another field or pays 17.00 on the second letter. The
// second save completes the killed one's stamps before it takes its own, so at every office the
// killed save's value wins over GE's older one, and every payment is paid once.
TEST_F(ClockOfficesTest, ASaveKilledBeforeItsStampsIsCompletedByTheNextSaveOfAnyWorkstation) {
    struct Case {
        const char* name;
        bool killedPays, secondPays;
    };
    const Case cases[] = {
        {"Feld abgebrochen, dann Feld", false, false},
        {"Feld abgebrochen, dann Zahlung", false, true},
        {"Zahlung abgebrochen, dann Feld", true, false},
        {"Zahlung abgebrochen, dann Zahlung", true, true},
    };
    // The workstation's name is given back however the test ends, unassigned where it was.
    struct NameBack {
        std::string name;
        bool assigned;
        ~NameBack() {
            if (assigned) session().cPCName.set(name);
            else session().cPCName.release();
        }
    } const pcName{session().cPCName.getOr(os::computerName()),
                   session().cPCName.state() == VarState::Assigned};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        offset = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        const double paidBefore[] = {numberAt(0, "vv", 0, "BEZ_BETRAG"), numberAt(0, "vv", 1, "BEZ_BETRAG")};
        at(3, 5);
        caseSave(0, "BERUF", "GE-Wert");
        postPayments({{0, 30, 0, ""}});
        exchangeAt(3, 6);
        intakeAt(3, 7);
        distributeAt(8);
        // DU's first workstation, killed after its records and before its stamp store's write.
        at(2, 10);
        session().cPCName.set("DU-1");
        const auto kept = keepStore(2);
        if (c.killedPays) postPayments({{0, 23, 0, ""}});
        else caseSave(0, "BERUF", "DU-Wert");
        restoreStore(2, kept);
        // DU's second workstation saves before DU starts again.
        at(2, 12);
        session().cPCName.set("DU-2");
        if (c.secondPays) postPayments({{1, 17, 0, ""}});
        else caseSave(1, "VORNAME", "DU-Zweit");
        if (pcName.assigned) session().cPCName.set(pcName.name);
        else session().cPCName.release();
        everyoneExchanges(20);
        const double paid0 = paidBefore[0] + 30 + (c.killedPays ? 23 : 0);
        const double paid1 = paidBefore[1] + (c.secondPays ? 17 : 0);
        for (const char* table : {"best", "vv"}) {
            const auto head = tableAt(0, table);
            for (int o = 1; o < kOffices; ++o) {
                const auto other = tableAt(o, table);
                ASSERT_EQ(other.size(), head.size()) << c.name << ", " << table << " " << codeOf(o);
                for (std::size_t r = 0; r < head.size(); ++r)
                    for (std::size_t f = 0; f < head[r].size(); ++f)
                        EXPECT_TRUE(head[r][f].identical(other[r][f]))
                            << c.name << ", " << table << " Satz " << r + 1 << " Feld " << f + 1 << " " << codeOf(o);
            }
        }
        for (int o = 0; o < kOffices; ++o) {
            EXPECT_EQ(fieldAt(o, "best", 0, "BERUF"), c.killedPays ? "GE-Wert" : "DU-Wert") << c.name << " " << codeOf(o);
            if (!c.secondPays) EXPECT_EQ(fieldAt(o, "best", 1, "VORNAME"), "DU-Zweit") << c.name << " " << codeOf(o);
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 0, "BEZ_BETRAG"), paid0) << c.name << " " << codeOf(o);
            EXPECT_DOUBLE_EQ(numberAt(o, "vv", 1, "BEZ_BETRAG"), paid1) << c.name << " " << codeOf(o);
        }
    }
}

// ---- Waiting instead of asking ---------------------------------------------------------------------

// While another workstation holds the transfer table, the change log or the stamp store, a save
// waits on its own before its busy box comes, and between boxes; the save is recorded once free.
TEST_F(ClockOfficesTest, ASaveWaitsOnItsOwnBeforeItAsksWhileTheExchangeFilesAreHeld) {
    for (const char* held : {"tbest.dbf", "TTFL\\F12BEST.DBF", "stempel.dbf"}) {
        TearDown();
        SetUp();
        at(1, 10);
        caseSave(0, "BERUF", "Erst");
        auto holder = table::Table::open(os::resolvePath("C:\\XOTR\\" + std::string(held)), table::OpenMode::Shared);
        ASSERT_TRUE(holder) << held;
        const std::int64_t start = clock::hundredthsOfDay();
        std::vector<std::int64_t> boxesAt;
        exchange::ExchangeUi hooks;
        hooks.notice = [&](const std::string&) {
            boxesAt.push_back(clock::hundredthsOfDay());
            if (boxesAt.size() == 2) holder->close();
        };
        hooks.alert = [](const std::string&, const std::vector<std::string>&, const std::string&) { return 1; };
        {
            exchange::ExchangeUiScope scope(hooks);
            caseSave(0, "BERUF", "Zweit");
        }
        ASSERT_EQ(boxesAt.size(), 2u) << held;
        EXPECT_GE(boxesAt[0] - start, exchange::kQuietWaitHundredths) << held;
        EXPECT_GE(boxesAt[1] - boxesAt[0], exchange::kQuietWaitHundredths) << held;
        EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 6u) << held;
        EXPECT_EQ(fieldAt(1, "best", 0, "BERUF"), "Zweit") << held;
    }
}

// ---- A randomized run ------------------------------------------------------------------------------

// Saves of case fields and payments at offices whose clocks differ by seconds to minutes (behind
// and ahead), some killed after their records and before their stamps (the office starts again at
// once), rows an office could not have sent put into a hand-over, and exchanges in any order. At the
// end every office holds the same cases and letters, no field holds a value that a later save had
// already seen and replaced, and each paid amount is the sum of the payments booked; every value
// typed that the end holds nowhere and no later save replaced stands as lost on the conflict
// screen of each office where it gave way to another office's change, and every row refused at
// the head office's intake on the head office's screen (and on no branch's).
struct ClockStep {
    enum Kind { Save, Payment, Exchange, Intake, Distribute, Hostile } kind = Save;
    int office = 0, later = 0, rec = 0, field = 0, hostile = 0;
    double amount = 0;
    bool kill = false, killBeforeLog = false;  // killed before the store; before the change log too
};

const std::vector<std::string>& caseFields() {
    static const std::vector<std::string> f = {"NAME", "VORNAME", "BERUF"};
    return f;
}
const char* hostileName(int kind) {
    static const char* names[] = {"fremde Büronummer, 2099", "eigene Nummer, 2099", "Betrag 1e300", "Zahlung -100000",
                                  "Betrag 0x1p30", "Brief eines Falls, den kein Büro hat"};
    return names[kind];
}

std::string killed(const ClockStep& s) {
    return !s.kill ? "" : s.killBeforeLog ? ", abgebrochen vor dem Änderungsprotokoll" : ", abgebrochen vor den Stempeln";
}

std::string describeClockStep(const ClockStep& s) {
    const std::string who = "Büro " + std::to_string(s.office) + ", " + std::to_string(s.later) + " s später: ";
    switch (s.kind) {
    case ClockStep::Save:
        return who + "Fall " + std::to_string(s.rec + 1) + " " + caseFields()[std::size_t(s.field)] + killed(s);
    case ClockStep::Payment:
        return who + "Zahlung Brief " + std::to_string(s.rec + 1) + " " + std::to_string(s.amount) + killed(s);
    case ClockStep::Exchange: return "Filiale " + std::to_string(s.office) + " tauscht aus";
    case ClockStep::Intake: return "Hauptbüro übernimmt Filiale " + std::to_string(s.office);
    case ClockStep::Distribute: return "Hauptbüro verteilt";
    case ClockStep::Hostile: return "Übergabe der Filiale " + std::to_string(s.office) + " erhält: " + hostileName(s.hostile);
    }
    return {};
}

std::vector<ClockStep> randomClockSteps(testing::ModelRandom& rnd, std::uint64_t count) {
    std::vector<ClockStep> steps;
    for (std::uint64_t i = 0; i < count; ++i) {
        ClockStep s;
        s.later = rnd.below(6);
        const int k = rnd.below(100);
        if (k < 15) {
            s.kind = ClockStep::Exchange;
            s.office = 1 + rnd.below(3);
        } else if (k < 27) {
            s.kind = ClockStep::Intake;
            s.office = 1 + rnd.below(3);
        } else if (k < 35) {
            s.kind = ClockStep::Distribute;
        } else if (k < 40) {
            s.kind = ClockStep::Hostile;
            s.office = 1 + rnd.below(3);
            s.hostile = rnd.below(6);
        } else if (k < 52) {
            s.kind = ClockStep::Payment;
            s.office = rnd.below(4);
            s.rec = rnd.below(2);
            s.amount = rnd.pick(std::vector<double>{10, 25.5, 100});
            s.kill = rnd.chance(20);
            s.killBeforeLog = s.kill && rnd.chance(50);
        } else {
            s.kind = ClockStep::Save;
            s.office = rnd.below(4);
            s.rec = rnd.below(2);
            s.field = rnd.below(3);
            s.kill = rnd.chance(20);
            s.killBeforeLog = s.kill && rnd.chance(50);
        }
        steps.push_back(s);
    }
    return steps;
}

class ClockModelTest : public ClockOfficesTest {
protected:
    // What the offices hold of the cases' fields, watched after every step and every exchange of
    // the end: where a typed value ("W" and its step) gave way to another, and to which office's.
    std::map<std::pair<int, std::string>, std::string> holding_;  // office, record|field -> value
    std::map<int, std::vector<testing::GaveWay>> gaveWay_;        // step of the value -> where it gave way
    std::vector<testing::TypedField> typed_;

    static std::string code(int o) { return exchange::officeCode(std::to_string(systemOf(o))); }
    static int stepOf(const std::string& value) { return value.starts_with("W") ? std::stoi(value.substr(1)) - 1 : -1; }
    void watch(const std::vector<ClockStep>& steps) {
        for (int o = 0; o < kOffices; ++o)
            for (int r = 0; r < 2; ++r)
                for (const auto& field : caseFields()) {
                    std::string& was = holding_[{o, std::to_string(r) + "|" + field}];
                    const std::string now = fieldAt(o, "best", r, field);
                    const int from = stepOf(was), to = stepOf(now);
                    if (from >= 0 && now != was)
                        gaveWay_[from].push_back({o, to >= 0 ? systemOf(steps[std::size_t(to)].office) : 0, now});
                    was = now;
                }
    }
    std::vector<testing::ShownDecision> screenAt(int o) {
        actAs(o);
        return testing::decisionsShown(exchange::dataDirectory() + std::string(exchange::kConflictLogName));
    }
    // Every row refused at the head office's intake is on its conflict screen, decided there, with
    // the branch that handed it over (or the office the row claimed, where the branch had not
    // named itself yet); a letter of a case no office holds is listed at every office that took
    // it in; no branch shows a refusal (refused rows are never passed on). `refusals`: step ->
    // the reasons the row may be refused with; `letters`: the letters' keys and writers.
    std::optional<std::string> refusalsNotShown(const std::vector<ClockStep>& steps,
                                                const std::map<std::size_t, std::vector<std::string>>& refusals,
                                                const std::map<std::string, int>& letters) {
        std::vector<std::vector<testing::ShownDecision>> screens;
        for (int o = 0; o < kOffices; ++o) screens.push_back(screenAt(o));
        for (const auto& refusal : refusals) {
            const std::size_t step = refusal.first;
            const std::vector<std::string>& reasons = refusal.second;
            const int branch = steps[step].office;
            const bool shown = std::any_of(screens[0].begin(), screens[0].end(), [&](const testing::ShownDecision& d) {
                const bool reason = std::any_of(reasons.begin(), reasons.end(), [&](const std::string& r) {
                    return d.lost.value == "abgelehnt, " + r;
                });
                return d.subject == "Brief 123456/01" && d.decidedBy == code(0) && reason &&
                       (d.lost.office == code(branch) || (steps[step].hostile == 0 && d.lost.office == code(0)));
            });
            if (!shown) return "Schritt " + std::to_string(step + 1) + " (" + hostileName(steps[step].hostile) +
                               "): nicht als abgelehnt auf dem Konfliktbildschirm des Hauptbüros";
        }
        for (int o = 1; o < kOffices; ++o)
            for (const auto& d : screens[std::size_t(o)])
                if (d.lost.value.starts_with("abgelehnt, "))
                    return "Filiale " + std::to_string(o) + " zeigt eine Ablehnung: " + testing::describeShown(d);
        for (const auto& [key, writer] : letters)
            for (int o = 0; o < kOffices; ++o)
                if (o != writer && !testing::shownLost(screens[std::size_t(o)], "vv", key, "*",
                                                       "Fall " + key.substr(0, 7) + " fehlt in diesem Büro", code(o)))
                    return "Brief " + key + " ohne Fall nicht auf dem Konfliktbildschirm von Büro " + std::to_string(o);
        return testing::fieldLossUnshown(typed_, [&](const testing::TypedField& t) {
            return fieldAt(0, "best", t.key == strZero(testing::kCaseOrders[0], 7, 0) ? 0 : 1, t.field);
        }, gaveWay_, screens, [](int o) { return "Büro " + std::to_string(o); }, code);
    }

    std::optional<std::string> play(const std::vector<ClockStep>& steps, const std::map<int, int>& offsets) {
        TearDown();
        SetUp();
        offset = offsets;
        std::set<std::string> replaced;    // record|field|value: values a later save had seen and replaced
        std::map<int, double> paid;        // letter -> payments booked
        std::map<std::size_t, std::vector<std::string>> refusals;  // step -> reasons its row may be refused with
        std::map<std::string, int> letters;                         // letters of no office's case -> writer
        holding_.clear();
        gaveWay_.clear();
        typed_.clear();
        watch(steps);
        int when = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const ClockStep& s = steps[i];
            when += s.later;
            switch (s.kind) {
            case ClockStep::Save:
            case ClockStep::Payment: {
                at(s.office, when);
                const auto kept = keepStore(s.office);
                if (s.kind == ClockStep::Save) {
                    const std::string& field = caseFields()[std::size_t(s.field)];
                    const std::string before = fieldAt(s.office, "best", s.rec, field);
                    replaced.insert(std::to_string(s.rec) + "|" + field + "|" + before);
                    typed_.push_back({i, when + offset[s.office], s.office, systemOf(s.office), int(i), "best",
                                      strZero(testing::kCaseOrders[s.rec], 7, 0), field, "W" + std::to_string(i + 1), before});
                    at(s.office, when);
                    caseSave(s.rec, field, "W" + std::to_string(i + 1));
                } else {
                    postPayments({{s.rec, s.amount, 0, ""}});
                    paid[s.rec] += s.amount;
                }
                if (s.kill) {
                    // Killed after the records: the store is as before the save; the office starts
                    // again at once.
                    restoreStore(s.office, kept);
                    if (s.killBeforeLog) {
                        // ... or before its change log: the triple stands in the transfer table only.
                        const std::string log = settings().cDatver.get() + exchange::changeLogName(
                            s.kind == ClockStep::Save ? "best" : "vv", testing::kCaseOrders[s.rec]);
                        const std::uint32_t count = recordCount(log);
                        if (count < 3 || !exchange::cutTableBack(log, count - 3)) return "Änderungsprotokoll nicht gekürzt";
                    }
                    at(s.office, when);
                    exchange::completeOwnStamps(settings().cDatver.get());
                    table::areas().closeAll();
                }
                break;
            }
            case ClockStep::Exchange:
                at(s.office, when);
                if (!branchExchange(s.office)) return "der Austausch endete vorzeitig";
                break;
            case ClockStep::Intake: intakeAt(s.office, when); break;
            case ClockStep::Distribute: distributeAt(when); break;
            case ClockStep::Hostile: {
                if (s.hostile == 5) {
                    // The branch's writer sends a letter of a case no office holds: it is added
                    // everywhere and listed.
                    at(s.office, when);
                    char bb[8];
                    std::snprintf(bb, sizeof bb, "%02d", int(i % 100));
                    const std::vector<std::pair<std::string, Value>> key = {{"AUFTRNR", Value(999999)}, {"BB", Value(bb)}};
                    addRecord("vv", {{"AUFTRNR", Value(999999)}, {"BB", Value(bb)}, {"NAME1", Value("Unbekannt")}});
                    forge(settings().cDatver.get() + "tvv.dbf",
                          {std::to_string(systemOf(s.office)), today(), timeString(), key, {}, {{"NAME1", Value("Unbekannt")}}});
                    letters.try_emplace("0999999/" + std::string(bb), s.office);
                    break;
                }
                const std::string folder = exchangeFolder(s.office) + "tvv.dbf";
                if (!os::exists(folder)) break;
                const std::string own = std::to_string(systemOf(s.office));
                const std::vector<std::pair<std::string, Value>> key = {{"AUFTRNR", Value(testing::kCaseOrders[0])},
                                                                        {"BB", Value("01")}};
                const Date future = makeDate(2099, 1, 1);
                Forged f{own, day(), "10:00:00", key, {{"NAME1", Value("Alt")}, {"BEZ_BETRAG", Value(0.0)}}, {}};
                if (s.hostile == 0) {
                    f.writer = "1";
                    f.date = future;
                    f.after = {{"NAME1", Value("Alt")}, {"BEZ_BETRAG", Value(500.0)}};
                } else if (s.hostile == 1) {
                    f.date = future;
                    f.after = {{"NAME1", Value("Zukunft")}, {"BEZ_BETRAG", Value(0.0)}};
                } else if (s.hostile == 2) {
                    f.after = {{"NAME1", Value("Alt")}, {"BEZ_BETRAG", Value(1.0)}};
                    f.rawField = "BEZ_BETRAG";
                    f.rawText = "1e300";
                } else if (s.hostile == 3) {
                    f.after = {{"NAME1", Value("Alt")}, {"BEZ_BETRAG", Value(-100000.0)}};
                } else {
                    f.after = {{"NAME1", Value("Alt")}, {"BEZ_BETRAG", Value(1.0)}};
                    f.rawField = "BEZ_BETRAG";
                    f.rawText = "0x1p30";
                }
                forge(folder, f);
                // A payment taking the paid amount below zero is refused where it is not seen already.
                static const std::vector<std::string> reasons[] = {
                    {"fremde Büronummer 1", "Zeitstempel liegt in der Zukunft"}, {"Zeitstempel liegt in der Zukunft"},
                    {"keine Zahl: 1e300"}, {}, {"keine Zahl: 0x1p30"}};
                if (!reasons[s.hostile].empty()) refusals[i] = reasons[s.hostile];
                break;
            }
            }
            if (::testing::Test::HasFailure()) return "nach Schritt " + std::to_string(i + 1) + ": gescheitert";
            watch(steps);
        }
        // Every branch exchanges, the head office takes each in and distributes, twice; then every
        // branch fetches once more; what the offices hold watched after each.
        for (int round = 0; round < 3; ++round) {
            for (int b = 1; b < kOffices; ++b) {
                exchangeAt(b, when + 1);
                watch(steps);
                if (round == 2) continue;
                intakeAt(b, when + 1);
                watch(steps);
            }
            if (round < 2) distributeAt(when + 1);
            watch(steps);
        }
        // Records in key order: offices append new letters in the order they received them.
        auto sorted = [&](int o, const std::string& table) {
            auto rows = tableAt(o, table);
            const std::size_t bb = table == "vv" ? data::tableStructure("vv").size() - 1 : 0;
            std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
                return std::make_pair(a[0].numOr(0), a[bb].strOr()) < std::make_pair(b[0].numOr(0), b[bb].strOr());
            });
            return rows;
        };
        for (const char* table : {"best", "vv"}) {
            const auto head = sorted(0, table);
            for (int o = 1; o < kOffices; ++o) {
                const auto other = sorted(o, table);
                if (other.size() != head.size())
                    return std::string(table) + ": verschieden viele Sätze in Büro " + std::to_string(o);
                for (std::size_t r = 0; r < head.size(); ++r)
                    for (std::size_t f = 0; f < head[r].size(); ++f)
                        if (!head[r][f].identical(other[r][f]))
                            return std::string(table) + " Satz " + std::to_string(r + 1) + " Feld " + std::to_string(f + 1) +
                                   " verschieden in Büro " + std::to_string(o);
            }
        }
        for (int r = 0; r < 2; ++r) {
            for (const auto& field : caseFields()) {
                const std::string v = fieldAt(0, "best", r, field);
                if (replaced.count(std::to_string(r) + "|" + field + "|" + v))
                    return "Fall " + std::to_string(r + 1) + " " + field + " hält \"" + v + "\", das ersetzt war";
            }
            if (std::abs(numberAt(0, "vv", r, "BEZ_BETRAG") - paid[r]) > 0.001)
                return "Brief " + std::to_string(r + 1) + " bezahlt " + std::to_string(numberAt(0, "vv", r, "BEZ_BETRAG")) +
                       ", gebucht " + std::to_string(paid[r]);
        }
        return refusalsNotShown(steps, refusals, letters);
    }
};

TEST_F(ClockModelTest, OfficesWithDifferentClocksKillsAndForeignRowsEndWithTheSameRows) {
    const auto length = testing::modelRunLength(30, 7);
    std::map<int, int> offsets;
    const std::string failure = testing::firstFailingRun<ClockStep>(
        length,
        [&](testing::ModelRandom& rnd) {
            static const std::vector<int> pool = {-600, -90, -30, 0, 0, 20, 600};
            for (int o = 0; o < kOffices; ++o) offsets[o] = rnd.pick(pool);
            return randomClockSteps(rnd, length.steps);
        },
        [&](const std::vector<ClockStep>& s) { return play(s, offsets); }, describeClockStep, 60);
    if (!failure.empty()) {
        std::string clocks;
        for (const auto& [o, d] : offsets) clocks += " Büro " + std::to_string(o) + ": " + std::to_string(d) + " s";
        ADD_FAILURE() << failure << "Uhren:" << clocks;
    }
}

}  // namespace
}  // namespace qvrx
