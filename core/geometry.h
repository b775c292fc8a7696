#pragma once

namespace kousuan {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(Point, Point) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(Size, Size) = default;
};

/// Top-left corner that centres a window of outer size `outer` on a screen of
/// size `screen`; signed, and the division truncates toward zero, so a window
/// larger than the screen gets a negative coordinate.
constexpr Point CenterOnScreen(Size screen, Size outer)
{
    return {(screen.width - outer.width) / 2, (screen.height - outer.height) / 2};
}

} // namespace kousuan
