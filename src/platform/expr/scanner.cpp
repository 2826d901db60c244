// The scanner: a text of the expression language cut into tokens (numbers, texts, names,
// operators, the logical literals and the macro forms &name and &(...)).
#include <cstdlib>
#include <cstring>

#include "platform/expr/expr_internal.h"

namespace qvrx::expr::detail {

namespace {

// Walks the text once from left to right and cuts it into tokens, with no backtracking. run()
// calls next() until an End token comes back, handing it the token before, because a '[' can only
// be told apart as index or text by what precedes it. All methods share the position i_, which
// each branch of next() leaves just behind the token it made. Bad input ends the whole scan with a
// SyntaxError instead of a partial list.
class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    std::vector<Tok> run() {
        std::vector<Tok> out;
        for (;;) {
            // The pointer into out is good only during this call, since the push_back below may
            // move the elements. The End token is stored too, so even an empty text yields one
            // token.
            Tok t = next(out.empty() ? nullptr : &out.back());
            bool end = t.t == T::End;
            out.push_back(std::move(t));
            if (end) break;
        }
        return out;
    }

private:
    // Only a view: the caller's text must outlive the Lexer, while tokens take copies of their
    // characters.
    std::string_view s_;
    std::size_t i_ = 0;

    // Offsets count from 0 and reported positions from 1, as in Tok::pos.
    [[noreturn]] void err(std::size_t at, std::string m) { throw SyntaxError{int(at) + 1, std::move(m)}; }

    // True when prev can finish an operand, so that a following '[' is an index: a[1] or f(x)[1].
    // At the start of the text, or after an operator such as "=", the '[' opens a text instead.
    static bool endsOperand(const Tok* p) {
        if (!p) return false;
        switch (p->t) {
            case T::Num:
            case T::Str:
            case T::Ident:
            case T::True:
            case T::False:
            case T::Macro: return true;
            case T::Op: return p->s == ")" || p->s == "]" || p->s == "}" || p->s == "++" || p->s == "--";
            default: return false;
        }
    }

    // Reads "&name[.]" parts and following identifier characters into a macro token.
    void readMacroParts(Tok& t) {
        // Each pass consumes at least one character or leaves the loop. "&a.b" becomes the parts
        // {true, "A"} and {false, "b"}: macro names are upper-cased, literal pieces keep their
        // case.
        for (;;) {
            if (i_ < s_.size() && s_[i_] == '&' && i_ + 1 < s_.size() && identStart(s_[i_ + 1])) {
                ++i_;
                std::size_t b = i_;
                while (i_ < s_.size() && identChar(s_[i_])) ++i_;
                t.parts.push_back({true, upper(s_.substr(b, i_ - b))});
                if (i_ < s_.size() && s_[i_] == '.') ++i_;  // a dot ends the name
                continue;
            }
            if (i_ < s_.size() && identChar(s_[i_])) {
                std::size_t b = i_;
                while (i_ < s_.size() && identChar(s_[i_])) ++i_;
                t.parts.push_back({false, std::string(s_.substr(b, i_ - b))});
                continue;
            }
            break;
        }
    }

