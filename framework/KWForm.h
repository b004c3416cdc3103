#pragma once

// The base of every window: replaces the window system's frame by the bitmap skin (caption
// bar, caption buttons, borders), and then moves, resizes, maximises, minimises and closes
// the window itself. Without the skin it is a plain framed window.
//
// A derived form puts its controls into ClientPanel() at their designed places, then calls
// its own FormCreate, which calls the base's first.

#include <QDialog>
#include <QIcon>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <optional>

#include "framework/HitLabel.h"
#include "framework/Skin.h"

namespace lanchat {

class TKWForm : public QDialog {
    Q_OBJECT

  public:
    enum class BorderStyle {
        Sizeable,  // a main window
        Dialog,    // fixed size: close button only, no resizing, no fitting
    };

    static constexpr QSize kDesignedClientSize{512, 360};

    // A sizeable form is a normal top-level window, a dialog-bordered one a dialog, so that
    // task bars and window managers treat the main window as such.
    TKWForm(const Skin& skin, BorderStyle style, QWidget* parent = nullptr);

    // The program's icon "MainIcon" at every size it has, which every form carries.
    static QIcon ProgramIcon();

    // The area of the designed controls; its size is the designed client size.
    QWidget* ClientPanel() const { return clientPanel_; }
    void SetClientSize(QSize size);

    void FormCreate();

    bool SkinActive() const { return skinActive_; }
    bool FixedFrame() const { return fixedFrame_; }
    int SizeMode() const { return sizeMode_; }
    const Skin& SkinSettings() const { return skin_; }
    HitLabel* CaptionLabel() const { return captionLabel_; }
    HitLabel* MaxButton() const { return maxButton_; }

    // Places a normal window, its frame included, over the screen's work area less the
    // margin on every side.
    void FitWorkArea(int margin);

    // Panels become the face colour; edit boxes and lists the window colour with the font
    // colour, whatever the desktop's colour scheme.
    static void RestyleControls(QWidget* control, const QColor& face, const QColor& window,
                                const QColor& font);

    // The program's visible windows, which the minimise button minimises together.
    static QList<QWidget*> ProgramWindows();

    // Minimises every window of the program, each in its own way (Minimize).
    void MinimizeClick();
    void MaximizeClick();
    void CloseClick();
    void CaptionDblClick();

  protected:
    // How this window goes away when the program is minimised.
    virtual void Minimize();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HitLabel* AddCaptionButton(int index, const QString& hint);
    void LayOutSkin();
    void SetSizeMode(Qt::CursorShape cursor, int mode);
    void ClearSizeMode();
    void CaptionMouseDown(QMouseEvent* event);
    void CaptionMouseMove(const QPoint& globalPosition);
    // The window manager's frame around the client area; none before it is framed.
    QMargins FrameMargins() const;
    // Redoes a pending fit once the window manager has framed the window.
    void CheckFrame();
    // Interactive move (mode 0) or resize from an edge: the window manager's when there is
    // one, our own otherwise.
    void StartDrag(int mode, const QPoint& globalPosition);
    void ContinueDrag(const QPoint& globalPosition);

    const Skin& skin_;
    BorderStyle style_;
    bool skinActive_ = false;
    bool fixedFrame_ = false;
    int sizeMode_ = 0;
    QWidget* clientPanel_;
    HitLabel* captionLabel_ = nullptr;
    HitLabel* maxButton_ = nullptr;

    struct ManualDrag {
        int mode;
        QPoint start;
        QRect geometry;
    };
    std::optional<ManualDrag> drag_;
    // Where the caption was pressed, until the pointer has moved far enough to drag.
    std::optional<QPoint> captionPress_;
    // A fit to redo once the window manager has framed the window, looked for a while after
    // the window is shown.
    static constexpr int kFrameChecks = 40;
    struct PendingFit {
        int margin;
        QSize size;
    };
    std::optional<PendingFit> pendingFit_;
    QTimer frameWatch_;
    int frameChecks_ = 0;
};

}  // namespace lanchat
