// The fault matrix: every fault of the built-in organiser, on both machines,
// for a data file (PHONE) and an add-in (GAMES, two files to upload), with
// the keys piped ("\r", then nothing), --yes, and RET typed at the prompt
// then ESC typed mid-run. The program runs on the emulated machine as the
// host runs it: the organiser behind the host's line tap, the give-up of a
// run that can get no key (piped and --yes: ESC after 90 s of quiet). Each
// run must end within MATRIX_BOUND of virtual time with the machine as it
// was (vectors, 8259 masks, far heap, no open file) and nothing half-kept
// under a complete name; the table gives its last message, its exit code
// and what the organiser kept, the same on both machines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/dos.h"
#include "emulator/dos_names.h"
#include "emulator/keyboard.h"
#include "host/give_up.h"
#include "host/key_sources.h"
#include "host/line_watch.h"
#include "host/line_wiring.h"
#include "host/options.h"
#include "organiser/faults.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_hakobu.h"
#include "tests/support/samples.h"
#include "transfer/program.h"

namespace {

constexpr Nanos MATRIX_BOUND = 200 * NANOS_PER_SECOND;
constexpr Nanos ESC_AT = 150 * NANOS_PER_MILLI;  // mid-run: after the prompt, before the end

enum class Keys { Piped, Yes, EscTyped };

// The program's failure or abort line ("*** ... ***"), "" when it printed none.
std::string LastMessage(const std::string& sjis) {
    const std::string text = SjisToUtf8(sjis);
    const size_t start = text.rfind("***");
    if (start == std::string::npos) return "";
    const size_t open = text.rfind("***", start - 1);
    return open == std::string::npos ? "" : text.substr(open, start + 3 - open);
}

struct Outcome {
    std::string message;
    int exitCode = -1;
    std::string kept;  // what the organiser kept, in words
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{\"" << o.message << "\", " << o.exitCode << ", \"" << o.kept << "\"}";
}

class MatrixRun {
public:
    MatrixRun(MachineKind kind, const std::string& fault, Keys keys, const std::string& folder)
        : fixture_(kind), watch_(fixture_.machine.GetClock()) {
        HostOptions options;
        options.organiserDir = folder;
        std::string error;
        if (!fault.empty() && !ParseOrganiserFaults(fault, options.faults, error)) ADD_FAILURE() << error;
        line_ = WireLine(fixture_.machine, options, watch_, error);
        fixture_.machine.GetDos().onStdout = [this](const char* bytes, size_t length) { out_.append(bytes, length); };
        Keyboard& keyboard = fixture_.machine.GetKeyboard();
        if (keys == Keys::EscTyped) {
            keyboard.Type('\r');
            keyboard.TypeAt(ESC_AT, Keyboard::ESC);
            return;
        }
        inner_ = keys == Keys::Yes ? std::unique_ptr<KeySource>(std::make_unique<AnswerYesKeySource>()) : PipedKeys();
        giveUp_ =
            std::make_unique<GiveUpKeySource>(*inner_, fixture_.machine.GetClock(), watch_, GIVE_UP_DEFAULT, [] {});
        keyboard.SetSource(giveUp_.get());
    }
    ~MatrixRun() {
        fixture_.machine.GetKeyboard().SetSource(nullptr);
        if (pipe_[0] >= 0) ::close(pipe_[0]);
    }

    Outcome Run(const std::string& file) {
        const RestingState before = fixture_.Resting();
        std::string name = file;
        std::vector<char*> argv = {const_cast<char*>("HAKOBU"), name.data(), nullptr};
        Outcome outcome;
        try {
            outcome.exitCode = ProgramStart(2, argv.data());
        } catch (const ProgramExit& exit) {
            outcome.exitCode = exit.code;
        }
        EXPECT_LT(fixture_.Now(), MATRIX_BOUND);
        EXPECT_EQ(fixture_.Resting(), before);
        EXPECT_EQ(fixture_.machine.GetDos().OpenFiles(), 0u);
        fixture_.machine.GetClock().Advance(NANOS_PER_SECOND);  // the organiser takes in the last bytes
        line_.reset();                                          // and ends what it had under way
        outcome.message = LastMessage(out_);
        return outcome;
    }

private:
    std::unique_ptr<KeySource> PipedKeys() {
        if (::pipe(pipe_) != 0 || ::write(pipe_[1], "\r", 1) != 1) ADD_FAILURE() << "pipe";
        ::close(pipe_[1]);
        return std::make_unique<DescriptorKeySource>(pipe_[0], false);
    }

