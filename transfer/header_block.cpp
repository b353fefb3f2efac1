#include "transfer/header_block.h"

#include "platform/platform.h"
#include "transfer/categories.h"
#include "transfer/transfer_header.h"
#include "transfer/transfer_job.h"

namespace {

constexpr const char* TITLE_LINE = "\n【%s】\n";
constexpr const char* RULE = "--------------------------------------------------\n";
constexpr const char* CATEGORY_LINE = "「%s」のデータを転送します.\n";
constexpr const char* NOT_TRANSFER_FILE = "%s: QDKﾌｧｲﾙではありません!\n";

// Reads an add-in's display-file name and its list of files to upload.
void ReadAddInList(DosFile* file) {
    if (!ReadTransferLine(file, TransferJob.displayFile)) TransferJob.displayFile.clear();
    TransferJob.addInFiles.clear();
    std::string name;
    while (ReadTransferLine(file, name)) TransferJob.addInFiles.push_back(name);
}

void PrintDisplayFile(const std::string& name) {
    DosFile* file = FileOpen(name.c_str(), FileMode::Text);
    if (file == nullptr) return;
    std::string line;
    while (ReadTransferLine(file, line)) {
        ConsolePrint(line.c_str());
        ConsolePrint("\n");
    }
    FileClose(file);
}

}  // namespace

int ShowTransferHeader(size_t index) {
    const std::string& name = TransferJob.files[index];
    DosFile* file = FileOpen(name.c_str(), FileMode::Text);
    std::string line;
    if (file == nullptr || !ReadTransferLine(file, line)) {
        FileClose(file);
        ConsolePrintf(NOT_TRANSFER_FILE, name.c_str());
        return 0;
    }
    const TransferHeader header = ParseTransferHeader(line);
    // Validated before, but the file may have changed since.
    if (!header.hasLetter || CategoryIndex(header.letter) == CATEGORY_UNSUPPORTED) {
        FileClose(file);
        ConsolePrintf(NOT_TRANSFER_FILE, name.c_str());
        return 0;
    }
    TransferJob.title.assign(header.title.size() > 0 ? header.title.c_str() : UNKNOWN_TITLE);
    TransferJob.category = CategoryIndex(header.letter);
    ConsolePrintf(TITLE_LINE, TransferJob.title.c_str());
    ConsolePrint(RULE);
    if (TransferJob.category == CATEGORY_ADDIN) {
        ReadAddInList(file);
    } else {
        TransferJob.displayFile.clear();
        TransferJob.addInFiles.clear();
    }
    FileClose(file);
    if (TransferJob.category == CATEGORY_ADDIN) PrintDisplayFile(TransferJob.displayFile);
    else ConsolePrintf(CATEGORY_LINE, CategoryNames[TransferJob.category]);
    ConsolePrint(RULE);
    return 1;
}
