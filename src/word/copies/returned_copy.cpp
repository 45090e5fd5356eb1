/*
 * Turns a DOCX archive into the paragraphs, identity and comments of a ReturnedCopy, and renders
 * that as JSON. Control runs one way: the archive is opened, Package checks it as a whole, and
 * read_package then takes out the parts it needs, each parsed by a Stream of its own. The body
 * goes first, because place looks up a comment's marks in the finished paragraph list. The parsing
 * functions share Stream's depth count, 1 for a part's root element, to tell where an element
 * ends. Bad input is refused by throwing Error, while a comment whose marks do not pair up is kept
 * without a position.
 */
#include "word/copies/returned_copy.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/storage/zip.h"
#include "common/text.h"
#include "model/record/entry_names.h"
#include "model/storage/archive_preflight.h"
#include "word/copies/identity.h"
#include "word/copies/xml_names.h"
#include "word/xml_read.h"

#include <QDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <functional>
#include <unordered_map>

namespace evrelle::editing_copies {

namespace {


[[noreturn]] void unreadable() { throw Error(UNREADABLE_DOCX); }
[[noreturn]] void ambiguous() { throw Error("This DOCX has ambiguous or external review data."); }

// A streaming pass over one part that refuses malformed XML and nesting past the bound.
class Stream {
public:
    explicit Stream(const QByteArray& bytes) : in_(bytes) {}

    // The depth is updated before the token is returned, so a start element is seen at its own
    // depth and an end element at its parent's. An element a holding one element b gives 1, 2, 1,
    // 0. The error test comes first, so no caller acts on a token from malformed XML.
    QXmlStreamReader::TokenType next() {
        const auto token = in_.readNext();
        if (in_.hasError()) unreadable();
        if (token == QXmlStreamReader::StartElement && ++depth_ > word::MAX_XML_DEPTH) unreadable();
        if (token == QXmlStreamReader::EndElement) --depth_;
        return token;
    }
    bool at_end() const { return in_.atEnd(); }
    int depth() const { return depth_; }
    QXmlStreamReader& reader() { return in_; }
    QString attribute(const QString& ns, const char* name) const {
        return in_.attributes().value(ns, QLatin1StringView(name)).toString();
    }
    bool has_attribute(const QString& ns, const char* name) const {
        return in_.attributes().hasAttribute(ns, QLatin1StringView(name));
    }
    bool is(const char* name) const { return in_.name() == QLatin1StringView(name); }
    bool is_w(const char* name) const { return is(name) && in_.namespaceUri() == W_NS; }

