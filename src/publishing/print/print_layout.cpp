/*
 * Turns a book and its edition settings into shaped paragraphs and page records for print,
 * measured in units of 1/96 inch. The constructor validates the settings, composes the sections,
 * derives the page geometry and loads the ornaments. Each element is then shaped into a text
 * layout that `layouts_` owns, while placed rows and `ragged_` merely point at it, so teardown has
 * to follow that order. Drawing asks for a row's line through `drawn_line`, which may swap in a
 * flush-left twin.
 */
#include "publishing/print/print_layout.h"

#include "common/code_font.h"
#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/images/pictures.h"
#include "common/text.h"
#include "model/record/style_registry.h"
#include "publishing/composition.h"
#include "publishing/image_info.h"
#include "publishing/ornaments.h"
#include "publishing/print/values.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTextCharFormat>
#include <QSvgRenderer>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace evrelle::publishing {

Q_LOGGING_CATEGORY(pagination_log, "evrelle.publishing.pagination", QtInfoMsg)

namespace {

using namespace print_values;
// Shared by every failure in `image`, so a missing, a rejected and an undecodable picture read the
// same to the author.
const QString IMAGE_FAILURE = QStringLiteral("An image resource is missing or could not be decoded. Rerun manuscript review.");
constexpr char16_t LINE_SEPARATOR = 0x2028;

// Any name other than left or right, an empty one included, falls through to centred.
Qt::Alignment named_alignment(const QString& name) {
    if (name == QLatin1String("left")) return Qt::AlignLeft;
    if (name == QLatin1String("right")) return Qt::AlignRight;
    return Qt::AlignHCenter;
}

// The saved number uses Qt's own flag values but is matched case by case, so 0 or a combination
// such as 5 gives no answer and the caller keeps its default alignment.
std::optional<Qt::Alignment> format_alignment(const Json& heading_format) {
    const std::optional<double> value = json_number(json_member(heading_format, "alignment", null_json()));
    if (!value) return std::nullopt;
    switch (int(*value)) {
    case 1: return Qt::AlignLeft;
    case 2: return Qt::AlignRight;
    case 4: return Qt::AlignHCenter;
    case 8: return Qt::AlignJustify;
    default: return std::nullopt;
    }
}

// Everything a paragraph's shapings share; each call makes a fresh layout from it.
struct ShapeSpec {
    // Already carries the list marker and line separators; the starts and lengths in `formats`
    // count positions in this string.
    QString text;
    QFont font;
    QTextOption option;
    QList<QTextLayout::FormatRange> formats;
    double body_width = 0;
    std::vector<double> first_offsets;  // offsets of the first lines
    double later_offset = 0;            // offset of every later line

    double offset(int line) const { return line < int(first_offsets.size()) ? first_offsets[size_t(line)] : later_offset; }

    // Breaks the text into lines from scratch. `forced` pairs a line index with the number of
    // characters that line must take; `adjustment` widens or narrows the word spaces by a fraction
    // of the font size, so 0.02 at 16 pixels adds 0.32 to each space.
    std::unique_ptr<QTextLayout> make(Qt::Alignment alignment, const ForcedBreak& forced, double adjustment) const {
        QFont shaped = font;
        if (adjustment != 0) shaped.setWordSpacing(shaped.wordSpacing() + shaped.pixelSize() * adjustment);
        auto layout = std::make_unique<QTextLayout>(text, shaped);
        QTextOption aligned = option;
        aligned.setAlignment(alignment);
        layout->setTextOption(aligned);
        layout->setFormats(formats);
        layout->beginLayout();
        for (int index = 0;; ++index) {
            QTextLine line = layout->createLine();
            // An invalid line means the text is used up, which is the only way out of this loop.
            if (!line.isValid()) break;
            const double at = offset(index);
            // The forced line still receives its width, because alignment needs it even when the
            // break is fixed by character count.
            if (forced && forced->first == index) line.setNumColumns(forced->second, body_width - at);
            else line.setLineWidth(body_width - at);
            // Only the horizontal offset is stored; all lines sit at height 0, so these positions
            // say nothing about where a row falls on the page.
            line.setPosition(QPointF(at, 0));
        }
        layout->endLayout();
        return layout;
    }
};

}  // namespace

QFont font_for(const QString& family, double points) {
    QFont font(family);
    // Points become whole pixels at 96 to the inch: 12 pt gives 16, and 10 pt gives 13.33, rounded
    // to 13.
    font.setPixelSize(int(std::nearbyint(points * 96 / 72)));
    return fonts::apply_pdf_font_features(font);
}

