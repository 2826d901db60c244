// The text-mode maintenance of the articles and services (data-maintenance item 7, program
// "1.7"): the entry PRART and its three screens on the generic driver START.
//
//   UPART1  the number prompt (1000 to 999999; F2 or "h" alone: the search by group letter),
//           seeks the number as typed, trailing blanks included
//   UPART2  the entry mask: group letters and invoice group, the text by invoice group, prices,
//           stock and companion articles; the three amount pairs settled by the article's one
//           rule (masterdata/articles.h), then the DM/EUR check; "j" saves
//           with the typed number, "a" abandons a new article, "n" shows the mask again
//   UPART3  the display with the delete or change question
//
// The group search is a plain substring test of the typed letter in the group letters; the
// letter is never evaluated. Articles have no change tracking.
#pragma once

#include <string>

namespace qvrx {

namespace table {
class Table;
}

void PRART();
void UPART1();
void UPART2();
void UPART3();

// The search by group letter of the number prompts (the article and the stock-receipt program):
// asks for the letter at row 7, lists from row 9 the articles of `articles` whose group letters
// contain it, thirteen a page, and leaves nr blank.
void searchArticlesByGroup(table::Table& articles);

// nr is an article number: its value lies from 1000 to 999999.
bool articleNumberInRange();
// The number field of those prompts: "Art-/Leist-Nr " at row 5, column 5, nr entered at column
// 20; the text typed.
std::string askArticleNumber();

// Registers PRART and the three screens.
void registerArticleMaintenanceRoutines();

}  // namespace qvrx
