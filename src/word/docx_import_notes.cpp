// Footnotes, endnotes and comments of a Word document. Notes keep their words as numbered
// paragraphs at the end of their chapters, linked both ways with their marks in the text;
// comments become notes anchored to the passages they comment on.
#include "word/docx_import.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "model/record/links.h"
#include "model/record/style_registry.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace evrelle::word {

namespace {

// Greedy from the largest value down; since pairs such as 9 and 4 have their own entries, no
// further rule is needed: 14 takes "x", then "iv". Zero or a negative number gives an empty text.
QString lower_roman(int number) {
    static const std::pair<int, const char*> DIGITS[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                         {90, "xc"},  {50, "l"},   {40, "xl"},  {10, "x"},   {9, "ix"},
                                                         {5, "v"},    {4, "iv"},   {1, "i"}};
    QString text;
    for (const auto& [value, digits] : DIGITS)
        for (; number >= value; number -= value) text += QLatin1String(digits);
    return text;
}

// The length of a block's text as the editor holds it: a picture or a text box is one character.
qsizetype block_length(const Json& block) {
    // Counted in QString's UTF-16 units, so comment offsets taken from here are in that unit too.
    // Five plain letters followed by a picture give 6.
    qsizetype length = 0;
    for (const Json& run : json_member(block, "runs", null_json())) {
        if (run.contains("image") || run.contains("textBox")) ++length;
        else length += json_text(run, "text").size();
    }
    return length;
}

// What a reader sees of a comment's paragraph: deleted and moved-away text left out.
QString visible_text(const XmlElement& element) {
    QString text;
    for (const XmlElement& child : element.children) {
        if (child.name == QLatin1String("t")) text += child.text;
        else if (child.name == QLatin1String("tab")) text += QLatin1Char('\t');
        else if (child.name == QLatin1String("br") || child.name == QLatin1String("cr")) text += QLatin1Char('\n');
        else if (child.name != QLatin1String("del") && child.name != QLatin1String("moveFrom") &&
                 child.name != QLatin1String("instrText"))
            text += visible_text(child);
    }
    return text;
}

// Works on a copy of the given character values, so the mark keeps their formatting apart from its
// text, raised position and link. `target` is a block id.
Json mark_run(const Json& values, const QString& mark, const QString& target) {
    Json item = values;
    item["text"] = to_std(mark);
    item["vertical"] = "superscript";
    item[model::links::KEY] = to_std(model::links::to_block(target));
    return item;
}

}  // namespace

// Must run before the body is read, since note_reference looks notes up in the maps filled here.
// The maps point at elements inside footnotes_ and endnotes_, so those two must stay unchanged as
// long as the maps are in use.
void WordReader::read_note_parts() {
    const auto load = [&](const char* suffix, const char* what, std::optional<XmlElement>& part) {
        try {
            part = document_.related_part(QString::fromLatin1(suffix));
        } catch (const Error&) {
            // A damaged part does not stop the import: it is emptied so that later steps treat it
            // as absent, and its name goes to unread_parts_.
            part.reset();
            unread_parts_ << QString::fromLatin1(what);
        }
    };
    load("/footnotes", "footnotes", footnotes_);
    load("/endnotes", "endnotes", endnotes_);
    load("/comments", "comments", comments_);
    for (const auto& [part, elements] : {std::pair{&footnotes_, &footnote_elements_}, std::pair{&endnotes_, &endnote_elements_}}) {
        if (!*part) continue;
        for (const XmlElement& note : (*part)->children) {
            if (note.name != QLatin1String("footnote") && note.name != QLatin1String("endnote")) continue;
            // The separator lines Word keeps among the notes are no notes.
            const QString type = note.attribute(u"type");
            if (!type.isEmpty() && type != QLatin1String("normal")) continue;
            elements->emplace(note.attribute(u"id"), &note);
        }
    }
}

bool WordReader::note_reference(const XmlElement& reference, const Json& values, Json& block, bool custom) {
    // The guard also keeps kept_notes_ from growing while place_notes reads a note, which could
    // leave reading_note_ dangling.
    if (reading_note_) return false;  // a note holds no notes of its own
    const bool endnote = reference.name == QLatin1String("endnoteReference");
    const std::map<QString, const XmlElement*>& elements = endnote ? endnote_elements_ : footnote_elements_;
    const auto found = elements.find(reference.attribute(u"id"));
    if (found == elements.end()) {
        // Comes before the counters change, so a mark without its note uses up no number.
        ++missing_notes_;
        return false;
    }
    // Numbered as Word numbers them by default: footnotes 1, 2, 3, endnotes i, ii, iii.
    if (endnote) ++endnote_count_;
    // endnote_count_ already includes the endnote at hand while kept_notes_ does not, hence the 1
    // added back. With one footnote and one endnote kept, the next footnote finds 2 - 1 = 1 before
    // it and is marked 2.
    const int footnotes = int(kept_notes_.size()) - endnote_count_ + (endnote ? 1 : 0);
    // The id of the note's first paragraph is drawn now, before that paragraph exists, so that the
    // mark can link to it; place_notes gives the paragraph this id later.
    KeptNote note{endnote, found->second, endnote ? lower_roman(endnote_count_) : QString::number(footnotes + 1), uid(),
                  json_text(block, "id")};
    if (!custom) block["runs"].push_back(mark_run(values, note.mark, note.block_id));
    kept_notes_.push_back(std::move(note));
    return true;
}