// Throws on unusable settings, a blocked book, an unknown design or trim, an empty composition or
// broken artwork, so a layout that exists has passed all of these.
PrintLayout::PrintLayout(const Book& book, const Json& edition, const model::ExtraEntries& resources) {
    const Json& setup = json_member(edition, "setup", null_json());
    validate_setup(setup);
    if (blocked(book)) throw Error("Resolve blocking preflight issues before generating pages.");
    // The book's facts only: its sections live on, composed for the edition, in `sections_`, and
    // a second copy of a novel's text would double the cost of starting and of freeing a layout.
    book_.source_revision = book.source_revision;
    book_.metadata = book.metadata;
    book_.assets = book.assets;
    book_.version = book.version;
    book_.project_id = book.project_id;
    edition_ = edition;
    setup_ = setup;
    resources_ = resources;
    design_ = chapter_design(setup_text("chapterStyle"));
    profile_ = profile(setup_text("trim"));
    // Both are dereferenced without further checks from here on, starting with the page geometry
    // below.
    if (!design_ || !profile_) throw Error("Choose a supported trim size and available book font.");

    // Composes from the caller's book, since `book_` was deliberately left without sections.
    sections_ = compose(book, edition_, QStringLiteral("print")).sections;
    if (sections_.empty()) throw Error("No chapter is available to preview.");

    const auto prologue = std::find_if(sections_.begin(), sections_.end(), [](const Section& s) {
        return s.kind == QLatin1String("Prologue") && s.region != QLatin1String("back");
    });
    const auto chapter = std::find_if(sections_.begin(), sections_.end(), [](const Section& s) {
        return s.kind == QLatin1String("Chapter") && s.region == QLatin1String("body");
    });
    // At most one section enters the set: the first prologue outside the back matter, or failing
    // that the first body chapter.
    if (prologue != sections_.end()) clean_openings_.insert(prologue->id);
    else if (chapter != sections_.end()) clean_openings_.insert(chapter->id);

    width_ = profile_->width * 96;
    height_ = profile_->height * 96;
    // Inside margin and gutter are taken off every page, so left and right pages share one text
    // width and lines need no reshaping when they change sides. A 6 inch page with 0.75 inside,
    // 0.125 gutter and 0.5 outside leaves 4.625 inches, or 444 units.
    body_width_ = (profile_->width - profile_->inside - profile_->gutter - profile_->outside) * 96;
    top_ = profile_->top * 96;
    bottom_ = height_ - profile_->bottom * 96;
    // Line spacing grows with the type but never drops below the policy's minimum. A 12 pt body
    // asks for 14 pt, which is 18.67 units if the minimum is no larger.
    leading_ = std::max(PRINT_POLICY.leading_pt, setup_size() * 7 / 6) * 96 / 72;

    const bool automatic = setup_text("hyphenation") == QLatin1String("auto");
    // Stays null when hyphenation is off as well as when the language has no dictionary; the
    // warnings below tell the two apart, while shaping only asks whether there is one.
    if (automatic) dictionary_ = dictionary(book_.metadata.language);
    if (dictionary_) warnings_ << QStringLiteral("Automatic dictionary hyphenation is enabled.");
    else if (automatic)
        warnings_ << QStringLiteral("No local dictionary supports this book language. Only existing optional hyphens are honored.");
    else warnings_ << QStringLiteral("Automatic dictionary hyphenation is off. Existing optional hyphens are honored.");
    warnings_ << QStringLiteral("Review the complete interior before uploading it.");
    // Title and author are each measured alone against the full text width, in the book's font at
    // 10 pt.
    const QFontMetricsF head(font_for(setup_text("font"), 10));
    if (head.horizontalAdvance(setup_text("title")) > body_width_ || head.horizontalAdvance(setup_text("author")) > body_width_)
        warnings_ << QStringLiteral("A book title or author name is too long for the running head. The page header "
                                    "will show a shortened version; metadata stays complete.");

    for (const char* key : {"ornament", "sceneBreak"}) {
        const QString value = setup_text(key);
        const std::optional<QString> path = ornament_path(value);
        // A choice without artwork needs no renderer, and one ornament used for both settings is
        // loaded once.
        if (!path || renderers_.count(value)) continue;
        auto renderer = std::make_unique<QSvgRenderer>(*path);
        // Artwork that parses but has an empty view box counts as unavailable too, so every stored
        // renderer has a usable size.
        if (!renderer->isValid() || renderer->viewBoxF().width() <= 0 || renderer->viewBoxF().height() <= 0) {
            const auto it = std::find_if(ORNAMENTS.begin(), ORNAMENTS.end(),
                                         [&](const Ornament& o) { return value == QLatin1String(o.id); });
            throw Error(QStringLiteral("The %1 ornament is unavailable. Restore the bundled artwork or choose another design.")
                            .arg(QString::fromUtf8(it->label)));
        }
        renderers_[value] = std::move(renderer);
    }
}

