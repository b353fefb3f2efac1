// The program's answers to DOS's calls back while it runs: Ctrl-C through
// the common interrupt entry (a handler that returns makes DOS go on), a
// critical error through an entry that answers Fail in AL.
#include "platform/platform.h"

namespace {
constexpr uint8_t CTRL_C_VECTOR = 0x23;
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;

void IgnoreCtrlC() {}
}  // namespace

void InstallDosHandlers() {
    SetVector(CTRL_C_VECTOR, EntryPoint(IgnoreCtrlC));
    SetVector(CRITICAL_ERROR_VECTOR, CriticalErrorFailEntry());
}