void WordReader::note_mark(const Json& values, Json& block) {
    // Only the first mark within a note is written; note_marked_ then tells place_notes that it
    // need not add one.
    if (!reading_note_ || note_marked_) return;
    note_marked_ = true;
    block["runs"].push_back(mark_run(values, reading_note_->mark, reading_note_->reference));
}

// Needs the body read in full, since headings and references are sought among the finished blocks.
// The text of the notes is read only here, into a new array that then replaces the old blocks.
void WordReader::place_notes() {
    if (kept_notes_.empty()) return;
    Json& blocks = project_.blocks;
    // Chapters open at the first heading level that holds more than one heading (a book's title
    // above its chapters holds one); a document without such headings keeps its notes at its end.
    std::unordered_map<std::string, size_t> index;
    std::vector<std::pair<size_t, int>> headings;
    std::map<int, int> per_level;
    for (size_t i = 0; i < blocks.size(); ++i) {
        index.emplace(to_std(json_text(blocks[i], "id")), i);
        // Headings in table cells open no chapter: notes placed before one would land in the
        // middle of the table.
        if (blocks[i].contains("tableCell")) continue;
        const int level = model::styles::builtin_outline_level(model::styles::block_identity(blocks[i]));
        if (level <= 0) continue;
        headings.emplace_back(i, level);
        ++per_level[level];
    }
    // The map runs from level 1 downwards, so the topmost level with more than one heading wins; 0
    // means there is none. One heading at level 1 and three at level 2 give 2.
    int chapter_level = 0;
    for (const auto& [level, count] : per_level)
        if (count > 1) {
            chapter_level = level;
            break;
        }
    // A heading above the chapter level, such as a part title, ends the chapter before it as well.
    std::vector<size_t> starts;
    for (const auto& [i, level] : headings)
        if (chapter_level > 0 && level <= chapter_level) starts.push_back(i);
    std::map<size_t, std::vector<size_t>> destined;  // block index (the size: the end) -> notes
    for (size_t k = 0; k < kept_notes_.size(); ++k) {
        const auto found = index.find(to_std(kept_notes_[k].reference));
        const size_t at = found == index.end() ? blocks.size() : found->second;
        // upper_bound finds the first start after the reference, so a mark in a heading belongs to
        // the chapter that heading opens. With starts 0, 10 and 20, a reference in block 10 goes
        // before block 20, and one in block 25 to the end.
        const auto next = std::upper_bound(starts.begin(), starts.end(), at);
        destined[next == starts.end() ? blocks.size() : *next].push_back(k);
    }

    Json placed = Json::array();
    placed.get_ref<Json::array_t&>().reserve(blocks.size() + kept_notes_.size() * 2 + destined.size());
    const auto notes_section = [&](const std::vector<size_t>& notes) {
        placed.push_back({{"id", to_std(uid())},
                          {"type", "paragraph"},
                          {"paragraph", {{"firstLine", 0}, {"before", 240}, {"keepNext", true}}},
                          {"runs", Json::array({Json{{"text", "Notes"}, {"bold", true}}})}});
        for (const size_t k : notes) {
            const KeptNote& note = kept_notes_[k];
            reading_note_ = &note;
            note_marked_ = false;
            next_block_id_ = note.block_id;
            std::vector<const XmlElement*> paragraphs;
            note.element->find_all(u"p", paragraphs);
            std::vector<Json> produced;
            // `this->` is needed because the local `blocks` hides the method of that name.
            for (const XmlElement* paragraph : paragraphs)
                for (Json& block : this->blocks(*paragraph)) produced.push_back(std::move(block));
            // Takes out a paragraph still waiting to be joined, which would otherwise run on into
            // the next note.
            if (std::optional<Json> rest = end_join()) produced.push_back(std::move(*rest));
            // A note without paragraphs leaves the id unused; it is cleared so that no later block
            // takes it.
            next_block_id_.clear();
            // Even an empty note gets a paragraph, as its mark in the text links to one.
            if (produced.empty())
                produced.push_back({{"id", to_std(note.block_id)}, {"type", "paragraph"}, {"paragraph", {{"firstLine", 0}}},
                                    {"runs", Json::array()}});
            produced.front()["id"] = to_std(note.block_id);
            // A note whose text carries no mark of its own still opens with its number.
            if (!note_marked_) {
                Json& runs = produced.front()["runs"];
                // Both go in at the front, so the space is inserted first to end up after the
                // mark.
                runs.insert(runs.begin(), Json{{"text", " "}});
                runs.insert(runs.begin(), mark_run(Json::object(), note.mark, note.reference));
            }
            for (Json& block : produced) placed.push_back(std::move(block));
        }
        reading_note_ = nullptr;
    };
    // Runs one step past the last block, because index blocks.size() stands for the end of the
    // document. Notes go in ahead of the block they are destined for, the heading that follows
    // their chapter.
    for (size_t i = 0; i <= blocks.size(); ++i) {
        if (const auto found = destined.find(i); found != destined.end()) notes_section(found->second);
        if (i < blocks.size()) placed.push_back(std::move(blocks[i]));
    }
    blocks = std::move(placed);
}