// Defined here, where the renderer type held by `renderers_` is complete.
PrintLayout::~PrintLayout() = default;

// Frees the layout in slices; call it until it returns true. With many pages left, a count of 25
// removes three pages and stops; with only two left, it removes both and spends the remaining 5 on
// shaped paragraphs.
bool PrintLayout::discard(int count) {
    // Rough costs of freeing, in shaped paragraphs: a page holds a few dozen rows, a section
    // every element of a chapter. Pages go first: their rows point into the shaped paragraphs.
    constexpr int PAGE = 10, SECTION = 100;
    // Its keys and twins point into `layouts_`, so it is emptied before any shaped paragraph goes.
    ragged_.clear();
    for (; count > 0 && !pages_.empty(); count -= PAGE) pages_.pop_back();
    for (; count > 0 && !layouts_.empty(); --count) layouts_.pop_back();
    for (; count > 0 && !sections_.empty(); count -= SECTION) sections_.pop_back();
    return pages_.empty() && layouts_.empty() && sections_.empty();
}

QString PrintLayout::setup_text(const char* key, const QString& fallback) const {
    return json_text(setup_, key, fallback);
}

double PrintLayout::setup_size() const {
    return number(setup_, "size", 12);
}

// Odd pages have the spine on their left, so their text starts after inside margin and gutter;
// even pages start after the outside margin.
double PrintLayout::left(int number) const {
    return number % 2 != 0 ? (profile_->inside + profile_->gutter) * 96 : profile_->outside * 96;
}

// Takes ownership and hands back a plain pointer. It stays good as more layouts are added, because
// the container moves the owning pointers and not the layouts, and ends when `discard` reaches it.
QTextLayout* PrintLayout::keep(std::unique_ptr<QTextLayout> layout) {
    layouts_.push_back(std::move(layout));
    return layouts_.back().get();
}

