// Insert ▸ Image…: the file chooser, the embedded picture in the saved package, failures shown.
#include "editor/core/editing_core.h"
#include "shell_fixture.h"

#include "fixtures/pictures.h"
#include "model/storage/package.h"
#include "editor/core/image_commands.h"

#include <QMenu>

namespace evrelle::testing {
namespace {

// One window inserts a photo, saves, undoes the insertion, and then tries a file that is no
// picture and a read-only editor. Each file name is queued before the command that should take it.
// The save comes before the undo, because the picture is looked up in the package loaded back from
// disk.
TEST_F(ShellTest, InsertImageEmbedsTheChosenPictureAndShowsFailures) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    editor::PagedEditor& editor = *session.editor();
    QAction* entry = window.commands().find(QStringLiteral("Image…"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled()) << "the Insert menu reaches the images";

    const QString photo = file("photo.jpg");
    write_bytes(photo, picture_bytes({2000, 1500}, "JPEG", 85));
    prompts->open_names.push_back(photo);
    window.dialogs().insert_image();
    EXPECT_TRUE(prompts->shown.empty());

    prompts->save_names.push_back(file("book.pmq"));
    ASSERT_TRUE(window.save());
    const model::ProjectRecord saved = model::load(file("book.pmq"));
    const Json* run = nullptr;
    for (const Json& block : saved.blocks)
        for (const Json& candidate : block["runs"])
            if (candidate.contains("image")) run = &candidate;
    ASSERT_TRUE(run);
    // As wide as the column of a new book (8.5 in less two 1 in margins), in twips.
    EXPECT_EQ((*run)["image"]["width"], 9360);
    // The run holds the picture's id and size; the bytes are a separate part of the package, found
    // by that id.
    const QByteArray* bytes = saved.extra.get("images/" + (*run)["image"]["id"].get<std::string>());
    ASSERT_TRUE(bytes);
    // The chosen file was a JPEG, so the insertion stores it converted.
    EXPECT_TRUE(bytes->startsWith("\x89PNG"));

    editor.commands().undo();
    EXPECT_TRUE(editor.core().images().all_image_fragments().empty());

    const QString notes = file("notes.png");
    // The name says .png but the bytes are text, so the refusal has to come from the contents.
    write_bytes(notes, "Chapter ideas, not a picture.");
    prompts->open_names.push_back(notes);
    window.dialogs().insert_image();
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(prompts->shown[0].title, "Insert Image");
    EXPECT_EQ(prompts->shown[0].text,
              "Evrelle could not insert that image.\n\nThe selected file could not be read as an image.");
    EXPECT_TRUE(editor.core().images().all_image_fragments().empty());

    // A read-only editor is not even asked for a file.
    editor.core().set_read_only(true);
    prompts->open_names.push_back(photo);
    window.dialogs().insert_image();
    // The photo queued above is still waiting, which shows that the chooser never took it.
    EXPECT_EQ(prompts->open_names.size(), 1u);
}

}  // namespace
}  // namespace evrelle::testing
