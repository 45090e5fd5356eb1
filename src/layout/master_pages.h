#pragma once

#include <QString>
#include <optional>

class QPainter;

namespace evrelle::layout {

class BookLayout;

// Draws the master objects of the page's definition: images and text boxes in their stacking
// order, at equal z images first. `layer` "behind" draws only the objects behind the text, any
// other layer those in front; none draws both. Images the document lacks are left out.
void draw_master(BookLayout& book, QPainter& painter, int page, bool night = false,
                 const std::optional<QString>& layer = std::nullopt);

}  // namespace evrelle::layout
