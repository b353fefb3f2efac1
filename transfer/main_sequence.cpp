#include "transfer/main_sequence.h"

#include <string>

#include "link/link.h"
#include "platform/platform.h"
#include "transfer/add_in_upload.h"
#include "transfer/ask_ready.h"
#include "transfer/header_block.h"
#include "transfer/sjis_text.h"
#include "transfer/stream.h"
#include "transfer/transfer_job.h"
#include "transfer/validate.h"

namespace {

constexpr const char* USAGE = "\a使い方: HAKOBU QDKファイル名 ...\n";
constexpr const char* DEFAULT_EXTENSION = ".QDK";
constexpr const char* NOT_FOUND_SUFFIX = " が見つかりません!";
constexpr const char* PORT_OPEN_FAILED = "COMポート初期化失敗!";
constexpr const char* RELEASE_PC_LINK = "\n※ﾃﾞｨｵﾗは「中断」ｷｰでﾊﾟｿｺﾝﾘﾝｸを解除して下さい.\n";
constexpr const char* RELEASE_RECEIVE = "\n※ﾃﾞｨｵﾗは「中断」ｷｰで受信状態を解除して下さい.\n";
constexpr int16_t LINK_PORT = 1;
constexpr const char* LINK_CONFIG = "9N81N";

}  // namespace

int SendFile(size_t index) {
    AddInTransfer = TransferJob.category == CATEGORY_ADDIN ? 1 : 0;
    if (LinkOpen(LINK_DIRECT, LINK_PORT, LINK_CONFIG) != 0) FatalExit(PORT_OPEN_FAILED);
    LinkSetDirection(DIR_SEND);
    const int delivered =
        TransferJob.category == CATEGORY_ADDIN ? UploadAddIns() : StreamDataFile(static_cast<int>(index));
    LinkEndDirection();
    LinkClose();
    return delivered;
}

void FatalExit(const char* message) {
    ConsolePrint("\a");
    ConsolePrint(message);
    ConsolePrint("\n");
    ExitProgram(EXIT_FATAL);
}

void CollectFileNames(int argc, char** argv) {
    if (argc <= 1) {
        ConsolePrint(USAGE);
        ExitProgram(EXIT_FATAL);
    }
    for (int i = argc - 1; i >= 1; --i) {
        std::string name(argv[i]);
        if (SjisFindByte(name.c_str(), '.') == nullptr) name.append(DEFAULT_EXTENSION);
        if (!FileExists(name.c_str())) {
            name.append(NOT_FOUND_SUFFIX);
            FatalExit(name.c_str());
        }
        TransferJob.files.push_back(name);
    }
}

int TransferMain(int argc, char** argv) {
    CollectFileNames(argc, argv);
    if (!ValidateTransferFiles()) return EXIT_FATAL;
    for (size_t i = 0; i < TransferJob.files.size(); ++i) {
        if (!ShowTransferHeader(i)) return EXIT_FATAL;
        const int16_t answer = AskReady(READY_PROMPT);
        if (answer == ANSWER_STOP) break;
        if (answer == ANSWER_SKIP) continue;
        ConsolePrint("\n");
        if (!SendFile(i)) {
            ConsolePrint(TransferJob.category == CATEGORY_ADDIN ? RELEASE_PC_LINK : RELEASE_RECEIVE);
            return EXIT_TRANSFER_FAILED;
        }
    }
    return EXIT_DONE;
}
