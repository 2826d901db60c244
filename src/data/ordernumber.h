// Order numbers as people type them.
//
// The order indexes key a case by its number as text: right-aligned in six characters
// (Str(auftrnr,6,0), "  4711") or, in the pre-need contract index, zero-filled (StrZero, "004711").
// A six-character entry field hands back what was typed from the left ("4711  "), which sorts
// after every key, so every prompt that seeks an order number turns the typed text into the
// index's key form first. A blank entry stays blank: it keeps whatever meaning its prompt gives it
// ("from the first", "all", "cancel").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvrx::table {
class Table;
}

namespace qvrx::data {

// What a typed order number is: blank, a number (digits with blanks around them) or neither.
struct TypedOrder {
    enum class Kind { Blank, Number, Invalid };
    Kind kind = Kind::Blank;
    double number = 0;
    bool blank() const { return kind == Kind::Blank; }
    bool valid() const { return kind == Kind::Number; }
};
TypedOrder parseTypedOrder(std::string_view typed);

// Whether a typed text is an order number a case can carry (one to six digits, not 0): "" when it
// is, otherwise why not, naming what was typed. A case under 0 would stand for no case: the next
// move takes it for an empty record and removes it, and no other office hears of it. Every entry
// that gives a case its number (renumbering in the form, the new-number prompt) asks this.
std::string orderNumberRefusal(std::string_view typed);

// The key text of order number n: "  4711" (width 6, right-aligned) or "004711" (zero-filled).
std::string orderIndexKey(double number, bool zeroFilled = false);

// Whether index `order` of t (0: its controlling index) keys the number zero-filled.
bool zeroFilledOrderIndex(const table::Table& t, int order = 0);

// Whether t's controlling index keys its records by the order number first, ascending
// (Str(auftrnr,6,0) or StrZero(auftrnr,6,0) leading its key): an order's records stand together
// there and are found by a seek.
bool orderNumberLeads(const table::Table& t);

// The typed text in the key form of t's index `order` (0: controlling): a number becomes its key;
// a blank entry comes back unchanged (the caller's "blank" meaning); text that is not a number
// comes back unchanged too, so that a seek on it finds nothing and the prompt says so.
std::string typedOrderKey(std::string_view typed, const table::Table& t, int order = 0);

// An order number kept as text (the cash book's entries carry it so): a number, however it was
// typed, in the right-aligned key form ("4711  ", "004711" and "  4711" all become "  4711");
// blank text and text that is no number stay as they are.
std::string orderTextKey(std::string_view text);

// Whether another undeleted record of t than `own` carries order number `number`, for a new case
// `own` that has just been given the number (written inside its step) and now looks whether it
// may keep it. A read that must see steps under way: another workstation's new case counts while
// its step is still under way. Where two desks make the same number at once, the case appended
// first keeps it: one appended later that still carries the number inside its step is waited for
// (bounded) until that step has ended; past the bound the number counts as taken. With `own` 0
// any record carrying the number counts. Every record is read by its number, not through the
// index: another workstation's new case may not be in the index this handle reads yet. Leaves t
// on `own`.
bool orderNumberTakenElsewhere(table::Table& t, std::uint32_t own, double number);

// Whether a new case may take order number `number`, for every path that makes one (the case
// form's "~Neu" and copy, the text-mode create): "" when it is free, otherwise the reason in the
// case form's words. The number is taken while a case in work area 1 carries it ("Schon
// belegt!"); it is not free either while insurance letters (work area 2) or order lines (work
// area 3) of a case deleted without them still carry it ("Zur Nr. 4711 gibt es noch
// Rechnungszeilen!"): the new case would take them over. Each table is read through an index
// keyed by the order number where one is open; the records stay where they stood.
std::string newOrderNumberRefusal(double number);
// The case form's words for a taken number.
inline constexpr const char* kOrderNumberTaken = "Schon belegt!";

// What still carries an order number after its case was deleted without them: "" when nothing
// does, else the German names of what was found ("Versicherungsschreiben/Zahlungen und
// Rechnungszeilen").
std::string rowsLeftUnder(double number);

}  // namespace qvrx::data
