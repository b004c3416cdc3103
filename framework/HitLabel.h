/*
 * Declares a label that turns mouse input into signals; each handler emits before passing the
 * event on to QLabel, so receivers see it first.
 */
#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace lanchat {

// A label that reports the mouse: the skin's caption text and its invisible button areas.
class HitLabel : public QLabel {
    Q_OBJECT

  public:
    using QLabel::QLabel;

  signals:
    void pressed(QMouseEvent* event);
    void clicked();
    void doubleClicked();
    void entered();

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        emit pressed(event);
        QLabel::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A click counts only for a left-button release inside the label, so dragging off the
        // label before releasing cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            emit clicked();
        }
        QLabel::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        emit doubleClicked();
        QLabel::mouseDoubleClickEvent(event);
    }
    void enterEvent(QEnterEvent* event) override {
        emit entered();
        QLabel::enterEvent(event);
    }
};

}  // namespace lanchat
