#include "menus/boxmenu.h"

#include <algorithm>
#include <string>

#include "platform/core/numbers.h"
#include "menus/screenout.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/term/console.h"
#include "platform/term/keyboard.h"

namespace qvrx {

namespace {

void sayTitle(int row, int col, const std::string& text) { menus_detail::sage(row, col, text); }

int intOf(const Value& v, int dflt) { return v.isNumber() ? wholeInt(v.num()) : dflt; }

}  // namespace

Value BOXMENU(const Value& aMenuItems, const Value& nTopArg, const Value& nLeftArg, const Value& nBottomArg,
              const Value& nRightArg, const Value& cMenuTitle, const Value& nChoiceArg, const Value& cBoxChars,
              const Value& cMenuColor) {
    term::Console& con = term::console();
    const int lastRow = con.screen().maxRow();
    const int lastCol = con.screen().maxCol();

    // No list, or more items than the screen can hold: nothing is drawn.
    if (!aMenuItems.isArray()) return Value();
    const std::size_t count = aMenuItems.arrayLen();
    if (int(count) > lastRow - 3) return Value();

    // Highlight starts on item 1 unless the caller says otherwise.
    int nChoice = intOf(nChoiceArg, 1);

    // Longest item; the scan stops at the first item that is not text.
    int nLength = 0;
    bool lArrNotChar = false;
    for (std::size_t i = 1; i <= count; ++i) {
        const Value& item = aMenuItems.at(i);
        lArrNotChar = !item.isString();
        if (lArrNotChar) break;
        nLength = std::max(nLength, int(len(item.str())));
    }
    if (lArrNotChar) return Value();

    // Top left defaults to the screen's corner.
    const int nTop = intOf(nTopArg, 0);
    int nLeft = intOf(nLeftArg, 0);
    // Items too long for the box's place move it left, so that its right frame and its shadow
    // stand inside the screen instead of running into its edge.
    if (const int over = nLeft + nLength + 3 - (lastCol - 1); over > 0) nLeft = std::max(0, nLeft - over);
    const int nItems = int(count);

    // Room for every item plus a spare row, never past the last row.
    const int nBottom = std::min(std::max(nTop + nItems + 2, intOf(nBottomArg, lastRow)), lastRow);
    // Wide enough for the longest item, never past the last column.
    const int nRight = std::min(std::max(nLeft + nLength + 3, intOf(nRightArg, lastCol)), lastCol);

    // Frame and colour.
    const std::string boxChars = cBoxChars.isString() ? cBoxChars.str() : std::string("+-+|+-+|");
    const std::string oldColour = con.colour();
    if (cMenuColor.isString()) con.setColour(cMenuColor.str());

    // The box.
    con.clearRegion(nTop, nLeft, nBottom, nRight);
    con.setPos(nTop, nLeft);
    con.box(nTop, nLeft, nBottom, nRight, boxChars);

    // Title centred on its own length, between brackets.
    if (cMenuTitle.isString()) {
        const std::string& title = cMenuTitle.str();
        sayTitle(nTop, nLeft + (nRight - nLeft - int(len(title))) / 2, "[" + title + "]");
    }

    // Shadow.
    BOXSHADOW(nTop, nLeft, nBottom, nRight);

    // Items centred in the box (integer division truncates toward zero, as INT does).
    const int firstRow = nTop + (nBottom - nTop - nItems) / 2 + 1;
    const int itemCol = nLeft + (nRight - nLeft - nLength) / 2 + 1;

    // One prompt per item, all bars as wide as the longest item.
    for (int i = 1; i <= nItems; ++i)
        con.prompt(firstRow + i - 1, itemCol, padR(aMenuItems.at(std::size_t(i)).str(), nLength));

    // The prompt menu.
    nChoice = con.menuTo(nChoice);

    // Colour back.
    con.setColour(oldColour);

    // Esc gives 19.
    if (nChoice == 0) nChoice = 19;

    // The chosen item's number.
    return Value(nChoice);
}

void BOXSHADOW(int nTop, int nLeft, int nBottom, int nRight) {
    term::Screen& s = term::console().screen();
    const int lastRow = s.maxRow();
    const int lastCol = s.maxCol();
    const int shadowRow = std::min(nBottom + 1, lastRow);
    const int shadowCol = std::min(nRight + 1, lastCol);
    // Bottom strip, then right strip: characters stay, attributes become light grey on black.
    s.setAttr(shadowRow, nLeft + 1, shadowRow, shadowCol, 7);
    s.setAttr(nTop + 1, shadowCol, nBottom, shadowCol, 7);
}

Value __SETFUNCTION(int n, std::string_view cString) {
    term::Keyboard& kb = term::keyboard();
    // F1 is key 28; F2 ... F10 are -1 ... -9 (and the numbers after 10 go on downwards).
    const int code = n == 1 ? 28 : 1 - n;
    Value previous;
    if (n >= 1 && n <= 40) {
        if (auto old = kb.functionText(n)) previous = Value(*old);
    }
    kb.setKeyText(code, std::string(cString));
    return previous;
}

}  // namespace qvrx
