#pragma once
// Small records shared by the model tests.

#include "common/ids.h"
#include "common/json.h"
#include "model/record/project.h"

#include <QString>
#include <QStringList>

namespace evrelle::testing {

inline const char* IMAGE_ID = "0b7c4f0e-3f1d-4f7e-8a55-2c3b9d2e6a10";

// A plain paragraph block of one run.
inline Json paragraph_of(const QString& text) {
    return {{"id", uid().toStdString()}, {"type", "paragraph"}, {"paragraph", Json::object()},
            {"runs", Json::array({{{"text", text.toStdString()}}})}};
}

// A new manuscript of one paragraph per text.
inline model::ProjectRecord manuscript_of(const QStringList& paragraphs) {
    model::ProjectRecord project = model::new_project();
    for (const QString& text : paragraphs) project.blocks.push_back(paragraph_of(text));
    return project;
}

inline QString project_id_of(const model::ProjectRecord& project) {
    return QString::fromStdString(project.manifest["projectId"].get<std::string>());
}

}  // namespace evrelle::testing
