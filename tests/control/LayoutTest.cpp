// Player window fitting and the control-bar time message, as tables of cases.
#include "control/KVXLayout.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlLayout, PlayerWindowFitsTheHostWindow)
{
    const struct {
        int w, h, mode;
        float aspect;
        int cx, cy;
    } cases[] = {
        {800, 500, 0, 0.0f, 800, 500},          // stretch
        {800, 500, 0, 1.7777f, 800, 500},       // stretch ignores the video
        {800, 500, 1, 0.0f, 800, 500},          // aspect unknown: fill
        {800, 500, 1, 1.3333f, 666, 500},       // narrower video: full height
        {800, 500, 1, 2.0f, 800, 400},          // wider video: full width
        {640, 480, 1, 1.3333333f, 639, 480},    // a hair narrower: the width is truncated
        {300, 0, 1, 1.5f, 300, 0},              // no height: fill
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mode " << c.mode << " aspect " << c.aspect);
        SIZE size = FitPlayerSize(c.w, c.h, c.mode, c.aspect);
        EXPECT_EQ(size.cx, c.cx);
        EXPECT_EQ(size.cy, c.cy);
    }
}

TEST(ControlLayout, ControlBarTimeKeepsTheLowSixteenBitsOfEach)
{
    const struct {
        long long position, length;
        unsigned long expected;
    } cases[] = {
        {70000, 80000, 0x11703880ul},  // (4464 << 16) | 14464
        {0, 0, 0ul},
        {61, 3600, (61ul << 16) | 3600ul},
        {65535, 65535, 0xFFFFFFFFul},
        {65536, 1, 1ul},
        {-1, 10, 0xFFFF000Aul},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " / " << c.length);
        EXPECT_EQ(static_cast<unsigned long>(ControlBarTimeParam(c.position, c.length) & 0xFFFFFFFF), c.expected);
    }
}

}  // namespace
