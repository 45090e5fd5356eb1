#pragma once
// The print layout of one edition: the composed book shaped with Qt's text layout in the
// edition's fonts and paginated into pages of placed lines, images and ornaments. The pages live
// only in memory, for page previews and the PDF. Interface thread only: fonts, text layouts,
// pictures and SVG renderers are made, shaped and painted there.
#include "common/json.h"
#include "model/record/project.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "publishing/print/generator.h"
#include "publishing/print/hyphenation.h"
#include "publishing/print/runts.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QLoggingCategory>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

class QPainter;
class QSvgRenderer;

namespace evrelle::publishing {

Q_DECLARE_LOGGING_CATEGORY(pagination_log)

struct TableCellShape;

// One placed line; x and y (top of the line box) in units of 1/96 inch from the page's top-left.
struct PlacedText {
    QString element_id;
    QString source_id;
    QString kind;
    QTextLayout* layout = nullptr;  // owned by the layout, shared by a paragraph's lines
    int line_index = 0;
    double x = 0;
    double y = 0;
    double height = 0;
    double indent = 0;
};

struct PlacedOrnament {
    QString kind;   // "chapter" or "scene"
    QString value;  // ornament id or text ornament
    QRectF rect;
    std::variant<std::monostate, QSvgRenderer*, QTextLayout*> drawing;
};

struct PlacedImage {
    QString element_id;
    QRectF rect;
    const QImage* image = nullptr;  // owned by the layout
};

// A rule of a table, in layout units.
struct PlacedRule {
    QLineF line;
    double width = 1;
    QColor color;
    Qt::PenStyle style = Qt::SolidLine;
};

struct PrintPage {
    int logical_number = 0;
    QString chapter_id;
    QString page_class = QStringLiteral("body");
    std::vector<PlacedText> rows;
    std::vector<PlacedOrnament> ornaments;
    std::vector<PlacedImage> images;
    std::vector<PlacedRule> rules;
    QString region = QStringLiteral("body");
    QString folio;
    bool suppress_folio = false;

    bool show_folio() const;
    // True once the page holds an image or a line other than the chapter heading's.
    bool holds_content() const;
};

// What `_drop_cap` gives: the element without its initial and the cap, or the element itself.
struct DropCap {
    Element rest;
    QTextLayout* cap = nullptr;
    double width = 0;
    int lines = 0;
    double shift = 0;
    QTextLayout* quote = nullptr;
};

// Work counters of one build, for measurements.
struct LayoutCounts {
    int passes = 0;
    int yields = 0;
    RuntCounts runts;
    qint64 hyphenation_ns = 0;
    qint64 runt_ns = 0;
};

struct FolioPlace {
    QRectF rect;
    Qt::Alignment alignment;
};

// The font of all print text: the pixel size points × 96 / 72 to the nearest integer (ties to
// even), with the glyph choices the PDF needs.
QFont font_for(const QString& family, double points);
// Whether the edition's overrides swap the running heads (author on odd pages, title on even).
bool running_heads_swapped(const Json& edition);

// (lines to place now, lines that fit before the widow and orphan rule)
std::pair<int, int> split_count(const std::vector<double>& heights, double available, double leading,
                                bool keep_together = false, bool heading = false);

// One refusal the build would give, found before it: the section, the element at fault (a
// heading, a paragraph, or the section's heading for a dedication) and the build's sentence.
struct LayoutRefusal {
    enum class Cause { opening, heading, dedication, passage };
    const Section* section = nullptr;
    const Element* element = nullptr;
    Cause cause = Cause::passage;
    QString sentence;
};

class PrintLayout {
public:
    // `edition` is one print edition record; `resources` the package's extra entries (images are
    // "images/" + asset id). Throws Error with the sentence for the author.
    PrintLayout(const Book& book, const Json& edition, const model::ExtraEntries& resources = {});
    ~PrintLayout();
    PrintLayout(const PrintLayout&) = delete;
    PrintLayout& operator=(const PrintLayout&) = delete;

    // The book's source revision, metadata and assets; its sections, composed for the edition,
    // are `sections`.
    const Book& book() const { return book_; }
    const Json& edition() const { return edition_; }
    // Painting reads the overrides of the edition held at that moment.
    void set_edition(const Json& edition) { edition_ = edition; }
    const Json& setup() const { return setup_; }
    const std::vector<Section>& sections() const { return sections_; }
    double width() const { return width_; }
    double height() const { return height_; }
    double body_width() const { return body_width_; }
    double top() const { return top_; }
    double bottom() const { return bottom_; }
    double leading() const { return leading_; }
    const std::vector<PrintPage>& pages() const { return pages_; }
    const QStringList& warnings() const { return warnings_; }
    bool complete() const { return complete_; }
    const LayoutCounts& counts() const { return counts_; }
    int passes() const { return counts_.passes; }
    // Runt correction is on by default; off only to compare its effect.
    void set_runt_correction(bool on) { runt_correction_ = on; }

    // Lays out every page, yielding each placed text element's or image's id. Iterate it to the
    // end; what it throws is a failure of the layout (the pages made stay, `complete` stays false).
    Generator<QString> build();

