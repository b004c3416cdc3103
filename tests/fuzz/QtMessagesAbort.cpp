// For targets whose code must say nothing: anything Qt prints aborts, so that libFuzzer keeps
// the input.

#include <QString>
#include <QtGlobal>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString&) { std::abort(); });
    return 0;
}
