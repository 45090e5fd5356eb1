/*
 * Builds XML parts as trees in memory and streams each one out as a UTF-8 document. Callers grow a
 * tree through `add`, `insert_first`, `set` and `text` in whatever order suits them. Values pass
 * through `xml_safe` on the way in, so the writing step takes them as they are. Character data
 * shares the child list with elements, as nodes whose name is null, and the methods that list,
 * count or remove elements skip those nodes. `serialize` declares namespaces first, then
 * `TreeWriter` walks the tree recursively.
 */
#include "word/xml_tree.h"

#include <QXmlStreamWriter>
#include <array>
#include <cstring>

namespace evrelle::word {

namespace {

struct NamespaceName {
    const char* prefix;
    const char* uri;
};

// By `Ns`, in declaration order.
constexpr std::array<NamespaceName, 11> NAMESPACES{{
    {"", ""},
    {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"pic", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
    {"v", "urn:schemas-microsoft-com:vml"},
    {"w10", "urn:schemas-microsoft-com:office:word"},
    {"", "http://schemas.openxmlformats.org/package/2006/content-types"},
    {"", "http://schemas.openxmlformats.org/package/2006/relationships"},
    {"xml", "http://www.w3.org/XML/1998/namespace"},
}};

// The enumerator is the index into the table, so a new Ns needs a row at the same position:
// `types` has the value 8 and reads the content-types row.
QLatin1StringView uri(Ns ns) { return QLatin1StringView(NAMESPACES[size_t(ns)].uri); }

bool allowed(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

QString xml_safe(const QString& text) {
    const qsizetype size = text.size();
    const QChar* data = text.constData();
    // Nearly every text is clean: look before copying.
    qsizetype first = 0;
    // Stops at the first unit that needs a closer look, which need not be a bad one: a tab or a
    // valid surrogate pair ends the scan too, and the second loop then keeps it.
    for (; first < size; ++first) {
        const char16_t c = data[first].unicode();
        if (c >= 0x20 && c < 0xD800) continue;
        if (c < 0x20 || c >= 0xFFFE || QChar::isSurrogate(c)) break;
    }
    if (first == size) return text;
    QString clean;
    clean.reserve(size);
    clean.append(data, first);
    for (qsizetype i = first; i < size; ++i) {
        const char16_t c = data[i].unicode();
        // A character above U+FFFF is two units that must stay together: U+1F600 is D83D DE00, and
        // both are appended here. A lone half fails this test and the next, so it is dropped.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1].unicode())) {
            clean.append(data[i]);
            clean.append(data[++i]);
        } else if (!QChar::isSurrogate(c) && allowed(c)) {
            clean.append(data[i]);
        }
    }
    return clean;
}

// Each child is its own heap object, so growth of the vector moves pointers and not elements.
Element& Element::add(Ns ns, const char* name) {
    children_.push_back(std::make_unique<Element>(ns, name));
    return *children_.back();
}

Element& Element::insert_first(Ns ns, const char* name) {
    children_.insert(children_.begin(), std::make_unique<Element>(ns, name));
    return *children_.front();
}

// Text nodes are kept without asking `drop`, so it can count on a non-null name. A dropped child
// goes with its whole subtree, and pointers or references into it dangle afterwards.
void Element::remove_children(const std::function<bool(const Element&)>& drop) {
    std::erase_if(children_, [&](const auto& child) { return child->name_ && drop(*child); });
}

std::vector<const Element*> Element::elements() const {
    std::vector<const Element*> result;
    for (const auto& child : children_)
        if (child->name_) result.push_back(child.get());
    return result;
}

QString Element::attribute(Ns ns, const char* name) const {
    for (const Attribute& attribute : attributes_)
        if (attribute.ns == ns && std::strcmp(attribute.name, name) == 0) return attribute.value;
    return {};
}

// The name's pointer is stored, not its characters, so it must outlive the tree. Names are
// compared by content, so equal literals at different addresses still match.
Element& Element::set(Ns ns, const char* name, const QString& value) {
    for (Attribute& attribute : attributes_)
        if (attribute.ns == ns && std::strcmp(attribute.name, name) == 0) {
            attribute.value = xml_safe(value);
            return *this;
        }
    attributes_.push_back({ns, name, xml_safe(value)});
    return *this;
}

void Element::text(const QString& value) {
    auto node = std::make_unique<Element>(Ns::none, nullptr);
    node->text_ = xml_safe(value);
    children_.push_back(std::move(node));
}

bool Element::is(const char* name) const { return name_ && std::strcmp(name_, name) == 0; }

int Element::element_count() const {
    int count = 0;
    for (const auto& child : children_) count += child->name_ != nullptr;
    return count;
}

struct TreeWriter {
    QXmlStreamWriter& out;

    void write(const Element& element) {
        if (!element.name_) {
            out.writeCharacters(element.text_);
            return;
        }
        out.writeStartElement(uri(element.ns_), QLatin1StringView(element.name_));
        for (const Element::Attribute& attribute : element.attributes_) {
            // The xml prefix is bound by the XML standard itself and is not declared by
            // `serialize`, so it is spelled out here. Other namespaces go by URI, and the writer
            // finds the prefix declared on the root.
            if (attribute.ns == Ns::none)
                out.writeAttribute(QLatin1StringView(attribute.name), attribute.value);
            else if (attribute.ns == Ns::xml)
                out.writeAttribute(QLatin1StringView("xml:") + QLatin1StringView(attribute.name), attribute.value);
            else
                out.writeAttribute(uri(attribute.ns), QLatin1StringView(attribute.name), attribute.value);
        }
        for (const auto& child : element.children_) write(*child);
        out.writeEndElement();
    }
};

QByteArray Element::serialize() const {
    QByteArray bytes;
    QXmlStreamWriter out(&bytes);
    out.writeStartDocument(QStringLiteral("1.0"), true);
    // Declarations made before the first start element land on the root. The two package kinds use
    // a default namespace, so their elements are written without a prefix.
    if (ns_ == Ns::types || ns_ == Ns::relationships) {
        out.writeDefaultNamespace(uri(ns_));
    } else {
        for (Ns ns : {Ns::w, Ns::r, Ns::wp, Ns::a, Ns::pic, Ns::v, Ns::w10})
            out.writeNamespace(uri(ns), QLatin1StringView(NAMESPACES[size_t(ns)].prefix));
    }
    TreeWriter{out}.write(*this);
    out.writeEndDocument();
    return bytes;
}

}  // namespace evrelle::word
