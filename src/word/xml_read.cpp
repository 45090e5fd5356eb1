#include "word/xml_read.h"

#include "common/error.h"
#include "model/storage/archive_preflight.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cmath>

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

XmlElement parse_part(const QByteArray& data) {
    if (quint64(data.size()) > model::MAX_XML_ENTRY_BYTES) throw Error(model::XML_TOO_LARGE_MESSAGE);
    QXmlStreamReader reader(data);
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
            element.name = reader.name().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            element.attributes.reserve(size_t(attributes.size()));
            for (const QXmlStreamAttribute& attribute : attributes)
                element.attributes.emplace_back(attribute.name().toString(), attribute.value().toString());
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
