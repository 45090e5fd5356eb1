#pragma once

// Links in the PDFs the program writes. The toolkit's PDF writer makes a link annotation for
// every piece of text whose format is an anchor, but only as a web address: an internal link
// ("#" and a block id) is turned into a go-to action on its target's page afterwards, in place,
// so that no offset of the file changes.

#include <QByteArray>
#include <QString>
#include <map>

namespace evrelle::layout {

class BookLayout;

// Where an internal link goes: the zero-based page and the height from the page's foot, in points.
struct PdfPlace {
    int page = 0;
    double top = 0;
};

struct PdfLinks {
    int internal = 0;  // pieces of text that link to a place in the book
    int dropped = 0;  // pieces of linked text the PDF cannot carry: a place no longer in the book, an address of another kind
    int pictures = 0;  // linked pictures marked on their pages
};

// The sentence that names what the PDF could not carry; empty when it carried every link.
QString links_notice(const PdfLinks& links);

// The places of the blocks the document's internal links go to, by the anchor the writer copies
// into the file ("#" and the block id); links the PDF cannot carry are counted in `dropped`.
std::map<QByteArray, PdfPlace> link_places(BookLayout& book, PdfLinks& links);

// Widens the annotation of each marked picture (see model/mapping/picture_links.h) over the
// picture and gives it the picture's address, in place and padded to the same length. Returns how
// many it widened.
int place_picture_links(QByteArray& pdf);

// Rewrites the URI actions of internal links in `pdf` as go-to actions to their places, padded to
// the same length; one whose place is unknown loses its address. Returns how many go somewhere.
int point_internal_links(QByteArray& pdf, const std::map<QByteArray, PdfPlace>& places);

}  // namespace evrelle::layout