    // What the build would refuse in the book's own text, with the sentence it would fail with:
    // openings too tall, headings (alone or with what they keep with) too tall for a page or for
    // the room their opening page leaves, and dedications (a second one, or one longer than its
    // page). Shapes only headings, kept paragraphs, each section's first and its dedication, so a
    // review can ask before any page is made. Call it on a layout that is not built.
    std::vector<LayoutRefusal> refusals();

    // Frees a layout that is no longer shown a part at a time, about `count` shaped paragraphs'
    // worth per call (pages, paragraphs, then sections); true once only the small rest is left
    // for the destructor. A whole novel's layout takes tens of milliseconds to free in one go.
    // Nothing may read or paint the layout after the first call.
    bool discard(int count);

    double left(int number) const;
    QString running_head(const PrintPage& page) const;
    FolioPlace folio_geometry(const PrintPage& page) const;
    // The line as it is drawn: from the left-aligned twin for a justified line without word spaces.
    QTextLine drawn_line(const PlacedText& row) const;
    // Paints page `index` in layout units; the caller scales the painter or gives a 96-dpi device.
    void draw_page(QPainter& painter, int index) const;

    // The shaping steps, open so that tests can reach them.
    std::pair<QTextLayout*, double> _shape(const Element& element, bool heading, double drop_width = 0, int drop_lines = 0);
    DropCap _drop_cap(const Element& element);
    void _place_cap(PrintPage& page, const Element& element, QTextLayout* cap, QTextLayout* quote, double y, double dy);
    double _place_ornament(PrintPage& page, const QString& value, double y, const QString& kind);

private:
    struct Prepared;
    struct PassState;
    struct TableShape;

    struct OpeningLine {
        const Element* element = nullptr;
        QTextLayout* layout = nullptr;
        int index = 0;
        double y = 0;
    };
    struct Opening {
        std::vector<OpeningLine> lines;
        double end = 0;    // below the last heading line
        double start = 0;  // where the body starts
        bool pushed = false;  // the headings moved the body's start down
    };
    void _enter_section(const Section& section);
    Opening _opening(const Section& section);
    std::optional<QString> opening_refusal(const Section& section, const Opening& opening) const;
    // Where the body starts below the opening's headings and ornament; places the ornament on
    // `page` when one is given.
    double body_start(const Section& section, const Opening& opening, PrintPage* page);
    bool dedication_fits(const Section& section);
    const Element* tallest_heading(const Section& section, const Opening& opening) const;
    PrintPage& _page(const Section& section, bool opening, const QString& page_class = {});
    Generator<QString> _build_pages();
    Generator<QString> _elements(const Section& section, PassState& state);
    void _open_section(const Section& section, PassState& state);
    const Prepared& _prepare(const Section& section, size_t index, PassState& state);
    double prefix_height(const Prepared& prepared) const;
    double linked_height(const Section& section, size_t index, PassState& state);
    double ornament_height(const QString& value) const;
    // Tables: shaped once per pass, placed row by row with the header row repeated on each page.
    const TableShape& _shape_table(const Section& section, size_t index, PassState& state);
    double table_opening_height(const TableShape& shape) const;
    void _shape_cell_pictures(TableCellShape& cell, const Json& paragraphs, double inner_width);
    void _place_table(const Section& section, size_t index, PassState& state);
    void new_page(const Section& section, PassState& state);
    const QImage& image(const QString& asset_id);
    QTextLayout* keep(std::unique_ptr<QTextLayout> layout);
    void keep_words_whole(QTextLayout* layout);
    double setup_size() const;
    QString setup_text(const char* key, const QString& fallback = {}) const;

    Book book_;
    Json edition_;
    Json setup_;
    model::ExtraEntries resources_;
    std::vector<Section> sections_;
    const ChapterDesign* design_ = nullptr;
    const TrimProfile* profile_ = nullptr;
    double width_ = 0, height_ = 0, body_width_ = 0, top_ = 0, bottom_ = 0, leading_ = 0;
    std::vector<PrintPage> pages_;
    QStringList warnings_;
    bool complete_ = false;
    bool started_ = false;
    std::set<QString> clean_openings_;
    int front_counter_ = 0;
    int body_counter_ = 0;
    Dictionary dictionary_;
    // The book language's, for words in table cells whatever the edition's choice: narrow cells
    // need breaks inside words more than prose does. Loaded with the first table.
    Dictionary cell_dictionary_;
    bool cell_dictionary_loaded_ = false;
    std::vector<std::unique_ptr<QTextLayout>> layouts_;
    // Justified lines that hold no space between words (one long word, or part of one) are drawn
    // from a left-aligned twin of their paragraph: justifying them would space the letters apart.
    std::map<const QTextLayout*, std::pair<QTextLayout*, std::set<int>>> ragged_;
    std::map<QString, std::unique_ptr<QImage>> images_;
    std::map<QString, std::unique_ptr<QSvgRenderer>> renderers_;
    // Section-wide shaping flags.
    bool chapter_heading_ = false;
    bool centred_matter_ = false;
    QString matter_heading_font_;
    QString matter_body_font_;
    LayoutCounts counts_;
    bool runt_correction_ = true;
};

}  // namespace evrelle::publishing
