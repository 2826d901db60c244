/*
 * Matches names against wildcard patterns and builds target names from masks. Matching folds the
 * case of both strings, then tries the ways to split the name among the wildcards, remembering the
 * result for each pair of positions. Building a target name is a single walk over the mask with a
 * second position in the source, without going back. Both step over whole UTF-8 characters where a
 * `?` takes one.
 */
#include "platform/os/wildcard.h"

#include <vector>

#include "platform/os/drives.h"

namespace qvrx::os {

bool hasWildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

namespace {

// Length of the UTF-8 sequence that starts at s[i] (1 for a stray byte).
size_t charLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3, which begins "ü", gives 2. A continuation byte
    // standing alone is below 0xC0 and counts as 1.
    size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut off by the end counts as one byte, so a caller adding the result to i stays
    // within the string.
    if (i + len > s.size()) return 1;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return len;
}

class Matcher {
public:
    // One cell for each pair of positions, both ends included: "*.*" against "a.b" needs 4 * 4 =
    // 16. -1 means not worked out yet, 0 no, 1 yes. Without the cells, several stars would try the
    // same pairs again and again.
    Matcher(std::string_view p, std::string_view n)
        : p_(p), n_(n), memo_((p.size() + 1) * (n.size() + 1), -1) {}

    bool match(size_t pi, size_t ni) {
        // The reference stays valid through the recursion because the vector is not resized. Each
        // deeper call moves at least one position on, so no cell waits for itself.
        signed char& m = memo_[pi * (n_.size() + 1) + ni];
        if (m < 0) m = compute(pi, ni) ? 1 : 0;
        return m == 1;
    }

private:
    bool compute(size_t pi, size_t ni) {
        if (pi == p_.size()) return ni == n_.size();
        char pc = p_[pi];
        bool atEnd = ni == n_.size();
        if (pc == '*') {
            // Zero characters, or one more and stay on the star.
            return match(pi + 1, ni) || (!atEnd && match(pi, ni + 1));
        }
        if (pc == '?') {
            // Tries to match nothing first, as for "*.DB?" on "tvv.db"; if that fails at a dot,
            // the `?` may still take the dot itself, so "a?b" matches "a.b".
            if (atEnd || n_[ni] == '.') {
                if (match(pi + 1, ni)) return true;
            }
            return !atEnd && match(pi + 1, ni + charLength(n_, ni));
        }
        if (pc == '.') {
            if (!atEnd && n_[ni] == '.' && match(pi + 1, ni + 1)) return true;
            // A dot before wildcards also matches the end of a name that has no dot at all.
            if (atEnd && n_.find('.') == std::string_view::npos) {
                // For "*.*" on "readme" the star takes the whole name, and only a star is left
                // after the dot: a match. For "*.txt" the `t` stops the scan and the name is
                // refused.
                size_t rest = pi + 1;
                while (rest < p_.size() && (p_[rest] == '*' || p_[rest] == '?')) ++rest;
                if (rest == p_.size()) return true;
            }
            return false;
        }
        if (atEnd) return false;
        return pc == n_[ni] && match(pi + 1, ni + 1);  // both already case-folded
    }

    // Views only: the strings behind them must outlive the matcher, as the locals of
    // matchesWildcard() do.
    std::string_view p_;
    std::string_view n_;
    std::vector<signed char> memo_;
};

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
    // Compare byte-wise on case-folded copies; folding keeps the byte length.
    std::string p = foldNameCase(pattern);
    std::string n = foldNameCase(name);
    Matcher m(p, n);
    return m.match(0, 0);
}

std::string applyTargetMask(std::string_view mask, std::string_view src) {
    std::string out;
    // Next source byte to use, at most src.size(), so substr(pos) cannot throw. For "t*.bk?" on
    // "tbest.dbf": `t` moves it to 1, the star copies "best" up to 5, the dot moves it to 6, `b`
    // and `k` to 8, and `?` copies "f".
    size_t pos = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        char c = mask[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // A literal non-ASCII character: written whole, steps over one source character.
            size_t len = charLength(mask, i);
            out.append(mask.substr(i, len));
            // The loop adds the last step itself.
            i += len - 1;
            if (pos < src.size() && src[pos] != '.') pos += charLength(src, pos);
            continue;
        }
        if (c == '?') {
            if (pos < src.size() && src[pos] != '.') {
                size_t len = charLength(src, pos);
                out.append(src.substr(pos, len));
                pos += len;
            }
        } else if (c == '*') {
            if (i + 1 == mask.size()) {
                out.append(src.substr(pos));
                pos = src.size();
            } else {
                char next = mask[i + 1];
                size_t found = std::string_view::npos;
                // Before another wildcard there is no character to look for, so the star takes the
                // rest and a `?` after it finds nothing to copy.
                if (next != '*' && next != '?') {
                    std::string_view rest = src.substr(pos);
                    std::string folded = foldNameCase(rest);
                    std::string key = foldNameCase(std::string_view(&next, 1));
                    size_t at = folded.rfind(key);
                    // The index found in the folded copy fits the source because folding keeps the
                    // byte length.
                    if (at != std::string::npos) found = pos + at;
                }
                if (found == std::string_view::npos) {
                    out.append(src.substr(pos));
                    pos = src.size();
                } else {
                    out.append(src.substr(pos, found - pos));
                    pos = found;
                }
            }
        } else if (c == '.') {
            size_t dot = src.find('.', pos);
            // With no dot ahead the source counts as used up, yet the dot is written: "?*.bk?"
            // turns "tvv" into "tvv.bk".
            pos = dot == std::string_view::npos ? src.size() : dot + 1;
            out += '.';
        } else {
            out += c;
            // Staying at the dot lets a longer literal stem replace a short one: "long.*" on "a.b"
            // gives "long.b".
            if (pos < src.size() && src[pos] != '.') pos += charLength(src, pos);
        }
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    // Can be empty: the mask "." writes one dot, which the loop above removes.
    return out;
}

}  // namespace qvrx::os
