/*
 * Gives each test its own EditingCore, built before the test body and destroyed after it, with
 * short accessors that reach the document and caret through that core.
 */
#pragma once

#include "editor/core/editing_core.h"
#include "fixtures/paragraph_records.h"
#include "model/record/project.h"
#include "support/test_support.h"

#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace evrelle::editor::testing {

using evrelle::testing::filler;
using evrelle::testing::make_record;
using evrelle::testing::paragraph_block;
using evrelle::testing::wait_until;

// An editing core without any widget, made after the bundled fonts are in place.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        evrelle::testing::ensure_bundled_fonts();
        core = std::make_unique<EditingCore>();
    }
    void TearDown() override { core.reset(); }

    // Repaginates at once instead of waiting for the event loop, so a test can read page counts
    // straight away.
    void install(const model::ProjectRecord& project) {
        core->set_project(project);
        core->repaginate();
    }

    QTextDocument& document() const { return *core->document(); }
    // This is the core's own cursor, so moving it moves the caret itself.
    QTextCursor& cursor() const { return core->cursor(); }
    QString text() const { return core->document()->toPlainText(); }
    QTextBlock block(int index) const { return core->document()->findBlockByNumber(index); }

    std::unique_ptr<EditingCore> core;
};

}  // namespace evrelle::editor::testing
