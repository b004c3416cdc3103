#pragma once

// The self panel `pbSelf` under the participant list: the local user's avatar and names,
// drawn on the background of whatever it sits on.

#include <QWidget>

namespace lanchat {

class PictureTables;
class TChatUser;

class SelfPanel : public QWidget {
    Q_OBJECT

  public:
    SelfPanel(const TChatUser& localUser, const PictureTables& pictures, QWidget* parent = nullptr);

    void SetShowMachineIds(bool show);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const TChatUser& localUser_;
    const PictureTables& pictures_;
    bool showMachineIds_ = false;
};

}  // namespace lanchat
