/*
 * Lets the author set a link's text and its target, either a typed address or a place in the
 * manuscript. The two radio buttons decide which target field counts, both for link() and for the
 * OK button. Each relevant change runs update_state(), which enables the chosen field and checks
 * that the link could be made. Typed addresses pass through complete_address() in the check and in
 * the result alike, so what is tested is what is returned. Removing is a separate way to accept
 * the dialog, and it makes link() empty.
 */
#include "shell/link_dialog.h"

#include "model/record/links.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

namespace evrelle::shell {

QString complete_address(const QString& typed) {
    const QString address = typed.trimmed();
    if (address.isEmpty() || address.contains(QLatin1String("://")) ||
        address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return address;
    static const QRegularExpression mail(QStringLiteral(R"(^[^@\s/]+@[^@\s/]+\.[^@\s/]+$)"));
    if (mail.match(address).hasMatch()) return QStringLiteral("mailto:") + address;
    return QStringLiteral("https://") + address;
}

LinkDialog::LinkDialog(const editor::LinkEdit& edit, std::vector<editor::LinkPlace> places, QWidget* parent)
    : QDialog(parent), places_(std::move(places)) {
    setWindowTitle(QStringLiteral("Link"));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    text = new QLineEdit(QString(edit.text).replace(QChar::ParagraphSeparator, QLatin1Char(' ')), this);
    text->setAccessibleName(QStringLiteral("Text to show"));
    // Text of several paragraphs keeps its paragraphs: it is linked as it stands.
    text->setReadOnly(edit.text.contains(QChar::ParagraphSeparator));
    form->addRow(QStringLiteral("&Text to show:"), text);

    web = new QRadioButton(QStringLiteral("&Web or mail address:"), this);
    address = new QLineEdit(this);
    address->setAccessibleName(QStringLiteral("Web or mail address"));
    address->setPlaceholderText(QStringLiteral("https://"));
    form->addRow(web, address);

    place = new QRadioButton(QStringLiteral("&Place in this manuscript:"), this);
    // The parameter `places` hides the member of the same name and has already been moved from, so
    // the constructor writes `this->places` for the combo box and reads the entries from
    // `places_`.
    this->places = new QComboBox(this);
    this->places->setAccessibleName(QStringLiteral("Place in this manuscript"));
    // The block id travels as item data; link() builds the internal link from it, not from the
    // label.
    for (const editor::LinkPlace& entry : places_) this->places->addItem(entry.label, entry.block_id);
    form->addRow(place, this->places);

    const bool internal = model::links::is_internal(edit.link);
    if (internal) {
        const int found = this->places->findData(model::links::target_block(edit.link));
        if (found >= 0) this->places->setCurrentIndex(found);
        place->setChecked(true);
    } else {
        address->setText(edit.link);
        web->setChecked(true);
    }
    if (places_.empty()) {
        place->setEnabled(false);
        this->places->setEnabled(false);
    }

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    remove = buttons->addButton(QStringLiteral("&Remove Link"), QDialogButtonBox::DestructiveRole);
    remove->setEnabled(!edit.link.isEmpty());
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A button with the destructive role triggers neither accepted nor rejected of the button box,
    // so it needs its own connection. The flag is set before accept() so that link() already
    // answers with an empty link when the dialog ends.
    connect(remove, &QPushButton::clicked, this, [this] {
        removed_ = true;
        accept();
    });
    for (QRadioButton* choice : {web, place}) connect(choice, &QRadioButton::toggled, this, &LinkDialog::update_state);
    connect(address, &QLineEdit::textChanged, this, &LinkDialog::update_state);
    connect(text, &QLineEdit::textChanged, this, &LinkDialog::update_state);
    // Choosing in a field chooses its kind.
    connect(address, &QLineEdit::textEdited, web, [this] { web->setChecked(true); });
    connect(this->places, qOverload<int>(&QComboBox::activated), place, [this] { place->setChecked(true); });
    // The fields were filled before the signals were connected, so the first state has to be
    // worked out by an explicit call.
    update_state();
    (internal ? static_cast<QWidget*>(this->places) : address)->setFocus();
}

QString LinkDialog::link() const {
    // Removal is tested first because the radio buttons and fields still hold the old target.
    if (removed_) return {};
    if (place->isChecked()) return model::links::to_block(places->currentData().toString());
    return complete_address(address->text());
}

void LinkDialog::update_state() {
    address->setEnabled(web->isChecked());
    places->setEnabled(place->isChecked());
    // A link needs text to stand on and a place to go.
    const bool target = place->isChecked() ? places->currentIndex() >= 0
                                           : model::links::may_open(QUrl(complete_address(address->text())));
    // Text of blanks alone does not count, and this also holds for the read-only text of several
    // paragraphs.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(target && !text->text().trimmed().isEmpty());
}

}  // namespace evrelle::shell

#include "moc_link_dialog.cpp"
