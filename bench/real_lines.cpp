// Real lines as a person uses them: hakobu on one pseudo-terminal,
// hakobu-organiser on another, and between them a relay of the bench's own
// that carries each direction at 960 bytes/s, as a 9600 bit/s cable does,
// optionally adding 16 ms on the way back, as a USB adapter does; and
// hakobu over RFC 2217 to ser2net, whose port is the relay's. Through
// it, side by side: 32 KiB as a data stream and as an add-in upload (with
// and without the 16 ms; on both machines; the built-in program and
// HAKOBU.COM on the processor), against the line's 960 bytes/s and against
// the transfer's ceiling on the relay (its virtual time with the built-in
// organiser, and at each answer the relay's byte time and the delay back);
// the CPU both programs spend per second of transfer and the pace hakobu
// kept; and hakobu's peak memory with the built-in organiser for an
// 8 MiB stream against a 1 KiB one. Then far ends with a pace of their own
// over TCP (quiet, echoing, chattering line changes 10, 100 and 1000 times
// a second, pausing CTS in a long stream, reading at half the line's rate,
// sending junk at five times the line's rate and at 1 MiB/s):
// the stream's rate at the far end, the most that crossed its CTS once off,
// hakobu's CPU, and the pace hakobu kept (how far its virtual clock ran
// ahead of the wall clock at most, the most it held for the wire).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/real_line.h"
#include "lines/paced_delivery.h"
#include "lines/real_time_pacer.h"
#include "lines/tty_line.h"
#include "tests/support/far_end.h"
#include "tests/support/ser2net_server.h"

extern char** environ;

namespace {

const std::string BIN = HAKOBU_BINARY_DIR;
constexpr size_t TRANSFER_BYTES = 32 * 1024;
constexpr double LINE_BYTES_PER_SECOND = 960;
constexpr Nanos BYTE_TIME = static_cast<Nanos>(NANOS_PER_SECOND / LINE_BYTES_PER_SECOND);
// A pause shorter than this between two bytes is the wire left idle inside
// a packet; a far end answers after 3 ms at the soonest.
constexpr Nanos RUN_GAP = 2 * NANOS_PER_MILLI + NANOS_PER_MILLI / 2;
constexpr Nanos ADAPTER_DELAY = 16 * NANOS_PER_MILLI;
constexpr size_t BIG_STREAM_BYTES = 8 * 1024 * 1024;
constexpr size_t SMALL_STREAM_BYTES = 1024;

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Child Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& errName, bool readStdout) {
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/" + errName).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (readStdout && ::pipe(pipeFds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (readStdout) {
        ::close(pipeFds[1]);
        child.out = ::fdopen(pipeFds[0], "r");
    }
    return child;
}

struct Usage {
    double cpuSeconds = 0;
    long peakKiB = 0;
    int status = -1;
};

Usage WaitFor(pid_t pid) {
    Usage usage;
    rusage r{};
    ::wait4(pid, &usage.status, 0, &r);
    usage.cpuSeconds = r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
    usage.peakKiB = r.ru_maxrss;
    return usage;
}

void MakeRaw(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    MakeRawTermios(FormatOrDefault(FrameFormat{}), t);
    ::tcsetattr(fd, TCSANOW, &t);
}

// One direction of the relay: bytes leave one per byte time, none before it
// arrived plus the delay.
class PacedDirection {
public:
    PacedDirection(int from, int to, Nanos delay) : from_(from), to_(to), delay_(delay) {}

