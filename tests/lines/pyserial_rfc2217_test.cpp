// hakobu-organiser's rfc2217-listen: against a client we did not write:
// python3-serial's RFC 2217 client (serial_for_url("rfc2217://...")),
// which fails unless the server acknowledges every setting. The modem
// lines it reads are the organiser's, as notified; a data stream (every
// byte value, FFh among them) is kept byte for byte; bytes sent in another
// frame than the organiser's are said.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/organiser_run.h"

namespace {

constexpr const char* PYTHON = "/usr/bin/python3";  // the one python3-serial is installed for

struct ClientCase {
    const char* name;
    const char* fault;  // the organiser's, or ""
    std::vector<std::string> frame;
    const char* lines;  // what the client read
    bool kept;          // the stream kept byte for byte
    const char* note;   // the organiser's word on the frame, or ""
};

const ClientCase CASES[] = {
    {"Plain", "", {}, "cts=1 dsr=1 cd=1 ri=0", true, ""},
    {"NoCts", "no-cts", {}, "cts=0 dsr=1 cd=1 ri=0", false, ""},
    {"OtherFrame",
     "",
     {"4800", "7", "E", "2"},
     "cts=1 dsr=1 cd=1 ri=0",
     false,
     "the PC sends at 4800 bit/s 7E2, and the organiser's frame is 9600 bit/s 8N1"},
};

class PyserialClient : public OrganiserRun, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(PyserialClient, SettingsAcknowledgedLinesNotifiedDataThrough) {
    const ClientCase& c = GetParam();
    std::vector<std::string> more{"--state=receive"};
    if (*c.fault != '\0') more.push_back(std::string("--organiser-fault=") + c.fault);
    const std::string line = StartOrganiser("rfc2217-listen:127.0.0.1:0", 1, more);
    ASSERT_EQ(line.rfind("rfc2217:127.0.0.1:", 0), 0u) << line;
    std::string stream;
    for (int b = 0; b < 256; ++b)
        if (b != 0x1A) stream += static_cast<char>(b);
    stream += "\xFF\xFF\x1A";
    work.Write("stream.bin", stream);
    std::vector<std::string> args{std::string(HAKOBU_SOURCE_DIR) + "/tests/lines/clients/pyserial_rfc2217.py",
                                  line.substr(line.rfind(':') + 1), work.Path() + "/stream.bin"};
    args.insert(args.end(), c.frame.begin(), c.frame.end());
    BackgroundProcess client(PYTHON, args, work.Path(), work.Path() + "/client.err");
    for (const std::string& expected :
         {std::string("opened at 9600 bit/s 8N1"), std::string(c.lines), std::string("settings acknowledged")})
        EXPECT_EQ(client.ReadLine(START_MS), expected) << client.Err();
    EXPECT_EQ(client.ReadLine(START_MS), "closed") << client.Err();
    EXPECT_EQ(client.Wait(START_MS), 0) << client.Err();
    if (c.kept) {
        EXPECT_EQ(organiser->Wait(START_MS), 0) << organiser->Err();
        EXPECT_EQ(work.Read("got/stream-001.dat"), stream);
    } else {
        organiser->Signal(SIGTERM);
        organiser->Wait(START_MS);
    }
    // The organiser's words on the frame, whole lines.
    std::string said;
    std::istringstream err(organiser->Err());
    for (std::string line; std::getline(err, line);)
        if (line.find("frame") != std::string::npos) said += line + "\n";
    EXPECT_EQ(said, *c.note ? std::string("hakobu-organiser: ") + c.note + "\n" : "") << organiser->Err();
}

INSTANTIATE_TEST_SUITE_P(Cases, PyserialClient, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
