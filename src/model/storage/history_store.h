#pragma once

#include "common/json.h"
#include "model/record/project.h"
#include "model/storage/history_payload.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace evrelle::model {

struct HistoryVersion {
    QString id;
    double created = 0;
    qint64 words = 0;
    QString name;
    QString note;
    bool important = false;
    qint64 added = 0;
    qint64 removed = 0;
    // The content fingerprint the version was stored with (`history::fingerprint`).
    QString fingerprint;
};

struct HistoryDocument {
    QString id;
    QString path;
    qint64 versions = 0;
    // The payloads' sizes added up, and the size of every resource its versions name; a resource
    // that several manuscripts share counts in full for each of them.
    qint64 bytes = 0;
    double newest = 0;
};

struct HistoryOptions {
    int busy_timeout_ms = 20000;
    // Unix seconds with their fraction; the default reads the system clock. Tests inject one.
    std::function<double()> clock;
};

// The revision history of every manuscript on this computer: "history.sqlite" in the history
// folder. Every operation uses a connection of its own and one transaction, so a failing
// operation leaves the database as it was. Manuscript ids are keys in their lower-case hyphenated
// form, so every spelling of one id reaches one history. Safe to use from several threads.
class HistoryStore {
public:
    static constexpr const char* FILE_NAME = "history.sqlite";

    // Creates the folder, the database, its tables and index where missing. Throws Error.
    explicit HistoryStore(const QString& folder, HistoryOptions options = {});

    const QString& database_path() const { return database_path_; }

    // Answers whether a copy found at another path may become a manuscript of its own.
    using BeforeFork = std::function<bool(const ProjectRecord&)>;

    // Records where the manuscript lives. A file at a new path is the same manuscript when it is
    // the registered file moved or renamed (same file key) or saved under a new name from it
    // (`previous_path`); otherwise it is a copy and gets a new identity, given to `project` in
    // place. Returns false, `project` unchanged, when `before_fork` declined; a throw leaves
    // `project` unchanged too.
    bool register_file(ProjectRecord& project, const QString& path,
                       const std::optional<QString>& previous_path = std::nullopt, const BeforeFork& before_fork = {});
    // When a Save As took the manuscript away from the file at `path`, the file it lives in now.
    // Throws Error.
    std::optional<QString> left_for(const QString& ident, const QString& path) const;

    // Gives the manuscript `to` a copy of every readable version of `from`, under its own id, when
    // it has none yet: a copy of a manuscript keeps the history it was copied with, and either
    // history changes on without the other. Returns how many versions were copied. Throws Error.
    size_t inherit(const QString& from, const QString& to);

    // Stores a version unless the content is unchanged since the latest one (then returns the
    // latest id) or the manuscript is new and empty (then returns nullopt); `force` stores anyway.
    // `timestamp` defaults to now. Throws Error; a record that fails validation is never stored.
    std::optional<QString> append(const ProjectRecord& project, const QString& name = {}, const QString& note = {},
                                  bool force = false, std::optional<double> timestamp = std::nullopt);

    // The manuscript's versions, newest first.
    std::vector<HistoryVersion> listing(const QString& ident) const;
    // The record of one version. Throws Error.
    ProjectRecord read(const QString& ident, const QString& version) const;
    // Makes a version a named milestone. Throws Error for a blank name.
    void name(const QString& ident, const QString& version, const QString& name, const QString& note = {});
    void delete_version(const QString& ident, const QString& version);
    // One entry per manuscript with versions, the most recently changed first.
    std::vector<HistoryDocument> catalog() const;
    // Removes every version of a manuscript; where it lives stays known.
    void forget(const QString& ident);
    // Drops what this object keeps in memory of a manuscript that was closed (its last version's
    // texts, its resources and their digests); its versions stay stored.
    void let_go(const QString& ident);
    // Thins the manuscript's versions to one per hour, day or week by age as of `stamp`.
    void consolidate(const QString& ident, std::optional<double> stamp = std::nullopt);

private:
    // Per manuscript, the block texts of the version this object stored last, so the next append
    // need not unpack it again to count the words that changed.
    struct Basis {
        QString version;
        QString checksum;
        std::shared_ptr<const std::unordered_map<std::string, QString>> texts;
        size_t resources = 0;  // how many resources the version names
    };

    double current_time() const;
    // The remembered texts of `version`, when it is the one remembered, `payload` still has the
    // digest it was stored with and `linked` resources are still there, as many as it names.
    std::shared_ptr<const std::unordered_map<std::string, QString>> known_basis(const QString& key,
                                                                               const QString& version,
                                                                               const QString& checksum,
                                                                               const QByteArray& payload,
                                                                               size_t linked) const;
    void remember_basis(const QString& key, Basis basis);
    // The SHA-256 of a resource entry, computed once while the record keeps sharing the same bytes.
    history::ResourceDigest resource_digest(const QString& key);
    // Resources this object wrote or found sound; they are not read back again on the next append.
    bool is_trusted(const QString& hash) const;
    void trust(const std::vector<QString>& hashes);
    // Thins the manuscript's versions at most once an hour.
    void consolidate_when_due(const QString& key, double stamp);

    QString database_path_;
    HistoryOptions options_;
    mutable std::mutex consolidation_mutex_;
    std::map<QString, double> last_consolidation_;

    mutable std::mutex basis_mutex_;
    std::map<QString, Basis> bases_;

    mutable std::mutex resource_mutex_;
    std::map<QString, std::map<std::string, history::Resource>> digests_;
    std::set<QString> trusted_;
};

}  // namespace evrelle::model
