// Every text-mode amount field as a clerk types into it: the stock-receipt price, the series
// price, the cash-book receipt, the day-end amount and the insurance letter's policy amount, each
// given "1.234,56", "12.345,67", "1250", "99999,99" and "1.234.567,89" (the last two past the
// width of most of them). The stored figure is the one typed wherever the field can hold it (its
// table column, or the narrower field the mask shows); where it cannot, the field refuses it
// naming itself, and the figure typed over it is stored. A character past the width once overwrote the last one ("1.234,56" was stored as
// 1234.60, "12.345,67" as 12345.70) without a word.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "console/cashbook.h"
#include "console/console_testhelper.h"
#include "console/insuranceletters.h"
#include "console/invoiceseries.h"
#include "console/protocol.h"
#include "console/stockreceipts.h"
#include "console/articles.h"
#include "console/yearstart.h"
#include "data/install.h"
#include "platform/core/amount.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using term::gkey::fn;

// One amount field of a mask: how to reach it and how to store the record after it, where the
// figure lands, and the name the field has in a refusal. A field narrower than its column (the
// day-end's, 8 places as its row shows it) holds what it shows.
struct AmountField {
    const char* name;
    bool dmLeads;         // the installation's leading currency (the field is the leading one)
    const char* caption;  // the field in a refusal
    std::function<void(int run)> toField;  // the keys up to the field (run: a number of its own)
    std::function<void()> after;           // the keys that store the record and leave the program
    void (*program)();
    const char* table;
    const char* column;
    int fieldPlaces = 0;  // the places the field takes (0: its column's)
};

class TextModeAmountsTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        os::setDefaultDirectory("C:\\XOTR\\");
        addArticle("1000  ", "S", "Sarg");
        addValues("BEST", {{"AUFTRNR", Value(103501)}, {"VORNAME", Value("Anna")}, {"NAME", Value("Abel")}});
        addValues("VERS", {{"VERSKZ", Value("AOK")}, {"NAME1", Value("AOK Rheinland")}, {"GRUPPE", Value("KK")}});
        data::createCatalogueIndexes();
    }
    void setLeading(bool dm) {
        table::Table& t = open("MWSTDAT");
        t.goTop();
        t.put("DMEU", Value(dm ? "D" : "E"));
        t.commit();
        closeTables();
    }
    // The column's value in the table's last record (the one just stored), and the places the
    // column has.
    double stored(const char* name, const char* column) {
        table::Table& t = open(name);
        t.goTo(t.lastRec());
        const double v = t.get(column).numOr(-1);
        closeTables();
        return v;
    }
    int places(const char* name, const char* column) {
        table::Table& t = open(name);
        const int len = t.field(t.fieldPos(column)).len;
        closeTables();
        return len;
    }
};

TEST_F(TextModeAmountsTest, EveryAmountFieldStoresTheFigureTypedOrRefusesIt) {
    const auto leaveDriver = [] {
        key(fn(10));
        type("!");
    };
    const auto leaveProgram = [] {
        type("!\r");
        type("!");
    };
    const std::vector<AmountField> fields = {
        {"stock receipt", false, "EK-Preis einz. EUR",
         [](int) {
             type("1");
             type("1000\r");
             type("05.02.2026");
             type("1\r");  // count
         },
         [&] {
             type("\r");  // DM: completed
             type("j");
             leaveProgram();
         },
         PRZART, "LZU", "EKPEU"},
        {"series line", false, "VK-Preis EUR",
         [](int run) {
             type("1");
             type(std::to_string(100 + run) + "\r");
             type("\r");  // no article
             type("Text\r");
         },
         [&] {
             type("\r\r");  // DM completed, no stop mark
             type("j");
             leaveProgram();
         },
         PRSER, "SERIE", "VK_PREU"},
        {"cash-book receipt", true, "Einnahme DM",
         [](int) {
             type("1");
             type("\r");  // today
         },
         [&] {
             type(std::string(7, '\r'));  // EUR completed, payment, order, text number, text, receipt
             type("j");
             leaveDriver();
         },
         PRBUCH, "KBBUCH", "EINN"},
        {"day-end amount", true, "Tages-Endbetr. DM",
         [](int run) {
             type("1");
             type((run + 1 < 10 ? "0" : "") + std::to_string(run + 1) + ".02.2024");  // a day of its own
         },
         [&] {
             type("\r");  // EUR completed
             type("j");
             leaveDriver();
         },
         PRBETR, "KBBETRAG", "BETRAG", 8},
        {"insurance letter", false, "Police-Betrag EUR",
         [](int) {
             type("1");
             type("103501");
             type("aok\r");
             for (int i = 0; i < 15; ++i) key(term::gkey::Down);  // past the address, texts, enclosures
         },
         [&] {
             key(term::gkey::PgDn);
             type("j");
             leaveProgram();
         },
         PRVV, "VV", "POL_BETREU"},
    };
    struct Typed {
        const char* text;
        long cents;  // the figure typed
    };
    const Typed typed[] = {{"1.234,56", 123456}, {"12.345,67", 1234567}, {"1250", 125000},
                           {"99999,99", 9999999}, {"1.234.567,89", 123456789}};
    int run = 0;
    for (const AmountField& f : fields) {
        for (const Typed& t : typed) {
            const std::string name = std::string(f.name) + " / " + t.text;
            setLeading(f.dmLeads);
            // Whole digits, the point and two decimals against the column's places.
            const bool fits = int(std::to_string(t.cents / 100).size()) + 3 <=
                              (f.fieldPlaces ? f.fieldPlaces : places(f.table, f.column));
            std::vector<std::string> said;
            f.toField(run++);
            type(std::string(t.text) + "\r");
            if (!fits) {
                keepRow(23, said);
                keepRow(24, said);
                type("1\r");  // typed over: 1.00
            }
            f.after();
            EUROV();
            f.program();
            const long want = fits ? t.cents : 100;
            EXPECT_EQ(std::lround(stored(f.table, f.column) * 100), want) << name;
            if (!fits) {
                const std::string message =
                    std::string("Im Feld \"") + f.caption + "\": Die Zahl \"" + t.text + "\" passt nicht in das Feld.";
                ASSERT_EQ(said.size(), 2u) << name;
                const std::string shown = message.size() > 80 ? rTrim(said[0]) + " " + rTrim(said[1]) : rTrim(said[1]);
                EXPECT_EQ(shown, message) << name;
            }
            EXPECT_EQ(term::input().size(), 0u) << name;
            term::input().clear();
        }
    }
}

