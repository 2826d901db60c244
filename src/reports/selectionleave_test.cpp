// Esc in the selection of every list: the list is left at once, on the screen and when printing,
// from the first field or a later one; nothing is listed, printed or stored, and the field
// messages of the selection name the key that really leaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;

struct Selection {
    const char* list;
    std::function<void()> run;
    // What the clerk types before Esc: "" Esc in the first field, "\r" in the second.
    std::vector<std::string> before;
};

class SelectionLeaveTest : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // Something for every list to list: a case with a letter and an order line, an article, an
        // address, an appointment and a cash entry of today after yesterday's day-end.
        append("best", {{"AUFTRNR", Value(1001)}, {"NAME", Value("Müller")}, {"BEIFRIED", Value("Waldfriedhof")},
                        {"KZWO", Value("W")}, {"GESTORBEN", Value(today())}, {"BEERD_DAT", Value(today())}});
        append("vv", {{"AUFTRNR", Value(1001)}, {"VERSKZ", Value("01")}});
        append("auftr", {{"AUFTRNR", Value(1001)}, {"KENNZ", Value("2")}, {"BETRAGEU", Value(50.0)}});
        append("art", {{"ART_LEI", Value("2001")}, {"KENNZ", Value("S")}, {"BEZ", Value("Kiefernsarg")}});
        append("vers", {{"VERSKZ", Value("01")}, {"GRUPPE", Value("01")}, {"NAME1", Value("AOK")}});
        append("term", {{"DATUM", Value(today())}, {"TX", Value("Beratung")}});
        append("kbbetrag", {{"DATUM", Value(addDays(today(), -1))}, {"BETRAGEU", Value(100.0)}});
        append("kbbuch", {{"DATUM", Value(today())}, {"EINNEU", Value(50.0)}, {"TX", Value("Barverkauf")}});
        reindex();
    }
    static int dayEndRecords() {
        table::areas().closeAll();
        auto t = openData("kbbetrag");
        int n = 0;
        for (t->goTop(); !t->eof(); t->skip()) ++n;
        return n;
    }
    bool screenBlank() const {
        for (int r = 0; r < 25; ++r)
            if (!rTrim(scr_.text(r, 0, 80)).empty()) return false;
        return true;
    }
    // The text the port printer received in the jobs after the first `from`, its control sequences
    // and blanks left out.
    std::string printedText(std::size_t from) const {
        std::string out;
        const std::vector<std::string> jobs = spooledJobs();
        for (std::size_t j = from; j < jobs.size(); ++j)
            for (std::size_t i = 0; i < jobs[j].size(); ++i) {
                const unsigned char c = static_cast<unsigned char>(jobs[j][i]);
                if (c == 0x1B) {
                    ++i;  // an escape sequence's letter
                    continue;
                }
                if (c > ' ') out += char(c);
            }
        return out;
    }
};

TEST_F(SelectionLeaveTest, EscInTheSelectionLeavesWithoutListingPrintingOrStoring) {
    const std::vector<Selection> selections = {
        {"DRBEST", [] { DRBEST(false); }, {""}},
        {"DRAKTBE", [] { DRAKTBE(false); }, {""}},
        {"DRVUEB", [] { DRVUEB(false); }, {"", "\r"}},
        {"DROFF", DROFF, {""}},
        {"DRTERM", DRTERM, {"", "\r"}},
        {"DRVADR", DRVADR, {""}},
        {"DRGESAMT", [] { DRGESAMT(false); }, {"", "\r", "\r\r"}},
        {"DRUMS", [] { DRUMS(false); }, {"", "\r"}},
        {"DRUMS0", [] { DRUMS0(false); }, {"", "\r"}},
        {"DRART1", DRART1, {""}},
        {"DRARTIN", DRARTIN, {""}},
        {"DRBUCH", DRBUCH, {"", "\r"}},
        {"DRBUCHSU", DRBUCHSU, {"", "\r", "\r\r"}},
        {"DRBUCHAU", DRBUCHAU, {"", "\r", "\r\r"}},
        {"DRBSTAT1", DRBSTAT1, {"", "\r"}},
        {"DRBSTAT2", DRBSTAT2, {"", "\r"}},
        {"DRBSTAT3", DRBSTAT3, {"", "\r"}},
        {"DRBSTAT4", DRBSTAT4, {"", "\r"}},
        {"DRFRIED", DRFRIED, {"", "\r", "\r\r\r"}},
    };
    const int dayEndsBefore = dayEndRecords();
    for (const Selection& s : selections)
        for (const int choice : {1, 2})
            for (const std::string& before : s.before) {
                SCOPED_TRACE(std::string(s.list) + (choice == 1 ? " angesehen" : " gedruckt") + ", Esc nach " +
                             std::to_string(before.size()) + " Feldern");
                reloadSettings();
                const std::size_t jobsBefore = spooledJobs().size();
                choose(choice);
                keys(before);
                key(gk::Esc);
                EXPECT_NO_THROW(s.run()) << "the list waited after Esc";
                EXPECT_EQ(term::input().size(), 0u);
                EXPECT_TRUE(screenBlank()) << "the list left its screen";
                EXPECT_EQ(printedText(jobsBefore), "") << "nothing printed";
                term::input().clear();
            }
    EXPECT_EQ(dayEndRecords(), dayEndsBefore) << "no day-end stored";
}

// F10 in the cash book's first date names Esc as the way out, and Esc leaves: today's cash book is
// neither listed nor its day-end stored.
TEST_F(SelectionLeaveTest, CashBookDateNamesEscAndEscLeaves) {
    const int dayEndsBefore = dayEndRecords();
    reloadSettings();
    choose(1);
    key(gk::fn(10));
    std::string message;
    atWait([&] { message = rTrim(scr_.text(24, 0, 80)); });
    key(gk::Esc);
    EXPECT_NO_THROW(DRBUCH());
    EXPECT_EQ(message, "F10 gibt in diesem Feld nichts ein - Ende mit Esc.");
    EXPECT_TRUE(screenBlank());
    EXPECT_EQ(dayEndRecords(), dayEndsBefore);
}

}  // namespace
}  // namespace qvrx
