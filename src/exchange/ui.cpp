/*
 * Builds the default dialogs from the platform's message boxes and console and holds them in one
 * set shared by the whole process. Callers reach the set through a reference, so a member replaced
 * there applies to every later call. A scope object copies the set, overlays the members it is
 * given and puts the copy back when it ends.
 */
#include "exchange/ui.h"

#include <memory>

#include "platform/core/value.h"
#include "platform/gui/msgbox.h"
#include "platform/term/console.h"

namespace qvrx::exchange {
namespace {

ExchangeUi makeDefaults() {
    ExchangeUi ui;
    ui.notice = [](const std::string& text) { gui::msgBox(text); };
    ui.okCancel = [](const std::string& title, const std::string& text) {
        return gui::confirmBox(nullptr, text, title, gui::mb::OkCancel, gui::mb::Question) == gui::mb::ResOk;
    };
    ui.prompt = [](const std::string& title, const std::vector<std::string>& labels,
                   const std::vector<std::string>& presets) -> std::optional<std::vector<std::string>> {
        auto& con = term::console();
        // Shared by the get blocks, so the answers stay alive as long as the console holds a
        // block.
        auto answers = std::make_shared<std::vector<std::string>>(presets);
        answers->resize(labels.size());
        con.clearGets();
        con.say(8, 10, Value(title));
        for (std::size_t i = 0; i < labels.size(); ++i) {
            int row = 10 + int(i);
            con.say(row, 10, Value(labels[i]));
            // Called with a string the block stores it; in every case it returns the current
            // answer.
            auto block = makeBlock([answers, i](std::span<Value> args) -> Value {
                if (!args.empty() && args[0].isString()) (*answers)[i] = args[0].str();
                return Value((*answers)[i]);
            });
            (*answers)[i].resize(1, ' ');
            con.addGet(row, 30, block);
        }
        // Leaving the prompt discards whatever was typed.
        if (con.readLeft()) return std::nullopt;
        return *answers;
    };
    ui.alert = [](const std::string& message, const std::vector<std::string>& buttons,
                  const std::string& colour) { return term::console().alert(message, buttons, colour); };
    ui.say = [](int row, int col, const std::string& text) { term::console().say(row, col, Value(text)); };
    ui.clear = [] { term::console().clearScreen(); };
    ui.waitKey = [] { term::console().waitPrompt(std::string("Press any key to continue...")); };
    ui.tone = [] { gui::tone(1000, 10); };
    // Asks nothing: a proposed 1234 comes back as 1234.
    ui.askOrderNumber = [](long proposed) { return proposed; };
    return ui;
}

}  // namespace

ExchangeUi& exchangeUi() {
    static ExchangeUi ui = makeDefaults();
    return ui;
}

// The copy is taken before the body overwrites anything. Empty members keep what is in force, so
// nested scopes add up.
ExchangeUiScope::ExchangeUiScope(const ExchangeUi& ui) : saved_(exchangeUi()) {
    auto& cur = exchangeUi();
    if (ui.notice) cur.notice = ui.notice;
    if (ui.okCancel) cur.okCancel = ui.okCancel;
    if (ui.prompt) cur.prompt = ui.prompt;
    if (ui.alert) cur.alert = ui.alert;
    if (ui.say) cur.say = ui.say;
    if (ui.clear) cur.clear = ui.clear;
    if (ui.waitKey) cur.waitKey = ui.waitKey;
    if (ui.tone) cur.tone = ui.tone;
    if (ui.askOrderNumber) cur.askOrderNumber = ui.askOrderNumber;
}

// Restores the whole set, including members assigned directly meanwhile; nested scopes must
// therefore end in reverse order.
ExchangeUiScope::~ExchangeUiScope() { exchangeUi() = saved_; }

}  // namespace qvrx::exchange
