#pragma once

#include "common/json.h"
#include "model/record/project.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QPalette;

namespace evrelle::editor {
class PagedEditor;
}

namespace evrelle::panels {

inline constexpr int TWIPS_PER_INCH = 1440;
// Margin drags snap to a sixteenth of an inch unless Shift is held.
inline constexpr int SNAP_TWIPS = 90;
inline constexpr int MIN_TEXT_TWIPS = model::MIN_TEXT_EXTENT_TWIPS;

// `first` × weight + `second` × (1 − weight) per channel, weight kept in 0..1, with `alpha`.
QColor blend_color(const QColor& first, const QColor& second, double first_weight, int alpha = 255);
// Outline and fill of the ruler handles and markers for an editor's paper.
std::pair<QColor, QColor> marker_colors(const editor::PagedEditor& editor, const QPalette& palette);
// Page width and height in twips after orientation ("landscape" swaps them).
std::pair<double, double> physical_dimensions(const Json& settings);
// A screen distance in whole twips at a zoom; 0 at zoom 0.
int screen_delta_to_twips(double zoom, double delta);
// Whole twips when precise, else the nearest multiple of the snap (halves to the even multiple).
double snap_twips(double value, bool precise);
// The settings keys the left and right page edges stand for on a page (mirrored layouts swap
// them on odd page indexes).
std::pair<QString, QString> margin_keys(const Json& settings, int page);
// A value kept in lo..hi; lo when the bounds cross.
double clamp_low(double value, double lo, double hi);

// The ruler above the pages: page width in inches, the page margins of the caret's page and the
// indents of the selected paragraphs, each draggable.
class PageRuler : public QWidget {
    Q_OBJECT

public:
    static constexpr int HEIGHT = 44;
    static constexpr int MARGIN_Y = 18;

    explicit PageRuler(editor::PagedEditor& editor);

    int visible_page() const;
    // page left x, page width, body left x, body right x in ruler pixels; none before a layout.
    struct Extent {
        double page_left = 0, page_width = 0, body_left = 0, body_right = 0;
    };
    std::optional<Extent> geometry_values() const;
    std::pair<QString, QString> margin_keys(int page) const;
    // "page_left" and "page_right" to (handle point, settings key); empty while a box is edited.
    std::map<QString, std::pair<QPointF, QString>> margin_markers() const;
    struct Marker {
        double value = 0;  // document pixels
        bool mixed = false;
    };
    std::map<QString, Marker> marker_values();
    struct MarkerPoint {
        QPointF point;
        bool mixed = false;
    };
    std::map<QString, MarkerPoint> markers();

    bool dragging() const { return margin_drag_.has_value() || indent_drag_.has_value(); }
    // Ends a running drag as a release does (also when the release never comes).
    void end_drag();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct MarginDrag {
        QString side;  // "page_left" or "page_right"
        QString key;   // "inside" or "outside"
        double origin = 0;
        double original = 0;
        bool changed = false;
    };
    struct IndentDrag {
        QString key;  // "first", "hanging", "left" or "right"
        double origin = 0;
        std::vector<std::pair<QTextCursor, QTextBlockFormat>> blocks;
        QPointer<QTextDocument> document;
        std::optional<int> undo_steps;  // the undo depth after the drag's last change
    };
    QTextDocument* measured_document() const;
    std::vector<QTextBlock> measured_blocks(bool dragging) const;
    void move_margin(double x, bool precise);
    void move_indent(double x, bool precise);
    void update_pointer(const QPointF& point);

    editor::PagedEditor& editor_;
    std::optional<MarginDrag> margin_drag_;
    std::optional<IndentDrag> indent_drag_;
    struct Remembered {
        QPointer<QTextDocument> document;
        int revision = -1;
        std::map<QString, Marker> values;
    } remembered_;
};

// The ruler left of the pages: page height in inches and the top and bottom margins.
class VerticalPageRuler : public QWidget {
    Q_OBJECT

public:
    static constexpr int WIDTH = 44;

    explicit VerticalPageRuler(editor::PagedEditor& editor);

    int visible_page() const;
    // page top y, page height, body top y, body bottom y; none before a layout.
    struct Extent {
        double page_top = 0, page_height = 0, body_top = 0, body_bottom = 0;
    };
    std::optional<Extent> geometry_values() const;
    std::map<QString, QPointF> margin_markers() const;

    bool dragging() const { return drag_.has_value(); }
    void end_drag();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Drag {
        QString key;  // "top" or "bottom"
        double origin = 0;
        double original = 0;
        bool changed = false;
    };
    void move(double y, bool precise);

    editor::PagedEditor& editor_;
    std::optional<Drag> drag_;
};

// Applies the settings to the live document and the page layout without rebuilding the content;
// the scroll bars and both rulers follow.
void refresh_page_geometry(editor::PagedEditor& editor);
// The end of a margin drag that changed something: repaginate, update the caret, tell the session.
void commit_page_geometry(editor::PagedEditor& editor);

}  // namespace evrelle::panels
