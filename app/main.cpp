// lanchat: the LAN chat room. Start-up and shutdown in their fixed order: process-wide
// objects, one instance per user, login, the chat session and its windows, the event loop,
// and back.

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>

#include "app/ConfigLocations.h"
#include "app/DisplayPlatform.h"
#include "app/LoginDialog.h"
#include "app/SettingsFile.h"
#include "app/ShowRequests.h"
#include "app/SingleInstance.h"
#include "chat/Clock.h"
#include "chat/UdpEndpoint.h"
#include "common/EventLoopStallProbe.h"
#include "conversation/ChatSession.h"
#include "conversation/PreDefDialog.h"
#include "conversation/PredefinedTexts.h"
#include "framework/ApplicationTitle.h"
#include "framework/CaretBlinkTimeout.h"
#include "framework/ChineseFont.h"
#include "framework/Hints.h"
#include "resources/PictureTables.h"
#include "ui/history/DesktopHistory.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SendBar.h"
#include "ui/main/UserInfoDialog.h"
#include "ui/transfer/DesktopFileTransfers.h"
#include "ui/trust/DesktopSealedLines.h"

using namespace lanchat;
using namespace Qt::StringLiterals;

namespace {

// Every problem at start is also written to standard error, for whoever starts the program
// from a terminal or a script.
void Tell(const QString& problem) {
    std::fprintf(stderr, "lanchat: %s\n", qUtf8Printable(problem));
}

// Beside the one-instance lock, in the user's private runtime folder.
QString ShowRequestsPath() {
    return SingleInstance::LockPath() + u".show"_s;
}

QString Megabytes(qint64 bytes) {
    return QString::number(bytes / (1024 * 1024));
}

// What the status line says at start about the files: one too large to read is left as it
// is and the defaults stand in for it; a profile that could not be saved says where it went.
QString FilesNote(const TfrmLogin& login, const QString& settingsPath, const QString& textsPath) {
    QStringList notes;
    if (!login.SettingsRead()) {
        notes.append(u"%1 大于 %2 MB，未读取也不保存，使用默认设置"_s.arg(
            QFileInfo(settingsPath).fileName(), Megabytes(SettingsFile::kSizeLimit)));
    } else if (!login.SettingsSaved()) {
        notes.append(u"个人资料未能保存到 %1"_s.arg(settingsPath));
    }
    if (PredefinedTexts(textsPath).TooLarge()) {
        notes.append(u"%1 大于 %2 MB，未读取，没有预定义文字"_s.arg(
            QFileInfo(textsPath).fileName(), Megabytes(PredefinedTexts::kSizeLimit)));
    }
    return notes.isEmpty() ? QString() : notes.join(u"；"_s) + u'。';
}

}  // namespace

int main(int argc, char** argv) {
    ChooseDisplayPlatform();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QApplication::setFont(SongTi12());
    const CaretBlinkTimeout caretBlink;

    // One generator for every random choice, seeded before the first draw.
    QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    const Skin skin = Skin::Load(app.arguments());
    const PictureTables pictures;
    SystemClock clock;
    TChatUser localUser(MachineNames::Query(), random, clock);

    SetApplicationTitle(u"局域网聊天室"_s);
    SingleInstance instance;
    switch (instance.Acquire()) {
        case SingleInstance::Outcome::kAcquired:
            break;
        case SingleInstance::Outcome::kHeldElsewhere:
            // Another instance runs for this user: bring its window back, then leave quietly.
            ShowRequests::AskToShow(ShowRequestsPath());
            return 0;
        case SingleInstance::Outcome::kFailed:
            // Without the lock a second copy could start unseen; better to stop and say why.
            Tell(instance.Problem());
            QMessageBox::critical(
                nullptr, ApplicationTitle(),
                instance.Problem() + u"。\n无法确保只运行一个局域网聊天室，程序退出。"_s);
            return 1;
    }

    ShowRequests showRequests(ShowRequestsPath());
    const ConfigLocations locations = ConfigLocations::ForThisProgram();
    const QString& settingsPath = locations.settingsPath;
    const QString textsPath = locations.PredefinedTextsPath();
    // A first start of an installed program: its folder in the user's configuration.
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    auto login = std::make_unique<TfrmLogin>(skin, localUser, pictures, random, settingsPath);
    if (login->cboNetwork->count() == 0) {
        Tell(TfrmLogin::NoAddressText());
    }
    if (login->exec() != TfrmLogin::kModalResultOK) {
        return 0;
    }
    const QString filesNote = FilesNote(*login, settingsPath, textsPath);
    // Gone before the chat window is built, so that the two never take memory at once.
    login.reset();

    ChatSession session(localUser, clock, std::make_unique<UdpEndpoint>());
    TfrmMain main({skin, session, pictures, random, app.arguments(), {}, {}, {}});
    const SettingsFile::Options options = SettingsFile(settingsPath).ReadOptions();
    main.SetNotificationsOn(options.notifications);
    // The lanchat programs among the participants, for the transfers and the sealed lines.
    transfer::Greetings greetings(localUser, session.Endpoint(), clock);
    session.Room().AddExtension(greetings);
    DesktopSealedLines sealedLines(session, greetings, main);
    transfer::DesktopFileTransfers transfers(session, greetings, main, skin);
    if (transfer::SealedChannel* channel = sealedLines.Channel()) {
        transfers.UseSealedChannel(*channel);
    }
    DesktopHistory history(session, main, skin, pictures,
                           {.keep = options.keepHistory,
                            .keepDays = options.historyKeepDays,
                            .maxBytes = qint64{options.historyMaxMegabytes} << 20});
    // Before the room starts, so that its first lines are kept.
    const QString historyNote = history.Start();
    main.FormCreate();
    const QString transfersNote = transfers.Start();
    TfrmUserInfo userInfo(skin, pictures, &main);
    userInfo.SetTrustSource(sealedLines.Trust());
    TfrmPreDef preDef(skin, main.Entry()->MessageEdit(), textsPath, &main);
    main.SetUserInfoDialog(&userInfo);
    main.SetPreDefDialog(&preDef);

    QObject::connect(&main, &QDialog::finished, &app, &QCoreApplication::quit);
    QObject::connect(&showRequests, &ShowRequests::showRequested, &main,
                     [&main] { main.RestoreMainWindow(); });
    main.show();
    const QString startNote =
        QStringList{filesNote, transfersNote, historyNote, sealedLines.Note()}.join(u' ').trimmed();
    if (!startNote.isEmpty()) {
        Tell(startNote);
        main.ShowStatusText(startNote);
        // Controls describe themselves as the pointer passes; wherever none does, the status
        // line shows the note again.
        SetHint(&main, startNote);
    }
    // Off unless LANCHAT_LATENCY_LOG names a file: only the measuring scripts turn it on.
    const std::unique_ptr<EventLoopStallProbe> stallProbe = EventLoopStallProbe::FromEnvironment();
    app.exec();

    transfers.Shutdown();
    main.FormDestroy();
    history.Shutdown();
    return 0;
}
