#pragma once
// Manuscripts with pictures for the image tests: a 6 × 9 in page whose text column is 432 px.

#include "common/ids.h"
#include "core_fixture.h"
#include "editor/core/image_commands.h"
#include "model/mapping/document.h"
#include "fixtures/pictures.h"

#include <QTemporaryDir>

namespace evrelle::editor::testing {

using evrelle::testing::picture_bytes;

class ImageTest : public CoreTest {
protected:
    // A trade-paperback page: 576 × 864 px with a 432 px column.
    static model::ProjectRecord book(int paragraphs = 2, int words = 4) {
        model::ProjectRecord project = make_record(paragraphs, words);
        project.settings["width"] = 8640;
        project.settings["height"] = 12960;
        project.settings["inside"] = 1080;
        project.settings["outside"] = 1080;
        project.settings["top"] = 1080;
        project.settings["bottom"] = 1080;
        return project;
    }

    // A book whose first paragraph ends with one image run; returns the image's id.
    static QString add_image(model::ProjectRecord& project, Json image, QSize picture = {300, 200}) {
        const QString id = uid();
        image["id"] = to_std(id);
        project.blocks[0]["runs"].push_back(Json{{"image", image}});
        project.extra.set("images/" + to_std(id), picture_bytes(picture));
        return id;
    }

    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        evrelle::testing::write_bytes(path, bytes);
        return path;
    }

    // The first image of the document.
    ImageFragment first_image() {
        const std::vector<ImageFragment> images = core->images().all_image_fragments();
        return images.empty() ? ImageFragment{} : images.front();
    }
    void select_first_image() { core->images().select_image(first_image()); }

    model::ProjectRecord captured() { return model::capture(document(), core->project()); }

    QTemporaryDir folder;
};

}  // namespace evrelle::editor::testing
