/*
 * Runs DOS programs inside DOSBox, with its first serial port joined over loopback TCP to an
 * organiser process started beside it. RunDosboxSession is for scripted runs: the commands go into
 * the autoexec, DOSBox exits by itself, and the result is collected. TypedDosbox keeps DOSBox open
 * on a virtual X display and drives it with typed keys. In both, the organiser has to start first,
 * because the port it reports is written into DOSBox's configuration. Working files go into a
 * dosbox-home folder next to the drive folder, outside what DOS sees as C:.
 */
#include "tests/support/dosbox_session.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/background_process.h"

namespace {

constexpr int START_MS = 5000;
constexpr int POLL_MS = 20;
constexpr int TOOL_SECONDS = 30;
constexpr int DISPLAY_ATTEMPTS = 8;
constexpr int DISPLAY_FIRST = 100;
constexpr int DISPLAY_RANGE = 800;
// Displays tried are 100 + (pid + attempt * 97) % 800, so from 100 to 899. Process 1234 tries 534,
// then 631. Eight steps of 97 come to 776, less than the range, so the attempts do not repeat a
// number.
constexpr int DISPLAY_STRIDE = 97;
// Exit codes above this are reported as 4.
constexpr int ERRORLEVEL_MAX = 4;
const std::string ORGANISER_BINARY = std::string(HAKOBU_BINARY_DIR) + "/hakobu-organiser";

// RecordErrorlevel and ErrorlevelOf must agree on this name. With its digit it has to fit DOS's
// eight characters, so a prefix may have seven at most.
std::string LevelFile(const std::string& prefix, int level) { return prefix + std::to_string(level) + ".TXT"; }

// A folder of PATH holding the program, or the bare name when none does.
std::string OnPath(const std::string& program) {
    // Callers recognise a missing program by getting the bare name back, so an unset PATH counts
    // as nothing installed.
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
std::string Configuration(const DosboxSession& session, const std::string& port, bool exitAtEnd = true) {
    std::string text =
        "[sdl]\noutput=surface\n[dosbox]\nmemsize=4\n[cpu]\ncore=normal\ncycles=max\n"
        "[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n"
        "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
        "[serial]\nserial1=nullmodem server:127.0.0.1 port:" +
        port +
        "\nserial2=disabled\n"
        "[autoexec]\nmount c \"" +
        session.drive + "\"\nc:\n";
    // The commands follow the mount and the change to C:, so their relative file names land in the
    // drive folder.
    for (const std::string& line : session.commands) text += line + "\n";
    return exitAtEnd ? text + "exit\n" : text;
}

// The organiser on a loopback port of its choosing, and the port.
std::unique_ptr<BackgroundProcess> StartOrganiser(const DosboxSession& session, const std::string& home,
                                                  std::string& port) {
    // Port 0 lets the system choose a free port, so parallel tests do not collide. The organiser
    // prints its address once it is listening.
    std::vector<std::string> args{"--line=listen:127.0.0.1:0", "--dir=" + session.organiserDir};
    for (const std::string& fault : session.faults) args.push_back("--organiser-fault=" + fault);
    auto organiser = std::make_unique<BackgroundProcess>(ORGANISER_BINARY, args, home, home + "/organiser.err");
    const std::string line = organiser->ReadLine(START_MS);
    // Takes what follows the last colon. If no line came in time, rfind gives npos, npos + 1 wraps
    // to 0, and port ends up empty.
    port = line.substr(line.rfind(':') + 1);
    return organiser;
}

}  // namespace

void CopyDosProgram(const std::string& name, const std::string& drive) {
    std::filesystem::copy_file(std::string(HAKOBU_BINARY_DIR) + "/dos/" + name + ".COM", drive + "/" + name + ".COM",
                               std::filesystem::copy_options::overwrite_existing);
}

DosboxResult RunDosboxSession(const DosboxSession& session) {
    const std::string home = session.drive + "/../dosbox-home";
    std::filesystem::create_directories(home);
    std::string port;
    const std::unique_ptr<BackgroundProcess> organiser = StartOrganiser(session, home, port);
    DosboxResult result;
    const std::string conf = home + "/dosbox.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // DOSBox reads it.
    std::ofstream(conf) << Configuration(session, port);

    HakobuRunOptions options;
    options.binary = OnPath("dosbox");
    options.workDir = home;
    options.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", home}};
    options.timeoutSeconds = session.timeoutSeconds;
    const auto start = std::chrono::steady_clock::now();
    result.dosbox = RunHakobu({"-conf", conf}, options);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The organiser is stopped and waited for before its stderr is read, so the text is complete.
    // If it does not end in time, its destructor kills it.
    organiser->Signal(SIGTERM);
    organiser->Wait(START_MS);
    result.organiserErr = organiser->Err();
    return result;
}

// DOS's "if errorlevel n" holds for codes of n and above. A code of 2 therefore writes the files
// for 1 and 2, and ErrorlevelOf takes the highest.
std::vector<std::string> RecordErrorlevel(const std::string& command, const std::string& prefix) {
    std::vector<std::string> lines{command};
    for (int level = 1; level <= ERRORLEVEL_MAX; ++level)
        lines.push_back("if errorlevel " + std::to_string(level) + " echo " + std::to_string(level) + " > " +
                        LevelFile(prefix, level));
    return lines;
}

// Files from an earlier command count too, so each recorded command needs its own prefix or a
// fresh drive. No files at all means code 0.
int ErrorlevelOf(const std::string& drive, const std::string& prefix) {
    int code = 0;
    for (int level = 1; level <= ERRORLEVEL_MAX; ++level) {
        const std::string file = drive + "/" + LevelFile(prefix, level);
        if (std::filesystem::exists(file) && std::filesystem::file_size(file) > 0) code = level;
    }
    return code;
}

bool WaitUntil(const std::function<bool()>& ready, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it is tried at least once even with a time-out
    // of 0.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    return true;
}

// Returns the reason a typed session cannot run, or an empty string. The screenshot tool is not
// asked for here, since Screenshot copes without it.
std::string TypedDosbox::Missing() {
    for (const char* tool : {"Xvfb", "xdotool", "dosbox"}) {
        if (OnPath(tool) == tool) return std::string(tool) + " is not installed";
    }
    return "";
}

// The autoexec leaves READY.TXT once C: is the current drive.
TypedDosbox::TypedDosbox(const std::string& drive, const std::string& organiserDir,
                         const std::vector<std::string>& autoexec)
    : home_(drive + "/../dosbox-home") {
    std::filesystem::create_directories(home_);
    // Leaves ready_ unset and both the organiser and DOSBox unstarted, so the other members have
    // to allow for null pointers or be called only on a ready session.
    if (!StartDisplay()) return;
    DosboxSession session{drive, organiserDir, {}, {"echo ready > READY.TXT"}, 0};
    session.commands.insert(session.commands.end(), autoexec.begin(), autoexec.end());
    std::string port;
    organiser_ = StartOrganiser(session, home_, port);
    const std::string conf = home_ + "/dosbox.conf";
    std::ofstream(conf) << Configuration(session, port, false);
    // BackgroundProcess takes no environment, so env sets it. env then replaces itself with DOSBox
    // and keeps the process id, so signals and waits reach DOSBox directly.
    dosbox_ =
        std::make_unique<BackgroundProcess>("/usr/bin/env",
                                            std::vector<std::string>{"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy",
                                                                     "HOME=" + home_, OnPath("dosbox"), "-conf", conf},
                                            home_, home_ + "/dosbox.err");
    const std::string ready = drive + "/READY.TXT";
    // The redirection creates the file before echo fills it, hence the size check. A READY.TXT
    // left on the drive would pass at once. The window is given the focus only after this, because
    // typed keys go to the focused window.
    ready_ = WaitUntil([&] { return std::filesystem::exists(ready) && std::filesystem::file_size(ready) > 0; },
                       START_MS * 4) &&
             Run("xdotool", {"search", "--sync", "--class", "dosbox", "windowfocus", "--sync"});
}

// A display number of this test's own, from its process id: one whose
// socket or lock another server (even a stale one, or one of another
// network namespace sharing /tmp) holds is passed over, as a client could
// reach that server instead of ours. The server never resets: DOSBox opens
// the display twice, and a reset after its first close refuses the second.
bool TypedDosbox::StartDisplay() {
    for (int attempt = 0; attempt < DISPLAY_ATTEMPTS; ++attempt) {
        const std::string number =
            std::to_string(DISPLAY_FIRST + (::getpid() + attempt * DISPLAY_STRIDE) % DISPLAY_RANGE);
        if (std::filesystem::exists("/tmp/.X11-unix/X" + number) ||
            std::filesystem::exists("/tmp/.X" + number + "-lock"))
            continue;
        xvfb_ = std::make_unique<BackgroundProcess>(
            OnPath("Xvfb"),
            std::vector<std::string>{":" + number, "-displayfd", "1", "-noreset", "-screen", "0", "800x600x24",
                                     "-nolisten", "tcp"},
            home_, home_ + "/xvfb.err");
        // The server prints its display number when it accepts clients. Any other answer, or none
        // within the limit, moves on to the next number, and replacing xvfb_ kills the failed
        // server.
        if (xvfb_->ReadLine(START_MS) == number) {
            display_ = ":" + number;
            return true;
        }
    }
    return false;
}

TypedDosbox::~TypedDosbox() {
    if (dosbox_) dosbox_->Signal(SIGKILL);
    if (organiser_) organiser_->Signal(SIGTERM);
    // The members' own destructors would use SIGKILL, which leaves the display's socket and lock
    // behind for later tests to trip over. So the server is asked to end and given time to do so.
    if (xvfb_) {
        xvfb_->Signal(SIGTERM);  // it takes its socket away as it ends
        xvfb_->Wait(START_MS);
    }
}

bool TypedDosbox::Run(const std::string& tool, const std::vector<std::string>& args) const {
    HakobuRunOptions options;
    options.binary = OnPath(tool);
    options.workDir = home_;
    options.env = {{"DISPLAY", display_}};
    options.timeoutSeconds = TOOL_SECONDS;
    // A tool that fails or cannot be started shows as false, not as an exception.
    return RunHakobu(args, options).exitCode == 0;
}

bool TypedDosbox::Type(const std::string& text) const { return Run("xdotool", {"type", "--delay", "30", text}); }

bool TypedDosbox::Key(const std::string& keys) const { return Run("xdotool", {"key", keys}); }

bool TypedDosbox::Screenshot(const std::string& path) const {
    return OnPath("import") != "import" && Run("import", {"-window", "root", path});
}

int TypedDosbox::End() {
    Type("exit");
    Key("Return");
    return Ended(START_MS);
}

// The organiser is stopped even when DOSBox is still running and the result is -1, so the
// session's link is gone after this call. OrganiserErr is complete from here on.
int TypedDosbox::Ended(int timeoutMs) {
    const int status = dosbox_->Wait(timeoutMs);
    organiser_->Signal(SIGTERM);
    organiser_->Wait(START_MS);
    return status;
}

void TypedDosbox::CancelAtTheOrganiser() const { organiser_->Signal(SIGUSR1); }

std::string TypedDosbox::DosboxOutput() const {
    std::string output;
    if (!dosbox_) return output;
    // ReadLine gives an empty string for a blank line as well as for silence, so reading stops at
    // the first of either. The lines read are used up, while the stderr text is added in full on
    // each call.
    for (std::string line = dosbox_->ReadLine(POLL_MS); !line.empty(); line = dosbox_->ReadLine(POLL_MS))
        output += line + "\n";
    return output + dosbox_->Err();
}

std::string TypedDosbox::OrganiserErr() const { return organiser_ ? organiser_->Err() : ""; }