    // Reads to the end of the element just started; `echo` receives every token.
    template <class Visit>
    void each_within(Visit&& visit) {
        // The element's start token must still be current, as `floor` is that element's own depth.
        // Its end token brings the depth to floor - 1 and is not passed to the visitor, so a
        // caller that echoes has to write the end itself. The visitor may consume a whole child
        // with a nested call: the depth is then still at `floor` or deeper, and this loop goes on
        // after the child.
        const int floor = depth_;
        while (true) {
            const auto token = next();
            if (token == QXmlStreamReader::EndElement && depth_ < floor) return;
            if (token == QXmlStreamReader::EndDocument || at_end()) unreadable();
            visit(token);
        }
    }

private:
    QXmlStreamReader in_;
    int depth_ = 0;
};

// Marks whose comments are unsafe inside `del`, `moveFrom`, text boxes and drawings.
bool is_comment_mark(const Stream& stream) {
    return stream.is("commentRangeStart") || stream.is("commentRangeEnd") || stream.is("commentReference");
}

// One paragraph, read depth first; `echo` sees every token of it (a comment's id digest).
ReturnedParagraph read_paragraph(Stream& stream, QXmlStreamWriter* echo = nullptr) {
    ReturnedParagraph paragraph;
    // Kept in code points beside the text, so a mark's offset needs no recount. For A, U+1F600, B
    // the length is 3, while the QString holds 4 units.
    qsizetype length = 0;
    std::vector<QString> candidates;
    int hidden_floor = 0;  // depth of the unread element being passed over, 0 when reading
    int text_depth = 0;    // depth of the open `t`, 0 when none
    auto append = [&](const QString& text) {
        paragraph.text += text;
        length += code_point_count(text);
    };
    // The caller has already read the paragraph's start token, so it is echoed before the loop.
    // The end element written after the loop balances it.
    if (echo) echo->writeCurrentToken(stream.reader());
    stream.each_within([&](QXmlStreamReader::TokenType token) {
        if (echo) echo->writeCurrentToken(stream.reader());
        if (token == QXmlStreamReader::EndElement) {
            // An end is seen at the parent's depth, so the depth falls below the floor only when
            // the hidden element itself closes. With a drawing at depth 5, the ends of its
            // children are seen at 5 or deeper and its own at 4.
            if (stream.depth() < hidden_floor) hidden_floor = 0;
            if (stream.depth() < text_depth) text_depth = 0;
            return;
        }
        if (token == QXmlStreamReader::Characters) {
            // Only characters directly inside an open `t` count, which keeps white space between
            // elements and field instructions out of the text.
            if (!hidden_floor && text_depth && stream.depth() == text_depth) append(stream.reader().text().toString());
            return;
        }
        if (token != QXmlStreamReader::StartElement) return;
        const QString id = stream.attribute(W_NS, "id");
        if (hidden_floor) {
            // Hidden content adds nothing to the text, so a mark inside it has no offset. Noting
            // the id makes place leave that comment without a position.
            if (is_comment_mark(stream) && stream.has_attribute(W_NS, "id")) paragraph.unsafe.insert(id);
            return;
        }
        // Deleted and moved-away text is passed over. Inserted text needs no case here, as its
        // runs are read like any others.
        if (stream.is("del") || stream.is("moveFrom") || stream.is("txbxContent")) {
            hidden_floor = stream.depth();
        } else if (stream.is("drawing") || stream.is("pict")) {
            // One U+FFFC stands for the whole object, so a drawing moves later offsets by 1
            // whatever it holds. It has to match what block_text writes for an image or text box.
            append(QString(QChar(0xFFFC)));
            hidden_floor = stream.depth();
        } else if (stream.is("bookmarkStart")) {
            const QString name = stream.attribute(W_NS, "name");
            if (name.startsWith(QLatin1String("Evrelle_"))) {
                // Drops the 8 characters of the prefix, then hyphens and braces, so a plain
                // 32-digit UUID and a hyphenated one of 36 characters both come down to 32 digits.
                QString digits = name.mid(8);
                digits.remove(QLatin1Char('-')).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
                if (digits.size() == 32)
                    if (auto canonical = normalized_uuid(digits)) candidates.push_back(*canonical);
            }
        } else if (is_comment_mark(stream)) {
            if (!stream.has_attribute(W_NS, "id")) return;
            auto& marks = stream.is("commentRangeStart") ? paragraph.starts
                          : stream.is("commentRangeEnd") ? paragraph.ends
                                                         : paragraph.references;
            // A second mark of the same kind and id in this paragraph overwrites the first, so
            // place sees at most one offset per kind and paragraph.
            marks[id] = length;
        } else if (stream.is("t")) {
            text_depth = stream.depth();
        } else if (stream.is("tab")) {
            append(QStringLiteral("\t"));
        } else if (stream.is("br") || stream.is("cr")) {
            append(QStringLiteral("\n"));
        } else if (stream.is("softHyphen")) {
            append(QString(QChar(0x00AD)));
        }
    });
    if (echo) echo->writeEndElement();
    // Two block bookmarks in one paragraph, even equal ones, leave `block_id` empty, as nothing
    // here tells which to prefer.
    if (candidates.size() == 1) paragraph.block_id = candidates.front();
    return paragraph;
}

// Owns the archive and an index by name of the entries validate_archive returned. Once one is
// built the archive has passed as a whole, and read_xml adds the checks for a single part.
class Package {
public:
    explicit Package(zip::Archive archive) : archive_(std::move(archive)) {
        try {
            for (zip::Entry& entry : model::validate_archive(archive_, true, MAX_DOCX_ENTRIES))
                entries_.emplace(entry.name, std::move(entry));
        } catch (const Error& error) {
            // Errors are told apart by their message. These six reach the user unchanged and any
            // other becomes the general unreadable message, so a new message from validate_archive
            // has to be listed here to be seen.
            static const QString passed[] = {model::LIMITS_MESSAGE, model::DUPLICATE_COMPONENTS_MESSAGE,
                                             model::LINKED_OR_ENCRYPTED_MESSAGE, model::XML_TOO_LARGE_MESSAGE,
                                             model::XML_DECLARATIONS_MESSAGE, model::UNSAFE_PATH_MESSAGE};
            if (std::find(std::begin(passed), std::end(passed), error.message()) != std::end(passed)) throw;
            unreadable();
        }
    }

