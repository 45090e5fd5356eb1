#pragma once

// The one layout and painter of a text box, shared by the editing surface, PDF and printer output
// and master pages. Plain functions; a painter that paints the same boxes again (a page layout)
// hands in a `FrameCache` so that a box is laid out once per change of what its text depends on.

#include "common/json.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTextDocument;

namespace evrelle::layout {

// Field values a master-page object's text is filled with, in the order they are replaced.
using TextBoxFields = std::vector<std::pair<QString, QString>>;

// A new document holding the box's content and text options: the default font from `font` and
// `fontSize` (else `fallback`), no margin, `html` (made harmless first) or else `text`, the box's
// own style registry and paragraph styles, `fields` replaced, direction, wrapping and tab distance.
// The document never loads a resource from a path or URL.
std::unique_ptr<QTextDocument> document_for(const Json& box, const QFont& fallback,
                                            const std::optional<TextBoxFields>& fields = std::nullopt);

// Exactly `text`, `html`, `paragraphStyles` and `styles`, read from a box document.
Json document_state(const QTextDocument& document);

// A deep copy with a new `id`, moved by `offset` in both directions, without links.
Json independent_copy(const Json& box, double offset = 12);

// Rotates by `rotation` degrees (clockwise on the page) about the centre of `rect`.
QTransform transform(const QRectF& rect, double rotation);
// A point taken into the box's unrotated frame, for hit tests against `rect`.
QPointF unrotate(const QPointF& point, const QRectF& rect, const Json& box);

// The box's text cut into columns.
struct FrameLayout {
    std::unique_ptr<QTextDocument> document;     // laid out at the column width; the caller's
    std::vector<std::pair<double, double>> bands;  // (top, bottom) in document coordinates
    double column_width = 1;
    double inner_height = 1;
    double gap = 12;
    int columns = 1;
};
FrameLayout frame_layout(const Json& box, const QFont& fallback, const std::optional<TextBoxFields>& fields = std::nullopt);

// Laid-out boxes kept by everything their text depends on (content, font, size, padding, columns,
// fields): a box record that moved or turned reuses its layout, one whose text or frame changed is
// laid out again. Bounded; not shared between threads.
class FrameCache {
public:
    const FrameLayout& frame(const Json& box, const QFont& fallback, const std::optional<TextBoxFields>& fields);
    // How many layouts were built (tests and benchmarks).
    long long builds() const { return builds_; }

private:
    std::map<std::string, FrameLayout> frames_;
    long long builds_ = 0;
};

// Paints the box into `rect`; true when its text overflows. On the editing surface `rect` is in
// viewport pixels and `scale` is the zoom; elsewhere the painter maps page pixels and scale is 1.
bool draw_box(QPainter& painter, const QRectF& rect, const Json& box, const QFont& fallback, double scale = 1,
              const std::optional<TextBoxFields>& fields = std::nullopt, bool night = false, bool indicators = false,
              FrameCache* cache = nullptr);
// The box's outline in `rect`, with the painter's pen and brush.
void draw_shape(QPainter& painter, const QRectF& rect, const Json& box, double scale = 1);

}  // namespace evrelle::layout
