// Shared by the randomized model tests: the run length and seed (fixed by default, longer on
// demand through QVRX_MODEL_STEPS, QVRX_MODEL_RUNS and QVRX_MODEL_SEED), a small random source
// that gives the same sequence on every platform, and the shrinker that cuts a failing sequence
// of steps down to a short one that still fails, and the loop that plays a test's runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qvrx::testing {

// A number from the environment, or `fallback` when the variable is unset or not a number.
inline std::uint64_t modelSetting(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    return end && *end == '\0' ? std::uint64_t(n) : fallback;
}

// The length of one run, the number of runs and the first seed of a model test.
struct ModelRunLength {
    std::uint64_t steps, runs, seed;
};
inline ModelRunLength modelRunLength(std::uint64_t defaultSteps, std::uint64_t defaultSeed) {
    return {modelSetting("QVRX_MODEL_STEPS", defaultSteps), modelSetting("QVRX_MODEL_RUNS", 1),
            modelSetting("QVRX_MODEL_SEED", defaultSeed)};
}

// splitmix64: the same numbers from the same seed with every compiler and library.
class ModelRandom {
public:
    explicit ModelRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int below(int n) { return n <= 0 ? 0 : int(next() % std::uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& from) { return from[std::size_t(below(int(from.size())))]; }

private:
    std::uint64_t state_;
};

// Cuts a failing sequence down: drops chunks of steps (halves first, then smaller pieces, down to
// single steps) as long as what is left still fails, at most `maxTries` runs. `fails` runs a
// sequence from a fresh start and says whether it still fails.
template <class Step>
std::vector<Step> shrinkSteps(std::vector<Step> steps, const std::function<bool(const std::vector<Step>&)>& fails,
                              int maxTries = 300) {
    int tries = 0;
    std::size_t chunk = steps.size() / 2;
    while (chunk >= 1 && tries < maxTries) {
        bool cut = false;
        for (std::size_t start = 0; start < steps.size() && tries < maxTries;) {
            std::vector<Step> shorter(steps.begin(), steps.begin() + std::ptrdiff_t(start));
            const std::size_t end = std::min(steps.size(), start + chunk);
            shorter.insert(shorter.end(), steps.begin() + std::ptrdiff_t(end), steps.end());
            ++tries;
            if (!shorter.empty() && fails(shorter)) {
                steps = std::move(shorter);
                cut = true;
            } else {
                start += chunk;
            }
        }
        if (!cut) chunk /= 2;
    }
    return steps;
}

// A readable list of steps, one a line, numbered from 1.
template <class Step>
std::string describeSteps(const std::vector<Step>& steps, const std::function<std::string(const Step&)>& describe) {
    std::ostringstream out;
    for (std::size_t i = 0; i < steps.size(); ++i) out << "  " << i + 1 << ". " << describe(steps[i]) << "\n";
    return out.str();
}

// Plays a model test's runs: `length.runs` sequences made by `generate` from consecutive seeds.
// The first one `run` finds fault with (it plays a sequence from a fresh start and says what went
// wrong) is shrunk, at most `shrinkTries` further runs, and reported: its seed, what went wrong
// and its steps. "" when every run passed.
template <class Step>
std::string firstFailingRun(const ModelRunLength& length, const std::function<std::vector<Step>(ModelRandom&)>& generate,
                            const std::function<std::optional<std::string>(const std::vector<Step>&)>& run,
                            const std::function<std::string(const Step&)>& describe, int shrinkTries = 150) {
    for (std::uint64_t n = 0; n < length.runs; ++n) {
        ModelRandom rnd(length.seed + n);
        const std::vector<Step> steps = generate(rnd);
        const auto failure = run(steps);
        if (!failure) continue;
        const auto shortest =
            shrinkSteps<Step>(steps, [&](const std::vector<Step>& s) { return bool(run(s)); }, shrinkTries);
        const auto again = run(shortest);
        std::ostringstream out;
        out << "Startwert " << length.seed + n << ": " << again.value_or(*failure) << "\nSchritte:\n"
            << describeSteps<Step>(again ? shortest : steps, describe);
        return out.str();
    }
    return "";
}

}  // namespace qvrx::testing
