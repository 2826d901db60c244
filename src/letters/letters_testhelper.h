// Fixture of the template-engine tests: a fresh installation on a temporary drive C:, one
// funeral case with order lines and two address records, opened in work areas 1 (BEST), 3
// (AUFTR) and 5 (VERS) as the dialogs leave them; the boxes of the substitution recorded.
#pragma once

#include <string>
#include <vector>

#include "data/data_testhelper.h"
#include "platform/core/value.h"

namespace qvrx::testing {

class LettersTest : public DriveCTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes fields of the current case (area 1) and commits.
    static void setCase(const std::string& field, const Value& v);

    std::vector<std::string> boxes_;
};

// Compares HTML with the golden file testdata/forms/<name>; with QVRX_WRITE_GOLDEN=1 in the
// environment the file is written afresh instead (for review).
void expectGolden(const std::string& name, const std::string& html);

}  // namespace qvrx::testing
