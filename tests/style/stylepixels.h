#pragma once

// Pixel checks for the touch style: a palette whose roles all differ, drawings into images, and
// probes written like the style's tables ("L+1,B-1=Shadow; R,T=dark(Dark)").

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QStringList>

#include <functional>

namespace StylePixels {

inline constexpr QRgb untouched = 0xff010203;         // the image before drawing
inline constexpr QRgb painterBackground = 0xff04fa06; // the painter's background colour

// Every role its own hue; Dark is a grey so that blends meet the undefined hue (-1) of greys.
inline QPalette distinctPalette()
{
    const struct
    {
        QPalette::ColorRole role;
        int hue;
    } roles[] = {
        {QPalette::WindowText, 0},        {QPalette::Button, 25},      {QPalette::Light, 50},
        {QPalette::Midlight, 75},         {QPalette::Mid, 125},        {QPalette::Text, 150},
        {QPalette::BrightText, 175},      {QPalette::ButtonText, 200}, {QPalette::Base, 225},
        {QPalette::Window, 250},          {QPalette::Shadow, 275},     {QPalette::Highlight, 300},
        {QPalette::HighlightedText, 325},
    };
    QPalette pal;
    for (const auto &r : roles)
        pal.setColor(r.role, QColor::fromHsv(r.hue, 255, 240).toRgb());
    pal.setColor(QPalette::Dark, QColor(208, 208, 208));
    return pal;
}

inline QColor blendHsv(const QColor &a, const QColor &b)
{
    int ha, sa, va, hb, sb, vb;
    a.getHsv(&ha, &sa, &va);
    b.getHsv(&hb, &sb, &vb);
    return QColor::fromHsv((ha + hb) / 2, (sa + sb) / 2, (va + vb) / 2);
}

// The colour an ink name stands for: a palette role (Background = Window, Foreground =
// WindowText), White, dark(X), blend(X,Y), "untouched" or "painterBg".
inline QColor ink(QString name, const QPalette &pal)
{
    name = name.trimmed();
    if (name.startsWith(QLatin1String("dark(")) && name.endsWith(QLatin1Char(')')))
        return ink(name.mid(5, name.size() - 6), pal).darker(200);
    if (name.startsWith(QLatin1String("blend(")) && name.endsWith(QLatin1Char(')'))) {
        const QString inner = name.mid(6, name.size() - 7);
        int depth = 0;
        for (int i = 0; i < inner.size(); ++i) {
            if (inner[i] == QLatin1Char('('))
                ++depth;
            else if (inner[i] == QLatin1Char(')'))
                --depth;
            else if (inner[i] == QLatin1Char(',') && depth == 0)
                return blendHsv(ink(inner.left(i), pal), ink(inner.mid(i + 1), pal));
        }
    }
    static const QHash<QString, QPalette::ColorRole> roles{
        {QStringLiteral("Foreground"), QPalette::WindowText},
        {QStringLiteral("Background"), QPalette::Window},
        {QStringLiteral("Button"), QPalette::Button},
        {QStringLiteral("Light"), QPalette::Light},
        {QStringLiteral("Midlight"), QPalette::Midlight},
        {QStringLiteral("Dark"), QPalette::Dark},
        {QStringLiteral("Mid"), QPalette::Mid},
        {QStringLiteral("Shadow"), QPalette::Shadow},
        {QStringLiteral("Text"), QPalette::Text},
        {QStringLiteral("BrightText"), QPalette::BrightText},
        {QStringLiteral("ButtonText"), QPalette::ButtonText},
        {QStringLiteral("Highlight"), QPalette::Highlight},
        {QStringLiteral("HighlightedText"), QPalette::HighlightedText},
    };
    if (name == QLatin1String("White"))
        return QColor(Qt::white);
    if (name == QLatin1String("untouched"))
        return QColor::fromRgb(untouched);
    if (name == QLatin1String("painterBg"))
        return QColor::fromRgb(painterBackground);
    const auto it = roles.constFind(name);
    if (it == roles.constEnd())
        qFatal("unknown ink %s", qPrintable(name));
    return pal.color(*it);
}

inline QString inkName(QRgb pixel, const QPalette &pal)
{
    static const char *const names[] = {
        "Foreground", "Background", "Button",          "Light",        "Midlight",
        "Dark",       "Mid",        "Shadow",          "Text",         "BrightText",
        "ButtonText", "Highlight",  "HighlightedText", "White",        "untouched",
        "painterBg",  "dark(Dark)", "dark(Mid)",       "dark(Button)", "dark(dark(Dark))"};
    for (const char *n : names)
        if (ink(QLatin1String(n), pal).rgb() == pixel)
            return QLatin1String(n);
    return QColor::fromRgb(pixel).name();
}

// One coordinate of a probe: L, R, T or B of the rectangle, or a number counted from its left or
// top, each with an optional +n or -n.
inline int coordinate(QString text, int low, int high)
{
    text = text.trimmed();
    int base = low;
    if (!text.isEmpty() && text[0].isLetter()) {
        const QChar c = text[0];
        base = (c == QLatin1Char('R') || c == QLatin1Char('B')) ? high : low;
        text = text.mid(1);
        if (text.isEmpty())
            return base;
        return base + text.toInt();
    }
    return base + text.toInt();
}

// Checks "x,y=Ink; ..." against the image, coordinates relative to r. Returns the mismatches.
inline QString checkProbes(const QImage &image, const QString &probes, const QRect &r,
                           const QPalette &pal)
{
    QStringList wrong;
    for (const QString &probe : probes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList sides = probe.split(QLatin1Char('='));
        const QStringList xy = sides.value(0).split(QLatin1Char(','));
        const int x = coordinate(xy.value(0), r.left(), r.right());
        const int y = coordinate(xy.value(1), r.top(), r.bottom());
        const QColor want = ink(sides.value(1), pal);
        const QRgb got = image.pixel(x, y);
        if (got != want.rgb())
            wrong << QStringLiteral("%1 (%2,%3): %4 instead of %5")
                         .arg(probe.trimmed())
                         .arg(x)
                         .arg(y)
                         .arg(inkName(got, pal), sides.value(1).trimmed());
    }
    return wrong.join(QLatin1String("; "));
}

inline QImage paint(const QSize &size, const std::function<void(QPainter *)> &draw)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(untouched);
    QPainter p(&image);
    p.setBackground(QColor::fromRgb(painterBackground));
    draw(&p);
    p.end();
    return image;
}

// Pixels outside r that the drawing changed, as "(x,y)" texts.
inline QStringList touchedOutside(const QImage &image, const QRect &r)
{
    QStringList out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!r.contains(x, y) && image.pixel(x, y) != untouched)
                out << QStringLiteral("(%1,%2)").arg(x).arg(y);
    return out;
}

inline int countInk(const QImage &image, const QColor &c, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) == c.rgb();
    return n;
}

} // namespace StylePixels
