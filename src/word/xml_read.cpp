#include "word/xml_read.h"

#include "common/error.h"
#include "model/storage/archive_preflight.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace evrelle::word {

std::optional<double> number_text(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool six_hex_digits(const QString& text) {
    return text.size() == 6 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return std::isxdigit(static_cast<unsigned char>(c.toLatin1())) && c.unicode() < 128; });
}

QString XmlElement::attribute(QStringView local, const QString& fallback) const {
    for (const auto& [name, value] : attributes)
        if (name == local) return value;
    return fallback;
}

bool XmlElement::has_attribute(QStringView local) const {
    for (const auto& entry : attributes)
        if (entry.first == local) return true;
    return false;
}

const XmlElement* XmlElement::child(QStringView local) const {
    for (const XmlElement& element : children)
        if (element.name == local) return &element;
    return nullptr;
}

const XmlElement* XmlElement::find(QStringView local) const {
    for (const XmlElement& element : children) {
        if (element.name == local) return &element;
        if (const XmlElement* inner = element.find(local)) return inner;
    }
    return nullptr;
}

void XmlElement::find_all(QStringView local, std::vector<const XmlElement*>& found) const {
    for (const XmlElement& element : children) {
        if (element.name == local) found.push_back(&element);
        element.find_all(local, found);
    }
}

namespace {

// One shared copy of each element and attribute name of a part: a part repeats a few dozen names
// up to millions of times, and a copy per element would cost an allocation each.
class Names {
public:
    QString operator()(QStringView name) {
        const std::u16string_view key(name.utf16(), size_t(name.size()));
        if (const auto found = names_.find(key); found != names_.end()) return found->second;
        const QString& kept = owned_.emplace_back(name.toString());
        return names_.emplace(std::u16string_view(QStringView(kept).utf16(), size_t(kept.size())), kept).first->second;
    }
    const std::deque<QString>& all() const { return owned_; }

private:
    std::deque<QString> owned_;
    std::unordered_map<std::u16string_view, QString> names_;
};

// Elements made from the reader's events, nested in the order they open.
class Builder {
public:
    // Fills `element` from the start event and makes it the open one.
    void open(const QXmlStreamReader& reader, XmlElement& element) {
        element.name = names_(reader.name());
        const QXmlStreamAttributes attributes = reader.attributes();
        element.attributes.reserve(size_t(attributes.size()));
        for (const QXmlStreamAttribute& attribute : attributes)
            element.attributes.emplace_back(names_(attribute.name()), attribute.value().toString());
        open_.push_back(&element);
    }
    // A new child of the open element.
    XmlElement& child() { return open_.back()->children.emplace_back(); }
    void close() { open_.pop_back(); }
    void text(QStringView text) { open_.back()->text += text; }
    bool building() const { return !open_.empty(); }

private:
    Names names_;
    std::vector<XmlElement*> open_;
};

// Reads a whole part with the checks every part gets, handing each start, end and character event
// to `handler` with the number of elements open around it.
template <typename Handler>
void walk(const QByteArray& data, Handler& handler) {
    if (quint64(data.size()) > model::MAX_XML_ENTRY_BYTES) throw Error(model::XML_TOO_LARGE_MESSAGE);
    QXmlStreamReader reader(data);
    int depth = 0;
    int roots = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            throw Error(model::XML_DECLARATIONS_MESSAGE);
        case QXmlStreamReader::StartElement:
            if (depth >= MAX_XML_DEPTH) throw Error("The document nests too deeply.");
            roots += depth == 0;
            handler.start(reader, depth++);
            break;
        case QXmlStreamReader::EndElement:
            handler.end(--depth);
            break;
        case QXmlStreamReader::Characters:
            if (depth > 0) handler.characters(reader.text());
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        if (reader.error() == QXmlStreamReader::CustomError) throw Error(reader.errorString());
        throw Error("The Word document is damaged.");
    }
    if (roots != 1) throw Error("The Word document is damaged.");
}

struct WholeTree {
    Builder build;
    XmlElement root;
    void start(const QXmlStreamReader& reader, int depth) { build.open(reader, depth == 0 ? root : build.child()); }
    void end(int) { build.close(); }
    void characters(QStringView text) { build.text(text); }
};

// The elements named in `keep` inside a finished tree, outermost only, in document order.
void copy_kept(const XmlElement& element, std::initializer_list<QStringView> keep, std::vector<XmlElement>& kept) {
    if (std::find(keep.begin(), keep.end(), element.name) != keep.end()) {
        kept.push_back(element);
        return;
    }
    for (const XmlElement& child : element.children) copy_kept(child, keep, kept);
}

// Each child of the container built alone and handed on; of the rest, only the names and the kept
// elements stay.
struct Items {
    QStringView container;
    std::initializer_list<QStringView> keep;
    const std::function<void(const XmlElement&)>& visit;
    Names seen;
    Builder build;
    PartOutline outline;
    XmlElement item;
    bool in_item = false;
    bool inside = false;  // within the first container
    bool passed = false;  // the first container has ended

    void start(const QXmlStreamReader& reader, int depth) {
        if (depth > 0) seen(reader.name());
        if (build.building()) {
            build.open(reader, build.child());
        } else if (inside && depth == 2) {
            in_item = true;
            build.open(reader, item);
        } else if (depth > 0 && std::find(keep.begin(), keep.end(), reader.name()) != keep.end()) {
            build.open(reader, outline.kept.emplace_back());
        } else if (depth == 1 && !passed && reader.name() == container) {
            inside = true;
        }
    }
    void end(int depth) {
        if (build.building()) {
            build.close();
            if (build.building() || !in_item) return;
            in_item = false;
            copy_kept(item, keep, outline.kept);
            visit(item);
            item = XmlElement();
        } else if (inside && depth == 1) {
            inside = false;
            passed = true;
        }
    }
    void characters(QStringView text) {
        if (build.building()) build.text(text);
    }
};

}  // namespace

XmlElement parse_part(const QByteArray& data) {
    WholeTree tree;
    walk(data, tree);
    return std::move(tree.root);
}

PartOutline stream_part(const QByteArray& data, QStringView container, std::initializer_list<QStringView> keep,
                        const std::function<void(const XmlElement&)>& visit) {
    Items items{container, keep, visit, {}, {}, {}, {}};
    walk(data, items);
    items.outline.names.insert(items.seen.all().begin(), items.seen.all().end());
    return std::move(items.outline);
}

}  // namespace evrelle::word
