// hakobu-organiser fed by a hostile PC over TCP: the input is the stream the
// PC sends, in the nullmodem framing (data bytes and control-line
// announcements), reaching the virtual organiser through the remote port at
// the line's rate. Whatever it sends, the organiser keeps what it keeps as
// plain files and folders inside its folder and nowhere else.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/organiser/organiser_remote_port.h"
#include "lines/nullmodem_framing.h"
#include "organiser/virtual_organiser.h"
#include "tests/support/run_hakobu.h"

namespace {

const ScratchDir& Root() {
    static const ScratchDir* dir = new ScratchDir;
    return *dir;
}

void ExpectOnlyPlainFilesIn(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(Root().Path())) {
        if (entry.path() != folder) {
            std::fprintf(stderr, "%s was written outside the organiser's folder\n", entry.path().c_str());
            std::abort();
        }
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory())) {
            std::fprintf(stderr, "%s is not a plain file or folder\n", entry.path().c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path folder = std::filesystem::path(Root().Path()) / "got";
    std::filesystem::remove_all(folder);
    {
        Clock clock;
        RemotePort remote(clock);
        VirtualOrganiser organiser(OrganiserSettings{folder.string(), {}});
        organiser.Attach(remote, clock);
        NullmodemDecoder decoder;
        decoder.onData = [&](uint8_t byte) {
            while (remote.Room() == 0) clock.Advance(NANOS_PER_MILLI);
            remote.FromLine(byte);
        };
        decoder.onControl = [&](uint8_t lines) { remote.FromLineControl(lines); };
        decoder.Feed(data, size);
        clock.Advance(10 * 60 * NANOS_PER_SECOND);
    }
    ExpectOnlyPlainFilesIn(folder);
    return 0;
}
