/*
 * Builds the help window and keeps its category list, result list, article view and Back history
 * in step. A change of category or search text runs filter, which refills the results and selects
 * the first one; that selection reaches display through select_result. Home, article links and
 * Back go through open_article instead, which resets the search with list signals blocked and then
 * calls display once. display is where current_id_ is set and history_ grows, so the order of
 * steps around it decides what Back returns to.
 */
#include "help/help_center.h"

#include "common/json.h"
#include "common/text.h"
#include "help/content/help_content.h"
#include "help/help_style.h"
#include "help/markdown/terms_markdown.h"
#include "shell/command_registry.h"
#include "theme/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::help {

namespace {

const QString TITLE = QStringLiteral("Evrelle Help");

// The article view: rich text that never fetches anything, whatever a document asks for.
class ArticleView : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The entry has no flags and no item data, so it cannot be selected, and filter and select_result
// pass over it. The line ignores the mouse.
QListWidgetItem* separator_entry(QListWidget& list) {
    auto* item = new QListWidgetItem(&list);
    item->setFlags(Qt::NoItemFlags);
    item->setSizeHint(QSize(0, 16));
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    list.setItemWidget(item, line);
    return item;
}

// Long names wrap onto further lines, so the horizontal scroll bar and the eliding that would cut
// them short are both off.
QListWidget* wrapping_list(const QString& name, int minimum_width) {
    auto* list = new QListWidget;
    list->setAccessibleName(name);
    list->setMinimumWidth(minimum_width);
    list->setWordWrap(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideNone);
    return list;
}

QString composed(const HelpContent& content, const Json& article) {
    QString html = QStringLiteral("<h1>") + html_escape(json_text(article, "title")) + QStringLiteral("</h1><p><b>") +
                   html_escape(json_text(article, "summary")) + QStringLiteral("</b></p>");
    for (const Json& paragraph : article.value("body", Json::array()))
        html += QStringLiteral("<p>") + html_escape(json_text(paragraph)) + QStringLiteral("</p>");
    QString links;
    for (const Json& entry : article.value("related", Json::array())) {
        const std::optional<Json> related = content.get(json_text(entry));
        if (!related) continue;
        links += QStringLiteral("<li><a href=\"") + html_escape(QString::fromLatin1(HELP_LINK) + json_text(*related, "id")) +
                 QStringLiteral("\">") + html_escape(json_text(*related, "title")) + QStringLiteral("</a></li>");
    }
    if (!links.isEmpty()) html += QStringLiteral("<h2>Related topics</h2><ul>") + links + QStringLiteral("</ul>");
    return html;
}

}  // namespace

