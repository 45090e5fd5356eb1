/*
 * Finishes the links of a written PDF by editing its bytes. link_places works on the book: it
 * counts linked pieces and records where internal targets stand. The other two work on the file's
 * bytes, place_picture_links first, because a picture's internal address becomes a plain URI
 * action there, which point_internal_links then turns into a go-to action. Each replacement is
 * padded with spaces to the length it replaces.
 */
#include "layout/pdf_links.h"

#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "model/mapping/picture_links.h"

#include <QTextBlock>
#include <QTextDocument>
#include <set>
#include <vector>

namespace evrelle::layout {

namespace {

// The page objects in page order, from the page tree's /Kids, as the toolkit writes it.
std::vector<QByteArray> page_objects(const QByteArray& pdf) {
    std::vector<QByteArray> pages;
    const qsizetype tree = pdf.indexOf("/Type /Pages");
    if (tree < 0) return pages;
    const qsizetype open = pdf.indexOf('[', pdf.indexOf("/Kids", tree));
    const qsizetype close = open < 0 ? -1 : pdf.indexOf(']', open);
    if (close < 0) return pages;
    const QList<QByteArray> words = pdf.mid(open + 1, close - open - 1).simplified().split(' ');
    // Each kid is three words: "5 0 R 9 0 R" gives "5 0" and "9 0", and point_internal_links puts
    // the R back.
    for (qsizetype i = 0; i + 2 < words.size(); i += 3)
        if (words[i + 2] == "R") pages.push_back(words[i] + ' ' + words[i + 1]);
    return pages;
}

}  // namespace

QString links_notice(const PdfLinks& links) {
    if (links.dropped == 0) return {};
    return QStringLiteral("%1 linked passages are plain text in the PDF: they go to a place no longer in the book or to "
                          "an address that is not a web or mail address.")
        .arg(links.dropped);
}

std::map<QByteArray, PdfPlace> link_places(BookLayout& book, PdfLinks& links) {
    const QTextDocument& document = book.document();
    std::map<QString, int> targets;  // block id -> pieces of text that link to it
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const bool picture = format.isImageFormat();
            const std::optional<QString> link = picture ? model::picture_link(format) : model::link_of(format);
            if (!link) continue;
            const bool carried = picture ? model::pdf_anchor(*link).has_value() : format.isAnchor();
            if (picture && carried) ++links.pictures;
            // An internal link is not counted as dropped yet, since its block may come later; the
            // ids that stay in `targets` after the second walk are.
            if (link->startsWith(QLatin1Char('#'))) {
                ++targets[link->mid(1)];
                ++links.internal;
            }
            else if (!carried) ++links.dropped;
        }
    std::map<QByteArray, PdfPlace> places;
    if (targets.empty()) return places;
    // PDF heights run up from the page's foot at 72 to the inch: a height of 1056 pixels is 792
    // points, and a block 96 pixels down gets 720.
    const double page_points = book.height() * 72 / 96;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString id = block.blockFormat().stringProperty(model::slot::BLOCK_ID);
        if (id.isEmpty() || !targets.count(id)) continue;
        const PagePoint at = book.anchor_page_position(block.position());
        // The key must match the address in the file byte for byte, as point_internal_links looks
        // it up exactly: "#" stays as it is, a space becomes %20.
        places.emplace((QLatin1Char('#') + id).toUtf8().toPercentEncoding("#-"),
                       PdfPlace{at.page, page_points - at.point.y() * 72 / 96});
        // The first block with an id is its place; a later one with the same id is passed over.
        targets.erase(id);
    }
    for (const auto& [id, pieces] : targets) links.dropped += pieces;
    return places;
}

int place_picture_links(QByteArray& pdf) {
    int placed = 0;
    static const QByteArray MARK = QByteArray("/URI (") + model::PICTURE_LINK_PREFIX;
    static const QByteArray RECT = "/Rect [";
    for (qsizetype at = pdf.indexOf(MARK); at >= 0; at = pdf.indexOf(MARK, at + 1)) {
        const qsizetype start = pdf.lastIndexOf(RECT, at);
        const qsizetype close = pdf.indexOf(')', at);
        const qsizetype annotation = pdf.lastIndexOf("/Type /Annot", at);
        // A rectangle that starts before the nearest annotation belongs to another one, so this
        // mark is left alone.
        if (start < 0 || close < 0 || start < annotation) continue;
        // The writer's rectangle starts at the mark's baseline: the picture's foot.
        const QList<QByteArray> corners = pdf.mid(start + RECT.size(), pdf.indexOf(']', start) - start - RECT.size())
                                              .simplified()
                                              .split(' ');
        const QByteArray held = pdf.mid(at + MARK.size(), close - at - MARK.size());
        // The mark holds "120,80:" and then the address. The first colon ends the sizes; later
        // ones belong to the address.
        const qsizetype comma = held.indexOf(','), colon = held.indexOf(':');
        if (corners.size() != 4 || comma < 0 || colon < comma) continue;
        bool ok[4] = {};
        const double left = corners[0].toDouble(&ok[0]), foot = corners[1].toDouble(&ok[1]);
        const double width = held.left(comma).toDouble(&ok[2]), height = held.mid(comma + 1, colon - comma - 1).toDouble(&ok[3]);
        if (!(ok[0] && ok[1] && ok[2] && ok[3])) continue;
        const auto number = [](double value) { return QByteArray::number(value, 'f', 2); };
        // With a corner at 72 500 and sizes 120,80 the rectangle becomes 72.00 500.00 192.00
        // 580.00. The action's line breaks must match ACTION in point_internal_links, or a
        // picture's internal address would not be found there.
        const QByteArray rewritten = RECT + number(left) + ' ' + number(foot) + ' ' + number(left + width) + ' ' +
                                     number(foot + height) + "]\n/Border [0 0 0]\n/A <<\n/Type /Action\n/S /URI\n/URI (" +
                                     held.mid(colon + 1) + ')';
        const qsizetype length = close + 1 - start;
        if (rewritten.size() > length) continue;
        pdf.replace(start, length, rewritten.leftJustified(length, ' '));
        ++placed;
    }
    return placed;
}

int point_internal_links(QByteArray& pdf, const std::map<QByteArray, PdfPlace>& places) {
    int pointed = 0;
    static const QByteArray ACTION = "/Type /Action\n/S /URI\n/URI (";
    const std::vector<QByteArray> pages = page_objects(pdf);
    for (qsizetype at = pdf.indexOf(ACTION); at >= 0; at = pdf.indexOf(ACTION, at + 1)) {
        const qsizetype start = at + ACTION.size();
        const qsizetype end = pdf.indexOf(')', start);
        if (end < 0) break;
        const QByteArray address = pdf.mid(start, end - start);
        if (!address.startsWith('#')) continue;
        const auto place = places.find(address);
        QByteArray action;
        if (place != places.end() && place->second.page < int(pages.size())) {
            action = "/S /GoTo /D [" + pages[size_t(place->second.page)] + " R /XYZ null " +
                     QByteArray::number(place->second.top, 'f', 2) + " null]";
        }
        const qsizetype length = end + 1 - at;
        // Whether the go-to action fits depends on the address: with page "5 0" and top "720.00"
        // it takes 41 bytes, and the old action takes 29 plus the address, so the address needs at
        // least 12.
        if (action.isEmpty() || action.size() > length) {
            // Nowhere to go: the annotation stays, with no address.
            action = "/Type /Action\n/S /URI\n/URI ()";
        } else {
            ++pointed;
        }
        pdf.replace(at, length, action.leftJustified(length, ' '));
    }
    return pointed;
}

}  // namespace evrelle::layout
