/*
 * Picks the row that takes a chosen article and works out the values it brings. placeArticle
 * leaves the table standing on that row, and articleFill then reads the same row, so the position
 * must not move between the two calls. articleFill only returns field and value pairs; storing
 * them is left to the caller.
 */
#include "masterdata/articlerow.h"

#include "masterdata/articles.h"

#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"

namespace qvrx {

namespace {

bool numberHeld(const Value& v) {
    if (v.isNumber()) return v.num() != 0;
    const std::string t = allTrim(v.strOr());
    return !t.empty() && val(t).value != 0;
}

bool amountHeld(const Value& v) { return v.numOr(0) != 0; }

}  // namespace

// Blanks that differ from the row's own text count as typed: with "Sarg" stored and "   " typed
// the result is false, so a text cleared on purpose is not refilled.
bool articleTextEmpty(const Value& typed, const Value& own) {
    const std::string g = typed.strOr();
    return g.empty() || (allTrim(g).empty() && g == own.strOr());
}

bool holdsArticle(table::Table& rows, const ArticleRow& r) { return !rows.eof() && numberHeld(rows.get(r.number)); }

// Stricter than !holdsArticle: a number field holding the text "0" is no article, yet its row is
// not free either.
bool holdsNothing(table::Table& rows, const ArticleRow& r) {
    if (rows.eof()) return false;
    if (!allTrim(rows.get(r.number).strOr()).empty() || holdsArticle(rows, r)) return false;
    for (const auto& t : r.texts)
        if (!allTrim(rows.get(t.first).strOr()).empty()) return false;
    if (!r.amount.empty() && amountHeld(rows.get(r.amount))) return false;
    for (const auto& p : r.prices)
        if (amountHeld(rows.get(p.first))) return false;
    return true;
}

bool placeArticle(table::Table& rows, const ArticleRow& r, const std::function<bool()>& append) {
    auto usable = [&] { return !r.usable || r.usable(rows); };
    // The row the user stands on, unless it holds an article already.
    if (!rows.eof() && !holdsArticle(rows, r) && usable()) return true;
    const std::uint32_t was = rows.recNo();
    for (rows.goTop(); !rows.eof(); rows.skip(1))
        if (holdsNothing(rows, r) && usable()) return true;
    // The scan has run to the end by now; the appended row is not tested with usable().
    if (append && append() && !rows.eof()) return true;
    rows.goTo(was);
    return false;
}

std::vector<std::pair<std::string, Value>> articleFill(const ArticleRow& r, table::Table& rows, table::Table& art,
                                                       const std::function<Value(const std::string& field)>& typed) {
    std::vector<std::pair<std::string, Value>> out;
    out.emplace_back(r.number, art.get(r.articleNumber));
    for (const auto& [field, from] : r.texts)
        if (articleTextEmpty(typed(field), rows.get(field))) out.emplace_back(field, art.get(from));
    // One typed amount holds back all the list prices; without an amount field they are always
    // filled.
    const bool amountTyped = !r.amount.empty() && amountHeld(typed(r.amount));
    if (!amountTyped)
        for (const auto& [field, from] : r.prices) out.emplace_back(field, articleAmount(art, from));
    return out;
}

std::vector<std::pair<std::string, Value>> articleFill(const ArticleRow& r, table::Table& rows, table::Table& art) {
    return articleFill(r, rows, art, [&rows](const std::string& field) { return rows.get(field); });
}

}  // namespace qvrx
