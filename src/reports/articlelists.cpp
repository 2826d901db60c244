// The lists over the articles and services: the article list, the inventory list, the
// minimum-stock order list and the stock-receipt year list.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/committedread.h"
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
#include "reports/committedorders.h"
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


// The article table, shared, in work area 6, read in the order of group letter and number as
// committed (data/committedread.h): an article a colleague's save under way has changed is listed
// as it stood before that save, one it appended is not listed, and the list never waits for a
// save. The order is this run's own and kept in memory (the records' numbers sorted by their keys):
// no workstation has to give the table up while the list builds it, no file is written; articles
// appended meanwhile are not listed, and one that another workstation changes meanwhile is listed
// as it was when the list read it. Every article is read into `Row` first, and the list prints from
// those rows, so nothing it prints comes from the table while the clerk pauses at a page.
class ArticlesByGroup {
public:
    // The fields the lists print of an article; the amounts in the currency of the run (purchase
    // and sales price, turnover) named by the run's settings and read as a row made from the
    // article takes them (a side stored blank comes from its twin, masterdata/articles.h).
    struct Row {
        Value kennz, artLei, bez, bez2, bezf1, bezf2, ausg, lief, liefBez, lEing;
        double ek = 0, vk = 0, umsatz = 0, bestand = 0, mgJahr = 0, mindBest = 0;
    };

