/*
 * Turns a project's flat list of blocks into a Book of sections, elements, picture assets and
 * issues. The Preflight constructor first works out facts that need the whole manuscript, such as
 * blank lines around each block, saved roles and the level chapters start at. Then run walks the
 * blocks once in order: each one opens a section, joins the current one or leaves only an issue or
 * a blank-line count. The current section and the role waiting for the next paragraph carry over
 * from block to block, so the order matters. Later passes need the finished sections, and the
 * result is moved out at the end, so a Preflight serves for one run.
 */
#include "publishing/preflight.h"
#include "publishing/preflight_pass.h"

#include "common/error.h"
#include "common/text.h"
#include "model/record/links.h"
#include "model/record/style_registry.h"
#include "publishing/block_values.h"
#include "publishing/edition_record.h"
#include "publishing/heading_groups.h"
#include "publishing/image_info.h"
#include "publishing/map_values.h"
#include "publishing/preflight_rules.h"
#include "publishing/preflight_shape.h"
#include "publishing/matter.h"
#include "publishing/repetition_issues.h"

#include <QRegularExpression>
#include <iterator>
#include <map>
#include <set>

namespace evrelle::publishing {

namespace {

using namespace map_values;
using namespace preflight_rules;

std::optional<Classification> special_classification(const QString& trimmed) {
    // Only the input is case-folded and has its white space collapsed, so a name in SPECIAL must
    // itself be case-folded and single-spaced to match.
    const QString name = casefold(trimmed).simplified();
    for (const Special& entry : SPECIAL)
        if (name == QLatin1String(entry.name)) return Classification(entry.kind, entry.region);
    return std::nullopt;
}

// The marker as the "scene" message shows it: white space other than the plain space escaped.
QString escaped_marker(const QString& marker) {
    QString shown;
    for (const char32_t c : marker.toStdU32String()) {
        if (c == U' ' || !QChar::isSpace(c)) shown += QString::fromUcs4(&c, 1);
        else if (c == U'\t') shown += QStringLiteral("\\t");
        else if (c == U'\n') shown += QStringLiteral("\\n");
        else if (c == U'\r') shown += QStringLiteral("\\r");
        else if (c < 0x100) shown += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (c < 0x10000) shown += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else shown += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
    }
    return shown;
}

bool ends_sentence(const QString& text) {
    // One closing quote may follow the mark, so a line ending in a question mark and a curly quote
    // is a sentence, while one ending in a question mark and a bracket is not.
    static const QRegularExpression pattern(QStringLiteral(u"[.!?][\"\u201D'\u2019]?$"));
    return pattern.match(text).hasMatch();
}

// Whether a line's wording alone may make it a heading: at most 100 characters, and not a
// sentence (five words or more ending in a full stop, question or exclamation mark).
bool heading_candidate(const QString& trimmed) {
    if (code_point_count(trimmed) > 100) return false;
    if (!ends_sentence(trimmed)) return true;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // "Who Goes There?" has three words and stays a candidate; "He opened the old door." has five
    // and is taken as prose.
    return trimmed.split(space, Qt::SkipEmptyParts).size() < 5;
}

bool all_capitals(const QString& text) {
    // Characters without case are passed over, so "PART 2" counts as capitals, while "1984" does
    // not because nothing in it is cased.
    bool cased = false;
    for (const char32_t c : text.toStdU32String()) {
        if (QChar::isLower(c)) return false;
        if (QChar::isUpper(c) || QChar::isTitleCase(c)) cased = true;
    }
    return cased;
}

}  // namespace

namespace preflight_pass {

using namespace map_values;
using namespace preflight_rules;

// The steps build on each other: read_decisions compares saved fingerprints with those read_blocks
// computes, and the heading scan leaves out blocks whose role read_decisions accepted.
Preflight::Preflight(const model::ProjectRecord& project, const ClassificationOverrides& overrides, const Json& decisions,
                     ImageVerdicts* verdicts, bool whole)
    : project_(project), blocks_(project.blocks.is_array() ? project.blocks : empty_list()),
      settings_(project.settings), overrides_(overrides), verdicts_(verdicts), whole_(whole) {
    // This call also fills image_digests_, which image() needs before it can ask for a stored
    // verdict. A parse that is not whole leaves both the revision and the digests empty.
    if (whole_) revision_ = source_revision(project_, &image_digests_);
    base_font_ = text(settings_, "font", QStringLiteral("EB Garamond"));
    read_blocks();
    read_decisions(decisions);
    // Overrides are keyed by section id, which is "section:" plus the id of the heading block. The
    // positions are noted now because walk_block has to know, before it opens a section, that the
    // author wanted this paragraph kept as content.
    for (int i = 0; i < int(facts_.size()); ++i)
        if (const auto found = overrides_.find(QStringLiteral("section:") + facts_[size_t(i)].id);
            found != overrides_.end() && found->second.kind() == QLatin1String("StandardContent"))
            kept_as_content_.insert(i);
    std::vector<std::pair<int, int>> headings;
    // Blocks with a saved role are left out, so an author's choice for one paragraph cannot shift
    // the level at which the whole book's chapters start.
    for (int i = 0; i < int(facts_.size()); ++i) {
        const BlockFacts& facts = facts_[size_t(i)];
        if (facts.type != QLatin1String("paragraph") || facts.trimmed.isEmpty() || facts.list || facts.cell || roles_.count(i))
            continue;
        if (const int level = heading_level(blocks_[size_t(i)], settings_); level > 0) headings.emplace_back(i, level);
    }
    chapter_level_ = chapter_heading_level(headings);
    // Headings above the chapter level are book titles. With chapters at level 2, a level 1
    // heading lands here and later neither starts a chapter nor leads a heading group.
    for (const auto& [index, level] : headings)
        if (level < chapter_level_) titles_.insert(index);
}

// Fills facts_ in two passes, because a block's source reference names both neighbours and the
// following one is not read until the next turn of the first loop.
void Preflight::read_blocks() {
    const int count = int(blocks_.size());
    facts_.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const Json& block = blocks_[size_t(i)];
        BlockFacts& facts = facts_[size_t(i)];
        facts.id = json_text(block, "id");
        facts.type = text(block, "type");
        facts.text = block_text(block);
        facts.trimmed = facts.text.trimmed();
        facts.list = !json_member(block, "list", null_json()).is_null();
        const Json& runs = json_member(block, "runs", null_json());
        if (runs.is_array())
            for (const Json& run : runs) {
                if (!run.is_object()) continue;
                // A text box counts as an object too, so its paragraph is never blank even when it
                // has no text of its own.
                if (run.contains("textBox")) facts.text_box = facts.objects = true;
                if (const Json& picture = json_member(run, "image", null_json()); picture.is_object()) {
                    facts.objects = true;
                    facts.images.push_back(json_text(picture, "id"));
                }
            }
        facts.cell = !json_member(block, "tableCell", null_json()).is_null();
        // An empty cell is part of its table, not a blank line between paragraphs.
        facts.blank = facts.trimmed.isEmpty() && facts.type == QLatin1String("paragraph") && !facts.objects &&
                      !facts.cell && !flag(json_member(block, "paragraph", null_json()), "pageBreakBefore", false);
    }
    for (int i = 0; i < count; ++i) {
        BlockFacts& facts = facts_[size_t(i)];
        // The digest of the text is the fingerprint that ties issues and saved decisions to this
        // wording. The first block has no previous neighbour and the last has no next one.
        facts.source = {facts.id, digest(facts.text), i > 0 ? std::optional(facts_[size_t(i - 1)].id) : std::nullopt,
                        i + 1 < count ? std::optional(facts_[size_t(i + 1)].id) : std::nullopt};
    }
    before_.assign(size_t(count), 0);
    after_.assign(size_t(count), 0);
    // Each count is the run of blank blocks directly beside a block. For text, blank, blank, text,
    // before_ becomes 0, 0, 1, 2 and the backward loop makes after_ 2, 1, 0, 0.
    for (int i = 1; i < count; ++i) before_[size_t(i)] = facts_[size_t(i - 1)].blank ? before_[size_t(i - 1)] + 1 : 0;
    for (int i = count - 2; i >= 0; --i) after_[size_t(i)] = facts_[size_t(i + 1)].blank ? after_[size_t(i + 1)] + 1 : 0;
    locations_.assign(size_t(count), QStringLiteral("Manuscript"));
}

void Preflight::read_decisions(const Json& decisions) {
    std::map<QString, int> index;
    // emplace keeps the first entry, so if two blocks share an id a decision goes to the earlier
    // one.
    for (int i = 0; i < int(facts_.size()); ++i) index.emplace(facts_[size_t(i)].id, i);
    // Keyed by position, so the accepted decisions are applied in manuscript order whatever order
    // the object lists them in.
    std::map<int, Json> kept;
    if (decisions.is_object())
        for (const auto& [id, decision] : decisions.items()) {
            const auto found = index.find(to_qstring(id));
            if (found == index.end() || !decision.is_object()) continue;
            // A decision holds only while the paragraph reads as it did when the decision was
            // made; any change to the text drops it without an issue.
            if (text(decision, "fingerprint") != facts_[size_t(found->second)].source.fingerprint) continue;
            kept[found->second] = decision;
        }
    for (const auto& [i, decision] : kept) {
        const QString role = text(decision, "role");
        if (role == QLatin1String("combined")) {
            // Combining two lines into one title needs the second block to be still the very next
            // one and still unchanged. If not, the whole decision is skipped, so the first block
            // does not keep a "combined" role on its own.
            const bool follows = i + 1 < int(facts_.size()) &&
                                 text(decision, "secondaryBlockId") == facts_[size_t(i + 1)].id &&
                                 text(decision, "secondaryFingerprint") == facts_[size_t(i + 1)].source.fingerprint;
            if (!follows) continue;
            combined_with_[i + 1] = i;
        }
        roles_[i] = role;
    }
}

std::optional<ImageInfo> Preflight::image(const QString& image_id) {
    // Each distinct picture is checked once per parse.
    const auto found = images_.find(image_id);
    if (found != images_.end()) return found->second;
    const std::string name = "images/" + to_std(image_id);
    const QByteArray* bytes = project_.extra.get(name);
    std::optional<ImageInfo> info;
    const auto hash = image_digests_.find(name);
    // A verdict is looked up by the picture's digest, so it can be used only when the constructor
    // computed digests. Otherwise the bytes are examined here, and an Error from that simply
    // leaves the picture without info, which readable() reports as unreadable.
    if (verdicts_ && bytes && !bytes->isEmpty() && hash != image_digests_.end()) {
        info = verdicts_->verdict(hash->second, *bytes);
    } else {
        try {
            info = image_info(bytes && !bytes->isEmpty() ? std::optional<QByteArray>(*bytes) : std::nullopt);
        } catch (const Error&) {
        }
    }
    // Failures are remembered as well, so an unreadable picture used in many places is examined
    // once.
    images_.emplace(image_id, info);
    return info;
}

bool Preflight::readable(const QString& image_id) { return image(image_id).has_value(); }

// Tells whether a block is nothing but readable pictures, which lets walk_block keep it without an
// "unsupported" issue. A non-empty images list also guarantees that runs is an array, since
// read_blocks fills it only from one.
bool Preflight::standalone_image(int i) {
    const BlockFacts& facts = facts_[size_t(i)];
    if (facts.images.empty() || facts.text_box) return false;
    QString rest = facts.text;
    // U+FFFC marks an object's place in the text. It is dropped only from the block's joined text;
    // in a run without a picture the check below still counts it as text and refuses the block.
    rest.remove(QChar(0xFFFC));
    if (!rest.trimmed().isEmpty()) return false;
    const Json& runs = json_member(blocks_[size_t(i)], "runs", null_json());
    for (const Json& run : runs)
        if (!run.contains("image") && !json_text(run, "text").trimmed().isEmpty()) return false;
    return std::all_of(facts.images.begin(), facts.images.end(), [&](const QString& id) { return readable(id); });
}

// Appends one issue, using the rule's own title and message where the caller passes none. A block
// of -1 means the issue concerns the whole book and has no source paragraph.
void Preflight::add_issue(const char* code, int block, const QString& message, const QString& title) {
    const Rule& entry = rule(code);
    Issue issue;
    issue.rule = QString::fromLatin1(code);
    issue.severity = QString::fromLatin1(entry.severity);
    issue.title = title.isEmpty() ? QString::fromUtf8(entry.title) : title;
    issue.message = message.isEmpty() ? QString::fromUtf8(entry.message) : message;
    issue.intentional_allowed = entry.allowed;
    issue.location = location();
    Json block_id = nullptr, fingerprint = nullptr;
    if (block >= 0) {
        issue.source = facts_[size_t(block)].source;
        block_id = to_std(issue.source->block_id);
        fingerprint = to_std(issue.source->fingerprint);
    }
    // The id depends only on the code, the paragraph, its fingerprint and the message, so the same
    // finding keeps its id from parse to parse, and editing the paragraph gives a new one.
    issue.id = digest(Json::array({code, block_id, fingerprint, to_std(issue.message)}));
    issues_.push_back(std::move(issue));
}

void Preflight::add_auto_fix(const char* code, int block, const Json& corrected) {
    add_issue(code, block);
    // Relies on add_issue having just appended the issue, so nothing may be pushed between the two
    // calls.
    Issue& issue = issues_.back();
    issue.category = QStringLiteral("auto_fixable");
    issue.original_format = {{"blankBefore", before_[size_t(block)]}, {"blankAfter", after_[size_t(block)]}};
    issue.corrected_format = corrected;
    // The blank-line counts are hashed in as well, because spacing can change while the text and
    // its fingerprint stay the same. A heading with 1 blank line after it and later 2 gets two
    // different ids.
    issue.id = digest(Json::array({to_std(issue.id), issue.original_format}));
}

// Builds the common part of an element from its block. Callers set the level, provenance and
// grouping afterwards, and clear the text and runs where the element is a break or a picture.
Element Preflight::element_of(int i, const QString& kind) const {
    const Json& block = blocks_[size_t(i)];
    Element element;
    element.id = QStringLiteral("source:") + facts_[size_t(i)].id;
    element.kind = kind;
    element.source = facts_[size_t(i)].source;
    element.text = facts_[size_t(i)].text;
    element.runs = semantic_runs(block, base_font_);
    element.break_before = flag(json_member(block, "paragraph", null_json()), "pageBreakBefore", false);
    return element;
}

void Preflight::classify(Section& section, const Classification& suggestion, const QString& heading_provenance) {
    // The suggestion is kept even when an override wins below. walk_block reads it to recognise a
    // preview section whatever kind the author gave that section.
    section.suggested_classification = suggestion;
    section.suggestion_provenance = heading_provenance;
    if (const auto found = overrides_.find(section.id); found != overrides_.end()) {
        section.kind = found->second.kind();
        section.region = found->second.region();
        section.provenance = QString::fromLatin1(provenance::EXPLICIT_OVERRIDE);
    } else {
        section.kind = suggestion.kind();
        section.region = suggestion.region();
        section.provenance = heading_provenance;
    }
}

// Opens a front section for content that comes before a recognised heading. Its heading is made up
// and only borrows the block's source, so the block itself still has to be added as an element by
// the caller.
void Preflight::open_opening_material(int i) {
    Section opening;
    // The extra "front:" keeps this id apart from the one the same block would have as a real
    // heading, so an override for one never reaches the other.
    opening.id = QStringLiteral("section:front:") + facts_[size_t(i)].id;
    opening.heading.id = QStringLiteral("front:") + facts_[size_t(i)].id;
    opening.heading.kind = QStringLiteral("ChapterHeading");
    opening.heading.source = facts_[size_t(i)].source;
    opening.heading.text = OPENING_MATERIAL_LABEL;
    classify(opening, Classification(QStringLiteral("FrontMatterSection"), QStringLiteral("front")),
             QString::fromLatin1(provenance::LEGACY_PATTERN));
    sections_.push_back(std::move(opening));
    current_ = int(sections_.size()) - 1;
    add_issue("unclassified", i);
}

void Preflight::start_section(int i, int level, bool styled, bool named, bool special,
                              const std::optional<Classification>& special_class,
                              const std::optional<Classification>& matter_class, bool has_role) {
    const BlockFacts& facts = facts_[size_t(i)];
    const Json& block = blocks_[size_t(i)];
    // A special name outranks a matter name, and a heading with neither is suggested as a body
    // chapter.
    const Classification suggestion = special_class ? *special_class
                                      : matter_class ? *matter_class
                                                     : Classification(QStringLiteral("Chapter"), QStringLiteral("body"));
    const QString heading_provenance = QString::fromLatin1(styled                ? provenance::HEADING_STYLE
                                                           : named || special ? provenance::RECOGNIZED_NAME
                                                                              : provenance::SPACING_HEURISTIC);
    Section created;
    created.id = QStringLiteral("section:") + facts.id;
    created.heading = element_of(i, QStringLiteral("ChapterHeading"));
    // A heading found by its wording has level 0 and is stored as level 1.
    created.heading.heading_level = level > 0 ? level : 1;
    created.heading.provenance = heading_provenance;
    if (named) created.number = chapter_number(facts.text);
    // The first heading of a native group keeps its original runs and format instead of the
    // semantic runs, as the group's other members do when run finishes.
    if (const auto group = group_start_.find(i); group != group_start_.end()) {
        created.heading_source_positions = groups_[size_t(group->second)].source_positions();
        created.heading.runs = json_member(block, "runs", empty_list());
        created.heading.heading_format = heading_format_of(block, settings_);
    }
    classify(created, suggestion, heading_provenance);
    const bool overridden = overrides_.count(created.id) > 0;
    // A page known only by its matter name becomes standard content in that name's region, while
    // the suggestion still records the specific kind. Special names and the author's overrides
    // keep what classify set.
    if (matter_class && !special && !overridden) {
        created.kind = QStringLiteral("StandardContent");
        created.region = matter_class->region();
        created.detection_confidence = styled ? 0.95 : 0.8;
    }
    const bool body_chapter = created.region == QLatin1String("body") && created.kind == QLatin1String("Chapter");
    // Only body chapters take part in the numbering check. A "Chapter 5" that an override moves
    // elsewhere loses its number, so it cannot cause a sequence issue.
    if (!body_chapter) created.number.reset();
    const bool body = created.region == QLatin1String("body");
    // Copied out before the section is moved into sections_, since created must not be read after
    // that.
    const std::optional<qint64> number = created.number;
    const QString provenance_used = created.heading.provenance;
    sections_.push_back(std::move(created));
    current_ = int(sections_.size()) - 1;
    // The role waits here until the first paragraph with text claims it in walk_block.
    opening_role_ = body ? QStringLiteral("ChapterOpeningParagraph") : QStringLiteral("SectionOpeningParagraph");
    headings_.insert(i);

    // An unstyled heading passes without this issue only with exactly three blank lines on both
    // sides; 2 and 3, or 4 and 4, are reported.
    if (!styled && (named || special || overridden) && (before_[size_t(i)] != 3 || after_[size_t(i)] != 3))
        add_auto_fix("chapter-space", i, {{"policy", "selected chapter design"}, {"sourceBlankLines", false}});
    // This provenance covers bare numbers and lines in capitals as well as lines set apart by
    // spacing. A role the author has saved settles the question and silences the issue.
    if (provenance_used == QLatin1String(provenance::SPACING_HEURISTIC) && !matter_class && !has_role)
        add_issue("possible-heading", i);
    if (code_point_count(facts.trimmed) > 70 || facts.trimmed.contains(QLatin1Char('\n')) || facts.trimmed.contains(QChar(0x2028)))
        add_issue("long-title", i,
                  QStringLiteral("This %1-character title may wrap. Preview the title or edit it in the manuscript; the "
                                 "title text will be preserved.")
                      .arg(code_point_count(facts.trimmed)));
    if (body_chapter && number) {
        // After "Chapter 3", a "Chapter 5" is reported and then becomes the new reference, so
        // "Chapter 6" passes. Headings without a number in between leave the reference as it was.
        if (last_numbered_ && *number != last_numbered_->first + 1)
            add_issue("sequence", i,
                      QStringLiteral("Evrelle found %1 followed by %2. Nothing will be renumbered.")
                          .arg(last_numbered_->second, facts.trimmed));
        else if (!last_numbered_ && *number != 1)
            add_issue("first-number", i,
                      QStringLiteral("The first numbered chapter is %1. Confirm that earlier chapters are not missing.")
                          .arg(facts.trimmed));
        last_numbered_ = std::pair{*number, facts.trimmed};
    }
}

// Returns the last match because one block can give several elements, and opening material's
// made-up heading shares its source with the first paragraph under it. The pointer goes into
// sections_ and holds only until those vectors change.
Element* Preflight::last_element_from(const QString& block_id) {
    Element* found = nullptr;
    const auto visit = [&](Element& element) {
        if (element.source && element.source->block_id == block_id) found = &element;
    };
    for (Section& each : sections_) {
        visit(each.heading);
        for (Element& element : each.secondary_headings) visit(element);
        for (Element& element : each.elements) visit(element);
    }
    return found;
}

// A contents list inside a chapter ("Table of Contents" over the chapter's own sections), read
// by its wording alone, belongs to that chapter: the book's contents page is Format's own.
bool Preflight::contents_in_chapter(int i, const std::optional<Classification>& matter_class) const {
    // A role saved by the author outranks this reading, and before any section is open there is no
    // chapter the list could belong to.
    if (!matter_class || current_ < 0 || roles_.count(i)) return false;
    const QString kind = matter::normalized(matter_class->kind());
    if (kind != QLatin1String("table of contents") && kind != QLatin1String("contents")) return false;
    const Section& filling = sections_[size_t(current_)];
    static const QStringList chapters{QStringLiteral("Chapter"), QStringLiteral("Prologue"), QStringLiteral("Epilogue")};
    return filling.region == QLatin1String("body") && chapters.contains(filling.kind);
}

// Places one block, testing the cases in a fixed order where most of them return. Tables and
// blanks come first, then breaks and scenes, then headings, and what is left is body text followed
// by its pictures. Moving a test changes which case claims a block that fits two of them.
void Preflight::walk_block(int i) {
    const BlockFacts& facts = facts_[size_t(i)];
    const Json& block = blocks_[size_t(i)];
    const Json& paragraph = json_member(block, "paragraph", null_json());
    // Stored before this block can open a new section, for the blank-gap pass that runs after the
    // walk.
    locations_[size_t(i)] = location();

    // A table is read whole from its first paragraph into one element.
    if (facts.cell) {
        const Json& cell = json_member(block, "tableCell", null_json());
        // Only the table id is compared, so two tables that follow each other directly are still
        // read as two. Neighbouring cells that both lack an id count as one table.
        const bool later_cell = i > 0 && facts_[size_t(i - 1)].cell &&
                                json_member(json_member(blocks_[size_t(i - 1)], "tableCell", null_json()), "tableId", null_json()) ==
                                    json_member(cell, "tableId", null_json());
        if (!later_cell) add_table(i);
        return;
    }
    // A caption right after a table goes with it.
    if (i > 0 && facts_[size_t(i - 1)].cell && caption(i) && section() && !section()->elements.empty()) {
        Element& last = section()->elements.back();
        // A table takes one caption; a second caption paragraph goes on as ordinary text.
        if (last.kind == QLatin1String("Table") && last.table && !last.table->contains("caption")) {
            (*last.table)["caption"] = {{"text", to_std(facts.text)}, {"runs", semantic_runs(block, base_font_)}, {"position", "below"}};
            return;
        }
    }

    // 1 to 3: what the book cannot hold as it stands; the block still goes on.
    if (facts.list) {
        const QString style = text(json_member(block, "list", null_json()), "style");
        if (style != QLatin1String("bullet") && style != QLatin1String("number")) add_issue("invalid-list", i);
    }
    const bool known_type = facts.type == QLatin1String("paragraph") || facts.type == QLatin1String("sceneBreak") ||
                            facts.type == QLatin1String("pageBreak");
    const bool standalone = standalone_image(i);
    if (!known_type || ((facts.objects || facts.text.contains(QChar(0xFFFC))) && !standalone)) {
        // An index into UNSUPPORTED, where the first matching cause wins and 6 is the fallback.
        // For pictures, missing or empty data gives 3, otherwise 4 when every one can be read and
        // 5 when at least one cannot. The block is reported here but still placed below.
        int which = 6;
        if (facts.type == QLatin1String("table")) which = 0;
        else if (facts.list) which = 1;
        else if (facts.text_box) which = 2;
        else if (std::any_of(facts.images.begin(), facts.images.end(), [&](const QString& id) {
                     const QByteArray* bytes = project_.extra.get("images/" + to_std(id));
                     return !bytes || bytes->isEmpty();
                 }))
            which = 3;
        else if (!facts.images.empty())
            which = std::all_of(facts.images.begin(), facts.images.end(), [&](const QString& id) { return readable(id); })
                        ? 4
                        : 5;
        add_issue("unsupported", i,
                  QString::fromUtf8(UNSUPPORTED[which].explanation) + QStringLiteral(" Then return to Format and choose Recheck Manuscript."),
                  QString::fromUtf8(UNSUPPORTED[which].title));
    }
    if (facts.type == QLatin1String("pageBreak") && !facts.trimmed.isEmpty()) add_issue("page-break-text", i);
    // Blank lines make no element. What is left of them is the counts in before_ and after_, which
    // the spacing rules use.
    if (facts.blank) return;
    // An empty paragraph gets this far only because it asks for a page break before it, since
    // otherwise it would have been blank. It becomes a break without text, or is dropped if no
    // section is open yet.
    if (facts.type == QLatin1String("paragraph") && facts.trimmed.isEmpty() && !facts.objects) {
        if (Section* filling = section()) {
            Element intent = element_of(i, QStringLiteral("BreakIntent"));
            intent.text.clear();
            intent.runs = Json::array();
            filling->elements.push_back(std::move(intent));
        }
        return;
    }
    if (const auto member = combined_with_.find(i); member != combined_with_.end()) {
        Section* filling = section();
        const QString primary = facts_[size_t(member->second)].id;
        // The second line joins the title only if the section in progress really was opened by the
        // first line. Otherwise the block falls through and is judged like any other paragraph.
        if (filling && filling->heading.source && filling->heading.source->block_id == primary) {
            Element secondary = element_of(i, QStringLiteral("Heading"));
            secondary.heading_level = 1;
            secondary.provenance = QString::fromLatin1(provenance::EDITION_REVIEW);
            secondary.heading_group = primary;
            secondary.heading_group_end = true;
            filling->heading.heading_group = primary;
            filling->secondary_headings.push_back(std::move(secondary));
            headings_.insert(i);
            return;
        }
    }

    // With chapters at level 2, a level 2 heading becomes 1 and a level 3 heading becomes 2, while
    // a book title at level 1 also becomes 2 so that it does not open a chapter.
    int level = facts.type == QLatin1String("paragraph") ? heading_level(block, settings_) : 0;
    // Levels count from the chapters' own; the book's title above them is a heading of the
    // material before the first chapter.
    if (level > 0 && chapter_level_ > 1) level = titles_.count(i) ? 2 : std::max(1, level - chapter_level_ + 1);
    const auto role_found = roles_.find(i);
    const QString role = role_found == roles_.end() ? QString() : role_found->second;
    // A saved role replaces the level from the style, so a paragraph marked "body" has level 0
    // even in a heading style.
    if (role == QLatin1String("chapter") || role == QLatin1String("combined")) level = 1;
    else if (role == QLatin1String("section")) level = 2;
    else if (role == QLatin1String("body")) level = 0;
    // Matches lines of asterisks and white space with at least one asterisk, such as "**" or "* *
    // *".
    static const QRegularExpression asterisks(QStringLiteral("^[*\\s]*\\*[*\\s]*$"));
    const bool scene_marker = facts.trimmed == QLatin1String("#") || asterisks.match(facts.trimmed).hasMatch();

    if (facts.type == QLatin1String("pageBreak")) {
        if (!section()) open_opening_material(i);
        Element intent = element_of(i, QStringLiteral("BreakIntent"));
        section()->elements.push_back(std::move(intent));
        return;
    }

    const bool native_scene = facts.type == QLatin1String("sceneBreak");
    // A paragraph in a heading style that reads "***" stays a heading, whereas a native scene
    // break is taken at any level. The "body" role turns both back into ordinary text.
    if (role != QLatin1String("body") && (native_scene || (scene_marker && level == 0))) {
        scenes_.insert(i);
        const bool standard = facts.trimmed == QLatin1String("***") || facts.trimmed == QLatin1String("* * *") ||
                              facts.trimmed == QLatin1String("#");
        if ((native_scene || standard) && (before_[size_t(i)] > 2 || after_[size_t(i)] > 2))
            add_auto_fix("scene-layout", i, {{"policy", "selected scene-break design"}, {"sourceBlankLines", false}});
        // A lone "*" is accepted quietly only with exactly two blank lines on each side. With one
        // or three, or written as "**", it still becomes a scene break but the author is asked to
        // confirm it.
        if (!native_scene && !standard &&
            !(facts.trimmed == QLatin1String("*") && before_[size_t(i)] == 2 && after_[size_t(i)] == 2))
            add_issue("scene", i,
                      QStringLiteral("This marker ('%1') will become a scene break. Prefer *** or # on its own line, or "
                                     "one * with two blank lines around it. Confirm this is intentional.")
                          .arg(escaped_marker(facts.trimmed)));
        // A scene break has to sit in a section, so one that comes first opens the front material
        // for itself.
        if (!section()) {
            add_issue("scene-no-chapter", i);
            open_opening_material(i);
        }
        Element scene = element_of(i, QStringLiteral("SceneBreak"));
        scene.text.clear();
        scene.runs = Json::array();
        scene.provenance = QString::fromLatin1(native_scene ? provenance::NATIVE_SEMANTIC : provenance::LEGACY_PATTERN);
        section()->elements.push_back(std::move(scene));
        // The paragraph after a scene break is an opening paragraph again, but of a section and
        // not of a chapter.
        opening_role_ = QStringLiteral("SectionOpeningParagraph");
        return;
    }

    // A role the author chose for a paragraph of a heading group outranks the group.
    if (const auto member = group_member_.find(i); member != group_member_.end() && role.isEmpty()) {
        const int start = groups_[size_t(member->second)].heading_positions().front();
        Section* filling = section();
        // A later line of a group becomes a secondary heading only while the section opened by the
        // group's first line is still current. If that line did not open a section, this one goes
        // through the ordinary heading tests.
        if (filling && filling->heading.source && filling->heading.source->block_id == facts_[size_t(start)].id) {
            Element secondary = element_of(i, QStringLiteral("Heading"));
            secondary.runs = json_member(block, "runs", empty_list());
            secondary.heading_level = level;
            secondary.provenance = QString::fromLatin1(provenance::HEADING_STYLE);
            secondary.heading_format = heading_format_of(block, settings_);
            filling->secondary_headings.push_back(std::move(secondary));
            headings_.insert(i);
            return;
        }
    }

    // 11: is this a chapter-level heading?
    const bool group_start = group_start_.count(i) > 0;
    Section* filling = section();
    // A group's first line can open a section below level 1 if no section is open, or if it is no
    // deeper than the current section's heading. Under a level 1 chapter, a group starting at
    // level 2 therefore stays inside the chapter.
    const bool styled = level == 1 || (group_start && (!filling || (filling->heading.heading_level &&
                                                                    level <= *filling->heading.heading_level)));
    // Matches "Chapter 12" and "chapter one", but also the start of a sentence such as "Chapter
    // one covers the basics of sailing." The candidate test below is what keeps such prose from
    // becoming a heading.
    static const QRegularExpression chapter_name(QStringLiteral("^chapter\\s+(?:[0-9]+|[a-z]+)\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const bool named = chapter_name.match(facts.trimmed).hasMatch();
    const std::optional<Classification> special_class = special_classification(facts.trimmed);
    const std::optional<Classification> matter_class = matter::detect(facts.trimmed);
    const qsizetype length = code_point_count(facts.trimmed);
    const bool spaced = before_[size_t(i)] >= 3 && after_[size_t(i)] >= 3 && length <= 100 && !ends_sentence(facts.trimmed);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // A bare number of up to four digits qualifies as the first block or after a blank line.
    // Capitals need blank lines on both sides, at most 70 characters and no full stop, question or
    // exclamation mark at the end.
    const bool label = (digits.match(facts.trimmed).hasMatch() && length <= 4 && (i == 0 || before_[size_t(i)] > 0)) ||
                       (all_capitals(facts.trimmed) && length <= 70 && before_[size_t(i)] > 0 && after_[size_t(i)] > 0 &&
                        !QStringLiteral(".!?").contains(facts.trimmed.right(1)));
    const bool own_contents = contents_in_chapter(i, matter_class);
    // At level 2 or deeper the list's title becomes a subheading of the chapter instead of ending
    // it.
    if (own_contents) level = std::max(level, 2);
    // A code line in capitals or set apart by blank lines is still code, never a chapter title.
    const bool code = !facts.list && model::styles::block_identity(block) == QLatin1String(model::styles::CODE_STYLE_ID);
    // A paragraph the author kept as standard content where its wording alone made it a heading
    // ("Chapter 1 focuses on…", a line in capitals) stays a paragraph of the section before it.
    const bool kept_as_content = !styled && !special_class && !matter_class && role.isEmpty() && kept_as_content_.count(i) > 0;
    // Wording alone makes a heading only of a short line that is no sentence: a body paragraph
    // that opens with "Chapter 1" or with words in capitals is prose.
    const bool candidate = role.isEmpty() ? heading_candidate(facts.trimmed) : true;
    // No section will carry this id, so it is noted to keep run from reporting the author's
    // override as an orphan.
    if (kept_as_content) read_as_content_.insert(QStringLiteral("section:") + facts.id);
    // Wording counts only at level 0: a level 2 heading that reads "Chapter 2" remains a
    // subheading. Lists, blocks with objects and the "body" role are refused even when the style
    // says level 1.
    const bool chapter_level =
        role != QLatin1String("body") && !facts.objects && !facts.list && !own_contents && (!code || styled) && !kept_as_content &&
        (styled || (level == 0 && candidate && (named || special_class || matter_class || spaced || label)));
    // The book's title in its Title style, ahead of the chapters, opens the title page material.
    const QString identity = model::styles::block_identity(block).trimmed().toLower();
    // A Title paragraph counts as the book's title only before other sections have begun, apart
    // from unlabelled opening material. Later in the book the same style goes through the usual
    // tests.
    const bool book_title = role.isEmpty() && !facts.list && !facts.objects &&
                            (identity == QLatin1String("title") || identity == QLatin1String("book title")) &&
                            (!filling || unlabelled_opening(*filling));
    if (book_title) {
        start_section(i, 1, true, false, true, Classification(QStringLiteral("TitlePage"), QStringLiteral("front")),
                      std::nullopt, false);
        return;
    }
    if (chapter_level) {
        // Chapter headings inside a preview become headings within it, so a preview's "Chapter 1"
        // neither adds to the chapter count nor disturbs the number sequence. A heading with a
        // special or matter name ends the preview.
        if (filling && filling->suggested_classification &&
            filling->suggested_classification->kind() == QLatin1String("Sneak Peek") && !special_class && !matter_class) {
            Element preview = element_of(i, QStringLiteral("Heading"));
            preview.heading_level = level > 0 ? level : 1;
            preview.provenance = QString::fromLatin1(provenance::PREVIEW_HEADING);
            filling->elements.push_back(std::move(preview));
            opening_role_ = QStringLiteral("SectionOpeningParagraph");
            headings_.insert(i);
            return;
        }
        start_section(i, level, styled, named, special_class.has_value(), special_class, matter_class, !role.isEmpty());
        return;
    }

    if (!section()) open_opening_material(i);
    Section& target = *section();
    // A level of 1 can still arrive here, for example on a list item, and is then treated as body
    // text by the branch below.
    if (level >= 2) {
        Element heading = element_of(i, QStringLiteral("Heading"));
        heading.heading_level = level;
        heading.provenance = QString::fromLatin1(provenance::HEADING_STYLE);
        target.elements.push_back(std::move(heading));
        opening_role_ = QStringLiteral("SectionOpeningParagraph");
        headings_.insert(i);
    } else if (!(facts.objects && facts.trimmed.isEmpty()) && !standalone) {
        // Code is a body paragraph that never opens a chapter with a drop cap.
        const QString kind = facts.list                           ? QStringLiteral("ListItem")
                             : !opening_role_.isEmpty() && !code ? opening_role_
                                                                  : QStringLiteral("BodyParagraph");
        Element element = element_of(i, kind);
        if (facts.list) element.listing = json_member(block, "list", null_json());
        const qint64 alignment = optional_integer(paragraph, "alignment").value_or(0);
        if (code) {
            element.heading_format = {{"code", true}};
            target.elements.push_back(std::move(element));
        } else if (!facts.trimmed.isEmpty() && !facts.list && (alignment == 4 || alignment == 2)) {
            element.heading_format = {{"alignment", alignment}};
            target.elements.push_back(std::move(element));
            // A subtitle in its own style is centred by the author's choice, not by accident.
            if (identity != QLatin1String("subtitle")) add_issue("passage-alignment", i);
        } else {
            target.elements.push_back(std::move(element));
        }
        // List items and code use up the waiting role too, although they do not take it as their
        // kind. A paragraph after an opening list is therefore a plain body paragraph.
        if (!facts.trimmed.isEmpty()) opening_role_.clear();
        const std::vector<Element>& elements = target.elements;
        // An indented paragraph right after a list item continues that item and copies its
        // listing. The copy makes the next indented paragraph a continuation as well, and the
        // chain ends at the first element without a listing.
        if (!facts.list && number(paragraph, "left", 0) > 0 && elements.size() >= 2 && elements[elements.size() - 2].listing) {
            Element& continuation = target.elements.back();
            continuation.kind = QStringLiteral("ListContinuation");
            Json listing = *elements[elements.size() - 2].listing;
            listing["continuation"] = true;
            continuation.listing = std::move(listing);
        }
    }

    // 15: the pictures of the block, each image id once per book as an asset.
    std::map<QString, int> seen;
    const Json& runs = json_member(block, "runs", empty_list());
    for (const Json& run : runs) {
        const Json& picture = json_member(run, "image", null_json());
        if (!picture.is_object()) continue;
        const QString image_id = json_text(picture, "id");
        Element graphic = element_of(i, QStringLiteral("GraphicElement"));
        // The counter runs per picture within the block, so the same picture used twice gets ids
        // ending in :1 and :2 and the elements stay distinct.
        graphic.id = QStringLiteral("source:%1:graphic:%2:%3").arg(facts.id, image_id).arg(++seen[image_id]);
        graphic.text.clear();
        graphic.runs = Json::array();
        // A link on the picture goes with it, as the one run of its element.
        if (const std::optional<QString> link = model::links::of_run(run))
            graphic.runs.push_back(Json{{"text", ""}, {model::links::KEY, to_std(*link)}});
        graphic.asset_id = image_id;
        graphic.alt_text = json_text(picture, "altText");
        target.elements.push_back(std::move(graphic));
        // Later uses of a picture still get their own element but share this one asset. A picture
        // that could not be read is listed without a width and height.
        if (asset_ids_.insert(image_id).second) {
            const std::optional<ImageInfo> info = image(image_id);
            assets_.push_back({image_id, QStringLiteral("images/") + image_id,
                               info ? std::optional(info->width) : std::nullopt,
                               info ? std::optional(info->height) : std::nullopt});
        }
    }
}

Book Preflight::run(const std::optional<Json>& edition) {
    // Groups have to be indexed before the walk, because walk_block looks up each block as the
    // start or a later member of a group.
    groups_ = native_heading_groups(blocks_, settings_);
    // The book's title never makes a chapter's heading group with the chapter heading below it.
    std::erase_if(groups_, [&](const HeadingGroup& group) { return titles_.count(group.heading_positions().front()) > 0; });
    for (int g = 0; g < int(groups_.size()); ++g) {
        const std::vector<int>& positions = groups_[size_t(g)].heading_positions();
        group_start_[positions.front()] = g;
        for (size_t n = 1; n < positions.size(); ++n) group_member_[positions[n]] = g;
    }
    const Json& masters = json_member(json_member(settings_, "masterPages", null_json()), "definitions", null_json());
    if (!masters.is_null() && !masters.empty()) add_issue("write-master-layout", -1);

    for (int i = 0; i < int(facts_.size()); ++i) walk_block(i);

    // Grouping is marked after the walk, since a group's lines may have ended up as a section
    // heading, secondary headings or headings among the elements. Lines that produced no element
    // are skipped.
    for (const HeadingGroup& group : groups_) {
        const QString first = facts_[size_t(group.heading_positions().front())].id;
        for (const int position : group.heading_positions()) {
            Element* element = last_element_from(facts_[size_t(position)].id);
            if (!element) continue;
            const Json& block = blocks_[size_t(position)];
            element->heading_group = first;
            element->heading_group_end = position == group.heading_positions().back();
            element->runs = json_member(block, "runs", empty_list());
            element->heading_format = heading_format_of(block, settings_);
        }
    }

    for (Section& each : sections_) keep_code_together(each.elements);

    // The kinds that count as body text for the empty-chapter check. Scene breaks, headings and
    // pictures are not among them, and an element with only white space does not count either.
    static const QStringList body_kinds{"ChapterOpeningParagraph", "SectionOpeningParagraph", "BodyParagraph", "ListItem",
                                        "Table"};
    for (size_t n = 0; n < sections_.size(); ++n) {
        const Section& each = sections_[n];
        static const QStringList checked{"Chapter", "Prologue", "Epilogue"};
        if (each.region != QLatin1String("body") || !checked.contains(each.kind)) continue;
        const bool has_body = std::any_of(each.elements.begin(), each.elements.end(), [](const Element& element) {
            return body_kinds.contains(element.kind) && !element.text.trimmed().isEmpty();
        });
        if (has_body) continue;
        // The message names where the search stopped: the next section's title, or the end of the
        // manuscript if there is no next section or its heading has no text.
        const QString boundary = n + 1 < sections_.size() && !sections_[n + 1].heading.text.isEmpty()
                                     ? QStringLiteral(u" before the next section, \u201C%1\u201D").arg(sections_[n + 1].heading.text)
                                     : QStringLiteral(" before the end of the manuscript");
        Issue empty;
        // The id comes from the section alone and leaves the message out, so renaming the section
        // that follows does not give this issue a new id.
        empty.id = digest(Json::array({"empty", to_std(each.id)}));
        empty.severity = QStringLiteral("BLOCKING");
        empty.title = QStringLiteral("Chapter has no body text");
        empty.message =
            QStringLiteral(u"\u201C%1\u201D was detected as a chapter heading, but no ordinary body paragraphs were found%2. "
                           u"Blank lines, scene breaks, images, and subheadings do not count as chapter body text. If prose "
                           u"follows this title, select those paragraphs in the manuscript and apply a body-text style "
                           u"instead of a heading style. If this title is not a chapter, change its Heading 1 style to the "
                           u"appropriate body or subheading style. If the chapter is genuinely empty, add its text or "
                           u"remove the unused heading. Then return to Format and choose Recheck Manuscript.")
                .arg(each.heading.text, boundary);
        empty.source = each.heading.source;
        empty.location = each.heading.text;
        issues_.push_back(std::move(empty));
    }

    for (int i = 0; i < int(facts_.size()); ++i) {
        if (facts_[size_t(i)].blank || headings_.count(i) || scenes_.count(i) || before_[size_t(i)] < 3) continue;
        // Steps back over the blanks to the last block with content: at position 7 with 3 blanks
        // before it, that is 3. A negative result means the blanks open the manuscript and
        // separate nothing.
        const int previous = i - before_[size_t(i)] - 1;
        if (previous < 0 || headings_.count(previous) || scenes_.count(previous)) continue;
        const QString saved_location = locations_[size_t(i)];
        add_issue("blank-gap", i,
                  QStringLiteral("%1 blank lines separate ordinary text. Evrelle retains this gap (up to eight lines). "
                                 "Choose Leave As Is to keep it, or use a scene-break marker in the manuscript.")
                      .arg(before_[size_t(i)]));
        // The walk is over, so add_issue could not know which section this block was in; the
        // location stored during the walk replaces the one it set.
        issues_.back().location = saved_location;
        // The gap is stored on the element before it, capped at eight, so 12 blank lines become a
        // spacing of 8. Headings, list items and tables take no spacing here, but the issue is
        // still raised.
        if (Element* element = last_element_from(facts_[size_t(previous)].id)) {
            static const QStringList spaced_kinds{"BodyParagraph", "ChapterOpeningParagraph", "SectionOpeningParagraph"};
            if (spaced_kinds.contains(element->kind)) element->spacing = std::min(before_[size_t(i)], 8);
        }
    }

    const auto count_sections = [&](const std::function<bool(const Section&)>& test) {
        return std::count_if(sections_.begin(), sections_.end(), test);
    };
    // Prologues and epilogues are body sections of their own kind, so a book made up only of those
    // still gets the "no-chapters" issue.
    const auto chapters = count_sections([](const Section& s) {
        return s.region == QLatin1String("body") && s.kind == QLatin1String("Chapter");
    });
    if (chapters == 0) add_issue("no-chapters", -1);
    add_issue("summary", -1,
              QStringLiteral("%1 chapters; %2 scene breaks; %3 prologues; %4 epilogues; %5 front-matter sections; %6 "
                             "back-matter sections.")
                  .arg(chapters)
                  .arg(scenes_.size())
                  .arg(count_sections([](const Section& s) { return s.kind == QLatin1String("Prologue"); }))
                  .arg(count_sections([](const Section& s) { return s.kind == QLatin1String("Epilogue"); }))
                  .arg(count_sections([](const Section& s) { return s.region == QLatin1String("front"); }))
                  .arg(count_sections([](const Section& s) { return s.region == QLatin1String("back"); })));
    // An override is an orphan when no section has its id, for instance after its heading was
    // deleted, unless walk_block noted the paragraph as kept content.
    std::vector<QString> orphans;
    for (const auto& [id, classification] : overrides_)
        if (std::none_of(sections_.begin(), sections_.end(), [&id = id](const Section& s) { return s.id == id; }) &&
            !read_as_content_.count(id))
            orphans.push_back(id);
    // Sorted by code point so that the issues come in a fixed order that does not depend on how
    // overrides_ is stored.
    std::sort(orphans.begin(), orphans.end(), code_point_less);
    for (const QString& id : orphans)
        add_issue("orphan-classification", -1,
                  QStringLiteral("The section targeted by classification override %1 is no longer present.").arg(id));
    // Runs after the last add_issue call but before the repeated-word issues are appended, so
    // those keep the category they arrive with.
    for (Issue& issue : issues_)
        if (issue.severity != QLatin1String("INFO") && !issue.intentional_allowed) issue.category = QStringLiteral("unresolved");
    if (whole_)
        for (Issue& issue : repeated_word_issues(project_)) issues_.push_back(std::move(issue));

    Book book;
    book.source_revision = revision_;
    // Moving leaves sections_, issues_ and assets_ spent, which is why every pass that reads them
    // has to come before this point.
    book.sections = std::move(sections_);
    book.issues = std::move(issues_);
    book.metadata = publishing_metadata(project_, edition);
    book.assets = std::move(assets_);
    book.project_id = json_text(project_.manifest, "projectId");
    return book;
}

}  // namespace preflight_pass

// Reads overrides from stored JSON. Null gives an empty set, but a value that is not an object, or
// a single entry that cannot be read, refuses the whole set with an Error instead of dropping that
// entry.
ClassificationOverrides classification_overrides(const Json& value) {
    ClassificationOverrides overrides;
    const char* const refused = "Classification overrides must contain Classification values.";
    if (value.is_null()) return overrides;
    if (!value.is_object()) throw Error(refused);
    for (const auto& [id, entry] : value.items()) {
        const std::optional<Classification> classification = classification_from_map(entry);
        if (!classification) throw Error(refused);
        overrides.emplace(to_qstring(id), *classification);
    }
    return overrides;
}

Book parse(const model::ProjectRecord& project, const std::optional<ClassificationOverrides>& overrides,
           const std::optional<Json>& edition, ImageVerdicts* verdicts) {
    // Overrides passed by the caller replace the edition's matter sections completely, even when
    // they are empty; the two are never merged.
    ClassificationOverrides used;
    if (overrides) used = *overrides;
    else if (edition) used = matter::classifications(json_member(*edition, "matterSections", null_json()));
    // With an edition, its own review decisions are used, and if it has none the project's are not
    // consulted. The project's settings serve only when no edition is given.
    const Json& decisions =
        edition ? json_member(*edition, "reviewDecisions", null_json())
                : json_member(json_member(project.settings, "publishing", null_json()), "reviewDecisions", null_json());
    preflight_pass::Preflight preflight(project, used, decisions, verdicts);
    return preflight.run(edition);
}

// Reads the sections alone, with the project's saved decisions but without overrides, edition or
// stored picture verdicts. The false argument also leaves out the source revision and the
// repeated-word check, so the returned Book has an empty revision and lacks those issues.
Book parse_structure(const model::ProjectRecord& project) {
    const ClassificationOverrides none;
    const Json& decisions =
        json_member(json_member(project.settings, "publishing", null_json()), "reviewDecisions", null_json());
    preflight_pass::Preflight preflight(project, none, decisions, nullptr, false);
    return preflight.run(std::nullopt);
}

}  // namespace evrelle::publishing
