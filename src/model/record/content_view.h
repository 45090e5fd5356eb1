#pragma once

#include "common/json.h"
#include "model/record/project.h"

#include <QString>

// What of a manuscript counts as its content: the view that decides whether a revision is worth
// a new version, the plain text words are counted in, the page-layout settings comparisons look at.
namespace evrelle::model::history {

// The content that makes a new version: block content, page layout settings, title, author and
// mode. Ids, notes, master pages, images and other settings lie outside it.
Json manuscript(const ProjectRecord& project);
// The page-layout settings of the content view, each null when absent.
Json layout_settings(const ProjectRecord& project);
// The hexadecimal SHA-256 of the canonical JSON of the content view: equal fingerprints mean
// nothing worth a new version changed.
QString fingerprint(const ProjectRecord& project);
// The paragraphs' texts joined by line feeds; scene and page breaks contribute nothing.
QString text(const ProjectRecord& project);
// A block's run texts joined, without separators.
QString run_texts(const Json& block);

}  // namespace evrelle::model::history
