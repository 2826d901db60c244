/*
 * Holds the process-wide format, century, epoch and comparison settings. The pattern sits behind a
 * mutex, the rest in atomics, and the year run is expanded only when the format is read, so
 * setCentury works without touching the pattern. Each format change raises a stamp by which
 * readers notice stale copies.
 */
#include "platform/core/settings.h"

#include <atomic>
#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/dates.h"

namespace qvrx::settings {

namespace {
std::mutex g_formatMutex;
std::string g_pattern = "dd.mm.yyyy";  // stored with the year run as given
std::atomic<bool> g_century{true};
std::atomic<int> g_epoch{0};
std::atomic<bool> g_exact{false};
std::atomic<std::uint64_t> g_formatStamp{1};

// Gives the longest run of y's, so "dd.mm.yy" yields 2; a pattern without any yields 0 and leaves
// the century display as it was.
int yearRunLength(std::string_view p) {
    int best = 0;
    for (std::size_t i = 0; i < p.size();) {
        if (p[i] == 'y' || p[i] == 'Y') {
            std::size_t j = i;
            while (j < p.size() && (p[j] == 'y' || p[j] == 'Y')) ++j;
            best = std::max(best, int(j - i));
            i = j;
        } else {
            ++i;
        }
    }
    return best;
}
}  // namespace

void setDateFormat(std::string_view pattern) {
    std::lock_guard lock(g_formatMutex);
    g_pattern = std::string(pattern);
    const int y = yearRunLength(pattern);
    if (y >= 4) g_century = true;
    else if (y > 0) g_century = false;
    // Raised last, so whoever sees the new stamp also finds the new pattern.
    g_formatStamp.fetch_add(1);
}

std::string dateFormat() {
    std::string p;
    {
        std::lock_guard lock(g_formatMutex);
        p = g_pattern;
    }
    const bool c = g_century.load();
    std::string out;
    for (std::size_t i = 0; i < p.size();) {
        if (p[i] == 'y' || p[i] == 'Y') {
            std::size_t j = i;
            while (j < p.size() && (p[j] == 'y' || p[j] == 'Y')) ++j;
            out += c ? "yyyy" : "yy";
            i = j;
        } else {
            out += p[i++];
        }
    }
    return out;
}

void setCentury(bool on) {
    g_century = on;
    g_formatStamp.fetch_add(1);
}

std::uint64_t dateFormatStamp() { return g_formatStamp.load(); }
bool century() { return g_century.load(); }

void setEpoch(int year) { g_epoch = year; }
int epochSetting() { return g_epoch.load(); }
int epoch() {
    // Zero and negative values both mean the rolling window: in 2024 it starts at 1925.
    const int e = g_epoch.load();
    if (e > 0) return e;
    return qvrx::year(clock::today()) - 99;
}

void setExact(bool on) { g_exact = on; }
bool exact() { return g_exact.load(); }

}  // namespace qvrx::settings
