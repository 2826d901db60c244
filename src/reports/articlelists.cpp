// The lists over the articles and services: the article list, the inventory list, the
// minimum-stock order list and the stock-receipt year list.
#include <cstdint>
#include <string>
#include <vector>

#include "data/opener.h"
#include "masterdata/articles.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "reports/listframe.h"
#include "reports/lists.h"
#include "state/standardset.h"

namespace qvrx {

namespace {


// The program's text comparison: a text equals another when it begins with it.
bool beginsWith(const std::string& text, const std::string& with) {
    return len(text) >= len(with) && left(text, std::int64_t(len(with))) == with;
}

// A name line differs from 20 blanks unless its first 20 characters are blanks; a line shorter
// than 20 characters always differs.
bool differsFromTwentyBlanks(const std::string& line) { return !beginsWith(line, space(20)); }

double number(const table::Table& t, const std::string& field) { return t.get(field).numOr(); }

// A field's text without its trailing blanks; "" for a value that is no text.
std::string trimmedText(const Value& v) { return v.isString() ? rTrim(v.str()) : std::string(); }


// The article table, shared, in work area 6, walked in the order of group letter and number.
// The order is this run's own and kept in memory (the records' numbers sorted by their keys,
// with the records as that pass read them): no workstation has to give the table up while the
// list builds it, no file is written, each article is read once; articles appended meanwhile are
// not listed, and one that another workstation changes meanwhile is listed as it was when the
// list began.
class ArticlesByGroup {
public:
    explicit ArticlesByGroup(const char* routine) {
        table::areas().select(6);
        DBAUFMACHEN("art", std::nullopt, std::string_view("S"));
        t_ = &areaTable(6, routine);
        order_ = t_->recordsInKeyOrder("kennz + art_lei");
    }
    table::Table& table() { return *t_; }
    // Goes to the next article of the order; false after the last.
    bool next() {
        t_->goToInOrder(order_, at_);
        return at_++ < order_.size();
    }

private:
    table::Table* t_ = nullptr;
    table::KeptOrder order_;
    std::size_t at_ = 0;
};

// ---- article list and inventory list -------------------------------------------------------

struct ArticleList {
    const char* routine;
    const char* unr;
    bool inventory;
    int totalColumn;
    int totalWidth;
};

constexpr ArticleList kArticles{"DRART1", "2.6  ", false, 29, 9};
constexpr ArticleList kInventory{"DRARTIN", "2.9  ", true, 70, 8};

// The header rows of a page below its page-number line, made once per run (the currency's name
// the columns show stays the same through it) and drawn as they are on every page.
struct ArticleHeader {
    struct Cell {
        int row;
        int col;
        Value text;
    };
    std::vector<Cell> cells;
    int lastRow = 0;
};

ArticleHeader articleHeader(const ArticleList& l) {
    const std::string wg = listText("w_g");
    ArticleHeader h;
    const auto cell = [&](int row, int col, std::string text) { h.cells.push_back({row, col, Value(std::move(text))}); };
    if (!l.inventory) {
        cell(2, 20, "Artikel- und Leistungsliste");
        cell(3, 20, replicate("=", 27));
        cell(5, 0, "G");
        cell(5, 2, "Nr");
        cell(5, 9, "Bezeichnung");
        cell(5, 55, "Lief/Lief-Bez");
        cell(6, 9, "  EK-" + wg);
        cell(6, 17, "  VK-" + wg);
        cell(6, 25, "MgJa");
        cell(6, 30, "  Umsatz");
        cell(6, 39, "Best");
        cell(6, 44, "Mind");
        cell(6, 55, "letz.Eingang");
        cell(7, 0, replicate("-", 79));
        h.lastRow = 7;
        return h;
    }
    cell(2, 20, "Inventur-Liste / " + wg);
    cell(3, 20, replicate("=", 20));
    cell(5, 0, "G");
    cell(5, 2, "Nr");
    cell(5, 9, "Bezeichnung");
    cell(5, 55, " EK-" + wg);
    cell(5, 64, "Best");
    cell(5, 74, "Wert");
    cell(6, 0, replicate("-", 79));
    h.lastRow = 6;
    return h;
}

int drawArticleHeader(const ListRun& run, const ArticleHeader& h) {
    run.pageNumberLine(56);
    for (const ArticleHeader::Cell& c : h.cells) sayAt(c.row, c.col, c.text);
    return h.lastRow;
}

// The fields the lists read of every article; those of the amounts in the currency of the run
// (purchase and sales price, turnover) named by the run's settings and read as a row made from
// the article takes them (a side stored blank comes from its twin, masterdata/articles.h).
struct ArticleAmountField {
    std::string name;
    double of(table::Table& t) const { return articleAmount(t, name).numOr(0); }
};

struct ArticleFields {
    ArticleAmountField ek{listText("e_p_s")}, vk{listText("v_p_s")}, umsatz{listText("u_z")};
    ListField kennz{"KENNZ"}, artLei{"ART_LEI"}, bestand{"BESTAND"}, mgJahr{"MGJAHR"}, mindBest{"MIND_BEST"};
    ListField bez{"BEZ"}, bez2{"BEZ2"}, bezf1{"BEZF1"}, bezf2{"BEZF2"}, ausg{"AUSG"};
    ListField lief{"LIEF"}, liefBez{"LIEFBEZ"}, lEing{"LEING"};
};

// The inventory's row of an article (its group letter read by the caller); returns the value of
// its stock.
double inventoryRow(ListRun& run, ArticleFields& f, table::Table& t, const Value& kennz) {
    const double ek = f.ek.of(t);
    const double bestand = f.bestand.of(t).numOr();
    const double wert = ek * bestand;
    // The amounts through the totals' rule: a value that does not fit its cell widens to the
    // left or takes the row below, never asterisks.
    const int r = run.next();
    const int rows = sayTotals(r, {{0, trimmedText(kennz)}, {2, trimmedText(f.artLei.of(t))}, {9, trimmedText(f.bez.of(t))}},
                               {{55, ek, 7}, {64, bestand, 4, 0}, {70, wert, 8}});
    run.next(rows - 1);
    run.next();
    return wert;
}

// The article list's rows of an article; returns its turnover for the totals.
double articleBlock(ListRun& run, ArticleFields& f, table::Table& t, const Value& kennz) {
    const double ek = f.ek.of(t);
    const double bestand = f.bestand.of(t).numOr();
    int r = run.next();
    sayAt(r, 0, kennz);
    sayAt(r, 2, f.artLei.of(t));
    const std::string ausg = f.ausg.of(t).strOr();
    sayAt(r, 9, ausg == "1" ? f.bez.of(t) : f.bezf1.of(t));
    sayAt(r, 55, f.lief.of(t));
    sayAt(r, 61, f.liefBez.of(t));
    if (ausg == "1" && differsFromTwentyBlanks(f.bez2.of(t).strOr())) sayAt(run.next(), 9, f.bez2.of(t));
    if (ausg == "2" && differsFromTwentyBlanks(f.bezf2.of(t).strOr())) sayAt(run.next(), 9, f.bezf2.of(t));
    const double umsatz = f.umsatz.of(t);
    // The figures through the totals' rule: a price or turnover that does not fit its cell
    // widens to the left or takes the row below, never asterisks.
    const Value lEing = f.lEing.of(t);
    const std::string received = rTrim(lEing.isDate() ? dtoc(lEing.date()) : lEing.strOr());
    r = run.next();
    const int rows = sayTotals(r, {{55, received}},
                               {{9, ek, 7}, {17, f.vk.of(t), 7}, {25, f.mgJahr.of(t).numOr(), 4, 0},
                                {30, umsatz, 8}, {39, bestand, 4, 0}, {44, f.mindBest.of(t).numOr(), 4, 0}});
    run.next(rows - 1);
    sayAt(run.next(), 0, replicate("-", 79));
    return umsatz;
}

void articleList(const ArticleList& l) {
    RoutineFrame frame(l.routine);
    ListRun run(l.unr, "Artikel-Liste ");
    if (!run.titleScreen()) return;

    run.declare("gr", Value(" "));
    ListRun::prompt(17, 15, "    Artikel-Gruppe eingeben ( 9 = alle ) ", "gr");
    if (run.selectionLeft()) return;
    const std::string gr = upper(listText("gr"));
    vars::set("gr", Value(gr));
    run.endSelection(ListOrder::SelectionFirst);
    std::string zgr1 = " ";
    const std::string noText;
    double sugr1 = 0, suges = 0;

    ArticlesByGroup articles(l.routine);
    table::Table& t = articles.table();
    const bool allGroups = gr == " " || gr == "9";
    const std::string wg = listText("w_g");
    ArticleFields fields;
    const ArticleHeader headerRows = articleHeader(l);
    const ListHeader header = [&] { return drawArticleHeader(run, headerRows); };
    const auto total = [&](const char* label, double amount) {
        const int r = run.next(2);
        run.next(sayTotals(r, {{1, label + wg}}, {{l.totalColumn, amount, l.totalWidth}}) - 1);
    };
    while (articles.next()) {
        if (t.deleted()) continue;
        const Value kennzValue = fields.kennz.of(t);
        const std::string& kennz = kennzValue.isString() ? kennzValue.str() : noText;
        if (!allGroups && !beginsWith(kennz, gr)) continue;
        // Every group on a page of its own, the one before closed by its subtotal.
        if (run.pageStarted() && kennz != zgr1) {
            total("Summe A/L - ", sugr1);
            sugr1 = 0;
            if (!run.pageStart(header)) return;
        }
        if (!run.pageTest(header)) return;
        const double amount =
            l.inventory ? inventoryRow(run, fields, t, kennzValue) : articleBlock(run, fields, t, kennzValue);
        sugr1 += amount;
        suges += amount;
        if (kennz != zgr1) zgr1 = kennz;
    }
    // Nothing listed: the totals at the top, without a header.
    if (!run.pageStarted()) run.setRow(1);
    total("Summe A/L - ", sugr1);
    total("Summe GES - ", suges);
    ListRun::end();
}

// ---- minimum-stock order list --------------------------------------------------------------

int orderListHeader(const ListRun& run) {
    run.pageNumberLine(56);
    sayCells({{2, 20, "Bestell-Liste"},
              {3, 20, replicate("=", 13)},
              {5, 1, "Kz"},
              {5, 4, "Nr"},
              {5, 12, "Bezeichnung"},
              {5, 55, "Best"},
              {5, 62, "Mind-Best"},
              {6, 1, replicate("-", 70)}});
    return 6;
}

// ---- stock-receipt year list ---------------------------------------------------------------

int receiptHeader(const ListRun& run) {
    run.pageNumberLine(56);
    sayCells({{2, 20, "Lagerzugang / Jahres-Liste"},
              {3, 20, replicate("=", 26)},
              {5, 1, "Art-Nr"},
              {5, 8, "Bezeichnung"},
              {5, 55, "Datum"},
              {5, 65, "Anz"},
              {5, 74, "EK-" + listText("w_g")},
              {6, 1, replicate("-", 78)}});
    return 6;
}

// The three summary rows of an article: its receipts, its yearly sales and the stock they leave.
void receiptSummary(ListRun& run, double sugr1, double zmgjahr) {
    int r = run.next(2);
    sayAt(r, 1, "Summe Lagerzugang");
    sayAt(r, 64, str(sugr1, 4, 0));
    r = run.next();
    sayAt(r, 1, "Summe Jahres-Verkauf");
    sayAt(r, 64, str(zmgjahr, 4, 0));
    r = run.next();
    sayAt(r, 1, "Errechneter Bestand ( Lagerzug - J-Verk )");
    sayAt(r, 64, str(sugr1 - zmgjahr, 4, 0));
}

}  // namespace

void DRART1() { articleList(kArticles); }

void DRARTIN() { articleList(kInventory); }

void DRBLL() {
    RoutineFrame frame("DRBLL");
    ListRun run("2.4  ", "Bestell-Liste");
    if (!run.titleScreen()) return;
    run.endSelection(ListOrder::SelectionFirst);
    std::string zgr1 = " ";

    ArticlesByGroup articles("DRBLL");
    table::Table& t = articles.table();
    const auto header = [&] { return orderListHeader(run); };
    while (articles.next()) {
        // Listed: stock at or below the minimum.
        if (t.deleted() || number(t, "BESTAND") > number(t, "MIND_BEST")) continue;
        const std::string kennz = t.get("KENNZ").strOr();
        if (run.pageStarted() && kennz != zgr1) sayAt(run.next(), 1, replicate("-", 70));
        if (!run.pageTest(header)) return;
        const int r = run.next();
        sayAt(r, 1, t.get("KENNZ"));
        sayAt(r, 4, t.get("ART_LEI"));
        sayAt(r, 12, t.get("BEZ"));
        sayAt(r, 55, str(number(t, "BESTAND"), 4, 0));
        sayAt(r, 62, str(number(t, "MIND_BEST"), 4, 0));
        sayAt(run.next(), 12, t.get("LIEF").strOr() + "  " + t.get("LIEFBEZ").strOr());
        zgr1 = kennz;
    }
    ListRun::end();
}

void DRLZU() {
    RoutineFrame frame("DRLZU");
    ListRun run("8.1  ", "Drucken Lagerzugang / Jahres-Liste");
    if (!run.titleScreen()) return;
    run.endSelection(ListOrder::SelectionFirst);
    std::string zgr1 = "    ";
    double sugr1 = 0, zmgjahr = 0;

    vars::set("schdat", Value("0000010"));
    DATEI();
    table::Table& articles = areaTable(6, "DRLZU");
    // The receipts shared, by article and then by date (year, month, day), in an order of this
    // run's own.
    table::areas().select(7);
    DBAUFMACHEN("lzu", std::nullopt, std::string_view("S"));
    TemporaryOrder order("art_lei + str(year(datum),4) + str(month(datum),2) + str(day(datum),2)");
    table::Table& receipts = areaTable(7, "DRLZU");
    receipts.goTop();
    const std::string priceField = listText("e_p");
    const auto header = [&] { return receiptHeader(run); };
    while (!receipts.eof()) {
        if (receipts.deleted()) {
            receipts.skip();
            continue;
        }
        const std::string artLei = receipts.get("ART_LEI").strOr();
        if (run.pageStarted() && artLei != zgr1) {
            receiptSummary(run, sugr1, zmgjahr);
            sugr1 = 0;
            sayAt(run.next(), 1, replicate("=", 78));
            run.next();
        }
        if (!run.pageTest(header)) return;
        const int r = run.next();
        sayAt(r, 1, receipts.get("ART_LEI"));
        sayAt(r, 55, receipts.get("DATUM"));
        sayAt(r, 65, str(number(receipts, "ANZ"), 3, 0));
        sayAt(r, 72, str(number(receipts, priceField), 7, 2));
        sugr1 += number(receipts, "ANZ");
        zgr1 = artLei;
        // The article's name and yearly sales; a receipt of an unknown article gets a blank name
        // and no sales (the blank record of the table's end).
        table::areas().select(6);
        articles.seek(Value(zgr1), false);
        sayAt(r, 8, articles.get("BEZ"));
        zmgjahr = number(articles, "MGJAHR");
        table::areas().select(7);
        receipts.skip();
    }
    // No receipt: the summary with its zeros at the top, without a header.
    if (left(zgr1, 4) == "    ") run.setRow(1);
    receiptSummary(run, sugr1, zmgjahr);
    run.next();
    ListRun::end();
}

}  // namespace qvrx
