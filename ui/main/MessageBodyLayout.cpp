#include "ui/main/MessageBodyLayout.h"

#include <QFontInfo>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <algorithm>

namespace lanchat {

PaneFont::PaneFont(const QFont& paneFont)
    : font(paneFont), metrics(paneFont), pitch(QFontInfo(paneFont).pixelSize()) {
    const qreal glyphHeight = metrics.ascent() + metrics.descent();
    baseline = glyphHeight > 0 ? qRound(pitch * metrics.ascent() / glyphHeight) : pitch;
}

MessageBodyLayout::MessageBodyLayout(QStringView body, const PaneFont& font) {
    Paragraph paragraph;
    bool underlineNext = false;
    const auto finishParagraph = [&] {
        AddBreaks(&paragraph, font.metrics);
        paragraphs_.push_back(std::move(paragraph));
        paragraph = {};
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
                paragraph.underlines.append({int(paragraph.text.size()), 1, underlined});
                underlineNext = false;
            }
            paragraph.text.append(ch);
        }
    }
    finishParagraph();
}

void MessageBodyLayout::AddBreaks(Paragraph* paragraph, const QFontMetricsF& metrics) {
    const QString& text = paragraph->text;
    std::vector<float> penX(text.size() + 1);
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        x += metrics.horizontalAdvance(text[i]);
        penX[i + 1] = float(x);
    }
    paragraph->breaks.push_back({0, 0, 0});
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype position = finder.toNextBoundary(); position > 0;
         position = finder.toNextBoundary()) {
        qsizetype inkEnd = position;
        while (inkEnd > paragraph->breaks.back().position && text[inkEnd - 1].isSpace()) {
            --inkEnd;
        }
        paragraph->breaks.push_back({int(position), penX[position], penX[inkEnd]});
    }
}

std::size_t MessageBodyLayout::LineEnd(const Paragraph& paragraph, std::size_t start, int width) {
    const std::vector<Break>& breaks = paragraph.breaks;
    const std::size_t last = breaks.size() - 1;
    if (start == last) {
        return last;  // an empty paragraph is one empty line
    }
    // The ink ends grow along the paragraph, so the ones that fit come first.
    const float lineStart = breaks[start].x;
    const auto beyond = std::partition_point(
        breaks.begin() + start + 1, breaks.end(),
        [&](const Break& end) { return end.inkX - lineStart <= float(width); });
    const std::size_t lastFitting = std::size_t(beyond - breaks.begin()) - 1;
    return std::max(lastFitting, start + 1);
}

int MessageBodyLayout::LineCount(int width) const {
    if (width != countedWidth_) {
        int count = 0;
        for (const Paragraph& paragraph : paragraphs_) {
            std::size_t start = 0;
            do {
                start = LineEnd(paragraph, start, width);
                ++count;
            } while (start < paragraph.breaks.size() - 1);
        }
        countedWidth_ = width;
        lineCount_ = count;
    }
    return lineCount_;
}

void MessageBodyLayout::Draw(QPainter* painter, const QRect& rect, const PaneFont& font) const {
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    int lineTop = 0;
    for (const Paragraph& paragraph : paragraphs_) {
        if (lineTop >= rect.height()) {
            break;
        }
        QTextLayout layout(paragraph.text, font.font);
        layout.setFormats(paragraph.underlines);
        layout.beginLayout();
        std::size_t start = 0;
        do {
            const std::size_t end = LineEnd(paragraph, start, rect.width());
            QTextLine line = layout.createLine();
            line.setNumColumns(paragraph.breaks[end].position - paragraph.breaks[start].position);
            line.setPosition(QPointF(0, lineTop + font.baseline - line.ascent()));
            lineTop += font.pitch;
            start = end;
        } while (start < paragraph.breaks.size() - 1);
        layout.endLayout();
        layout.draw(painter, rect.topLeft());
    }
    painter->restore();
}

}  // namespace lanchat
