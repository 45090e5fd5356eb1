/*
 * Builds Word test documents in code and reads their export back. Tests fill the shared project
 * with blocks from block() and text_run() and pictures from add_image(); exported() then writes it
 * to a temporary folder and parses the file again, so checks see what reached the disk.
 */
#pragma once

// Small manuscripts for the Word tests, built in the test, and their export read back.

#include "common/ids.h"
#include "model/record/project.h"
#include "word/docx_reading.h"
#include "word/docx_writer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::testing {

inline Json text_run(const QString& text, Json values = Json::object()) {
    // Set last, so a text key already in values is replaced.
    values["text"] = to_std(text);
    return values;
}

inline Json block(Json runs = Json::array(), Json paragraph = Json::object(), const char* type = "paragraph") {
    return {{"id", to_std(uid())}, {"type", type}, {"paragraph", std::move(paragraph)}, {"runs", std::move(runs)}};
}

inline QByteArray png_bytes(int width = 8, int height = 8) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x40, 0x80, 0xc0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class WordTest : public ::testing::Test {
protected:
    model::ProjectRecord project = model::new_project();
    QTemporaryDir folder;

    QString path(const QString& name = QStringLiteral("out.docx")) const { return folder.filePath(name); }

    DocxPackage exported(const std::optional<word::EditingCopy>& copy = std::nullopt) {
        word::write_docx(project, path(), copy);
        return read_docx(path());
    }

    QString add_image(const QByteArray& bytes = png_bytes()) {
        const QString id = uid();
        // Storing the bytes places no picture in the text: a run has to name the returned id.
        project.extra.set("images/" + to_std(id), bytes);
        return id;
    }
};

}  // namespace evrelle::testing
