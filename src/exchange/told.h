// What an exchange step tells of what it passed over, refused or left for later, and the one box
// an intake of a branch's folder (and a branch's start-up merge) shows for all of it.
//
// A branch decides what lies in its folder at the head office: a thousand folders that are no
// sets, twenty sets whose tables are no transfer tables, another program's steps. None of it may
// bring the clerk a box per file. Every such notice goes through tellPassedOver(): while an intake
// (OneNotice) is under way it is gathered, and the intake shows one box at its end, naming what was
// passed over (each kind of it by its first text, the others of that kind counted); at the head office's intake of a branch's
// folder every text, and every name a text sums up, stands in its conflict log
// (`TTFL\KONFLIKTE.TXT`) as its details. Outside an intake the notice is shown at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qvrx::exchange {

// A notice of what an exchange step passed over, refused or left for later. `details`: the single
// items the text sums up (a folder each, a file each), logged one line each; empty: the text is
// its own detail. `kind`: texts of one kind (tables refused for their layout, say) are shown in the
// box by the first of them and counted; empty: a kind of its own.
void tellPassedOver(const std::string& text, const std::vector<std::string>& details = {}, const std::string& kind = {});

// The one box of one intake of an office's folder (`office`: its code, "DU", and system number)
// or of one start-up merge: what is told meanwhile is gathered and shown at its end; at an intake of
// a branch's folder (`system` > 0) the details go into the conflict log `logPath`. Nested ones
// gather into the outermost.
class OneNotice {
public:
    OneNotice(std::string office, int system, std::string logPath);
    ~OneNotice();
    OneNotice(const OneNotice&) = delete;
    OneNotice& operator=(const OneNotice&) = delete;

    // The most kinds of text the box shows; the others are counted.
    static constexpr std::size_t kShownTexts = 8;

private:
    bool outermost_ = false;
    int uncaught_ = 0;
};

// What the table engine passes over in another office's folder (an undo log, a folder of write
// steps' journals), told once while it stands (undolog.h, TakeUpScope). While an intake of a
// branch's folder gathers (PassedOverGathered), what lies in one folder is told in one text at its
// end; a name told goes from the memory once the intake finds it gone, so that it is told again when
// it comes back.
void passedOverFound(const std::filesystem::path& file, bool journals);
class PassedOverGathered {
public:
    explicit PassedOverGathered(bool on);
    ~PassedOverGathered();
    PassedOverGathered(const PassedOverGathered&) = delete;
    PassedOverGathered& operator=(const PassedOverGathered&) = delete;

private:
    bool on_;
};

}  // namespace qvrx::exchange
