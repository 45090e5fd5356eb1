#include "word/xml_read.h"

#include "common/error.h"
#include "model/storage/archive_preflight.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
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

bool XmlElement::contains_any(std::initializer_list<QStringView> locals) const {
    for (const XmlElement& element : children) {
        for (QStringView local : locals)
            if (element.name == local) return true;
        if (element.contains_any(locals)) return true;
    }
    return false;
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

private:
    std::deque<QString> owned_;
    std::unordered_map<std::u16string_view, QString> names_;
};

}  // namespace

XmlElement parse_part(const QByteArray& data) {
    if (quint64(data.size()) > model::MAX_XML_ENTRY_BYTES) throw Error(model::XML_TOO_LARGE_MESSAGE);
    QXmlStreamReader reader(data);
    Names names;
    XmlElement root;
    std::vector<XmlElement*> open{&root};
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            throw Error(model::XML_DECLARATIONS_MESSAGE);
        case QXmlStreamReader::StartElement: {
            if (int(open.size()) > MAX_XML_DEPTH) throw Error("The document nests too deeply.");
            XmlElement& element = open.back()->children.emplace_back();
            element.name = names(reader.name());
            const QXmlStreamAttributes attributes = reader.attributes();
            element.attributes.reserve(size_t(attributes.size()));
            for (const QXmlStreamAttribute& attribute : attributes)
                element.attributes.emplace_back(names(attribute.name()), attribute.value().toString());
            open.push_back(&element);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (open.size() > 1) open.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        if (reader.error() == QXmlStreamReader::CustomError) throw Error(reader.errorString());
        throw Error("The Word document is damaged.");
    }
    if (root.children.size() != 1) throw Error("The Word document is damaged.");
    XmlElement part = std::move(root.children.front());
    return part;
}

}  // namespace evrelle::word
