/*
 * Fills a drop-down list with grouped font families, previews each family in its own face and
 * reads the chosen one back. Filling adds headings and families first and then runs the preview
 * pass over the finished list. Whether a row is a choice rests on its item flags: filling clears
 * them on headings, and both previewing and reading back test them. A row's family is its item
 * data, or its text when it carries no data.
 */
#include "shell/font_picker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <algorithm>

namespace evrelle::shell {

namespace {

bool selectable(const QComboBox& picker, int row) {
    const Qt::ItemFlags flags = picker.model()->flags(picker.model()->index(row, picker.modelColumn()));
    return flags.testFlag(Qt::ItemIsSelectable) && flags.testFlag(Qt::ItemIsEnabled);
}

}  // namespace

void preview_font_choices(QComboBox& picker) {
    int popup_width = FONT_POPUP_WIDTH;
    for (int row = 0; row < picker.count(); ++row) {
        if (!selectable(picker, row)) continue;
        const QVariant data = picker.itemData(row);
        // Data that is present but empty marks an entry without a family, which keeps its plain
        // look. Absent data is different: there the text names the family.
        if (data.isValid() && data.toString().isEmpty()) continue;
        const QString text = picker.itemText(row);
        const QString family = data.isValid() ? data.toString() : text;
        QFont font(family);
        font.setPointSize(12);
        const QFontMetrics metrics(font);
        // The 48 px are added to the text's own width, so a 200 px name asks for 248 px and widens
        // the 240 px popup, while a 150 px name leaves it alone.
        const int width = metrics.horizontalAdvance(text) + 48;
        popup_width = std::max(popup_width, width);
        picker.setItemData(row, font, Qt::FontRole);
        picker.setItemData(row, QSize(width, std::max(34, metrics.lineSpacing() + 12)), Qt::SizeHintRole);
        picker.setItemData(row, family, Qt::ToolTipRole);
    }
    picker.setMaxVisibleItems(12);
    picker.view()->setMinimumWidth(popup_width);
}

void fill_font_picker(QComboBox& picker, const fonts::SystemFamilies& system_families) {
    const QSignalBlocker blocker(&picker);
    picker.clear();
    auto* model = qobject_cast<QStandardItemModel*>(picker.model());
    for (const auto& [heading, families] : fonts::font_groups(system_families)) {
        picker.addItem(heading);
        if (model) {
            QStandardItem* item = model->item(picker.count() - 1);
            item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
            QFont bold = picker.font();
            bold.setBold(true);
            item->setFont(bold);
        }
        for (const QString& family : families) picker.addItem(family, family);
    }
    preview_font_choices(picker);
    // findData gives -1 when the default font is not listed, which leaves the list with no current
    // entry.
    picker.setCurrentIndex(picker.findData(fonts::DEFAULT_FONT));
}

std::optional<QString> selectable_family(const QComboBox& picker, int index) {
    if (index < 0 || index >= picker.count() || !selectable(picker, index)) return std::nullopt;
    const QVariant data = picker.itemData(index);
    const QString family = data.isValid() ? data.toString() : picker.itemText(index);
    if (family.isEmpty()) return std::nullopt;
    return family;
}

}  // namespace evrelle::shell
