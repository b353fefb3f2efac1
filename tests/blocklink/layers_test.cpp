// The layers together: an add-in upload through the packet protocol, every
// packet and control byte a block transfer of its own, to an organiser that
// speaks the block frames and its PC-link state above them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "emulator/dos.h"
#include "link/clock.h"
#include "link/control_bytes.h"
#include "link/link.h"
#include "organiser/block_pc_link_peer.h"
#include "organiser/pc_link_packet.h"
#include "protocol/commands.h"
#include "protocol/file_upload.h"
#include "tests/blocklink/block_rig.h"
#include "tests/support/run_hakobu.h"
#include "transfer/transfer_job.h"

namespace {

using Kept = std::vector<std::pair<std::string, Bytes>>;
using Commands = std::vector<std::string>;

// 253 + 47 bytes: two data packets.
constexpr size_t FILE_SIZE = 300;
const std::string FILE_NAME = "QUIZ.DAT";

// The program opens its files relative to the working directory.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& path) : previous_(getcwd(nullptr, 0)) {
        if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed");
    }
    ~WorkingDir() {
        if (chdir(previous_) != 0) std::perror("chdir");
        free(previous_);
    }

private:
    char* previous_;
};

struct LayersCase {
    const char* name;
    BlockPeerFaults blockFaults;
};

void PrintTo(const LayersCase& c, std::ostream* os) { *os << c.name; }

class LayersTest : public testing::TestWithParam<std::tuple<MachineKind, LayersCase>> {};

TEST_P(LayersTest, AddInUploadOverTheBlockLinkKeepsTheFile) {
    const auto& [kind, layers] = GetParam();
    ScratchDir dir;
    WorkingDir cwd(dir.Path());
    const Bytes file = Pattern(FILE_SIZE);
    dir.Write(FILE_NAME, std::string(file.begin(), file.end()));

    MachineFixture fixture(kind);
    BlockPcLinkPeer organiser({}, layers.blockFaults);
    fixture.Plug(organiser);
    ClockStartup();
    AddInTransfer = 1;
    const RestingState before = fixture.Resting();

    ASSERT_EQ(LinkOpen(LINK_BLOCK, 1, "9N81N"), 0);
    EXPECT_EQ(UploadFile(FILE_NAME.c_str(), ("S1:" + FILE_NAME).c_str(), nullptr), 0);
    EXPECT_EQ(SendLinkEnd(), 0);
    LinkEndDirection();
    LinkClose();

    EXPECT_EQ(organiser.Store().Files(), (Kept{{"S1:" + FILE_NAME, file}}));
    EXPECT_EQ(organiser.Store().Commands(), (Commands{"CFD", "CLE"}));
    EXPECT_EQ(fixture.Resting(), before);
    EXPECT_EQ(fixture.machine.GetDos().OpenFiles(), 0u);

    // FD: packet, EOT, ENQ, then ACK ACK for the reply phase; each its own
    // transfer, answered by one: ACK, ACK, the reply packet, EOT, ENQ.
    const std::vector<Bytes>& in = organiser.TransfersIn();
    const std::vector<Bytes>& out = organiser.TransfersOut();
    ASSERT_GE(in.size(), 5u);
    EXPECT_EQ(in[0], MakePcLinkPacket(1, {'C', 'F', 'D'}));
    EXPECT_EQ((std::vector<Bytes>(in.begin() + 1, in.begin() + 5)), (std::vector<Bytes>{{EOT}, {ENQ}, {ACK}, {ACK}}));
    ASSERT_EQ(out.size(), in.size()) << "every transfer from the PC is answered by one";
    EXPECT_EQ(out[2], MakePcLinkPacket(1, {'C', 'O', 'K'}));
    size_t dataFrames = 0;
    size_t naks = 0;
    for (const PeerFrame& frame : organiser.Peer().Frames()) {
        if (frame.data) {
            ++dataFrames;
            EXPECT_EQ(frame.number, BlockPeer::LAST) << "each packet fits one last block";
        } else if (frame.code == BlockPeer::NAK) {
            ++naks;
        }
    }
    EXPECT_EQ(dataFrames, in.size() + layers.blockFaults.nakFrames);
    EXPECT_EQ(naks, layers.blockFaults.corruptFrames);
}

BlockPeerFaults RefusingAndDamaging() {
    BlockPeerFaults faults;
    faults.nakFrames = 2;
    faults.corruptFrames = 2;
    return faults;
}

const LayersCase CASES[] = {
    {"Clean", {}},
    // Frames refused or damaged are sent again; the packets above them go
    // to the organiser once and reach the PC once.
    {"NakAndCorruptFrames", RefusingAndDamaging()},
};

INSTANTIATE_TEST_SUITE_P(BothMachines, LayersTest,
                         testing::Combine(testing::Values(MachineKind::At, MachineKind::Pc98),
                                          testing::ValuesIn(CASES)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) + std::get<1>(info.param).name;
                         });

}  // namespace
