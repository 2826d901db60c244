// Gives the survey, form and list tests the application object before the first test: the dialog
// toolkit's, which the survey dialogs need and which serves the font measurements of the prints
// too. Runs without a display: the offscreen platform is chosen unless the environment names one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gui/app.h"

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        qvrx::gui::ensureApplication();
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace
