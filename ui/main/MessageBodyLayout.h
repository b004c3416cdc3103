#pragma once

// How a pane lays out the body of a line, alike for measuring and drawing: an "&" is not
// shown and underlines the character after it ("&&" shows one "&"), a carriage return, a
// line feed or the two together start a new line, and lines break at word boundaries so
// that they fit the width. Character advances and break points are worked out once, so
// that laying the body out at another width needs no font work.
//
// A pane keeps for every line only the break points that can matter at some width (a
// MessageBodyWrap), a few bytes for each place where a body may wrap; the text to draw is
// laid out when the line is drawn. A body of many short text lines or of many "&" thus
// costs no string and text formats for each of them while it is not drawn.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <cstddef>
#include <cstdint>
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

// A place after a paragraph's start where a text line may end: the pen position there, and
// the pen position before the spaces that precede it (where the line's ink ends). In 1/64
// pixels, the resolution of the font's advances, so that they add up exactly.
struct WrapStop {
    std::int64_t x;
    std::int64_t inkX;
};

// The number of text lines of a body at any width. A paragraph with at most one stop is one
// text line at every width and is only counted; the stops of the others are packed into a
// few bytes each (see the encoding in the source).
class MessageBodyWrap {
  public:
    int LineCount(int width) const;

    // The memory this keeps, its own size included.
    std::size_t Bytes() const;

  private:
    friend class MessageBodyLayout;

    std::vector<std::uint8_t> packedStops_;
    int singleLineParagraphs_ = 0;
};

class MessageBodyLayout {
  public:
    static constexpr QColor kMarkColour{255, 255, 0};

    MessageBodyLayout(QStringView body, const PaneFont& font);

    // Marks each place where the shown text holds text, Latin letters in either case, with
    // the mark colour behind it: what a history search found.
    void Mark(QStringView text);

    // What a pane keeps of this layout to measure the line at any width.
    MessageBodyWrap Wrap() const;

    // Draws the lines from the rectangle's top-left corner, cut at its edges, with the
    // painter's pen.
    void Draw(QPainter* painter, const QRect& rect, const PaneFont& font) const;

  private:
    // The text between two line breaks of the body.
    struct Paragraph {
        QString text;
        QList<QTextLayout::FormatRange> formats;  // underlines and marks
        std::vector<WrapStop> stops;
        std::vector<int> positions;  // the character position of each stop
    };

    static void AddStops(Paragraph* paragraph, const QFontMetricsF& metrics);

    std::vector<Paragraph> paragraphs_;
};

}  // namespace lanchat