    MachineFixture fixture_;
    LineWatch watch_;
    std::unique_ptr<WiredLine> line_;
    std::unique_ptr<KeySource> inner_;
    std::unique_ptr<GiveUpKeySource> giveUp_;
    int pipe_[2] = {-1, -1};
    std::string out_;
};

// What the organiser's folder holds, in words; a file under a complete name
// must be the whole of what was sent.
std::string Kept(const std::string& folder, const std::string& file) {
    std::vector<std::string> words;
    if (!std::filesystem::exists(folder)) return "nothing";
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        contents[entry.path().filename()] = ReadFile(entry.path());
    }
    const std::string phone = ReadFile(SAMPLES + "PHONE.QDK");
    for (const auto& [name, bytes] : contents) {
        if (name == "stream-001.dat") {
            EXPECT_EQ(bytes, phone.substr(phone.find('\n') + 1) + "\x1A") << file;
            words.push_back("stream");
        } else if (name.find("incomplete") != std::string::npos) {
            words.push_back("stream cut off");
        } else {
            EXPECT_EQ(bytes, ReadFile(SAMPLES + name)) << name << " kept incomplete under its own name";
            words.push_back(name);
        }
    }
    if (words.empty()) return "nothing";
    std::string kept = words[0];
    for (size_t i = 1; i < words.size(); ++i) kept += " " + words[i];
    return kept;
}

const std::string SENT = "";  // no failure line: everything was sent
const std::string FAILED = "*** 通信エラー ***";
const std::string ABORTED = "*** 中断 ***";

struct Row {
    std::string fault;
    Outcome data[3];  // piped, --yes, ESC typed
    Outcome addIn[3];
};

// One line per fault: what each key mode ends with for PHONE and for GAMES.
const std::vector<Row>& Table();

class FaultMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir_ = getcwd(nullptr, 0);
        for (const char* f : {"PHONE.QDK", "GAMES.QDK", "GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"})
            dir_.Write(f, ReadFile(SAMPLES + f));
        if (chdir(dir_.Path().c_str()) != 0) FAIL() << "chdir";
    }
    void TearDown() override {
        if (chdir(previousDir_) != 0) std::perror("chdir");
        free(previousDir_);
    }

    Outcome RunOne(MachineKind kind, const std::string& fault, const std::string& file, Keys keys) {
        const std::string folder = dir_.Path() + "/got";
        std::filesystem::remove_all(folder);
        Outcome outcome;
        {
            MatrixRun run(kind, fault, keys, folder);
            outcome = run.Run(file);
        }
        outcome.kept = Kept(folder, file);
        return outcome;
    }

    ScratchDir dir_;
    char* previousDir_ = nullptr;
};

TEST_F(FaultMatrix, EveryFaultOnEveryPath) {
    const Keys modes[] = {Keys::Piped, Keys::Yes, Keys::EscTyped};
    const char* modeNames[] = {"piped", "--yes", "ESC typed"};
    for (const Row& row : Table()) {
        for (int m = 0; m < 3; ++m) {
            for (MachineKind kind : {MachineKind::At, MachineKind::Pc98}) {
                const char* machine = kind == MachineKind::At ? "at" : "pc98";
                SCOPED_TRACE(row.fault + " " + machine + " " + modeNames[m]);
                EXPECT_EQ(RunOne(kind, row.fault, "PHONE", modes[m]), row.data[m]) << "PHONE";
                EXPECT_EQ(RunOne(kind, row.fault, "GAMES", modes[m]), row.addIn[m]) << "GAMES";
            }
        }
    }
}

const std::vector<Row>& Table() {
    const Outcome stream{SENT, 0, "stream"};
    const Outcome files{SENT, 0, "PUZZLE.ADD QUIZ.ADD"};
    const Outcome abortedCut{ABORTED, 3, "stream cut off"};
    const Outcome aborted{ABORTED, 3, "nothing"};
    const Outcome failed{FAILED, 3, "nothing"};
    const Outcome failedCut{FAILED, 3, "stream cut off"};
    static const std::vector<Row> table = {
        // fault               PHONE: piped, --yes, ESC typed       GAMES: piped, --yes, ESC typed
        {"", {stream, stream, abortedCut}, {files, files, aborted}},
        {"no-cts", {failed, failed, aborted}, {failed, failed, aborted}},
        {"cts-drop:100:2000", {stream, stream, abortedCut}, {files, files, aborted}},
        {"stop-after:100", {failedCut, failedCut, abortedCut}, {failed, failed, aborted}},
        {"nak-once:2", {stream, stream, abortedCut}, {files, files, aborted}},
        {"nak-always:2", {stream, stream, abortedCut}, {failed, failed, aborted}},
        {"corrupt:1", {stream, stream, abortedCut}, {files, files, aborted}},
        // The refusal comes before the ESC.
        {"reply:NG", {stream, stream, abortedCut}, {failed, failed, failed}},
        {"reply:ER", {stream, stream, abortedCut}, {failed, failed, failed}},
        {"cancel-upload", {stream, stream, abortedCut}, {failed, failed, aborted}},
        {"repeat-reply", {stream, stream, abortedCut}, {files, files, aborted}},
        // Piped and --yes: given up after 90 s of a silent organiser.
        {"silent-after:2", {stream, stream, abortedCut}, {aborted, aborted, aborted}},
    };
    return table;
}

}  // namespace
