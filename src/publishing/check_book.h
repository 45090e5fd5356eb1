#pragma once
// The fixed synthetic manuscript of the Format engine's packaged self-check, with its parsed book
// and print edition: three headed sections, a long chapter paragraph for hyphenation, a 900 × 600
// picture before the last heading, and a generated title page.
#include "common/json.h"
#include "model/record/project.h"
#include "publishing/book.h"

namespace evrelle::publishing {

struct CheckBook {
    model::ProjectRecord project;
    Book book;
    Json edition;
};

// Throws Error when parsing or the edition's design fails.
CheckBook check_book();

}  // namespace evrelle::publishing
