// The host's files as the emulated DOS, the organiser and the front reach
// them: names are UTF-8 on every host, and a path made here is read as
// UTF-8 (on Windows a narrow name would be taken in the ANSI code page).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

std::filesystem::path Utf8Path(const std::string& utf8);
std::string Utf8Name(const std::filesystem::path& path);
// fopen on a path, through the wide call on Windows.
std::FILE* OpenHostFile(const std::filesystem::path& path, const char* mode);

// One CP932 character (one or two bytes) appended to out as UTF-8; false
// when it does not decode.
bool AppendCp932AsUtf8(const char* bytes, size_t width, std::string& out);
// A whole UTF-8 string as CP932; false when a character has no CP932 form
// or the UTF-8 is malformed.
bool Utf8ToCp932(const std::string& utf8, std::string& out);
// Whether the system can convert between UTF-8 and CP932 at all (a minimal
// system may lack the converter, and then no name converts).
bool Cp932ConverterPresent();
