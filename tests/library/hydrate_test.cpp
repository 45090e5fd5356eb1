// Saved manuscripts lend their stored Format cover to the library's copies of their records.
#include "library/books.h"
#include "library/records_fixture.h"

#include "model/record/project.h"
#include "model/storage/package.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

// A saved manuscript whose newest edition with a cover names `cover`, its pages built and the book
// published when said; returns its project id.
QString save_manuscript(const QString& path, const QByteArray& cover, bool built = false) {
    model::ProjectRecord project = model::new_project();
    if (built) project.manifest["book_id"] = "book-1";
    project.settings["publishing"] = Json{{"editions", Json::array({Json{{"cover", {{"resourceReference", "format/cover-1.png"}}}},
                                                                    Json{{"cover", {{"resourceReference", "format/missing.png"}}}},
                                                                    Json("not an edition")})}};
    if (built) project.settings["publishing"]["editions"][1]["status"] = "preview_ready";
    project.extra.set("format/cover-1.png", cover);
    model::safe_save(path, project);
    return json_text(project.manifest, "projectId");
}

TEST(LibraryHydrate, AttachesStoredCoversToCopiesOnly) {
    QTemporaryDir folder;
    const QString saved = QDir(folder.path()).filePath(QStringLiteral("novel.pmq"));
    const QString id = save_manuscript(saved, "cover one");

    const auto record = [&](const QString& project_id, const QString& path, bool open = false) {
        ProjectPtr made = testing::book(project_id);
        made->manuscript_path = path;
        if (open) made->extra["local_available"] = true;
        return made;
    };
    const Projects records{record(id, saved), record(QStringLiteral("other-id"), saved), record(id, saved, true),
                           record(id, QDir(folder.path()).filePath(QStringLiteral("missing.pmq")))};
    const Projects copies = hydrate_saved_projects(records);
    ASSERT_EQ(copies.size(), records.size());
    EXPECT_EQ(extra_text(*copies[0], "cover_bytes"), QString::fromLatin1(QByteArray("cover one").toBase64()));
    EXPECT_FALSE(copies[0]->extra.contains("format_status"));  // no edition was built
    EXPECT_FALSE(copies[0]->extra.contains("published_identity"));
    EXPECT_TRUE(extra_text(*copies[1], "cover_bytes").isEmpty());  // the file is another manuscript
    EXPECT_TRUE(extra_text(*copies[2], "cover_bytes").isEmpty());  // the open manuscript keeps its live cover
    EXPECT_TRUE(extra_text(*copies[3], "cover_bytes").isEmpty());
    for (std::size_t index = 0; index < records.size(); ++index) {
        EXPECT_NE(copies[index], records[index]);
        EXPECT_FALSE(records[index]->extra.contains("cover_bytes"));
    }

    // A changed file is read again, and built pages make its book formatted; a damaged one only
    // loses its cover.
    const QString replaced = save_manuscript(saved, "cover two, longer", true);
    const ProjectPtr built = hydrate_saved_projects({record(replaced, saved)})[0];
    EXPECT_EQ(extra_text(*built, "cover_bytes"), QString::fromLatin1(QByteArray("cover two, longer").toBase64()));
    EXPECT_EQ(extra_text(*built, "format_status"), "formatted");
    EXPECT_EQ(stage(*built), "Formatted");
    EXPECT_TRUE(extra_true(*built, "published_identity"));
    evrelle::testing::write_bytes(saved, "not a package at all");
    EXPECT_TRUE(extra_text(*hydrate_saved_projects({record(replaced, saved)})[0], "cover_bytes").isEmpty());
}

}  // namespace
}  // namespace evrelle::library
