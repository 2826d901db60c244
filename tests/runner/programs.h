// External programs in a scenario run: every program the program starts by role (office suite,
// PDF viewer, text editor, mail client, opener) is recorded instead of started. Where the office
// suite would write a converted file (a PDF or PNG into the output folder), the recording writes
// a small valid file of that kind, so the program goes on as it would.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvrx::scenario {

// One program started, by its role key ("office-pdf", ...) and arguments (without the program).
struct Launch {
    std::string role;
    std::vector<std::string> args;
};

class ProgramRecorder {
public:
    // Points every role at a program named after the role and installs the recording launcher
    // (after the program configuration has been loaded). One recorder per process.
    void install();

    std::vector<Launch> launches() const;
    // Checks that a program of `role` was started with an argument containing `text` (`negate`:
    // that none was; an empty text with `negate`: no program of the role at all). With `reads`,
    // the document of the last such start (its last argument) is also read as the office suite
    // reads it (officeSuiteText) and must hold that text. Returns the reason when the check fails.
    std::optional<std::string> check(const std::string& role, const std::string& text, bool negate,
                                     const std::string& reads = {}) const;
    // Writes one line per start into the file; nothing when none was started.
    void writeList(const std::filesystem::path& file) const;

private:
    mutable std::mutex mu_;
    std::vector<Launch> launches_;
    // What the suite read of a document, by its path, as long as the document is unchanged
    // (several checks of one letter start the suite once).
    struct Read {
        std::filesystem::file_time_type written;
        std::uintmax_t size = 0;
        std::string text;
    };
    mutable std::map<std::string, Read> reads_;
};

// A document's text as the real office suite reads it: converted headless into UTF-8 text
// ("soffice", or QVRX_OFFICE; an HTML document imported into the word processor, as the program's
// office roles do), with a profile of its own in a temporary folder. nullopt, with the reason in
// `why`, when the suite cannot be started or writes no text.
std::optional<std::string> officeSuiteText(const std::filesystem::path& document, std::string& why);

// The smallest well-formed PDF: one empty A4 page with a correct cross-reference table.
std::string placeholderPdf();

}  // namespace qvrx::scenario
