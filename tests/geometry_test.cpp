/*
 * Pins centring to half the signed difference on each axis: (600 - 671) / 2 gives -35, where
 * rounding down would give -36.
 */
#include "platform/geometry.h"

#include <gtest/gtest.h>

namespace kousuan::platform {
namespace {

TEST(CenterOnScreen, UsesSignedDivisionTruncatingTowardZero)
{
    EXPECT_EQ((Point{97, 34}), CenterOnScreen({1024, 768}, {830, 700}));
    EXPECT_EQ((Point{-15, 0}), CenterOnScreen({800, 600}, {831, 600}));
    EXPECT_EQ((Point{-12, -35}), CenterOnScreen({800, 600}, {824, 671}));
    EXPECT_EQ((Point{100, 48}), CenterOnScreen({1024, 768}, {824, 671}));
}

} // namespace
} // namespace kousuan::platform
