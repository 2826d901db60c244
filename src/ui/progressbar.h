// A progress bar: a raised static that shows how far a long step has got as a row (or column)
// of filled squares. The bar keeps a thread of its own that waits for a wake-up at most maxWait
// hundredths of a second and then redraws, again and again; increment() only counts and wakes
// the thread once per square's worth of counts. The drawing goes into the static's presentation
// space (thread-safe) and is painted on the GUI thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/core/value.h"
#include "platform/gui/controls.h"
#include "platform/os/threads.h"

namespace qvrx {

class ProgressBar : public gui::Static {
public:
    // The six arguments of a static (parent, owner, position, size, presentation parameters,
    // visible): range 0 to 100, count 0, colour 2 (red), maxWait 100.
    explicit ProgressBar(gui::PartArgs args);
    ~ProgressBar() override;

    // Realises the control, counts the squares that fit and starts the thread (the bar shows).
    void create() override;
    // Stops the thread (last redraw), waits for it unless called on it, removes the control.
    void destroy() override;

    // Assignments with their rules.
    void setMinimum(const Value& n);
    void setMaximum(const Value& n);
    void setCurrent(const Value& n);
    std::optional<double> minimum() const;
    std::optional<double> maximum() const;
    double current() const { return currentPos_.load(); }

    // Adds n (1 when n is no number) to the running count; wakes the thread at each multiple of
    // `every`.
    void increment(const Value& n = Value());
    // Clears the bar and resizes it.
    void setBarSize(gui::Size size);
    // One redraw.
    void display();
    // One pass of the thread: wait for the wake-up (at most maxWait), then redraw.
    void execute();

    std::atomic<int> color{2};
    std::atomic<long long> maxWait{100};

    // Internals, readable for tests.
    int squares() const { return squares_.load(); }
    long long every() const { return every_.load(); }
    double runningCount() const { return running_.load(); }
    bool threadActive() const { return thread_.isActive(); }
    long long redraws() const { return redraws_.load(); }

protected:
    std::vector<std::string> classChain() const override { return {"ProgressBar", "GuiStatic", "GuiPart"}; }

private:
    void displayHoriz(gui::PresSpace& ps, int W, int H);
    void displayVert(gui::PresSpace& ps, int W, int H);
    double range() const;

    std::atomic<int> squares_{1};
    std::atomic<long long> every_{100};
    std::atomic<double> running_{0};
    std::atomic<double> currentPos_{0};
    mutable std::mutex boundsMutex_;
    std::optional<double> min_, max_;
    std::atomic<long long> redraws_{0};
    os::Signal signal_;
    os::Thread thread_{"ProgressBar"};
};

// new ProgressBar(...): constructs the bar and hangs it under its parent.
std::shared_ptr<ProgressBar> PROGRESSBAR(gui::PartArgs args = {});

}  // namespace qvrx