    int From() const { return from_; }
    void Read() {
        uint8_t buffer[512];
        const ssize_t n = ::read(from_, buffer, sizeof buffer);
        const Nanos now = WallNow();
        for (ssize_t i = 0; i < n; ++i) {
            const Nanos idle = now + delay_ - (lastDue_ + BYTE_TIME);
            if (carried_ + queue_.size() > 0 && idle > 0 && idle < RUN_GAP) idleInRuns_ += idle;
            lastDue_ = std::max(now + delay_, lastDue_ + BYTE_TIME);
            queue_.push_back({lastDue_, buffer[i]});
        }
    }
    // Writes what is due; when the next byte is due (NEVER when none waits).
    Nanos Release() {
        const Nanos now = WallNow();
        std::vector<uint8_t> due;
        while (!queue_.empty() && queue_.front().first <= now) {
            due.push_back(queue_.front().second);
            queue_.pop_front();
        }
        if (!due.empty() && ::write(to_, due.data(), due.size()) > 0) {
            if (carried_ == 0) first_ = now;
            last_ = now;
            carried_ += due.size();
        }
        return queue_.empty() ? NEVER : queue_.front().first;
    }
    // Bytes per second from the first byte carried to the last.
    double Rate(size_t bytes) const { return last_ > first_ ? bytes / ((last_ - first_) / 1e9) : 0; }
    Nanos Span() const { return last_ - first_; }
    // The wire left idle between bytes that follow one another (less than
    // RUN_GAP apart: inside a packet, not between a packet and its answer).
    Nanos IdleInRuns() const { return idleInRuns_; }

private:
    int from_;
    int to_;
    Nanos delay_;
    std::deque<std::pair<Nanos, uint8_t>> queue_;
    Nanos lastDue_ = 0;
    Nanos first_ = 0;
    Nanos last_ = 0;
    size_t carried_ = 0;
    Nanos idleInRuns_ = 0;
};

