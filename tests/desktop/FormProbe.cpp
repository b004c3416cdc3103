// A skinned main window with the real notification icon and Win+C, for the desktop tests:
// it reports what happens on standard output and takes commands on standard input
// ("geometry", "shot FILE", "quit").

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>

#include "ProbeReport.h"
#include "framework/ApplicationTitle.h"
#include "framework/KWAuthorFrame.h"
#include "framework/KWMainForm.h"
#include "framework/KWOKCancelForm.h"

using namespace lanchat;
using lanchat::testing::Report;
using namespace Qt::StringLiterals;

namespace {

// Forwards every hot key and visibility change to the base window and reports each one as a line
// on standard output.
class ProbeWindow final : public TKWAppMainFormA {
  public:
    using TKWAppMainFormA::TKWAppMainFormA;

    void HotKeyPressed(int id) override {
        Report(u"hotkey %1"_s.arg(id));
        TKWAppMainFormA::HotKeyPressed(id);
    }

  protected:
    void showEvent(QShowEvent* event) override {
        TKWAppMainFormA::showEvent(event);
        Report(u"visible 1"_s);
    }
    void hideEvent(QHideEvent* event) override {
        TKWAppMainFormA::hideEvent(event);
        Report(u"visible 0"_s);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetApplicationTitle(u"局域网聊天室"_s);
    // The skin is chosen from the command-line arguments and is shared by the main window and any
    // dialog the probe opens.
    const Skin skin = Skin::Load(app.arguments());
    ProbeWindow window(skin);
    window.setObjectName(u"frmMain"_s);
    window.setWindowTitle(u"frmMain"_s);
    window.FormCreate();
    window.SetTrayShown(true);
    // Win+C is registered under the tray icon's id, and the report after 500 ms lists the ids the
    // window actually holds.
    window.AddHotKey('C', MOD_WIN, TKWMainForm::TrayIconId);
    window.setGeometry(100, 80, 600, 400);
    window.show();

    // The notifier wakes the event loop whenever standard input has data to read.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        // One byte of the buffer is held back. A count of 0 or less means the input closed or
        // failed, and the probe then quits.
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (count <= 0) {
            QApplication::quit();
            return;
        }
        // One read may carry several commands, one per line, and unknown commands are ignored.
        for (const QString& command :
             QString::fromUtf8(buffer, count).split(u'\n', Qt::SkipEmptyParts)) {
            if (command == u"geometry") {
                const QRect frame = window.frameGeometry();
                Report(u"geometry %1 %2 %3 %4"_s.arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height()));
            } else if (command.startsWith(u"shot ")) {
                // Grabbing window 0 captures the whole screen rather than just the probe window;
                // the file name is everything after the five characters "shot ".
                window.screen()->grabWindow(0).save(command.sliced(5));
                Report(u"shot done"_s);
            } else if (command == u"dialog") {
                // A skinned dialog over the main window, as the program's dialogs look.
                auto* dialog = new TKWOKCancelForm(skin, &window);
                dialog->setWindowTitle(u"用户信息"_s);
                dialog->SetClientSize(QSize(312, 213));
                dialog->btnOK->move(72, 176);
                dialog->btnCancel->move(160, 176);
                auto* label = new QLabel(u"聊天昵称:"_s, dialog->ClientPanel());
                label->move(16, 20);
                auto* edit = new QLineEdit(u"张三 & 李四"_s, dialog->ClientPanel());
                edit->setGeometry(72, 16, 142, 20);
                auto* credits = new TKWAuthorFrame(dialog->ClientPanel());
                credits->move(16, 150);
                dialog->FormCreate();
                dialog->show();
                Report(u"dialog shown"_s);
            } else if (command == u"quit") {
                // FormDestroy runs while the window still exists, before the event loop stops.
                window.FormDestroy();
                QApplication::quit();
            }
        }
    });
    // Half a second after start, the tray state, the hot key ids and the title are reported, and
    // "ready" comes last, so a test waiting for it has already received the others.
    QTimer::singleShot(500, [&] {
        Report(u"tray %1"_s.arg(window.TrayShown() ? 1 : 0));
        QStringList ids;
        for (const int id : window.HotKeys()) {
            ids << QString::number(id);
        }
        Report(u"hotkeys %1"_s.arg(ids.join(u',')));
        Report(u"title %1"_s.arg(window.windowTitle()));
        Report(u"ready"_s);
    });
    return app.exec();
}
