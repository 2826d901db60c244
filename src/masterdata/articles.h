// The article and service dialog over the article table ART (work area 6, found open with its
// index on art_lei): browse and record editor with both currencies' sales price, the purchase
// price and the turnover of the leading currency, a search row for the article number.
//
//   ARTIKELEINGABE(owner)    the dialog; true when it has closed
//   ARTSUCH(text, dialog)    F6: seeks the text exactly (a missing number leaves the table at its
//                            end); the search button soft-seeks instead
//   ARTEINFG, ARTAEND        insert and change routines: the article's amount pairs settled by
//                            the one rule below (nothing recorded for the exchange); 0, or 1
//                            when a pair is refused
//   ARTENTF                  the shared delete question
//
// The amount pairs of an article: purchase price, sales price and turnover, each held in DM and
// in EUR, one amount in two currencies at the fixed rate xfaktor (DM per EUR). The one rule of
// every route that stores an article (this dialog and the text-mode article mask):
//   - a side changed while its twin stands as it stood leads, 0 included, and the twin follows
//     it (a side cleared clears its twin: the dialog shows one side of the purchase price and
//     the turnover, and a service made free must stay free);
//   - both sides changed: a side set to 0 is filled from the other; two amounts more than a cent
//     apart are refused, the pair named, so that the clerk sets one side to 0 (or types them
//     alike); nothing of the record is stored meanwhile;
//   - neither side changed: a side stored 0 while its twin holds an amount (an article stored
//     before this rule held) is filled from the twin.
// Every computed side is rounded to the cent. A pair neither side of which changed stays as
// stored. Without a rate (0) nothing is computed and nothing refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/gui/browse.h"
#include "platform/gui/part.h"

namespace qvrx {

namespace table {
class Table;
}

bool ARTIKELEINGABE(gui::Part* owner);
int ARTSUCH(const std::string& text);
// The record routines: the edited values, one per field of ART in field order (the array is
// changed where the rule fills a side).
int ARTEINFG(Value& values);
int ARTAEND(Value& values);

struct ArticleAmountPair {
    const char* dm;
    const char* eur;
    const char* name;  // as the mask's label names it: "EK-Preis", "VK-Preis", "Umsatz"
};
const std::vector<ArticleAmountPair>& articleAmountPairs();

// The rule above over one article: `now` gives a field's amount as it is to be stored, `before`
// as it stood, `put` stores a computed side. The names of the pairs refused.
std::vector<std::string> settleArticleAmounts(const std::function<double(const std::string& field)>& now,
                                              const std::function<double(const std::string& field)>& before,
                                              const std::function<void(const std::string& field, double)>& put);

// An article's amount in `field` as a row made from it takes it: where the field is one side of
// an amount pair and holds 0 while its twin holds an amount (an article stored before the rule
// above held), the twin converted by the rate; every other field as stored.
Value articleAmount(table::Table& art, const std::string& field);

// A list's column of an article amount (a price, the purchase price, the turnover): it shows
// the amount a row made from the article takes, as articleAmount gives it, so that a side stored
// blank shows its twin's amount converted, never 0.00. The column reads `art`, the table the
// list walks.
gui::FieldDef articleAmountColumn(table::Table& art, const std::string& field, std::string heading, int width = 10);

// Registers the dialog and its routines: ARTIKELEINGABE, ARTSUCH, ARTEINFG, ARTAEND, ARTENTF.
void registerArticleRoutines();

}  // namespace qvrx
