#include "letters/envelopes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <tuple>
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

void ejectPage() {
    vars::set("lSeiteleer", Value(false));
    NEUESEITE();
}

}  // namespace

namespace letters {

EnvelopePlace envelopePlace(bool small) {
    EnvelopePlace p;
    std::tie(p.nameRow, p.nameCol) = data::envelopePosition("F13");
    std::tie(p.row, p.col) = data::envelopePosition("F14");
    // A row above the first would start a new sheet on the port and lie off the Windows page.
    if (small) {
        p.moved = p.row < 8;
        p.row = std::max(0, p.row - 8);
    }
    p.surnameCol = std::max(0, p.col - 40);
    p.moved = p.moved || p.col < 40;
    return p;
}

Envelope addressLines(const std::vector<Value>& lines) {
    Envelope e;
    int offset = 0;
    for (const Value& line : lines) e.push_back({EnvelopeLine::At::Address, offset++, line});
    return e;
}

void printEnvelopes(const std::vector<Envelope>& envelopes, bool small) {
    const int previous = table::areas().selected();
    PrivateScope scope;
    for (const char* v : {"nZnam", "nSnam", "nZadr", "nSadr", "znorm"}) scope.declare(v);
    GridBack grid;
    const std::string znorm = data::loadEnvelopePrinterSet();
    vars::set("znorm", Value(znorm));
    const EnvelopePlace p = envelopePlace(small);
    for (const auto& [name, v] : {std::pair{"nZnam", p.nameRow}, {"nSnam", p.nameCol}, {"nZadr", p.row}, {"nSadr", p.col}})
        vars::set(name, Value(v));
    table::areas().select(previous);

    vars::set("nOrientierung", Value(2));
    vars::set("nP", Value(2));
    // A user who gives up at a port printer that is not ready gets no envelope.
    if (!DRUCKER_ANW(Value(2))) {
        vars::set("nOrientierung", Value(1));
        table::areas().select(previous);
        return;
    }
    const bool pcl = pclOrientation();
    if (pcl) SAGE(0, 0, Value(kEsc + znorm + " " + kEsc + "&l1O"));
    struct Cell {
        int row, col;
        Value text;
    };
    int lastRow = p.row;
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
        if (i > 0) ejectPage();
        std::vector<Cell> cells;
        for (const EnvelopeLine& line : envelopes[i]) {
            switch (line.at) {
                case EnvelopeLine::At::Address: cells.push_back({p.row + line.offset, p.col, line.text}); break;
                case EnvelopeLine::At::BesideAddress: cells.push_back({p.row + line.offset, p.surnameCol, line.text}); break;
                case EnvelopeLine::At::OwnPlace: cells.push_back({p.nameRow, p.nameCol, line.text}); break;
            }
        }
        // Top to bottom: on the port a row above the last one printed starts a new sheet, which
        // would part the surname from an address printed higher up (the small envelope).
        std::stable_sort(cells.begin(), cells.end(),
                         [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
        for (const Cell& cell : cells) SAGE(cell.row, cell.col, cell.text);
        if (!cells.empty()) lastRow = std::max(lastRow, cells.back().row);
    }
    // Portrait again below the last line.
    if (pcl) SAGE(lastRow + 1, 0, Value(kEsc + "&l0O"));
    // Positioned output leaves the port page marked empty: marked as used, the last envelope is
    // ejected and does not wait in the printer for the next job.
    if (textVar("cLPT") == "LPT1") ejectPage();
    vars::set("nOrientierung", Value(1));
    DRUCKER_AUS();
    table::areas().select(previous);
}

}  // namespace letters

void KUVERTDRUCK(const Value& sizeArg, const Value& ownArg) {
    RoutineFrame frame("KUVERTDRUCK");
    const std::string size = sizeArg.isString() ? sizeArg.str() : std::string("j");
    const bool own = ownArg.isLogical() && ownArg.logical();
    using At = letters::EnvelopeLine::At;
    letters::Envelope e;
    if (own) {
        e = {{At::Address, 0, Value(data::firmText("BESTKUV1"))},
             {At::Address, 1, Value(data::firmText("BESTKUV2"))},
             {At::Address, 3, Value(data::firmText("BESTSTRK"))},
             {At::Address, 5, Value(data::firmText("BESTORT"))}};
    } else {
        e = {{At::OwnPlace, 0, Value(caseText("NAME"))},
             {At::Address, 0, Value(caseText("ANSP_ANR"))},
             {At::Address, 1, Value(rTrim(caseText("ANSP_VNAME")) + " " + caseText("ANSP_NAME"))},
             {At::Address, 3, Value(caseText("ANSP_STR"))},
             {At::Address, 5, Value(caseText("ANSP_ORT"))}};
    }
    table::areas().select(1);
    letters::printEnvelopes({e}, size.starts_with("k"));
}

bool ADRESSKUVERT2(const Value& l1, const Value& l2, const Value& l3, const Value& l4) {
    RoutineFrame frame("ADRESSKUVERT2");
    letters::printEnvelopes({letters::addressLines({l1, l2, l3, l4})}, false);
    return true;
}

}  // namespace qvrx
