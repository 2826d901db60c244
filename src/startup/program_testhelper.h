// Fixture of the start-up tests: a fresh installation on a temporary drive C:, a headless
// console grid, scripted input, a fake clock, a fixed computer and user name, every routine
// registered, and recorders standing in for the case form and the check run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/data_testhelper.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/term/screen.h"

namespace qvrx::starttest {

struct FormCall {
    std::string title;
    int selected = 0;
    std::vector<int> openAreas;
    std::string cPCNr;
};

class StartFixture : public qvrx::testing::DriveCTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the fake clock to today's test date at hh:mm:ss.
    static void at(int h, int m, int s);
    static Date testDay();

    // Queues the start dialog's answer: a mode key, or (button = true) a click on the local
    // ("l") or network ("n") button; `after` then queues what the console waits after the dialog
    // take (keys(), atWait()), when the dialog has taken its answer's place in the queue.
    static void answerDialog(const std::string& answer, bool button, std::function<void()> after);
    static void keys(const std::string& text);
    // Queues a function that runs when the console wait reaches it.
    static void atWait(std::function<void()> f);
    std::string row(int r) const { return scr.text(r, 0, 80); }
    std::string cells(int r, int c, int n) const { return scr.text(r, c, n); }

    term::Screen scr;
    term::Screen* prevScreen = nullptr;
    ErrorBlock prevBlock;
    std::vector<FormCall> formCalls;
    std::vector<Value> checkRunCalls;
    std::vector<std::string> notAvailable;
};

}  // namespace qvrx::starttest