HelpCenter::HelpCenter(const HelpContent& content, std::function<void()> report_callback, QWidget* parent)
    : QDialog(parent), content_(content) {
    setWindowTitle(TITLE);
    resize(980, 660);
    setMinimumSize(600, 400);
    use_help_style(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    back_ = new QPushButton(QStringLiteral("Back"));
    home_ = new QPushButton(QStringLiteral("Home"));
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search Evrelle Help…"));
    search_->setAccessibleName(QStringLiteral("Search Evrelle Help"));
    search_->setClearButtonEnabled(true);
    top->addWidget(back_);
    top->addWidget(home_);
    top->addWidget(search_, 1);
    layout->addLayout(top);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    categories_ = wrapping_list(QStringLiteral("Help categories"), 165);
    results_ = wrapping_list(QStringLiteral("Help articles"), 150);
    view_ = new ArticleView;
    view_->setAccessibleName(QStringLiteral("Help article content"));
    view_->setMinimumWidth(180);
    // Every link goes to follow_link; the view itself follows none.
    view_->setOpenLinks(false);
    view_->setOpenExternalLinks(false);
    splitter->addWidget(categories_);
    splitter->addWidget(results_);
    splitter->addWidget(view_);
    splitter->setSizes({160, 240, 540});
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    status_ = new QLabel;
    status_->setTextFormat(Qt::PlainText);
    report_ = new QPushButton(QStringLiteral("Report a Problem"));
    // Read here, before the callback is moved into the click handler below; after the move it
    // could test as empty.
    report_->setEnabled(bool(report_callback));
    auto* close = new QPushButton(QStringLiteral("Close"));
    bottom->addWidget(status_, 1);
    bottom->addWidget(report_);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    fill_categories();
    // Selected before the signals are connected, so this does not start a search. The first one is
    // the explicit filter() call below.
    categories_->setCurrentRow(0);
    connect(back_, &QPushButton::clicked, this, shell::guarded(TITLE, [this] { go_back(); }));
    connect(home_, &QPushButton::clicked, this, shell::guarded(TITLE, [this] { open_article(QStringLiteral("welcome")); }));
    connect(report_, &QPushButton::clicked, this, shell::guarded(TITLE, [callback = std::move(report_callback)] {
                if (callback) callback();
            }));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(search_, &QLineEdit::textChanged, this, shell::guarded(TITLE, [this] {
                if (!holding_search_) filter();
            }));
    connect(categories_, &QListWidget::currentItemChanged, this, shell::guarded(TITLE, [this] { filter(); }));
    connect(results_, &QListWidget::currentItemChanged, this,
            shell::guarded(TITLE, [this](QListWidgetItem* item) { select_result(item); }));
    connect(view_, &QTextBrowser::anchorClicked, this, shell::guarded(TITLE, [this](const QUrl& url) { follow_link(url); }));
    filter();
    open_article(QStringLiteral("welcome"));
}

void HelpCenter::fill_categories() {
    auto* all = new QListWidgetItem(QStringLiteral("All topics"), categories_);
    all->setData(HELP_KIND_ROLE, QStringLiteral("all"));
    const QStringList found = content_.categories();
    const QSet<QString> present(found.begin(), found.end());
    QStringList ordered;
    QSet<QString> placed;
    // The names in the fixed order count as placed even when no article has them; the next loop
    // lists just those that are present.
    for (const char* name : CATEGORY_ORDER) placed.insert(QString::fromUtf8(name));
    for (const char* name : CATEGORY_ORDER) {
        if (present.contains(QString::fromUtf8(name))) ordered << QString::fromUtf8(name);
    }
    // Product sections show their own categories; those of the order above stay listed too.
    for (const ProductHelpSection& section : PRODUCT_HELP_SECTIONS) placed.insert(QString::fromUtf8(section.category));
    for (const QString& name : found) {
        if (!placed.contains(name)) ordered << name;
    }
    for (const QString& name : ordered) {
        auto* item = new QListWidgetItem(name, categories_);
        item->setData(HELP_KIND_ROLE, QStringLiteral("category"));
        item->setData(HELP_CATEGORY_ROLE, name);
    }
    separator_entry(*categories_);
    for (const ProductHelpSection& section : PRODUCT_HELP_SECTIONS) {
        auto* item = new QListWidgetItem(QString::fromUtf8(section.label), categories_);
        item->setData(HELP_KIND_ROLE, QStringLiteral("product"));
        item->setData(HELP_KEY_ROLE, QString::fromUtf8(section.key));
        item->setData(HELP_CATEGORY_ROLE, QString::fromUtf8(section.category));
        // Without flags the entry cannot be chosen, and filter would return early on it in any
        // case.
        if (!section.enabled) {
            item->setFlags(Qt::NoItemFlags);
            item->setToolTip(QString::fromUtf8(PRODUCT_UNAVAILABLE));
            item->setForeground(palette().color(QPalette::PlaceholderText));
        }
    }
}

// The id stored here is what select_result displays and what open_article searches the rows for.
void HelpCenter::add_result(const Json& article) {
    auto* item = new QListWidgetItem(json_text(article, "title"), results_);
    item->setData(HELP_ID_ROLE, json_text(article, "id"));
    // Summaries come from article files: shown as written, never read as markup.
    item->setToolTip(workspace::plain_tooltip(json_text(article, "summary")));
}

void HelpCenter::filter() {
    const QListWidgetItem* entry = categories_->currentItem();
    // A separator or a disabled product leaves the current results as they are. So does having no
    // current entry.
    if (!entry || !(entry->flags() & Qt::ItemIsSelectable) || !entry->data(HELP_KIND_ROLE).isValid()) return;
    const QString kind = entry->data(HELP_KIND_ROLE).toString();
    // "All topics" holds no category data, so the search gets an empty category for it.
    const std::vector<const Json*> matches = content_.search(search_->text(), entry->data(HELP_CATEGORY_ROLE).toString());
    const auto id_of = [](const Json* article) { return json_text(*article, "id"); };

    results_->clear();
    // Pinned articles lead just the unfiltered list. The pointers in pinned are copied from
    // matches, so comparing pointers is enough to keep an article from being listed twice. With 3
    // pinned out of 10 matches, a separator and the other 7 follow; with 3 out of 3 there is no
    // separator.
    if (kind == QLatin1String("all") && search_key(search_->text()).isEmpty()) {
        std::vector<const Json*> pinned;
        for (const char* name : PINNED_ARTICLES) {
            const auto found = std::find_if(matches.begin(), matches.end(),
                                            [&](const Json* article) { return id_of(article) == QLatin1String(name); });
            if (found != matches.end()) pinned.push_back(*found);
        }
        for (const Json* article : pinned) add_result(*article);
        if (!pinned.empty() && pinned.size() < matches.size()) separator_entry(*results_);
        for (const Json* article : matches) {
            if (std::find(pinned.begin(), pinned.end(), article) == pinned.end()) add_result(*article);
        }
    } else {
        for (const Json* article : matches) add_result(*article);
    }
    // Counts the matches and not the rows, since a separator takes a row too.
    status_->setText(QString::number(matches.size()) + QStringLiteral(" topics · Available offline"));
    // Row 0 is an article, because a separator is added only after pinned ones. Selecting it shows
    // the article through select_result, unless open_article has blocked the signals. Without
    // matches current_id_ is cleared, so the next article shown puts nothing onto the Back
    // history.
    if (!matches.empty()) {
        results_->setCurrentRow(0);
    } else {
        current_id_.reset();
        view_->setPlainText(QString::fromUtf8(NO_MATCHING_TOPICS));
    }
}

// Emptying the list can report a null current item. That, or an entry without an id, leaves the
// article on screen alone.
void HelpCenter::select_result(QListWidgetItem* item) {
    if (item && (item->flags() & Qt::ItemIsSelectable) && item->data(HELP_ID_ROLE).isValid())
        display(item->data(HELP_ID_ROLE).toString());
}

void HelpCenter::open_article(const QString& ident) {
    const std::optional<Json> article = content_.get(ident);
    {
        // The field's own signals stay on: its clear button follows them.
        holding_search_ = true;
        const auto release = qScopeGuard([this] { holding_search_ = false; });
        // With its signals on, the category list could run filter a second time, and the result
        // list would display row 0. That first article would then be put into the history on the
        // way to the requested one.
        const QSignalBlocker categories(categories_);
        const QSignalBlocker results(results_);
        search_->clear();
        categories_->setCurrentRow(0);
        filter();
        QListWidgetItem* found = nullptr;
        // Rows are compared with the id of the article found, because `ident` may be a context id
        // that no row carries. An unknown `ident` skips the loop.
        for (int row = 0; article && row < results_->count() && !found; ++row) {
            if (results_->item(row)->data(HELP_ID_ROLE).toString() == json_text(*article, "id")) found = results_->item(row);
        }
        // filter has just made row 0 current. When nothing was found, both the current item and
        // the selection are cleared, or the list would mark an article that is not on screen.
        results_->setCurrentItem(found);
        if (found) results_->scrollToItem(found);
        else results_->clearSelection();
    }
    // Called directly, since the blocked selection did not do it. An unknown `ident` also gets
    // here and shows the unavailable text.
    display(ident);
}

// The id is resolved before the comparison, so a context id for the article already on screen adds
// no history entry. Going from "welcome" to "help_basics" pushes "welcome"; opening "help_basics"
// again pushes nothing. An unknown `ident` becomes the current id as it stands, so Back can return
// to it as well.
void HelpCenter::display(const QString& ident, bool remember) {
    const std::optional<Json> article = content_.get(ident);
    const QString shown = article ? json_text(*article, "id") : ident;
    if (remember && current_id_ && *current_id_ != shown) history_.push_back(*current_id_);
    current_id_ = shown;
    // Must follow the push above. go_back takes its entry off before it gets here, so the button
    // goes grey once the last one is used.
    back_->setEnabled(!history_.empty());
    QTextDocument& document = *view_->document();
    if (!article) {
        view_->setPlainText(QString::fromUtf8(UNAVAILABLE_TOPIC));
        return;
    }
    const Json& markdown = json_member(*article, "markdown", null_json());
    // Terms without a markdown string fall through and are composed like other articles.
    if (shown == QLatin1String("terms_of_service") && markdown.is_string()) {
        load_terms(document, json_text(markdown));
        return;
    }
    // The terms set their own font and margin on the shared document; other articles use the view's.
    document.setDefaultFont(view_->font());
    document.setDocumentMargin(4);
    view_->setHtml(composed(content_, *article));
}

void HelpCenter::follow_link(const QUrl& url) {
    if (url.scheme() != QLatin1String("evrelle") || url.host() != QLatin1String("help")) return;
    QString ident = url.path();
    while (ident.startsWith(u'/')) ident.remove(0, 1);
    open_article(ident);
}

void HelpCenter::go_back() {
    if (history_.empty()) return;
    // Copied, because pop_back destroys the element.
    const QString previous = history_.back();
    history_.pop_back();
    // With no current id, display has nothing to push. Otherwise going back from "help_basics" to
    // "welcome" would put "help_basics" onto the history, and pressing Back repeatedly would swing
    // between the two.
    current_id_.reset();
    open_article(previous);
}

}  // namespace evrelle::help

#include "moc_help_center.cpp"
