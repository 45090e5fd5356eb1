#pragma once

// The named steps of capture, shared by the whole-document capture and the tracked capture that
// reads only changed paragraphs, so that both build every part of a record the same way.

#include "common/json.h"
#include "model/mapping/block_steps.h"
#include "model/record/project.h"

#include <QTextBlock>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QTextDocument;

namespace evrelle::model::capturing {

// Gives every paragraph without an id, or with the id of an earlier paragraph, a fresh one
// (joined to the previous undo step) and returns the paragraphs it changed.
std::vector<QTextBlock> repair_block_ids(QTextDocument& doc);

// Everything of a record but its blocks, which capture rebuilds.
ProjectRecord copy_except_blocks(const ProjectRecord& previous);

// The master pages and the style registry the document carries, written into `settings`.
void capture_document_settings(const QTextDocument& doc, Json& settings);

// Previous blocks by id.
using BlockIndex = std::unordered_map<std::string, const Json*>;
BlockIndex blocks_by_id(const Json& blocks);

// What one capture walk shares between the paragraphs it reads.
struct CaptureWalk {
    const BlockIndex& previous_blocks;
    const steps::Membership& membership;
    const Json& settings;
    std::set<std::string> boundaries_met;
};

// The record of one paragraph, built on its previous record so unknown keys survive; a block
// whose stored form changed gets a new `modified` and `revisionId`. `id` receives its id.
Json capture_block(const QTextBlock& paragraph, CaptureWalk& walk, std::string& id);

// Whether a captured id is held by some block of the new record.
using HeldId = std::function<bool(const std::string&)>;

// Appends a tombstone for every previous block, in their order, whose id no captured block holds.
void append_tombstones(const std::vector<const Json*>& previous_blocks, const HeldId& captured, Json& tombstones);

// Sets every note's `orphaned` by whether its anchor's block was captured.
void mark_orphaned_notes(const HeldId& captured, Json& notes);

// A new revision made from the previous one: parent, revision id, number and time.
void advance_revision(Json& manifest);

}  // namespace evrelle::model::capturing
