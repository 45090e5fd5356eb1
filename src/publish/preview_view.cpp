/*
 * Turns reading HTML into a page that a read-only browser shows with pictures from memory alone.
 * Image sources are rewritten to names private to the document before Qt parses the HTML; Qt then
 * asks for pictures through loadResource, while ornaments are already drawn and registered by that
 * time. Pictures must be handed over before the HTML that names them is resolved. Long pages go up
 * in two stages, and a counter of resolved pages lets the second stage drop out when a newer page
 * has come in between.
 */
#include "publish/preview_view.h"

#include "common/digest.h"
#include "common/images/pictures.h"
#include "model/mapping/safe_document.h"
#include "publish/engine/designer_preview.h"
#include "publishing/ornaments.h"

#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace evrelle::publish {

namespace {

// These prefixes mark names the document makes itself. The full names are the keys of pictures_ or
// of the resources added for ornaments.
const QString PICTURE_SCHEME = QStringLiteral("preview-picture:");
const QString ORNAMENT_SCHEME = QStringLiteral("preview-ornament:");

// The catalogue ornament whose artwork a file URL names, or an empty text.
QString ornament_of(const QString& source) {
    // The path has to equal a catalogue entry's own path, so a file URL to another place gives an
    // empty text and its image is dropped.
    const QUrl url(source);
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    for (const publishing::Ornament& ornament : publishing::ORNAMENTS) {
        const QString id = QString::fromLatin1(ornament.id);
        if (publishing::ornament_path(id) == path) return id;
    }
    return {};
}

// Reads up to four digits, quoted or not, and ignores a unit after them: a width of "240px" gives
// 240. An absent attribute gives 0, which the caller raises to 1.
int attribute(const QString& tag, const char* name) {
    const QRegularExpression pattern(QStringLiteral(R"re(\b%1\s*=\s*["']?(\d{1,4}))re").arg(QLatin1String(name)),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(tag);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace

// Equal bytes get equal names, so a picture used on several pages is kept once. try_emplace leaves
// an existing entry alone and with it the image already decoded.
QString PreviewDocument::picture_name(const QByteArray& png, QByteArray digest) {
    if (digest.isEmpty()) digest = sha256_hex(png);
    const QString name = PICTURE_SCHEME + QString::fromLatin1(digest);
    pictures_.try_emplace(name, Picture{png, std::nullopt});
    return name;
}

void PreviewDocument::set_pictures(const std::map<QString, QByteArray>& pictures) {
    static const QRegularExpression archive_entry(QStringLiteral("^assets/([0-9a-f]{64})\\.png$"));
    // Only the caller's names are forgotten here. pictures_ keeps its entries, so a later page
    // with the same bytes finds them again.
    given_.clear();
    for (const auto& [name, png] : pictures) {
        const QRegularExpressionMatch entry = archive_entry.match(name);
        given_[name] = picture_name(png, entry.hasMatch() ? entry.captured(1).toLatin1() : QByteArray());
    }
}

void PreviewDocument::show_html(const QString& html, const std::map<QString, QByteArray>& pictures) {
    set_pictures(pictures);
    show_html(html);
}

void PreviewDocument::show_html(const QString& html) { setHtml(resolved_html(html)); }

QString PreviewDocument::resolved_html(const QString& html) {
    ++shown_;
    static const QRegularExpression image_tag(QStringLiteral(R"re(<img\b[^>]*>)re"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression source(QStringLiteral(R"re(\bsrc\s*=\s*"([^"]*)")re"), QRegularExpression::CaseInsensitiveOption);
    QString resolved;
    resolved.reserve(html.size());
    qsizetype last = 0;
    for (auto it = image_tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch tag = it.next();
        resolved += QStringView(html).mid(last, tag.capturedStart() - last);
        // Moving past the tag before its source is examined means that each continue below drops
        // the whole tag from the result.
        last = tag.capturedEnd();
        QString text = tag.captured();
        const QRegularExpressionMatch src = source.match(text);
        if (!src.hasMatch()) continue;
        const QString value = src.captured(1);
        QString name;
        if (value.startsWith(QLatin1String(PNG_DATA_PREFIX))) {
            name = picture_name(QByteArray::fromBase64(value.mid(qsizetype(qstrlen(PNG_DATA_PREFIX))).toLatin1()));
        } else if (const auto given = given_.find(value); given != given_.end()) {
            name = given->second;
        } else if (const QString id = ornament_of(value); !id.isEmpty()) {
            // Drawn at the size the HTML gives it, so the picture is never scaled afterwards.
            const QSize size(std::clamp(attribute(text, "width"), 1, 1000), std::clamp(attribute(text, "height"), 1, 1000));
            name = ORNAMENT_SCHEME + id + QStringLiteral(":%1x%2").arg(size.width()).arg(size.height());
            // The size is part of the name, so one ornament at 240x40 and at 120x20 makes two
            // resources, and a size drawn earlier is found here.
            if (resource(QTextDocument::ImageResource, QUrl(name)).isNull()) {
                QImage image(size, QImage::Format_ARGB32_Premultiplied);
                // A new QImage has undefined pixels, so it is cleared before the artwork goes over
                // it.
                image.fill(Qt::transparent);
                QSvgRenderer renderer(*publishing::ornament_path(id));
                QPainter painter(&image);
                renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
                painter.end();
                addResource(QTextDocument::ImageResource, QUrl(name), image);
            }
        }
        if (name.isEmpty()) continue;
        text.replace(src.capturedStart(1), src.capturedLength(1), name);
        resolved += text;
    }
    resolved += QStringView(html).mid(last);
    return model::strip_external_images(resolved, [](const QString& value) {
        return value.startsWith(PICTURE_SCHEME) || value.startsWith(ORNAMENT_SCHEME);
    });
}

QVariant PreviewDocument::loadResource(int type, const QUrl& name) {
    // Only the pictures named before the HTML was read resolve; a picture is decoded when the
    // layout first needs it, and once.
    if (type != QTextDocument::ImageResource) return {};
    const auto found = pictures_.find(name.toString());
    if (found == pictures_.end()) return {};
    Picture& picture = found->second;
    if (!picture.image) {
        // Bytes that do not decode are stored as a null image. That still fills the optional, so a
        // broken picture is tried once and not at each layout.
        pictures::Decoded decoded = pictures::decode(picture.png);
        ++decoded_count_;
        picture.image = decoded.ok() ? std::move(decoded.image) : QImage();
    }
    return picture.image->isNull() ? QVariant() : QVariant(*picture.image);
}

QTextBrowser* preview_browser(QWidget* parent) {
    auto* browser = new QTextBrowser(parent);
    // The document is the browser's child and is deleted with it.
    auto* document = new PreviewDocument(browser);
    browser->setDocument(document);
    browser->setReadOnly(true);
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setLineWrapMode(QTextEdit::WidgetWidth);
    return browser;
}

// Null when the browser holds another kind of document. The functions below rely on a browser made
// by preview_browser.
PreviewDocument* preview_document(QTextBrowser* browser) { return dynamic_cast<PreviewDocument*>(browser->document()); }

namespace {

// Paragraphs shown beyond the last one in view before the whole page follows.
constexpr int SCREENFUL_MARGIN = 60;

// Where the body's first `paragraphs` paragraphs end, or -1 when it has no more than that.
qsizetype paragraphs_end(const QString& html, int paragraphs) {
    const QLatin1String close("</p>");
    // Without a body tag the result is -1 and the page is shown whole. For two paragraphs, a body
    // of three is cut just after the second closing tag, while a body of two gives -1, as nothing
    // would be left for the second stage.
    qsizetype at = html.indexOf(QLatin1String("<body"));
    for (int count = 0; at >= 0 && count < paragraphs; ++count) {
        at = html.indexOf(close, at);
        if (at >= 0) at += close.size();
    }
    return at >= 0 && html.indexOf(close, at) >= 0 ? at : -1;
}

}  // namespace

void show_page(QTextBrowser* browser, const QString& html, const std::map<QString, QByteArray>& pictures) {
    PreviewDocument* document = preview_document(browser);
    document->set_pictures(pictures);
    // The view's own setHtml leaves its cursor at the start without laying out the whole page.
    browser->setHtml(document->resolved_html(html));
}

void show_page_progressively(QTextBrowser* browser, const QString& html, const std::map<QString, QByteArray>& pictures) {
    PreviewDocument* document = preview_document(browser);
    QScrollBar* bar = browser->verticalScrollBar();
    // Read before the content is replaced, since a new page starts at the top.
    const int kept = bar->value();
    // Each paragraph of the HTML makes at least one block, so this many cover the view at least
    // as far down as the page shown now reaches.
    const int in_view = browser->cursorForPosition(QPoint(0, browser->viewport()->height())).blockNumber();
    // With block 40 at the lower edge of the view, the first stage holds 100 paragraphs.
    const qsizetype cut = paragraphs_end(html, in_view + SCREENFUL_MARGIN);
    if (cut < 0) {
        show_page(browser, html, pictures);
        bar->setValue(kept);
        return;
    }
    show_page(browser, html.left(cut) + QStringLiteral("</body></html>"), pictures);
    bar->setValue(kept);
    // Taken after the first stage, which raised the counter itself; a different value later means
    // another page was resolved.
    const int shown = document->shown();
    // The document is the timer's context object, so the call is dropped if the document is
    // destroyed first.
    QTimer::singleShot(0, document, [browser, document, html, pictures, shown] {
        if (document->shown() != shown) return;
        QScrollBar* scroll = browser->verticalScrollBar();
        // The author may have scrolled since the first stage, so the position is read afresh and
        // not taken from kept.
        const int now = scroll->value();
        show_page(browser, html, pictures);
        scroll->setValue(now);
    });
}

}  // namespace evrelle::publish
