// Shared fixture of the insurance-letter tests: the dialog tests' drive C: and scripted input, the
// case 4711 (Anna Abel, client Bernd Abel) in work area 1, the letters VV with their order index
// in area 2, the address directory VERS (AOK and KNAPP health funds, ALLI an insurer, the blank
// address LEER) in area 5, EUR leading; the routines registered.
#pragma once

#include <string>
#include <vector>

#include "billing/caseeditor_testhelper.h"

namespace qvrx::testing {

class InsuranceTest : public CaseEditorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The currency names of the leading currency ("D" or "E"), the letters' included.
    static void currency(const char* dmeu);

    struct Letter {
        double order;
        const char* bb;
        const char* verskz = "AOK";
        const char* name1 = "AOK Rheinland";
        double paidEur = 0;
    };
    // Replaces the letters (vv, index xvvauf) and opens them in work area 2.
    void makeLetters(const std::vector<Letter>& rows);
    std::filesystem::path lettersFile() const { return xotr() / "vv.dbf"; }

    // A work copy of VV with n blank rows in work area 12, without the editor window, and the
    // editor's variables declared: for the line routines and the picker on their own.
    void bareCopy(int n);
    std::unique_ptr<PrivateScope> scope;

    // The rows of the work copy in record order as "bb|verskz|name1" (trailing blanks removed).
    static std::vector<std::string> copyRows();
    // Opens the editor for order 4711 (what it returns).
    static bool openEditor(const std::string& order = "  4711");
    // Whether a work copy "ver2..." is left in the data directory.
    bool workCopyLeft() const;
    // Whether another process can lock record rec of the letters now.
    bool lockableElsewhere(std::uint32_t rec) const;
};

}  // namespace qvrx::testing
