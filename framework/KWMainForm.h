#pragma once

// The application main window's base: the title with the program's version, the icon in
// the notification area, global hotkeys, hiding into the notification area when minimised,
// and the status text of the control under the mouse.

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <memory>

#include "framework/DesktopHosts.h"
#include "framework/KWForm.h"

class QLabel;

namespace lanchat {

class TFileVerInfo;
class TKWAuthorFrame;

class TKWMainForm : public TKWForm {
    Q_OBJECT

  public:
    static constexpr int TrayIconId = 6300;
    static constexpr qsizetype kTipBytes = 63;

    // Without hosts, the desktop's own: QSystemTrayIcon and X11 key grabs.
    TKWMainForm(const Skin& skin, QWidget* parent = nullptr, std::unique_ptr<TrayHost> tray = {},
                std::unique_ptr<HotKeyHost> hotKeys = {});
    ~TKWMainForm() override;

    // "title vMajor.Minor.Release" when the version has a major number; the file
    // description stands in for an empty title.
    static QString ComposeApplicationTitle(const QString& title, const TFileVerInfo& version);

    void FormCreate();
    void FormDestroy();

    void SetTrayShown(bool shown);
    void SetTrayIcon(const QIcon& icon);
    bool TrayShown() const { return trayShown_; }
    // The tip, in code page 936: the caption's first 63 bytes, taken the first time the
    // icon is shown.
    const QByteArray& TrayTip() const { return tip_; }

    void AddHotKey(int key, quint32 modifiers, int id);
    void RemoveHotKey(int id);
    const QList<int>& HotKeys() const { return hotKeyIds_; }

    void RestoreMainWindow();

    virtual void HotKeyPressed(int id);
    virtual void ShowStatusText(const QString& text);

    const QIcon& SmallMainIcon() const { return smallMainIcon_; }

    // The 16 by 16 picture of a built-in icon, as the notification area shows it.
    static QIcon SmallIcon(QStringView name);

  protected:
    // With the icon shown, straight into the notification area: iconifying first would race
    // with the window manager, which could iconify the window again after a restore.
    void Minimize() override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A main window is no dialog: Escape and Enter must not close it.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::unique_ptr<TrayHost> tray_;
    std::unique_ptr<HotKeyHost> hotKeys_;
    QIcon smallMainIcon_;
    QIcon trayIcon_;
    QByteArray tip_;
    QList<int> hotKeyIds_;
    bool trayShown_ = false;
    QString statusText_;
};

class TKWAppMainForm : public TKWMainForm {
    Q_OBJECT

  public:
    using TKWMainForm::TKWMainForm;
    // The base's, then the window covers the work area less 8 pixels.
    void FormCreate();
};

class TKWAppMainFormA : public TKWAppMainForm {
    Q_OBJECT

  public:
    TKWAppMainFormA(const Skin& skin, QWidget* parent = nullptr,
                    std::unique_ptr<TrayHost> tray = {}, std::unique_ptr<HotKeyHost> hotKeys = {});

    // The credits frame sits this far from the status panel's top and right edges.
    static constexpr QPoint kCreditsInset{6, 6};

    QLabel* StatusBar() const { return pnlStatusBar_; }
    TKWAuthorFrame* Author() const { return author_; }
    void ShowStatusText(const QString& text) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void PlaceAuthor();

    QLabel* pnlStatusBar_;
    TKWAuthorFrame* author_;
};

}  // namespace lanchat
