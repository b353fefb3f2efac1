#include "transfer/add_in_upload.h"

#include <string>

#include "link/link.h"
#include "platform/platform.h"
#include "protocol/commands.h"
#include "protocol/file_upload.h"
#include "transfer/transfer_job.h"

namespace {

// Files are stored on the organiser under this prefix and the name as written.
const char REMOTE_PREFIX[] = "S1:";

// Prints the end of a file's line; false when the run stops there.
bool ReportUpload(int16_t r) {
    if (r == 0) {
        ConsolePrint("\n");
        return true;
    }
    ConsolePrint(r == RESULT_ABORTED ? "\a*** 中断 ***\n" : "\a*** 通信エラー ***\n");
    return false;
}

}  // namespace

int UploadProgress(uint16_t) {
    ConsolePrint(".");
    return 0;
}

int UploadAddIns() {
    const StringList& names = TransferJob.addInFiles;
    for (size_t i = 0; i < names.size(); ++i) {
        ConsolePrintf("%s ", names[i].c_str());
        std::string remoteName(REMOTE_PREFIX);
        remoteName.append(names[i]);
        if (!ReportUpload(UploadFile(names[i].c_str(), remoteName.c_str(), UploadProgress))) return 0;
    }
    SendLinkEnd();
    return 1;
}
