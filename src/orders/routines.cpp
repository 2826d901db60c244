/*
 * Makes the batch entries and the other order dialogs callable by name. Each entry pairs a name
 * with a small adapter that takes its values out of the argument list, calls the C++ function and
 * wraps the result in a Value. The batch entries are listed here; the remaining areas bring their
 * own tables through the register functions called at the end.
 */
#include "orders/routines.h"

#include "masterdata/browsedialog.h"
#include "orders/accountstatement.h"
#include "orders/batchinvoices.h"
#include "orders/batchpayments.h"
#include "orders/dunningblocks.h"
#include "orders/dunningdialog.h"
#include "orders/dunningletters.h"
#include "orders/dunningprint.h"
#include "orders/notehistory.h"
#include "orders/ordercontrol.h"
#include "platform/expr/routines.h"

namespace qvrx {

void registerOrderRoutines() {
    // The one argument may be left out; the adapters turn it into the owner through ownerArgument.
    const RoutineInfo dialog{.maxArgs = 1, .resultType = 'L'};
    const RoutineInfo callback{.minArgs = 1, .maxArgs = 1, .resultType = 'N'};

    routines::add("STAPELEINGABE", [](Args& a) -> Value { return Value(STAPELEINGABE(ownerArgument(a[0]))); }, dialog);
    // Registered with one argument like its neighbours, though the adapter does not read it.
    routines::add("STAPEINFG", [](Args&) -> Value { return Value(STAPEINFG()); }, callback);
    routines::add("STAPENTF", [](Args& a) -> Value { return Value(STAPENTF(a[0])); }, callback);
    routines::add("STAPAEND", [](Args& a) -> Value { return Value(STAPAEND(a[0])); }, callback);
    const RoutineInfo picker{.minArgs = 1, .maxArgs = 2, .resultType = 'N'};
    routines::add("STAPARTSUCH", [](Args& a) -> Value { return Value(STAPARTSUCH(a[0].strOr(), ownerArgument(a[1]))); }, picker);
    routines::add("STAPAUFSUCH", [](Args& a) -> Value { return Value(STAPAUFSUCH(a[0].strOr(), ownerArgument(a[1]))); }, picker);
    // Gives no result of its own, so the adapter hands back an empty Value.
    routines::add("STAPBUCHPRUEF", [](Args&) -> Value {
        STAPBUCHPRUEF();
        return Value();
    }, RoutineInfo{.maxArgs = 0});
    routines::add("STAPELVEINGABE", [](Args& a) -> Value { return Value(STAPELVEINGABE(ownerArgument(a[0]))); }, dialog);
    routines::add("STAPVEINFG", [](Args&) -> Value { return Value(STAPVEINFG()); }, callback);
    routines::add("STAPVENTF", [](Args& a) -> Value { return Value(STAPVENTF(a[0])); }, callback);
    routines::add("STAPVAEND", [](Args& a) -> Value { return Value(STAPVAEND(a[0])); }, callback);
    // The third argument counts as 1 when it holds no number.
    routines::add("STAPVERSSUCH", [](Args& a) -> Value {
        return Value(STAPVERSSUCH(a[0].strOr(), ownerArgument(a[1]), int(a[2].numOr(1))));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 3, .resultType = 'N'});

    registerAccountStatementRoutines();
    registerDunningBlockRoutines();
    registerDunningLetterRoutines();
    registerDunningDialogRoutines();
    registerDunningPrintRoutines();
    registerOrderControlRoutines();
    registerNoteHistoryRoutines();
}

}  // namespace qvrx
