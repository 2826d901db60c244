// The exchange's routines as the routine registry offers them to text.
#include "exchange/conflictlog.h"
#include "exchange/merge.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/tracking.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"

namespace qvrx {

namespace {

// Turns a text-side number into a record number. A value that is no number counts as 0, a fraction
// is cut off (12.9 gives 12), and a negative is caught first because converting one to an unsigned
// type is undefined: -3 gives 0.
std::uint32_t recArg(const Args& a, std::size_t i) {
    double r = a[i].numOr(0);
    return r < 0 ? 0 : std::uint32_t(r);
}

// Anything but a string, NIL included, becomes empty text instead of raising an error.
std::string textArg(const Args& a, std::size_t i) { return a[i].isString() ? a[i].str() : std::string(); }

}  // namespace

// Each entry wraps a C++ function, converting its arguments by position; those without a result
// hand back NIL. The first two numbers in braces bound the argument count, so {3, 5, 'A'} takes
// three to five.
void registerExchangeRoutines() {
    // The packs of cases, contracts and letters keep those whose deletion may still give way.
    exchange::keepOpenDeletionsInPacks();
    routines::add("SATZGET", [](Args& a) { return SATZGET(int(a[0].numOr(0)), recArg(a, 1)); }, {2, 2, 'A'});
    routines::add(
        "SATZPUT",
        [](Args& a) {
            int area = int(a[0].numOr(0));
            Value out = SATZPUT(area, recArg(a, 1), a[2], textArg(a, 3), int(a[4].numOr(0)));
            // The callers read n4 afterwards to compare T-file records without their stamp.
            vars::set("n4", Value(exchange::trailingFieldsOfArea(area)));
            return out;
        },
        {3, 5, 'A'});
    routines::add(
        "SATZDIFF",
        [](Args& a) {
            // Picks up the n4 that SATZPUT's wrapper leaves behind, so an SATZPUT on another area
            // in between changes what is compared here. Missing or not numeric, it counts as 0.
            int n4 = 0;
            if (auto v = vars::find("n4"); v && v->isNumber()) n4 = int(v->num());
            // Starts at -1 so that a count of 0 is still reported while an unset one leaves the
            // caller's variable alone.
            int nDiff = -1;
            Value out = SATZDIFF(a[0], a[1], a[2], textArg(a, 3), n4, &nDiff);
            // Written only where the caller already has an nDiff; none is created.
            if (nDiff >= 0 && vars::exists("nDiff")) vars::set("nDiff", Value(nDiff));
            return out;
        },
        {3, 4, 'A'});
    routines::add("FELDPUT", [](Args& a) { FELDPUT(int(a[0].numOr(0)), recArg(a, 1), a[2]); return Value(); }, {3, 3, 0});
    routines::add("TRCKNG", [](Args& a) { return Value(TRCKNG(int(a[0].numOr(0)), recArg(a, 1), a[2], textArg(a, 3))); },
                  {3, 4, 'L'});
    routines::add("TTAUSBEST", [](Args& a) { return TTAUSBEST(a.size() > 0 ? a[0] : Value()); }, {0, 1, 0});
    routines::add("TTSERSAT", [](Args& a) { TTSERSAT(textArg(a, 0), textArg(a, 1)); return Value(); }, {0, 2, 0});
    routines::add("TTPRO5CS", [](Args& a) { TTPRO5CS(textArg(a, 0), textArg(a, 1)); return Value(); }, {0, 2, 0});
    routines::add("TAUFTR_AUS_FAUFTR", [](Args& a) { TAUFTR_AUS_FAUFTR(textArg(a, 0)); return Value(); }, {0, 1, 0});
    routines::add(
        "ALLFILESEXIST",
        [](Args& a) {
            // Array elements count from 1; a first argument that is no array leaves the list
            // empty.
            std::vector<std::string> files;
            if (a[0].isArray())
                for (std::size_t i = 1; i <= a[0].arrayLen(); ++i) files.push_back(a[0].at(i).strOr());
            return Value(ALLFILESEXIST(files, textArg(a, 1)));
        },
        {1, 2, 'L'});
    routines::add("TSTICKDRIVE", [](Args& a) { return TSTICKDRIVE(textArg(a, 0)); }, {1, 1, 0});
    routines::add("ZUMABHOLEN", [](Args&) { ZUMABHOLEN(); return Value(); }, {0, 0, 0});
    routines::add("KONFLIKTLISTE", [](Args&) { KONFLIKTLISTE(); return Value(); }, {0, 0, 0});
}

}  // namespace qvrx
