// The few ways the exchange talks to the user, gathered in one replaceable set.
//
// The exchange runs inside the case form (GUI boxes), in the text-mode start-up (alert boxes and
// positioned lines on the console) and in menu 7. Every question and notice goes through
// exchangeUi(); the defaults use the platform's message boxes and console, tests install their
// own answers with ExchangeUiScope.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvrx::exchange {

struct ExchangeUi {
    // A notice with one OK button (busy transfer table, inconsistency messages).
    std::function<void(const std::string& text)> notice;
    // OK/Cancel box; true for OK.
    std::function<bool(const std::string& title, const std::string& text)> okCancel;
    // The three answers of the whole-case transfer ("Bestattungsdaten", "Rechnung", "Zahlungen"),
    // each preset "j"; returns the three texts as typed, nullopt when the prompt was left.
    std::function<std::optional<std::vector<std::string>>(const std::string& title,
                                                          const std::vector<std::string>& labels,
                                                          const std::vector<std::string>& presets)>
        prompt;
    // Text-mode alert box; 1-based button, 0 for Esc.
    std::function<int(const std::string& message, const std::vector<std::string>& buttons,
                      const std::string& colour)>
        alert;
    // Positioned output and clearing of the console screen.
    std::function<void(int row, int col, const std::string& text)> say;
    std::function<void()> clear;
    // Waits for a key with the prompt "Press any key to continue...".
    std::function<void()> waitKey;
    // A short tone.
    std::function<void()> tone;
    // The laptop transfer asks for the number under which a case missing on the server is added;
    // 0 skips the case.
    std::function<long(long proposed)> askOrderNumber;
};

// The set in force (defaults until replaced).
ExchangeUi& exchangeUi();

// Replaces the members that are set in `ui` for the scope's lifetime.
class ExchangeUiScope {
public:
    explicit ExchangeUiScope(const ExchangeUi& ui);
    ~ExchangeUiScope();
    ExchangeUiScope(const ExchangeUiScope&) = delete;
    ExchangeUiScope& operator=(const ExchangeUiScope&) = delete;

private:
    ExchangeUi saved_;
};

}  // namespace qvrx::exchange