    Tok next(const Tok* prev) {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
        Tok t;
        t.pos = int(i_) + 1;
        if (i_ >= s_.size()) return t;
        char ch = s_[i_];

        if (digit(ch) || (ch == '.' && i_ + 1 < s_.size() && digit(s_[i_ + 1]))) {
            std::size_t b = i_;
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
            int dec = 0;
            // A dot directly before a letter is left alone, so "1.AND." gives 1 and then .AND.
            // rather than a broken number. "12.50" gets dec 2, "5." gets dec 0.
            if (i_ < s_.size() && s_[i_] == '.' && !(i_ + 1 < s_.size() && identStart(s_[i_ + 1]))) {
                ++i_;
                while (i_ < s_.size() && digit(s_[i_])) {
                    ++i_;
                    ++dec;
                }
            }
            // This also refuses exponent forms such as "1e5", so strtod below sees just digits and
            // at most one dot.
            if (i_ < s_.size() && identStart(s_[i_])) err(i_, "Zahl erwartet");  // "12abc"

            std::string lit(s_.substr(b, i_ - b));
            if (lit.size() > 40) err(b, "Zahl zu lang");
            t.t = T::Num;
            t.num = std::strtod(lit.c_str(), nullptr);
            t.dec = dec;
            t.s = lit;
            return t;
        }
        if (identStart(ch)) {
            std::size_t b = i_;
            while (i_ < s_.size() && identChar(s_[i_])) ++i_;
            // A name with a macro glued to it is one token: "ab&cd" gives {false, "ab"} and {true,
            // "CD"}. With a blank before the '&' they stay separate tokens.
            if (i_ + 1 < s_.size() && s_[i_] == '&' && identStart(s_[i_ + 1])) {
                t.t = T::Macro;
                t.parts.push_back({false, std::string(s_.substr(b, i_ - b))});
                readMacroParts(t);
                return t;
            }
            t.t = T::Ident;
            t.s = std::string(s_.substr(b, i_ - b));
            return t;
        }
        if (ch == '"' || ch == '\'' || (ch == '[' && !endsOperand(prev))) {
            char close = ch == '[' ? ']' : ch;
            // There is no escape for the delimiter: the text ends at the first closing character,
            // and may be empty or span lines.
            std::size_t e = s_.find(close, i_ + 1);
            if (e == std::string_view::npos) err(i_, "Text ohne Ende");
            t.t = T::Str;
            t.s = std::string(s_.substr(i_ + 1, e - i_ - 1));
            i_ = e + 1;
            return t;
        }
        if (ch == '&') {
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '(') {
                // Just the '&' is consumed; the "(" follows as an ordinary operator token.
                ++i_;
                t.t = T::MacroParen;
                return t;
            }
            if (i_ + 1 < s_.size() && identStart(s_[i_ + 1])) {
                t.t = T::Macro;
                readMacroParts(t);
                return t;
            }
            err(i_, "Makro ohne Namen");
        }
        if (ch == '.') {
            static const char* const words[] = {".AND.", ".OR.", ".NOT.", ".T.", ".F.", ".Y.", ".N."};
            for (const char* w : words) {
                std::size_t n = std::strlen(w);
                // The length test keeps a cut-off word at the end of the text from matching. Case
                // is ignored, so ".and." is stored as ".AND.".
                if (i_ + n <= s_.size() && upper(s_.substr(i_, n)) == w) {
                    i_ += n;
                    std::string u = w;
                    if (u == ".T." || u == ".Y.") {
                        t.t = T::True;
                    } else if (u == ".F." || u == ".N.") {
                        t.t = T::False;
                    } else {
                        t.t = T::Op;
                        t.s = u;
                    }
                    return t;
                }
            }
            err(i_, "Unerwarteter Punkt");
        }
        // The order matters because the first match wins: longer operators stand before their own
        // prefixes, or "**=" would fall apart into "*", "*" and "=".
        static const char* const ops[] = {"**=", "**", ":=", "+=", "-=", "*=", "/=", "%=", "^=", "==", "!=",
                                          "<>",  "<=", ">=", "->", "++", "--", "::", "+",  "-",  "*",  "/",
                                          "%",   "^",  "=",  "#",  "<",  ">",  "$",  "!",  "(",  ")",  "[",
                                          "]",   "{",  "}",  ",",  ":",  "|",  "@"};
        for (const char* o : ops) {
            std::size_t n = std::strlen(o);
            if (s_.substr(i_, n) == o) {
                // Listed ahead of ":" so that "::" is caught here and ends in the error below
                // instead of passing as two colons.
                if (std::strcmp(o, "::") == 0) break;  // not an operator of ours
                i_ += n;
                t.t = T::Op;
                t.s = o;
                return t;
            }
        }
        err(i_, "Unerwartetes Zeichen");
    }
};

}  // namespace

std::vector<Tok> scan(std::string_view text) { return Lexer(text).run(); }

}  // namespace qvrx::expr::detail
