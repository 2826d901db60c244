/*
 * Finds the records of one order in the letters table, numbers a new letter among them and locks
 * them as a group. The functions rest on walkOrder(), which collects record numbers while
 * ClaimsShown keeps deleted records visible; the records are then visited by number, so moving
 * about cannot disturb the walk. The table's position is shared with the caller and is put back
 * after each walk. claimLetterNumber() writes and commits first and compares afterwards, going
 * round until no earlier record has its number.
 */
#include "data/letterclaims.h"

#include <algorithm>

#include "data/ordernumber.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"

namespace qvrx::data {

namespace {

// Deleted records visible while it lives: a claim is a record marked deleted.
struct ClaimsShown {
    const table::SeeUnderway asWritten;  // a claim made in a step under way elsewhere counts
    // The setting is not tied to one table, so the destructor puts the earlier value back on every
    // way out, a thrown error included.
    bool before = table::sets::deletedHidden();
    ClaimsShown() { table::sets::setDeletedHidden(false); }
    ~ClaimsShown() { table::sets::setDeletedHidden(before); }
    ClaimsShown(const ClaimsShown&) = delete;
    ClaimsShown& operator=(const ClaimsShown&) = delete;
};

// Whether the controlling index keeps an order's letters together, the order number first.
bool orderIndexLeads(const table::Table& t) {
    // The walk seeks an order's first record and goes forward from it, which needs an ascending
    // index.
    if (t.order() == 0 || t.orderDescending()) return false;
    std::string key;
    // Case and blanks do not count: "str(auftrnr,6,0) + StrZero(Val(bb),2,0)" becomes
    // "STR(AUFTRNR,6,0)+STRZERO(VAL(BB),2,0)" and passes, as just the beginning is compared.
    for (const char c : upper(t.orderKey()))
        if (c != ' ') key += c;
    return key.rfind("STR(AUFTRNR,6,0)", 0) == 0 || key.rfind("STR(AUFTRNR,6)", 0) == 0 ||
           key.rfind("STRZERO(AUFTRNR,6", 0) == 0;
}

int letterNumber(table::Table& vv) { return int(val(vv.get("BB").strOr()).value); }

// The records of the order as they stand now; the caller shows the deleted ones.
std::vector<std::uint32_t> walkOrder(table::Table& vv, double order) {
    std::vector<std::uint32_t> recs;
    // The key has six places, so a number outside 0 to 999999 cannot be sought and takes the full
    // read below.
    if (orderIndexLeads(vv) && order >= 0 && order <= 999999) {
        // The index keeps the order's records together, so the first one with another number ends
        // the walk. An order without letters ends it at once.
        for (vv.seek(Value(orderIndexKey(order, zeroFilledOrderIndex(vv))), false);
             !vv.eof() && vv.get("AUFTRNR").numOr(-1) == order; vv.skip())
            recs.push_back(vv.recNo());
    } else {
        for (vv.goTop(); !vv.eof(); vv.skip())
            if (vv.get("AUFTRNR").numOr(-1) == order) recs.push_back(vv.recNo());
    }
    return recs;
}

}  // namespace

std::vector<std::uint32_t> lettersOfOrder(table::Table& vv, double order) {
    const std::uint32_t at = vv.recNo();
    ClaimsShown shown;
    std::vector<std::uint32_t> recs = walkOrder(vv, order);
    vv.goTo(at);
    return recs;
}

int claimLetterNumber(table::Table& vv, double order, int first) {
    const std::uint32_t own = vv.recNo();
    int number = first;
    for (;;) {
        // Tested before the write, because BB holds two digits.
        if (number > 99) {
            vv.goTo(own);
            return 0;
        }
        vv.put("AUFTRNR", Value(order));
        vv.put("BB", Value(strZero(number, 2)));
        // Must come before the walk: of two workstations claiming the same number, the one that
        // looks last then finds the other's claim.
        vv.commit();
        // The order's letters as they stand now, the claims of other workstations included.
        int highest = 0;
        bool taken = false;
        {
            ClaimsShown shown;
            for (const std::uint32_t rec : walkOrder(vv, order)) {
                if (rec == own) continue;
                vv.goTo(rec);
                const int other = letterNumber(vv);
                highest = std::max(highest, other);
                if (other == number && rec < own) taken = true;
            }
        }
        vv.goTo(own);
        if (!taken) return number;
        // Example: letters 1, 2 and 5 and a claim on 3 stand in records 1, 3, 5 and 4. Record 6
        // tries 3, finds it in the earlier record 4, and goes on with 5 + 1 = 6, which the next
        // round finds free.
        number = std::max(highest, number) + 1;
    }
}

bool letterNumberTaken(table::Table& vv, double order, int number, std::uint32_t own) {
    const std::uint32_t at = vv.recNo();
    bool taken = false;
    {
        ClaimsShown shown;
        for (const std::uint32_t rec : walkOrder(vv, order)) {
            if (rec == own) continue;
            vv.goTo(rec);
            // A claim on 3 in record 4 takes the number from record 6, but not from record 1,
            // which was appended earlier.
            if (letterNumber(vv) == number && (!vv.deleted() || rec < own)) taken = true;
        }
    }
    vv.goTo(at);
    return taken;
}

int highestLetterNumber(table::Table& vv, double order) {
    const std::uint32_t at = vv.recNo();
    int highest = 0;
    {
        ClaimsShown shown;
        for (const std::uint32_t rec : walkOrder(vv, order)) {
            vv.goTo(rec);
            highest = std::max(highest, letterNumber(vv));
        }
    }
    vv.goTo(at);
    return highest;
}

bool lockLettersOfOrder(table::Table& vv, double order, std::vector<std::uint32_t>& locked) {
    std::vector<std::uint32_t> mine;
    for (const std::uint32_t rec : lettersOfOrder(vv, order)) {
        // A lock the handle already had is not noted in `mine`, so a refusal further on does not
        // release it.
        if (vv.isLocked(rec)) continue;
        if (!vv.addLock(rec)) {
            for (const std::uint32_t r : mine) vv.unlock(r);
            return false;
        }
        mine.push_back(rec);
    }
    // Reached only when every record is held; after a refusal `locked` is as the caller passed it.
    locked.insert(locked.end(), mine.begin(), mine.end());
    return true;
}

}  // namespace qvrx::data
