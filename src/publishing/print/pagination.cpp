// Pagination: blank pages, section openings, the element loop with its keep rules, and the
// passes a table of contents needs.
#include "publishing/print/print_layout.h"
#include "publishing/print/table_shape.h"

#include "common/error.h"
#include "common/text.h"
#include "publishing/ornaments.h"
#include "publishing/print/values.h"

#include <QElapsedTimer>
#include <QSvgRenderer>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <map>

namespace evrelle::publishing {

namespace {

using namespace print_values;
const QStringList TITLE_KINDS{QStringLiteral("Half-title"), QStringLiteral("Title page"), QStringLiteral("HalfTitle"),
                              QStringLiteral("TitlePage"),  QStringLiteral("Title Page"), QStringLiteral("Half Title")};
// Built from TITLE_KINDS, as is RECTO_KINDS, so that list must stay defined above both.
const QStringList CENTRED_KINDS = TITLE_KINDS + QStringList{QStringLiteral("Dedication"), QStringLiteral("Epigraph")};
const QStringList RECTO_KINDS = QStringList{QStringLiteral("Dedication"), QStringLiteral("Table of Contents")} + TITLE_KINDS;
const QString CONTENTS = QStringLiteral("Table of Contents");
// Absorbs rounding in summed heights, so a line that ends exactly at the bottom edge still fits.
constexpr double SLACK = 0.01;
// New page numbers can change how the contents wrap and so move the chapters again; the limit ends
// a sequence that does not settle.
constexpr int MAX_CONTENTS_PASSES = 12;
// The build throws this and the messages below, and refusals() reports the same texts without
// building.
const QString DUPLICATE_DEDICATION =
    QStringLiteral("Include only one dedication in print. Exclude the duplicate dedication before previewing.");
const QString LONG_DEDICATION =
    QStringLiteral("The dedication must fit on one right-hand page immediately before the opening prologue or chapter. "
                   "Shorten its text or adjust the book design; no content has been removed.");
const QString OPENING_ROOM = QStringLiteral("The chapter opening leaves too little room for its rendered opening text.");
const QString LINKED_TOO_LONG = QStringLiteral("A linked heading block is too long for a page.");
const QString PAGE_TOO_SHORT = QStringLiteral("Paragraph pagination constraints cannot fit on a full page.");

double twips(const Json& format, const char* key) {
    // Twips are 1440 to the inch and page units 96, hence the division by 15: 240 twips become 16
    // units. A missing value counts as 0.
    return json_number(json_member(format, key, null_json())).value_or(0) / 15;
}

bool blank_text(const QString& text) {
    // Empty text counts as blank as well, because all_of is true when there is nothing to test.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QString source_of(const Element& element) {
    // An element without a source block goes by its own id.
    return element.source ? element.source->block_id : element.id;
}

// Debug records of pagination decisions; kept out of the coroutine bodies.
void log_split(const QString& id, int lines, int fit, int placed, bool keep_together) {
    qCDebug(pagination_log) << "paragraph" << id << "lines" << lines << "fit" << fit << "placed" << placed
                            << "keep together" << keep_together;
}
void log_keep_with_next(const QString& id, int lines, double required) {
    qCDebug(pagination_log) << "keep with next moves" << id << "lines" << lines << "required" << required;
}

}  // namespace

// Returns how many lines to place now, then how many would fit before the keep rules. Both sides
// of a split get at least two lines: with 5 lines of 20 and room for 80, four fit but three are
// placed; with room for one, none are.
std::pair<int, int> split_count(const std::vector<double>& heights, double available, double leading,
                                bool keep_together, bool heading) {
    int fit = 0;
    double advance = 0;
    for (double h : heights) {
        // A line must fit at its full height, even though a body line moves the next one down by
        // the leading alone. The placing loop in _elements() advances in the same way, and the two
        // must agree.
        if (advance + std::max(leading, h) > available + SLACK) break;
        ++fit;
        advance += heading ? std::max(leading, h) : leading;
    }
    const int initial = fit;
    const int count = int(heights.size());
    if (fit < count) {
        // Three lines or fewer cannot leave two on each page, so they move as a whole.
        if (keep_together || count <= 3) fit = 0;
        else {
            fit = std::min(fit, count - 2);
            if (fit < 2) fit = 0;
        }
    }
    return {fit, initial};
}

// Shapes a paragraph once and keeps the result in the pass state. The index within the section is
// the key, so one state must not serve two sections. Callers hold the returned reference while
// later elements are prepared, so adding entries must not move earlier ones.
const PrintLayout::Prepared& PrintLayout::_prepare(const Section& section, size_t index, PassState& state) {
    if (const auto found = state.prepared.find(index); found != state.prepared.end()) return found->second;
    const Element& element = section.elements[index];
    Prepared prepared;
    prepared.element = &element;
    prepared.cap = _drop_cap(element);
    QElapsedTimer timer;
    timer.start();
    // Code is set as typed: no hyphen is ever added to it.
    const Element rest = is_code(element) ? prepared.cap.rest : hyphenated(prepared.cap.rest, dictionary_);
    counts_.hyphenation_ns += timer.nsecsElapsed();
    // The cap's width and line count make the first lines shorter, leaving room for the initial
    // beside them.
    std::tie(prepared.layout, prepared.indent) = _shape(rest, false, prepared.cap.width, prepared.cap.lines);
    for (int i = 0; i < prepared.layout->lineCount(); ++i) prepared.heights.push_back(prepared.layout->lineAt(i).height());
    prepared.heading = element.kind == QLatin1String("Heading");
    prepared.keep_with_next = prepared.heading || truthy(element.heading_format, "keepWithNext");
    prepared.keep_together = prepared.heading || truthy(element.heading_format, "keepLinesTogether");
    // A short listing is kept on one page, but one whose wrapped lines are taller than a page
    // breaks between them.
    if (is_code(element) && prepared.keep_together &&
        split_count(prepared.heights, bottom_ - top_, leading_, true).first == 0)
        prepared.keep_together = false;
    return state.prepared.emplace(index, std::move(prepared)).first->second;
}

// The least height with which a paragraph may start on a page. Headings and kept or short
// paragraphs count in full; others count two lines, or the lines of the drop cap if that is more.
// With a leading of 20 and 5 lines of 18 that is 40, or 60 beside a three-line cap.
double PrintLayout::prefix_height(const Prepared& prepared) const {
    const std::vector<double>& heights = prepared.heights;
    if (prepared.heading) {
        double sum = 0;
        for (double h : heights) sum += std::max(leading_, h);
        return sum;
    }
    const int count = int(heights.size());
    int lines = count;
    if (!(count <= 3 || prepared.keep_together || prepared.keep_with_next))
        lines = std::min(count, std::max(2, prepared.cap.cap ? prepared.cap.lines : 0));
    double height = 0;
    for (int i = 0; i < lines; ++i) height = std::max(height, i * leading_ + std::max(leading_, heights[size_t(i)]));
    return height;
}

// Measures what has to share a page with the element at `index`. It walks on through headings and
// paragraphs kept with the next one, adds the start of the first paragraph that is not, and stops
// at a break, a picture, a scene break or a table, of which the opening counts.
double PrintLayout::linked_height(const Section& section, size_t index, PassState& state) {
    double total = 0;
    for (size_t next = index + 1; next < section.elements.size(); ++next) {
        const Element& element = section.elements[next];
        if (element.break_before || element.kind == QLatin1String("BreakIntent") ||
            element.kind == QLatin1String("GraphicElement") || element.kind == QLatin1String("SceneBreak"))
            break;
        if (blank_text(element.text)) continue;
        if (element.kind == QLatin1String("Table")) {
            total += table_opening_height(_shape_table(section, next, state));
            break;
        }
        const Prepared& prepared = _prepare(section, next, state);
        if (prepared.heading) {
            // The leading above a heading and the half leading below it, as _elements() sets them,
            // plus the heading's own spacing, held to 8 lines.
            total += 1.5 * leading_ + prefix_height(prepared) + std::min(8.0, std::max(0.0, element.spacing)) * leading_;
            continue;
        }
        total += prefix_height(prepared);
        if (!truthy(element.heading_format, "keepWithNext")) break;
    }
    return total;
}

// The one rule for an ornament's height, used to reserve room and to place it.
double PrintLayout::ornament_height(const QString& value) const {
    const double width = std::min(168.0, 0.65 * body_width_);
    if (const auto found = renderers_.find(value); found != renderers_.end()) {
        const QRectF box = found->second->viewBoxF();
        // Keeps the artwork's proportions: a view box of 400 by 100 at a width of 168 is 42 high.
        return width * box.height() / box.width();
    }
    const auto line = one_line(value, font_for(setup_text("font"), 16), width, Qt::AlignHCenter);
    return line->lineCount() > 0 ? line->lineAt(0).height() : 0;
}

// Continues the section on a fresh page. Fetch pages_.back() again after this call, because the
// page being filled has changed.
void PrintLayout::new_page(const Section& section, PassState& state) {
    _page(section, false);
    state.y = top_;
}

// Runs one pass, or with a table of contents repeats passes until the printed numbers match the
// pages. As a coroutine it does nothing before the first next(), so the checks at its head are
// thrown from there too.
Generator<QString> PrintLayout::build() {
    if (started_ || !pages_.empty()) throw Error("Create a fresh layout when rebuilding an edition.");
    started_ = true;
    if (std::count_if(sections_.begin(), sections_.end(), [](const Section& s) { return s.kind == QLatin1String("Dedication"); }) > 1)
        throw Error(DUPLICATE_DEDICATION);
    const bool contents = std::any_of(sections_.begin(), sections_.end(), [](const Section& s) { return s.kind == CONTENTS; });
    if (!contents) {
        ++counts_.passes;
        Generator<QString> pass = _build_pages();
        while (pass.next()) {
            ++counts_.yields;
            co_yield pass.value();
        }
        co_return;
    }
    // These pointers, and the chapters' heading pointers, hold because the passes replace the
    // elements of contents sections but do not add or remove sections.
    std::vector<const Section*> chapters;
    for (const Section& section : sections_)
        if (section.kind == QLatin1String("Chapter") && section.region == QLatin1String("body")) chapters.push_back(&section);
    QStringList numbers;
    // A first guess; the first pass finds the real numbers, which the next pass then prints.
    for (size_t i = 0; i < chapters.size(); ++i) numbers << QStringLiteral("1");
    for (int attempt = 0; attempt < MAX_CONTENTS_PASSES; ++attempt) {
        for (Section& section : sections_) {
            if (section.kind != CONTENTS) continue;
            // Entries from the previous pass carry old numbers, so the section is filled anew.
            section.elements.clear();
            for (size_t i = 0; i < chapters.size(); ++i) {
                const Section& chapter = *chapters[i];
                QStringList parts;
                std::vector<const Element*> headings{&chapter.heading};
                for (const Element& secondary : chapter.secondary_headings) headings.push_back(&secondary);
                // Blank headings are left out of the entry, so no dash stands alone: "One" and
                // "The Storm" with folio 7 become "One — The Storm", a tab and "7".
                for (const Element* heading : headings)
                    if (const QString stripped = heading->text.trimmed(); !stripped.isEmpty()) parts << stripped;
                Element entry;
                entry.id = section.id + QStringLiteral(":toc:") + chapter.id;
                entry.kind = QStringLiteral("TableOfContentsEntry");
                entry.text = parts.join(QStringLiteral(u" \u2014 ")) + QLatin1Char('\t') + numbers[qsizetype(i)];
                entry.runs = Json::array({Json{{"text", to_std(entry.text)}}});
                entry.provenance = provenance::EDITION_GENERATED;
                entry.spacing = 0.35;
                entry.heading_format = Json{{"keepLinesTogether", true}};
                section.elements.push_back(std::move(entry));
            }
        }
        // Undoes the last pass. _build_pages() refuses to start while pages remain, and the
        // counters must start over or folios would run on from it. The pages go before the
        // layouts, since their rows point into those.
        pages_.clear();
        layouts_.clear();
        ragged_.clear();
        front_counter_ = 0;
        body_counter_ = 0;
        complete_ = false;
        ++counts_.passes;
        Generator<QString> pass = _build_pages();
        while (pass.next()) {
            ++counts_.yields;
            co_yield pass.value();
        }
        QStringList shown;
        // Reads the folio of each chapter's first page that is not blank, the number its contents
        // entry has to show.
        for (const Section* chapter : chapters) {
            const auto page = std::find_if(pages_.begin(), pages_.end(), [&](const PrintPage& p) {
                return p.chapter_id == chapter->id && p.page_class != QLatin1String("blank");
            });
            shown << (page == pages_.end() ? QString() : page->folio);
        }
        // The contents were set with `numbers`, so they are right just when the pages give the
        // same list. A guess of 1 and 1 that yields 3 and 15 needs a second pass with 3 and 15,
        // and ends there if nothing moved.
        if (shown == numbers) {
            complete_ = true;
            co_return;
        }
        // The pass marked itself complete, but its contents still show the old numbers.
        complete_ = false;
        numbers = shown;
    }
    throw Error("The table of contents could not reach stable pagination.");
}

// Starts a section: any blank page, the opening page with its heading rows, then the chapter
// ornament. It leaves state.y where the first element goes.
void PrintLayout::_open_section(const Section& section, PassState& state) {
    // Blank pages: the body's first section and some kinds open on the first right-hand page, so
    // at most one blank page ever stands before them.
    const auto blank = [&] {
        Section copy = section;
        copy.id = QStringLiteral("blank:") + section.id;
        // Until a body page has been counted a blank page belongs to the front matter, even when
        // it stands before the first chapter.
        copy.region = body_counter_ == 0 ? QStringLiteral("front") : QStringLiteral("body");
        _page(copy, false, QStringLiteral("blank"));
    };
    const bool recto_chapters = setup_text("chapterStarts", QStringLiteral("next")) == QLatin1String("recto");
    if (clean_openings_.count(section.id) || RECTO_KINDS.contains(section.kind) ||
        (section.region == QLatin1String("body") && recto_chapters)) {
        // The next page is number size + 1, and odd numbers are right-hand pages. After 3 pages
        // the next is 4, a left-hand page, so a blank takes it and the section opens on 5.
        if ((pages_.size() + 1) % 2 == 0) blank();
    }
    if (section.kind == QLatin1String("Copyright") && (pages_.size() + 1) % 2 == 1) blank();

    // Must come before _opening(), which reads the centred_matter_ flag set here.
    _enter_section(section);
    _page(section, true);
    const Opening opening = _opening(section);
    PrintPage& page = pages_.back();
    for (const OpeningLine& line : opening.lines)
        page.rows.push_back({line.element->id, source_of(*line.element), QStringLiteral("ChapterHeading"), line.layout,
                             line.index, left(page.logical_number), line.y, line.layout->lineAt(line.index).height(), 0});
    if (const std::optional<QString> refusal = opening_refusal(section, opening)) throw Error(*refusal);
    state.y = body_start(section, opening, &pages_.back());
}

// Finds where the body starts once a chapter ornament has its room. Without a page it measures the
// ornament and places nothing, which is how refusals() uses it.
double PrintLayout::body_start(const Section& section, const Opening& opening, PrintPage* page) {
    const QString ornament = setup_text("ornament", QStringLiteral("None"));
    if (ornament == QLatin1String("None") || section.region != QLatin1String("body")) return opening.start;
    const double y = opening.end + 0.5 * leading_;
    const double bottom = page ? _place_ornament(*page, ornament, y, QStringLiteral("chapter")) : y + ornament_height(ornament);
    // The ornament can push the body down, but a low ornament-free start is kept, so a design's
    // deep opening does not shrink.
    return std::max(opening.start, bottom + leading_);
}

// Sets the heading flags and fonts that hold for the section about to be laid out. The fonts are
// cleared first so that one section's choice does not carry over, and the first front matter entry
// of the same kind decides.
void PrintLayout::_enter_section(const Section& section) {
    chapter_heading_ = chapter_kinds().contains(section.kind);
    centred_matter_ = section.region == QLatin1String("front") && CENTRED_KINDS.contains(section.kind);
    matter_heading_font_.clear();
    matter_body_font_.clear();
    const Json& front_matter = json_member(edition_, "frontMatter", null_json());
    if (front_matter.is_array())
        for (const Json& entry : front_matter) {
            if (json_text(entry, "kind") != section.kind) continue;
            const Json& fields = json_member(entry, "fields", null_json());
            if (section.kind == QLatin1String("Half-title")) matter_heading_font_ = json_text(fields, "halfTitleFont");
            if (section.kind == QLatin1String("Title page")) {
                matter_heading_font_ = json_text(fields, "titleFont");
                matter_body_font_ = json_text(fields, "authorFont");
            }
            break;
        }
}

// The heading lines of a section's opening page, where they end and where its body starts.
PrintLayout::Opening PrintLayout::_opening(const Section& section) {
    const bool outside_body = section.region != QLatin1String("body") && !centred_matter_;
    const bool title = TITLE_KINDS.contains(section.kind);
    Element heading = section.heading;
    if (section.kind == QLatin1String("Dedication") || section.kind == QLatin1String("Copyright")) {
        // These sections show no heading text. It is emptied in a local copy, while the opening
        // lines keep pointing to the section's own heading, which outlives this call.
        heading.text.clear();
        heading.runs = Json::array();
    }
    std::vector<std::pair<const Element*, QTextLayout*>> headings{{&section.heading, _shape(heading, true).first}};
    for (const Element& secondary : section.secondary_headings) headings.emplace_back(&secondary, _shape(secondary, true).first);

    Opening opening;
    // Outside the body, headings start at 14 percent of the page height, except for centred
    // matter, which follows the design like a chapter.
    double y = height_ * (outside_body ? 0.14 : design_->heading);
    if (title) {
        double sum = 0;
        for (int i = 0; i < headings.front().second->lineCount(); ++i)
            sum += std::max(28.0, headings.front().second->lineAt(i).height());
        // Centres the main heading's lines on the page; secondary headings follow below and do not
        // shift it.
        y = (height_ - sum) / 2;
    }
    for (size_t h = 0; h < headings.size(); ++h) {
        const auto [element, layout] = headings[h];
        if (h > 0) y += 0.5 * leading_ + twips(element->heading_format, "before");
        for (int i = 0; i < layout->lineCount(); ++i) {
            opening.lines.push_back({element, layout, i, y});
            // A heading line takes at least 28 units, however small its font.
            y += std::max(28.0, layout->lineAt(i).height());
        }
        y += twips(element->heading_format, "after");
    }
    opening.end = y;
    opening.start = height_ * (outside_body ? 0.28 : design_->body);
    // The text under a title starts no higher than 64 percent of the page and at least two
    // leadings below the last heading.
    if (title) opening.start = std::max(0.64 * height_, y + 2 * leading_);
    // Secondary headings push the body down where a lone heading would be refused. The flag lets
    // refusals() name a heading as the cause when too little room is left for the text.
    if (!section.secondary_headings.empty() && y + leading_ > opening.start) {
        opening.start = y + leading_;
        opening.pushed = true;
    }
    return opening;
}

std::optional<QString> PrintLayout::opening_refusal(const Section& section, const Opening& opening) const {
    // One clear leading must remain between heading and body: an end at 250 with a leading of 20
    // and a body start at 260 is refused, as 270 passes 260. Titles and sections with secondary
    // headings have moved their start already, so they pass.
    if (opening.end + leading_ <= opening.start) return std::nullopt;
    return QStringLiteral(u"Chapter title \u201C") + first_code_points(section.heading.text, 70) +
           QStringLiteral(u"\u201D exceeds the opening design. Reduce the chapter heading size or shorten the "
                          u"heading before previewing.");
}

// Collects the reasons that would stop a build, where the build itself throws at the first. It
// repeats the measurements of _open_section() and _elements() without placing text, apart from the
// trial run of a dedication, so a changed rule there has to be changed here as well.
std::vector<LayoutRefusal> PrintLayout::refusals() {
    using Cause = LayoutRefusal::Cause;
    std::vector<LayoutRefusal> found;
    bool dedication = false;
    for (const Section& section : sections_) {
        if (section.kind == QLatin1String("Dedication")) {
            if (dedication) found.push_back({&section, &section.heading, Cause::dedication, DUPLICATE_DEDICATION});
            dedication = true;
        }
        _enter_section(section);
        const Opening opening = _opening(section);
        if (std::optional<QString> refusal = opening_refusal(section, opening)) {
            found.push_back({&section, tallest_heading(section, opening), Cause::opening, std::move(*refusal)});
            // Without a valid opening there is no body start to measure the elements against.
            continue;
        }
        // The element checks of the build, in its order, for the elements they can stop at.
        PassState state;
        const double start = body_start(section, opening, nullptr);
        bool opening_checked = false;
        for (size_t index = 0; index < section.elements.size(); ++index) {
            const Element& element = section.elements[index];
            if (element.kind == QLatin1String("GraphicElement")) {
                // The build counts the opening as settled once a picture or table has been placed,
                // so later paragraphs are not held to the opening page.
                opening_checked = true;
                continue;
            }
            if (element.kind == QLatin1String("BreakIntent") || element.kind == QLatin1String("SceneBreak") ||
                blank_text(element.text))
                continue;
            if (element.kind == QLatin1String("Table")) {
                opening_checked = true;
                continue;
            }
            // Code breaks where a page cannot hold what it keeps together, so past a section's
            // opening only headings and other kept paragraphs can stop the build.
            const bool kept = element.kind == QLatin1String("Heading") ||
                              (!is_code(element) && (truthy(element.heading_format, "keepLinesTogether") ||
                                                     truthy(element.heading_format, "keepWithNext")));
            if (opening_checked && !kept) continue;
            const Prepared& prepared = _prepare(section, index, state);
            const Cause cause = prepared.heading ? Cause::heading : Cause::passage;
            // The same test as in the build; nothing visible has come before this element, so it
            // would stand at the body start.
            if (!opening_checked && !element.break_before && start + prefix_height(prepared) > bottom_ + SLACK) {
                // Headings that pushed the body down leave it no room: the tallest is the one to ask about.
                if (opening.pushed) found.push_back({&section, tallest_heading(section, opening), Cause::opening, OPENING_ROOM});
                else found.push_back({&section, &element, cause, OPENING_ROOM});
                break;
            }
            opening_checked = true;
            if (prepared.heading && prepared.keep_with_next) {
                double own = 0;
                for (double h : prepared.heights) own += std::max(leading_, h);
                // The same sum as in the build, measured against an empty page because the build
                // would move the whole group to one.
                const double required = own + 0.5 * leading_ + std::min(8.0, std::max(0.0, element.spacing)) * leading_ +
                                        linked_height(section, index, state);
                if (required > bottom_ - top_ + SLACK) {
                    found.push_back({&section, &element, cause, LINKED_TOO_LONG});
                    continue;
                }
            }
            // split_count() also returns 0 for an empty list, so a paragraph without lines, such
            // as one that is all drop cap, has to be excluded first.
            if (!prepared.heights.empty() &&
                split_count(prepared.heights, bottom_ - top_, leading_, prepared.keep_together, prepared.heading).first == 0)
                found.push_back({&section, &element, cause, PAGE_TOO_SHORT});
        }
        if (section.kind == QLatin1String("Dedication") && !dedication_fits(section))
            found.push_back({&section, &section.heading, Cause::dedication, LONG_DEDICATION});
    }
    return found;
}

// Adds up the lines of each heading, so a long heading that wraps can outweigh a larger one on a
// single line. With no heading lines it falls back to the main heading.
const Element* PrintLayout::tallest_heading(const Section& section, const Opening& opening) const {
    std::map<const Element*, double> heights;
    for (const OpeningLine& line : opening.lines) heights[line.element] += line.layout->lineAt(line.index).height();
    const auto tallest =
        std::max_element(heights.begin(), heights.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return tallest == heights.end() ? &section.heading : tallest->first;
}

// Sets the dedication as the build does and takes its pages away again.
bool PrintLayout::dedication_fits(const Section& section) {
    const size_t before = pages_.size();
    const int front = front_counter_, body = body_counter_;
    bool fits = true;
    try {
        PassState state;
        _open_section(section, state);
        // Taken after the opening, so a blank page set before the dedication is not counted.
        const size_t first_page = pages_.size() - 1;
        Generator<QString> elements = _elements(section, state);
        while (elements.next()) {
        }
        fits = pages_.size() - first_page == 1;
    } catch (const Error&) {
        // Whatever else stops it is found by its own check.
    }
    // Runs after an error too, when pages may have been added in part. With the counters restored,
    // a later build numbers its pages as if this trial had not happened.
    pages_.erase(pages_.begin() + std::ptrdiff_t(before), pages_.end());
    front_counter_ = front;
    body_counter_ = body;
    return fits;
}

// Makes one pass over the sections, handing on the id after each placed element. The complete flag
// is set at the very end, so a pass that throws does not set it.
Generator<QString> PrintLayout::_build_pages() {
    if (!pages_.empty()) throw Error("Create a fresh layout when rebuilding an edition.");
    for (const Section& section : sections_) {
        PassState state;
        _open_section(section, state);
        const size_t first_page = pages_.size() - 1;
        // The inner generator keeps references to the section and to the state above, so both must
        // live until it has run out.
        Generator<QString> elements = _elements(section, state);
        while (elements.next()) co_yield elements.value();

        if (section.kind == QLatin1String("Copyright")) {
            for (size_t p = first_page; p < pages_.size(); ++p) {
                PrintPage& page = pages_[p];
                if (page.rows.empty()) continue;
                double end = 0;
                for (const PlacedText& row : page.rows) end = std::max(end, row.y + row.height);
                const double shift = std::max(0.0, bottom_ - end);
                for (PlacedText& row : page.rows) row.y += shift;
            }
        }
        if (section.kind == QLatin1String("Dedication") && pages_.size() - first_page != 1) throw Error(LONG_DEDICATION);
    }
    complete_ = true;
}

// Places a section's elements one after another from state.y. Page and scene breaks are remembered
// in the state and take effect when the next visible element arrives, because that element decides
// how much room is needed.
Generator<QString> PrintLayout::_elements(const Section& section, PassState& state) {
    // Every scene break shows a mark, the edition's ornament or else the asterisks the reading
    // edition shows: white space alone vanishes at a page edge, and a text mark stays findable
    // in the PDF.
    const QString chosen = setup_text("sceneBreak", QStringLiteral("Whitespace"));
    const QString scene = chosen == QLatin1String("Whitespace") ? SCENE_MARK : chosen;
    bool opening_checked = false;
    for (size_t index = 0; index < section.elements.size(); ++index) {
        const Element& element = section.elements[index];
        if (element.kind == QLatin1String("GraphicElement")) {
            const QImage& picture = image(element.asset_id.value_or(QString()));
            const double max_height = bottom_ - top_ - leading_;
            // The limit of 1.0 keeps small pictures from being enlarged. A picture of 1200 by 900
            // with a width of 400 and a height of 500 to fill is scaled by a third, to 400 by 300.
            const double scale = std::min({body_width_ / picture.width(), max_height / picture.height(), 1.0});
            // A figure taller than the text area (a long diagram) is scaled to fit it whole, and
            // the author is told once.
            if (picture.height() * std::min(body_width_ / picture.width(), 1.0) > max_height) {
                const QString warning = QStringLiteral("A picture taller than the page's text area is scaled down to fit it whole.");
                if (!warnings_.contains(warning)) warnings_ << warning;
            }
            double w = picture.width() * scale;
            double h = picture.height() * scale;
            double scene_height = 0;
            if (state.scene_break) scene_height = leading_ + ornament_height(scene) + leading_;
            // A waiting scene mark has to share the page with the picture, which shrinks to make
            // room: with 500 available, a mark needing 60 and a picture 480 high, the picture
            // becomes 440 high and its width follows.
            if (h + scene_height > max_height) {
                const double factor = (max_height - scene_height) / h;
                w *= factor;
                h *= factor;
            }
            if (state.page_break || element.break_before || state.y + h + scene_height > bottom_) new_page(section, state);
            if (state.scene_break) {
                state.y = _place_ornament(pages_.back(), scene, state.y + leading_, QStringLiteral("scene")) + leading_;
            }
            state.scene_break = state.page_break = false;
            PrintPage& page = pages_.back();
            // The page keeps the picture's address, so the image must outlive the page.
            page.images.push_back({element.id, QRectF(left(page.logical_number) + (body_width_ - w) / 2, state.y, w, h), &picture});
            // Pixels per inch at the printed width: 1200 pixels across 400 units, or 4.17 inches,
            // make 288 and bring the warning.
            if (picture.width() / (w / 96) < 300) {
                const QString warning = QStringLiteral("An image is below 300 pixels per printed inch. Review its sharpness in the complete PDF.");
                if (!warnings_.contains(warning)) warnings_ << warning;
            }
            state.y += h + leading_;
            opening_checked = true;
            co_yield element.id;
            continue;
        }
        if (element.kind == QLatin1String("BreakIntent")) {
            // Left pending and not carried out here, so a break at the end of a section adds no
            // empty page.
            state.page_break = true;
            continue;
        }
        if (element.kind == QLatin1String("SceneBreak")) {
            state.scene_break = true;
            if (element.break_before) state.page_break = true;
            continue;
        }
        if (blank_text(element.text)) {
            // A blank paragraph takes no room, but the page break it carries passes to the next
            // visible element.
            if (element.break_before) state.page_break = true;
            continue;
        }
        if (element.kind == QLatin1String("Table")) {
            _place_table(section, index, state);
            opening_checked = true;
            co_yield element.id;
            continue;
        }

        // A page that holds nothing but its heading already gives the text a fresh start, so the
        // break is dropped there.
        if ((state.page_break || element.break_before) && pages_.back().holds_content()) new_page(section, state);
        state.page_break = false;
        const Prepared& prepared = _prepare(section, index, state);
        const int count = int(prepared.heights.size());
        // The first text must begin on the opening page. Moving it on would leave the heading
        // standing alone, so the build stops instead.
        if (!opening_checked && !element.break_before && state.y + prefix_height(prepared) > bottom_ + SLACK)
            throw Error(OPENING_ROOM);
        opening_checked = true;
        if (prepared.heading) state.y += leading_;
        if (prepared.keep_with_next) {
            double own = 0;
            if (prepared.heading)
                for (double h : prepared.heights) own += std::max(leading_, h);
            else own = prefix_height(prepared);
            const double required = own + (prepared.heading ? 0.5 * leading_ : 0) +
                                    std::min(8.0, std::max(0.0, element.spacing)) * leading_ +
                                    linked_height(section, index, state);
            // Code keeps with its neighbours only as far as a page holds them.
            if (required > bottom_ - top_ + SLACK && prepared.heading) throw Error(LINKED_TOO_LONG);
            // Moves the element before any of it is set, so that it and its followers start
            // together. A group taller than a page gains nothing from a move, and a paragraph of
            // that kind is set where it stands.
            if (required <= bottom_ - top_ + SLACK && state.y + required > bottom_ + SLACK) {
                log_keep_with_next(element.id, count, required);
                new_page(section, state);
            }
        }
        if (state.scene_break) {
            const double ornament = ornament_height(scene);
            // Three-line paragraphs cannot be split, so all three lines must fit under the mark;
            // otherwise two lines, or a single one, are enough.
            const int follow = count == 3 ? 3 : std::min(2, count);
            double text_space = 0;
            for (int i = 0; i < follow; ++i)
                text_space = std::max(text_space, i * leading_ + std::max(leading_, prepared.heights[size_t(i)]));
            // Half a leading above the mark and one below it make the 1.5. If the mark and the
            // first lines do not fit together, both go to the next page, so the mark does not end
            // up alone at the foot.
            if (state.y + ornament + 1.5 * leading_ + text_space > bottom_) new_page(section, state);
            state.y = _place_ornament(pages_.back(), scene, state.y + 0.5 * leading_, QStringLiteral("scene")) + leading_;
            state.scene_break = false;
        }

        const DropCap& cap = prepared.cap;
        bool first_portion = true;
        int next = 0;
        while (next < count) {
            const std::vector<double> rest(prepared.heights.begin() + next, prepared.heights.end());
            auto [fit, initial] = split_count(rest, bottom_ - state.y, leading_, prepared.keep_together, prepared.heading);
            const int remaining = count - next;
            // A drop cap cannot be divided: the lines beside it must be on the same page, and its
            // full depth must fit even when the paragraph has fewer lines than the cap.
            if (first_portion && cap.cap && (fit < std::min(cap.lines, remaining) || state.y + cap.lines * leading_ > bottom_))
                fit = 0;
            if (fit < remaining)
                log_split(element.id, remaining, initial, fit, prepared.keep_together);
            if (fit == 0) {
                // Nothing fits although the page is still empty, and another page would be no
                // larger, so going on would add pages forever.
                if (state.y <= top_ + SLACK) throw Error(PAGE_TOO_SHORT);
                new_page(section, state);
                continue;
            }
            PrintPage& page = pages_.back();
            if (first_portion && cap.cap) _place_cap(page, element, cap.cap, cap.quote, state.y, cap.shift);
            for (int i = next; i < next + fit; ++i) {
                const double line_height = prepared.heights[size_t(i)];
                // The indent belongs to the paragraph's first line, so a portion carried over to a
                // new page starts without it.
                page.rows.push_back({element.id, source_of(element), element.kind, prepared.layout, i,
                                     left(page.logical_number), state.y, line_height, i == 0 ? prepared.indent : 0});
                state.y += prepared.heading ? std::max(leading_, line_height) : leading_;
            }
            next += fit;
            first_portion = false;
            if (next < count) new_page(section, state);
        }
        // The whole paragraph went into the cap, so the loop above had no line to set and did not
        // place it.
        if (cap.cap && count == 0) _place_cap(pages_.back(), element, cap.cap, cap.quote, state.y, cap.shift);
        // Text shorter than its cap still has to clear it: one line beside a three-line cap moves
        // the position down by two more leadings.
        if (cap.cap && count < cap.lines) state.y += (cap.lines - count) * leading_;
        if (prepared.heading) state.y += 0.5 * leading_;
        if (element.spacing > 0) state.y += std::min(8.0, element.spacing) * leading_;
        // Hands back control between elements, so a caller can spread a long layout over many
        // short steps.
        co_yield element.id;
    }
}

}  // namespace evrelle::publishing
