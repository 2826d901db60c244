// Every writer of an article's stock, driven as a user drives it, brings the stock to each of the
// stocks the field can hold (-150, -100, -99, 0, 9999); then the new year's receipt file is
// opened. The year start completes, the stock stays what the writer stored, the yearly figures
// are zero and the receipts left are those that make up the stock, each computed here from what
// was typed. The writers: the text-mode invoice editor's write-back (an article typed and sold,
// or its line deleted and the sale taken back), the article mask (the stock typed) and the
// inventory entry (the counted stock typed).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/articles.h"
#include "console/console_testhelper.h"
#include "console/invoicelinetable.h"
#include "console/texteditors.h"
#include "console/yearstart.h"
#include "data/opener.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "startup/routines.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using term::gkey::PgDn;

enum class Writer { WriteBack, ArticleMask, Inventory };

const char* nameOf(Writer w) {
    switch (w) {
        case Writer::WriteBack: return "Rückschreiben der Rechnung";
        case Writer::ArticleMask: return "Artikel-Maske";
        case Writer::Inventory: return "Inventur";
    }
    return "";
}

class StockWritersTest : public consoletest::MaintenanceFixture {
protected:
    static constexpr double kOrder = 100001;
    static constexpr double kYearSales = 7;       // the article's sales of the year so far
    static constexpr double kYearTurnover = 51.13;
    static constexpr double kLineEuro = 250;      // the article's sales price

    void SetUp() override {
        MaintenanceFixture::SetUp();
        os::setDefaultDirectory("C:\\XOTR\\");
        registerStartupRoutines();
        linetable::orderSection().clear();
    }
    void TearDown() override {
        linetable::orderSection().clear();
        table::areas().closeAll();
        MaintenanceFixture::TearDown();
    }

    // The article 1000 with its stock and the year's figures, two receipts of 4 and 5, and the
    // case the invoice belongs to.
    void prepare(double stock) {
        addValues("ART", {{"ART_LEI", Value("1000  ")}, {"BEZ", Value("Sarg Eiche")}, {"KENNZ", Value("S")},
                          {"AUSG", Value("1")}, {"MWST_SCHL", Value("3")}, {"BESTAND", Value(stock)},
                          {"VK_PREISEU", Value(kLineEuro)}, {"VK_PREIS", Value(roundHalfAway(kLineEuro * 1.95583, 2))},
                          {"MGJAHR", Value(kYearSales)}, {"UMSATZEU", Value(kYearTurnover)},
                          {"UMSATZ", Value(roundHalfAway(kYearTurnover * 1.95583, 2))}});
        addValues("LZU", {{"ART_LEI", Value("1000  ")}, {"DATUM", Value(makeDate(2025, 1, 1))}, {"ANZ", Value(4)}});
        addValues("LZU", {{"ART_LEI", Value("1000  ")}, {"DATUM", Value(makeDate(2025, 1, 2))}, {"ANZ", Value(5)}});
        DATEI("1110010");
        table::Table& best = *table::areas().table(1);
        best.appendBlank();
        best.put("AUFTRNR", Value(kOrder));
        best.put("NAME", Value("Meier"));
        best.put("KZOFFGE", Value("GK"));
        best.commit();
        best.unlockAll();
        table::areas().closeAll();
    }

    // The text-mode invoice editor (menu 1, item 3) on the order: the article typed at the
    // command row and confirmed (a sale), or line 1 deleted (the sale taken back); "ende" writes
    // the lines back and books the stock.
    void invoiceRun(bool sold) {
        PrivateScope menu;
        menu.declare("prog", Value("3"));
        type("100001");
        type("j");
        if (sold) {
            type("1000\r");
            type("j");
        } else {
            command("l");
            type("1\r");
        }
        command("ende");
        PRRECH();
        table::areas().closeAll();
    }
    // A command typed over whatever the command row holds.
    static void command(const char* word) {
        type(word);
        key(term::gkey::ctrl('y'));
        type("\r");
    }
    // The article program: article 1000 changed, the stock typed into its field.
    void articleMask(double stock) {
        type("2");
        type("1000\r");
        type("j");                                       // change it
        type("\r\r");                                    // group letters and invoice group as they are
        type("\r");                                      // the own-service text
        for (int f = 0; f < 8; ++f) type("\r");          // both prices, VAT key, turnover, sales of the year
        type(allTrim(str(stock, 4, 0)) + "\r");          // the stock
        key(PgDn);
        type("j");
        type("!\r");
        type("!");
        EUROV();
        PRART();
    }
    // The inventory: the counted stock typed on the article's line, the purchase price kept.
    void inventory(double stock) {
        type("j");
        type("j");
        type(allTrim(str(stock, 4, 0)) + "\r\r");
        type("j");
        std::vector<std::string> message;
        keepRow(5, message);
        type("\r");
        PRINV();
        ASSERT_EQ(message.size(), 1u);
        EXPECT_EQ(allTrim(message[0]), "Inventur beendet: 1 Artikel geändert.");
    }

