#pragma once

// The one-line credits at the foot of the login dialog and at the right end of the main
// window's status line: a sentence naming the maker and the author, whose two names are
// links, one to the maker's web site and one to a new mail to the author.

#include <QFrame>
#include <QStringView>
#include <QUrl>
#include <functional>

class QLabel;

namespace lanchat {

// Who made the program, as the credits name and link them.
namespace credits {
inline constexpr QStringView kMakerName = u"Zorvex";
inline constexpr QStringView kMakerSite = u"https://www.example.org/";
inline constexpr QStringView kMakerMail = u"author@example.org";
inline constexpr QStringView kAuthorName = u"思远";
}  // namespace credits

class TKWAuthorFrame : public QFrame {
    Q_OBJECT

  public:
    static constexpr QSize kDesignedSize{228, 12};
    using UrlOpener = std::function<void(const QUrl&)>;

    // The mail link's subject names the application title as it is now.
    explicit TKWAuthorFrame(QWidget* parent = nullptr);

    void ResetLinkColors();
    static void LabelURLColor(QLabel* label);
    static void LabelURLHoverColor(QLabel* label);
    // Opens the link the label's hint names, with the desktop's browser or mail program; a
    // failure goes unnoticed.
    void LabelShellOpen(QLabel* label);

    // A new mail to the maker's address about the title, encoded so that any title
    // survives the trip to the mail program.
    static QUrl MailUrl(const QString& title);

    // Replaces how links are opened (tests watch them this way); an empty opener gives the
    // desktop's back.
    static void SetUrlOpener(UrlOpener opener);

    QLabel* const lblAuthor;
    QLabel* const lblOpenSite;
    QLabel* const lblSendMail;

  protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QUrl LinkOf(const QLabel* label) const;

    QUrl mailUrl_;
};

}  // namespace lanchat
