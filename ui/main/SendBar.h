#pragma once

// The send bar pnlSend under the chat panes: the current face, the entry line, the private
// check box and the buttons that send, insert a predefined text and pick an emote; the entry
// line's menu also opens the history window. It owns
// the face grid dgFace, which floats over the panes just above the bar.

#include <QByteArray>
#include <QRandomGenerator>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace lanchat {

class FacePicker;
class PictureTables;

class SendBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeight = 36;
    // The width the controls' places are designed for; wider bars stretch txtMessage.
    static constexpr int kDesignedWidth = 349;
    static constexpr int kMaxMessageLength = 256;

    // random draws the first face; the program shares one generator for all its choices.
    explicit SendBar(const PictureTables& pictures, QWidget* parent = nullptr,
                     QRandomGenerator& random = *QRandomGenerator::global());

    // The grid floats over overlayParent (the main window's client area), its left edge in
    // line with bvlFace and its bottom edge on the bar's top edge.
    void SetFacePickerParent(QWidget* overlayParent);

    // The entry line in code page 936.
    QByteArray EntryText() const;
    void SetEntryText(const QByteArray& text);
    void ClearEntryAndFocus();
    bool PrivateChecked() const;
    // 0 until the first face is chosen, 1 to 96 from then on.
    qint32 CurrentFace() const { return currentFace_; }
    QLineEdit* MessageEdit() const { return txtMessage; }

    void btnFaceClick();
    // Takes the grid's current cell as the face and hides the grid. Run once by the main
    // window's creation, while the grid is still visible and no face is chosen: that run
    // picks a random face.
    void dgFaceClick();
    void dgFaceExit();

    QLabel* const lblMessage;
    QFrame* const bvlFace;
    QLabel* const imgFace;
    QToolButton* const btnFace;
    QLineEdit* const txtMessage;
    QToolButton* const btnPreDef;
    QCheckBox* const chkPrivate;
    QToolButton* const btnSend;
    QToolButton* const btnEmote;
    FacePicker* const dgFace;

  signals:
    // The send button was clicked, or Enter pressed in the entry line.
    void sendRequested();
    void emoteRequested();
    void predefinedRequested();
    // The history window was asked for from the entry line's menu.
    void historyRequested();
    // The entry line's menu is about to open: others may add their entries to it.
    void entryMenuOpening(QMenu* menu);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void LayOutControls();
    void PlaceFaceGrid();
    void HideFaceGrid();
    void ShowCurrentFace();
    // The entry line's menu: the usual editing entries, then the history window.
    void ShowEntryMenu(const QPoint& position);

    const PictureTables& pictures_;
    QRandomGenerator& random_;
    qint32 currentFace_ = 0;
};

}  // namespace lanchat
