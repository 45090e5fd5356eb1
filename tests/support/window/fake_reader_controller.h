#pragma once

#include "common/error.h"
#include "common/ids.h"
#include "common/json.h"
#include "shell/reader_controller.h"

#include <QString>
#include <QTextCursor>
#include <functional>
#include <map>
#include <vector>

namespace evrelle::testing {

// A reader controller with scripted rows and anchors that records what the window asks of it.
// Its hand-over finds the id of a reply just made the way the real one does (in the comment's
// review entry of the manuscript's settings) and fails while `fail` is set.
class FakeReaderController : public shell::ReaderController, public shell::CommentActions {
public:
    struct Call {
        QString comment;
        QString action;
        Json payload;
        QString reply_id;
    };

    Json scripted_rows = Json::array();
    std::map<QString, QTextCursor> anchors;
    bool offers_actions = true;
    bool fail = false;
    // The active manuscript's settings, where replies are looked up.
    std::function<const Json&()> settings;
    std::vector<Call> calls;
    std::vector<QString> navigated;
    std::vector<QString> opened;

    Json rows() override { return scripted_rows; }
    // Rows and anchors change by assignment here, so their revision is read off them.
    long long revision() const override {
        Json anchored = Json::array();
        for (const auto& [id, cursor] : anchors) anchored.push_back(id.toStdString());
        return (long long)std::hash<Json>{}(Json::array({scripted_rows, anchored}));
    }
    std::optional<QTextCursor> anchor(const Json& row) override {
        const auto found = anchors.find(json_text(row, "id"));
        return found == anchors.end() ? std::nullopt : std::optional<QTextCursor>(found->second);
    }
    bool navigate(const Json& row) override {
        navigated.push_back(json_text(row, "id"));
        return anchors.count(json_text(row, "id")) > 0;
    }
    void comment_window(const Json& row) override { opened.push_back(json_text(row, "id")); }
    void close() override {}
    shell::CommentActions* comment_actions() override { return offers_actions ? this : nullptr; }

    QString comment_action(const QString& comment, const QString& action, const Json& payload) override {
        if (fail) throw Error("The reader service could not be reached.");
        QString reply_id;
        if (action == QLatin1String("reply")) {
            const QString wanted = json_text(payload).trimmed();
            const Json& store = json_member(settings(), "readerCommentReview", null_json());
            const Json& replies = json_member(json_member(store, comment.toStdString(), null_json()), "replies", null_json());
            for (const Json& reply : replies.is_array() ? replies : Json::array()) {
                const QString role = json_text(reply, "role");
                if ((role == "author" || role == "writer" || role == "you") &&
                    json_text(reply, "text").trimmed() == wanted)
                    reply_id = json_text(reply, "id");
            }
            if (reply_id.isEmpty())
                throw Error("Evrelle could not identify the local reply that was just created. The manuscript "
                            "reply was retained.");
        }
        calls.push_back({comment, action, payload, reply_id});
        return uid();
    }
};

// A reader-comment row as the reader controller lists it.
inline Json reader_row(const QString& id, const QString& reader, const QString& text, const Json& replies = Json::array()) {
    Json row = {{"id", id.toStdString()},
                {"type", "reader_comment"},
                {"text", text.toStdString()},
                {"reader_name", reader.toStdString()},
                {"replies", replies},
                {"status", replies.empty() ? "open" : "reader_replied"}};
    if (!replies.empty()) row["latestReaderReply"] = replies.back()["id"];
    return row;
}

}  // namespace evrelle::testing
