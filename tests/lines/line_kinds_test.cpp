// The table of line kinds as each end reads a --line value: which kind it
// names (the longest prefix), at which end it exists, and its address.
#include <gtest/gtest.h>

#include <string>

#include "lines/line_kinds.h"

namespace {

TEST(LineKinds, EachEndFindsItsOwnKindsAndTheirAddresses) {
    struct Row {
        const char* value;
        bool organiser;
        const char* kind;  // its prefix, or nullptr for none at this end
        const char* address;
    };
    const Row rows[] = {
        {"/dev/ttyUSB0", false, "/dev/TTY", ""},
        {"tcp:127.0.0.1:2323", false, "tcp:", "127.0.0.1:2323"},
        {"listen::0", true, "listen:", "127.0.0.1:0"},
        {"rfc2217:pi.local:2000", false, "rfc2217:", "pi.local:2000"},
        {"rfc2217://[::1]:2000", false, "rfc2217://", "[::1]:2000"},
        {"rfc2217-listen:127.0.0.1:0", true, "rfc2217-listen:", "127.0.0.1:0"},
        {"raw:127.0.0.1:2000", true, "raw:", "127.0.0.1:2000"},
        {"pty", true, "pty", ""},
        // Only the other end has these.
        {"rfc2217-listen:127.0.0.1:0", false, nullptr, ""},
        {"rfc2217:127.0.0.1:2000", true, nullptr, ""},
        {"pty", false, nullptr, ""},
        {"/dev/ttyS0", true, nullptr, ""},
        {"telnet:127.0.0.1:23", false, nullptr, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.value) + (r.organiser ? " (organiser)" : " (hakobu)"));
        const LineKind* kind = FindLineKind(r.value, r.organiser);
        if (r.kind == nullptr) {
            EXPECT_EQ(kind, nullptr);
            continue;
        }
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(std::string(kind->prefix), r.kind);
        if (*r.address == '\0') continue;
        HostPort address;
        std::string error;
        ASSERT_TRUE(ParseLineAddress(*kind, r.value, address, error)) << error;
        EXPECT_EQ(AddressText(address.host, address.port), r.address);
    }
}

TEST(LineKinds, EachEndsFormsAreItsKindsInTheHelpsOrder) {
    EXPECT_EQ(LineKindForms(false),
              "/dev/TTY|tcp:HOST:PORT|listen:HOST:PORT|rfc2217:HOST:PORT|rfc2217://HOST:PORT|raw:HOST:PORT");
    EXPECT_EQ(LineKindForms(true), "pty|tcp:HOST:PORT|listen:HOST:PORT|rfc2217-listen:HOST:PORT|raw:HOST:PORT");
}

}  // namespace
