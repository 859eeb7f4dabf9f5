// StripQuotes: every quote character is removed wherever it stands; the rest keeps its order.
#include "sample/StripQuotes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The generator passed to INSTANTIATE_TEST_SUITE_P turns name into the last part of the test's
// name, so it must be unique in the table and hold just letters, digits and underscores.
struct Case {
    const char* name;  // the case's name in the test list
    const char* input;
    const char* expected;
};

class StripQuotesTest : public ::testing::TestWithParam<Case> {};

TEST_P(StripQuotesTest, RemovesEveryQuoteAndKeepsTheRestInOrder) {
    const Case& c = GetParam();
    char* out = StripQuotes(c.input);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.expected);
    // The result is released with std::free, so StripQuotes has to hand out memory from the malloc
    // family; memory from new[] would not match.
    std::free(out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StripQuotesTest,
    ::testing::Values(Case{"Empty", "", ""}, Case{"PlainName", "movie.rvx", "movie.rvx"},
                      Case{"DoubleQuotedWindowsPath", "\"C:\\Movies\\intro.rvx\"", "C:\\Movies\\intro.rvx"},
                      Case{"DoubleQuotedPathWithASpace", "\"/tmp/my movie.rvx\"", "/tmp/my movie.rvx"},
                      Case{"SingleQuoted", "'single.rvx'", "single.rvx"},
                      Case{"ApostropheInside", "Bob's movie.rvx", "Bobs movie.rvx"},
                      Case{"OnlyQuotes", "\"\"\"''", ""}, Case{"QuotesBetweenLetters", "a\"b'c\"d", "abcd"},
                      Case{"SpacesKept", "  spaced  ", "  spaced  "},
                      Case{"UnclosedQuote", "\"half", "half"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Even with no quote to remove, the result must be a different pointer from the input, because
// callers free it: freeing the input, here an array on the stack, would be undefined.
TEST(StripQuotes, ReturnsAFreshCopyTheCallerOwns) {
    const char text[] = "plain.rvx";
    char* out = StripQuotes(text);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, text);
    out[0] = 'X';  // writable, and writing it leaves the input alone
    EXPECT_STREQ(text, "plain.rvx");
    std::free(out);
}

TEST(StripQuotes, NullTextGivesNoString) {
    EXPECT_EQ(StripQuotes(nullptr), nullptr);
}

// The input is 5002 characters long with its two quotes, so a result held in a small fixed-size
// buffer would be cut and fail the comparison.
TEST(StripQuotes, LongNameKeepsEveryCharacter) {
    std::string name(5000, 'n');
    std::string quoted = "\"" + name + "\"";
    char* out = StripQuotes(quoted.c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), name);
    std::free(out);
}

}  // namespace
