// lanchat: the LAN chat room. Start-up and shutdown in their fixed order: process-wide
// objects, one instance per user, login, the three windows, the event loop, and back.

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

#include "app/LatencyProbe.h"
#include "app/LoginDialog.h"
#include "app/SettingsFile.h"
#include "app/SingleInstance.h"
#include "chat/Clock.h"
#include "chat/UdpEndpoint.h"
#include "conversation/PreDefDialog.h"
#include "framework/ApplicationTitle.h"
#include "framework/CaretBlinkTimeout.h"
#include "framework/ChineseFont.h"
#include "resources/PictureTables.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SendBar.h"
#include "ui/main/UserInfoDialog.h"

using namespace lanchat;
using namespace Qt::StringLiterals;

namespace {

// The predefined texts lie beside the program, with its base name.
QString PredefinedTextsPath() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    return program.absolutePath() + u'/' + program.completeBaseName() + u".txt"_s;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QApplication::setFont(SongTi12());
    const CaretBlinkTimeout caretBlink;

    // One generator for every random choice, seeded before the first draw.
    QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    const Skin skin = Skin::Load(app.arguments());
    PictureTables pictures;
    pictures.LoadPictures();
    SystemClock clock;
    TChatUser localUser(MachineNames::Query(), random, clock);

    SingleInstance instance;
    if (!instance.Acquire()) {
        return 0;  // another instance runs for this user: leave quietly
    }
    SetApplicationTitle(u"局域网聊天室"_s);

    auto login = std::make_unique<TfrmLogin>(
        skin, localUser, pictures, random,
        SettingsFile::PathBeside(QCoreApplication::applicationFilePath()));
    if (login->exec() != TfrmLogin::kModalResultOK) {
        return 0;
    }

    UdpEndpoint endpoint;
    TfrmMain main({skin, localUser, pictures, random, clock, endpoint, app.arguments(), {}, {}});
    main.FormCreate();
    TfrmUserInfo userInfo(skin, pictures, &main);
    TfrmPreDef preDef(skin, main.Entry()->MessageEdit(), PredefinedTextsPath(), &main);
    main.SetUserInfoDialog(&userInfo);
    main.SetPreDefDialog(&preDef);
    login.reset();

    QObject::connect(&main, &QDialog::finished, &app, &QCoreApplication::quit);
    main.show();
    // Off unless LANCHAT_LATENCY_LOG names a file: only the measuring scripts turn it on.
    const std::unique_ptr<LatencyProbe> latencyProbe = LatencyProbe::FromEnvironment();
    app.exec();

    main.FormDestroy();
    return 0;
}
