#include <gtest/gtest.h>

#include <string>

#include "transfer/categories.h"
#include "transfer/string_list.h"
#include "transfer/transfer_header.h"

namespace {

struct HeaderCase {
    const char* line;
    bool signature;
    bool hasLetter;
    char letter;
    const char* title;
};

TEST(TransferHeader, ParsedAsTheHeaderPatternReadsIt) {
    const HeaderCase cases[] = {
        {"QDK,T,\"Phones\"", true, true, 'T', "Phones"},
        {"QDK,T,\"Phones\" trailing", true, true, 'T', "Phones"},
        {"qdk,T,\"Phones\"", false, false, 0, ""},
        {"QD", false, false, 0, ""},
        {"QDKT,\"x\"", true, false, 0, ""},
        {"QDK", true, false, 0, ""},
        {"QDK,", true, false, 0, ""},
        {"QDK, T,\"x\"", true, true, ' ', ""},
        {"QDK,T", true, true, 'T', ""},
        {"QDK,T,", true, true, 'T', ""},
        {"QDK,T,\"", true, true, 'T', ""},
        {"QDK,T ,\"x\"", true, true, 'T', ""},
        {"QDK,T,\"\"", true, true, 'T', ""},
        {"QDK,T,\"no closing quote", true, true, 'T', "no closing quote"},
        {"QDK,t,\"x\"", true, true, 't', "x"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.line);
        const TransferHeader h = ParseTransferHeader(c.line);
        EXPECT_EQ(h.signature, c.signature);
        EXPECT_EQ(h.hasLetter, c.hasLetter);
        if (c.hasLetter) {
            EXPECT_EQ(h.letter, static_cast<uint8_t>(c.letter));
        }
        EXPECT_EQ(h.title, c.title);
    }
}

TEST(TransferHeader, LongTitleIsCutTo127BytesOnACharacterBoundary) {
    const std::string ascii(200, 'a');
    EXPECT_EQ(ParseTransferHeader("QDK,T,\"" + ascii + "\"").title, std::string(127, 'a'));

    // 126 single bytes and then a double-byte character (8A BF) that would
    // end at byte 128: the whole character goes, never half of it.
    const std::string kanji = "\x8A\xBF";
    const std::string title = std::string(126, 'a') + kanji + "b";
    EXPECT_EQ(ParseTransferHeader("QDK,T,\"" + title + "\"").title, std::string(126, 'a'));

    const std::string fits = std::string(125, 'a') + kanji + "b";
    EXPECT_EQ(ParseTransferHeader("QDK,T,\"" + fits + "\"").title, std::string(125, 'a') + kanji);
}

TEST(TransferHeader, TheCutKnowsEachEdgeOfTheLeadByteRanges) {
    // A byte at byte 127 is a lead byte (its character goes whole) exactly
    // in 81h-9Fh and E0h-FCh.
    const struct {
        uint8_t byte;
        bool lead;
    } cases[] = {
        {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
        {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "byte " << int{c.byte});
        const std::string head(126, 'a');
        const std::string title = head + static_cast<char>(c.byte) + "@b";  // @: a trail byte
        EXPECT_EQ(ParseTransferHeader("QDK,T,\"" + title + "\"").title,
                  c.lead ? head : head + static_cast<char>(c.byte));
    }
}

TEST(Categories, LettersAreCaseSensitivePositionsInTheTable) {
    const char* letters = "TMSRADHYP";
    for (uint8_t i = 0; i < 9; ++i) EXPECT_EQ(CategoryIndex(static_cast<uint8_t>(letters[i])), i);
    for (const uint8_t other :
         {uint8_t{'t'}, uint8_t{'p'}, uint8_t{'X'}, uint8_t{' '}, uint8_t{0}, uint8_t{'"'}, uint8_t{0x83}})
        EXPECT_EQ(CategoryIndex(other), CATEGORY_UNSUPPORTED);
}

TEST(StringList, KeepsInsertionOrderAcrossGrowthAndAfterClear) {
    StringList list;
    for (int i = 0; i < 40; ++i) list.push_back("name" + std::to_string(i));
    ASSERT_EQ(list.size(), 40u);
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], "name" + std::to_string(i));
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    list.push_back("again");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], "again");
}

}  // namespace
