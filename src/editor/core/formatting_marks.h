#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QTextBlock>
#include <QTextLayout>
#include <map>
#include <memory>
#include <vector>

class QPainter;

namespace evrelle::layout {
class BookLayout;
}

namespace evrelle::editor::formatting_marks {

// The marks shown over the text of a page while formatting marks are on: a dot for each space, an
// arrow for each tab, a return arrow for each line break, a pilcrow at each paragraph's end and a
// label above a paragraph that starts a new page. They are drawn over the page only: nothing here
// touches the document, its layout or any output.

// A paragraph and one of its laid-out lines.
struct VisibleLine {
    QTextBlock block;
    QTextLine line;
};

// One mark: its text, its baseline point in page pixels and its size in pixels before rounding.
struct Mark {
    QString text;
    QPointF point;
    double size = 0;

    bool operator==(const Mark&) const = default;
};

inline const QString SPACE_MARK = QStringLiteral("\u00B7");
inline const QString TAB_MARK = QStringLiteral("\u2192");
inline const QString LINE_BREAK_MARK = QStringLiteral("\u21B5");
inline const QString PARAGRAPH_MARK = QStringLiteral("\u00B6");
inline const QString PAGE_BREAK_LABEL = QStringLiteral("PAGE BREAK");

// The size of the marks of a line `line_height` pixels high.
double mark_size(double line_height);
// The whole pixel size a mark of `size` is drawn at (halves to the even neighbour).
int pixel_size(double size);

// The lines shown on `page`, in order.
std::vector<VisibleLine> visible_lines(layout::BookLayout& book, int page);
// The marks of `page`, in order: per line its characters' marks in text order, then the pilcrow,
// then the page-break label.
std::vector<Mark> items(layout::BookLayout& book, int page);
// Paints the marks of `page` in `color` onto a painter set to that page's page pixels; the
// painter's state is the same afterwards.
void draw(layout::BookLayout& book, QPainter& painter, int page, const QColor& color);
void draw(const std::vector<Mark>& marks, QPainter& painter, const QColor& color);

// The marks of the pages painted, kept while the document and its placed lines stay as they were
// (a repaint without an edit, the caret's blink, a scroll).
// After an edit the pages are read again, but the x of each mark is taken over from the paragraphs
// whose text, formats and lines are as before: finding an x shapes and justifies its line anew.
class MarksCache {
public:
    MarksCache();
    ~MarksCache();
    MarksCache(const MarksCache&) = delete;
    MarksCache& operator=(const MarksCache&) = delete;

    const std::vector<Mark>& items(layout::BookLayout& book, int page);

private:
    // The x of offsets on the lines of the paragraphs read lately.
    class LineXs;

    const layout::BookLayout* book_ = nullptr;
    long long placements_ = -1;
    int revision_ = -1;
    std::map<int, std::vector<Mark>> pages_;
    std::unique_ptr<LineXs> xs_;
};

}  // namespace evrelle::editor::formatting_marks
