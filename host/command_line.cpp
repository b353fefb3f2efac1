/*
 * Parses a command line with getopt_long from a table of options, and formats help text and times
 * for the screen. ParseCommandLine builds getopt's tables from the caller's options, hands each
 * option to the take callback by its index and collects operands in order. It stops at the first
 * error, so options and operands before it have already been delivered. Getopt's global variables
 * carry the state between calls. The help functions share one word wrapper, which keeps the help
 * column aligned.
 */
#include "host/command_line.h"

#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/shown_text.h"

namespace {

// getopt_long's value for a long option: past every short option's.
constexpr int LONG_BASE = 0x100;
// Operands come back in order as this "option" (optstring begins with '-'),
// whatever POSIXLY_CORRECT says.
constexpr int OPERAND = 1;
constexpr int MILLIS_PER_SECOND = 1000;

std::string OptionName(const char* arg) {
    const std::string text = arg;
    return text.substr(0, text.find('='));
}

// The option getopt_long named by its value, for its message.
const CommandOption* Named(int value, const std::vector<CommandOption>& options) {
    // Long options carry LONG_BASE plus their index, so 0x102 is options[2]; smaller values are
    // short option characters.
    if (value >= LONG_BASE && static_cast<size_t>(value - LONG_BASE) < options.size())
        return &options[static_cast<size_t>(value - LONG_BASE)];
    for (const CommandOption& option : options) {
        if (option.shortName != 0 && option.shortName == value) return &option;
    }
    return nullptr;
}

// value is getopt's optopt: an option's own value when its argument is missing or unwanted, a
// character for an unknown short option, 0 for an unknown or ambiguous long one. Only that last
// case reads arg.
std::string Problem(int value, const char* arg, const std::vector<CommandOption>& options) {
    if (const CommandOption* option = Named(value, options)) {
        return std::string("--") + option->name + (option->takesValue ? " needs a value" : " takes no value");
    }
    if (value != 0) return "unknown option " + Quoted(std::string("-") + static_cast<char>(value));
    const std::string name = OptionName(arg);
    std::string matches;
    for (const CommandOption& option : options) {
        // Getopt accepts unique prefixes, so the candidates are found the same way: "--ver"
        // matches both "version" and "verbose". A bare "--" would match every option, hence the
        // length test.
        if (name.size() > 2 && std::string("--").append(option.name).rfind(name, 0) == 0)
            matches += (matches.empty() ? "--" : ", --") + std::string(option.name);
    }
    if (matches.find(',') != std::string::npos) return "ambiguous option " + Quoted(name) + " (" + matches + ")";
    return "unknown option " + Quoted(name);
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, const std::vector<CommandOption>& options,
                      const std::function<bool(size_t index, const std::string& value, std::string& error)>& take,
                      std::vector<std::string>& operands, std::string& error) {
    std::vector<option> table;
    // The ':' after the '-' asks getopt to report a missing value apart from an unknown option.
    std::string shortNames = "-:";
    for (size_t i = 0; i < options.size(); ++i) {
        const int value = LONG_BASE + static_cast<int>(i);
        table.push_back({options[i].name, options[i].takesValue ? required_argument : no_argument, nullptr, value});
        if (options[i].shortName != 0)
            shortNames += std::string(1, options[i].shortName) + (options[i].takesValue ? ":" : "");
    }
    // getopt_long finds the end of the table by this all-zero entry.
    table.push_back({nullptr, 0, nullptr, 0});
    // getopt_long reorders what it is given: a copy keeps argv as it was.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    // Getopt prints nothing itself; Problem words the message.
    opterr = 0;
    optind = 0;  // from the start, also on a second parse
    for (;;) {
        const int got = getopt_long(argc, args.data(), shortNames.c_str(), table.data(), nullptr);
        if (got == -1) break;
        if (got == OPERAND) {
            operands.push_back(optarg);
            continue;
        }
        if (got == '?' || got == ':') {
            error = Problem(optopt, args[static_cast<size_t>(optind - 1)], options);
            return false;
        }
        const CommandOption* option = Named(got, options);
        if (option == nullptr) continue;
        // Named returns a pointer into options itself, so the subtraction gives the index.
        const size_t index = static_cast<size_t>(option - options.data());
        if (!take(index, option->takesValue ? std::string(optarg) : std::string(), error)) return false;
    }
    // After "--" getopt stops, and what follows is still unread: "a -- -b" gives the operands "a"
    // and "-b".
    for (int i = optind; i < argc; ++i) operands.push_back(args[static_cast<size_t>(i)]);
    return true;
}

std::optional<Nanos> ParseSeconds(const std::string& text, double least, double most) {
    // Keeps out what strtod would otherwise take: signs, blanks, exponents, hex, "inf" and "nan".
    // Text such as "1.2.3" or "." passes here but fails the end check below.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || !(seconds >= least && seconds <= most)) return std::nullopt;
    return static_cast<Nanos>(std::llround(seconds * NANOS_PER_SECOND));
}

// Rounds to milliseconds, then drops trailing zeros: 1500 ms gives "1.5". For 10 s, "10.000" is
// stripped only back to the point, so the zero of "10" stays.
std::string SecondsText(Nanos time) {
    const long long millis = std::llround(static_cast<double>(time) / NANOS_PER_MILLI);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", millis / MILLIS_PER_SECOND, millis % MILLIS_PER_SECOND);
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

namespace {

// text's words after start, wrapped at HELP_WIDTH; later lines indented.
std::string WrapAfter(const std::string& start, const std::string& text, size_t indent) {
    std::string out, line = start;
    bool lineHasWord = false;
    for (size_t at = 0; at < text.size();) {
        const size_t blank = text.find(' ', at);
        const std::string word = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        at = blank == std::string::npos ? text.size() : blank + 1;
        if (word.empty()) continue;
        // A line's first word is placed whatever its length, so an overlong word overflows rather
        // than being split or leaving an empty line.
        if (lineHasWord && line.size() + 1 + word.size() > HELP_WIDTH) {
            out += line + "\n";
            line = std::string(indent, ' ');
            lineHasWord = false;
        }
        if (lineHasWord) line += " ";
        line += word;
        lineHasWord = true;
    }
    return out + line + "\n";
}

}  // namespace

std::string Wrapped(const std::string& text, size_t indent) { return WrapAfter("", text, indent); }

std::string HelpRow(const std::string& left, const std::string& help) {
    // A left part that fills the column would touch the help text, so the help starts on the next
    // line.
    if (left.size() >= HELP_LEFT) return left + "\n" + WrapAfter(std::string(HELP_LEFT, ' '), help, HELP_LEFT);
    return WrapAfter(left + std::string(HELP_LEFT - left.size(), ' '), help, HELP_LEFT);
}
