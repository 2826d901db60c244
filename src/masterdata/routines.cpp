/*
 * Makes the master-data functions callable by name through the routine table. Small lambdas unpack
 * the argument list, call the C++ function and hand back a Value, while a RoutineInfo states the
 * permitted argument counts and the result type. Registration has to come before the first call by
 * name; the dialog tests do it in SetUp, so the same names are added again for every test in a
 * process.
 */
#include "masterdata/routines.h"

#include "masterdata/addresses.h"
#include "masterdata/addressletters.h"
#include "masterdata/addresstracking.h"
#include "masterdata/appointments.h"
#include "masterdata/articles.h"
#include "masterdata/browsedialog.h"
#include "masterdata/series.h"
#include "platform/expr/routines.h"

namespace qvrx {

void registerMasterdataRoutines() {
    // Serves callbacks that have nothing to do here: the name must still resolve, so the call is
    // accepted and answered with 0, the record being ignored.
    auto zero = [](Args&) -> Value { return Value(0); };
    auto askDelete = [](Args& a) -> Value { return Value(deleteQuestion(a[0])); };
    const RoutineInfo dialog{.maxArgs = 1, .resultType = 'L'};
    const RoutineInfo callback{.minArgs = 1, .maxArgs = 1, .resultType = 'N'};
    const RoutineInfo search{.minArgs = 1, .maxArgs = 2, .resultType = 'N'};

    registerArticleRoutines();

    routines::add("TERMINEINGABE", [](Args& a) -> Value { return Value(TERMINEINGABE(ownerArgument(a[0]))); }, dialog);
    // The shared search signature admits a second argument, but only the first is used here.
    routines::add("TERMSUCH", [](Args& a) -> Value { return Value(TERMSUCH(a[0].strOr())); }, search);
    routines::add("TERMEINFG", zero, callback);
    routines::add("TERMAEND", zero, callback);
    routines::add("TERMENTF", askDelete, callback);

    routines::add("SERIENEINGABE", [](Args& a) -> Value { return Value(SERIENEINGABE(ownerArgument(a[0]))); }, dialog);
    routines::add("SERIEEINFG", zero, callback);
    routines::add("SERIEAEND", [](Args& a) -> Value {
        Value values = a[0];  // the same array: what the routine fills, the editor stores
        return Value(SERIEAEND(values));
    }, callback);
    routines::add("SERIEENTF", [](Args& a) -> Value { return Value(SERIEENTF(a[0])); }, callback);
    routines::add("SERIESUCH", [](Args& a) -> Value { return Value(SERIESUCH(a[0].strOr(), ownerArgument(a[1]))); }, search);
    routines::add("ADRESSEINGABE", [](Args& a) -> Value { return Value(ADRESSEINGABE(ownerArgument(a[0]))); }, dialog);
    // Takes a third text argument, so it carries its own RoutineInfo instead of the two-argument
    // search one.
    routines::add("ADRESSSUCH", [](Args& a) -> Value {
        return Value(ADRESSSUCH(a[0].strOr(), ownerArgument(a[1]), a[2].strOr()));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 3, .resultType = 'N'});
    routines::add("ADRESSEINFG", [](Args& a) -> Value { return Value(ADRESSEINFG(a[0])); }, callback);
    routines::add("ADRESSAEND", [](Args& a) -> Value { return Value(ADRESSAEND(a[0])); }, callback);
    routines::add("ADRESSENTF", [](Args& a) -> Value { return Value(ADRESSENTF(a[0])); }, callback);
    // The result is passed on unwrapped and no result type is declared. Up to five arguments are
    // accepted, of which only the first is read.
    routines::add("ADRESSBRIEF", [](Args& a) -> Value { return ADRESSBRIEF(a[0]); }, RoutineInfo{.maxArgs = 5});
    // The function's result is not used, so an empty Value is returned to satisfy the lambda's
    // signature.
    routines::add("ADRESSKUVERTDRUCK", [](Args& a) -> Value {
        ADRESSKUVERTDRUCK(a[0]);
        return Value();
    }, RoutineInfo{.maxArgs = 1});
    const RoutineInfo fourLines{.maxArgs = 4, .resultType = 'L'};
    routines::add("ADRESSBRIEF_ALT", [](Args& a) -> Value { return Value(ADRESSBRIEF_ALT(a[0], a[1], a[2], a[3])); }, fourLines);
    routines::add("ADRESSKUVERT", [](Args& a) -> Value { return Value(ADRESSKUVERT(a[0], a[1], a[2], a[3])); }, fourLines);

    // One argument is tolerated and ignored, so a caller may pass one as it does for the dialogs.
    routines::add("SERIENDRUCK", [](Args&) -> Value { return Value(SERIENDRUCK()); }, RoutineInfo{.maxArgs = 1, .resultType = 'L'});
}

}  // namespace qvrx
