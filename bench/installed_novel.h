#pragma once
// The generated novel installed in a document as a session holds it.
#include "fixtures/manuscript.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "model/record/project.h"
#include "publishing/edition_record.h"

#include <memory>

namespace evrelle::bench {

struct InstalledNovel {
    model::ProjectRecord project;
    std::unique_ptr<model::ImageDocument> document;
};

// With `format`, the manuscript holds a current Format record.
inline std::unique_ptr<InstalledNovel> install_novel(const testing::ManuscriptShape& shape, bool format) {
    auto made = std::make_unique<InstalledNovel>();
    made->project = testing::generate_manuscript(shape);
    if (format) made->project.settings["publishing"] = publishing::metadata(made->project);
    made->document = std::make_unique<model::ImageDocument>();
    model::populate(*made->document, made->project);
    return made;
}

}  // namespace evrelle::bench
