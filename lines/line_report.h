// What a real line says to the user beyond its bytes: its messages, and
// that it is gone (no byte can cross it again: a TCP peer that closed, a
// device hung up or removed). Both go to stderr as "hakobu: text" unless
// sinks are set; the host front sets them for a run, so that its status line
// steps aside and a gone line ends the transfer.
#pragma once

#include <functional>
#include <string>

struct LineReportSinks {
    std::function<void(const std::string& text)> message;
    std::function<void(const std::string& text)> gone;
};

// Replaces the sinks; empty ones report on stderr.
void SetLineReportSinks(LineReportSinks sinks);
void LineMessage(const std::string& text);
void LineGone(const std::string& text);
