// The appointments ahead: which entries are listed, where, in which colour, and the paging.
#include <gtest/gtest.h>

#include "data/opener.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "startup/program_testhelper.h"
#include "startup/termine.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

class TermineTest : public StartFixture {
protected:
    void SetUp() override {
        StartFixture::SetUp();
        EUROV();
        table::sets::setDeletedHidden(true);
    }
    // Appends an appointment dated today + days.
    void add(int days, const std::string& berater, const std::string& tx, bool deleted = false) {
        table::areas().select(50);
        if (!table::areas().used()) DBAUFMACHEN("term", "xterm", "S");
        table::Table* t = table::areas().table();
        ASSERT_TRUE(t->appendBlank());
        t->put("DATUM", Value(addDays(testDay(), days)));
        t->put("BERATER", Value(berater));
        t->put("TX", Value(tx));
        if (deleted) t->deleteRecord();
        t->commit();
        t->unlockAll();
    }
    void closeAdded() {
        table::areas().close(50);
        table::areas().select(1);
    }
    // Runs TERMINE; `pages` receives the screen at each wait, `answers` the key for each wait.
    std::vector<std::vector<std::string>> run(const std::vector<int>& answers) {
        closeAdded();
        std::vector<std::vector<std::string>> pages;
        for (int k : answers) {
            atWait([this, &pages] {
                std::vector<std::string> p;
                for (int r = 0; r < 25; ++r) p.push_back(row(r));
                pages.push_back(p);
            });
            term::input().postKey(k);
        }
        TERMINE();
        return pages;
    }
    static bool listed(const std::vector<std::string>& page, const std::string& tx) {
        for (const auto& r : page)
            if (r.find(tx) != std::string::npos) return true;
        return false;
    }
};

TEST_F(TermineTest, FifteenDaysAndRemindersWithinFive) {
    add(-1, "1", "gestern");
    add(0, "1", "heute");
    add(14, "2", "in vierzehn Tagen");
    add(15, "2", "in fünfzehn Tagen");
    add(5, "3", "Heute erinnern: Rechnung");
    add(6, "3", "Mahnung schreiben");
    add(6, "4", "Trauerfeier Kapelle");
    add(3, "4", "geloescht", true);
    add(2, "5", "Vertrag FinAbak unterschreiben");
    std::vector<std::string> page;
    std::vector<int> attrs;
    closeAdded();
    // The final prompt takes Enter; the screen is read there.
    atWait([&] {
        for (int r = 0; r < 25; ++r) {
            page.push_back(row(r));
            attrs.push_back(scr.cell(r, 21).attr);
        }
    });
    term::input().postKey(term::gkey::Enter);
    TERMINE();
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page[2].substr(7, 43), "T E R M I N E  ab 17.03.2026 bis 31.03.2026");
    EXPECT_EQ(page[3].substr(7, 43), std::string(43, '='));
    EXPECT_EQ(page[5].substr(10, 5), "Datum");
    EXPECT_EQ(page[5].substr(21, 4), "Text");
    EXPECT_FALSE(listed(page, "gestern"));
    EXPECT_TRUE(listed(page, "heute"));
    EXPECT_TRUE(listed(page, "in vierzehn Tagen"));
    EXPECT_FALSE(listed(page, "in fünfzehn Tagen"));
    EXPECT_TRUE(listed(page, "Heute erinnern: Rechnung"));
    EXPECT_FALSE(listed(page, "Mahnung schreiben"));
    EXPECT_TRUE(listed(page, "Trauerfeier Kapelle"));
    EXPECT_FALSE(listed(page, "geloescht"));
    EXPECT_TRUE(listed(page, "Vertrag FinAbak unterschreiben"));
    // The reminder in bright white on green, the other entries in the text colour.
    for (int r = 7; r <= 20; ++r) {
        if (page[r].find("Heute erinnern") != std::string::npos) {
            EXPECT_EQ(attrs[r], 0x2F);
        }
        if (page[r].find("Trauerfeier") != std::string::npos) {
            EXPECT_NE(attrs[r], 0x2F);
        }
    }
    // Date order from row 7: today first, with its weekday letters and the date.
    EXPECT_EQ(page[7].substr(3, 1), "1");
    EXPECT_EQ(page[7].substr(7, 2), "Di");
    EXPECT_EQ(page[7].substr(10, 10), "17.03.2026");
    EXPECT_EQ(page[7].substr(21, 5), "heute");
    // The listing leaves the table open in the area selected at the call.
    EXPECT_EQ(table::areas().alias(), "TERM");
}

