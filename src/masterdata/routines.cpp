#include "dialogs/routines.h"

#include "dialogs/accountstatement.h"
#include "dialogs/addresses.h"
#include "dialogs/addressletters.h"
#include "dialogs/addresstracking.h"
#include "dialogs/appointments.h"
#include "dialogs/articles.h"
#include "dialogs/batchinvoices.h"
#include "dialogs/batchpayments.h"
#include "dialogs/browsedialog.h"
#include "dialogs/dunningblocks.h"
#include "dialogs/dunningdialog.h"
#include "dialogs/dunningletters.h"
#include "dialogs/dunningprint.h"
#include "dialogs/notehistory.h"
#include "dialogs/ordercontrol.h"
#include "dialogs/series.h"
#include "platform/expr/routines.h"

namespace qvrx {

void registerDialogRoutines() {
    auto zero = [](Args&) -> Value { return Value(0); };
    auto askDelete = [](Args& a) -> Value { return Value(deleteQuestion(a[0])); };
    const RoutineInfo dialog{.maxArgs = 1, .resultType = 'L'};
    const RoutineInfo callback{.minArgs = 1, .maxArgs = 1, .resultType = 'N'};
    const RoutineInfo search{.minArgs = 1, .maxArgs = 2, .resultType = 'N'};

    routines::add("ARTIKELEINGABE", [](Args& a) -> Value { return Value(ARTIKELEINGABE(ownerArgument(a[0]))); }, dialog);
    routines::add("ARTSUCH", [](Args& a) -> Value { return Value(ARTSUCH(a[0].strOr())); }, search);
    routines::add("ARTEINFG", zero, callback);
    routines::add("ARTAEND", zero, callback);
    routines::add("ARTENTF", askDelete, callback);

    routines::add("TERMINEINGABE", [](Args& a) -> Value { return Value(TERMINEINGABE(ownerArgument(a[0]))); }, dialog);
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
    routines::add("ADRESSSUCH", [](Args& a) -> Value {
        return Value(ADRESSSUCH(a[0].strOr(), ownerArgument(a[1]), a[2].strOr()));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 3, .resultType = 'N'});
    routines::add("ADRESSEINFG", [](Args& a) -> Value { return Value(ADRESSEINFG(a[0])); }, callback);
    routines::add("ADRESSAEND", [](Args& a) -> Value { return Value(ADRESSAEND(a[0])); }, callback);
    routines::add("ADRESSENTF", [](Args& a) -> Value { return Value(ADRESSENTF(a[0])); }, callback);
    routines::add("ADRESSBRIEF", [](Args& a) -> Value { return ADRESSBRIEF(a[0]); }, RoutineInfo{.maxArgs = 5});
    routines::add("ADRESSKUVERTDRUCK", [](Args& a) -> Value {
        ADRESSKUVERTDRUCK(a[0]);
        return Value();
    }, RoutineInfo{.maxArgs = 1});
    const RoutineInfo fourLines{.maxArgs = 4, .resultType = 'L'};
    routines::add("ADRESSBRIEF_ALT", [](Args& a) -> Value { return Value(ADRESSBRIEF_ALT(a[0], a[1], a[2], a[3])); }, fourLines);
    routines::add("ADRESSKUVERT", [](Args& a) -> Value { return Value(ADRESSKUVERT(a[0], a[1], a[2], a[3])); }, fourLines);

    routines::add("STAPELEINGABE", [](Args& a) -> Value { return Value(STAPELEINGABE(ownerArgument(a[0]))); }, dialog);
    routines::add("STAPEINFG", [](Args&) -> Value { return Value(STAPEINFG()); }, callback);
    routines::add("STAPENTF", [](Args& a) -> Value { return Value(STAPENTF(a[0])); }, callback);
    routines::add("STAPAEND", [](Args& a) -> Value { return Value(STAPAEND(a[0])); }, callback);
    const RoutineInfo picker{.minArgs = 1, .maxArgs = 2, .resultType = 'N'};
    routines::add("STAPARTSUCH", [](Args& a) -> Value { return Value(STAPARTSUCH(a[0].strOr(), ownerArgument(a[1]))); }, picker);
    routines::add("STAPAUFSUCH", [](Args& a) -> Value { return Value(STAPAUFSUCH(a[0].strOr(), ownerArgument(a[1]))); }, picker);
    routines::add("STAPBUCHPRUEF", [](Args&) -> Value {
        STAPBUCHPRUEF();
        return Value();
    }, RoutineInfo{.maxArgs = 0});
    routines::add("STAPELVEINGABE", [](Args& a) -> Value { return Value(STAPELVEINGABE(ownerArgument(a[0]))); }, dialog);
    routines::add("STAPVEINFG", [](Args&) -> Value { return Value(STAPVEINFG()); }, callback);
    routines::add("STAPVENTF", [](Args& a) -> Value { return Value(STAPVENTF(a[0])); }, callback);
    routines::add("STAPVAEND", [](Args& a) -> Value { return Value(STAPVAEND(a[0])); }, callback);
    routines::add("STAPVERSSUCH", [](Args& a) -> Value {
        return Value(STAPVERSSUCH(a[0].strOr(), ownerArgument(a[1]), int(a[2].numOr(1))));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 3, .resultType = 'N'});

    routines::add("SERIENDRUCK", [](Args&) -> Value { return Value(SERIENDRUCK()); }, RoutineInfo{.maxArgs = 1, .resultType = 'L'});

    registerAccountStatementRoutines();
    registerDunningBlockRoutines();
    registerDunningLetterRoutines();
    registerDunningDialogRoutines();
    registerDunningPrintRoutines();
    registerOrderControlRoutines();
    registerNoteHistoryRoutines();
}

}  // namespace qvrx
