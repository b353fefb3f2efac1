// The machine's date and time: a start instant plus the virtual clock. The
// battery clock, the BIOS tick count and DOS's date and time all read it, so
// they agree with each other and with every timer.
#pragma once

#include <cstdint>

#include "emulator/virtual_clock.h"

struct CivilTime {
    int year = 2026;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct CalendarReading {
    CivilTime time;
    int dayOfWeek = 0;   // 0 = Sunday
    int hundredths = 0;  // of the current second
    Nanos sinceMidnight = 0;
    int64_t daysSince1980 = 0;
};

class Calendar {
public:
    Calendar(const Clock& clock, const CivilTime& start);
    CalendarReading Read() const;

private:
    const Clock& clock_;
    int64_t startSeconds_;  // since 1970-01-01 00:00:00
};

int64_t DaysFromCivil(int year, int month, int day);
uint8_t ToBcd(int value);