    Value articleField(const char* field) {
        table::Table& t = open("ART");
        const Value v = t.seek(Value("1000  ")) ? t.get(field) : Value();
        closeTables();
        return v;
    }
    std::vector<double> receipts() {
        std::vector<double> r;
        table::Table& t = open("LZU");
        t.setOrder(0);
        for (t.goTop(); !t.eof(); t.skip())
            if (rTrim(t.get("ART_LEI").str()) == "1000") r.push_back(t.get("ANZ").num());
        closeTables();
        return r;
    }
};

TEST_F(StockWritersTest, EveryWriterToEveryStockThenAYearStartThatCompletes) {
    const std::vector<double> receiptCounts = {4, 5};  // oldest first
    for (const Writer writer : {Writer::WriteBack, Writer::ArticleMask, Writer::Inventory}) {
        for (const double stock : {-150.0, -100.0, -99.0, 0.0, 9999.0}) {
            SCOPED_TRACE(std::string(nameOf(writer)) + ", Bestand " + allTrim(str(stock, 6, 0)));
            TearDown();
            SetUp();
            // What the writer books, and from which stock it starts: the invoice sells one piece
            // (9999 is reached by taking a sold piece back); the masks type the stock.
            double sales = kYearSales, turnover = kYearTurnover;
            switch (writer) {
                case Writer::WriteBack:
                    if (stock < 9999) {
                        prepare(stock + 1);
                        invoiceRun(true);
                        sales += 1;
                        turnover += kLineEuro;
                    } else {
                        prepare(stock);
                        invoiceRun(true);
                        ASSERT_EQ(articleField("BESTAND").num(), stock - 1);
                        invoiceRun(false);
                    }
                    break;
                case Writer::ArticleMask:
                    prepare(3);
                    articleMask(stock);
                    break;
                case Writer::Inventory:
                    prepare(3);
                    inventory(stock);
                    break;
            }
            EXPECT_EQ(term::input().size(), 0u) << "every key was taken";
            ASSERT_EQ(articleField("BESTAND").num(), stock);
            EXPECT_EQ(articleField("MGJAHR").num(), sales);
            EXPECT_NEAR(articleField("UMSATZEU").num(), turnover, 0.005);

            // The new year's receipt file: both answers "j", the closing message and the note.
            std::vector<std::string> message, note;
            type("j");
            type("j");
            keepRow(5, message);
            keepRow(7, note);
            type("\r");
            ERLZU();
            table::areas().closeAll();
            EXPECT_EQ(term::input().size(), 0u) << "the year start ran to its end";
            ASSERT_EQ(message.size(), 1u);
            EXPECT_NE(message[0].find("1 Artikel auf Null gesetzt"), std::string::npos) << message[0];
            EXPECT_EQ(articleField("BESTAND").num(), stock);
            EXPECT_EQ(articleField("MGJAHR").num(), 0);
            EXPECT_EQ(articleField("UMSATZEU").num(), 0);
            // The receipts that make up the stock, newest first: each whole while the stock
            // left exceeds it, the one that reaches it cut to the rest (no count below -99),
            // the older ones gone.
            std::vector<double> kept;
            bool adjusted = false;
            double left = stock;
            for (auto it = receiptCounts.rbegin(); it != receiptCounts.rend(); ++it) {
                if (left > *it) {
                    kept.insert(kept.begin(), *it);
                    left -= *it;
                    continue;
                }
                adjusted = left < -99;
                kept.insert(kept.begin(), adjusted ? -99 : left);
                break;
            }
            EXPECT_EQ(receipts(), kept);
            ASSERT_EQ(note.size(), 1u);
            if (adjusted)
                EXPECT_EQ(trim(cut(note[0], 5, 74)), "Artikel 1000: Bestand " + allTrim(str(stock, 6, 0)) +
                                                          ", Lagerzugang auf -99 (kleinste Anzahl).");
            else
                EXPECT_EQ(trim(note[0]), "");
        }
    }
}

}  // namespace
}  // namespace qvrx
