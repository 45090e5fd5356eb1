// Commands over the print layout: the pages of an edition as JSON, and painted as PNG files.
#include "pmqtool.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "publishing/edition_record.h"
#include "publishing/preflight.h"
#include "publishing/print/print_layout.h"
#include "publishing/print/stepper.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTextLine>
#include <cmath>
#include <set>
#include <variant>

namespace evrelle::pmqtool {

// Lays out one edition of a manuscript and reports the finished pages as JSON or as PNG files.
// build_layout reads the record, picks the edition, parses the book and steps the layout's build
// to its end; both commands call it first and then only read the PrintLayout it returns. The fonts
// have to be registered before the build, because line breaks and page counts follow from their
// metrics. A build that fails ends as an Error, so neither command reports a layout that stopped
// halfway.
Built build_layout(const QString& path, const std::optional<QString>& edition_id, bool runts) {
    fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
    Built built;
    built.project = read_manuscript(path);
    built.edition = stored_edition(built.project, edition_id);
    // The book is parsed for the same edition that the layout receives below, so the text and the
    // page setup belong together.
    const publishing::Book book = publishing::parse(built.project, std::nullopt, built.edition);
    built.layout = std::make_unique<publishing::PrintLayout>(book, built.edition, built.project.extra);
    // Set before build() is called, so that the whole build runs under the one setting.
    built.layout->set_runt_correction(runts);
    // The lambda below captures a shared pointer, which keeps it copyable, and each copy of it
    // advances this same build instead of one of its own.
    auto generator = std::make_shared<publishing::Generator<QString>>(built.layout->build());
    publishing::Stepper stepper([generator] { return generator->next(); });
    // The work is done inside tick(); the loop only repeats it until it reports the end, and so
    // has no body.
    while (!stepper.tick()) {
    }
    // The stepper keeps a failure as text instead of throwing it, so it has to be asked for after
    // the loop; without this the caller would get an unfinished layout.
    if (!stepper.failure().isEmpty()) throw Error(stepper.failure());
    return built;
}

namespace {

using publishing::PrintLayout;
using publishing::PrintPage;

constexpr const char* FORMAT_LAYOUT_USAGE = "format-layout IN.pmq|IN.json [--edition ID] [--no-runt-correction]";
constexpr const char* FORMAT_PAGES_USAGE = "format-pages IN.pmq|IN.json OUTDIR [--edition ID] [--pages LIST] [--scale S]";

// The last two numbers are sizes, not the right and bottom edges: a rectangle from (10, 20) to
// (40, 60) gives [10, 20, 30, 40].
OrderedJson rect_json(const QRectF& rect) {
    return OrderedJson::array({rect.x(), rect.y(), rect.width(), rect.height()});
}

// Builds the three lists first and moves them into the page's object at the end, as the output
// keeps keys in insertion order. The page number's place and the running head are asked of the
// layout, because the page alone does not hold them.
OrderedJson page_json(const PrintLayout& layout, const PrintPage& page) {
    OrderedJson rows = OrderedJson::array();
    for (const publishing::PlacedText& row : page.rows) {
        // A row points at one line of a text layout by its index. The line_x, line_width,
        // natural_width and ascent members are read from that line, the others from the row.
        const QTextLine line = row.layout->lineAt(row.line_index);
        OrderedJson item = OrderedJson::object();
        append_member(item, "element_id", to_std(row.element_id));
        append_member(item, "source_id", to_std(row.source_id));
        append_member(item, "kind", to_std(row.kind));
        append_member(item, "line_index", row.line_index);
        append_member(item, "x", row.x);
        append_member(item, "y", row.y);
        append_member(item, "height", row.height);
        append_member(item, "indent", row.indent);
        append_member(item, "line_x", line.x());
        append_member(item, "line_width", line.width());
        append_member(item, "natural_width", line.naturalTextWidth());
        append_member(item, "ascent", line.ascent());
        // The start and length count within the text of the whole layout, so a line with start 40
        // and length 12 yields characters 40 to 51.
        append_member(item, "text", to_std(row.layout->text().mid(line.textStart(), line.textLength())));
        rows.push_back(std::move(item));
    }
    OrderedJson images = OrderedJson::array();
    for (const publishing::PlacedImage& image : page.images) {
        OrderedJson item = OrderedJson::object();
        append_member(item, "element_id", to_std(image.element_id));
        append_member(item, "rect", rect_json(image.rect));
        // A placed image may have no picture behind it. It is then reported as 0 by 0 pixels,
        // while its rectangle still shows the place it takes on the page.
        append_member(item, "pixel_width", image.image ? image.image->width() : 0);
        append_member(item, "pixel_height", image.image ? image.image->height() : 0);
        images.push_back(std::move(item));
    }
    OrderedJson ornaments = OrderedJson::array();
    for (const publishing::PlacedOrnament& ornament : page.ornaments) {
        OrderedJson item = OrderedJson::object();
        append_member(item, "kind", to_std(ornament.kind));
        append_member(item, "value", to_std(ornament.value));
        append_member(item, "rect", rect_json(ornament.rect));
        ornaments.push_back(std::move(item));
    }
    const publishing::FolioPlace folio = layout.folio_geometry(page);
    // The alignment can carry a vertical flag too, and comparing it whole would then match neither
    // side. Right combined with vertical centre becomes plain right here; whatever is neither left
    // nor right is reported as center below.
    const Qt::Alignment horizontal = folio.alignment & Qt::AlignHorizontal_Mask;
    OrderedJson result = OrderedJson::object();
    append_member(result, "logical_number", page.logical_number);
    append_member(result, "chapter_id", to_std(page.chapter_id));
    append_member(result, "page_class", to_std(page.page_class));
    append_member(result, "region", to_std(page.region));
    append_member(result, "folio", to_std(page.folio));
    append_member(result, "suppress_folio", page.suppress_folio);
    append_member(result, "show_folio", page.show_folio());
    append_member(result, "folio_rect", rect_json(folio.rect));
    append_member(result, "folio_alignment", horizontal == Qt::AlignLeft    ? "left"
                                             : horizontal == Qt::AlignRight ? "right"
                                                                            : "center");
    append_member(result, "running_head", to_std(layout.running_head(page)));
    append_member(result, "rows", std::move(rows));
    append_member(result, "images", std::move(images));
    append_member(result, "ornaments", std::move(ornaments));
    return result;
}

const Register format_layout_command{{"format-layout", FORMAT_LAYOUT_USAGE, [](const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> edition_id = take_edition(args, FORMAT_LAYOUT_USAGE);
    // removeOne tells whether the flag was there, hence the negation. It also takes the flag out
    // of the count below; a flag given twice leaves one behind, which counts as an argument.
    const bool runts = !args.removeOne(QStringLiteral("--no-runt-correction"));
    if (args.size() != 1) usage_error(FORMAT_LAYOUT_USAGE);
    const Built built = build_layout(args[0], edition_id, runts);
    // Refers into `built`, which has to stay alive until the output is complete.
    const PrintLayout& layout = *built.layout;
    OrderedJson sections = OrderedJson::array();
    // The sections list the elements by id and kind only; the text appears with the rows of the
    // pages, which carry an element_id of their own.
    for (const publishing::Section& section : layout.sections()) {
        OrderedJson elements = OrderedJson::array();
        for (const publishing::Element& element : section.elements) {
            OrderedJson item = OrderedJson::object();
            append_member(item, "id", to_std(element.id));
            append_member(item, "kind", to_std(element.kind));
            elements.push_back(std::move(item));
        }
        OrderedJson item = OrderedJson::object();
        append_member(item, "id", to_std(section.id));
        append_member(item, "kind", to_std(section.kind));
        append_member(item, "region", to_std(section.region));
        append_member(item, "elements", std::move(elements));
        sections.push_back(std::move(item));
    }
    OrderedJson pages = OrderedJson::array();
    for (const PrintPage& page : layout.pages()) pages.push_back(page_json(layout, page));
    OrderedJson warnings = OrderedJson::array();
    for (const QString& warning : layout.warnings()) warnings.push_back(to_std(warning));
    OrderedJson result = OrderedJson::object();
    append_member(result, "complete", layout.complete());
    append_member(result, "passes", layout.counts().passes);
    append_member(result, "yields", layout.counts().yields);
    append_member(result, "warnings", std::move(warnings));
    append_member(result, "width", layout.width());
    append_member(result, "height", layout.height());
    append_member(result, "body_width", layout.body_width());
    append_member(result, "top", layout.top());
    append_member(result, "bottom", layout.bottom());
    append_member(result, "leading", layout.leading());
    append_member(result, "sections", std::move(sections));
    append_member(result, "pages", std::move(pages));
    print(ordered_text(result));
    return 0;
}}};

// "1,4-6" as logical page numbers; nothing for all pages.
std::set<int> page_numbers(const QString& list) {
    // A set, so overlaps and order do not matter: "5,4-6" gives 4, 5 and 6. Empty parts are
    // skipped, so "1,,3" is accepted.
    std::set<int> numbers;
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // "7" gives one end and "4-6" two. "-3" gives an empty first end, which is no number, and
        // "1-2-3" gives three; both are refused below.
        const QStringList ends = part.trimmed().split(QLatin1Char('-'));
        bool first_ok = false;
        bool last_ok = false;
        const int first = ends[0].toInt(&first_ok);
        const int last = ends.size() == 2 ? ends[1].toInt(&last_ok) : first;
        // last_ok is looked at only when there are two ends, since a single number serves as its
        // own last page.
        if (!first_ok || (ends.size() == 2 && !last_ok) || ends.size() > 2 || first < 1 || last < first)
            usage_error(FORMAT_PAGES_USAGE);
        // The cap bounds the set for a range such as "1-2000000000" and stops the counter before
        // it could overflow. Numbers above it are dropped without an error: "99999-200000" gives
        // 99999 and 100000.
        for (int n = first; n <= last && n <= 100000; ++n) numbers.insert(n);
    }
    return numbers;
}

const Register format_pages_command{{"format-pages", FORMAT_PAGES_USAGE, [](const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> edition_id = take_edition(args, FORMAT_PAGES_USAGE);
    const std::optional<QString> list = take_value(args, QStringLiteral("--pages"), FORMAT_PAGES_USAGE);
    const std::optional<QString> scale_text = take_value(args, QStringLiteral("--scale"), FORMAT_PAGES_USAGE);
    if (args.size() != 2) usage_error(FORMAT_PAGES_USAGE);
    bool scale_ok = true;
    const double scale = scale_text ? scale_text->toDouble(&scale_ok) : 1;
    // Written as a negated range so that "nan" is refused too: every comparison with it is false,
    // and a test for below 1 or above 4 would let it through.
    if (!scale_ok || !(scale >= 1 && scale <= 4)) usage_error(FORMAT_PAGES_USAGE);
    const std::set<int> chosen = list ? page_numbers(*list) : std::set<int>{};
    const Built built = build_layout(args[0], edition_id, true);
    const PrintLayout& layout = *built.layout;
    // Made only after the layout has succeeded, so a manuscript that cannot be laid out leaves no
    // folder behind. An existing folder is accepted.
    if (!QDir().mkpath(args[1])) throw Error(QStringLiteral("Cannot create the folder %1.").arg(args[1]));
    const QDir folder(args[1]);
    for (size_t index = 0; index < layout.pages().size(); ++index) {
        const PrintPage& page = layout.pages()[index];
        // Pages are chosen by logical number, while draw_page below takes the index. The test on
        // `list` separates no choice from an empty set, and a chosen number that no page has is
        // passed over.
        if (list && !chosen.count(page.logical_number)) continue;
        // Rounded up so that a fraction of a unit at the right or bottom edge still gets its
        // pixel: a width of 419.5 gives 420 pixels at scale 1 and 839 at scale 2.
        QImage image(int(std::ceil(layout.width() * scale)), int(std::ceil(layout.height() * scale)), QImage::Format_RGB32);
        // A new QImage has undefined pixels, so the paper has to be painted first.
        image.fill(Qt::white);
        {
            // The block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            // Scales the painter, so draw_page works in the layout's own units at any scale.
            painter.scale(scale, scale);
            layout.draw_page(painter, int(index));
        }
        // Padded to at least three digits, so names sort in page order up to 999: page 7 becomes
        // page-007.png and page 1234 becomes page-1234.png.
        const QString path = folder.filePath(QStringLiteral("page-%1.png").arg(page.logical_number, 3, 10, QLatin1Char('0')));
        QByteArray bytes;
        {
            // The PNG is encoded in memory so that the file itself goes through the tool's
            // write_file and its error handling.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        write_file(path, bytes);
        print(path.toUtf8());
    }
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