// A long history, entries further ahead and an entry without a date around the fourteen days:
// the listing holds exactly the entries of those days that a reading of the whole table picks,
// in date and adviser order, and leaves the table without a limit to its keys.
TEST_F(TermineTest, TheDaysShownAmongALongHistory) {
    struct Entry {
        int days;
        std::string berater;
        std::string tx;
        bool deleted;
        std::uint32_t recno;
    };
    std::vector<Entry> all;
    auto put = [&](int days, const std::string& berater, const std::string& tx, bool deleted = false) {
        add(days, berater, tx, deleted);
        all.push_back({days, berater, tx, deleted, std::uint32_t(all.size() + 1)});
    };
    for (int i = 0; i < 60; ++i) put(-1 - (i * 7) % 400, std::to_string(1 + i % 4), "alt " + std::to_string(i));
    for (int i = 0; i < 20; ++i) put((i * 3) % 15, std::to_string(1 + (i * 5) % 4), "Termin " + std::to_string(i));
    put(3, "2", "Mahnung Kunde A");
    put(8, "2", "Mahnung Kunde B");
    put(4, "1", "geloescht", true);
    for (int i = 0; i < 10; ++i) put(15 + i * 3, "1", "spaeter " + std::to_string(i));
    // an entry without a date
    table::Table* t = table::areas().table();
    ASSERT_TRUE(t->appendBlank());
    t->put("BERATER", Value("1"));
    t->put("TX", Value("ohne Datum"));
    t->commit();
    t->unlockAll();
    // What a reading of the whole table shows, in the order of the date index.
    std::vector<Entry> want;
    for (const Entry& e : all)
        if (e.days >= 0 && e.days <= 14 && !e.deleted && !(isReminderText(e.tx) && e.days > 5)) want.push_back(e);
    std::sort(want.begin(), want.end(), [](const Entry& a, const Entry& b) {
        if (a.days != b.days) return a.days < b.days;
        if (a.berater != b.berater) return a.berater < b.berater;
        return a.recno < b.recno;
    });
    const std::size_t pagesWanted = (want.size() + 13) / 14;
    ASSERT_EQ(pagesWanted, 2u);
    std::vector<std::vector<std::string>> pages = run(std::vector<int>(pagesWanted, term::gkey::Enter));
    ASSERT_EQ(pages.size(), pagesWanted);
    std::vector<std::string> shown;
    for (const auto& page : pages)
        for (int r = 7; r <= 20; ++r) {
            std::string tx = page[std::size_t(r)].substr(21);
            while (!tx.empty() && tx.back() == ' ') tx.pop_back();
            if (!tx.empty() && tx.find("Weiter mit") == std::string::npos) shown.push_back(tx);
        }
    std::vector<std::string> wantTx;
    for (const Entry& e : want) wantTx.push_back(e.tx);
    EXPECT_EQ(shown, wantTx);
    // The table stays filtered as before, with every key reachable again.
    table::Table* term = table::areas().table();
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->filterText(), "datum>=date().and.datum<=datbis");
    term->clearFilter();
    term->goTop();
    EXPECT_EQ(term->get("TX").str().substr(0, 10), "ohne Datum");
}

TEST_F(TermineTest, ReminderMarkers) {
    setFinancingShortName("finabak");
    const std::pair<const char*, bool> cases[] = {
        {"Mahnung", true}, {"mahnen", true}, {"Erinnerung an Frau X", true}, {"Heute erinnern: ", true},
        {"FINABAK-Vertrag", true}, {"Trauerfeier", false}, {"", false}, {"Ernst", false},
    };
    for (auto [tx, want] : cases) EXPECT_EQ(isReminderText(tx), want) << tx;
}

TEST_F(TermineTest, PagingFourteenAndFifteenEntries) {
    for (int n : {14, 15}) {
        SCOPED_TRACE(n);
        table::areas().closeAll();
        table::areas().select(50);
        DBAUFMACHEN("term", "xterm", "E");
        table::areas().table()->zap();
        table::areas().close();
        for (int i = 0; i < n; ++i) add(i % 10, "1", "Eintrag " + strZero(i + 1, 2));
        std::vector<std::vector<std::string>> pages = run(n == 14 ? std::vector<int>{term::gkey::Enter}
                                                                  : std::vector<int>{term::gkey::Enter, term::gkey::Enter});
        ASSERT_EQ(pages.size(), n == 14 ? 1u : 2u);
        // First page: rows 7 to 20 hold fourteen entries.
        for (int r = 7; r <= 20; ++r) EXPECT_NE(pages[0][r].substr(21, 7), "       ") << r;
        if (n == 14) {
            EXPECT_NE(pages[0][22].find("Weiter mit ENTER ..."), std::string::npos) << pages[0][22];
            EXPECT_EQ(pages[0][22].find("F10"), std::string::npos);
        } else {
            EXPECT_NE(pages[0][22].find("F10 = zurück zur Übersicht"), std::string::npos) << pages[0][22];
            EXPECT_NE(pages[1][7].find("Eintrag"), std::string::npos);
            EXPECT_EQ(pages[1][8].substr(21, 7), "       ");
        }
    }
}

TEST_F(TermineTest, BangAtThePagePromptClosesEverything) {
    for (int i = 0; i < 15; ++i) add(1, "1", "Eintrag " + strZero(i + 1, 2));
    std::vector<std::vector<std::string>> pages = run({'!'});
    ASSERT_EQ(pages.size(), 1u);
    for (int a = 1; a <= 60; ++a) EXPECT_FALSE(table::areas().used(a)) << a;
    // The program-wide settings stay.
    EXPECT_TRUE(vars::exists("cDatver"));
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(TermineTest, EmptyTableReturnsAtOnce) {
    closeAdded();
    TERMINE();  // no prompt: a wait on the empty script would throw
    EXPECT_EQ(row(0), std::string(80, ' '));
}

}  // namespace
}  // namespace qvrx::starttest
