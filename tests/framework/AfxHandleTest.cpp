// The handle owner closes what it holds exactly once, hands it over on a move and never closes a
// handle it gave up.
#include "framework/AfxHandle.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

static_assert(!std::is_copy_constructible_v<CHandleOwner> && !std::is_copy_assignable_v<CHandleOwner>,
              "a handle has one owner");
static_assert(std::is_nothrow_move_constructible_v<CHandleOwner> && std::is_nothrow_move_assignable_v<CHandleOwner>,
              "owners move");

HANDLE NewEvent()
{
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != FALSE;
}

TEST(HandleOwner, NullAndInvalidValueHoldNothing)
{
    for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        CHandleOwner owner(none);
        EXPECT_FALSE(owner);
        EXPECT_FALSE(owner.IsOpen());
        EXPECT_EQ(owner.Get(), nullptr);
        EXPECT_EQ(owner.Detach(), nullptr);
    }
}

TEST(HandleOwner, ClosesOnceEvenWhenTheValueComesBack)
{
    CHandleOwner owner(NewEvent());
    HANDLE first = owner.Get();
    ASSERT_TRUE(IsOpen(first));
    owner.Close();
    EXPECT_FALSE(IsOpen(first));
    // The next handle often takes the freed value: a second close must not reach it.
    HANDLE second = NewEvent();
    owner.Close();
    owner.Reset();
    EXPECT_TRUE(IsOpen(second));
    ::CloseHandle(second);
}

TEST(HandleOwner, EachWayOfLettingGo)
{
    enum Way { kScopeEnd, kReset, kMoveAway, kMoveOnto, kReceive, kDetach };
    struct Case {
        Way way;
        bool closed;  // whether the first handle is closed afterwards
    };
    const Case cases[] = {
        {kScopeEnd, true}, {kReset, true}, {kMoveAway, true}, {kMoveOnto, true}, {kReceive, true}, {kDetach, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        HANDLE first = NewEvent();
        HANDLE second = nullptr;
        {
            CHandleOwner owner(first);
            switch (c.way) {
            case kScopeEnd:
                break;
            case kReset:
                second = NewEvent();
                owner.Reset(second);
                EXPECT_EQ(owner.Get(), second);
                second = owner.Detach();
                break;
            case kMoveAway: {
                CHandleOwner other(std::move(owner));
                EXPECT_FALSE(owner);
                EXPECT_EQ(other.Get(), first);
                EXPECT_TRUE(IsOpen(first));
                break;
            }
            case kMoveOnto: {
                CHandleOwner other(NewEvent());
                second = other.Get();
                owner = std::move(other);
                EXPECT_FALSE(other);
                EXPECT_EQ(owner.Get(), second);
                second = owner.Detach();
                break;
            }
            case kReceive: {
                HANDLE fresh = NewEvent();  // made while first is open, so it cannot take its value
                HANDLE* out = owner.Receive();
                EXPECT_FALSE(IsOpen(first));
                *out = fresh;
                second = owner.Detach();
                break;
            }
            case kDetach:
                EXPECT_EQ(owner.Detach(), first);
                EXPECT_FALSE(owner);
                break;
            }
        }
        EXPECT_EQ(IsOpen(first), !c.closed);
        if (!c.closed)
            ::CloseHandle(first);
        if (second) {
            EXPECT_TRUE(IsOpen(second));
            ::CloseHandle(second);
        }
    }
}

}  // namespace
