#include "host/line_kinds_help.h"

#include "host/command_line.h"
#include "lines/line_kinds.h"

std::string LineKindsHelp(bool organiser) {
    std::string text;
    for (const LineKind* kind : LineKindsAt(organiser)) text += HelpRow("  " + FormOf(*kind), kind->help);
    return text;
}
