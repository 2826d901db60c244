#include "letters/envelopes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "data/envelopeset.h"
#include "data/firm.h"
#include "output/printerkind.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

const std::string kEsc = "\x1b";
constexpr std::array<const char*, 4> kGrid{"nPoffY", "nPoffX", "nPpZ", "nPpS"};

std::string textVar(std::string_view name) {
    auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

// The orientation commands go only to a port, and only for a printer kind of exactly "HP".
bool pclOrientation() {
    return textVar("cLPT") != "LPTA" && printerKind(PrinterKindTest::PclOrientationExactlyHp, textVar("cDrucker"));
}

// A field of the case in work area 1, as stored.
std::string caseText(const char* field) {
    table::Table* t = table::areas().table(1);
    return t ? t->get(std::string_view(field)).strOr() : std::string();
}

// The grid variables of Windows printing as they were before the envelope loaded its own.
class GridBack {
public:
    GridBack() {
        for (std::size_t i = 0; i < kGrid.size(); ++i) saved_[i] = vars::find(kGrid[i]);
    }
    ~GridBack() {
        for (std::size_t i = 0; i < kGrid.size(); ++i)
            if (saved_[i]) vars::set(kGrid[i], *saved_[i]);
    }
    GridBack(const GridBack&) = delete;
    GridBack& operator=(const GridBack&) = delete;

private:
    std::array<std::optional<Value>, 4> saved_;
};

}  // namespace

void KUVERTDRUCK(const Value& sizeArg, const Value& ownArg) {
    RoutineFrame frame("KUVERTDRUCK");
    const std::string size = sizeArg.isString() ? sizeArg.str() : std::string("j");
    const bool own = ownArg.isLogical() && ownArg.logical();
    PrivateScope scope;
    for (const char* v : {"nZnam", "nSnam", "nZadr", "nSadr", "znorm"}) scope.declare(v);
    GridBack grid;

    const std::string znorm = data::loadEnvelopePrinterSet();
    vars::set("znorm", Value(znorm));
    const auto [nZnam, nSnam] = data::envelopePosition("F13");
    auto [r, c] = data::envelopePosition("F14");
    // The small envelope takes the address eight rows higher; a row above the first would start
    // a new sheet on the port, so the first row is the highest.
    if (size.starts_with("k")) r = std::max(0, r - 8);
    for (const auto& [name, v] : {std::pair{"nZnam", nZnam}, {"nSnam", nSnam}, {"nZadr", r}, {"nSadr", c}})
        vars::set(name, Value(v));

    table::areas().select(1);
    vars::set("nOrientierung", Value(2));
    DRUCKER_ANW(Value(2));
    const bool pcl = pclOrientation();
    if (pcl) SAGE(0, 0, Value(kEsc + znorm + " " + kEsc + "&l1O"));
    struct Cell {
        int row, col;
        std::string text;
    };
    std::vector<Cell> cells;
    if (own) {
        cells = {{r, c, data::firmText("BESTKUV1")},
                 {r + 1, c, data::firmText("BESTKUV2")},
                 {r + 3, c, data::firmText("BESTSTRK")},
                 {r + 5, c, data::firmText("BESTORT")}};
    } else {
        cells = {{nZnam, nSnam, caseText("NAME")},
                 {r, c, caseText("ANSP_ANR")},
                 {r + 1, c, rTrim(caseText("ANSP_VNAME")) + " " + caseText("ANSP_NAME")},
                 {r + 3, c, caseText("ANSP_STR")},
                 {r + 5, c, caseText("ANSP_ORT")}};
    }
    // Top to bottom: on the port a row above the last one printed starts a new sheet, which would
    // part the surname from an address printed higher up (the small envelope).
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    for (const Cell& cell : cells) SAGE(cell.row, cell.col, Value(cell.text));
    // Portrait again below the address, or below the surname when that stands lower.
    if (pcl) SAGE(std::max(r + 6, cells.back().row + 1), 0, Value(kEsc + "&l0O"));
    if (textVar("cLPT") == "LPT1") {
        // Positioned output leaves the port page marked empty: marked as used, the envelope is
        // ejected.
        vars::set("lSeiteleer", Value(false));
        NEUESEITE();
    }
    vars::set("nOrientierung", Value(1));
    DRUCKER_AUS();
}

bool ADRESSKUVERT2(const Value& l1, const Value& l2, const Value& l3, const Value& l4) {
    RoutineFrame frame("ADRESSKUVERT2");
    const int previous = table::areas().selected();
    const auto [r, c] = data::envelopePosition("F14");
    DRUCKER_ANW(Value(2));
    const bool pcl = pclOrientation();
    if (pcl) SAGE(0, 0, Value(kEsc + "&l1O"));
    int row = r;
    for (const Value* line : {&l1, &l2, &l3, &l4}) SAGE(row++, c, *line);
    if (pcl) SAGE(row, 0, Value(kEsc + "&l0O"));
    // Ejected on the port as well, where positioned output leaves the page marked empty.
    vars::set("lSeiteleer", Value(false));
    NEUESEITE();
    DRUCKER_AUS();
    table::areas().select(previous);
    return true;
}

}  // namespace qvrx
