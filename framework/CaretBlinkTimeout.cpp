/*
 * Stops the application's caret blinking after a stretch without input. An application-wide event
 * filter restarts a single-shot idle timer on each key press, mouse press, wheel turn or
 * input-method event, and the timer's timeout sets the flash time to zero. The flash time captured
 * at construction is put back at the next such input, or on destruction.
 */
#include "framework/CaretBlinkTimeout.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace lanchat {

CaretBlinkTimeout::CaretBlinkTimeout(std::chrono::milliseconds timeout)
    : flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    idle_.setSingleShot(true);
    idle_.setInterval(timeout);
    connect(&idle_, &QTimer::timeout, this, &CaretBlinkTimeout::StopBlinking);
    qApp->installEventFilter(this);
    idle_.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout() {
    qApp->removeEventFilter(this);
    ResumeBlinking();
}

bool CaretBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::InputMethod:
            ResumeBlinking();
            idle_.start();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlinkTimeout::StopBlinking() {
    stopped_ = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretBlinkTimeout::ResumeBlinking() {
    // Writes only when stopped, so ordinary typing never touches the style hints.
    if (stopped_) {
        stopped_ = false;
        QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
    }
}

}  // namespace lanchat
