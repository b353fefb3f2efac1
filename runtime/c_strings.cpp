// The C string and memory functions the program and the compiler call.
#include <cstring>

extern "C" {

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

void* memcpy(void* to, const void* from, size_t n) { return memmove(to, from, n); }

void* memmove(void* to, const void* from, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (d < s) {
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    } else {
        while (n > 0) --n, d[n] = s[n];
    }
    return to;
}

int memcmp(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

void* memset(void* to, int c, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(c);
    return to;
}

char* strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == static_cast<char>(c)) return const_cast<char*>(s);
        if (*s == '\0') return nullptr;
    }
}

int strncmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == '\0') return 0;
    }
    return 0;
}

char* strcpy(char* to, const char* from) { return static_cast<char*>(memmove(to, from, strlen(from) + 1)); }

char* strcat(char* to, const char* from) {
    strcpy(to + strlen(to), from);
    return to;
}

}  // extern "C"
