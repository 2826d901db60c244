/*
 * Adds the order routines to the dialog fixture, writes the one case the editors open, and scripts
 * leaving an editor.
 */
#include "billing/caseeditor_testhelper.h"

#include "orders/routines.h"
#include "platform/gui/msgbox.h"

namespace qvrx::testing {

void CaseEditorTest::SetUp() {
    DialogsTest::SetUp();
    registerOrderRoutines();
}

void CaseEditorTest::makeCase() {
    auto best = created(xotr() / "best.dbf", "best");
    best->appendBlank();
    best->put("AUFTRNR", Value(4711));
    best->put("NAME", Value("Abel"));
    best->put("VORNAME", Value("Anna"));
    best->put("ANSP_NAME", Value("Abel"));
    best->put("ANSP_VNAME", Value("Bernd"));
    best->close();
    table::areas().select(1);
    ASSERT_TRUE(table::areas().use("C:\\XOTR\\best"));
}

// Only queues the key and the answer, so call it before the dialog that is to consume them.
void CaseEditorTest::escAnswer(int answer) {
    gui::script::key(term::gkey::Esc);
    gui::script::answerMessageBox(answer);
}

}  // namespace qvrx::testing