// Builds text, font, alignment, character formats and line offsets in that order, shapes them, and
// returns the kept layout with the first-line indent. Later choices override earlier ones, so
// moving a step changes which setting wins. The indent is returned even where a list, hanging
// entry or drop decides the offsets instead.
std::pair<QTextLayout*, double> PrintLayout::_shape(const Element& element, bool heading, double drop_width, int drop_lines) {
    const double body_size = setup_size();
    const bool subheading = !heading && element.kind == QLatin1String("Heading");
    const bool code = !heading && is_code(element);
    const Json& format = element.heading_format;
    QString text = element.text;
    Json runs = element.runs.is_array() ? element.runs : Json::array();
    // An element without runs is treated as one plain run, so the marker can be put in front and
    // lengths can be summed the same way.
    if (runs.empty()) runs.push_back({{"text", to_std(text)}});

    // Lists.
    double list_indent = 0;
    QString prefix;
    bool continuation = false;
    if (element.listing && !heading) {
        const Json& listing = *element.listing;
        // Levels are held between 1 and 8, and each one past the first adds 24 units: level 3
        // starts at 48, a missing level at 0.
        list_indent = (std::clamp(int(number(listing, "level", 1)), 1, 8) - 1) * 24.0;
        continuation = truthy(listing, "continuation");
        const QFont body = font_for(setup_text("font"), body_size);
        // A continuation shows no marker, but is moved in by the width one would take, so its text
        // lines up with that of the item it continues.
        if (continuation) {
            list_indent += QFontMetricsF(body).horizontalAdvance(json_text(listing, "hangingMarker", QStringLiteral(u"\u2022")) +
                                                                 QStringLiteral("  "));
        } else {
            // A stored marker wins; the list style only decides the fallback.
            const QString marker = json_text(listing, "marker",
                                             json_text(listing, "style") == QLatin1String("bullet") ? QStringLiteral(u"\u2022")
                                                                                                   : QStringLiteral("1."));
            prefix = marker + QStringLiteral("  ");
            text = prefix + text;
            // The marker gets a run of its own so that run lengths still add up to the text;
            // otherwise every format would slide left by the marker's length.
            runs.insert(runs.begin(), Json{{"text", to_std(prefix)}});
        }
    }
    // Swaps one character for one, so format positions hold. The separator starts a new line
    // within the same layout, where a newline would not.
    text.replace(QLatin1Char('\n'), QChar(LINE_SEPARATOR));

    // Size and family.
    const double chapter_size = number(setup_, "chapterHeadingSize", 0);
    const bool chapter_size_applies = heading && chapter_heading_ && chapter_size != 0;
    const QString chapter_font = heading && chapter_heading_ ? setup_text("chapterHeadingFont") : QString();
    // Subheadings shrink by a point per level but never below the body: with 12 pt text, level 2
    // gets 15 pt and level 6 would get 11, so it is raised to 12.
    double size = heading ? design_->size : subheading ? std::max(body_size, 17.0 - element.heading_level.value_or(2)) : body_size;
    if ((heading || subheading) && json_number(json_member(format, "size", null_json())))
        size = number(format, "size", size);
    // Applied after the element's own size, so a chapter heading size set for the edition beats
    // one saved with the heading.
    if (chapter_size_applies) size = chapter_size;
    // The first non-empty name wins: the chapter heading font, the element's own font, the font of
    // the current matter, then the book font.
    QString family = chapter_font;
    if (family.isEmpty()) family = json_text(format, "font");
    if (family.isEmpty()) family = heading ? matter_heading_font_ : matter_body_font_;
    if (family.isEmpty()) family = setup_text("font");
    // The monospace face runs wide beside a book face: a step smaller keeps a code line's
    // length close to a prose line's.
    if (code) {
        family = QString::fromLatin1(CODE_FONT_FAMILY);
        size = body_size * 0.9;
    }
    QFont font = font_for(family, size);
    if (subheading) font.setBold(true);

    // Alignment.
    Qt::Alignment alignment;
    if (heading) alignment = centred_matter_ ? Qt::AlignHCenter : named_alignment(setup_text("chapterAlignment", QStringLiteral("center")));
    else if (subheading) alignment = Qt::AlignLeft;
    else alignment = centred_matter_ ? Qt::AlignHCenter : Qt::AlignJustify;
    // A saved alignment beats the defaults above, centred matter included; code and contents
    // entries are still forced left afterwards.
    if (const auto explicit_alignment = format_alignment(format)) alignment = *explicit_alignment;
    if (code) alignment = Qt::AlignLeft;
    QTextOption option;
    option.setUseDesignMetrics(true);
    // A word wider than the line is broken inside instead of running into the margin.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const bool contents_entry = element.kind == QLatin1String("TableOfContentsEntry");
    if (contents_entry) {
        alignment = Qt::AlignLeft;
        // Whatever follows a tab ends flush with the right edge of the text area.
        option.setTabs({QTextOption::Tab(body_width_, QTextOption::RightTab)});
    }

    // Character formats, one range per run in UTF-16 units.
    QList<QTextLayout::FormatRange> formats;
    // A heading with no saved format ignores the styling of its runs and is set entirely in the
    // heading font.
    if (!heading || (format.is_object() && !format.empty())) {
        const bool preserve = truthy(setup_, "preserveSpecialFonts", true);
        int start = 0;
        for (const Json& run : runs) {
            if (!run.is_object()) continue;
            const int length = utf16_length(json_text(run, "text"));
            QTextCharFormat range;
            if (truthy(run, "italic")) range.setFontItalic(true);
            if (truthy(run, "bold") || subheading) range.setFontWeight(QFont::Bold);
            if (truthy(run, "underline")) range.setFontUnderline(true);
            if (truthy(run, "strike")) range.setFontStrikeOut(true);
            const QString vertical = json_text(run, "vertical");
            if (vertical == QLatin1String("subscript")) range.setVerticalAlignment(QTextCharFormat::AlignSubScript);
            else if (vertical == QLatin1String("superscript")) range.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            // Run sizes count only in headings, and give way when a chapter size is set, since
            // they would otherwise undo it piece by piece.
            if ((heading || subheading) && !chapter_size_applies) {
                if (const std::optional<double> points = json_number(json_member(run, "size", null_json())); points && *points > 0)
                    range.setProperty(QTextFormat::FontPixelSize, int(std::nearbyint(*points * 96 / 72)));
            }
            if (!code && model::styles::is_code_run(run)) {
                // Inline code in the code face, a step smaller like a code paragraph.
                range.setFontFamilies(QStringList{QString::fromLatin1(CODE_FONT_FAMILY)});
                // At 12 pt this gives 10.8 pt, or 14.4 pixels, rounded to 14. In headings code
                // keeps the surrounding size.
                if (!heading && !subheading) range.setProperty(QTextFormat::FontPixelSize, int(std::nearbyint(size * 0.9 * 96 / 72)));
            } else if (preserve && chapter_font.isEmpty() && !code) {
                // A run's own font is honoured only while special fonts are preserved and no
                // chapter heading font has been chosen.
                const QString run_font = json_text(run, "font");
                if (!run_font.isEmpty()) range.setFontFamilies(QStringList{run_font});
            }
            if (!range.properties().isEmpty() && length > 0) formats.append({start, length, range});
            // Advances past unformatted runs too: after 5 plain characters, an italic run of 3
            // must start at 5, not at 0.
            start += length;
        }
    }

    // First-line indent.
    double indent = 0;
    if (element.kind == QLatin1String("BodyParagraph") && !heading && !code) {
        const std::optional<double> value = json_number(json_member(format, "alignment", null_json()));
        // Paragraphs saved as right-aligned or centred start without an indent; all other body
        // paragraphs get the policy's.
        if (!value || (*value != 2 && *value != 4)) indent = PRINT_POLICY.first_indent * 96;
    }
    const Json& overrides = json_member(edition_, "overrides", null_json());
    if (overrides.is_array())
        for (const Json& item : overrides)
            if (json_text(item, "kind") == QLatin1String("firstLineIndent") && json_text(item, "elementId") == element.id)
                indent = truthy(item, "value") ? PRINT_POLICY.first_indent * 96 : 0;

    // Line offsets.
    ShapeSpec spec{text, font, option, formats, body_width_, {}, 0};
    // Checked first, so a hanging reference entry ignores list offsets: its first line starts at 0
    // and the rest at 24.
    const bool hanging = element.reference_entry && truthy(*element.reference_entry, "hangingIndent");
    if (hanging) {
        spec.first_offsets = {0};
        spec.later_offset = 24;
    } else if (!prefix.isEmpty()) {
        spec.first_offsets = {list_indent};
        // Wrapped lines start below the item's text, not below its marker.
        spec.later_offset = list_indent + QFontMetricsF(font).horizontalAdvance(prefix);
    } else if (continuation) {
        // With no first offsets given, every line including the first uses this one.
        spec.later_offset = list_indent;
    } else {
        // Lines beside the drop are narrowed and the indent is left out: two drop lines of width
        // 40 give 40, 40, then 0. Without a drop there is a single entry, the indent.
        for (int line = 0; line < std::max(1, drop_lines); ++line)
            spec.first_offsets.push_back(line < drop_lines ? drop_width : line == 0 ? indent : 0);
    }

    // Shaped with no forced break and normal spacing, this is the result as it stands unless runt
    // correction below replaces it.
    std::unique_ptr<QTextLayout> layout = spec.make(alignment, std::nullopt, 0);
    // Headings, centred matter and code keep their first shaping.
    if (!heading && !centred_matter_ && runt_correction_ && !code) {
        // One shaping per candidate: the output measures itself (see `Candidate`).
        const MakeLayout candidate = [&](const ForcedBreak& forced, double adjustment) {
            return Candidate{spec.make(alignment, forced, adjustment), nullptr, {}};
        };
        QElapsedTimer timer;
        timer.start();
        layout = correct(element, std::move(layout), candidate, bool(dictionary_), DEFAULT_POLICY, &counts_.runts);
        counts_.runt_ns += timer.nsecsElapsed();
    }
    QTextLayout* kept = keep(std::move(layout));
    // Has to follow `keep`, because the kept pointer is the key under which the twin is stored.
    if (alignment == Qt::AlignJustify) keep_words_whole(kept);
    return {kept, indent};
}

