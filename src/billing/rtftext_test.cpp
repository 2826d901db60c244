/*
 * Checks rtfPlainText against a table of small RTF inputs, including malformed and unclosed ones.
 */
#include "billing/rtftext.h"

#include <gtest/gtest.h>

namespace qvrx {
namespace {

TEST(RtfText, KeepsTheTextAndDropsTheFormatting) {
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red0\green0\blue0;}\f0\fs20 F1 Hilfe\par})",
         "F1 Hilfe\n"},
        {R"({\rtf1 Gr\'fc\'dfe\line Ende})", "Grüße\nEnde"},
        {R"({\rtf1 a\tab b \\ \{x\}})", "a\tb \\ {x}"},
        {R"({\rtf1{\*\generator Writer;}Text})", "Text"},
        {R"({\rtf1 \u8364?uro})", "€uro"},
        {R"({\rtf1 \'zz kaputt\u99999999999?})", " kaputt?"},
        {"", ""},
        {R"({\rtf1 offen)", "offen"},
    };
    // A mismatch doesn't stop the loop; the streamed input identifies the failing case.
    for (const Case& c : cases) EXPECT_EQ(rtfPlainText(c.rtf), c.text) << c.rtf;
}

}  // namespace
}  // namespace qvrx
