#include "transfer/ask_ready.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t KEY_RETURN = 0x0D;
constexpr uint8_t KEY_ESCAPE = 0x1B;
constexpr uint8_t KEY_SKIP = 'S';

uint8_t UpperCase(uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key; }

}  // namespace

int16_t AskReady(const char* prompt) {
    ConsolePrint(prompt);
    int16_t answer = -1;
    while (answer < 0) {
        const uint8_t key = UpperCase(WaitKey());
        if (key == KEY_RETURN) answer = ANSWER_GO;
        else if (key == KEY_ESCAPE) answer = ANSWER_STOP;
        else if (key == KEY_SKIP) answer = ANSWER_SKIP;
    }
    ConsolePrint("\n");
    return answer;
}
