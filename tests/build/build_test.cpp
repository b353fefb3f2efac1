// The build as a user meets it: make install puts the tools, their manual
// pages, the DOS programs, the samples and the docs under DESTDIR and
// PREFIX (where --run finds HAKOBU.COM), as the Debian package holds them,
// and a machine without GoogleTest still configures and builds what make
// demo runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_hakobu.h"

namespace {

HakobuRun RunTool(const std::string& program, const std::vector<std::string>& args) {
    HakobuRunOptions options;
    options.binary = program;
    options.timeoutSeconds = 240;
    return RunHakobu(args, options);
}

// A compressed file's bytes, as man reads them.
std::string Gunzip(const std::string& path) { return RunTool("/bin/gzip", {"-dc", path}).out; }

bool IsExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

TEST(Build, MakeInstallPutsTheToolsManualPagesSamplesAndDocsUnderDestdirAndPrefix) {
    ScratchDir dir;
    const HakobuRun run = RunTool("/usr/bin/make", {"-s", "-C", HAKOBU_SOURCE_DIR, "install", "BUILD=" HAKOBU_BUILD_DIR,
                                                    "PREFIX=/opt/hk", "DESTDIR=" + dir.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The pages are compressed and carry the version hakobu --version prints.
    const std::string version = RunHakobu({"--version"}, "").out;
    const std::string th = "\"" + version.substr(0, version.find('\n')) + "\"";
    for (const std::string tool : {"hakobu", "hakobu-organiser", "hakobu-capture"}) {
        SCOPED_TRACE(tool);
        EXPECT_TRUE(IsExecutable(dir.Path() + "/opt/hk/bin/" + tool));
        const std::string page = Gunzip(dir.Path() + "/opt/hk/share/man/man1/" + tool + ".1.gz");
        EXPECT_EQ(page.rfind(".TH ", 0), 0u);
        EXPECT_NE(page.substr(0, page.find('\n')).find(th), std::string::npos) << th;
    }
    const std::string page = Gunzip(dir.Path() + "/opt/hk/share/man/man1/hakobu.1.gz");
    for (const char* section : {".SH OPTIONS", ".SH EXIT STATUS", ".SH FILES", ".SH ENVIRONMENT", ".SH EXAMPLES"})
        EXPECT_NE(page.find(section), std::string::npos) << section;
    for (const std::string program : {"HAKOBU.COM", "WAIT.COM"}) {
        EXPECT_EQ(dir.Read("opt/hk/share/hakobu/" + program), ReadFile(HAKOBU_BUILD_DIR "/dos/" + program)) << program;
    }
    for (const std::string sample : {"PHONE.QDK", "SCHEDULE.QDK", "GAMES.QDK", "GAMES.TXT", "PUZZLE.ADD", "QUIZ.ADD"}) {
        EXPECT_EQ(dir.Read("opt/hk/share/hakobu/samples/" + sample), ReadFile(HAKOBU_SOURCE_DIR "/samples/" + sample))
            << sample;
    }
    EXPECT_EQ(dir.Read("opt/hk/share/doc/hakobu/README.md"), ReadFile(HAKOBU_SOURCE_DIR "/README.md"));
    EXPECT_NE(dir.Read("opt/hk/share/doc/hakobu/copyright").find("Copyright"), std::string::npos);
    EXPECT_EQ(Gunzip(dir.Path() + "/opt/hk/share/doc/hakobu/changelog.gz").rfind("hakobu (", 0), 0u);
    // From a folder without it, --run=HAKOBU.COM runs the installed one: with
    // no FILE it prints its usage (in Shift-JIS) and exits 1.
    HakobuRunOptions options;
    options.binary = dir.Path() + "/opt/hk/bin/hakobu";
    options.workDir = dir.Path();
    const HakobuRun installed = RunHakobu({"--run=HAKOBU.COM", "--encoding=sjis"}, options);
    EXPECT_EQ(installed.exitCode, 1) << installed.err;
    EXPECT_NE(installed.out.find("HAKOBU"), std::string::npos) << installed.out;
}

// Configuring without GoogleTest or without the Unicorn library (each hidden
// from the configure) must succeed and leave the tests out, and hakobu (all
// that make demo builds) must depend on neither, nor on any test or
// benchmark: CMake's own dependency graph says so, which keeps this cheap
// (nothing is compiled).
struct HiddenLibrary {
    const char* name;
    std::vector<std::string> flags;
    const char* node;  // how the library shows in the dependency graph
};

void PrintTo(const HiddenLibrary& library, std::ostream* out) { *out << library.name; }

class BuildWithout : public testing::TestWithParam<HiddenLibrary> {};

TEST_P(BuildWithout, TheToolConfiguresAndNeedsNoTestBenchmarkOrHiddenLibrary) {
    ScratchDir dir;
    const std::string build = dir.Path() + "/build";
    std::vector<std::string> args = {"-S", HAKOBU_SOURCE_DIR, "-B", build, "--graphviz=" + build + "/deps.dot"};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    const HakobuRun configure = RunTool("/usr/bin/cmake", args);
    ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;
    EXPECT_NE(configure.out.find("Tests are not built"), std::string::npos) << configure.out;
    const std::string all = dir.Read("build/deps.dot");
    EXPECT_EQ(all.find("_tests\""), std::string::npos);
    const std::string demo = dir.Read("build/deps.dot.hakobu");
    EXPECT_NE(demo.find("hakobu_program"), std::string::npos);
    for (const char* unwanted : {"gtest", "GTest", "_tests", "bench_", GetParam().node})
        EXPECT_EQ(demo.find(unwanted), std::string::npos) << unwanted;
}

// A plain configure, as make runs it, leaves warnings as warnings (in the
// Linux build and the DOS build alike); the tests' configure makes them
// errors. Nothing is compiled: the generated build files say it.
TEST(Build, WarningsAreErrorsOnlyWhenAsked) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "HAKOBU_WERROR=ON" : "plain");
        ScratchDir dir;
        const std::string build = dir.Path() + "/build";
        std::vector<std::string> args = {"-S", HAKOBU_SOURCE_DIR, "-B", build};
        if (asked) args.push_back("-DHAKOBU_WERROR=ON");
        const HakobuRun configure = RunTool("/usr/bin/cmake", args);
        ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;
        for (const char* file : {"CMakeFiles/hakobu_program.dir/flags.make", "CMakeFiles/dos.dir/build.make"}) {
            EXPECT_EQ(dir.Read(std::string("build/") + file).find("-Werror") != std::string::npos, asked) << file;
        }
    }
}

