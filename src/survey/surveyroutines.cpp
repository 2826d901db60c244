/*
 * Publishes the survey functions under names, each through a small lambda that turns loosely typed
 * arguments into the C++ parameters. Arguments of another type fall back to neutral values (0, an
 * empty date, no parent window) in the conversions done here. KREUZDR and STATISTIKDRUCK hand back
 * a result; the others return an empty Value.
 */
#include "survey/surveyroutines.h"

#include "platform/expr/routines.h"
#include "platform/gui/part.h"
#include "survey/surveycount.h"
#include "survey/surveyeval.h"
#include "survey/surveyfilter.h"
#include "survey/surveypage.h"
#include "survey/surveyprint.h"
#include "survey/surveytrial.h"

namespace qvrx {

namespace {

// Cuts the fraction toward zero: 2.9 becomes 2.
int whole(const Value& v) { return int(v.numOr(0)); }
Date dateArg(const Value& v) { return v.isDate() ? v.date() : Date{}; }

}  // namespace

void registerSurveyRoutines() {
    // The text-mode case entry passes its snapshot, which the page does not need; a true second
    // argument opens the page of a case this workstation may not change, to be read only.
    routines::add("RADIO", [](Args& a) {
        // RADIO may be called with fewer than two arguments, so the count is tested before a[1] is
        // touched, and its type before its value.
        RADIO(a.size() > 1 && a[1].isLogical() && a[1].logical());
        return Value();
    });
    routines::add(
        "STATISTIKSDR",
        [](Args& a) {
            SurveyRecord r;
            r.nG1a = whole(a[0]);
            r.nG1b = whole(a[1]);
            r.nG2 = whole(a[2]);
            r.nG3 = whole(a[3]);
            r.nG4 = whole(a[4]);
            r.nG5 = whole(a[5]);
            r.nG6 = whole(a[6]);
            r.cSONST2a = a[7].strOr();
            r.cSONST2b = a[8].strOr();
            // a[9] is passed over here: it is no field of the record and goes to STATISTIKSDR
            // separately as text.
            r.nAnf = a[10].numOr(0);
            r.nEnd = a[11].numOr(0);
            r.dDat = dateArg(a[12]);
            STATISTIKSDR(r, a[9].strOr());
            return Value();
        },
        {0, 13, 0});
    routines::add(
        "KREUZDR",
        [](Args& a) { return Value(KREUZDR(whole(a[0]), whole(a[1]), whole(a[2]), whole(a[3]), a[4].strOr())); },
        {5, 5, 'N'});
    routines::add(
        "AUSWSEITE2",
        [](Args& a) {
            // The page gets no parent unless the third argument holds a window part.
            gui::Part* parent = a[2].isObject() ? gui::Part::fromObject(a[2].object().get()) : nullptr;
            AUSWSEITE2(a[0].strOr(), a[1].strOr(), parent, dateArg(a[3]), dateArg(a[4]));
            return Value();
        },
        {1, 5, 0});
    routines::add("RADCHECK", [](Args& a) { RADCHECK(a[0]); return Value(); }, {0, 1, 0});
    routines::add(
        "STATISTIKDRUCK", [](Args& a) { return Value(STATISTIKDRUCK(whole(a[0]), whole(a[1]))); }, {2, 2, 'L'});
    routines::add("DINGS", [](Args&) { DINGS(); return Value(); }, {0, 0, 0});
}

}  // namespace qvrx
