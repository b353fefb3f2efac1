#include "lines/line_report.h"

#include <cstdio>
#include <utility>

namespace {

LineReportSinks sinks;

}  // namespace

void SetLineReportSinks(LineReportSinks replacement) { sinks = std::move(replacement); }

void LineMessage(const std::string& text) {
    if (sinks.message) sinks.message(text);
    else std::fprintf(stderr, "hakobu: %s\n", text.c_str());
}

void LineGone(const std::string& text) {
    if (sinks.gone) sinks.gone(text);
    else LineMessage(text);
}