void WordReader::comment_mark(const XmlElement& mark, const Json& block) {
    std::map<QString, Place>& places = mark.name == QLatin1String("commentRangeStart") ? comment_starts_
                                       : mark.name == QLatin1String("commentRangeEnd") ? comment_ends_
                                                                                       : comment_references_;
    // The offset is the length of the block so far, so this must be called before the text after
    // the mark is added. emplace keeps the first place of a repeated id.
    places.emplace(mark.attribute(u"id"), Place{json_text(block, "id"), block_length(block)});
}

void WordReader::comment_notes() {
    if (!comments_) return;
    std::unordered_map<std::string, size_t> index;
    // Places hold block ids, so paragraphs inserted by place_notes do not shift them; the index
    // turns ids into positions that can be compared. The blocks must therefore be in their final
    // order by now.
    for (size_t i = 0; i < project_.blocks.size(); ++i) index.emplace(to_std(json_text(project_.blocks[i], "id")), i);
    const auto where = [&](const std::map<QString, Place>& places, const QString& ident) -> std::optional<std::pair<size_t, Place>> {
        const auto found = places.find(ident);
        if (found == places.end()) return std::nullopt;
        const auto block = index.find(to_std(found->second.block));
        if (block == index.end()) return std::nullopt;
        return std::pair{block->second, found->second};
    };
    if (!project_.notes.is_array()) project_.notes = Json::array();
    const std::string moment = to_std(now());
    for (const XmlElement& comment : comments_->children) {
        if (comment.name != QLatin1String("comment")) continue;
        const QString ident = comment.attribute(u"id");
        QStringList paragraphs;
        std::vector<const XmlElement*> found;
        comment.find_all(u"p", found);
        for (const XmlElement* paragraph : found) paragraphs << visible_text(*paragraph);
        QString text = paragraphs.join(QLatin1Char('\n')).trimmed();
        if (text.isEmpty()) text = QStringLiteral("(Empty Word comment)");
        QString author = comment.attribute(u"author").simplified();
        if (author.isEmpty()) author = comment.attribute(u"initials").simplified();

        // A range from its start to its end; a comment marked only by its reference is a point.
        std::optional<std::pair<size_t, Place>> start = where(comment_starts_, ident);
        if (!start) start = where(comment_references_, ident);
        const std::optional<std::pair<size_t, Place>> end = where(comment_ends_, ident);
        Json anchor = Json::object();
        if (start) {
            const Place& first = start->second;
            anchor = {{"blockId", to_std(first.block)}, {"offset", first.offset}, {"affinity", "after"}};
            // An end at or before the start makes no range, and the anchor stays a point. Offsets
            // are compared just within one block: block 3 offset 8 to block 4 offset 2 is a range,
            // block 3 offset 8 to block 3 offset 8 is not.
            if (end && (end->first > start->first || (end->first == start->first && end->second.offset > first.offset))) {
                anchor["endBlockId"] = to_std(end->second.block);
                anchor["endOffset"] = end->second.offset;
                anchor["affinity"] = "selection";
            }
        }
        Json note = {{"id", to_std(uid())}, {"text", to_std(text)},  {"created", moment},
                     {"modified", moment},  {"anchor", anchor},      {"source", "word_comment"},
                     {"author", to_std(author)}, {"date", to_std(comment.attribute(u"date"))}};
        // A comment whose place is unknown is kept all the same, with an empty anchor.
        if (!start) note["orphaned"] = true;
        project_.notes.push_back(std::move(note));
        ++comment_count_;
    }
}

}  // namespace evrelle::word
