// Where an article chosen for a table of rows goes, and what it fills there: one rule for the
// pickers (the batch of received invoices, the invoice and statement editors, the series) and
// for an article named by its number in a row.
//
// Where: the row the user stands on when it holds no article yet; otherwise the first row that
// holds nothing at all (no article, no text, no amount); otherwise a new row. A row holding
// typed text or an amount never takes an article it was not asked for.
//
// What: the article's number always; each text only where the row's is empty (nothing typed,
// or blanks that still equal the row's own); the list prices only when no amount was typed, each
// as articleAmount gives it (masterdata/articles.h: a side of a price pair stored blank comes from
// its twin by the rate).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace qvrx::table {
class Table;
}

namespace qvrx {

struct ArticleRow {
    std::string number;                                      // the row's article-number field
    std::string articleNumber = "ART_LEI";                   // the article's number field
    std::vector<std::pair<std::string, std::string>> texts;  // row field, article field
    std::string amount;                                      // the row's field of the typed amount
    std::vector<std::pair<std::string, std::string>> prices; // row field, article field (list prices)
    // A further condition a row must meet to take an article (none: every row may).
    std::function<bool(table::Table& rows)> usable;
};

// A text counts as empty when nothing was typed, or blanks that still equal the row's own.
bool articleTextEmpty(const Value& typed, const Value& own);

// True when the row `rows` stands on holds an article (a number other than blank or 0).
bool holdsArticle(table::Table& rows, const ArticleRow& r);

// True when the row `rows` stands on holds nothing: no article, no text, no amount.
bool holdsNothing(table::Table& rows, const ArticleRow& r);

// Positions `rows` on the row a chosen article goes into (see above); `append` adds a new row
// and stands on it. False when no row could be had (`rows` then stands where it stood).
bool placeArticle(table::Table& rows, const ArticleRow& r, const std::function<bool()>& append);

// What the article `art` (standing on it) writes into the row `rows` stands on: field and value.
// `typed` gives the row's value of a field as the user typed it (the stored one where nothing
// was typed).
std::vector<std::pair<std::string, Value>> articleFill(const ArticleRow& r, table::Table& rows, table::Table& art,
                                                       const std::function<Value(const std::string& field)>& typed);

// The same for a row whose values are the stored ones.
std::vector<std::pair<std::string, Value>> articleFill(const ArticleRow& r, table::Table& rows, table::Table& art);

}  // namespace qvrx
