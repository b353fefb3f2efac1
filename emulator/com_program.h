// A .COM program started as DOS starts one: the largest free memory block
// is the program's, its first 256 bytes the program segment prefix (PSP)
// with INT 20h at 0, the segment past the block at 2 and the command tail at
// 80h (length, the arguments each after a space, CR); the image at 100h;
// CS = DS = ES = SS = the PSP, IP = 100h, SP at the top of the segment over
// a zero word (a near RET ends the program through INT 20h). The program
// runs on the machine's processor until it exits; its block is then freed,
// and what it allocated itself is left as it left it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Machine;

constexpr size_t COM_TAIL_LIMIT = 126;          // tail bytes before the closing CR
constexpr size_t COM_IMAGE_LIMIT = 0xFF00 - 2;  // the segment less the PSP and the stack's zero word

// Why these arguments cannot make a DOS command tail (one holds a blank, a
// tab or a CR, which would split the tail there or end it, or the tail is
// longer than DOS's), or nothing when they can.
std::optional<std::string> ComTailProblem(const std::vector<std::string>& args);
// The command tail of these arguments; false when ComTailProblem finds one.
bool ComCommandTail(const std::vector<std::string>& args, std::string& tail);

// Runs image with a tail from ComCommandTail and returns its exit code.
// Throws std::runtime_error when it cannot be loaded or the program faults.
int RunComProgram(Machine& machine, const std::vector<uint8_t>& image, const std::string& tail);
