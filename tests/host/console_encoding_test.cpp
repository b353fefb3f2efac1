#include <gtest/gtest.h>

#include "host/console_encoding.h"

namespace {

const std::string REPLACEMENT = "\xEF\xBF\xBD";

std::string DecodeInPieces(const std::vector<std::string>& writes) {
    SjisStreamDecoder decoder;
    std::string out;
    for (const std::string& w : writes) out += decoder.Decode(w.data(), w.size());
    return out + decoder.Finish();
}

TEST(SjisStreamDecoder, DoubleByteCharacterSplitAcrossWritesStillDecodes) {
    // 転送 = 93 5D 91 97: the first write ends on a lead byte.
    EXPECT_EQ(DecodeInPieces({"\x93", "\x5D\x91", "\x97"}), "転送");
    EXPECT_EQ(DecodeInPieces({"\x93\x5D\x91", "\x97!"}), "転送!");
}

TEST(SjisStreamDecoder, UndecodableBytesShowAsReplacementAndNothingIsDropped) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xB1\xDD", "ｱﾝ"},                       // half-width katakana
        {"a\x81\nb", "a" + REPLACEMENT + "\nb"},  // lead byte without a second byte keeps the line feed
        {"\x80z", REPLACEMENT + "z"},             // never a first byte
        {"\xFD\xFE\xFF", REPLACEMENT + REPLACEMENT + REPLACEMENT},
        {"ok\x82", "ok" + REPLACEMENT},  // a lone lead byte at the very end
        {"\a\x1b[m", "\a\x1b[m"},        // control bytes pass
    };
    for (const auto& [sjis, utf8] : cases) {
        SCOPED_TRACE(sjis);
        EXPECT_EQ(DecodeInPieces({sjis}), utf8);
    }
}

TEST(ConsoleEncoding, OnlyAShiftJisCodesetKeepsTheBytesAsTheyAre) {
    for (const char* sjis :
         {"SHIFT_JIS", "Shift-JIS", "SJIS", "sjis", "CP932", "WINDOWS-31J", "SHIFT_JISX0213", "PCK"}) {
        EXPECT_TRUE(IsShiftJisCodeset(sjis)) << sjis;
    }
    for (const char* other : {"UTF-8", "ANSI_X3.4-1968", "EUC-JP", "ISO-8859-1", "", "SJIS2"}) {
        EXPECT_FALSE(IsShiftJisCodeset(other)) << other;
    }
    EXPECT_FALSE(IsShiftJisCodeset(nullptr));
}

}  // namespace
