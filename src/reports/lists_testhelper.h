// Fixture of the lists' tests: the text-mode print programs' fixture with the title screen's
// choice answered from a script, F10 typing "!" as the start-up binds it, and the screens the
// program showed at its waits.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/print/recording.h"
#include "forms/textmode_testhelper.h"

namespace qvrx::testing {

class ListTest : public TextModeTest {
protected:
    void SetUp() override;

    // The program-wide variables the lists read, as the settings loader declares them in a euro
    // office (the print-job state, the currency label and the names of the amount fields); the
    // menus declare them again after a list's full clear.
    static void reloadSettings();
    // The title screen's answer: 1 view, 2 print, 4 leave.
    static void choose(int item);
    // Views a list from its title screen with the selection typed, goes on at `pauses` pauses and
    // at the end of the list, and keeps the screen of each of those waits in screens_.
    void viewTyped(const std::function<void()>& list, const std::string& typed, int pauses = 0);
    // Keeps the screen (25 rows of 80 characters) as it stands when the program waits next.
    void snapshotAtWait();
    // Row r of a kept screen, without trailing blanks.
    static std::string rowOf(const std::string& screen, int r);
    static bool shows(const std::string& screen, const std::string& text) {
        return screen.find(text) != std::string::npos;
    }
    // A row as the list writes it: each text at its column over blanks, trailing blanks cut (a
    // later cell overwrites an earlier one where they overlap).
    static std::string cellsAt(const std::vector<std::pair<int, std::string>>& cells);
    // The names of the files in the data directory "C:\XOTR\".
    static std::set<std::string> dataDirectoryFiles();
    // The document operations of the recorded printer without the releases of its devices.
    std::vector<print::RecordedOp::Kind> sheetOps() const;
    // The recorded texts of the Windows printer, trailing blanks cut, in drawing order.
    std::vector<std::string> printedTexts() const;

    // A golden printout of testdata/; with QVRX_UPDATE_GOLDEN set in the environment the bytes
    // printed now are written as the golden ones first (to be read and checked by eye before they
    // are committed).
    static std::string golden(const std::string& name, const std::string& now);
    // Runs `list` with the Windows printer writing PDF files into a folder of drive C: and returns
    // the text of the one file written as pdftotext lays it out (pages separated by form feeds);
    // "" when not exactly one file was written.
    static std::string printedAsPdf(const std::function<void()>& list);
    // Prints with `printList` (which answers the title screen and types the selection, then runs the
    // list) once on the recorded Windows printer and once as a PDF file, and checks that the PDF
    // shows the recording's text: page by page and line by line, the texts of a line (one baseline)
    // in their order with runs of blanks taken as one. Returns the number of lines compared.
    std::size_t expectPdfShowsTheRecording(const std::function<void()>& printList);

    std::vector<std::string> screens_;
};

}  // namespace qvrx::testing
