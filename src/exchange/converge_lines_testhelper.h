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

// A line some save typed that the run's end does not hold is gone only where a later save whose
// office held it saved the section without it (a removal or a change made seeing it), or it was
// lost against another change and is on a conflict screen: the first line gone otherwise, or
// nullopt. Told from the steps and what the offices held, not from the merge's own rules. Lines
// are told by their contents, as the merge tells them; a save of another office stamped in the
// same second or later counts as later, whatever the order of the steps.
inline std::optional<std::string> lineGoneUnseen(const std::vector<SectionSaved>& saves, const SectionLines& atEnd,
                                                 const std::vector<std::set<std::string>>& logs,
                                                 const std::function<std::string(int)>& officeName) {
    auto has = [](const std::vector<LineRow>& rows, const LineRow& l) {
        return std::find(rows.begin(), rows.end(), l) != rows.end();
    };
    // The lines a save's user typed: those it saved beyond the lines alike its office held.
    auto typed = [](const SectionSaved& k) {
        std::vector<LineRow> out, held = k.before;
        for (const auto& l : k.rows) {
            const auto it = std::find(held.begin(), held.end(), l);
            if (it != held.end()) held.erase(it);
            else out.push_back(l);
        }
        return out;
    };
    for (const auto& k : saves)
        for (const auto& line : typed(k)) {
            const auto end = atEnd.find(k.section);
            if (end != atEnd.end() && has(end->second, line)) continue;
            bool removedSeeing = false;
            for (const auto& j : saves)
                removedSeeing = removedSeeing || ((j.step > k.step || (j.office != k.office && j.second >= k.second)) &&
                                                  j.section == k.section && has(j.before, line) && !has(j.rows, line));
            if (removedSeeing) continue;
            bool logged = false;
            for (const auto& log : logs)
                for (const auto& l : log)
                    logged = logged || (l.find(";Abschnitt ") != std::string::npos && l.find(line.text) != std::string::npos);
            if (!logged) {
                std::string held;
                for (const auto& l : end == atEnd.end() ? std::vector<LineRow>{} : end->second)
                    held += (held.empty() ? "" : ", ") + l.text;
                return "Zeile \"" + line.text + "\" (Abschnitt " + k.section + ", Schritt " + std::to_string(k.step + 1) +
                       ", " + officeName(k.office) + ") fehlt ohne Protokoll und ohne eine spätere Sicherung, die sie sah; am Ende: " + held;
            }
        }
    return std::nullopt;
}

}  // namespace qvrx::testing
