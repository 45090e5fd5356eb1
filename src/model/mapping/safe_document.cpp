/*
 * Filters HTML as text, with regular expressions and no parser. One pass walks the image tags and
 * asks keep about the source of each; the joined result then goes through four replacements for
 * link elements, import rules, background attributes and CSS url values. The shorter overload
 * supplies a keep that accepts only the manuscript's own prefix.
 */
#include "model/mapping/safe_document.h"

#include <QRegularExpression>

namespace evrelle::model {

namespace {
constexpr QLatin1String OWN_PICTURE_PREFIX("evrelle-image://");
}  // namespace

QString strip_external_images(const QString& html) {
    return strip_external_images(html, [](const QString& source) { return source.trimmed().startsWith(OWN_PICTURE_PREFIX); });
}

QString strip_external_images(const QString& html, const std::function<bool(const QString& source)>& keep) {
    constexpr auto insensitive = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression image_tag(QStringLiteral(R"re(<img\b[^>]*>)re"), insensitive);
    // One group per way of quoting: double, single or none.
    static const QRegularExpression source(QStringLiteral(R"re(\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
                                           insensitive);
    static const QRegularExpression background(
        QStringLiteral(R"re(\bbackground\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))re"), insensitive);
    static const QRegularExpression css_url(QStringLiteral(R"re(url\s*\([^)]*\))re"), insensitive);
    static const QRegularExpression link_tag(QStringLiteral(R"re(<link\b[^>]*>)re"), insensitive);
    static const QRegularExpression import_rule(QStringLiteral(R"re(@import\b[^;<]*;?)re"), insensitive);

    QString result;
    result.reserve(html.size());
    qsizetype last = 0;
    for (auto it = image_tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch tag = it.next();
        // Copies the text since the previous tag. For a, a refused image and b, the a is copied
        // here, the tag skipped and b added after the loop, giving ab.
        result += QStringView(html).mid(last, tag.capturedStart() - last);
        last = tag.capturedEnd();
        const QRegularExpressionMatch src = source.match(tag.captured());
        QString value;
        // A group that took no part starts at -1, so just the matching form sets value; with no
        // src attribute keep receives an empty string.
        for (int group = 1; group <= 3 && src.hasMatch(); ++group)
            if (src.capturedStart(group) >= 0) value = src.captured(group);
        // An image the caller knows stays; every other image is left out with its source.
        if (keep(value)) result += tag.captured();
    }
    result += QStringView(html).mid(last);
    result.replace(link_tag, QString());
    result.replace(import_rule, QString());
    result.replace(background, QString());
    // The word none leaves the declaration complete: background-image: url(x.png) becomes
    // background-image: none.
    result.replace(css_url, QStringLiteral("none"));
    return result;
}

}  // namespace evrelle::model

#include "moc_safe_document.cpp"
