/*
 * Splits a message body into paragraphs with underline formats and line-break stops, packs the
 * stops into bytes, and draws paragraphs with QTextLayout. The constructor handles line breaks and
 * "&"; AddStops measures pen positions in 1/64 pixels at each break opportunity. Wrap packs the
 * stops. MessageBodyWrap::LineCount replays them through a LineBreaker, and Draw runs the same
 * LineBreaker over the unpacked stops. For the same width, the counted lines therefore equal the
 * drawn ones.
 */
#include "ui/main/MessageBodyLayout.h"

#include <QFontInfo>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <algorithm>

namespace lanchat {

namespace {

// Pen positions are kept in 1/64 pixels, the resolution of the font's advances.
constexpr int kSubpixels = 64;

// Follows the stops of one paragraph and tells where its text lines end at a width: a line
// takes the stops whose ink fits, and at least one.
class LineBreaker {
  public:
    // Kept in 1/64 pixels as 64-bit: a width of 800 pixels becomes 51200.
    explicit LineBreaker(int width) : width_(std::int64_t(width) * kSubpixels) {}

    // Whether a text line ends at the stop before this one.
    bool EndsLineBefore(const WrapStop& stop) {
        // The first stop of a line never ends it, so a word wider than the width stays whole on a
        // line of its own. Example: width 6400, stops with ink 3000, 5000 and 7000 and the second
        // at x 5200. The third exceeds 6400 from 0, so the line breaks before it, and it is then
        // measured from 5200.
        const bool ends = lineHasStop_ && stop.inkX - lineStart_ > width_;
        if (ends) {
            // The new line starts at the previous stop's pen position, after its trailing spaces,
            // so those spaces count toward neither line.
            lineStart_ = previousX_;
        }
        lineHasStop_ = true;
        previousX_ = stop.x;
        return ends;
    }

