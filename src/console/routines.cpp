/*
 * Makes the text-mode programs callable by name, through one function that runs the registration
 * of each console module in turn; it keeps no state of its own.
 */
#include "console/routines.h"

#include "console/addresses.h"
#include "console/articles.h"
#include "console/calendar.h"
#include "console/cashbook.h"
#include "console/casedisplay.h"
#include "console/casedrivers.h"
#include "console/consolelines.h"
#include "console/contractlist.h"
#include "console/contracttransfer.h"
#include "console/datedrivers.h"
#include "console/followup.h"
#include "console/insuranceletters.h"
#include "console/invoiceseries.h"
#include "console/lettertexts.h"
#include "console/multirecord.h"
#include "console/overviewdrivers.h"
#include "console/orderlines.h"
#include "console/protocol.h"
#include "console/stockreceipts.h"
#include "console/texteditors.h"
#include "console/yearstart.h"

namespace qvrx {

// Each console module included above has its call here. A new module needs both, or its routines
// stay unknown and a call by name ends in the registry's error. Repeating this function is
// harmless only as long as each registration it calls can be repeated too.
void registerConsoleProgramRoutines() {
    registerMaintenanceProtocolRoutines();
    registerArticleMaintenanceRoutines();
    registerAddressMaintenanceRoutines();
    registerOverviewDriverRoutines();
    registerMultiRecordDriverRoutines();
    registerStockReceiptRoutines();
    registerInvoiceSeriesRoutines();
    registerYearStartRoutines();
    registerDateDriverRoutines();
    registerCalendarRoutines();
    registerCashBookRoutines();
    registerContractListRoutines();
    registerContractTransferRoutines();
    registerLetterTextRoutines();
    registerFollowUpPageRoutines();
    registerCaseMaintenanceRoutines();
    registerCaseDisplayRoutines();
    registerConsoleLineRoutines();
    registerOrderLineRoutines();
    registerTextEditorRoutines();
    registerConsoleInsuranceLetterRoutines();
}

}  // namespace qvrx
