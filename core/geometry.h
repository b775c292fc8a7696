#pragma once
// Places and sizes in the program's pixels, as plain values.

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

} // namespace kousuan
