// hakobu on a port that ser2net serves over RFC 2217, as a user with an
// organiser on another machine's serial port has it: hakobu → ser2net
// (accepter telnet(rfc2217), its connector the pseudo-terminal that
// hakobu-organiser serves) → hakobu-organiser. A data file and an add-in
// (whose files hold FFh bytes, which Telnet doubles) arrive byte for byte on
// both machines, from the built-in program and from HAKOBU.COM. ser2net on
// a pseudo-terminal acknowledges no DTR and RTS: that is said, and the run
// goes on with CTS, DSR and DCD taken as on.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/support/organiser_run.h"
#include "tests/support/ser2net_server.h"

namespace {

class ThroughSer2net : public OrganiserRun, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(ThroughSer2net, EveryByteIsKeptAndWhatThePortLacksIsSaidOnce) {
    const std::string slave = StartOrganiser("pty");
    ASSERT_EQ(slave.rfind("/dev/", 0), 0u) << slave;
    const Ser2net server(work.Path(), slave);
    ASSERT_TRUE(server.Started()) << work.Read("ser2net.err");
    std::vector<std::string> args{"--yes", std::string("--machine=") + std::get<0>(GetParam()),
                                  "--line=rfc2217:" + server.Address(), "PHONE", "GAMES"};
    if (std::get<1>(GetParam())) args.push_back("--run=" + std::string(HAKOBU_BUILD_DIR) + "/dos/HAKOBU.COM");
    const HakobuRun run = RunHakobu(args, "", work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string server_on = "hakobu: the server on " + server.Address();
    EXPECT_EQ(run.err, server_on + " did not acknowledge DTR off: its port seems to have no modem lines; CTS, DSR " +
                           "and DCD are taken as on\n" + server_on + " did not acknowledge RTS off\n");
    ExpectCopiesKept();
}

INSTANTIATE_TEST_SUITE_P(Machines, ThroughSer2net,
                         ::testing::Combine(::testing::Values("at", "pc98"), ::testing::Bool()), [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "HakobuCom" : "");
                         });

}  // namespace
