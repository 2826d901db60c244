/*
 * Gathers the registration functions of the program's areas behind a single call, so that a caller
 * need not know which areas exist. Each area keeps its own list of routines behind its header;
 * here they are only called one after another, with no arguments and no result looked at. Since
 * the calls are explicit, registration happens when the caller asks for it and does not hang on
 * the order of static initialisation.
 */
#include "app/allroutines.h"

#include "billing/chequebalance.h"
#include "billing/insuranceletters.h"
#include "billing/invoiceeditor.h"
#include "billing/invoiceprint.h"
#include "billing/printfieldform.h"
#include "billing/scratchinvoice.h"
#include "billing/statementeditor.h"
#include "billing/statementlines.h"
#include "billing/statementprint.h"
#include "case/form.h"
#include "console/routines.h"
#include "data/dataservices.h"
#include "exchange/startup.h"
#include "forms/cheque.h"
#include "forms/deathnotice.h"
#include "forms/followupprint.h"
#include "forms/formadmin.h"
#include "forms/formsheets.h"
#include "forms/freetexts.h"
#include "forms/insurerletters.h"
#include "forms/officialforms.h"
#include "forms/pensionforms.h"
#include "letters/routines.h"
#include "letters/spareroutines.h"
#include "maintenance/routines.h"
#include "masterdata/routines.h"
#include "menus/menuroutines.h"
#include "orders/routines.h"
#include "output/outputroutines.h"
#include "platform/expr/routines.h"
#include "platform/term/routines.h"
#include "reports/lists.h"
#include "startup/routines.h"
#include "state/spine.h"
#include "survey/surveyroutines.h"
#include "ui/helpers.h"

namespace qvrx {

// A new area needs its call here as well as its include: without the call everything still
// compiles, and its routines are missing only when looked up by name at run time. AllRoutinesTest
// notices this for routines the menus reach, unless they are on the list of those not built. No
// flag is kept, so a second call runs every registration again; the test calls it once for its
// whole suite.
void registerAllRoutines() {
    term::registerConsoleRoutines();
    registerSpineRoutines();
    registerDataServiceRoutines();
    registerOutputRoutines();
    registerMenuRoutines();
    registerUiRoutines();
    registerMaintenanceRoutines();
    registerMasterdataRoutines();
    registerOrderRoutines();
    registerExchangeRoutines();
    registerLetterRoutines();
    registerCaseLetterRoutines();
    registerChequeBalanceRoutines();
    registerInvoiceEditorRoutines();
    registerScratchInvoiceRoutines();
    registerInsuranceLetterRoutines();
    registerStatementLineRoutines();
    registerStatementEditorRoutines();
    registerStatementPrintRoutines();
    registerInvoicePrintRoutines();
    registerPrintFieldFormRoutines();
    registerChequeRoutines();
    registerFreeTextRoutines();
    registerFollowUpPrintRoutines();
    registerConsoleProgramRoutines();
    registerSurveyRoutines();
    registerStartupRoutines();
    registerCaseRoutines();
    registerOfficialFormRoutines();
    registerFormSheetRoutines();
    registerFormAdminRoutines();
    registerInsurerLetterRoutines();
    registerListRoutines();
    registerDeathNoticeRoutines();
    registerPensionFormRoutines();
}

}  // namespace qvrx
