#pragma once

#include <QSystemTrayIcon>

#include "framework/DesktopHosts.h"

namespace lanchat {

// How the desktop hosts the icon. Qt embeds it into an XEmbed tray unless a
// StatusNotifierItem host (KDE Plasma, GNOME's AppIndicator extension) is registered on the
// session bus; such hosts report a click as a plain activation, never as a double click.
enum class TrayProtocol { XEmbed, StatusNotifierItem };

class QtTrayHost final : public TrayHost {
  public:
    QtTrayHost();
    bool Show(const QIcon& icon, const QString& tip) override;
    bool Hide() override;
    void SetIcon(const QIcon& icon) override;

    // Whether an activation of the icon asks for the window: a double click on an XEmbed
    // tray, the activation that is the only gesture a StatusNotifierItem host reports.
    static bool AsksForWindow(QSystemTrayIcon::ActivationReason reason, TrayProtocol protocol);

  private:
    // Asks the session bus, without waiting, the question Qt asks to choose its tray.
    void LearnProtocol();

    QSystemTrayIcon icon_;
    TrayProtocol protocol_ = TrayProtocol::XEmbed;
};

}  // namespace lanchat
