#pragma once
// What readers get without paying: the work types that are always free to read, and the free
// sample of a paid novel, aligned to the structural openings of its reading-block stream.
#include "common/json.h"

#include <QStringList>
#include <utility>
#include <vector>

namespace evrelle::publish {

extern const char* const FREE_READING_POLICY;
extern const char* const FREE_STORY_BENEFITS;

// True when the work details' `type` must be free to read.
bool free_only(const Json& work);

// The positions of the openings a sample may start or stop at: chapters, section openings and
// parts that belong to no heading group or open theirs.
std::vector<int> sample_openings(const Json& blocks);

// The sample as a half-open range of positions, from a confirmed selection (`sampleBoundary`) or
// from Chapter One (or its prologue) up to Chapter Two. Throws Error for the author when the
// boundary is ambiguous or the selection is not acceptable.
std::pair<int, int> sample_boundary(const Json& blocks, const Json& selection = Json());

}  // namespace evrelle::publish
