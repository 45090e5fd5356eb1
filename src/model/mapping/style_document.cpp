/*
 * Keeps the style registry as JSON text in a property of the root frame's format, and derives from
 * paragraphs their style id, outline level and style values. Writing the registry also moves a
 * counter held on the document object, and reading the counter moves it again when the stored text
 * no longer matches the text last seen. The outline is one walk over the blocks, where a block's
 * style id leads to a level that is cached per style. The format readers at the end turn Qt
 * formats into JSON values and touch no shared state.
 */
#include "model/mapping/style_document.h"

#include "common/fonts/fonts.h"
#include "common/json_writer.h"
#include "model/mapping/block_values.h"
#include "model/mapping/document_format.h"
#include "model/record/style_registry.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QVariant>
#include <algorithm>
#include <map>
#include <set>

namespace evrelle::model::styles {

QString registry_text(const QTextDocument& document) {
    return document.rootFrame()->frameFormat().stringProperty(slot::STYLE_REGISTRY);
}

namespace {

// Kept on the document object beside its text, not in it: the counter is no part of the manuscript
// and an undo must not take it back.
constexpr const char* REVISION = "evrelleRegistryRevision";
// The registry text at the last bump, against which registry_revision detects changes made by
// other routes.
constexpr const char* SEEN = "evrelleRegistrySeen";

// A property not set yet reads as 0, so the first bump returns 1. Text and counter are stored
// together, so the next registry_revision finds them in step.
unsigned long long bump(QTextDocument& document, const QString& text) {
    const unsigned long long next = document.property(REVISION).toULongLong() + 1;
    document.setProperty(REVISION, next);
    document.setProperty(SEEN, text);
    return next;
}

}  // namespace

unsigned long long registry_revision(const QTextDocument& document) {
    // The counter is bookkeeping on the object; reading the revision changes nothing of the text.
    auto& mutable_document = const_cast<QTextDocument&>(document);
    const QString text = registry_text(document);
    // Before the first bump this is invalid, and toString would then give an empty string, equal
    // to the text of a document without a registry. The validity test makes the first call bump
    // all the same.
    const QVariant seen = document.property(SEEN);
    // The stored text usually shares its data with the frame's, so the comparison is quick.
    if (seen.isValid() && seen.toString() == text) return document.property(REVISION).toULongLong();
    // An undo puts back an older text but leaves both properties, so the mismatch shows up here.
    return bump(mutable_document, text);
}

void write_registry(QTextDocument& document, const Json& registry) {
    // The format is a copy: the other root-frame properties go back unchanged with the new text.
    QTextFrameFormat format = document.rootFrame()->frameFormat();
    const QString text = to_qstring(write_json(registry, JsonStyle::sorted_spaced()));
    format.setProperty(slot::STYLE_REGISTRY, text);
    document.rootFrame()->setFrameFormat(format);
    bump(document, text);
}

void install_registry(QTextDocument& document, const Json& settings) { write_registry(document, registry(settings)); }

QString block_identity(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    const QString id = format.stringProperty(slot::STYLE_ID);
    if (!id.isEmpty()) return identity(json_string(id));
    return identity(json_string(format.stringProperty(slot::PARAGRAPH_STYLE)));
}

namespace {

// The outline level a paragraph style gives its paragraphs (0 for none).
long long style_outline_level(const QString& identity, const Json& settings) {
    const Json style = definition(json_string(identity), settings);
    return values::whole_number(json_member(style, "outlineLevel", null_json())).value_or(0);
}

// A paragraph's own heading level stands where its style gives none.
int block_outline_level(const QTextBlock& block, long long level) {
    // Zero and negative style levels both count as none.
    if (level <= 0) level = values::whole_number(block.blockFormat().property(QTextFormat::HeadingLevel)).value_or(0);
    // Clamped before the narrowing to int, so a level of 12 gives 9 and a huge value cannot
    // overflow.
    return int(std::clamp(level, 0LL, 9LL));
}

}  // namespace

int outline_level(const QTextBlock& block, const Json& settings) {
    return block_outline_level(block, style_outline_level(block_identity(block), settings));
}

// Only the style's level is cached, including 0 for none; the heading level is read afresh per
// block, since two paragraphs of one style may differ in it. Levels cached before a change to the
// settings stay as they were.
int OutlineLevels::operator()(const QTextBlock& block) {
    const QString identity = block_identity(block);
    auto known = style_levels_.find(identity);
    if (known == style_levels_.end()) known = style_levels_.emplace(identity, style_outline_level(identity, settings_)).first;
    return block_outline_level(block, known->second);
}

std::vector<OutlineEntry> outline_entries(const QTextDocument& document, const Json& settings, bool merge_points) {
    std::vector<OutlineEntry> entries;
    const Json known = registry(settings);
    std::set<std::string> boundaries;
    OutlineLevels levels(settings);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = levels(block);
        if (level >= 1) {
            const QString text = block.text().simplified();
            if (!text.isEmpty()) {
                const std::string id = to_std(block_identity(block));
                const Json* definition = known.is_object() && known.contains(id) ? &known[id] : nullptr;
                // Without a display name in the registry, a level 2 paragraph is shown as "Heading
                // 2".
                const QString name = definition ? json_text(*definition, "displayName") : QString();
                entries.push_back({block.position(), level, text,
                                   name.isEmpty() ? QStringLiteral("Heading %1").arg(level) : name, false,
                                   QTextCursor(block).currentTable() != nullptr});
            }
        }
        if (!merge_points) continue;
        const std::optional<Json> boundary = json_property(block.blockFormat(), slot::IMPORT_BOUNDARY);
        if (!boundary || !boundary->is_object()) continue;
        // The dumped id is the key, so ids of any JSON type compare, and the string "1" stays
        // apart from the number 1. Later blocks with a known id add nothing.
        if (!boundaries.insert(json_member(*boundary, "id", null_json()).dump()).second) continue;
        entries.push_back({block.position(), 1,
                           QStringLiteral("↳ Imported: ") + json_text(*boundary, "filename"),
                           QStringLiteral("Imported ") + json_text(*boundary, "imported"), true, false});
    }
    return entries;
}