// Every whole-number field of the text-mode masks (the year-start inventory's counted stock, the
// article mask's yearly sales, stock and minimum stock, the stock receipt's count), each given
// "1.200", "1.000", "12" and "1,5". A text with a point or a comma waits for Enter however full
// the field is and is read whole by the one number reader: plain digits are stored as typed, what
// the reader refuses is said with its message, stays in the field for correcting, and the figure
// typed over it is stored; the entry undone after the refusal (Ctrl+U) and left with Enter keeps
// the value the field held (the next field then as the clerk leaves it). "1.200"
// once filled the four places as "1.20" and left the field by itself, its last "0" typed into the
// next field (a stock of 0, or of 1 with a purchase price of 0.00).
TEST_F(TextModeAmountsTest, EveryWholeNumberFieldReadsATextWithAPointOrACommaWhole) {
    const auto leaveProgram = [] {
        type("!\r");
        type("!");
    };
    struct CountField {
        const char* name;
        std::function<void(int run)> toField;
        std::function<void()> after;  // the keys that store the record and leave the program
        void (*program)();
        const char* table;
        const char* column;
    };
    // The inventory first: its page lists every article, and the other masks add articles.
    const auto articleMask = [](int down) {
        return [down](int run) {
            type("1");
            type(std::to_string(2000 + run) + "\r");
            type("ab");  // group letters, full: on to the invoice group
            type("1");   // invoice group "1": the first read ends
            type("Sarg\r");
            for (int i = 0; i < 7 + down; ++i) key(term::gkey::Down);  // past the prices, VAT and sales
        };
    };
    const auto storeArticle = [&] {
        key(term::gkey::PgDn);
        type("j");
        leaveProgram();
    };
    const std::vector<CountField> fields = {
        {"inventory Best",
         [](int) {
             type("j");  // start
             type("j");  // change the page's values
         },
         [] {
             type("\r");  // the purchase price as it is
             type("j");    // all entries right
             type("\r");  // the closing message
         },
         PRINV, "ART", "BESTAND"},
        {"stock receipt Anzahl",
         [](int) {
             type("1");
             type("1000\r");
             type("05.02.2026");
         },
         [&] {
             type("1\r");  // the purchase price
             type("\r");   // DM: completed
             type("j");
             leaveProgram();
         },
         PRZART, "LZU", "ANZ"},
        {"article Jahres-Verkauf", articleMask(0), storeArticle, PRART, "ART", "MGJAHR"},
        {"article Bestand", articleMask(1), storeArticle, PRART, "ART", "BESTAND"},
        {"article Mind-Bestand", articleMask(2), storeArticle, PRART, "ART", "MIND_BEST"},
    };
    struct Typed {
        const char* text;
        bool read;       // taken by the reader (else refused, then typed over with 7 or left with Enter)
        double value;    // stored
        bool leftAlone;  // refused, undone and left with Enter: the value the field held stays
    };
    const Typed typed[] = {{"1.200", false, 7}, {"1.000", false, 7}, {"12", true, 12}, {"1,5", false, 7},
                           {"1.000", false, 0, true}, {"1.200", false, 0, true}};
    int run = 0;
    for (const CountField& f : fields) {
        for (const Typed& t : typed) {
            const std::string name = std::string(f.name) + " / " + t.text + (t.leftAlone ? " / undone" : "");
            setLeading(false);
            // The value the field shows: a new record's 0, or the inventory's stock as stored.
            const double held = std::string(f.name) == "inventory Best" ? stored(f.table, f.column) : 0;
            std::vector<std::string> said;
            f.toField(run++);
            type(std::string(t.text) + "\r");
            if (!t.read) {
                keepRow(23, said);
                keepRow(24, said);
                // Undone and left, or typed over.
                if (t.leftAlone) key(term::gkey::ctrl('U'));
                type(t.leftAlone ? "\r" : "7\r");
            }
            f.after();
            EUROV();
            f.program();
            EXPECT_DOUBLE_EQ(stored(f.table, f.column), t.leftAlone ? held : t.value) << name;
            if (!t.read) {
                ASSERT_EQ(said.size(), 2u) << name;
                // The message on the message row alone: its first sentence, what was typed quoted.
                const std::string refusal = wholeNumberRefusal(t.text);
                const std::string message = rTrim(said[1]);
                EXPECT_LE(message.size(), 80u + 8u) << name;  // 80 characters, some of two bytes
                EXPECT_TRUE(message.ends_with(refusal.substr(0, refusal.find(". Bitte") + 1))) << name << ": " << message;
            }
            EXPECT_EQ(term::input().size(), 0u) << name;
            term::input().clear();
        }
    }
}

}  // namespace
}  // namespace qvrx
