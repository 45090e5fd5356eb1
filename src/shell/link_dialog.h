#pragma once

#include "editor/core/link_commands.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace evrelle::shell {

// "Link": the text the link shows and where it goes, a web address or a place of the book chosen
// from its headings and bookmarked paragraphs. "Remove Link" is offered when the text has one.
class LinkDialog : public QDialog {
    Q_OBJECT
public:
    LinkDialog(const editor::LinkEdit& edit, std::vector<editor::LinkPlace> places, QWidget* parent = nullptr);

    QLineEdit* text = nullptr;
    QRadioButton* web = nullptr;
    QLineEdit* address = nullptr;
    QRadioButton* place = nullptr;
    QComboBox* places = nullptr;
    QPushButton* remove = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // The link the author chose: "" when the dialog was closed with "Remove Link".
    QString link() const;
    bool removed() const { return removed_; }

private:
    void update_state();

    std::vector<editor::LinkPlace> places_;
    bool removed_ = false;
};

// A typed address made whole: a bare "example.org" gains "https://", an e-mail address "mailto:".
QString complete_address(const QString& typed);

}  // namespace evrelle::shell
