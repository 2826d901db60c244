// Values lost in the randomized exchange runs, checked where they were decided: every value a user
// typed that no office holds at the end, and that no later save replaced seeing it, stands as lost
// on the conflict screen of each office that decided it, as the administrator reads that screen.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "exchange/conflictlog.h"
#include "exchange/offices_testhelper.h"

namespace qvrx::testing {

// A field value a user typed and saved: where (office and its system number), in which step and
// second, the change's number in the run, the record and field, the value and the value the
// office held.
struct TypedField {
    std::size_t step;
    int second, office, system, change;
    std::string table, key, field, value, before;
    // Its office was restored from a backup taken before the save: a later save of the same
    // office replaces it as the office's own saves replace each other, seen or not.
    bool restoredAway = false;
};

// Where a value held at an office gave way: the office, the system number of the change that took
// its place and that change's value.
struct GaveWay {
    int office, system;
    std::string value;
};

// What the screen names a record by ("Fall 123456", "Brief 123456/01", "Adresse AOK01").
inline std::string shownSubject(const std::string& table, const std::string& key) {
    exchange::ConflictEntry e;
    e.table = table;
    e.key = key;
    return exchange::conflictSubject(e);
}

// True when `screen` shows a decision on the record's field taken at the office `code` that names
// `lost` as the value lost.
inline bool shownLost(const std::vector<ShownDecision>& screen, const std::string& table, const std::string& key,
                      const std::string& field, const std::string& lost, const std::string& code) {
    const std::string subject = shownSubject(table, key);
    return std::any_of(screen.begin(), screen.end(), [&](const ShownDecision& d) {
        return d.subject == subject && d.field == field && d.decidedBy == code && d.lost.value == lost;
    });
}

// True when `screen`, the conflict screen of the office `code`, shows a decision on the record's
// field taken there that names `lost` as the value lost, made at one of the offices `lostBy` (their
// codes as the screen writes them), and, where `kept` is given, that value as kept. A transfer
// carries no user, so each side names its user exactly when the change is the deciding office's
// own: that office's user (`user`), else nobody. (A renumbering's stamp keeps the new number where
// a change keeps its user: its side may name nobody.)
inline bool shownLostWithUsers(const std::vector<ShownDecision>& screen, const std::string& table,
                               const std::string& key, const std::string& field, const std::string& lost,
                               const std::set<std::string>& lostBy, const std::string& code, const std::string& user,
                               const std::string& kept = {}) {
    const std::string subject = shownSubject(table, key);
    auto userShown = [&](const ShownSide& s) {
        if (s.value.starts_with("umnummeriert in ") && s.user.empty()) return true;
        return s.user == (s.office == code ? user : std::string());
    };
    return std::any_of(screen.begin(), screen.end(), [&](const ShownDecision& d) {
        return d.subject == subject && d.field == field && d.decidedBy == code && d.lost.value == lost &&
               lostBy.count(d.lost.office) && (kept.empty() || d.kept.value == kept) && userShown(d.lost) &&
               userShown(d.kept);
    });
}

// The first decision of `logged` (log lines without their users: table; key; field; value kept;
// its office, date, time; value lost; its office, date, time) that `screen`, the conflict screen
// of the office `code`, does not show as decided there with both sides whole, or nullopt.
inline std::optional<std::string> loggedLineNotShown(const std::set<std::string>& logged,
                                                     const std::vector<ShownDecision>& screen, const std::string& code) {
    for (const auto& line : logged) {
        std::vector<std::string> p(1);
        for (char ch : line)
            if (ch == ';') p.emplace_back();
            else p.back().push_back(ch);
        const bool shown = p.size() == 11 && std::any_of(screen.begin(), screen.end(), [&](const ShownDecision& d) {
            auto side = [](const ShownSide& s) { return std::tie(s.value, s.office, s.date, s.time); };
            const ShownSide kept{exchange::officeCode(p[4]), p[5], p[6], p[3], {}, {}};
            const ShownSide lost{exchange::officeCode(p[8]), p[9], p[10], p[7], {}, {}};
            return d.subject == shownSubject(p[0], p[1]) && d.field == p[2] && d.decidedBy == code &&
                   side(d.kept) == side(kept) && side(d.lost) == side(lost);
        });
        if (!shown) return line;
    }
    return std::nullopt;
}

// A typed value lost without a word where it was decided: the first, or nullopt. A value counts as
// lost when the end holds it nowhere (`heldAtEnd`) and no later save of the field started from it
// (its office held a value alike when the user saved over it; two values alike are one, and a
// save of another office in the same second or later counts as later, whatever the order of the
// steps). The offices that decided its loss are those where it was held and gave way to a change
// of another office (`gaveWay`, by the change's number) whose value differs; at least one did,
// and each shows it as lost on its conflict screen (`screens`, one per office; `codeOf` gives an
// office's code as the screen writes it).
inline std::optional<std::string> fieldLossUnshown(const std::vector<TypedField>& typed,
                                                   const std::function<std::string(const TypedField&)>& heldAtEnd,
                                                   const std::map<int, std::vector<GaveWay>>& gaveWay,
                                                   const std::vector<std::vector<ShownDecision>>& screens,
                                                   const std::function<std::string(int)>& officeName,
                                                   const std::function<std::string(int)>& codeOf) {
    for (const auto& s : typed) {
        if (heldAtEnd(s) == s.value) continue;
        const bool savedOver = std::any_of(typed.begin(), typed.end(), [&](const TypedField& j) {
            return (j.step > s.step || (j.office != s.office && j.second >= s.second)) && j.table == s.table &&
                   j.key == s.key && j.field == s.field &&
                   (j.before == s.value || (s.restoredAway && j.office == s.office && j.step > s.step));
        });
        if (savedOver) continue;
        std::set<int> deciders;
        bool alike = false;  // it gave way to the same value: that value's own save answers for it
        if (auto it = gaveWay.find(s.change); it != gaveWay.end())
            for (const auto& g : it->second) {
                if (g.value == s.value) alike = true;
                else if (g.system != s.system) deciders.insert(g.office);
            }
        const std::string what = s.table + " " + s.key + " " + s.field + " \"" + s.value + "\" (Schritt " +
                                 std::to_string(s.step + 1) + ", " + officeName(s.office) + ")";
        if (deciders.empty() && !alike) return what + " ist verloren, ohne dass ein Büro es entschied";
        for (int o : deciders)
            if (!shownLost(screens[std::size_t(o)], s.table, s.key, s.field, s.value, codeOf(o)))
                return what + " ist verloren und steht nicht als verworfen auf dem Konfliktbildschirm von " +
                       officeName(o) + ", wo es einer Änderung eines anderen Büros wich";
    }
    return std::nullopt;
}

}  // namespace qvrx::testing
