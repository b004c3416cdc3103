#pragma once

#include <QSystemTrayIcon>

#include "framework/DesktopHosts.h"

namespace lanchat {

class QtTrayHost final : public TrayHost {
  public:
    QtTrayHost();
    bool Show(const QIcon& icon, const QString& tip) override;
    bool Hide() override;
    void SetIcon(const QIcon& icon) override;

  private:
    QSystemTrayIcon icon_;
};

}  // namespace lanchat