    explicit ArticlesByGroup(const char* routine) {
        table::areas().select(6);
        DBAUFMACHEN("art", std::nullopt, std::string_view("S"));
        t_ = &areaTable(6, routine);
    }
    // Reads the articles `wanted` takes (the table standing on each); false when a save under way
    // kept the list from reading them as committed within the bound (unreadLines() say where).
    // `printed` names the fields a list prints where it prints fewer than all: the inventory
    // prints group, number, name, purchase price and stock, and reads no other field.
    enum class Fields { All, Inventory };
    bool read(const std::function<bool(const table::Table&)>& wanted, Fields printed = Fields::All) {
        const bool all = printed == Fields::All;
        const std::string ek = listText("e_p_s"), vk = all ? listText("v_p_s") : std::string(),
                          umsatz = all ? listText("u_z") : std::string();
        table::Table& t = *t_;
        // Each field's place looked up once for the whole read, not for every article.
        const auto at = [&t](const char* name) { return t.fieldPos(name); };
        const int kennz = at("KENNZ"), artLei = at("ART_LEI"), bez = at("BEZ"), bez2 = at("BEZ2"), bezf1 = at("BEZF1"),
                  bezf2 = at("BEZF2"), ausg = at("AUSG"), lief = at("LIEF"), liefBez = at("LIEFBEZ"), lEing = at("LEING"),
                  bestand = at("BESTAND"), mgJahr = at("MGJAHR"), mindBest = at("MIND_BEST");
        // An amount as a row made from the article takes it: a side stored blank comes from its
        // twin (articleAmount); one stored is taken as it stands, by the field's place.
        const auto amountAt = [&t](const std::string& field) {
            const int pos = field.empty() ? 0 : t.fieldPos(field);
            return [&t, pos, field] {
                if (pos > 0)
                    if (const Value stored = t.get(pos); stored.isNumber() && stored.num() != 0) return stored.num();
                return articleAmount(t, field).numOr(0);
            };
        };
        const auto ekOf = amountAt(ek), vkOf = amountAt(vk), umsatzOf = amountAt(umsatz);
        const auto keyOf = [kennz, artLei](const table::Table& r) { return r.get(kennz).strOr() + r.get(artLei).strOr(); };
        return data::readCommitted(
            {t_},
            [&](data::CommittedRead& read) {
                rows_.clear();
                const table::KeptOrder order = t.recordsInKeyOrder("kennz + art_lei");
                rows_.reserve(order.size());
                data::CommittedWalk walk(&read, t, order, keyOf);
                for (walk.goTop(); !walk.eof(); walk.skip()) {
                    if (!wanted(t)) continue;
                    Row& r = rows_.emplace_back();
                    r.kennz = t.get(kennz);
                    r.artLei = t.get(artLei);
                    r.bez = t.get(bez);
                    r.ek = ekOf();
                    r.bestand = t.get(bestand).numOr();
                    if (!all) continue;
                    r.bez2 = t.get(bez2);
                    r.bezf1 = t.get(bezf1);
                    r.bezf2 = t.get(bezf2);
                    r.ausg = t.get(ausg);
                    r.lief = t.get(lief);
                    r.liefBez = t.get(liefBez);
                    r.lEing = t.get(lEing);
                    r.vk = vkOf();
                    r.umsatz = umsatzOf();
                    r.mgJahr = t.get(mgJahr).numOr();
                    r.mindBest = t.get(mindBest).numOr();
                }
            },
            "Der Artikelstamm", &holder_);
    }
    const std::vector<Row>& rows() const { return rows_; }
    std::vector<std::string> unreadLines() const { return unreadListLines("Der Artikelstamm", holder_); }

private:
    table::Table* t_ = nullptr;
    std::vector<Row> rows_;
    std::string holder_;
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

using ArticleRow = ArticlesByGroup::Row;

// The inventory's row of an article; returns the value of its stock.
double inventoryRow(ListRun& run, const ArticleRow& a) {
    const double wert = a.ek * a.bestand;
    // The amounts through the totals' rule: a value that does not fit its cell widens to the
    // left or takes the row below, never asterisks.
    const int r = run.next();
    const int rows = sayTotals(r, {{0, trimmedText(a.kennz)}, {2, trimmedText(a.artLei)}, {9, trimmedText(a.bez)}},
                               {{55, a.ek, 7}, {64, a.bestand, 4, 0}, {70, wert, 8}});
    run.next(rows - 1);
    run.next();
    return wert;
}

// The article list's rows of an article; returns its turnover for the totals.
double articleBlock(ListRun& run, const ArticleRow& a) {
    int r = run.next();
    sayAt(r, 0, a.kennz);
    sayAt(r, 2, a.artLei);
    const std::string ausg = a.ausg.strOr();
    sayAt(r, 9, ausg == "1" ? a.bez : a.bezf1);
    sayAt(r, 55, a.lief);
    sayAt(r, 61, a.liefBez);
    if (ausg == "1" && differsFromTwentyBlanks(a.bez2.strOr())) sayAt(run.next(), 9, a.bez2);
    if (ausg == "2" && differsFromTwentyBlanks(a.bezf2.strOr())) sayAt(run.next(), 9, a.bezf2);
    // The figures through the totals' rule: a price or turnover that does not fit its cell
    // widens to the left or takes the row below, never asterisks.
    const std::string received = rTrim(a.lEing.isDate() ? dtoc(a.lEing.date()) : a.lEing.strOr());
    r = run.next();
    const int rows = sayTotals(r, {{55, received}},
                               {{9, a.ek, 7}, {17, a.vk, 7}, {25, a.mgJahr, 4, 0},
                                {30, a.umsatz, 8}, {39, a.bestand, 4, 0}, {44, a.mindBest, 4, 0}});
    run.next(rows - 1);
    sayAt(run.next(), 0, replicate("-", 79));
    return a.umsatz;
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

    const bool allGroups = gr == " " || gr == "9";
    ArticlesByGroup articles(l.routine);
    // The group's field looked up once, on the first article, not for every one.
    const auto inGroup = [&, kennzAt = 0](const table::Table& t) mutable {
        if (allGroups) return true;
        if (kennzAt == 0) kennzAt = t.fieldPos("KENNZ");
        const Value kennz = kennzAt ? t.get(kennzAt) : t.get("KENNZ");
        return beginsWith(kennz.isString() ? kennz.str() : noText, gr);
    };
    const bool read = articles.read(inGroup, l.inventory ? ArticlesByGroup::Fields::Inventory : ArticlesByGroup::Fields::All);
    const std::string wg = listText("w_g");
    const ArticleHeader headerRows = articleHeader(l);
    const ListHeader header = [&] { return drawArticleHeader(run, headerRows); };
    if (!read) {
        run.endEarly(header, allGroups ? std::string() : "Artikel-Gruppe " + gr, articles.unreadLines());
        return;
    }
    const auto total = [&](const char* label, double amount) {
        const int r = run.next(2);
        run.next(sayTotals(r, {{1, label + wg}}, {{l.totalColumn, amount, l.totalWidth}}) - 1);
    };
    for (const ArticleRow& a : articles.rows()) {
        const std::string& kennz = a.kennz.isString() ? a.kennz.str() : noText;
        // Every group on a page of its own, the one before closed by its subtotal.
        if (run.pageStarted() && kennz != zgr1) {
            total("Summe A/L - ", sugr1);
            sugr1 = 0;
            if (!run.pageStart(header)) return;
        }
        if (!run.pageTest(header)) return;
        const double amount = l.inventory ? inventoryRow(run, a) : articleBlock(run, a);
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

    // Listed: stock at or below the minimum.
    ArticlesByGroup articles("DRBLL");
    const auto belowMinimum = [](const table::Table& t) {
        return number(t, "BESTAND") <= number(t, "MIND_BEST");
    };
    const bool read = articles.read(belowMinimum);
    const auto header = [&] { return orderListHeader(run); };
    if (!read) {
        run.endEarly(header, "", articles.unreadLines());
        return;
    }
    for (const ArticleRow& a : articles.rows()) {
        const std::string kennz = a.kennz.strOr();
        if (run.pageStarted() && kennz != zgr1) sayAt(run.next(), 1, replicate("-", 70));
        if (!run.pageTest(header)) return;
        const int r = run.next();
        sayAt(r, 1, a.kennz);
        sayAt(r, 4, a.artLei);
        sayAt(r, 12, a.bez);
        sayAt(r, 55, str(a.bestand, 4, 0));
        sayAt(r, 62, str(a.mindBest, 4, 0));
        sayAt(run.next(), 12, a.lief.strOr() + "  " + a.liefBez.strOr());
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
    const std::string priceField = listText("e_p");

    // Every receipt and the name and yearly sales of its article, read as committed
    // (data/committedread.h) before anything is printed: a colleague's save under way shows none
    // of its own values and keeps the list from waiting.
    struct Receipt {
        std::string artLei;
        Value datum;
        double anz = 0, price = 0;
        Value bez;        // the article's name; a receipt of an unknown article gets a blank one
        double mgJahr = 0;  // and no sales
    };
    std::vector<Receipt> listed;
    std::string holder;
    const auto receiptKey = [](const table::Table& t) {
        const Date d = t.get("DATUM").date();
        return t.get("ART_LEI").strOr() + str(double(year(d)), 4, 0) + str(double(month(d)), 2, 0) +
               str(double(day(d)), 2, 0);
    };
    const auto articleKey = [](const table::Table& t) { return t.get("ART_LEI").strOr(); };
    const bool committed = data::readCommitted(
        {&receipts, &articles},
        [&](data::CommittedRead& read) {
            listed.clear();
            data::CommittedWalk walk(&read, receipts, receiptKey);
            for (walk.goTop(); !walk.eof(); walk.skip())
                listed.push_back({receipts.get("ART_LEI").strOr(), receipts.get("DATUM"), number(receipts, "ANZ"),
                                  number(receipts, priceField), Value(), 0});
            // The article of each run of receipts, looked up once: its first record whose number
            // begins with the receipt's, or the blank record of the table's end.
            data::CommittedWalk article(&read, articles, articleKey);
            for (std::size_t i = 0; i < listed.size(); ++i) {
                if (i > 0 && listed[i].artLei == listed[i - 1].artLei) {
                    listed[i].bez = listed[i - 1].bez;
                    listed[i].mgJahr = listed[i - 1].mgJahr;
                    continue;
                }
                article.seek(listed[i].artLei);
                if (!article.eof() && beginsWith(article.key(), listed[i].artLei)) {
                    listed[i].bez = articles.get("BEZ");
                    listed[i].mgJahr = number(articles, "MGJAHR");
                } else {
                    articles.goTo(0);
                    listed[i].bez = articles.get("BEZ");
                    listed[i].mgJahr = number(articles, "MGJAHR");
                }
            }
        },
        "Der Lagerzugang", &holder);
    table::areas().select(7);
    const auto header = [&] { return receiptHeader(run); };
    if (!committed) {
        run.endEarly(header, "", unreadListLines("Der Lagerzugang", holder));
        return;
    }

    for (const Receipt& rc : listed) {
        if (run.pageStarted() && rc.artLei != zgr1) {
            receiptSummary(run, sugr1, zmgjahr);
            sugr1 = 0;
            sayAt(run.next(), 1, replicate("=", 78));
            run.next();
        }
        if (!run.pageTest(header)) return;
        const int r = run.next();
        sayAt(r, 1, Value(rc.artLei));
        sayAt(r, 55, rc.datum);
        sayAt(r, 65, str(rc.anz, 3, 0));
        sayAt(r, 72, str(rc.price, 7, 2));
        sugr1 += rc.anz;
        zgr1 = rc.artLei;
        sayAt(r, 8, rc.bez);
        zmgjahr = rc.mgJahr;
    }
    // No receipt: the summary with its zeros at the top, without a header.
    if (left(zgr1, 4) == "    ") run.setRow(1);
    receiptSummary(run, sugr1, zmgjahr);
    run.next();
    ListRun::end();
}

}  // namespace qvrx