Json character(const QTextCharFormat& format) {
    Json values = Json::object();
    const QStringList families = format.fontFamilies().toStringList();
    values["font"] = to_std(families.isEmpty() ? fonts::DEFAULT_FONT : families.front());
    // A non-zero pixel size wins over the point size; with neither set the size is 12.
    const double pixels = format.doubleProperty(QTextFormat::FontPixelSize);
    if (format.hasProperty(QTextFormat::FontPixelSize) && pixels != 0)
        values["size"] = pixels_to_points(pixels);
    else
        values["size"] = format.fontPointSize() != 0 ? format.fontPointSize() : 12.0;
    // Semi-bold at 600 is stored as not bold.
    values["bold"] = format.fontWeight() >= 700;
    values["italic"] = format.fontItalic();
    values["underline"] = format.fontUnderline();
    values["strike"] = format.fontStrikeOut();
    switch (format.verticalAlignment()) {
    case QTextCharFormat::AlignSubScript: values["vertical"] = "subscript"; break;
    case QTextCharFormat::AlignSuperScript: values["vertical"] = "superscript"; break;
    default: values["vertical"] = nullptr;
    }
    // An unset brush would read as black, so null keeps "no colour given" apart from a chosen
    // black.
    values["color"] = format.hasProperty(QTextFormat::ForegroundBrush)
                          ? Json(to_std(format.foreground().color().name()))
                          : Json(nullptr);
    values["highlight"] = format.hasProperty(QTextFormat::BackgroundBrush)
                              ? Json(to_std(format.background().color().name()))
                              : Json(nullptr);
    return values;
}

Json paragraph(const QTextBlockFormat& format) {
    const int alignment = int(format.alignment());
    // An alignment of 0 is stored as 1 (Qt::AlignLeft), and a line height of 0 as 100.
    Json values = {
        {"alignment", alignment != 0 ? alignment : 1},
        {"firstLine", twips(format.textIndent())},
        {"left", twips(format.leftMargin())},
        {"right", twips(format.rightMargin())},
        {"before", twips(format.topMargin())},
        {"after", twips(format.bottomMargin())},
        {"lineSpacing", format.lineHeight() != 0 ? Json(format.lineHeight()) : Json(100)},
        {"lineSpacingExact", nullptr},
        {"lineSpacingMinimum", nullptr},
        {"keepNext", format.boolProperty(slot::KEEP_NEXT)},
        {"keepTogether", format.boolProperty(slot::KEEP_TOGETHER)},
        {"pageBreakBefore", bool(format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)},
    };
    // For these two types lineHeight is a length and no percentage, so it moves to its own member
    // in twips and lineSpacing gets a fixed 120.
    if (format.lineHeightType() == QTextBlockFormat::FixedHeight) {
        values["lineSpacing"] = 120;
        values["lineSpacingExact"] = twips(format.lineHeight());
    } else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight) {
        values["lineSpacing"] = 120;
        values["lineSpacingMinimum"] = twips(format.lineHeight());
    }
    return values;
}

bool is_object_fragment(const QTextCharFormat& format) {
    return format.isImageFormat() || format.objectType() != 0 || format.hasProperty(slot::TEXT_BOX_DATA) ||
           format.hasProperty(slot::DROP_CAP_RENDER);
}

}  // namespace evrelle::model::styles
