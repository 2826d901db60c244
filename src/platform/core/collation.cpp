/*
 * Orders text through one shared weight table, built on first use and only read afterwards. The
 * sort-key functions replace each byte by its weight, while the comparison functions look weights
 * up as they walk two texts and stop at the first difference. UTF-8 text is first mapped to code
 * page 850, whose bytes index the table.
 */
#include "platform/core/collation.h"

#include <cstring>

#include "platform/core/codepage.h"
#include "platform/core/utf8.h"

namespace qvrx::collation {

namespace {

// The letters of step 3 of the weight order (see the header), lowest first.
constexpr std::string_view kLetters =
    "AaÄäÁáÀàÂâÅåÃãÆæBbCcÇçDdÐðEeÉéÈèÊêËëFfƒGgHhIiÍíÌìÎîÏïıJjKkLlMmNnÑñ"
    "OoÖöÓóÒòÔôÕõØøPpQqRrSsßTtÞþUuÜüÚúÙùÛûVvWwXxYyÝýÿZz";

std::array<std::uint8_t, 256> build() {
    std::array<std::uint8_t, 256> w{};
    std::array<bool, 256> placed{};
    int next = 0;
    // A byte keeps the first weight it gets, so the final loop can run over the whole upper half
    // and fill in only what the letters left. 0x00..0x40 take 0..64, hence A gets 65, a 66 and Ä
    // 67.
    auto place = [&](int byte) {
        if (byte < 0 || placed[std::size_t(byte)]) return;
        placed[std::size_t(byte)] = true;
        w[std::size_t(byte)] = static_cast<std::uint8_t>(next++);
    };
    for (int b = 0x00; b <= 0x40; ++b) place(b);
    for (std::size_t pos = 0; pos < kLetters.size();) place(cp::fromUnicode(utf8::next(kLetters, pos), cp::CodePage::Cp850));
    for (int b = 0x5B; b <= 0x60; ++b) place(b);
    for (int b = 0x7B; b <= 0x7F; ++b) place(b);
    for (int b = 0x80; b <= 0xFF; ++b) place(b);
    return w;
}

// Characters the code page lacks go above the highest weight, 255: € (U+20AC) ranks 256 + 8364 =
// 8620.
std::uint32_t rank(char32_t c) {
    const int b = cp::fromUnicode(c, cp::CodePage::Cp850);
    if (b >= 0) return weights850()[std::size_t(b)];
    return 256u + std::uint32_t(c);
}

}  // namespace

const std::array<std::uint8_t, 256>& weights850() {
    static const std::array<std::uint8_t, 256> w = build();
    return w;
}

std::string sortKey850(std::string_view s) {
    const auto& w = weights850();
    std::string out(s.size(), '\0');
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(w[static_cast<unsigned char>(s[i])]);
    return out;
}

// Characters the code page lacks share the weight of "?" here, whereas compare() tells them apart.
std::string sortKeyUtf8(std::string_view s) { return sortKey850(cp::utf8ToCp850(s)); }

int compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        // An ASCII byte is a whole character in UTF-8, so it needs no decoding; different bytes
        // have different weights, which settles the order.
        if (ca < 0x80 && cb < 0x80) {
            if (ca != cb) return weights850()[ca] < weights850()[cb] ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        const std::uint32_t ra = rank(utf8::next(a, i));
        const std::uint32_t rb = rank(utf8::next(b, j));
        if (ra != rb) return ra < rb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

int compare850(std::string_view a, std::string_view b) {
    const auto& w = weights850();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto wa = w[static_cast<unsigned char>(a[i])];
        const auto wb = w[static_cast<unsigned char>(b[i])];
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace qvrx::collation
