#pragma once
// The Book Matter step's lists: every matter record of the working Format record (parsed sections
// and sections added in the edition) as front matter, book body or back matter, with Edit,
// Preview, Exclude and Add. Records are matched to parsed sections by id alone. UI thread only.
#include "common/json.h"
#include "format_workspace/ui/step_links.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QListWidget;
class QPushButton;
class QTabWidget;

namespace evrelle::publishing {
class PrintLayout;
struct Section;
}  // namespace evrelle::publishing

namespace evrelle::format_workspace {

class ReviewHost;

// The two lines a list item shows for `record`; `section` is its parsed section, if any.
QString matter_label(const Json& record, const publishing::Section* section, const Json& setup,
                     const publishing::PrintLayout* rendering);
// The merged working records: the saved ones in their order, then parsed sections without a
// record; front matter first in the standard order. Saved records keep what they say.
Json merge_matter(const Json& saved, const std::vector<publishing::Section>& sections);
// The one-section print layout of `record`, built to its end; throws Error with the sentence to
// show (an excluded or pageless section included).
std::unique_ptr<publishing::PrintLayout> section_layout(ReviewHost& host, const Json& record);

class MatterManager : public QWidget {
public:
    // The section editor: changes the record in place and answers true when the author saved.
    using Editor = std::function<bool(Json& record)>;

    MatterManager(ReviewHost& host, const StepLinks& links, QWidget* parent = nullptr);
    ~MatterManager() override;

    void refresh();
    // Writes the labels again from the pages as they are now, keeping the lists and selection.
    void relabel();
    // The working record of the current tab's selected item; null for none.
    Json* selected();
    Json* find(const QString& id);
    void commit();
    void reordered();
    void add(const QString& region = QStringLiteral("front"));
    void edit();
    void remove();
    // Removes a saved record whose manuscript section is gone, after asking.
    void remove_entry();
    void preview();
    // Runs the section editor on the record; true when the author saved. A check that ends while
    // the editor is open refreshes the lists only after it closed, so the edit is never lost.
    bool edit_record(Json& record);
    // Edits the record of `id` (after a refresh) and, when saved, puts the edit back into the
    // working records; true when saved.
    bool edit_by_id(const QString& id);

    Json records = Json::array();
    bool loading = false;
    QImage drag_icon;
    QTabWidget* tabs = nullptr;
    std::map<QString, QListWidget*> lists;
    QPushButton* remove_entry_button = nullptr;
    Editor editor;
    // False while the pages behind the labels' page numbers were laid out from other choices
    // than the working ones (a reorder not yet rebuilt); the labels then give no page number.
    // Unset means they are always current.
    std::function<bool()> pages_current;

private:
    void sync_buttons();
    // A Yes/No question; true for Yes.
    bool asked(const QString& title, const QString& text);
    const publishing::Section* section_of(const QString& id) const;
    // The pages the labels count, or null while there are none or they lag a change.
    const publishing::PrintLayout* counted_pages() const;

    ReviewHost& host_;
    const StepLinks& links_;
    bool editing_ = false;
    bool refresh_waiting_ = false;
};

}  // namespace evrelle::format_workspace
