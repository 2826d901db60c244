/*
 * Moves whole records between work areas and value arrays and works out what changed between two
 * such arrays. SATZGET reads a record into an array, SATZPUT writes one back, SATZDIFF compares
 * two and FELDPUT writes the resulting difference. The area number, not the table, decides whether
 * SATZPUT stamps the tracking fields, leaves them alone or copies them like other fields. Stamps
 * take their date and time from the clock unless a StampOverride is alive on the same thread. The
 * functions that take an area number select that area only while they run.
 */
#include "exchange/snapshot.h"

#include <string>

#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace exchange {

bool stampsInArea(int nArea) { return nArea == 1 || nArea == 3 || nArea == kTransferArea || nArea == kLogArea; }

int trailingFieldsOfArea(int nArea) {
    return (stampsInArea(nArea) || nArea == kPlainCopyArea) ? kTrackingFieldCount : 0;
}

// Pads first, so the result has 20 characters even when no flag is set. "x" with position 3 and
// flag "0" becomes "x 0" plus 17 blanks. SATZPUT passes position 0 for an empty flag, which leaves
// the text as it was.
std::string stampFlag(std::string_view ttflag, int position, std::string_view flag) {
    std::string f = padR(ttflag, 20);
    if (flag.empty() || position < 1 || position > 20) return f;
    return stuff(f, position, 1, left(flag, 1));
}

// The range is tested before the fraction is cut off: 20.5 is refused, while 1.9 gives position 1.
int systemPosition(std::string_view cSystem) {
    double pos = val(cSystem).value;
    if (pos < 1 || pos > 20) {
        ErrorInfo e;
        e.description = "Ungültige Systemnummer \"" + std::string(cSystem) + "\" für die Übertragungsdaten";
        e.operation = "SATZPUT";
        e.genCode = gen::Arg;
        throwError(e);
    }
    return int(pos);
}

std::string currentSystem() { return settings().cSystem.getOr(std::string()); }
int currentSystemNumber() { return int(val(currentSystem()).value); }

namespace {
struct OverrideState {
    bool on = false;
    std::string date, time;
};
OverrideState& stampOverride() {
    // One state per thread: an override affects only the SATZPUT calls of the thread that created
    // it.
    thread_local OverrideState s;
    return s;
}
}  // namespace

StampOverride::StampOverride(std::string dtosDate, std::string time) {
    OverrideState& s = stampOverride();
    // The state in force is saved before it is replaced, so overrides can be nested. They have to
    // end in reverse order of creation, or an outer one would bring back the wrong stamp.
    hadPrevious_ = s.on;
    previousDate_ = s.date;
    previousTime_ = s.time;
    s = {true, std::move(dtosDate), std::move(time)};
}

StampOverride::~StampOverride() { stampOverride() = {hadPrevious_, previousDate_, previousTime_}; }

}  // namespace exchange

namespace {

// op goes into the error as its operation, so the message names the function that was called
// rather than this helper.
table::Table& tableIn(int nArea, const char* op) {
    table::Table* t = table::areas().table(nArea);
    if (!t) {
        ErrorInfo e;
        e.description = "Arbeitsbereich " + std::to_string(nArea) + " ist nicht belegt";
        e.operation = op;
        e.subsystem = "DBFNTX";
        e.genCode = gen::NoTable;
        throwError(e);
    }
    return *t;
}

// Restores the selected work area when it goes out of scope.
struct SelectBack {
    int previous;
    explicit SelectBack(int area) : previous(table::areas().select(area)) {}
    // Runs on an exception too, so a failing put does not leave the caller in another work area.
    ~SelectBack() { table::areas().select(previous); }
};

// Treats a value that is no array, or an index outside it, as NIL. The static nil keeps the
// returned reference valid after the call.
const Value& element(const Value& arr, int n) {
    static const Value nil;
    if (!arr.isArray() || n < 1 || std::size_t(n) > arr.arrayLen()) return nil;
    return arr.at(std::size_t(n));
}

void checkTrackingFields(const table::Table& t, int nArea, int nSkip) {
    static const char* names[] = {"TTDATUM", "TTZEIT", "TTUSER", "TTFLAG"};
    // With 30 fields and nSkip 3 this gives 24: fields 24 to 27 must be the tracking fields and 28
    // to 30 are the skipped ones. A table with too few fields gives a value below 1, and the loop
    // then reads no field.
    int first = t.fieldCount() - nSkip - exchange::kTrackingFieldCount + 1;
    bool ok = first >= 1;
    for (int i = 0; ok && i < 4; ++i) ok = upper(t.field(first + i).name) == names[i];
    if (!ok) {
        ErrorInfo e;
        e.description = "Die Tabelle in Arbeitsbereich " + std::to_string(nArea) +
                        " hat keine Übertragungsfelder an der erwarteten Stelle";
        e.operation = "SATZPUT";
        e.subsystem = "DBFNTX";
        e.genCode = gen::DataType;
        e.filename = t.path().string();
        throwError(e);
    }
}

}  // namespace

