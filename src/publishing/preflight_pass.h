#pragma once

// The preflight's pass over a manuscript, shared by the files that hold its parts: what it knows
// of each block, and the pass itself with the sections, findings and assets it gathers.

#include "common/json.h"
#include "model/record/project.h"
#include "publishing/book.h"
#include "publishing/heading_groups.h"
#include "publishing/image_info.h"
#include "publishing/image_verdicts.h"
#include "publishing/preflight.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::publishing::preflight_pass {

struct BlockFacts {
    QString id;
    QString type;
    QString text;
    QString trimmed;
    bool objects = false;
    bool text_box = false;
    bool blank = false;
    bool list = false;
    bool cell = false;  // a paragraph of a table
    std::vector<QString> images;  // image ids in run order
    SourceReference source;
};

class Preflight {
public:
    Preflight(const model::ProjectRecord& project, const ClassificationOverrides& overrides, const Json& decisions,
              ImageVerdicts* verdicts, bool whole = true);

    Book run(const std::optional<Json>& edition);

private:
    static const Json& empty_list() {
        static const Json list = Json::array();
        return list;
    }

    void read_blocks();
    void read_decisions(const Json& decisions);
    void walk_block(int i);
    bool standalone_image(int i);
    int add_table(int first);
    Json cell_pictures(int i);
    QString cell_refusal(int i, const Json& row, const Json& column);
    bool caption(int i) const;
    bool contents_in_chapter(int i, const std::optional<Classification>& matter_class) const;
    bool readable(const QString& image_id);
    std::optional<ImageInfo> image(const QString& image_id);
    void add_issue(const char* code, int block, const QString& message = {}, const QString& title = {});
    void add_auto_fix(const char* code, int block, const Json& corrected);
    QString location() const { return current_ < 0 ? QStringLiteral("Manuscript") : sections_[size_t(current_)].heading.text; }
    Section* section() { return current_ < 0 ? nullptr : &sections_[size_t(current_)]; }
    Element element_of(int i, const QString& kind) const;
    void open_opening_material(int i);
    void start_section(int i, int level, bool styled, bool named, bool special, const std::optional<Classification>& special_class,
                       const std::optional<Classification>& matter_class, bool has_role);
    Element* last_element_from(const QString& block_id);
    void classify(Section& section, const Classification& suggestion, const QString& heading_provenance);

    const model::ProjectRecord& project_;
    const Json& blocks_;
    const Json& settings_;
    const ClassificationOverrides& overrides_;
    ImageVerdicts* verdicts_;
    const bool whole_;  // false: no content revision and no repeated-word findings
    QString revision_;
    std::map<std::string, QByteArray> image_digests_;  // stored image name to its bytes' SHA-256
    QString base_font_;
    std::vector<BlockFacts> facts_;
    std::vector<int> before_, after_;
    std::map<int, QString> roles_;      // block index to decision role
    std::map<int, int> combined_with_;  // member block index to its primary
    std::map<int, int> group_start_, group_member_;
    std::vector<HeadingGroup> groups_;

    std::vector<Section> sections_;
    std::vector<Issue> issues_;
    std::vector<Asset> assets_;
    std::set<QString> asset_ids_;
    std::map<QString, std::optional<ImageInfo>> images_;
    int current_ = -1;
    int chapter_level_ = 1;  // the heading level that opens chapters; those above it title the book
    std::set<int> titles_;   // the blocks of those headings above it
    std::set<int> kept_as_content_;  // blocks whose section the author set to standard content
    std::set<QString> read_as_content_;  // the ids of those sections whose heading became a paragraph
    QString opening_role_ = QStringLiteral("SectionOpeningParagraph");
    std::optional<std::pair<qint64, QString>> last_numbered_;
    std::set<int> headings_, scenes_;
    std::vector<QString> locations_;
};

}  // namespace evrelle::publishing::preflight_pass