// Finds lines in a justified paragraph that hold a single word and so have no space between words
// to stretch. They are drawn from a flush-left twin; the original stays in place and keeps serving
// the other lines.
void PrintLayout::keep_words_whole(QTextLayout* layout) {
    const QString& text = layout->text();
    std::set<int> ragged;
    // The last line is never justified.
    for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QString part = text.mid(line.textStart(), line.textLength());
        // Qt does not justify a line ended by a separator either, so it needs no twin.
        if (part.endsWith(QChar(LINE_SEPARATOR))) continue;
        const QString words = part.trimmed();
        // Trimming first drops the space a wrapped line carries at its end, so only spaces between
        // words count.
        if (!words.isEmpty() && std::none_of(words.begin(), words.end(), [](QChar c) { return c.isSpace(); })) ragged.insert(i);
    }
    if (ragged.empty()) return;
    // The same lines, broken where the paragraph breaks them, set flush left.
    auto twin = std::make_unique<QTextLayout>(text, layout->font());
    QTextOption option = layout->textOption();
    option.setAlignment(Qt::AlignLeft);
    twin->setTextOption(option);
    twin->setFormats(layout->formats());
    twin->beginLayout();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine source = layout->lineAt(i);
        QTextLine line = twin->createLine();
        if (!line.isValid()) break;
        // Repeating the character count and width keeps line i of the twin equal in content to
        // line i of the original, which `drawn_line` depends on.
        line.setNumColumns(source.textLength(), source.width());
        line.setPosition(source.position());
    }
    twin->endLayout();
    // `layouts_` owns the twin like any other layout; this entry only points to it.
    ragged_[layout] = {keep(std::move(twin)), std::move(ragged)};
}

