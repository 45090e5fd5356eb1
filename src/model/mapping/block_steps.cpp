// The steps of populate and capture that images, tables, lists, styles, master pages and drop
// caps own. Steps whose document form does not exist yet hold the record's data on the
// paragraph or run so that a round trip returns it unchanged.
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"
#include "model/mapping/drop_caps.h"
#include "model/mapping/list_model.h"

#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>

namespace evrelle::model::steps {

namespace {

std::optional<Json> held_block_keys(const QTextBlockFormat& format) {
    if (!format.hasProperty(slot::HELD_BLOCK_KEYS)) return std::nullopt;
    return parse_json_object(format.stringProperty(slot::HELD_BLOCK_KEYS));
}

}  // namespace

// --- Tables ---

// RestoreTables and capture_membership are in table_steps.cpp, beside the table mapping.

// --- Lists ---

void RestoreLists::add(QTextCursor& cursor, const Json& block) {
    const Json& data = json_member(block, "list", null_json());
    if (data.is_null()) return;
    const std::optional<lists::ListKey> key = lists::read_list_key(data);
    if (!key) return;
    auto [entry, added] = lists_.try_emplace({key->id, key->level, key->kind}, nullptr);
    if (added)
        entry->second = cursor.createList(lists::format_for(key->kind, key->level, key->id, key->start, key->number_format));
    else
        entry->second->add(cursor.block());
}

std::optional<Json> list_data(const QTextBlock& block) {
    if (QTextList* list = block.textList()) {
        if (list->format().stringProperty(model::slot::LIST_ID).isEmpty()) {
            QTextListFormat format = list->format();
            format.setProperty(model::slot::LIST_ID, uid());
            QTextCursor cursor(list->document());
            cursor.joinPreviousEditBlock();
            list->setFormat(format);
            cursor.endEditBlock();
        }
        return lists::list_record(list->format());
    }
    const auto held = held_block_keys(block.blockFormat());
    if (!held || !held->contains("list")) return std::nullopt;
    return (*held)["list"];
}

void hold_unmapped_keys(QTextCursor& cursor, const Json& block) {
    Json held = Json::object();
    if (block.contains("list") && !lists::read_list_key(block["list"])) held["list"] = block["list"];
    if (held.empty()) return;
    QTextBlockFormat format = cursor.blockFormat();
    format.setProperty(slot::HELD_BLOCK_KEYS, QString::fromUtf8(encoded(held)));
    cursor.setBlockFormat(format);
}

// --- Master pages ---

Json empty_master_state() { return {{"version", 1}, {"definitions", Json::object()}, {"assignments", Json::object()}}; }

Json read_master_state(const QTextDocument& doc) {
    const QString text = doc.rootFrame()->frameFormat().stringProperty(model::slot::MASTER_STATE);
    if (text.isEmpty()) return empty_master_state();
    // The property is only ever written by write_master_state; unreadable text counts as none.
    return parse_json(text.toStdString()).value_or(empty_master_state());
}

void write_master_state(QTextDocument& doc, const Json& state) {
    QTextFrameFormat format = doc.rootFrame()->frameFormat();
    format.setProperty(model::slot::MASTER_STATE, to_qstring(write_json(state, JsonStyle::sorted_spaced())));
    doc.rootFrame()->setFrameFormat(format);
}

// --- Drop caps ---

void refresh_drop_caps(QTextDocument& doc) { model::refresh_drop_caps(doc); }

}  // namespace evrelle::model::steps
