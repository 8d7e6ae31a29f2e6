#pragma once

// The pixel tables of the touch style. Each drawing is one table of rows (pen or fill role,
// lines or points) that QTorvexStyle::paintTable walks top to bottom over the rectangle being
// drawn; later pixels overwrite earlier ones. L, T, R, B are the rectangle's left, top, right
// and bottom pixel, W and H its width and height; a line includes both end points.

#include <QPalette>

#include <cstddef>

namespace TorvexStyleTables {

// A coordinate counted from the rectangle's left/top (L, T) or right/bottom (R, B) pixel, plus a
// number of pixels and a number of "half" lengths (the slider handle's point).
template <int Axis> struct Pos
{
    bool fromEnd;
    int offset;
    int halves;
};
using XPos = Pos<0>;
using YPos = Pos<1>;
inline constexpr XPos L{false, 0, 0};
inline constexpr XPos R{true, 0, 0};
inline constexpr YPos T{false, 0, 0};
inline constexpr YPos B{true, 0, 0};

struct Half
{
};
inline constexpr Half half;

template <int A> constexpr Pos<A> operator+(Pos<A> p, int n)
{
    p.offset += n;
    return p;
}
template <int A> constexpr Pos<A> operator-(Pos<A> p, int n)
{
    p.offset -= n;
    return p;
}
template <int A> constexpr Pos<A> operator+(Pos<A> p, Half)
{
    ++p.halves;
    return p;
}
template <int A> constexpr Pos<A> operator-(Pos<A> p, Half)
{
    --p.halves;
    return p;
}

// A fill's size: the rectangle's width W or height H plus pixels, or a fixed number of pixels.
template <int Axis> struct Len
{
    int scale;
    int offset;
};
inline constexpr Len<0> W{1, 0};
inline constexpr Len<1> H{1, 0};
constexpr Len<0> cols(int n)
{
    return {0, n};
}
constexpr Len<1> rows(int n)
{
    return {0, n};
}
template <int A> constexpr Len<A> operator-(Len<A> l, int n)
{
    l.offset -= n;
    return l;
}

// A pen or fill: a role of the colour group, darkened (dark(c), factor 200) some times; the fixed
// white; or the half-way blend of two such colours.
struct Ink
{
    enum Kind : unsigned char
    {
        Role,
        White,
        Blend
    };
    Kind kind;
    QPalette::ColorRole role;
    int darker;
    QPalette::ColorRole role2;
    int darker2;
};
constexpr Ink role(QPalette::ColorRole r)
{
    return {Ink::Role, r, 0, QPalette::NoRole, 0};
}
constexpr Ink dark(Ink c)
{
    ++c.darker;
    return c;
}
constexpr Ink blendColors(Ink a, Ink b)
{
    return {Ink::Blend, a.role, a.darker, b.role, b.darker};
}

inline constexpr Ink Foreground = role(QPalette::WindowText);
inline constexpr Ink Background = role(QPalette::Window);
inline constexpr Ink Button = role(QPalette::Button);
inline constexpr Ink Light = role(QPalette::Light);
inline constexpr Ink Midlight = role(QPalette::Midlight);
inline constexpr Ink Dark = role(QPalette::Dark);
inline constexpr Ink Mid = role(QPalette::Mid);
inline constexpr Ink Shadow = role(QPalette::Shadow);
inline constexpr Ink White = {Ink::White, QPalette::NoRole, 0, QPalette::NoRole, 0};

struct Op
{
    enum Kind : unsigned char
    {
        Fill,
        Line,
        Point,
        Outline
    };
    Kind kind;
    Ink ink;
    XPos x1;
    YPos y1;
    XPos x2;
    YPos y2;
    Len<0> w;
    Len<1> h;
};

// Fill with the ink's brush from (x, y), size w x h.
constexpr Op fill(Ink brush, XPos x, YPos y, Len<0> w, Len<1> h)
{
    return {Op::Fill, brush, x, y, L, T, w, h};
}
constexpr Op line(Ink pen, XPos x1, YPos y1, XPos x2, YPos y2)
{
    return {Op::Line, pen, x1, y1, x2, y2, W, H};
}
constexpr Op point(Ink pen, XPos x, YPos y)
{
    return {Op::Point, pen, x, y, x, y, W, H};
}
// A one-pixel rectangle outline whose corners are (x1, y1) and (x2, y2).
constexpr Op outline(Ink pen, XPos x1, YPos y1, XPos x2, YPos y2)
{
    return {Op::Outline, pen, x1, y1, x2, y2, W, H};
}

struct Table
{
    template <std::size_t N> constexpr Table(const Op (&t)[N]) : ops(t), size(N) {}
    const Op *begin() const { return ops; }
    const Op *end() const { return ops + size; }
    const Op *ops;
    std::size_t size;
};

struct Vertex
{
    XPos x;
    YPos y;
};

// Shapes drawn at an origin: segments (x1, y1)-(x2, y2), a point being a segment of one pixel.
struct Seg
{
    int x1, y1, x2, y2;
};
struct Pt
{
    int x, y;
};

// One line per row of a table.
// clang-format off
// Face of text push buttons.
inline constexpr Op commandRaised[] = {
    fill(Button, L + 3, T + 3, W - 6, H - 6),
    line(Shadow, L, T, R, T), line(Shadow, L, T, L, B),
    line(Button, L + 1, T + 1, R - 1, T + 1), line(Button, L + 1, T + 1, L + 1, B - 1),
    line(Light, L + 2, T + 2, L + 2, B - 1), line(Light, L + 2, T + 2, R - 1, T + 2),
    line(Mid, L + 3, B - 2, R - 2, B - 2), line(Mid, R - 2, T + 3, R - 2, B - 2),
    line(Dark, L + 2, B - 1, R - 1, B - 1), line(Dark, R - 1, T + 2, R - 1, B - 1),
    line(Shadow, L + 1, B, R, B), line(Shadow, R, T, R, B),
    point(Background, L, T), point(Background, L + 1, T), point(Background, L, T + 1),
    point(Shadow, L + 1, T + 1),
    point(Button, L + 2, T + 2),
    point(White, L + 3, T + 3),
    point(Background, L, B), point(Background, L + 1, B), point(Background, L, B - 1),
    point(Shadow, L + 1, B - 1),
    point(Dark, L + 2, B - 2),
    point(Background, R, T), point(Background, R - 1, T), point(Background, R, T + 1),
    point(Shadow, R - 1, T + 1),
    point(Dark, R - 2, T + 2),
    point(Background, R, B), point(Background, R - 1, B), point(Background, R, B - 1),
    point(Shadow, R - 1, B - 1),
    point(Dark, R - 2, B - 2),
    point(Mid, R - 3, B - 3),
};

inline constexpr Op commandPressed[] = {
    fill(Dark, L + 2, T + 2, W - 4, H - 4),
    line(Shadow, L, T, R, T), line(Shadow, L, T, L, B),
    line(dark(Dark), L + 1, T + 1, R - 1, T + 1), line(dark(Dark), L + 1, T + 1, L + 1, B - 1),
    line(Button, L + 1, B - 1, R - 1, B - 1), line(Button, R - 1, T + 1, R - 1, B - 1),
    line(Dark, L, B, R, B), line(Dark, R, T, R, B),
    point(Background, L, T), point(Background, L + 1, T), point(Background, L, T + 1),
    point(Shadow, L + 1, T + 1),
    point(dark(Dark), L + 3, T + 3),
    point(Background, L, B), point(Background, L + 1, B), point(Background, L, B - 1),
    point(Shadow, L + 1, B - 1),
    point(Background, R, T), point(Background, R - 1, T), point(Background, R, T + 1),
    point(Shadow, R - 1, T + 1),
    point(Background, R, B), point(Background, R - 1, B), point(Background, R, B - 1),
    point(Shadow, R - 1, B - 1),
    point(Dark, R - 2, B - 2),
    point(Mid, R - 3, B - 3),
};

// Bevels of tool buttons, header sections, check boxes, scroll-bar sliders and pixmap buttons.
inline constexpr Op plainBevelRaised[] = {
    fill(Button, L + 2, T + 2, W - 4, H - 4),
    line(Dark, L, T, R, T), line(Dark, L, T, L, B),
    line(Light, L + 1, T + 1, R - 1, T + 1), line(Light, L + 1, T + 1, L + 1, B - 1),
    line(Mid, L + 2, B - 1, R - 1, B - 1), line(Mid, R - 1, T + 2, R - 1, B - 2),
    line(dark(Dark), L + 1, B, R, B), line(dark(Dark), R, T + 1, R, B - 1),
};

inline constexpr Op plainBevelPressed[] = {
    fill(Mid, L + 2, T + 2, W - 4, H - 4),
    line(dark(Dark), L, T, R, T), line(dark(Dark), L, T, L, B),
    line(dark(Mid), L + 1, T + 1, R - 1, T + 1), line(dark(Mid), L + 1, T + 1, L + 1, B - 1),
    line(Button, L + 1, B - 1, R - 1, B - 1), line(Button, R - 1, T + 1, R - 1, B - 1),
    line(Dark, L, B, R, B), line(Dark, R, T, R, B),
};

inline constexpr Op largeBevelRaised[] = {
    fill(Button, L + 3, T + 3, W - 6, H - 6),
    line(dark(Button), L, T, R, T), line(dark(Button), L, T, L, B),
    line(Button, L + 1, T + 1, R - 1, T + 1), line(Button, L + 1, T + 1, L + 1, B - 1),
    line(Light, L + 2, T + 2, L + 2, B - 1), line(Light, L + 2, T + 2, R - 1, T + 2),
    line(Mid, L + 3, B - 2, R - 2, B - 2), line(Mid, R - 2, T + 3, R - 2, B - 2),
    line(Dark, L + 2, B - 1, R - 1, B - 1), line(Dark, R - 1, T + 2, R - 1, B - 1),
    line(dark(Dark), L + 1, B, R, B), line(dark(Dark), R, T + 1, R, B),
};

inline constexpr Op largeBevelPressed[] = {
    fill(Mid, L + 3, T + 3, W - 6, H - 6),
    line(dark(dark(Dark)), L, T, R, T), line(dark(dark(Dark)), L, T, L, B),
    line(dark(Dark), L + 1, T + 1, R - 1, T + 1), line(dark(Dark), L + 1, T + 1, L + 1, B - 1),
    line(dark(Mid), L + 2, T + 2, L + 2, B - 1), line(dark(Mid), L + 2, T + 2, R - 1, T + 2),
    line(Button, L + 2, B - 2, R - 2, B - 2), line(Button, R - 2, T + 3, R - 2, B - 2),
    line(Midlight, L + 1, B - 1, R - 1, B - 1), line(Midlight, R - 1, T + 1, R - 1, B - 1),
    line(Dark, L, B, R, B), line(Dark, R, T, R, B),
    point(blendColors(dark(dark(Dark)), Dark), L, B),
    point(blendColors(dark(dark(Dark)), Dark), R, T),
    point(blendColors(dark(Dark), Midlight), L + 1, B - 1),
    point(blendColors(dark(Dark), Midlight), R - 1, T + 1),
    point(blendColors(dark(Mid), Button), L + 2, B - 2),
    point(blendColors(dark(Mid), Button), R - 2, T + 2),
};

// Check box, drawn after its bevel over L to R-2.
inline constexpr Op checkBoxFrame[] = {
    fill(Background, R - 1, T, cols(2), H),
    outline(Shadow, L, T, R - 2, B),
};

inline constexpr Seg checkMark[] = {
    {3, 5, 5, 5},   {4, 6, 5, 6},   {5, 7, 6, 7},   {5, 8, 6, 8},   {6, 9, 9, 9},   {6, 10, 8, 10},
    {7, 11, 8, 11}, {7, 12, 7, 12}, {8, 8, 9, 8},   {8, 7, 10, 7},  {9, 6, 10, 6},  {9, 5, 11, 5},
    {10, 4, 11, 4}, {10, 3, 12, 3}, {11, 2, 12, 2}, {11, 1, 13, 1}, {12, 0, 13, 0},
};

inline constexpr Seg checkDash[] = {{3, 5, 9, 5}, {3, 6, 9, 6}};

// Radio button, 14 x 14 pixels from the rectangle's top-left corner.
inline constexpr Pt radioOutline[] = {
    {5, 0},  {8, 0},   {9, 1},   {10, 1},  {11, 2}, {12, 3}, {12, 4}, {13, 5}, {13, 8}, {12, 9},
    {12, 10}, {11, 11}, {10, 12}, {9, 12},  {8, 13}, {5, 13}, {4, 12}, {3, 12}, {2, 11}, {1, 10},
    {1, 9},  {0, 8},   {0, 5},   {1, 4},   {1, 3},  {2, 2},  {3, 1},  {4, 1},
};

inline constexpr Seg radioUpperLeftArc[] = {
    {5, 1, 8, 1}, {3, 2, 7, 2}, {2, 3, 5, 3}, {2, 4, 4, 4}, {1, 5, 3, 5}, {1, 6, 1, 8}, {2, 6, 2, 7},
};

inline constexpr Seg radioLowerRightArcPressed[] = {
    {5, 12, 8, 12}, {7, 11, 10, 11}, {9, 10, 11, 10}, {10, 9, 11, 9}, {11, 7, 11, 8}, {12, 5, 12, 8},
};

inline constexpr Seg radioLowerRightArc[] = {
    {5, 12, 8, 12}, {7, 11, 10, 11}, {8, 10, 11, 10}, {9, 9, 11, 9},
    {10, 8, 12, 8}, {11, 7, 11, 7},  {12, 5, 12, 7},
};

inline constexpr Pt radioDot[] = {{6, 4}, {8, 4}, {10, 6}, {10, 8}, {8, 10}, {6, 10}, {4, 8}, {4, 6}};

inline constexpr Seg radioDotCorners[] = {{4, 5, 5, 4}, {9, 4, 10, 5}, {10, 9, 9, 10}, {5, 10, 4, 9}};

// Scroll-bar trough (sub-line, sub-page and add-page areas).
inline constexpr Op troughThin[] = {
    fill(Mid, L, T, W, H),
    outline(Shadow, L, T, R, B),
};

inline constexpr Op troughHorizontal[] = {
    fill(Mid, L + 2, T + 2, W - 2, H - 4),
    line(dark(Dark), L, T, R, T),
    line(Shadow, L, T, L, B),
    line(dark(Mid), L + 1, T + 1, R, T + 1), line(dark(Mid), L + 1, T + 1, L + 1, B - 1),
    line(Button, L + 1, B - 1, R, B - 1),
    line(Shadow, L, B, R, B),
};

inline constexpr Op troughVertical[] = {
    fill(Mid, L + 2, T + 2, W - 4, H - 2),
    line(dark(Dark), L, T, R, T),
    line(Shadow, L, T, L, B),
    line(dark(Mid), L + 1, T + 1, R - 1, T + 1), line(dark(Mid), L + 1, T + 1, L + 1, B),
    line(Button, R - 1, T + 1, R - 1, B),
    line(Shadow, R, T, R, B),
};

inline constexpr Op shadowOutline[] = {
    outline(Shadow, L, T, R, B),
};

// Separator of a menu button, over the indicator strip (its left edge is L).
inline constexpr Op menuSeparator[] = {
    line(Mid, L - 4, T - 1, L - 4, B + 1),
    line(Button, L - 3, T - 2, L - 3, B + 2),
    line(Light, L - 2, T - 1, L - 2, B + 2),
};

// Combo box: the frame over the whole box, then the arrow button over the arrow strip.
inline constexpr Op comboFrame[] = {
    fill(Button, L + 2, T + 2, W - 4, H - 4),
    line(Shadow, L, T, R, T), line(Shadow, L, T, L, B),
    line(Light, L + 1, T + 1, R - 1, T + 1), line(Light, L + 1, T + 1, L + 1, B - 1),
    line(Mid, L + 2, B - 1, R - 1, B - 1), line(Mid, R - 1, T + 2, R - 1, B - 1),
    line(Shadow, L + 1, B, R, B), line(Shadow, R, T, R, B),
    point(Background, L, T), point(Background, L + 1, T), point(Background, L, T + 1),
    point(Shadow, L + 1, T + 1),
    point(White, L + 3, T + 3),
    point(Background, L, B), point(Background, L + 1, B), point(Background, L, B - 1),
    point(Shadow, L + 1, B - 1),
    point(Background, R, T), point(Background, R - 1, T), point(Background, R, T + 1),
    point(Shadow, R - 1, T + 1),
    point(Background, R, B), point(Background, R - 1, B), point(Background, R, B - 1),
    point(Shadow, R - 1, B - 1),
    point(Dark, R - 2, B - 2),
};

inline constexpr Op comboArrowButton[] = {
    line(Mid, L, T + 2, L, B - 2),
    line(Button, L + 1, T + 1, R - 1, T + 1), line(Button, L + 1, T + 1, L + 1, B - 1),
    line(Light, L + 2, T + 2, L + 2, B - 1), line(Light, L + 2, T + 2, R - 1, T + 2),
    line(Mid, L + 3, B - 2, R - 2, B - 2), line(Mid, R - 2, T + 3, R - 2, B - 2),
    line(Dark, L + 2, B - 1, R - 1, B - 1), line(Dark, R - 1, T + 2, R - 1, B - 1),
    line(Shadow, L + 1, B, R, B), line(Shadow, R, T, R, B),
    point(Background, R, T), point(Background, R - 1, T), point(Background, R, T + 1),
    point(Shadow, R - 1, T + 1),
    point(Background, R, B), point(Background, R - 1, B), point(Background, R, B - 1),
    point(Shadow, R - 1, B - 1),
    point(Dark, R - 2, B - 2),
    point(Mid, R - 3, B - 3),
};

// Arrows of the combo box's button, around their centre.
inline constexpr Seg comboUpArrow[] = {{-3, 1, 3, 1}, {-2, 0, 2, 0}, {-1, -1, 1, -1}, {0, -2, 0, -2}};
inline constexpr Seg comboDownArrow[] = {{-3, -1, 3, -1}, {-2, 0, 2, 0}, {-1, 1, 1, 1}, {0, 2, 0, 2}};

// Slider track: 7 pixels across, along the whole widget (a vertical slider draws it transposed).
inline constexpr Op sliderTrack[] = {
    fill(Dark, L, T, W, rows(7)),
    line(Dark, L, T, R, T), line(Dark, L, T, L, B),
    line(Shadow, L + 1, T + 1, R - 1, T + 1), line(Shadow, L + 1, T + 1, L + 1, B - 1),
    line(Shadow, L + 1, B - 1, R - 1, B - 1), line(Shadow, R - 1, T + 1, R - 1, B - 1),
    line(Light, L, B, R, B), line(Light, R, T, R, B),
    point(Background, L, T), point(Background, L + 1, T), point(Background, L, T + 1),
    point(Shadow, L + 1, T + 1),
    point(Background, L, B), point(Background, L + 1, B), point(Background, L, B - 1),
    point(Light, L + 1, B - 1),
    point(Background, R, T), point(Background, R - 1, T), point(Background, R, T + 1),
    point(Dark, R - 1, T + 1),
    point(Background, R, B), point(Background, R - 1, B), point(Background, R, B - 1),
    point(Light, R - 1, B - 1),
    point(Dark, R - 2, T + 4),
};

// Slider handle of a horizontal slider, pointing down; half is the handle's width / 2.
inline constexpr Vertex sliderHandleDownShape[] = {
    {R - 1, T + 1},           {R - 1, B + 2 - half}, {R + 1 - half, B - 1},
    {L + half - 1, B - 1},    {L + 1, B + 2 - half}, {L + 1, T + 1},
};

inline constexpr Op sliderHandleDown[] = {
    line(Shadow, L + 1, T, R - 1, T),
    line(Shadow, L, B + 2 - half, L + half - 2, B),
    line(Shadow, R, B + 2 - half, L + half + 2, B),
    line(Shadow, L + half - 2, B, L + half + 2, B),
    line(Shadow, L, T + 1, L, B + 2 - half),
    line(Shadow, R, T + 1, R, B + 2 - half),
    line(Light, L + 1, T + 1, R - 1, T + 1), line(Light, L + 1, T + 1, L + 1, B + 2 - half),
    line(Dark, R - 1, T + 1, R - 1, B + 2 - half),
    line(Dark, L + 1, B + 2 - half, L + half - 2, B - 1),
    line(Dark, R - 1, B + 2 - half, L + half + 2, B - 1),
    line(Dark, L + half - 2, B - 1, L + half + 2, B - 1),
};

// Slider handle of a vertical slider, pointing right; half is the handle's height / 2.
inline constexpr Vertex sliderHandleRightShape[] = {
    {L + 1, T + 1},        {R + 2 - half, T + 1}, {R - 1, T + half - 1},
    {R - 1, B + 1 - half}, {R + 2 - half, B - 1}, {L + 1, B - 1},
};

inline constexpr Op sliderHandleRight[] = {
    line(Shadow, L, T + 1, L, B - 1),
    line(Shadow, R + 2 - half, T, R, T + half - 2),
    line(Shadow, R + 2 - half, B, R, T + half + 2),
    line(Shadow, R, T + half - 2, R, T + half + 2),
    line(Shadow, L + 1, T, R + 2 - half, T),
    line(Shadow, L + 1, B, R + 2 - half, B),
    line(Light, L + 1, T + 2, L + 1, B - 2),
    line(Light, L + 1, T + 1, R + 2 - half, T + 1),
    line(Light, R + 2 - half, T + 1, R - 1, T + half - 2),
    line(Dark, R - 1, T + half - 2, R - 1, T + half + 2),
    line(Dark, R + 2 - half, B - 1, R - 1, T + half + 2),
    line(Dark, L + 1, B - 1, R + 2 - half, B - 1),
};

// clang-format on

} // namespace TorvexStyleTables
