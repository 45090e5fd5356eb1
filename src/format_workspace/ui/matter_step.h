#pragma once
// The Book Matter step: the matter lists and, below them, the title and copyright page tools that
// switch the ten generated pages on and hold their fields. Everything it decides lives in the
// working Format record (`frontMatter`, `backMatter`, `frontFields`, through the lists
// `matterSections`). UI thread only.
#include "common/json.h"
#include "format_workspace/ui/step_links.h"

#include <QObject>
#include <QString>
#include <map>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace evrelle::format_workspace {

class LivePreview;
class MatterManager;
class ReviewHost;

// The ten generated page kinds with their captions, descriptions and field keys, in card order.
struct GeneratedPage {
    const char* kind;
    const char* caption;
    const char* description;
    std::vector<std::pair<const char*, const char*>> fields;  // key, label
};
const std::vector<GeneratedPage>& generated_pages();

// What `save_front` stores: one record per kind (existing ids kept), every record with all field
// keys, then records of other kinds; back kinds in `backMatter`. `enabled` by kind; `fields` are
// the tools' values over the stored `frontFields`.
void store_generated_pages(Json& data, const std::map<QString, bool>& enabled, const Json& fields);
// The values the tools show: "First Edition" under every stored page's fields and `frontFields`.
Json shown_page_fields(const Json& data);

class MatterStep : public QObject {
public:
    MatterStep(ReviewHost& host, const StepLinks& links, LivePreview* live, QObject* parent = nullptr);

    // Builds the window's page 3 into `page`.
    void front_screen(QVBoxLayout* page);
    void fill_front();
    void save_front();
    void focus_matter(const QString& kind);
    void show_back_matter();

    MatterManager* matter_manager = nullptr;
    std::map<QString, QCheckBox*> front_checks;
    std::map<QString, QWidget*> front_fields;
    std::map<QString, QWidget*> front_forms;
    QLabel* front_empty = nullptr;
    QLabel* back_matter_heading = nullptr;
    QWidget* legacy_matter_tools = nullptr;

private:
    bool loading() const;

    ReviewHost& host_;
    const StepLinks& links_;
    LivePreview* live_;
    QWidget* page_ = nullptr;
    bool filling_ = false;
};

}  // namespace evrelle::format_workspace