// A pseudo-terminal for hakobu, relayed to hakobu-organiser's.
class Relay {
public:
    Relay(const std::string& organiserSlave, Nanos returnDelay) {
        hakobuMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::grantpt(hakobuMaster_);
        ::unlockpt(hakobuMaster_);
        hakobuSlave_ = ::ptsname(hakobuMaster_);
        // Held open, so hakobu's close never leaves the master at an end.
        heldSlave_ = ::open(hakobuSlave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        MakeRaw(heldSlave_);
        organiser_ = ::open(organiserSlave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        MakeRaw(organiser_);
        out_ = std::make_unique<PacedDirection>(hakobuMaster_, organiser_, 0);
        back_ = std::make_unique<PacedDirection>(organiser_, hakobuMaster_, returnDelay);
        thread_ = std::thread([this] { Run(); });
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
        for (int fd : {hakobuMaster_, heldSlave_, organiser_}) ::close(fd);
    }
    const std::string& HakobuLine() const { return hakobuSlave_; }
    const PacedDirection& Out() const { return *out_; }
    const PacedDirection& Back() const { return *back_; }

private:
    void Run() {
        while (!stop_) {
            const Nanos next = std::min(out_->Release(), back_->Release());
            const Nanos wait = std::min<Nanos>(next == NEVER ? NEVER : next - WallNow(), 50 * NANOS_PER_MILLI);
            pollfd fds[2] = {{out_->From(), POLLIN, 0}, {back_->From(), POLLIN, 0}};
            const timespec t{0, static_cast<long>(std::max<Nanos>(wait, 0))};
            if (::ppoll(fds, 2, &t, nullptr) <= 0) continue;
            if (fds[0].revents & POLLIN) out_->Read();
            if (fds[1].revents & POLLIN) back_->Read();
        }
    }

    int hakobuMaster_ = -1;
    int heldSlave_ = -1;
    int organiser_ = -1;
    std::string hakobuSlave_;
    std::unique_ptr<PacedDirection> out_;
    std::unique_ptr<PacedDirection> back_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

constexpr const char* PAYLOAD_LINE = "0123456789,ABCDEFGHIJKLMNOPQRSTUVWXYZ,abcdefghijklmnopqrstuvwxy\r\n";

// The data bytes of a data file, written in pieces: the bench's own memory
// stays small, and so does that of the programs it starts (which share it
// until they run).
void WritePayload(std::ofstream& out, size_t bytes) {
    const std::string line = PAYLOAD_LINE;
    for (size_t done = 0; done < bytes; done += line.size()) out << line.substr(0, std::min(line.size(), bytes - done));
}

std::string Payload(size_t bytes) {
    std::ostringstream text;
    for (size_t done = 0; done < bytes; done += std::strlen(PAYLOAD_LINE))
        text << std::string(PAYLOAD_LINE).substr(0, std::min(std::strlen(PAYLOAD_LINE), bytes - done));
    return text.str();
}

// A folder with a data file DATA.QDK of bytes, and an add-in ADDIN.QDK that
// uploads BLOB.BIN of bytes.
std::string MakeFolder(const std::string& root, const std::string& name, size_t bytes) {
    const std::string dir = root + "/" + name;
    std::filesystem::create_directories(dir);
    std::ofstream data(dir + "/DATA.QDK", std::ios::binary);
    data << "QDK,T,\"bench\"\r\n";
    WritePayload(data, bytes);
    std::ofstream(dir + "/ADDIN.QDK", std::ios::binary) << "QDK,P,\"bench\"\r\nNOTE.TXT\r\nBLOB.BIN\r\n";
    std::ofstream(dir + "/NOTE.TXT", std::ios::binary) << "bench\r\n";
    std::ofstream blob(dir + "/BLOB.BIN", std::ios::binary);
    for (size_t i = 0; i < bytes; ++i) blob.put(static_cast<char>(i * 31 + 7));
    return dir;
}

// What hakobu said of the pace it kept, from its stderr.
std::string PaceReport(const std::string& errFile) {
    constexpr const char* MARK = "pace: ";
    std::istringstream err(Read(errFile));
    for (std::string line; std::getline(err, line);)
        if (line.find(MARK) != std::string::npos) return line.substr(line.find(MARK) + std::strlen(MARK));
    return "(none)";
}

struct LineRun {
    std::string name;
    std::string file;
    Nanos returnDelay;
    std::vector<std::string> extra{};  // hakobu's arguments for the machine and the program
    bool ser2net = false;              // hakobu on the relay through ser2net, over RFC 2217
    std::string dir{};
    double rate = 0;
    Nanos idleOut = 0;
    Nanos idleBack = 0;
    double hakobuCpu = 0;
    double organiserCpu = 0;
    bool kept = false;
    std::string paceLine{};
};

void RunThroughRelay(LineRun& run) {
    const Child organiser =
        Spawn({BIN + "/hakobu-organiser", "--dir=got", "--count=1"}, run.dir, "organiser.err", true);
    char slave[128] = "";
    if (organiser.out == nullptr || std::fgets(slave, sizeof slave, organiser.out) == nullptr) return;
    slave[std::strcspn(slave, "\n")] = '\0';
    const Relay relay(slave, run.returnDelay);
    const std::unique_ptr<Ser2net> server =
        run.ser2net ? std::make_unique<Ser2net>(run.dir, relay.HakobuLine()) : nullptr;
    const std::string line = server ? "rfc2217:" + server->Address() : relay.HakobuLine();
    std::vector<std::string> args{BIN + "/hakobu", "--yes", "--line=" + line};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    args.push_back(run.file);
    const Child hakobu = Spawn(args, run.dir, "hakobu.err", false);
    const Usage h = WaitFor(hakobu.pid);
    const Usage o = WaitFor(organiser.pid);
    const double seconds = relay.Out().Span() / 1e9;
    run.rate = relay.Out().Rate(TRANSFER_BYTES);
    run.idleOut = relay.Out().IdleInRuns();
    run.idleBack = relay.Back().IdleInRuns();
    run.hakobuCpu = h.cpuSeconds / seconds;
    run.organiserCpu = o.cpuSeconds / seconds;
    const std::string kept =
        run.file == "DATA" ? Read(run.dir + "/got/stream-001.dat") : Read(run.dir + "/got/BLOB.BIN");
    run.kept = run.file == "DATA" ? kept == Payload(TRANSFER_BYTES) + "\x1A" : kept == Read(run.dir + "/BLOB.BIN");
    run.paceLine = PaceReport(run.dir + "/hakobu.err");
    std::fclose(organiser.out);
}

// The same transfer to the built-in organiser, in virtual time: how long
// its bytes to the far end took from first to last, and how many answers
// (runs of bytes back) the PC waited for on the way.
struct VirtualRun {
    double seconds = 0;
    int answers = 0;
};

VirtualRun RunVirtually(const LineRun& run) {
    std::vector<std::string> args{BIN + "/hakobu", "--yes", "--capture=virtual.txt"};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    args.push_back(run.file);
    WaitFor(Spawn(args, run.dir, "virtual.err", false).pid);
    std::istringstream lines(Read(run.dir + "/virtual.txt"));
    VirtualRun result;
    long long first = -1, last = 0;
    bool back = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        long long at = 0;
        std::string direction;
        if (!(fields >> at >> direction) || (direction != ">" && direction != "<")) continue;
        const bool toFar = direction == ">";
        if (!toFar && !back && first >= 0) ++result.answers;
        back = !toFar;
        if (!toFar) continue;
        if (first < 0) first = at;
        last = at;
    }
    result.seconds = (last - first) / 1e6;
    return result;
}

// The best a transfer can do through the relay: its virtual time, and at
// each answer the relay's byte time and the delay on the way back.
double CeilingRate(const VirtualRun& v, Nanos returnDelay) {
    const double seconds = v.seconds + v.answers * static_cast<double>(BYTE_TIME + returnDelay) / NANOS_PER_SECOND;
    return seconds > 0 ? TRANSFER_BYTES / seconds : 0;
}

long StreamPeakKiB(const std::string& root, const std::string& name, size_t bytes) {
    const std::string dir = MakeFolder(root, name, bytes);
    return WaitFor(Spawn({BIN + "/hakobu", "--yes", "--organiser-dir=kept", "DATA"}, dir, "hakobu.err", false).pid)
        .peakKiB;
}

double Share(double rate) { return 100 * rate / LINE_BYTES_PER_SECOND; }

// Runs each at once, each in a folder of its own with files of bytes.
template <typename Run>
void RunSideBySide(const std::string& root, std::vector<Run>& runs, size_t bytes, void (*run)(Run&)) {
    std::vector<std::thread> threads;
    for (Run& r : runs) {
        r.dir = MakeFolder(root, r.name, bytes);
        threads.emplace_back([&r, run] { run(r); });
    }
    for (std::thread& t : threads) t.join();
}

constexpr size_t FAR_END_STREAM_BYTES = 16 * 1024;
constexpr Nanos FAR_END_LIMIT = 120 * NANOS_PER_SECOND;

struct FarEndRun {
    std::string name;
    FarEndPace pace;
    std::string dir{};
    FarEndResult got{};
    double hakobuCpu = 0;
    std::string paceLine{};  // hakobu's own report of the pace it kept
    bool kept = false;
};

void RunAgainstFarEnd(FarEndRun& run) {
    FarEnd far("tcp");
    const Child hakobu =
        Spawn({BIN + "/hakobu", "--yes", "--line=" + far.Line(), "DATA"}, run.dir, "hakobu.err", false);
    run.got = far.Serve(run.pace, hakobu.pid, FAR_END_LIMIT);
    const Usage h = WaitFor(hakobu.pid);
    run.hakobuCpu = h.cpuSeconds / ((run.got.lastAt - run.got.firstAt) / 1e9);
    run.kept = h.status == 0 && run.got.stream == Payload(FAR_END_STREAM_BYTES) + "\x1A";
    run.paceLine = PaceReport(run.dir + "/hakobu.err");
}

// A far end that sends junk meanwhile, bytes a second.
FarEndPace Junk(double perSecond) {
    FarEndPace pace;
    pace.junkPerSecond = perSecond;
    return pace;
}

bool ReportFarEnds(const std::string& root) {
    std::vector<FarEndRun> runs = {
        {"far_quiet", FarEndPace{}},
        {"far_echo", FarEndPace{true}},
        {"far_chatter_10", FarEndPace{false, 0, 10}},
        {"far_chatter_100", FarEndPace{false, 0, 100}},
        {"far_chatter_1000", FarEndPace{false, 0, 1000}},
        {"far_cts_pauses", FarEndPace{false, 0, 0, 2000, 300 * NANOS_PER_MILLI}},
        {"far_slow_reader", FarEndPace{false, LINE_BYTES_PER_SECOND / 2}},
        {"far_junk_4800", Junk(4800)},
        {"far_junk_1m", Junk(1024 * 1024)},
    };
    RunSideBySide(root, runs, FAR_END_STREAM_BYTES, RunAgainstFarEnd);
    bool ok = true;
    for (const FarEndRun& run : runs) {
        ok = ok && run.kept;
        const double seconds = (run.got.lastAt - run.got.firstAt) / 1e9;
        const double rate = seconds > 0 ? run.got.stream.size() / seconds : 0;
        std::printf("%s_of_960: %.2f %%\n", run.name.c_str(), Share(rate));
        std::printf("%s_crossed_cts: %zu bytes\n", run.name.c_str(), run.got.crossed);
        std::printf("%s_hakobu_cpu: %.2f %% of one core\n", run.name.c_str(), 100 * run.hakobuCpu);
        std::printf("%s_pace: %s\n", run.name.c_str(), run.paceLine.c_str());
    }
    return ok;
}

}  // namespace

int main() {
    ::setenv(PACE_REPORT_VARIABLE, "1", 1);
    char pattern[] = "/tmp/hakobu-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    const std::vector<std::string> pc98{"--machine=pc98"};
    const std::vector<std::string> com{"--run=" + BIN + "/dos/HAKOBU.COM"};
    std::vector<LineRun> runs = {
        {"relay_stream", "DATA", 0},
        {"relay_addin", "ADDIN", 0},
        {"relay_addin_16ms", "ADDIN", ADAPTER_DELAY},
        {"relay_pc98_addin", "ADDIN", 0, pc98},
        {"relay_pc98_addin_16ms", "ADDIN", ADAPTER_DELAY, pc98},
        {"relay_com_stream", "DATA", 0, com},
        {"relay_com_addin", "ADDIN", 0, com},
        {"relay_com_addin_16ms", "ADDIN", ADAPTER_DELAY, com},
        {"ser2net_stream", "DATA", 0, {}, true},
        {"ser2net_addin", "ADDIN", 0, {}, true},
        {"ser2net_com_stream", "DATA", 0, com, true},
    };
    RunSideBySide(root, runs, TRANSFER_BYTES, RunThroughRelay);
    bool ok = true;
    for (const LineRun& run : runs) {
        ok = ok && run.kept;
        const double ceiling = CeilingRate(RunVirtually(run), run.returnDelay);
        std::printf("%s_rate: %.1f bytes/s\n", run.name.c_str(), run.rate);
        std::printf("%s_of_960: %.2f %% (ceiling %.2f %%, %.2f %% of it)\n", run.name.c_str(), Share(run.rate),
                    Share(ceiling), ceiling > 0 ? 100 * run.rate / ceiling : 0);
        std::printf("%s_idle_in_runs_to_organiser: %.1f ms\n", run.name.c_str(), run.idleOut / 1e6);
        std::printf("%s_idle_in_runs_to_pc: %.1f ms\n", run.name.c_str(), run.idleBack / 1e6);
        std::printf("%s_hakobu_cpu: %.2f %% of one core\n", run.name.c_str(), 100 * run.hakobuCpu);
        std::printf("%s_organiser_cpu: %.2f %% of one core\n", run.name.c_str(), 100 * run.organiserCpu);
        std::printf("%s_pace: %s\n", run.name.c_str(), run.paceLine.c_str());
    }
    const long small = StreamPeakKiB(root, "small", SMALL_STREAM_BYTES);
    const long big = StreamPeakKiB(root, "big", BIG_STREAM_BYTES);
    std::printf("organiser_peak_rss_1k_stream: %.1f MiB\n", small / 1024.0);
    std::printf("organiser_peak_rss_8m_stream: %.1f MiB\n", big / 1024.0);
    std::printf("organiser_peak_rss_growth: %.1f MiB\n", (big - small) / 1024.0);
    ok = ReportFarEnds(root) && ok;
    std::filesystem::remove_all(root);
    if (!ok) std::fprintf(stderr, "bench_real_lines: a transfer did not arrive intact\n");
    return ok ? 0 : 1;
}
