// Fixture of the template-engine tests: a fresh installation on a temporary drive C:, one
// funeral case with order lines and two address records, opened in work areas 1 (BEST), 3
// (AUFTR) and 5 (VERS) as the dialogs leave them; the boxes of the substitution recorded.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "data/data_testhelper.h"
#include "platform/core/value.h"
#include "platform/expr/vars.h"

namespace qvrx::testing {

class LettersTest : public DriveCTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes fields of the current case (area 1) and commits.
    static void setCase(const std::string& field, const Value& v);
    // The messages the recorded boxes name: each box of a fill names the first few and counts
    // the rest ("... und 7 weitere Meldungen").
    int messagesInBoxes() const;

    std::vector<std::string> boxes_;
};

// Fixture of the letter writers: besides the case, programs are started by a recording launcher
// (its argument vectors kept, a start refused when `refuseStarts` is set, `onStart` run for
// each), every message box is answered OK and its text kept, the workstation is office "3" with
// empty captions, the word processor "soffice", change tracking on.
class LetterWriterTest : public LettersTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file of the installation directory, its bytes.
    std::string fileBytes(const std::string& name) const;
    void writeBytes(const std::string& name, const std::string& bytes) const;
    // Sets a file's last-write time (local time).
    void setWriteTime(const std::string& name, Date day, int hour, int minute, int second) const;
    // The memo of the case in work area 1, read afresh from the table.
    static std::string memo();
    // The answers of the coming message boxes in turn (6 Yes, 7 No, 1 OK); a box without one
    // queued is answered OK.
    static void answers(std::initializer_list<int> results);
    // The programs started, each as its argument vector.
    std::vector<std::vector<std::string>> starts;
    bool refuseStarts = false;
    std::function<void(const std::vector<std::string>& argv)> onStart;
    std::vector<std::string> shown;  // texts of the message boxes
};

// Fixture of the positioned form builders: besides the case, a GUI application with a desktop
// of 1024 x 768 for the progress bar, text measured on a recording printer, CRLF, and the
// fill-in mode "PDF" declared in a private scope of the test.
class FormsTest : public LettersTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<PrivateScope> scope_;
};

// A counter that template text may step ("$(nZaehl++) ") to show how often a placeholder is
// evaluated: a private of the test, added to the templates' writable list while it lives (text
// from files writes nothing else).
class EvaluationCounter {
public:
    EvaluationCounter();
    ~EvaluationCounter();
    EvaluationCounter(const EvaluationCounter&) = delete;
    EvaluationCounter& operator=(const EvaluationCounter&) = delete;
    double count() const;
    void reset();

private:
    PrivateScope scope_;
};

// Compares HTML with the golden file testdata/forms/<name>; with QVRX_WRITE_GOLDEN=1 in the
// environment the file is written afresh instead (for review).
void expectGolden(const std::string& name, const std::string& html);

}  // namespace qvrx::testing
