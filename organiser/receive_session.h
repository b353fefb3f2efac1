// The organiser's receive state: it hands a raw data stream to the store
// as it arrives, up to and including its 1Ah, then waits for the next session.
#pragma once

#include "organiser/organiser_session.h"
#include "organiser/organiser_store.h"

class ReceiveSession : public OrganiserSession {
public:
    explicit ReceiveSession(OrganiserStore& store) : store_(store) {}

    void OnByte(uint8_t byte) override;
    bool Ended() const override { return ended_; }

private:
    OrganiserStore& store_;
    bool ended_ = false;
};
