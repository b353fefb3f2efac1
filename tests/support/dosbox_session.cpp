#include "tests/support/dosbox_session.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/background_process.h"

namespace {

constexpr int START_MS = 5000;
constexpr int ERRORLEVEL_MAX = 4;
const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY_DIR) + "/hakobu-organiser";

std::string LevelFile(int level) { return "EL" + std::to_string(level) + ".TXT"; }

// A folder of PATH holding the program, or the bare name when none does.
std::string OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string candidate = rest.substr(0, colon) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return program;
}

// Sound, MIDI and the extra sound devices are off, so that nothing opens
// an audio device; the display is SDL's dummy driver.
std::string Configuration(const DosboxSession& session, const std::string& port) {
    std::string text =
        "[sdl]\noutput=surface\n[dosbox]\nmemsize=4\n[cpu]\ncore=normal\ncycles=max\n"
        "[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n"
        "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
        "[serial]\nserial1=nullmodem server:127.0.0.1 port:" + port + "\nserial2=disabled\n"
        "[autoexec]\nmount c \"" + session.drive + "\"\nc:\n";
    for (const std::string& line : session.commands) text += line + "\n";
    return text + "exit\n";
}

}  // namespace

void CopyDosProgram(const std::string& name, const std::string& drive) {
    std::filesystem::copy_file(std::string(HAKOBU_BINARY_DIR) + "/dos/" + name + ".COM", drive + "/" + name + ".COM",
                               std::filesystem::copy_options::overwrite_existing);
}

DosboxResult RunDosboxSession(const DosboxSession& session) {
    const std::string home = session.drive + "/../dosbox-home";
    std::filesystem::create_directories(home);
    std::vector<std::string> organiserArgs{"--line=listen:127.0.0.1:0", "--dir=" + session.organiserDir};
    for (const std::string& fault : session.faults) organiserArgs.push_back("--organiser-fault=" + fault);
    BackgroundProcess organiser(ORGANISER_BINARY, organiserArgs, home, home + "/organiser.err");
    const std::string line = organiser.ReadLine(START_MS);
    DosboxResult result;
    const std::string conf = home + "/dosbox.conf";
    std::ofstream(conf) << Configuration(session, line.substr(line.rfind(':') + 1));

    HakobuRunOptions options;
    options.binary = OnPath("dosbox");
    options.workDir = home;
    options.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", home}};
    options.timeoutSeconds = session.timeoutSeconds;
    const auto start = std::chrono::steady_clock::now();
    result.dosbox = RunHakobu({"-conf", conf}, options);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    organiser.Signal(SIGTERM);
    organiser.Wait(START_MS);
    result.organiserErr = organiser.Err();
    return result;
}

std::vector<std::string> RecordErrorlevel(const std::string& command) {
    std::vector<std::string> lines{command};
    for (int level = 1; level <= ERRORLEVEL_MAX; ++level)
        lines.push_back("if errorlevel " + std::to_string(level) + " echo " + std::to_string(level) + " > " +
                        LevelFile(level));
    return lines;
}

int ErrorlevelOf(const std::string& drive) {
    int code = 0;
    for (int level = 1; level <= ERRORLEVEL_MAX; ++level) {
        if (std::filesystem::exists(drive + "/" + LevelFile(level)) &&
            std::filesystem::file_size(drive + "/" + LevelFile(level)) > 0)
            code = level;
    }
    return code;
}
