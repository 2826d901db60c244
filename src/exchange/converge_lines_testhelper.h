// Lines of order sections in the randomized exchange run: a user's added line, the sections each
// step saves, and the checks at the run's end that no line went without a save that saw it or a
// word on a conflict screen. Written over the run's own step type.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/offices_testhelper.h"

namespace qvrx::testing {

// A user adds one line to the statement as the office holds it (the line's text is the step's own,
// so it can be found again); the rest of the statement stays as it is.
template <class Step>
Step lineAddedStep(Step s, int index) {
    s.kind = Step::AddLine;
    s.rows[0] = {LineRow{"Zeile " + std::to_string(index + 1), 10.0 + index}};
    return s;
}

// A line typed by a step that no later statement save replaced (a save that sends its own rows)
// stands at every office at the end, wherever and in whatever order the saves met: the first such
// line missing, or nullopt.
template <class Step>
std::optional<std::string> typedLineLost(const std::vector<Step>& steps, const std::function<SectionLines(int)>& linesOf) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind != Step::AddLine) continue;
        bool replaced = false;
        for (std::size_t j = i + 1; j < steps.size() && !replaced; ++j) replaced = steps[j].kind == Step::Statement;
        if (replaced) continue;
        const LineRow& typed = steps[i].rows[0].front();
        for (int o = 0; o < 4; ++o) {
            const SectionLines held = linesOf(o);
            const auto it = held.find("3");
            if (it == held.end() || std::find(it->second.begin(), it->second.end(), typed) == it->second.end())
                return "Zeile \"" + typed.text + "\" aus Schritt " + std::to_string(i + 1) + " fehlt im Büro " +
                       std::to_string(o);
        }
    }
    return std::nullopt;
}

// One section a step saved: where, the second of its stamp (the run's clock, or a second after
// the office's last save), the lines that office held just before, the lines it saved.
struct SectionSaved {
    std::size_t step;
    int office, second;
    std::string section;
    std::vector<LineRow> before, rows;
    // Its office was restored from a backup taken before the save: what it held and decided then
    // went with the restore, and a later save of that office replaces its lines as the office's
    // own saves replace each other, seen or not.
    bool restoredAway = false;
};

// The sections a step saves, with the rows it saves, given the lines its office held before it.
template <class Step>
std::vector<SectionSaved> sectionsSavedBy(const Step& s, std::size_t step, int second, const SectionLines& before) {
    std::vector<SectionSaved> out;
    auto held = [&](const char* section) {
        const auto it = before.find(section);
        return it == before.end() ? std::vector<LineRow>{} : it->second;
    };
    auto saved = [&](const char* section, std::vector<LineRow> rows) {
        out.push_back({step, s.office, second, section, held(section), std::move(rows)});
    };
    switch (s.kind) {
    case Step::Invoice:
        saved("0", s.rows[0]);
        saved("2", s.rows[1]);
        if (!s.rows[2].empty() || !held("A").empty()) saved("A", s.rows[2]);
        break;
    case Step::Statement: saved("3", s.rows[0]); break;
    case Step::WriteBack: saved("0", s.rows[0]); break;
    case Step::AddLine: {
        std::vector<LineRow> rows = held("3");
        rows.push_back(s.rows[0].front());
        saved("3", rows);
        break;
    }
    default: break;
    }
    return out;
}

// What an office held of a section at some moment of the run after a save: the step after which
// it was seen there.
struct LineHeld {
    int office;
    std::size_t step;
    std::string section;
    LineRow line;
};

