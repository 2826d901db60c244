// The section of an order line: the one rule by which every print, letter and sum of an order
// names a line's section.
//
// By the line's code `RN`: " " (or empty), "0" and "1" are section I, the firm's own services;
// "2" section II; "A" section III, the costs the firm pre-finances; "3" the outside costs of the
// statement. Any other code ("B", "*", "5") names no section: a print, letter or sum counts such a
// line nowhere and says so (UnknownSections), so that no amount slips silently into a section.
//
// Loading and saving the editors' sections follow the exchange's replacement rule instead
// (exchange/contract/formats.md, "Kinds of order-line triple"), which keeps every stored line
// whatever its code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvrx::data {

enum class OrderSection { None, I, II, III, Statement };

OrderSection orderSection(std::string_view rn);

// The lines of an unknown code met by one print, letter or sum, said once in a box at its end.
class UnknownSections {
public:
    // `what`: the print or sum that passes them over ("Rechnung", "Kostenaufstellung", ...).
    explicit UnknownSections(std::string what) : what_(std::move(what)) {}
    // The line's section; a line of unknown code is kept for the report (row number, code, text).
    OrderSection take(std::string_view rn, std::string_view zeile, std::string_view text);
    const std::vector<std::string>& lines() const { return lines_; }
    // The box text; "" when every line had a known code.
    std::string text() const;
    // Shows the box when there is something to say.
    void report() const;

private:
    std::string what_;
    std::vector<std::string> lines_;
};

}  // namespace qvrx::data
