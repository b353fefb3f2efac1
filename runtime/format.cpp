// vsnprintf and snprintf for the directives the program and its tools use:
// %s, %c, %d, %u, %x, %X and %%, each with an optional 0 flag and width.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

// Writes into the buffer as far as it reaches and counts every byte.
struct Output {
    char* out;
    size_t size;
    size_t count = 0;

    void Put(char c) {
        if (count + 1 < size) out[count] = c;
        ++count;
    }
    void Finish() {
        if (size > 0) out[count < size ? count : size - 1] = '\0';
    }
};

void PutPadded(Output& o, const char* text, size_t length, size_t width, char pad) {
    for (size_t i = length; i < width; ++i) o.Put(pad);
    for (size_t i = 0; i < length; ++i) o.Put(text[i]);
}

void PutNumber(Output& o, uint32_t value, bool negative, unsigned base, bool upper, size_t width, char pad) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[12];
    size_t n = sizeof text;
    do {
        text[--n] = digits[value % base];
        value /= base;
    } while (value != 0);
    if (negative) text[--n] = '-';
    PutPadded(o, text + n, sizeof text - n, width, pad);
}

void PutDirective(Output& o, char directive, size_t width, char pad, va_list& args) {
    switch (directive) {
        case 's': {
            const char* text = va_arg(args, const char*);
            size_t length = 0;
            while (text[length] != '\0') ++length;
            PutPadded(o, text, length, width, ' ');
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            PutPadded(o, &c, 1, width, ' ');
            break;
        }
        case 'd': {
            const int32_t value = va_arg(args, int);
            const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            PutNumber(o, magnitude, value < 0, 10, false, width, pad);
            break;
        }
        case 'u': PutNumber(o, va_arg(args, unsigned), false, 10, false, width, pad); break;
        case 'x': PutNumber(o, va_arg(args, unsigned), false, 16, false, width, pad); break;
        case 'X': PutNumber(o, va_arg(args, unsigned), false, 16, true, width, pad); break;
        default: o.Put(directive); break;
    }
}

}  // namespace

extern "C" {

int vsnprintf(char* out, size_t size, const char* format, va_list args) {
    Output o{out, size};
    va_list rest;
    va_copy(rest, args);
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            o.Put(*f);
            continue;
        }
        ++f;
        const char pad = *f == '0' ? '0' : ' ';
        size_t width = 0;
        for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + static_cast<size_t>(*f - '0');
        if (*f == '\0') break;
        PutDirective(o, *f, width, pad, rest);
    }
    va_end(rest);
    o.Finish();
    return static_cast<int>(o.count);
}

int snprintf(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(out, size, format, args);
    va_end(args);
    return length;
}

}  // extern "C"
