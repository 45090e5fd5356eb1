#include "layout/pdf_links.h"

#include "layout/book_layout.h"
#include "model/mapping/document_format.h"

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
            const std::optional<QString> link = model::link_of(format);
            if (!link) continue;
            if (link->startsWith(QLatin1Char('#'))) {
                ++targets[link->mid(1)];
                ++links.internal;
            }
            else if (!format.isAnchor()) ++links.dropped;
        }
    std::map<QByteArray, PdfPlace> places;
    if (targets.empty()) return places;
    const double page_points = book.height() * 72 / 96;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString id = block.blockFormat().stringProperty(model::slot::BLOCK_ID);
        if (id.isEmpty() || !targets.count(id)) continue;
        const PagePoint at = book.anchor_page_position(block.position());
        places.emplace((QLatin1Char('#') + id).toUtf8().toPercentEncoding("#-"),
                       PdfPlace{at.page, page_points - at.point.y() * 72 / 96});
        targets.erase(id);
    }
    for (const auto& [id, pieces] : targets) links.dropped += pieces;
    return places;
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
