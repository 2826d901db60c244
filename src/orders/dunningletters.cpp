#include "orders/dunningletters.h"

#include <algorithm>
#include <vector>

#include "data/opener.h"
#include "orders/accountstatement.h"
#include "platform/core/codepage.h"
#include "platform/gui/msgbox.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

constexpr int kLetterArea = 19;
constexpr std::size_t kBlocks = 10;
constexpr std::size_t kAmountBlock = 6;

std::string kindKey(const std::string& kind) { return rTrim(upper(kind)); }

double caseOrder() { return areaTable(1, "MAHNUNG").get("AUFTRNR").numOr(0); }

bool ofOrder(table::Table& t, double order) { return !t.eof() && t.get("AUFTRNR").numOr(0) == order; }

// Stands the letters on the order's record of the kind; false (at the order's end or the
// table's) when the order has none.
bool findKind(table::Table& t, double order, const std::string& kind) {
    t.seek(Value(str(order, 6)), false);
    const std::string key = kindKey(kind);
    while (ofOrder(t, order) && kindKey(t.get("MAHN_ART").strOr()) != key) t.skip(1);
    return ofOrder(t, order);
}

std::string blockField(std::size_t n) { return "TXT_BLK" + padL(std::to_string(n), 2, "0"); }

}  // namespace

void MAHNUNGSPEICHERN(const Value& aMahnTxt, const std::string& cArt) {
    table::Table& t = areaTable(kLetterArea, "MAHNUNGSPEICHERN");
    const double order = caseOrder();
    const int selected = table::areas().select(kLetterArea);
    if (findKind(t, order, cArt)) {
        SATZSPERREN();
    } else {
        SATZAPPEND();
        t.put("AUFTRNR", Value(order));
        t.put("MAHN_ART", Value(cArt));
    }
    const std::size_t n = aMahnTxt.isArray() ? aMahnTxt.arrayLen() : 0;
    // Every element but the last (the kind number) is a block. The memos hold code page 850: a
    // character it lacks (a letter built from elsewhere than the dialog's templates, which fit
    // their text already) is stored as its stand-in, and said, never as a silent "?".
    std::vector<cp::Replacement> replaced;
    for (std::size_t i = 1; i < n && i <= kBlocks; ++i) {
        // An amount block that says it could not be read holds no amount: it is stored empty, so
        // that the letter's next opening reads the amounts again.
        std::string text = (*aMahnTxt.arr())[i - 1].strOr();
        if (i == kAmountBlock && statementNotRead(text)) text.clear();
        cp::FittedText block = cp::fitted(text, cp::CodePage::Cp850);
        for (const cp::Replacement& r : block.replaced)
            if (std::find(replaced.begin(), replaced.end(), r) == replaced.end()) replaced.push_back(r);
        t.put(blockField(i), Value::memo(std::move(block.text)));
    }
    t.commit();
    SATZENTSPERREN();
    table::areas().select(selected);
    if (!replaced.empty())
        gui::msgBox(cp::standInNotice("Die " + rTrim(cArt) + " zum Auftrag " + allTrim(str(order, 6)), replaced),
                    "Mahnung speichern");
}

bool MAHNUNGLESEN(Value& aMahnTxt, const std::string& cArt, int nArt) {
    table::Table& t = areaTable(kLetterArea, "MAHNUNGLESEN");
    const double order = caseOrder();
    t.seek(Value(str(order, 6)), false);
    if (!ofOrder(t, order)) {
        ArrayData empty(kBlocks + 1, Value(std::string()));
        empty[kBlocks] = Value(nArt);
        aMahnTxt = Value::array(std::move(empty));
        return false;
    }
    if (findKind(t, order, cArt)) {
        if (!aMahnTxt.isArray()) aMahnTxt = Value::arrayOf(kBlocks + 1);
        ArrayData& items = *aMahnTxt.arr();
        if (items.size() < kBlocks + 1) items.resize(kBlocks + 1);
        for (std::size_t i = 1; i <= kBlocks; ++i) items[i - 1] = Value(t.get(blockField(i)).strOr());
        items[kBlocks] = Value(nArt);
    }
    return true;
}

void registerDunningLetterRoutines() {
    routines::add("MAHNUNGSPEICHERN", [](Args& a) -> Value {
        MAHNUNGSPEICHERN(a[0], a[1].strOr());
        return Value();
    }, RoutineInfo{.minArgs = 2, .maxArgs = 2});
    routines::add("MAHNUNGLESEN", [](Args& a) -> Value {
        Value letter = a[0];
        const bool found = MAHNUNGLESEN(letter, a[1].strOr(), int(a[2].numOr(0)));
        a.set(0, letter);  // by reference: the caller's variable receives a new array
        return Value(found);
    }, RoutineInfo{.minArgs = 3, .maxArgs = 3, .resultType = 'L'});
}

}  // namespace qvrx