// make's jobs reach the build as a user asks for them: -jN, JOBS=N (which
// wins), or one a core when neither is given. make -n prints the commands
// and runs none.
TEST(Build, MakeHonoursJobsAsked) {
    const std::string cores = std::to_string(std::thread::hardware_concurrency());
    const struct {
        std::vector<std::string> args;
        std::string jobs;
    } cases[] = {{{"-j3"}, "3"}, {{"JOBS=5"}, "5"}, {{"-j3", "JOBS=5"}, "5"}, {{}, cores}, {{"-j"}, cores}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-n", "-C", HAKOBU_SOURCE_DIR, "dos", "BUILD=" HAKOBU_BUILD_DIR};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HakobuRunOptions options;
        options.binary = "/usr/bin/make";
        options.env = {{"MAKEFLAGS", ""}, {"JOBS", ""}};
        const HakobuRun run = RunHakobu(args, options);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("cmake --build " HAKOBU_BUILD_DIR " --target dos -j " + c.jobs + "\n"),
                  std::string::npos)
            << testing::PrintToString(c.args) << "\n"
            << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, BuildWithout,
    testing::Values(HiddenLibrary{"GoogleTest", {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"}, "gtest"},
                    HiddenLibrary{"Unicorn",
                                  {"-DUNICORN_LIBRARY=UNICORN_LIBRARY-NOTFOUND",
                                   "-DUNICORN_INCLUDE_DIR=UNICORN_INCLUDE_DIR-NOTFOUND"},
                                  "unicorn"}),
    [](const testing::TestParamInfo<HiddenLibrary>& info) { return std::string(info.param.name); });

}  // namespace