  private:
    std::int64_t width_;
    std::int64_t lineStart_ = 0;
    std::int64_t previousX_ = 0;
    bool lineHasStop_ = false;
};

// A packed stop is a variable-length number (7 bits a byte, low bits first): its advance from
// the stop before (or from the paragraph's start) shifted left by 3, bit 0 set on a
// paragraph's first stop, bits 1-2 the width of its trailing spaces: none, the same as the
// last one given, or given by a second number that follows.
enum SpaceWidth : std::uint64_t { kNoSpace = 0, kSameSpace = 1, kSpaceFollows = 2 };
constexpr std::uint64_t kStartsParagraph = 1;

// Example: 300 packs as 0xAC, 0x02, the low seven bits first with the high bit marking that more
// follow.
void Pack(std::uint64_t value, std::vector<std::uint8_t>* bytes) {
    while (value >= 0x80) {
        bytes->push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    bytes->push_back(std::uint8_t(value));
}

// Reads bytes until one lacks the high bit, leaving *next just past it.
std::uint64_t Unpack(const std::uint8_t** next) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *(*next)++;
        value |= std::uint64_t(byte & 0x7f) << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

}  // namespace

PaneFont::PaneFont(const QFont& paneFont)
    : font(paneFont), metrics(paneFont), pitch(QFontInfo(paneFont).pixelSize()) {
    const qreal glyphHeight = metrics.ascent() + metrics.descent();
    // Example: pitch 12, ascent 11, descent 3 gives a baseline of qRound(12*11/14) = 9. With no
    // glyph height, the baseline is the pitch.
    baseline = glyphHeight > 0 ? qRound(pitch * metrics.ascent() / glyphHeight) : pitch;
}

// Starts from the paragraphs that never wrap, then adds one line per packed paragraph start and
// one per break the LineBreaker finds.
int MessageBodyWrap::LineCount(int width) const {
    int count = singleLineParagraphs_;
    LineBreaker breaker(width);
    std::int64_t x = 0;
    // The last stated space width carries across stops and paragraphs, as statedSpace does in
    // Wrap; without that, a "same space" stop would decode wrongly.
    std::int64_t spaceWidth = 0;
    const std::uint8_t* next = packedStops_.data();
    while (next != packedStops_.data() + packedStops_.size()) {
        const std::uint64_t code = Unpack(&next);
        const std::uint64_t space = code >> 1 & 3;
        if (space == kSpaceFollows) {
            spaceWidth = std::int64_t(Unpack(&next));
        }
        if ((code & kStartsParagraph) != 0) {
            breaker = LineBreaker(width);
            x = 0;
            ++count;
        }
        x += std::int64_t(code >> 3);
        // inkX is the pen position less the trailing spaces, or the pen position itself when the
        // stop has none.
        count += int(breaker.EndsLineBefore({x, space == kNoSpace ? x : x - spaceWidth}));
    }
    return count;
}

std::size_t MessageBodyWrap::Bytes() const {
    // Capacity rather than size, since that is what the vector holds in memory.
    return sizeof(*this) + packedStops_.capacity();
}

// Each carriage return, line feed or CRLF pair ends a paragraph, and the final call adds the last
// one. An empty body or a trailing line break thus still yields a paragraph. Example: "a&bc\r\nd"
// gives "abc" with "b" underlined, then "d".
MessageBodyLayout::MessageBodyLayout(QStringView body, const PaneFont& font) {
    Paragraph paragraph;
    bool underlineNext = false;
    const auto finishParagraph = [&] {
        AddStops(&paragraph, font.metrics);
        paragraphs_.push_back(std::move(paragraph));
        paragraph = {};
        // A lone "&" at a paragraph's end underlines nothing in the next paragraph.
        underlineNext = false;
    };
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar ch = body[i];
        if (ch == u'\r' || ch == u'\n') {
            if (ch == u'\r' && i + 1 < body.size() && body[i + 1] == u'\n') {
                ++i;
            }
            finishParagraph();
        } else if (ch == u'&' && i + 1 < body.size() && body[i + 1] == u'&') {
            paragraph.text.append(ch);
            ++i;
        } else if (ch == u'&') {
            underlineNext = true;
        } else {
            if (underlineNext) {
                QTextCharFormat underlined;
                underlined.setFontUnderline(true);
                // The position counts characters of the shown text, with the "&" signs already
                // dropped.
                paragraph.formats.append({int(paragraph.text.size()), 1, underlined});
                underlineNext = false;
            }
            paragraph.text.append(ch);
        }
    }
    finishParagraph();
}

void MessageBodyLayout::Mark(QStringView text) {
    // An empty text would match at every position.
    if (text.isEmpty()) {
        return;
    }
    QTextCharFormat marked;
    marked.setBackground(kMarkColour);
    for (Paragraph& paragraph : paragraphs_) {
        // Each search resumes after the previous match, so matches don't overlap: "aa" in "aaa" is
        // marked once. Matches never cross paragraphs.
        for (qsizetype at = paragraph.text.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
             at = paragraph.text.indexOf(text, at + text.size(), Qt::CaseInsensitive)) {
            paragraph.formats.append({int(at), int(text.size()), marked});
        }
    }
}

void MessageBodyLayout::AddStops(Paragraph* paragraph, const QFontMetricsF& metrics) {
    const QString& text = paragraph->text;
    // penX[i] is the pen position before character i, so penX[size] is the paragraph's full
    // advance.
    std::vector<std::int64_t> penX(text.size() + 1);
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Never backwards, so that the ink ends grow along the paragraph.
        x += std::max<qreal>(metrics.horizontalAdvance(text[i]), 0);
        penX[i + 1] = std::llround(x * kSubpixels);
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    // The boundary at 0 is skipped, so each stop lies after the paragraph's start; the text's end
    // is the last stop. Example: "ab cd" gives stops at 3 and 5.
    for (qsizetype position = finder.toNextBoundary(); position > 0;
         position = finder.toNextBoundary()) {
        const qsizetype previous = paragraph->positions.empty() ? 0 : paragraph->positions.back();
        qsizetype inkEnd = position;
        // Trailing spaces are walked back only as far as the previous stop, so inkX never falls
        // before it.
        while (inkEnd > previous && text[inkEnd - 1].isSpace()) {
            --inkEnd;
        }
        paragraph->stops.push_back({penX[position], penX[inkEnd]});
        paragraph->positions.push_back(int(position));
    }
}

MessageBodyWrap MessageBodyLayout::Wrap() const {
    MessageBodyWrap wrap;
    std::vector<std::uint8_t> packed;
    std::int64_t statedSpace = 0;
    for (const Paragraph& paragraph : paragraphs_) {
        // A paragraph with at most one stop fits one line at every width, so it is only counted.
        if (paragraph.stops.size() <= 1) {
            ++wrap.singleLineParagraphs_;
            continue;
        }
        std::uint64_t flags = kStartsParagraph;
        std::int64_t previousX = 0;
        for (const WrapStop& stop : paragraph.stops) {
            const std::int64_t space = stop.x - stop.inkX;
            const SpaceWidth kind = space == 0             ? kNoSpace
                                    : space == statedSpace ? kSameSpace
                                                           : kSpaceFollows;
            // Example: a first stop at x 640 with ink 576 and no space stated yet gives 640<<3 |
            // 2<<1 | 1 = 5125, followed by 64. A next stop 640 further with the same space gives
            // 5122 alone.
            Pack(std::uint64_t(stop.x - previousX) << 3 | kind << 1 | flags, &packed);
            if (kind == kSpaceFollows) {
                Pack(std::uint64_t(space), &packed);
                statedSpace = space;
            }
            previousX = stop.x;
            flags = 0;
        }
    }
    wrap.packedStops_.assign(packed.begin(), packed.end());
    return wrap;
}

void MessageBodyLayout::Draw(QPainter* painter, const QRect& rect, const PaneFont& font) const {
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    int lineTop = 0;
    // Paragraphs starting below the rectangle's bottom are skipped.
    for (const Paragraph& paragraph : paragraphs_) {
        if (lineTop >= rect.height()) {
            break;
        }
        QTextLayout layout(paragraph.text, font.font);
        layout.setFormats(paragraph.formats);
        layout.beginLayout();
        int lineStart = 0;
        const auto addLine = [&](int lineEnd) {
            QTextLine line = layout.createLine();
            line.setNumColumns(lineEnd - lineStart);
            // The line is shifted so its baseline lands at lineTop plus the pane's baseline,
            // whatever ascent QTextLayout gives it. Lines follow at the fixed pitch.
            line.setPosition(QPointF(0, lineTop + font.baseline - line.ascent()));
            lineTop += font.pitch;
            lineStart = lineEnd;
        };
        LineBreaker breaker(rect.width());
        for (std::size_t stop = 0; stop < paragraph.stops.size(); ++stop) {
            if (breaker.EndsLineBefore(paragraph.stops[stop])) {
                // stop - 1 is valid because the breaker never breaks before a paragraph's first
                // stop; the line ends at the previous stop's character position.
                addLine(paragraph.positions[stop - 1]);
            }
        }
        // The last line runs to the last stop, which is the text's end. An empty paragraph gets an
        // empty line that still takes one pitch.
        addLine(paragraph.positions.empty() ? 0 : paragraph.positions.back());
        layout.endLayout();
        layout.draw(painter, rect.topLeft());
    }
    painter->restore();
}

}  // namespace lanchat
