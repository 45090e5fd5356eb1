#include "layout/text_box_handles.h"

#include "layout/text_box.h"
#include "model/record/validation_checks.h"

#include <gtest/gtest.h>
#include <cmath>

namespace evrelle::layout {
namespace {

using model::MAX_TEXT_BOX_SIZE;
using model::MIN_TEXT_BOX_SIZE;

TEST(TextBoxHandles, NineSquaresInOrderAndTheFirstZoneWins) {
    const BoxHandles handles = box_handles(QRectF(100, 100, 24, 24), 0);
    QStringList names;
    for (const auto& [name, square] : handles) {
        names << name;
        EXPECT_EQ(square.size(), QSizeF(10, 10));
    }
    EXPECT_EQ(names, QStringList({"nw", "n", "ne", "e", "se", "s", "sw", "w", "rotate"}));
    EXPECT_EQ(handles[8].second.center(), QPointF(112, 75));
    // On a box at its minimum the nw and n zones overlap: the earlier one wins.
    EXPECT_EQ(box_handle_at(handles, QPointF(106, 100)), QStringLiteral("nw"));
    EXPECT_EQ(box_handle_at(handles, QPointF(112, 92)), QStringLiteral("n"));
    // The zone reaches 8 pixels from the centre, not 9.
    EXPECT_EQ(box_handle_at(handles, QPointF(100, 92)), QStringLiteral("nw"));
    EXPECT_FALSE(box_handle_at(handles, QPointF(100, 91)));
    EXPECT_FALSE(box_handle_at(handles, QPointF(112, 112)));
}

TEST(TextBoxHandles, HandlesTurnWithTheBox) {
    const BoxHandles handles = box_handles(QRectF(0, 0, 200, 100), 90);
    // Turned clockwise about (100, 50): the top edge's middle goes to the right.
    const QPointF n = handles[1].second.center();
    EXPECT_NEAR(n.x(), 150, 1e-9);
    EXPECT_NEAR(n.y(), 50, 1e-9);
    const QPointF rotate = handles[8].second.center();
    EXPECT_NEAR(rotate.x(), 175, 1e-9);
    EXPECT_NEAR(rotate.y(), 50, 1e-9);
}

TEST(TextBoxHandles, RotationAngles) {
    const struct {
        QPointF pointer;
        bool snap;
        double angle;
    } cases[] = {
        {{10, 0}, false, 90},   {{0, 10}, false, 180},  {{-10, 0}, false, 270}, {{0, -10}, false, 0},
        // 7.5 and 22.5 degrees: halves go to the even multiple of 15.
        {{std::sin(7.5 * M_PI / 180), -std::cos(7.5 * M_PI / 180)}, true, 0},
        {{std::sin(22.5 * M_PI / 180), -std::cos(22.5 * M_PI / 180)}, true, 30},
        {{-1, -1}, false, 315},  {{-1, -1}, true, 315},  {{-1, -100}, true, 0},
    };
    for (const auto& c : cases) {
        const double angle = box_rotation_angle(QPointF(0, 0), c.pointer, c.snap);
        EXPECT_NEAR(angle, c.angle, 1e-6) << c.pointer.x() << "," << c.pointer.y() << " snap " << c.snap;
        EXPECT_GE(angle, 0);
        EXPECT_LT(angle, 360);
    }
}

TEST(TextBoxHandles, ResizeKeepsTheOppositeSideAndTheLimits) {
    const BoxGeometry box{100, 50, 200, 100};
    const struct {
        const char* handle;
        QPointF delta;
        BoxGeometry expected;
    } cases[] = {
        {"e", {50, 999}, {100, 50, 250, 100}},
        {"se", {-10, 20}, {100, 50, 190, 120}},
        {"nw", {10, 10}, {110, 60, 190, 90}},
        // Beyond the opposite edge a side stops at the minimum.
        {"w", {500, 0}, {276, 50, 24, 100}},
        {"n", {0, 500}, {100, 126, 200, 24}},
        // And at the maximum validation accepts.
        {"e", {20000, 0}, {100, 50, 9600, 100}},
        {"w", {-20000, 0}, {300 - 9600, 50, 9600, 100}},
        {"s", {0, 1e9}, {100, 50, 200, 9600}},
    };
    for (const auto& c : cases) {
        const BoxGeometry got = resize_box(box, 0, QString::fromLatin1(c.handle), c.delta, MIN_TEXT_BOX_SIZE, MAX_TEXT_BOX_SIZE);
        EXPECT_NEAR(got.x, c.expected.x, 1e-9) << c.handle;
        EXPECT_NEAR(got.y, c.expected.y, 1e-9) << c.handle;
        EXPECT_NEAR(got.width, c.expected.width, 1e-9) << c.handle;
        EXPECT_NEAR(got.height, c.expected.height, 1e-9) << c.handle;
    }
}

TEST(TextBoxHandles, ResizingARotatedBoxKeepsItsOtherEndOnThePage) {
    // Turned by 90 degrees the box's right end points down on the page; its left end, at the top,
    // stays where it is while `e` grows the box downward.
    const BoxGeometry box{100, 100, 200, 100};
    const QPointF fixed_before = transform(QRectF(box.x, box.y, box.width, box.height), 90).map(QPointF(100, 150));
    const BoxGeometry got = resize_box(box, 90, QStringLiteral("e"), QPointF(60, 0), MIN_TEXT_BOX_SIZE, MAX_TEXT_BOX_SIZE);
    EXPECT_NEAR(got.width, 260, 1e-9);
    EXPECT_NEAR(got.height, 100, 1e-9);
    const QRectF turned(got.x, got.y, got.width, got.height);
    const QPointF fixed_after = transform(turned, 90).map(QPointF(got.x, got.y + got.height / 2));
    EXPECT_NEAR(fixed_after.x(), fixed_before.x(), 1e-9);
    EXPECT_NEAR(fixed_after.y(), fixed_before.y(), 1e-9);
    const QPointF far_end = transform(turned, 90).map(QPointF(got.x + got.width, got.y + got.height / 2));
    EXPECT_NEAR(far_end.y(), fixed_before.y() + 260, 1e-9);
}

}  // namespace
}  // namespace evrelle::layout
