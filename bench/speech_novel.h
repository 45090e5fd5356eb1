#pragma once
// The generated novel with dialogue in it, which the writing aids' benchmarks work on; made once
// per program.

#include "fixtures/manuscript.h"
#include "model/record/project.h"

namespace evrelle::bench {

inline const model::ProjectRecord& speech_novel() {
    static const model::ProjectRecord project = [] {
        testing::ManuscriptShape shape;
        shape.speech = true;
        return testing::generate_manuscript(shape);
    }();
    return project;
}

}  // namespace evrelle::bench
