#include "ui/transfer/DesktopFileTransfers.h"

#include "chat/Cp936Text.h"
#include "chat/ShownName.h"
#include "ui/main/MainWindow.h"
#include "ui/transfer/MainWindowTransfers.h"

using namespace Qt::StringLiterals;

namespace lanchat::transfer {

DesktopFileTransfers::DesktopFileTransfers(TfrmMain& main, const Skin& skin,
                                           const TChatUser& localUser, ChatEndpoint& endpoint,
                                           const Clock& clock, quint16 port, QString downloadFolder,
                                           TransfersWindow::Choices choices)
    : main_(main), transfers_(localUser, endpoint, clock, port) {
    const auto nameOf = [&main](const QByteArray& address) {
        const int index = main.Peers().IndexOf(address);
        return index >= 1 ? DecodeCp936(ShownName(main.Peers().RecordAt(index).Nickname))
                          : QString();
    };
    window_ = std::make_unique<TransfersWindow>(skin, transfers_, clock, nameOf,
                                                std::move(downloadFolder), std::move(choices));
    glue_ = std::make_unique<MainWindowTransfers>(main, transfers_, *window_);
    main.Room().SetExtension(&transfers_);
}

DesktopFileTransfers::~DesktopFileTransfers() {
    main_.Room().SetExtension(nullptr);
}

QString DesktopFileTransfers::Start() {
    QString error;
    return transfers_.Start(&error) ? QString() : u"文件传输不可用：%1"_s.arg(error);
}

void DesktopFileTransfers::Shutdown() {
    transfers_.Shutdown();
}

}  // namespace lanchat::transfer