// A line some save typed that the run's end does not hold is gone only where a later save whose
// office held it saved the section without it (a removal or a change made seeing it), or it was
// lost against another change: then every office that decided the loss shows it on its conflict
// screen, as the administrator reads it (`screens`, one per office: a decision on that section of
// the order, taken there, naming the line as lost). The offices that decided it are those that
// held the line (`held`, seen after the save's step or later) and took the change in that it lost
// against; its own office held it at least. The first line gone otherwise, or nullopt. Told from
// the steps and what the offices held, not from the merge's own rules. Lines are told by their
// contents, as the merge tells them; a save of another office stamped in the same second or later
// counts as later, whatever the order of the steps.
inline std::optional<std::string> lineGoneUnseen(const std::vector<SectionSaved>& saves, const SectionLines& atEnd,
                                                 const std::vector<LineHeld>& held,
                                                 const std::vector<std::vector<ShownDecision>>& screens,
                                                 const std::function<std::string(int)>& officeName,
                                                 const std::function<std::string(int)>& codeOf) {
    auto has = [](const std::vector<LineRow>& rows, const LineRow& l) {
        return std::find(rows.begin(), rows.end(), l) != rows.end();
    };
    // The lines a save's user typed: those it saved beyond the lines alike its office held.
    auto typed = [](const SectionSaved& k) {
        std::vector<LineRow> out, before = k.before;
        for (const auto& l : k.rows) {
            const auto it = std::find(before.begin(), before.end(), l);
            if (it != before.end()) before.erase(it);
            else out.push_back(l);
        }
        return out;
    };
    const std::string subject = "Rechnung " + std::to_string(long(kLineOrder));
    auto title = [](const std::string& s) {
        return s == "0" ? "Abschnitt I" : s == "2" ? "Abschnitt II" : s == "A" ? "Abschnitt III" : "Abschnitt " + s;
    };
    for (const auto& k : saves)
        for (const auto& line : typed(k)) {
            const auto end = atEnd.find(k.section);
            if (end != atEnd.end() && has(end->second, line)) continue;
            bool removedSeeing = false;
            for (const auto& j : saves)
                removedSeeing = removedSeeing || ((j.step > k.step || (j.office != k.office && j.second >= k.second)) &&
                                                  j.section == k.section && has(j.before, line) && !has(j.rows, line)) ||
                                // a save of its own office after a restore replaces it as the
                                // office's own saves replace each other
                                (k.restoredAway && j.office == k.office && j.step > k.step && j.section == k.section &&
                                 !has(j.rows, line));
            if (removedSeeing) continue;
            std::set<int> deciders;
            for (const auto& h : held)
                if (h.step >= k.step && h.section == k.section && h.line == line) deciders.insert(h.office);
            std::string endText;
            for (const auto& l : end == atEnd.end() ? std::vector<LineRow>{} : end->second)
                endText += (endText.empty() ? "" : ", ") + l.text;
            const std::string what = "Zeile \"" + line.text + "\" (Abschnitt " + k.section + ", Schritt " +
                                     std::to_string(k.step + 1) + ", " + officeName(k.office) + ")";
            if (!deciders.count(k.office) && !k.restoredAway) return what + ": das eigene Büro hielt sie nie";
            if (deciders.empty()) {
                // Held nowhere after its office's restore: the offices it reached decided its loss
                // on its arrival, and one of them shows it.
                const bool shownSomewhere = std::any_of(screens.begin(), screens.end(), [&](const auto& shown) {
                    return std::any_of(shown.begin(), shown.end(), [&](const ShownDecision& d) {
                        return d.subject == subject && d.field == title(k.section) &&
                               std::count(d.lost.lines.begin(), d.lost.lines.end(), line.text) > 0;
                    });
                });
                if (!shownSomewhere) return what + " fehlt und steht auf keinem Konfliktbildschirm";
            }
            for (int o : deciders) {
                const auto& shown = screens[std::size_t(o)];
                const bool onScreen = std::any_of(shown.begin(), shown.end(), [&](const ShownDecision& d) {
                    return d.subject == subject && d.field == title(k.section) && d.decidedBy == codeOf(o) &&
                           std::count(d.lost.lines.begin(), d.lost.lines.end(), line.text) > 0;
                });
                if (!onScreen)
                    return what + " fehlt ohne eine spätere Sicherung, die sie sah, und steht nicht als verworfen auf dem "
                                  "Konfliktbildschirm von " + officeName(o) + ", das sie hielt; am Ende: " + endText;
            }
        }
    return std::nullopt;
}

}  // namespace qvrx::testing
