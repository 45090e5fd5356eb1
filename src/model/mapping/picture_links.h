#pragma once

// Links on pictures. A picture's link is kept with its run's other members; a PDF carries it as a
// link annotation over the picture. The toolkit's PDF writer makes annotations for anchored text
// only, so the picture is marked with an invisible anchored space whose address holds the
// picture's size; the export then widens that annotation over the picture (`layout/pdf_links`).

#include <QString>
#include <optional>

class QPainter;
class QRectF;
class QTextFormat;

namespace evrelle::model {

// The link a picture's format carries; none for a picture without one.
std::optional<QString> picture_link(const QTextFormat& format);

// The address a PDF annotation carries for `link`: percent-encoded, the string delimiters of a PDF
// escaped; none for a kind of address that is never opened.
std::optional<QString> pdf_anchor(const QString& link);

// What a marked picture's annotation holds until the export widens it: the prefix, the picture's
// width and height in points, and the address.
inline constexpr const char* PICTURE_LINK_PREFIX = "evrelle-picture:";

// On a PDF page, marks `rect` (in the painter's coordinates) as a link to `link`; nothing on any
// other device, nor for an address a PDF cannot carry.
void mark_picture_link(QPainter& painter, const QRectF& rect, const QString& link);

}  // namespace evrelle::model
