#pragma once
// Book covers decoded once and kept: the library's load decodes the saved books' covers on its
// worker, so the cards that show them on the interface thread find them ready.

#include "author_hub/records.h"

#include <QByteArray>
#include <QImage>

namespace evrelle::library {

// The picture a record's cover file or cover bytes hold, decoded once for the same file (path,
// size, time) or the same bytes; null for none or for one that does not decode. A non-zero
// `reduce_to` lets a large JPEG decode at a reduced scale while both sides stay that long (icons).
// Safe from any thread.
QImage record_cover(const author_hub::AuthorProject& record, int reduce_to = 0);
// Fetched cover bytes, decoded once under the rule for pictures from the service.
QImage fetched_cover(const QByteArray& bytes, int reduce_to = 0);

}  // namespace evrelle::library
