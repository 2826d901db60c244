#include "app/allroutines.h"

#include "billing/chequebalance.h"
#include "billing/insuranceletters.h"
#include "billing/invoiceeditor.h"
#include "billing/statementeditor.h"
#include "billing/statementprint.h"
#include "billing/statementlines.h"
#include "billing/invoiceprint.h"
#include "billing/printfieldform.h"
#include "billing/scratchinvoice.h"
#include "case/form.h"
#include "console/routines.h"
#include "data/dataservices.h"
#include "dialogs/routines.h"
#include "exchange/startup.h"
#include "letters/routines.h"
#include "letters/spareroutines.h"
#include "maintenance/routines.h"
#include "menus/menuroutines.h"
#include "output/outputroutines.h"
#include "platform/expr/routines.h"
#include "platform/term/routines.h"
#include "reports/cheque.h"
#include "reports/followupprint.h"
#include "reports/formadmin.h"
#include "reports/deathnotice.h"
#include "reports/formsheets.h"
#include "reports/freetexts.h"
#include "reports/insurerletters.h"
#include "reports/lists.h"
#include "reports/officialforms.h"
#include "reports/pensionforms.h"
#include "reports/surveyroutines.h"
#include "startup/routines.h"
#include "state/spine.h"
#include "ui/helpers.h"

namespace qvrx {

void registerAllRoutines() {
    term::registerConsoleRoutines();
    registerSpineRoutines();
    registerDataServiceRoutines();
    registerOutputRoutines();
    registerMenuRoutines();
    registerUiRoutines();
    registerMaintenanceRoutines();
    registerDialogRoutines();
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
