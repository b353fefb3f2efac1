#include "transfer/validate.h"

#include "platform/platform.h"
#include "transfer/categories.h"
#include "transfer/transfer_header.h"
#include "transfer/transfer_job.h"

namespace {

constexpr const char* NOT_TRANSFER_FILE = "%s: QDKﾌｧｲﾙではありません!\n";
constexpr const char* UNSUPPORTED_FILE = "%s: 対応していないQDKﾌｧｲﾙです!\n";
constexpr const char* NAME_NOT_FOUND = "%s: %s が見つかりません!\n";

// The display file (second line; a missing line counts as an empty name)
// and every name after it.
bool AddInListValid(const std::string& transferName, DosFile* file) {
    std::string name;
    if (!ReadTransferLine(file, name)) name.clear();
    if (!ListedFileReadable(name)) {
        ConsolePrintf(NAME_NOT_FOUND, transferName.c_str(), name.c_str());
        return false;
    }
    while (ReadTransferLine(file, name)) {
        if (!ListedFileReadable(name)) {
            ConsolePrintf(NAME_NOT_FOUND, transferName.c_str(), name.c_str());
            return false;
        }
    }
    return true;
}

bool TransferFileValid(const std::string& name) {
    DosFile* file = FileOpen(name.c_str(), FileMode::Text);
    if (file == nullptr) {
        ConsolePrintf(NOT_TRANSFER_FILE, name.c_str());
        return false;
    }
    std::string line;
    const bool hasLine = ReadTransferLine(file, line);
    const TransferHeader header = ParseTransferHeader(hasLine ? line : std::string());
    bool valid = false;
    if (!hasLine || !header.signature) {
        ConsolePrintf(NOT_TRANSFER_FILE, name.c_str());
    } else if (!header.hasLetter || CategoryIndex(header.letter) == CATEGORY_UNSUPPORTED) {
        ConsolePrintf(UNSUPPORTED_FILE, name.c_str());
    } else {
        valid = CategoryIndex(header.letter) != CATEGORY_ADDIN || AddInListValid(name, file);
    }
    FileClose(file);
    return valid;
}

}  // namespace

// A directory, a device or a FIFO exists but does not open as text.
bool ListedFileReadable(const std::string& name) {
    if (!FileExists(name.c_str())) return false;
    DosFile* file = FileOpen(name.c_str(), FileMode::Text);
    if (file == nullptr) return false;
    FileClose(file);
    return true;
}

int ValidateTransferFiles() {
    for (size_t i = 0; i < TransferJob.files.size(); ++i) {
        if (!TransferFileValid(TransferJob.files[i])) return 0;
    }
    return 1;
}
