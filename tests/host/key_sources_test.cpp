#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "host/key_sources.h"

namespace {

std::string Dropped(const std::string& bytes) {
    std::deque<uint8_t> keys(bytes.begin(), bytes.end());
    DropTerminalSequences(keys, 0);
    return std::string(keys.begin(), keys.end());
}

TEST(TerminalKeys, CursorAndFunctionKeySequencesAreNotReadAsEsc) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b", "\x1b"},          // ESC alone
        {"\x1b[A", ""},            // cursor up
        {"\x1bOP", ""},            // F1
        {"\x1b[15~S", "S"},        // F5, then S
        {"a\x1b[1;5Cb", "ab"},     // ctrl-right between keys
        {"\x1b\x1b", "\x1b\x1b"},  // ESC twice
        {"\x1bx", "\x1bx"},        // ESC then an ordinary key
        {"\x1b[", "\x1b["},        // an unfinished sequence stays
        {"\x1b[A\x1b", "\x1b"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(Dropped(in), out);
    }
}

TEST(DescriptorKeySource, PipeBytesAreTypeAheadThenPollFindsNothingAndWaitEnds) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "\r\x1b[AS", 5), 5);
    ::close(fds[1]);
    DescriptorKeySource source(fds[0], false);
    EXPECT_EQ(source.Wait(), uint8_t{'\r'});
    // Not a terminal: its bytes are keys as they are.
    for (const uint8_t key : {uint8_t{0x1b}, uint8_t{'['}, uint8_t{'A'}, uint8_t{'S'}}) EXPECT_EQ(source.Wait(), key);
    EXPECT_EQ(source.Wait(), std::nullopt);
    EXPECT_EQ(source.Poll(), std::nullopt);
    ::close(fds[0]);
}

TEST(AnswerYesKeySource, EveryWaitIsReturnAndNothingIsEverPressed) {
    AnswerYesKeySource source;
    EXPECT_EQ(source.Poll(), std::nullopt);
    EXPECT_EQ(source.Wait(), uint8_t{0x0D});
    EXPECT_EQ(source.Wait(), uint8_t{0x0D});
}

}  // namespace
