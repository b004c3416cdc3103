#pragma once

// A blinking caret wakes the program twice a second for as long as a text field has focus,
// which is most of an idle chat program's CPU time. As on GTK desktops, the caret stops
// blinking and stays shown after a while without input, and blinks again at the next key
// press, click or wheel turn.

#include <QObject>
#include <QTimer>
#include <chrono>

namespace lanchat {

class CaretBlinkTimeout : public QObject {
  public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    // Watches the whole application's input from now on.
    explicit CaretBlinkTimeout(std::chrono::milliseconds timeout = kDefaultTimeout);
    ~CaretBlinkTimeout() override;  // the caret blinks again

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void StopBlinking();
    void ResumeBlinking();

    const int flashTime_;
    QTimer idle_;
    bool stopped_ = false;
};

}  // namespace lanchat
