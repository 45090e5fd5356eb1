#pragma once
// What the rest of the program asks of Publish (the reading-app wizard). The wizard itself is built
// later; until it installs these through the program's registry each hook is empty and its caller
// takes the fallback its comment names. Subsystems that need one more operation add it here.
#include "publishing/book.h"

#include <functional>
#include <vector>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

struct PublishHooks {
    // The enabled, non-empty book-details pages of the wizard as edition-generated sections, in the
    // order of publishing::KINDS; the ebook writer puts them in place of the book's own pages.
    // Fallback: none (the ebook keeps the edition's own front and back pages).
    std::function<std::vector<publishing::Section>(shell::MainWindow& window)> sections;
};

}  // namespace evrelle::publish
