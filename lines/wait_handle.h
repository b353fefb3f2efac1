// What the real-time pacer sleeps on for an endpoint: a descriptor on a
// POSIX host, a waitable HANDLE (an event, the console input) on Windows.
#pragma once

#ifdef _WIN32
using WaitHandle = void*;
inline constexpr WaitHandle NO_WAIT_HANDLE = nullptr;
#else
using WaitHandle = int;
inline constexpr WaitHandle NO_WAIT_HANDLE = -1;
#endif
