// hakobu-organiser's cancel key: any key typed at its terminal, when stdin
// is one and the program runs in the foreground (a program started with &
// leaves the terminal to the shell). The terminal gives every key at once
// without echo while the program runs (Ctrl-C still ends it) and is put
// back as it was at the end and across Ctrl-Z.
#pragma once

#include <functional>
#include <memory>

#include "host/terminal.h"
#include "lines/real_time_pacer.h"

class OrganiserKeys : public RealTimeEndpoint {
public:
    OrganiserKeys();

    // Whether keys can come at all.
    bool Active() const { return terminal_ != nullptr && terminal_->Active(); }
    std::function<void()> onKey;

    int Descriptor() const override { return Active() ? 0 : -1; }
    bool OutputPending() const override { return false; }
    bool Service() override;
    void ServiceOutput() override {}

private:
    std::unique_ptr<RawTerminal> terminal_;
};
