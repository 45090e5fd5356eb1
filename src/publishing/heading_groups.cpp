/*
 * Finds consecutive headings that belong together, such as a title and the subtitle below it, and
 * marks them in the block list. heading_groups does the scan, while native_heading_groups and
 * read_heading_groups supply the tests for two forms of block. annotate_read_groups and
 * complete_heading_prefix both build on the second. Groups hold indexes into the block array, so
 * they go stale if blocks are inserted or removed.
 */
#include "publishing/heading_groups.h"

#include "publishing/block_values.h"
#include "publishing/book.h"
#include "publishing/map_values.h"

#include <QRegularExpression>

namespace evrelle::publishing {

namespace {

using namespace map_values;

const Json EMPTY_TEXT = "";

bool is_scene_marker(const QString& trimmed) {
    return trimmed == QLatin1String("#") || trimmed == QLatin1String("***") || trimmed == QLatin1String("* * *") ||
           trimmed == QLatin1String("*");
}

// The key's presence counts here, even with a null value, whereas has treats null as absent.
bool has_run_key(const Json& block, const char* key) {
    const Json& runs = json_member(block, "runs", null_json());
    if (!runs.is_array()) return false;
    return std::any_of(runs.begin(), runs.end(), [&](const Json& run) { return run.is_object() && run.contains(key); });
}

bool has_object_run(const Json& block) { return has_run_key(block, "image") || has_run_key(block, "textBox"); }

bool has(const Json& block, const char* key) { return !json_member(block, key, null_json()).is_null(); }

QString trimmed_text(const Json& block) { return block_text(block).trimmed(); }

QString read_kind(const Json& block) { return text(block, "kind", QStringLiteral("paragraph")); }

bool read_break(const Json& block) {
    const QString kind = read_kind(block);
    return kind == QLatin1String("sceneBreak") || kind == QLatin1String("pageBreak");
}

}  // namespace

// Scans once with at most one group open. Blocks of level 1, empty, level 2, empty, text give one
// group with headings 0 and 2 and source positions 0, 1 and 2. A single heading makes no group.
std::vector<HeadingGroup> heading_groups(const Json& blocks, const std::function<int(const Json&)>& level,
                                         const BlockTest& empty, const BlockTest& barrier) {
    std::vector<HeadingGroup> groups;
    if (!blocks.is_array()) return groups;
    std::vector<int> headings, positions, levels;
    const auto finish = [&] {
        if (headings.size() >= 2) {
            std::vector<int> source;
            // Empty blocks after the last heading were collected in case another heading followed;
            // they are dropped here.
            for (int position : positions)
                if (position <= headings.back()) source.push_back(position);
            groups.emplace_back(headings, std::move(source), levels);
        }
        headings.clear();
        positions.clear();
        levels.clear();
    };
    for (int index = 0; index < int(blocks.size()); ++index) {
        const Json& block = blocks[size_t(index)];
        const int block_level = level(block);
        // Tested before the level, so a heading that is itself a barrier, such as one with a page
        // break before it, closes the open group and can start the next.
        if (barrier(block)) finish();
        if (block_level > 0) {
            // Levels must rise within a group: 1 then 2 stay together, while 2 then 2, or 2 then
            // 1, starts a new one.
            if (!headings.empty() && block_level <= levels.back()) finish();
            headings.push_back(index);
            positions.push_back(index);
            levels.push_back(block_level);
        } else if (!headings.empty() && empty(block)) {
            positions.push_back(index);
        } else {
            finish();
        }
    }
    // Closes a group that runs up to the last block.
    finish();
    return groups;
}

std::vector<HeadingGroup> native_heading_groups(const Json& blocks, const Json& settings) {
    const auto is_paragraph = [](const Json& block) {
        return text(block, "type", QStringLiteral("paragraph")) == QLatin1String("paragraph");
    };
    return heading_groups(
        blocks,
        [&](const Json& block) {
            const bool candidate = !trimmed_text(block).isEmpty() && is_paragraph(block) && !has(block, "list") &&
                                   !has(block, "tableCell") && !has_object_run(block);
            return candidate ? heading_level(block, settings) : 0;
        },
        [](const Json& block) { return trimmed_text(block).isEmpty(); },
        [&](const Json& block) {
            // Without these tests an empty list item or an empty paragraph with a page break would
            // pass for spacing between two headings and join them.
            return !is_paragraph(block) || has(block, "list") || has(block, "tableCell") ||
                   flag(json_member(block, "paragraph", null_json()), "pageBreakBefore", false) || has_object_run(block) ||
                   is_scene_marker(trimmed_text(block));
        });
}

std::vector<HeadingGroup> read_heading_groups(const Json& blocks) {
    static const QRegularExpression heading_style(QStringLiteral("^heading\\s*([1-9])"),
                                                  QRegularExpression::CaseInsensitiveOption);
    return heading_groups(
        blocks,
        [](const Json& block) {
            if (read_break(block) || flag(block, "structuralBarrier", false) || has_run_key(block, "image") ||
                text(block, "text").trimmed().isEmpty())
                return 0;
            // A stated level other than 0 wins over the style name; otherwise a style such as
            // "Heading 2" gives 2.
            if (const std::optional<int> level = optional_int(block, "headingLevel"); level && *level != 0) return *level;
            const QRegularExpressionMatch match = heading_style.match(text(block, "style"));
            return match.hasMatch() ? match.captured(1).toInt() : 0;
        },
        [](const Json& block) { return text(block, "text").trimmed().isEmpty(); },
        [](const Json& block) {
            return read_break(block) || flag(block, "breakBefore", false) || flag(block, "structuralBarrier", false) ||
                   has_run_key(block, "image") || is_scene_marker(text(block, "text").trimmed());
        });
}

// Changes the blocks in place but keeps their number and order, so the group positions stay valid.
// The groups must be marked before the second pass, which reads the kinds set here.
Json& annotate_read_groups(Json& blocks) {
    if (!blocks.is_array()) return blocks;
    static const QStringList openings{"chapter", "sectionOpening", "part"};
    for (const HeadingGroup& group : read_heading_groups(blocks)) {
        const int first = group.heading_positions().front();
        Json& primary = blocks[size_t(first)];
        bool opening = openings.contains(read_kind(primary));
        if (!opening) {
            opening = true;
            // A group also counts as an opening when no block before it has text.
            for (int index = 0; index < first; ++index)
                if (!text(blocks[size_t(index)], "text").trimmed().isEmpty()) opening = false;
        }
        if (opening && !openings.contains(read_kind(primary))) {
            primary["kind"] = "sectionOpening";
            primary["label"] = "";
            primary["heading"] = json_member(primary, "text", EMPTY_TEXT);
        }
        // Taken as a copy, since the loop below writes into the primary block as well.
        const Json primary_id = json_member(primary, "id", null_json());
        for (int position : group.source_positions()) {
            Json& block = blocks[size_t(position)];
            block["headingGroup"] = primary_id;
            block["headingGroupOpening"] = opening;
            block["headingGroupEnd"] = position == group.heading_positions().back();
        }
        for (size_t n = 1; n < group.heading_positions().size(); ++n) {
            Json& heading = blocks[size_t(group.heading_positions()[n])];
            // A later heading that was a chapter becomes a plain heading, so it starts no section
            // and takes no chapter number.
            heading["kind"] = "heading";
            heading["heading"] = json_member(heading, "text", EMPTY_TEXT);
            heading["label"] = "";
        }
    }
    Json section = nullptr;
    int chapters = 0;
    static const QStringList starts{"chapter", "sectionOpening", "part", "title"};
    for (Json& block : blocks) {
        if (!block.is_object()) continue;
        const QString kind = read_kind(block);
        if (starts.contains(kind)) section = json_member(block, "id", null_json());
        // Blocks ahead of the first section start get a null id.
        block["sectionId"] = section;
        // Chapters count from 0, and an index left on any other block is removed.
        if (kind == QLatin1String("chapter")) block["chapterIndex"] = chapters++;
        else block.erase("chapterIndex");
    }
    return blocks;
}

// Returns the first blocks up to the limit, extended when the cut would split a group. With a
// limit of 3 and headings at 2 and 4, the end moves to 5. Without a limit the blocks come back
// whole, and a negative one counts as 0.
Json complete_heading_prefix(const Json& blocks, std::optional<int> limit) {
    if (!limit || !blocks.is_array()) return blocks;
    int end = std::max(0, *limit);
    for (const HeadingGroup& group : read_heading_groups(blocks))
        if (group.heading_positions().front() < end && group.heading_positions().back() >= end)
            end = group.heading_positions().back() + 1;
    Json prefix = Json::array();
    for (int index = 0; index < end && index < int(blocks.size()); ++index) prefix.push_back(blocks[size_t(index)]);
    return prefix;
}

}  // namespace evrelle::publishing
