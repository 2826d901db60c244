/*
 * Runs the exit hooks once and then ends the process, with one State shared by the whole process
 * under its mutex. endProgram moves through two flags: ending, set by the first caller, makes
 * later callers skip the hooks, and hooksDone releases those that wait on the condition variable.
 * Both ways through endProgram finish in terminate, which calls the installed terminator or exits.
 * ProgramEndCapture swaps in a throwing terminator and later clears the flags, so a test can end
 * the program repeatedly.
 */
#include "platform/os/programend.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace qvrx::os {

namespace {

struct Hook {
    int id;
    int order;
    std::string name;
    ExitHook fn;
};

struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<Hook> hooks;
    int nextId = 1;
    bool ending = false;
    bool hooksDone = false;
    std::thread::id runner;
    int exitCode = 0;
    Terminator terminator;
    // Test capture.
    std::atomic<int> captureCalls{0};
    std::atomic<int> captureCode{0};
};

State& state() {
    static State s;
    return s;
}

[[noreturn]] void terminate(int code) {
    Terminator t;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        t = s.terminator;
    }
    // Called without the mutex, because a terminator may throw or use this service again. What
    // follows runs with no terminator or one that returned; _Exit skips atexit handlers and static
    // destructors, so the streams are flushed by hand.
    if (t) t(code);
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(code);
}

}  // namespace

int addExitHook(std::string name, ExitHook hook, int order) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    int id = s.nextId++;
    s.hooks.push_back(Hook{id, order, std::move(name), std::move(hook)});
    std::stable_sort(s.hooks.begin(), s.hooks.end(), [](const Hook& a, const Hook& b) { return a.order < b.order; });
    return id;
}

void removeExitHook(int id) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.hooks.erase(std::remove_if(s.hooks.begin(), s.hooks.end(), [id](const Hook& h) { return h.id == id; }),
                  s.hooks.end());
}

bool isProgramEnding() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.ending;
}

void endProgram(int exitCode) {
    State& s = state();
    std::vector<Hook> hooks;
    {
        std::unique_lock lock(s.mutex);
        if (s.ending) {
            int code = s.exitCode;
            // The thread that runs the hooks must not wait here: only it can set hooksDone, so a
            // hook calling endProgram would block forever.
            if (s.runner != std::this_thread::get_id()) {
                s.done.wait(lock, [&] { return s.hooksDone; });
            }
            lock.unlock();
            terminate(code);
        }
        s.ending = true;
        s.hooksDone = false;
        s.runner = std::this_thread::get_id();
        s.exitCode = exitCode;
        // A copy lets hooks add or remove hooks without deadlock; such changes no longer affect
        // this run.
        hooks = s.hooks;
    }
    for (const auto& h : hooks) {
        try {
            if (h.fn) h.fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "exit hook %s failed: %s\n", h.name.c_str(), e.what());
        } catch (const ProgramEnded&) {
            // A hook that ended the program under a test terminator: go on with the others.
        } catch (...) {
            std::fprintf(stderr, "exit hook %s failed\n", h.name.c_str());
        }
    }
    {
        std::lock_guard lock(s.mutex);
        s.hooksDone = true;
    }
    s.done.notify_all();
    terminate(exitCode);
}

Terminator setTerminator(Terminator terminator) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::swap(s.terminator, terminator);
    return terminator;
}

ProgramEndCapture::ProgramEndCapture() {
    State& s = state();
    s.captureCalls = 0;
    s.captureCode = 0;
    previous_ = setTerminator([](int code) {
        State& st = state();
        ++st.captureCalls;
        st.captureCode = code;
        throw ProgramEnded{code};
    });
}

ProgramEndCapture::~ProgramEndCapture() {
    // setTerminator locks the same non-recursive mutex, so it must come before the lock below.
    setTerminator(previous_);
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.ending = false;
    s.hooksDone = false;
    s.runner = {};
}

int ProgramEndCapture::calls() const { return state().captureCalls; }
int ProgramEndCapture::exitCode() const { return state().captureCode; }

}  // namespace qvrx::os
