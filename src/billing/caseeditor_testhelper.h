// The common ground of the billing editors' fixtures: the dialog tests' drive C: and scripted
// input, the master-data and the orders' routines registered (the batch entries are among the
// editing dialogs), and the case 4711 (Anna Abel, client Bernd Abel) the editors are opened on.
#pragma once

#include "masterdata/masterdata_testhelper.h"

namespace qvrx::testing {

class CaseEditorTest : public DialogsTest {
protected:
    void SetUp() override;
    // Makes the case table with the case 4711 and opens it in work area 1.
    void makeCase();
    // Esc and the answer to "Änderungen speichern?".
    static void escAnswer(int answer);
};

}  // namespace qvrx::testing
