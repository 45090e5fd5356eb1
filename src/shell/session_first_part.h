#pragma once

#include "shell/document_session.h"

namespace evrelle::shell {

// A long book's first part on screen while the rest is read: the book it replaced, its record up
// to date with what was on screen, and whether it was read-only.
struct DocumentSession::FirstPart {
    model::ProjectRecord replaced;
    bool read_only = false;
};

}  // namespace evrelle::shell
