#include <cstring>
#include <string>

namespace std {

char string::empty[1];

string::string(const char* text) { assign(text); }

string::string(const string& other) { assign(other); }

string::string(size_t count, char c) {
    Reserve(count);
    memset(chars, c, count);
    chars[count] = '\0';
    length = count;
}

string::~string() { delete[] chars; }

// Room for count characters and the terminator; the contents are kept.
void string::Reserve(size_t count) {
    if (count < room) return;
    char* grown = new char[count + 1];
    if (chars != nullptr) memcpy(grown, chars, length + 1);
    delete[] chars;
    chars = grown;
    room = count + 1;
}

string& string::assign(const char* text, size_t count) {
    Reserve(count);
    memmove(chars, text, count);
    chars[count] = '\0';
    length = count;
    return *this;
}

string& string::assign(const char* text) { return assign(text, strlen(text)); }

string& string::assign(const string& other) { return assign(other.c_str(), other.size()); }

string& string::append(const char* text) {
    const size_t count = strlen(text);
    Reserve(length + count);
    memmove(chars + length, text, count + 1);
    length += count;
    return *this;
}

string& string::append(const string& other) { return append(other.c_str()); }

void string::clear() {
    length = 0;
    if (chars != nullptr) chars[0] = '\0';
}

}  // namespace std