// Rows keep naming the original layout, so anything that draws or measures a row as drawn has to
// come through here. The twin serves only the listed lines, and only if it has that many.
QTextLine PrintLayout::drawn_line(const PlacedText& row) const {
    if (const auto found = ragged_.find(row.layout); found != ragged_.end() && found->second.second.count(row.line_index))
        if (row.line_index < found->second.first->lineCount()) return found->second.first->lineAt(row.line_index);
    return row.layout->lineAt(row.line_index);
}

// Appends a page for the section and advances its numbering. Front matter counts in roman numerals
// on its own; body and back share the other counter, so after four front pages the first body page
// is folio 1 with logical number 5.
PrintPage& PrintLayout::_page(const Section& section, bool opening, const QString& page_class) {
    static const QStringList suppressed{
        QStringLiteral("Half-title"), QStringLiteral("Half Title"), QStringLiteral("HalfTitle"),
        QStringLiteral("Title page"), QStringLiteral("Title Page"), QStringLiteral("TitlePage"),
        QStringLiteral("Copyright"),  QStringLiteral("Dedication"), QStringLiteral("Epigraph")};
    PrintPage page;
    const bool body = section.region == QLatin1String("body");
    if (section.region == QLatin1String("front")) page.folio = roman(++front_counter_);
    else page.folio = QString::number(++body_counter_);
    // A class passed by the caller overrides the one derived from region and opening.
    if (!page_class.isEmpty()) page.page_class = page_class;
    else if (opening) page.page_class = body ? QStringLiteral("chapter-opening") : QStringLiteral("matter-opening");
    else page.page_class = body ? QStringLiteral("body") : QStringLiteral("matter");
    page.logical_number = int(pages_.size()) + 1;
    page.chapter_id = section.id;
    page.region = section.region;
    // Matched by exact spelling of the kind. The counter has already moved, so a page that hides
    // its folio still uses up a number.
    page.suppress_folio = suppressed.contains(section.kind);
    pages_.push_back(std::move(page));
    return pages_.back();
}

// Decodes each picture once and returns the cached copy afterwards. Failures are not cached, so a
// later request tries again.
const QImage& PrintLayout::image(const QString& asset_id) {
    if (const auto found = images_.find(asset_id); found != images_.end()) return *found->second;
    const QByteArray* data = asset_id.isEmpty() ? nullptr : resources_.get(to_std(QStringLiteral("images/") + asset_id));
    if (!data) throw Error(IMAGE_FAILURE);
    // The bytes are manuscript data that the preflight may never have seen (saved elements of an
    // edition): the publication check and the bounded decoder come first.
    try {
        // Called only for its exception; the result is dropped and its message replaced by the
        // shared one.
        image_info(*data);
    } catch (const Error&) {
        throw Error(IMAGE_FAILURE);
    }
    pictures::Decoded decoded = pictures::decode(*data);
    if (!decoded.ok() || decoded.image.isNull()) throw Error(IMAGE_FAILURE);
    // Held through a pointer so the returned reference survives as more images are added.
    auto stored = std::make_unique<QImage>(std::move(decoded.image));
    return *images_.emplace(asset_id, std::move(stored)).first->second;
}

}  // namespace evrelle::publishing
