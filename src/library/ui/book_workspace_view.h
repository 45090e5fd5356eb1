#pragma once
// The page of one book: where it stands in its five stages and, per stage, the next action. It
// keeps no state and writes nothing: every action is a host operation of the hub, and a missing
// operation leaves its button disabled. Built anew for every visit.

#include "library/works.h"

#include <QFrame>
#include <QImage>
#include <QScrollArea>
#include <functional>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace evrelle::author_hub {
class AuthorHub;
}

namespace evrelle::library {

class BookCover;

// A card with an icon tile and a heading; lines and buttons are appended in order.
class WorkspaceCard : public QFrame {
    Q_OBJECT
public:
    explicit WorkspaceCard(const QString& title, const QString& subtitle = {}, const QString& glyph = QStringLiteral("book"),
                           QWidget* parent = nullptr);

    QLabel* description(const QString& text);
    // Enabled exactly when `callback` is given; the reason is its tool tip.
    QPushButton* action(const QString& title, std::function<void()> callback = {}, bool primary = false,
                        const QString& reason = {});
    void add_stretch();

    QLabel* heading = nullptr;
    QLabel* subtitle = nullptr;
    QVBoxLayout* body = nullptr;
};

// The Readers / Performance card: the reported figures, or a note that there are none yet.
class BookPerformanceCard : public WorkspaceCard {
    Q_OBJECT
public:
    explicit BookPerformanceCard(const AuthorWork& work, QWidget* parent = nullptr);

    std::vector<QLabel*> values;
};

// The header band: cover, title, stage badge, chips, date and, on wide pages, artwork.
class BookHero : public QFrame {
    Q_OBJECT
public:
    static constexpr int SIDE_FROM = 1100;
    static constexpr int WIDE_FROM = 700;
    static constexpr int BACKDROP_FROM = 900;

    explicit BookHero(const AuthorWork& work, QWidget* parent = nullptr);

    BookCover* cover = nullptr;
    QLabel* title = nullptr;
    QLabel* badge = nullptr;
    std::vector<QLabel*> chips;
    QLabel* date = nullptr;
    QLabel* side = nullptr;
    QBoxLayout* chip_row = nullptr;
    QImage backdrop;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The five stage panels.
class StageStrip : public QFrame {
    Q_OBJECT
public:
    explicit StageStrip(const AuthorWork& work, QWidget* parent = nullptr);

    void reflow(int columns);
    int columns() const { return columns_; }

    std::vector<QWidget*> panels;
    std::vector<QLabel*> states;

private:
    QGridLayout* grid_ = nullptr;
    int columns_ = 0;
};

class WorkManagementView : public QScrollArea {
    Q_OBJECT
public:
    WorkManagementView(const AuthorWork& work, author_hub::AuthorHub& hub);

    // Places the strip and, when their column count changed, the cards for the current width.
    void reflow();
    int card_columns() const { return card_columns_; }
    QGridLayout* card_grid() const { return grid_; }

    QPushButton* back = nullptr;
    BookHero* hero = nullptr;
    StageStrip* strip = nullptr;
    // Manuscript, Beta Reading, Formatting, Publishing, Readers / Performance.
    std::vector<WorkspaceCard*> cards;
    WorkspaceCard* tools = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QGridLayout* grid_ = nullptr;
    int card_columns_ = 0;
};

}  // namespace evrelle::library
