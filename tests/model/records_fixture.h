#pragma once
// Small records shared by the model tests.

#include "common/ids.h"
#include "common/json.h"
#include "fixtures/paragraph_records.h"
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

inline QString project_id_of(const model::ProjectRecord& project) {
    return QString::fromStdString(project.manifest["projectId"].get<std::string>());
}

}  // namespace evrelle::testing
