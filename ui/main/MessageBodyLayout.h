#pragma once

// How a pane lays out the body of a line, alike for measuring and drawing: an "&" is not
// shown and underlines the character after it ("&&" shows one "&"), a carriage return, a
// line feed or the two together start a new line, and lines break at word boundaries so
// that they fit the width. Character advances and break points are worked out once, so
// that laying the body out at another width needs no font work.

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <limits>
#include <vector>

class QPainter;
class QRect;

namespace lanchat {

// The pane's font and the spacing of its text lines: they follow each other at the font's
// character height (12 pixels for the program font, whatever leading the installed face
// adds), with the baseline placed in the face's own ascent-to-descent proportion.
struct PaneFont {
    explicit PaneFont(const QFont& paneFont);

    QFont font;
    QFontMetricsF metrics;
    int pitch;     // from one text line to the next
    int baseline;  // from a text line's top to its baseline
};

class MessageBodyLayout {
  public:
    MessageBodyLayout(QStringView body, const PaneFont& font);

    // The number of text lines at this width; remembered for the last width asked.
    int LineCount(int width) const;

    // Draws the lines from the rectangle's top-left corner, cut at its edges, with the
    // painter's pen.
    void Draw(QPainter* painter, const QRect& rect, const PaneFont& font) const;

  private:
    // A place where a text line may end: the character position, the pen position there,
    // and the pen position before the spaces that precede it (where the line's ink ends).
    struct Break {
        int position;
        float x;
        float inkX;
    };

    // The text between two line breaks of the body.
    struct Paragraph {
        QString text;
        QList<QTextLayout::FormatRange> underlines;
        std::vector<Break> breaks;  // the first is the paragraph's start
    };

    static void AddBreaks(Paragraph* paragraph, const QFontMetricsF& metrics);
    // The break that ends the text line beginning at break `start`: the last one that fits,
    // or the next one when not even the first word fits.
    static std::size_t LineEnd(const Paragraph& paragraph, std::size_t start, int width);

    std::vector<Paragraph> paragraphs_;
    mutable int countedWidth_ = std::numeric_limits<int>::min();
    mutable int lineCount_ = 0;
};

}  // namespace lanchat
