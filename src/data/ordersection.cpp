/*
 * Sorts order lines into sections by their code and gathers the unmatched ones, so a run passes
 * its lines through take first and calls report after the last.
 */
#include "data/ordersection.h"

#include "platform/core/text.h"
#include "platform/gui/msgbox.h"

namespace qvrx::data {

OrderSection orderSection(std::string_view rn) {
    // Only trailing blanks go: "2 " matches "2", but " 2" keeps its leading blank and gives None.
    const std::string code = rTrim(std::string(rn));
    if (code.empty() || code == "0" || code == "1") return OrderSection::I;
    if (code == "2") return OrderSection::II;
    if (code == "A") return OrderSection::III;
    if (code == "3") return OrderSection::Statement;
    return OrderSection::None;
}

OrderSection UnknownSections::take(std::string_view rn, std::string_view zeile, std::string_view text) {
    const OrderSection s = orderSection(rn);
    // None is still returned, so the caller itself must leave the line out; a line taken twice is
    // listed twice.
    if (s == OrderSection::None)
        lines_.push_back("Zeile " + allTrim(std::string(zeile)) + ", Leistungsbereich \"" + std::string(rn) +
                         "\": " + allTrim(std::string(text)));
    return s;
}

std::string UnknownSections::text() const {
    if (lines_.empty()) return {};
    std::string t = what_ + ": Zeilen mit unbekanntem Leistungsbereich werden nicht gedruckt und nicht gezählt:";
    for (const std::string& l : lines_) t += "\r\n" + l;
    return t + "\r\nBitte den Leistungsbereich (Spalte L) berichtigen.";
}

// The list is kept, so a second call shows the same box again.
void UnknownSections::report() const {
    if (!lines_.empty()) gui::msgBox(text(), "Unbekannter Leistungsbereich");
}

}  // namespace qvrx::data
