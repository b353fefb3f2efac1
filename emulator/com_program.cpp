#include "emulator/com_program.h"

#include <algorithm>
#include <stdexcept>

#include "emulator/dos.h"
#include "emulator/machine.h"
#include "emulator/processor.h"

namespace {

constexpr uint16_t PSP_TERMINATE = 0x00;
constexpr uint16_t PSP_END_SEGMENT = 0x02;
constexpr uint16_t PSP_TAIL = 0x80;
constexpr uint16_t IMAGE_OFFSET = 0x100;
constexpr uint8_t OPCODE_INT = 0xCD;
constexpr uint8_t TERMINATE_INTERRUPT = 0x20;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint32_t PARAGRAPH = 16;
constexpr uint32_t SEGMENT_BYTES = 0x10000;
// What splits a command tail into arguments, or ends it.
constexpr const char* TAIL_BREAKS = " \t\r";

void WritePsp(Memory& memory, uint16_t psp, uint32_t paragraphs, const std::string& tail) {
    const auto at = [psp](uint16_t offset) { return SegOff{psp, offset}.Linear(); };
    memory.Write8(at(PSP_TERMINATE), OPCODE_INT);
    memory.Write8(at(PSP_TERMINATE + 1), TERMINATE_INTERRUPT);
    memory.Write16(at(PSP_END_SEGMENT), static_cast<uint16_t>(psp + paragraphs));
    memory.Write8(at(PSP_TAIL), static_cast<uint8_t>(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i) {
        memory.Write8(at(static_cast<uint16_t>(PSP_TAIL + 1 + i)), static_cast<uint8_t>(tail[i]));
    }
    memory.Write8(at(static_cast<uint16_t>(PSP_TAIL + 1 + tail.size())), CARRIAGE_RETURN);
}

}  // namespace

std::optional<std::string> ComTailProblem(const std::vector<std::string>& args) {
    size_t length = 0;
    for (const std::string& arg : args) {
        if (arg.find_first_of(TAIL_BREAKS) != std::string::npos) {
            return "'" + arg + "' holds a blank, a tab or a CR, which a DOS command line cannot carry in one argument";
        }
        length += 1 + arg.size();
    }
    if (length > COM_TAIL_LIMIT) return "the FILEs make a command line longer than DOS's 126 bytes";
    return std::nullopt;
}

bool ComCommandTail(const std::vector<std::string>& args, std::string& tail) {
    if (ComTailProblem(args)) return false;
    tail.clear();
    for (const std::string& arg : args) tail += " " + arg;
    return true;
}

int RunComProgram(Machine& machine, const std::vector<uint8_t>& image, const std::string& tail) {
    if (image.size() > COM_IMAGE_LIMIT) throw std::runtime_error("too large for a .COM program");
    if (tail.size() > COM_TAIL_LIMIT) throw std::runtime_error("the command tail is longer than DOS takes");
    FarHeap& heap = machine.GetDos().Heap();
    const auto paragraphs = static_cast<uint16_t>(std::min<uint32_t>(heap.LargestFree(), 0xFFFF));
    const uint32_t bytes = std::min(paragraphs * PARAGRAPH, SEGMENT_BYTES);
    const uint16_t psp = heap.Allocate(paragraphs);
    if (psp == 0 || bytes < IMAGE_OFFSET + image.size() + 2) {
        if (psp != 0) heap.Free(psp);
        throw std::runtime_error("not enough memory for the program");
    }
    Memory& memory = machine.GetMemory();
    WritePsp(memory, psp, paragraphs, tail);
    for (size_t i = 0; i < image.size(); ++i) {
        memory.Write8(SegOff{psp, static_cast<uint16_t>(IMAGE_OFFSET + i)}.Linear(), image[i]);
    }
    const auto sp = static_cast<uint16_t>(bytes - 2);
    memory.Write16(SegOff{psp, sp}.Linear(), 0);
    Processor processor(machine);
    processor.Start(RealModeEntry{psp, IMAGE_OFFSET, psp, sp, psp, psp});
    const int code = processor.Run();
    heap.Free(psp);
    return code;
}
