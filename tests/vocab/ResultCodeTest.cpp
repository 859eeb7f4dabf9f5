// Every result code has its own name and a meaning; unknown values are named as such.
#include "engine/ResultCode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Walks a hand-written list of result codes through ResultCodeName and ResultCodeMeaning, then
// pins some numbers and wordings exactly. The set of names lives across the whole loop, so a name
// clashes with that of any earlier code in the list. The second test comes from the other side:
// numbers that belong to no code must get the fallback name.
TEST(ResultCode, EveryCodeHasADistinctNameAndAMeaning) {
    // The loop sees only what is listed here, so a new code has to be added by hand to be covered.
    const ResultCode codes[] = {OK,
                                ERR_BAD_HEADER,
                                ERR_BAD_CHUNK_TAG,
                                ERR_BAD_FORMAT,
                                ERR_NO_MEMORY,
                                ERR_NULL_ARGUMENT,
                                ERR_CANNOT_OPEN,
                                ERR_END_OF_DATA,
                                ERR_BAD_DEPTH,
                                ERR_BAD_WIDTH,
                                ERR_RING_NOT_CREATED,
                                ERR_STOPPED,
                                ERR_THREAD_START,
                                ERR_EVENT_CREATE,
                                ERR_DECODER_NOT_FOUND,
                                ERR_DECODER_ALREADY_LOADED,
                                ERR_DECODER_ENTRY_POINTS,
                                ERR_DECODER_NOT_LOADED,
                                ERR_DISPLAY,
                                ERR_NO_WINDOW,
                                ERR_SOUND,
                                ERR_NO_SOUND_BUFFER,
                                ERR_PRIORITY,
                                ERR_ADPCM,
                                ERR_NO_DISPLAY_SIZE,
                                ERR_NO_INSTANCE,
                                ERR_WINDOW_CLASS,
                                ERR_NO_DIRECTDRAW,
                                ERR_SEEK,
                                ERR_NO_HOST,
                                ERR_BAD_WINDOW_INDEX,
                                ERR_SET_WINDOW_DATA,
                                ERR_NO_DIRECTSOUND,
                                ERR_DECODER_INIT,
                                ERR_FILE_TOO_LARGE,
                                ERR_DECODER_IN_USE,
                                ERR_FILE_TRUNCATED,
                                ERR_DATA_ENDS_EARLY,
                                ERR_NO_PICTURES,
                                ERR_READ,
                                ERR_DISPLAY_LOST};
    std::set<std::string> names;
    for (ResultCode code : codes) {
        SCOPED_TRACE(code);
        // Held as a std::string so that the comparison and the set work on the text, not on
        // pointer values.
        std::string name = ResultCodeName(code);
        EXPECT_NE(name, "UNKNOWN_RESULT");
        // insert().second is false when the name is already in the set, which exposes two codes
        // sharing one name.
        EXPECT_TRUE(names.insert(name).second) << name << " is used twice";
        EXPECT_STRNE(ResultCodeMeaning(code), "unknown result code");
    }
    EXPECT_STREQ(ResultCodeName(ERR_BAD_FORMAT), "ERR_BAD_FORMAT");
    // The numbers are pinned as literals, so inserting or reordering codes cannot shift them
    // unnoticed.
    EXPECT_EQ(ERR_BAD_FORMAT, -4);
    EXPECT_EQ(ERR_DECODER_INIT, -46);
    EXPECT_EQ(ERR_DATA_ENDS_EARLY, -50);
    EXPECT_EQ(ERR_NO_PICTURES, -51);
    // The two ends of a playback that the platform's faults bring about, in the words tools print.
    EXPECT_EQ(ERR_READ, -52);
    EXPECT_STREQ(ResultCodeName(ERR_READ), "ERR_READ");
    // Only the phrase has to occur; find gives npos when it is absent, and the words around it are
    // free to change.
    EXPECT_NE(std::string(ResultCodeMeaning(ERR_READ)).find("read error"), std::string::npos);
    EXPECT_EQ(ERR_DISPLAY_LOST, -53);
    EXPECT_STREQ(ResultCodeName(ERR_DISPLAY_LOST), "ERR_DISPLAY_LOST");
    EXPECT_STREQ(ResultCodeMeaning(ERR_DISPLAY_LOST), "the display was lost");
}

TEST(ResultCode, GapsInTheNumberingAreNotCodes) {
    // -45 sits right beside ERR_DECODER_INIT at -46, while 1 tries the positive side. Giving a new
    // code one of these numbers means removing it from this list.
    for (int32_t gap : {-1, -8, -9, -10, -12, -26, -39, -45, 1, -99}) {
        SCOPED_TRACE(gap);
        // The cast is needed because an integer does not convert implicitly to an enum.
        EXPECT_STREQ(ResultCodeName(static_cast<ResultCode>(gap)), "UNKNOWN_RESULT");
    }
}

}  // namespace