    bool contains(const std::string& name) const { return entries_.count(name) != 0; }

    // The bytes of a part, checked as outside XML whatever its name.
    std::optional<QByteArray> read_xml(const std::string& name, bool optional) const {
        const auto found = entries_.find(name);
        if (found == entries_.end()) {
            if (optional) return std::nullopt;
            throw Error("This DOCX is missing a required document component.");
        }
        // Tested on the size held in the entry, before the bytes are brought into memory.
        if (found->second.size > model::MAX_XML_ENTRY_BYTES) throw Error("This DOCX component is too large to read safely.");
        QByteArray bytes;
        try {
            bytes = archive_.read(found->second);
        } catch (const Error&) {
            unreadable();
        }
        // Works on the raw bytes, so a part with such declarations is refused before a Stream
        // parses it.
        if (model::declares_dtd(bytes)) throw Error("This DOCX contains unsupported XML declarations.");
        return bytes;
    }

    // The part the relationships `relpath` name for `kind`, resolved inside the archive.
    std::optional<std::string> related(const std::string& relpath, const QString& base, const char* kind,
                                       const std::string& fallback) const {
        // The fallback stands when the relationships part is absent or names nothing of this kind.
        // Whichever name results, the answer is nullopt unless the archive holds it.
        std::optional<std::string> target = fallback;
        if (const auto bytes = read_xml(relpath, true)) {
            // Comparing only the end of the Type accepts the kind under different namespace
            // prefixes. The slash keeps the word whole: "/comments" does not match a type ending
            // in "/commentsExtended".
            const QString suffix = QStringLiteral("/") + QLatin1StringView(kind);
            std::vector<std::pair<QString, QString>> found;  // target, mode
            Stream stream(*bytes);
            while (!stream.at_end()) {
                if (stream.next() != QXmlStreamReader::StartElement || stream.depth() != 2) continue;
                if (!stream.attribute({}, "Type").endsWith(suffix)) continue;
                found.emplace_back(stream.attribute({}, "Target"), stream.attribute({}, "TargetMode"));
            }
            if (found.size() > 1) ambiguous();
            if (found.size() == 1) {
                const auto& [raw, mode] = found.front();
                if (mode == QLatin1String("External")) ambiguous();
                // A leading slash means the archive root; otherwise the target is relative to
                // `base`. With base "word", both "comments.xml" and "/word/comments.xml" give
                // "word/comments.xml", while "../../x.xml" cleans to "../x.xml" and is refused
                // below because it leaves the archive.
                const QString joined = raw.startsWith(QLatin1Char('/')) ? raw.mid(1)
                                       : base.isEmpty()                 ? raw
                                                                        : base + QLatin1Char('/') + raw;
                const QString path = QDir::cleanPath(joined);
                if (raw.contains(QLatin1Char('\\')) || path.startsWith(QLatin1String("../")) || path == QLatin1String("..") ||
                    path.contains(QLatin1Char('\\')))
                    throw Error("This DOCX contains an invalid review component path.");
                target = to_std(path);
            }
        }
        if (!contains(*target)) return std::nullopt;
        return target;
    }

private:
    zip::Archive archive_;
    std::unordered_map<std::string, zip::Entry> entries_;
};

// Paragraphs are listed in document order at whatever depth they stand, so those in table cells
// are included. read_paragraph consumes each one whole, so a paragraph nested in another gets no
// entry of its own. The index in this list is the first half of a Position, so dropping or
// reordering entries would misplace comments.
std::vector<ReturnedParagraph> read_body(const QByteArray& bytes) {
    Stream stream(bytes);
    std::vector<ReturnedParagraph> paragraphs;
    bool body = false;
    while (!stream.at_end()) {
        if (stream.next() != QXmlStreamReader::StartElement) continue;
        if (stream.depth() != 2 || !stream.is_w("body")) continue;
        body = true;
        int hidden_floor = 0;
        stream.each_within([&](QXmlStreamReader::TokenType token) {
            if (token == QXmlStreamReader::EndElement && stream.depth() < hidden_floor) hidden_floor = 0;
            if (token != QXmlStreamReader::StartElement || hidden_floor) return;
            if (stream.is_w("p")) paragraphs.push_back(read_paragraph(stream));
            else if (stream.is_w("del") || stream.is_w("moveFrom") || stream.is_w("txbxContent")) hidden_floor = stream.depth();
        });
    }
    // An empty body gives an empty list; only a document without a body is refused.
    if (!body) throw Error("This file has no Word document body.");
    return paragraphs;
}

// An absent property gives nullopt, which sends verify to its comparison by text. A property that
// is present but repeated or damaged throws instead, so it does not slip into that comparison.
std::optional<Json> read_identity(const QByteArray& bytes) {
    Stream stream(bytes);
    std::vector<QString> values;
    while (!stream.at_end()) {
        if (stream.next() != QXmlStreamReader::StartElement || stream.depth() != 2) continue;
        if (stream.attribute({}, "name") != QLatin1String(PROPERTY_NAME)) continue;
        QString text;
        // Characters are gathered at any depth, since a custom property keeps its value in a typed
        // child element.
        stream.each_within([&](QXmlStreamReader::TokenType token) {
            if (token == QXmlStreamReader::Characters) text += stream.reader().text();
        });
        values.push_back(text);
    }
    if (values.empty()) return std::nullopt;
    if (values.size() > 1) throw Error("This file contains conflicting Evrelle identification.");
    const std::optional<Json> identity = parse_json(values.front().toUtf8());
    if (!identity) unreadable();
    if (!identity->is_object()) throw Error("The Evrelle identification is damaged.");
    return identity;
}

// An entry with a `paraIdParent` is a reply, and its `paraId` names a paragraph of that reply,
// which read_comment looks for. Without the part the set is empty and replies cannot be told from
// other comments.
std::set<QString> reply_paragraphs(const std::optional<QByteArray>& bytes) {
    std::set<QString> replies;
    if (!bytes) return replies;
    Stream stream(*bytes);
    while (!stream.at_end()) {
        if (stream.next() != QXmlStreamReader::StartElement || stream.depth() != 2) continue;
        if (stream.has_attribute(W15_NS, "paraIdParent")) replies.insert(stream.attribute(W15_NS, "paraId"));
    }
    return replies;
}

// Carries the reply flag out of read_comment, as ReturnedComment has no field for it and
// read_package drops replies.
struct ReadComment {
    ReturnedComment comment;
    bool reply = false;
};

ReadComment read_comment(Stream& stream, const std::set<QString>& replies) {
    ReadComment read;
    ReturnedComment& comment = read.comment;
    // The attributes belong to the current token, so all of them are read before each_within moves
    // the stream on.
    const bool has_id = stream.has_attribute(W_NS, "id");
    comment.id = stream.attribute(W_NS, "id");
    const QString author = stream.attribute(W_NS, "author");
    comment.initials = stream.attribute(W_NS, "initials");
    comment.reviewer = !author.isEmpty() ? author : !comment.initials.isEmpty() ? comment.initials : QStringLiteral("Reviewer");
    if (stream.has_attribute(W_NS, "date")) comment.timestamp = stream.attribute(W_NS, "date");

    // Rebuilds the element as XML for the digest that stands in for a missing id. The comment's
    // own start and end are written outside the loop because each_within passes on neither.
    QByteArray serialised;
    QXmlStreamWriter echo(&serialised);
    echo.writeStartDocument(QStringLiteral("1.0"));
    echo.writeCurrentToken(stream.reader());
    const int depth = stream.depth();
    QStringList texts;
    stream.each_within([&](QXmlStreamReader::TokenType token) {
        if (token == QXmlStreamReader::StartElement && stream.is_w("p")) {
            // The `paraId` has to be read before read_paragraph moves past this token. Only
            // paragraphs directly inside the comment can mark it as a reply.
            if (stream.depth() == depth + 1 && replies.count(stream.attribute(W14_NS, "paraId"))) read.reply = true;
            // read_paragraph echoes the start, content and end of the paragraph itself, so
            // returning right after it keeps the token from being written twice.
            texts.append(read_paragraph(stream, &echo).text);
            return;
        }
        echo.writeCurrentToken(stream.reader());
    });
    echo.writeEndElement();
    echo.writeEndDocument();
    // The digest covers attributes and content, so the same comment gets the same id each time the
    // file is read. Two comments without ids and with identical XML share one, and read_package
    // refuses the second as a repeat.
    if (!has_id) comment.id = QStringLiteral("missing-") + QString::fromLatin1(sha256_hex(serialised));
    comment.text = texts.join(QLatin1Char('\n'));
    if (comment.text.isEmpty()) comment.text = QStringLiteral("(Empty editor comment)");
    return read;
}

// Searches all paragraphs for the comment's id and sets both ends or neither. An unplaced comment
// still goes into the copy with its text.
void place(ReturnedComment& comment, const std::vector<ReturnedParagraph>& paragraphs) {
    std::vector<Position> starts, ends, references;
    bool unsafe = false;
    for (qsizetype i = 0; i < qsizetype(paragraphs.size()); ++i) {
        const ReturnedParagraph& paragraph = paragraphs[size_t(i)];
        if (auto it = paragraph.starts.find(comment.id); it != paragraph.starts.end()) starts.emplace_back(i, it->second);
        if (auto it = paragraph.ends.find(comment.id); it != paragraph.ends.end()) ends.emplace_back(i, it->second);
        if (auto it = paragraph.references.find(comment.id); it != paragraph.references.end())
            references.emplace_back(i, it->second);
        unsafe = unsafe || paragraph.unsafe.count(comment.id);
    }
    std::optional<Position> start, end;
    // With no start, a single reference stands in for it, and with no end either the range shrinks
    // to a point: one reference at offset 12 of paragraph 3 gives (3, 12) for both. A start
    // without an end, or starts in two paragraphs, leaves the comment unplaced.
    if (starts.size() == 1) start = starts.front();
    else if (starts.empty() && references.size() == 1) start = references.front();
    if (ends.size() == 1) end = ends.front();
    else if (starts.empty() && ends.empty()) end = start;
    // Positions compare by paragraph first and then by offset, so (2, 9) comes before (3, 0). An
    // end equal to the start is accepted.
    if (!start || !end || *end < *start || unsafe) return;
    comment.start = start;
    comment.end = end;
}

ReturnedCopy read_package(const Package& package) {
    ReturnedCopy copy;
    // A required part that is missing throws inside read_xml, so the result can be dereferenced
    // without a test.
    copy.paragraphs = read_body(*package.read_xml("word/document.xml", false));
    if (const auto name = package.related("_rels/.rels", {}, "custom-properties", "docProps/custom.xml"))
        if (const auto bytes = package.read_xml(*name, true)) copy.metadata = read_identity(*bytes);
    const auto comments_name = package.related("word/_rels/document.xml.rels", QStringLiteral("word"), "comments", "word/comments.xml");
    std::set<QString> replies;
    try {
        replies = reply_paragraphs(package.read_xml("word/commentsExtended.xml", true));
    } catch (const Error&) {
        replies.clear();  // without the threads, replies read as comments
    }
    if (!comments_name) return copy;
    const auto bytes = package.read_xml(*comments_name, true);
    if (!bytes) return copy;
    std::set<QString> seen;
    Stream stream(*bytes);
    while (!stream.at_end()) {
        if (stream.next() != QXmlStreamReader::StartElement || stream.depth() != 2 || !stream.is_w("comment")) continue;
        ReadComment read = read_comment(stream, replies);
        // Replies leave before the repeat test and place, so they neither claim an id nor get a
        // position.
        if (read.reply) continue;
        if (!seen.insert(read.comment.id).second)
            throw Error("This DOCX repeats a comment identifier. Ask the reviewer to save a fresh copy.");
        place(read.comment, copy.paragraphs);
        copy.comments.push_back(std::move(read.comment));
    }
    return copy;
}

// Takes the opening step as a callable so that files and memory share one translation of failures.
// Package is built outside it, which preserves the specific messages its constructor lets through.
zip::Archive opened(const std::function<zip::Archive()>& open) {
    try {
        return open();
    } catch (const std::exception&) {
        unreadable();
    }
}

// The map iterates in id order and OrderedJson keeps insertion order, so the keys come out sorted,
// not in the order the marks stand in the text.
OrderedJson marks(const std::map<QString, qsizetype>& map) {
    OrderedJson result = OrderedJson::object();
    for (const auto& [id, offset] : map) result[to_std(id)] = offset;
    return result;
}

OrderedJson position(const std::optional<Position>& at) {
    if (!at) return nullptr;
    return OrderedJson::array({at->first, at->second});
}

}  // namespace

ReturnedCopy read_docx(const QString& filename) {
    return read_package(Package(opened([&] { return zip::Archive::open_file(filename); })));
}

ReturnedCopy read_docx_bytes(const QByteArray& data) {
    return read_package(Package(opened([&] { return zip::Archive::open_memory(data); })));
}

// Each item gets its full set of keys, with null for an absent value, so a consumer need not test
// for missing ones. The order of the assignments is the order of the output.
OrderedJson to_json(const ReturnedCopy& copy) {
    OrderedJson result = OrderedJson::object();
    result["metadata"] = copy.metadata ? to_ordered(*copy.metadata) : OrderedJson(nullptr);
    OrderedJson paragraphs = OrderedJson::array();
    for (const ReturnedParagraph& paragraph : copy.paragraphs) {
        OrderedJson item = OrderedJson::object();
        item["text"] = to_std(paragraph.text);
        item["blockId"] = paragraph.block_id ? OrderedJson(to_std(*paragraph.block_id)) : OrderedJson(nullptr);
        item["starts"] = marks(paragraph.starts);
        item["ends"] = marks(paragraph.ends);
        item["references"] = marks(paragraph.references);
        OrderedJson unsafe = OrderedJson::array();
        for (const QString& id : paragraph.unsafe) unsafe.push_back(to_std(id));
        item["unsafe"] = std::move(unsafe);
        paragraphs.push_back(std::move(item));
    }
    result["paragraphs"] = std::move(paragraphs);
    OrderedJson comments = OrderedJson::array();
    for (const ReturnedComment& comment : copy.comments) {
        OrderedJson item = OrderedJson::object();
        item["id"] = to_std(comment.id);
        item["text"] = to_std(comment.text);
        item["reviewer"] = to_std(comment.reviewer);
        item["initials"] = to_std(comment.initials);
        item["timestamp"] = comment.timestamp ? OrderedJson(to_std(*comment.timestamp)) : OrderedJson(nullptr);
        item["start"] = position(comment.start);
        item["end"] = position(comment.end);
        comments.push_back(std::move(item));
    }
    result["comments"] = std::move(comments);
    return result;
}

}  // namespace evrelle::editing_copies