Value SATZGET(int nArea, std::uint32_t nRec) {
    RoutineFrame frame("SATZGET");
    table::Table& t = tableIn(nArea, "SATZGET");
    SelectBack back(nArea);
    t.goTo(nRec);
    ArrayData out;
    out.reserve(std::size_t(t.fieldCount()));
    for (int i = 1; i <= t.fieldCount(); ++i) out.push_back(t.get(i));
    return Value::array(std::move(out));
}

Value SATZPUT(int nArea, std::uint32_t nRec, const Value& aValues, std::string_view cFlag, int nSkip) {
    RoutineFrame frame("SATZPUT");
    table::Table& t = tableIn(nArea, "SATZPUT");
    SelectBack back(nArea);
    if (nSkip < 0) nSkip = 0;
    const int n4 = exchange::trailingFieldsOfArea(nArea);
    if (exchange::stampsInArea(nArea)) {
        // The table and the system position are both checked before the first put, so a refusal
        // leaves the record unchanged.
        checkTrackingFields(t, nArea, nSkip);
        std::string system = exchange::currentSystem();
        std::string flag(cFlag);
        // The system number is checked only when there is a flag to place; an empty flag passes
        // with any number.
        int pos = flag.empty() ? 0 : exchange::systemPosition(system);
        t.goTo(nRec);
        int first = t.fieldCount() - nSkip - exchange::kTrackingFieldCount + 1;
        const auto& fixed = exchange::stampOverride();
        t.put(first, Value(fixed.on ? dateFromDtos(fixed.date) : clock::today()));
        t.put(first + 1, Value(fixed.on ? fixed.time : timeString()));
        t.put(first + 2, Value(system));
        // Builds on the TTFLAG already in the record, so the characters at the other systems'
        // positions survive.
        t.put(first + 3, Value(exchange::stampFlag(t.get(first + 3).strOr(), pos, flag)));
    } else {
        t.goTo(nRec);
    }
    const int last = t.fieldCount() - n4 - nSkip;
    for (int n = 1; n <= last; ++n) {
        const Value& v = element(aValues, n);
        // An array shorter than the record reads as NIL past its end, so it empties the remaining
        // N, C and D fields as well.
        if (v.isNil()) {
            char type = t.field(n).type;
            if (type == 'N' || type == 'C' || type == 'D') t.put(n, emptyValueOf(type));
        } else {
            t.put(n, v);
        }
    }
    return aValues;
}

Value SATZDIFF(const Value& xKind, const Value& aOld, const Value& aNew, std::string_view cKind, int n4,
               int* nDiff) {
    RoutineFrame frame("SATZDIFF");
    table::Table& t = tableIn(table::areas().selected(), "SATZDIFF");
    const int count = t.fieldCount();
    ArrayData out(std::size_t(count > 0 ? count : 0));
    for (int n = 1; n <= count - n4; ++n) {
        const Value& o = element(aOld, n);
        const Value& v = element(aNew, n);
        if (!o.identical(v)) {
            out[std::size_t(n - 1)] = v;
            // Overwritten at each difference, so the last one stays. The key copies below do not
            // touch it.
            if (nDiff) *nDiff = n;
        }
    }
    const std::string kind = upper(cKind);
    auto isKind = [&](int k) {
        return (xKind.isNumber() && xKind.num() == k) || (xKind.isString() && allTrim(xKind.str()) == std::to_string(k));
    };
    auto copyKey = [&](int n) {
        if (n > count) return;
        out[std::size_t(n - 1)] = element(aNew, n);
        // Changes the caller's old array in place, but only where it already has the element; a
        // shorter array is not extended.
        if (aOld.isArray() && std::size_t(n) <= aOld.arrayLen()) aOld.at(std::size_t(n)) = element(aNew, n);
    };
    // Key copies have to follow the comparison: they make old and new equal in these elements,
    // which would hide a changed key.
    copyKey(1);
    if (isKind(2) || kind == "2" || kind == "VV") copyKey(23);
    if ((isKind(3) && kind == "TT") || kind == "AUFTR") {
        copyKey(14);
        copyKey(2);
        copyKey(3);
    }
    return Value::array(std::move(out));
}

void FELDPUT(int nArea, std::uint32_t nRec, const Value& aDiff) {
    RoutineFrame frame("FELDPUT");
    table::Table& t = tableIn(nArea, "FELDPUT");
    SelectBack back(nArea);
    // The record pointer moves even when aDiff turns out to be no array and nothing is written.
    t.goTo(nRec);
    if (!aDiff.isArray()) return;
    const int last = std::min<int>(t.fieldCount(), int(aDiff.arrayLen()));
    for (int n = 1; n <= last; ++n) {
        const Value& v = aDiff.at(std::size_t(n));
        if (!v.isNil()) t.put(n, v);
    }
}

int differingFields(const Value& aOld, const Value& aNew, int count) {
    int d = 0;
    for (int n = 1; n <= count; ++n)
        if (!element(aOld, n).identical(element(aNew, n))) ++d;
    return d;
}

}  // namespace qvrx
