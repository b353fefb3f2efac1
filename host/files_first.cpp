#include "host/files_first.h"

#include "emulator/dos_names.h"
#include "emulator/machine.h"
#include "host/scratch_machine.h"
#include "host/shown_text.h"
#include "platform/platform.h"
#include "transfer/categories.h"
#include "transfer/main_sequence.h"
#include "transfer/transfer_header.h"
#include "transfer/transfer_job.h"
#include "transfer/validate.h"

namespace {

constexpr const char* EXTENSION = ".QDK";
// A list's second line names the display file; the names to upload follow.
constexpr int DISPLAY_FILE_LINE = 2;

std::string Shown(const std::string& sjis) { return Quoted(SjisToUtf8(sjis)); }

// Where the name after the folder part begins; walked as Shift-JIS, whose
// second byte may be 5Ch.
size_t AfterFolder(const std::string& dosName) {
    size_t after = 0;
    for (size_t i = 0; i < dosName.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(dosName[i]))) ++i;
        else if (dosName[i] == '\\' || dosName[i] == '/') after = i + 1;
    }
    return after;
}

std::string Blanks(const std::string& name) {
    if (name.empty()) return "";
    if (name.front() == ' ') return ", which begins with a blank";
    if (name.back() == ' ') return ", which ends in a blank";
    return "";
}

// The first name (last on the command line first) that is not there, as
// the program looks: ".QDK" added when the name has no dot anywhere.
void HintMissingName(const std::vector<std::string>& dosNames, HostConsole& console) {
    for (size_t i = dosNames.size() - 1; i >= 1; --i) {
        const std::string& given = dosNames[i];
        const bool dotted = given.find('.') != std::string::npos;
        const std::string name = dotted ? given : given + EXTENSION;
        if (FileExists(name.c_str())) continue;
        const bool dotInFolderOnly = dotted && given.find('.', AfterFolder(given)) == std::string::npos;
        if (dotInFolderOnly && FileExists((given + EXTENSION).c_str())) {
            console.Message("did you mean " + Shown(given + EXTENSION) +
                            "? (a dot in a folder's name keeps \".QDK\" from being added, as on DOS)");
        } else if (!Blanks(name).empty()) {
            console.Message("the name not found is " + Shown(name) + Blanks(name));
        }
        return;
    }
}

// Why a name an add-in's list gives on line number is not there.
std::string ListHint(const std::string& transferName, int number, const std::string& name) {
    const std::string where = transferName.substr(0, AfterFolder(transferName));
    const std::string line = "line " + std::to_string(number) + " of " + Shown(transferName);
    if (name.empty()) return line + " is empty: an add-in's list names a file on each line";
    std::string text = line + " names " + Shown(name) + Blanks(name) +
                       ", looked for in the current folder (not the add-in's), as on DOS";
    if (!where.empty() && AfterFolder(name) == 0 && ListedFileReadable(where + name))
        text += "; " + Shown(where + name) + " is there: run hakobu in " + Shown(where);
    return text;
}

// The first name of an add-in's list that is not there (the display file,
// empty when the list ends after the header), with its line; false when
// every name is there.
bool MissingListed(DosFile* file, int& number, std::string& name) {
    if (!ReadTransferLine(file, name)) name.clear();
    for (number = DISPLAY_FILE_LINE;; ++number) {
        if (!ListedFileReadable(name)) return true;
        if (!ReadTransferLine(file, name)) return false;
    }
}

// The add-in whose list names a file that is not there, in the program's
// order of checking; a file refused for its header needs no hint.
void HintMissingListed(HostConsole& console) {
    for (size_t i = 0; i < TransferJob.files.size(); ++i) {
        const std::string& transferName = TransferJob.files[i];
        DosFile* file = FileOpen(transferName.c_str(), FileMode::Text);
        if (file == nullptr) return;
        std::string line;
        const bool hasHeader = ReadTransferLine(file, line);
        const TransferHeader header = ParseTransferHeader(hasHeader ? line : std::string());
        const uint8_t category = header.hasLetter ? CategoryIndex(header.letter) : CATEGORY_UNSUPPORTED;
        int number = 0;
        const bool valid = hasHeader && header.signature && category != CATEGORY_UNSUPPORTED;
        const bool missing = valid && category == CATEGORY_ADDIN && MissingListed(file, number, line);
        FileClose(file);
        if (missing) console.Message(ListHint(transferName, number, line));
        if (!valid || missing) return;
    }
}

}  // namespace

std::optional<int> RefusedBeforeOpening(const HostOptions& options, const std::vector<std::string>& dosNames,
                                        HostConsole& console) {
    ScratchMachine scratch(options);
    std::vector<std::string> names = dosNames;
    std::vector<char*> argv;
    for (std::string& name : names) argv.push_back(name.data());
    argv.push_back(nullptr);
    bool found = false;
    try {
        CollectFileNames(static_cast<int>(names.size()), argv.data());
        found = true;
        if (ValidateTransferFiles() == 1) return std::nullopt;
    } catch (const ProgramExit&) {
    }
    const std::string message = scratch.TakeConsole();
    console.Program(message.data(), message.size());
    if (found) HintMissingListed(console);
    else HintMissingName(dosNames, console);
    return EXIT_FATAL;
}
