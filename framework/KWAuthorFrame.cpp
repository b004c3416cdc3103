/*
 * Builds the credits frame: a sentence label filling the frame, with two link labels placed over
 * its gaps at fixed offsets. The frame filters the links' events to recolour them on hover and to
 * open one on a left-button release inside it. The site link opens the URL held in its hint; the
 * mail link opens a mailto URL built once from the application title. Opening uses the shared
 * opener when one is set, and QDesktopServices otherwise.
 */
#include "framework/KWAuthorFrame.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>

#include "framework/ApplicationTitle.h"
#include "framework/Hints.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr Qt::GlobalColor kLinkColor = Qt::blue;
constexpr Qt::GlobalColor kLinkHoverColor = Qt::red;

// In 12-pixel characters: four to lead in, nine ideographic spaces under the two links
// (the maker's name from 56, the author's from 112), then the closing words.
const QString kCreditsSentence = u"本软件由　　　　　　　　　制作，2026年"_s;

// A function-local static shared by every frame, so SetUrlOpener also affects frames already
// built; an empty opener leaves links to the desktop.
TKWAuthorFrame::UrlOpener& Opener() {
    static TKWAuthorFrame::UrlOpener opener;
    return opener;
}

QLabel* NewLabel(QWidget* parent, const QRect& geometry, const QString& text) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(geometry);
    return label;
}

QString MailRecipient() {
    return u"%1 %2 <%3>"_s.arg(credits::kMakerName, credits::kAuthorName, credits::kMakerMail);
}

QString MailSubject(const QString& title) {
    return u"关于["_s + title + u']';
}

void SetTextColor(QLabel* label, Qt::GlobalColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

TKWAuthorFrame::TKWAuthorFrame(QWidget* parent)
    : QFrame(parent),
      lblAuthor(NewLabel(this, QRect(QPoint(0, 0), kDesignedSize), kCreditsSentence)),
      lblOpenSite(NewLabel(this, QRect(56, 0, 48, 13), credits::kMakerName.toString())),
      lblSendMail(NewLabel(this, QRect(112, 0, 36, 13), credits::kAuthorName.toString())),
      mailUrl_(MailUrl(ApplicationTitle())) {
    resize(kDesignedSize);
    SetHint(lblOpenSite, credits::kMakerSite.toString());
    SetHint(lblSendMail,
            u"mailto:"_s + MailRecipient() + u"?subject="_s + MailSubject(ApplicationTitle()));
    for (QLabel* link : {lblOpenSite, lblSendMail}) {
        link->setCursor(Qt::PointingHandCursor);
        // The frame watches the links instead of subclassing them; eventFilter below acts only on
        // these two.
        link->installEventFilter(this);
    }
    ResetLinkColors();
}

void TKWAuthorFrame::ResetLinkColors() {
    LabelURLColor(lblOpenSite);
    LabelURLColor(lblSendMail);
}

void TKWAuthorFrame::LabelURLColor(QLabel* label) {
    SetTextColor(label, kLinkColor);
}

void TKWAuthorFrame::LabelURLHoverColor(QLabel* label) {
    SetTextColor(label, kLinkHoverColor);
}

void TKWAuthorFrame::LabelShellOpen(QLabel* label) {
    const QUrl link = LinkOf(label);
    if (Opener()) {
        Opener()(link);
    } else {
        QDesktopServices::openUrl(link);
    }
}

QUrl TKWAuthorFrame::LinkOf(const QLabel* label) const {
    // The mail hint is for reading; its link is built from the parts, properly encoded.
    return label == lblSendMail ? mailUrl_ : QUrl(HintOf(label));
}

QUrl TKWAuthorFrame::MailUrl(const QString& title) {
    QUrl url;
    url.setScheme(u"mailto"_s);
    url.setPath(MailRecipient());
    // Encoded by hand: a "&", "#", "+" or "%" in the title must stay part of the subject.
    url.setQuery(u"subject="_s + QString::fromLatin1(QUrl::toPercentEncoding(MailSubject(title))),
                 QUrl::StrictMode);
    return url;
}

void TKWAuthorFrame::SetUrlOpener(UrlOpener opener) {
    Opener() = std::move(opener);
}

void TKWAuthorFrame::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A font change on the frame is copied to the links, and their colours are reapplied, so a
        // link left in its hover colour returns to normal.
        lblOpenSite->setFont(font());
        lblSendMail->setFont(font());
        ResetLinkColors();
    }
}

bool TKWAuthorFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != lblOpenSite && watched != lblSendMail) {
        return QFrame::eventFilter(watched, event);
    }
    auto* link = static_cast<QLabel*>(watched);
    switch (event->type()) {
        case QEvent::Enter:
            LabelURLHoverColor(link);
            break;
        case QEvent::Leave:
            LabelURLColor(link);
            break;
        case QEvent::MouseButtonRelease: {
            const auto* release = static_cast<QMouseEvent*>(event);
            // As with a button, the release must be the left button and inside the link, so a
            // press dragged off the link opens nothing.
            if (release->button() == Qt::LeftButton &&
                link->rect().contains(release->position().toPoint())) {
                LabelShellOpen(link);
            }
            break;
        }
        default:
            break;
    }
    // No event is consumed: the links still receive everything, since the base filter's answer is
    // returned for them as well.
    return QFrame::eventFilter(watched, event);
}

void TKWAuthorFrame::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The sentence fills the frame and the links span its height, so the three read as
    // one line at whatever height the frame is placed.
    lblAuthor->setGeometry(rect());
    for (QLabel* link : {lblOpenSite, lblSendMail}) {
        link->setGeometry(link->x(), link->y(), link->width(), height());
    }
}

}  // namespace lanchat
