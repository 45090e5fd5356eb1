#pragma once
// The hub's own look over the shared author controls, and the small launcher page of the
// Formatter, Publish and Query entries.

#include <QString>
#include <QWidget>

class QPushButton;

namespace evrelle::author_hub {

// The hub's style sheet, applied to the hub after the shared controls sheet.
const QString& HUB_STYLE();

// A launcher page: the shared page header, one primary button and room below.
class SimpleToolPage : public QWidget {
    Q_OBJECT
public:
    SimpleToolPage(const QString& title, const QString& description, const QString& button_text,
                   QWidget* parent = nullptr);

    QPushButton* launch_button = nullptr;

signals:
    void launch_requested();
};

}  // namespace evrelle::author_hub
