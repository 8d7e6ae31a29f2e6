/*
 * Draws buttons, check boxes, radio buttons, combo boxes, sliders and scroll bars, and leaves what
 * it does not handle to a proxied Windows style. The virtual entry points pick out the elements
 * they know, test the option's type where a method depends on it, and pass on to a separate
 * drawing method. Most borders and faces are tables of small operations that paintTable runs
 * against a rectangle and a palette, with point and segment lists for marks and arrows. Composite
 * parts call back through proxy() for the bevel, metrics and rectangles, so geometry and drawing
 * share the same answers.
 */
#include "style/qtorvexstyle.h"

#include "style/torvexstyletables.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
#include <qdrawutil.h>

#include <span>

using namespace TorvexStyleTables;

namespace {

// Both end points are painted. The caller sets the pen, which lets one list serve for a mark and
// for its shadow.
void drawSegments(QPainter *p, QPoint origin, std::span<const Seg> segments)
{
    for (const Seg &s : segments)
        p->drawLine(origin + QPoint(s.x1, s.y1), origin + QPoint(s.x2, s.y2));
}

// Keeps the order of the points and adds no closing one; drawPolygon closes the shape by itself,
// drawPolyline leaves it open.
QPolygon shapeAt(QPoint origin, std::span<const Pt> points)
{
    QPolygon polygon;
    polygon.reserve(int(points.size()));
    for (const Pt &pt : points)
        polygon << origin + QPoint(pt.x, pt.y);
    return polygon;
}

// Restores the painter's pen when a drawing ends, whichever way it returns.
class PenKeeper
{
public:
    // Copies the pen at construction, so it is placed before the first setPen it has to undo. It
    // covers the pen alone: a changed brush or brush origin must be put back by hand.
    explicit PenKeeper(QPainter *p) : m_painter(p), m_pen(p->pen()) {}
    ~PenKeeper() { m_painter->setPen(m_pen); }
    PenKeeper(const PenKeeper &) = delete;
    PenKeeper &operator=(const PenKeeper &) = delete;

private:
    QPainter *m_painter;
    QPen m_pen;
};

// Each step halves the brightness: a value of 200 becomes 100 after one and 50 after two, while
// zero steps return the colour unchanged.
QColor darkened(QColor c, int times)
{
    for (int i = 0; i < times; ++i)
        c = c.darker(200);
    return c;
}

} // namespace

QTorvexStyle::QTorvexStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

QTorvexStyle::~QTorvexStyle() = default;

QColor QTorvexStyle::blendColors(const QColor &a, const QColor &b) const
{
    // Hues are averaged as plain numbers: no wrap-around at 360, and the -1 of a grey counts.
    int ha, sa, va, hb, sb, vb;
    a.getHsv(&ha, &sa, &va);
    b.getHsv(&hb, &sb, &vb);
    // Hues 350 and 20 average to 185, not 5. Two greys give (-1 + -1) / 2 = -1, which fromHsv
    // still reads as a grey.
    return QColor::fromHsv((ha + hb) / 2, (sa + sb) / 2, (va + vb) / 2);
}

// The flag names the axis along which the ridges are spread, so true gives upright lines side by
// side. The pen is left changed, which is why the callers hold a PenKeeper.
void QTorvexStyle::drawGrip(QPainter *p, int x, int y, int w, int h, const QPalette &cg,
                            bool horizontal) const
{
    // Pairs of ridges spread over the handle's extent: a light one, then a dark one beside it.
    const int extent = horizontal ? w : h;
    if (extent <= 8)
        return;
    // Ridges of one colour are two pixels apart, so a quarter of the extent in pairs fills about
    // its middle half: 16 gives centre 8 and count 4, with the pairs covering 4 to 11.
    int centre = extent / 2;
    int count = extent / 4;
    int shift = 0;
    // Beyond 20 pixels the grip stops growing and is centred as a block of 20. With 30, shift is 5
    // and the five pairs cover 10 to 19.
    if (extent > 20) {
        shift = (extent - 20) / 2;
        centre = 10;
        count = 5;
    }
    if (horizontal) {
        x += shift;
        const int first = x + centre - count;
        p->setPen(cg.color(QPalette::Light));
        for (int i = 0; i < count; ++i)
            p->drawLine(first + 2 * i, y + 3, first + 2 * i, y + h - 5);
        p->setPen(cg.color(QPalette::Dark));
        for (int i = 0; i < count; ++i)
            p->drawLine(first + 2 * i + 1, y + 4, first + 2 * i + 1, y + h - 4);
    } else {
        y += shift;
        const int first = y + centre - count;
        p->setPen(cg.color(QPalette::Light));
        for (int i = 0; i < count; ++i)
            p->drawLine(x + 3, first + 2 * i, x + w - 5, first + 2 * i);
        p->setPen(cg.color(QPalette::Dark));
        for (int i = 0; i < count; ++i)
            p->drawLine(x + 4, first + 2 * i + 1, x + w - 4, first + 2 * i + 1);
    }
}

// Runs the table's operations in order, later ones painting over earlier ones. Positions count
// from either edge of r, plus a fixed offset and a multiple of half, so one table fits many sizes.
// When transposed, table x runs down the screen, and r must be passed with its axes swapped too.
void QTorvexStyle::paintTable(QPainter *p, const QPalette &cg, const QRect &r, const Table &table,
                              int half, bool transposed) const
{
    const auto xOf = [&](XPos pos) {
        return (pos.fromEnd ? r.right() : r.left()) + pos.offset + pos.halves * half;
    };
    const auto yOf = [&](YPos pos) {
        return (pos.fromEnd ? r.bottom() : r.top()) + pos.offset + pos.halves * half;
    };
    const auto at = [&](XPos x, YPos y) {
        return transposed ? QPoint(yOf(y), xOf(x)) : QPoint(xOf(x), yOf(y));
    };
    const auto colour = [&](const Ink &ink) -> QColor {
        switch (ink.kind) {
        case Ink::White:
            return QColor(Qt::white);
        case Ink::Blend:
            return blendColors(darkened(cg.color(ink.role), ink.darker),
                               darkened(cg.color(ink.role2), ink.darker2));
        case Ink::Role:
            break;
        }
        return darkened(cg.color(ink.role), ink.darker);
    };

    PenKeeper keeper(p);
    for (const Op &op : table) {
        switch (op.kind) {
        case Op::Fill: {
            // A scale of 1 with an offset of -4 turns a width of 30 into 26; a scale of 0 gives a
            // fixed size.
            const int w = op.w.scale * r.width() + op.w.offset;
            const int h = op.h.scale * r.height() + op.h.offset;
            if (w <= 0 || h <= 0)
                break; // a rectangle smaller than its border has no inside
            const QPoint origin = at(op.x1, op.y1);
            // The palette brush is used rather than the computed colour, so patterns survive, such
            // as the stipple drawPushButtonFace puts on Mid. Darkening and blending do not apply
            // to fills.
            p->fillRect(QRect(origin, transposed ? QSize(h, w) : QSize(w, h)),
                        cg.brush(op.ink.role));
            break;
        }
        case Op::Line:
            p->setPen(colour(op.ink));
            p->drawLine(at(op.x1, op.y1), at(op.x2, op.y2));
            break;
        case Op::Point:
            p->setPen(colour(op.ink));
            p->drawPoint(at(op.x1, op.y1));
            break;
        // Four lines between the two corners, both included; drawRect would also fill the inside
        // with the painter's current brush.
        case Op::Outline: {
            p->setPen(colour(op.ink));
            const QPoint a = at(op.x1, op.y1);
            const QPoint b = at(op.x2, op.y2);
            p->drawLine(a.x(), a.y(), b.x(), a.y());
            p->drawLine(a.x(), b.y(), b.x(), b.y());
            p->drawLine(a.x(), a.y(), a.x(), b.y());
            p->drawLine(b.x(), a.y(), b.x(), b.y());
            break;
        }
        }
    }
}

int QTorvexStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                              const QWidget *widget) const
{
    switch (metric) {
    case PM_ButtonDefaultIndicator:
        return 3;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    case PM_ScrollBarExtent:
        return 26;
    case PM_ScrollBarSliderMin:
        return 32;
    case PM_SliderLength:
        return 17;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return 15;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect QTorvexStyle::subElementRect(SubElement element, const QStyleOption *option,
                                   const QWidget *widget) const
{
    // The 24 is 4 at the left plus the 20 of the arrow field: for a width of 100 the result runs
    // from 4 to 79, just short of the arrow at 80. It holds for left-to-right only; drawComboBox
    // mirrors it.
    if (element == SE_ComboBoxFocusRect && option) {
        const QRect &r = option->rect;
        return QRect(r.x() + 4, r.y() + 4, r.width() - 24, r.height() - 8);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// The option must already be known to be a QStyleOptionSlider, which subControlRect checks before
// calling.
QRect QTorvexStyle::scrollBarRect(const QStyleOptionComplex *option, SubControl subControl,
                                  const QWidget *widget) const
{
    // The bar has no step buttons: the whole length is the trough, and the slider runs over it
    // from one pixel in. Only the slider's length still reckons with two button extents.
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    const QRect &r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int extent = proxy()->pixelMetric(PM_ScrollBarExtent, bar, widget);
    const int length = horizontal ? r.width() : r.height();

    // With nothing to scroll the slider keeps the full length.
    int sliderLength = length;
    if (bar->maximum != bar->minimum) {
        // Taken in 64 bits because a range such as -2000000000 to 2000000000 does not fit an int.
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        // A bar 300 long with range 100 and page step 20 gives (300 - 52) * 20 / 120 = 41. With a
        // bar under 52 pixels the result is no longer positive, and the minimum below catches it.
        sliderLength = int(qint64(length - 2 * extent) * bar->pageStep / (range + bar->pageStep));
        const int minimum = proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget);
        // The limit is 2^30 - 1; ranges beyond it take the minimum whatever the page step.
        if (sliderLength < minimum || range > 1073741823)
            sliderLength = minimum;
        // A bar shorter than the minimum gets a slider of its own length, which also keeps the
        // span passed on below from going negative.
        sliderLength = qMin(sliderLength, length);
    }
    // Uses sliderPosition, which follows a drag even while the value waits for the release.
    // Continuing the example, position 40 of 100 over a span of 259 gives 104, so start is 105.
    const int start = 1 + sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                  length - sliderLength, bar->upsideDown);

    const auto along = [&](int pos, int len) {
        return horizontal ? QRect(r.x() + pos, r.y(), len, extent)
                          : QRect(r.x(), r.y() + pos, extent, len);
    };
    switch (subControl) {
    case SC_ScrollBarSubLine:
    case SC_ScrollBarAddLine:
        return QRect(0, 0, 0, 0);
    case SC_ScrollBarSubPage:
        return along(1, start);
    case SC_ScrollBarAddPage:
        return along(start + sliderLength, length - start - sliderLength);
    case SC_ScrollBarGroove:
        return horizontal ? QRect(r.x() + 1, r.y(), r.width(), r.height())
                          : QRect(r.x(), r.y() + 1, r.width(), r.height());
    case SC_ScrollBarSlider:
        return along(start, sliderLength);
    default:
        break;
    }
    return QProxyStyle::subControlRect(CC_ScrollBar, option, subControl, widget);
}

QRect QTorvexStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                   SubControl subControl, const QWidget *widget) const
{
    switch (control) {
    case CC_ScrollBar:
        if (qstyleoption_cast<const QStyleOptionSlider *>(option))
            return scrollBarRect(option, subControl, widget);
        break;
    case CC_ComboBox:
        if (subControl == SC_ComboBoxArrow && option) {
            const QRect &r = option->rect;
            const int x = option->direction == Qt::RightToLeft ? r.x() : r.x() + r.width() - 20;
            return QRect(x, r.y(), 20, r.height());
        }
        break;
    case CC_Slider:
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
            slider && subControl == SC_SliderGroove) {
            // This groove is the whole band the handle moves in, not the thin track; drawSlider
            // puts the track inside it. The handle's rectangle stays with the base style.
            const int tickOffset =
                QProxyStyle::pixelMetric(PM_SliderTickmarkOffset, slider, widget);
            const int thickness =
                QProxyStyle::pixelMetric(PM_SliderControlThickness, slider, widget);
            const QRect &r = slider->rect;
            return slider->orientation == Qt::Horizontal
                       ? QRect(r.x(), r.y() + tickOffset, r.width(), thickness)
                       : QRect(r.x() + tickOffset, r.y(), thickness, r.height());
        }
        break;
    default:
        break;
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void QTorvexStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    // On and sunken look the same here, unlike the bevel, which knows sunken only.
    case PE_PanelButtonCommand:
        paintTable(painter, option->palette, option->rect,
                   option->state & (State_On | State_Sunken) ? Table(commandPressed)
                                                             : Table(commandRaised));
        return;
    case PE_PanelButtonBevel:
        drawBevel(option, painter, widget);
        return;
    case PE_PanelButtonTool: {
        // A pressed or toggled tool button keeps the button colour inside.
        QStyleOption tool(*option);
        tool.palette.setBrush(QPalette::Mid, option->palette.brush(QPalette::Button));
        // The bevel tests only State_Sunken, so a toggled button must be turned into a sunken one.
        if (option->state & State_On)
            tool.state |= State_Sunken;
        proxy()->drawPrimitive(PE_PanelButtonBevel, &tool, painter, widget);
        return;
    }
    case PE_IndicatorCheckBox:
        drawCheckBox(option, painter, widget);
        return;
    case PE_IndicatorRadioButton:
        drawRadioButton(option, painter);
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// Large means at least 1600 pixels and sides differing by 10 at most: 45 x 40 qualifies, while 30
// x 30 is too small and 100 x 40 too long.
void QTorvexStyle::drawBevel(const QStyleOption *option, QPainter *p, const QWidget *) const
{
    const QRect &r = option->rect;
    const bool large = r.width() * r.height() >= 1600 && qAbs(r.width() - r.height()) <= 10;
    const bool pressed = option->state & State_Sunken;
    if (large)
        paintTable(p, option->palette, r,
                   pressed ? Table(largeBevelPressed) : Table(largeBevelRaised));
    else
        paintTable(p, option->palette, r,
                   pressed ? Table(plainBevelPressed) : Table(plainBevelRaised));
}

// Paints in layers: a bevel two pixels narrower than the rectangle, the frame over it, then the
// mark. The copied option keeps its state, so the bevel sinks only while the box is held, not
// because it is checked.
void QTorvexStyle::drawCheckBox(const QStyleOption *option, QPainter *p,
                                const QWidget *widget) const
{
    const QRect &r = option->rect;
    QStyleOption bevel(*option);
    bevel.rect = QRect(r.left(), r.top(), r.width() - 2, r.height());
    proxy()->drawPrimitive(PE_PanelButtonBevel, &bevel, p, widget);
    paintTable(p, option->palette, r, checkBoxFrame);
    if (option->state & State_Off)
        return;

    std::span<const Seg> mark;
    if (option->state & State_On)
        mark = checkMark;
    else if (option->state & State_NoChange)
        mark = checkDash;
    if (mark.empty())
        return;

    // Held down, the mark moves one pixel down and right; its shadow lies one pixel beyond it.
    const QPoint origin =
        r.topLeft() + (option->state & State_Sunken ? QPoint(2, 2) : QPoint(1, 1));
    PenKeeper keeper(p);
    // The shadow goes first, so that the mark ends up on top where the two overlap.
    p->setPen(option->palette.color(QPalette::Dark));
    drawSegments(p, origin, mark);
    p->setPen(option->palette.color(QPalette::WindowText));
    drawSegments(p, origin - QPoint(1, 1), mark);
}

// The face comes first, then the outline, the shading arcs and the dot. Checked and held share the
// sunken look; only the dot tells them apart, as it depends on State_On alone.
void QTorvexStyle::drawRadioButton(const QStyleOption *option, QPainter *p) const
{
    // Always the full 14 x 14 picture from the top-left corner, whatever the rectangle's size.
    const QPalette &cg = option->palette;
    const QPoint origin = option->rect.topLeft();
    const bool down = option->state & (State_Sunken | State_On);

    p->fillRect(option->rect, QBrush(p->background().color()));
    p->setPen(Qt::NoPen);
    p->setBrush(cg.brush(down ? QPalette::Dark : QPalette::Button));
    p->drawEllipse(origin.x(), origin.y(), 13, 13);

    p->setPen(cg.color(QPalette::Shadow));
    p->drawPolyline(shapeAt(origin, radioOutline));

    // Light falls from the upper left: a raised button is light there and dark at the lower right,
    // and a sunken one swaps the two, with the dark side darkened once more.
    p->setPen(down ? cg.color(QPalette::Dark).darker(200) : cg.color(QPalette::Light));
    drawSegments(p, origin, radioUpperLeftArc);
    if (down) {
        p->setPen(cg.color(QPalette::Light));
        drawSegments(p, origin, radioLowerRightArcPressed);
    } else {
        p->setPen(cg.color(QPalette::Dark));
        drawSegments(p, origin, radioLowerRightArc);
    }

    if (option->state & State_On) {
        p->setPen(cg.color(QPalette::WindowText));
        p->setBrush(cg.color(QPalette::WindowText));
        p->drawPolygon(shapeAt(origin, radioDot));
        p->setBrush(Qt::NoBrush);
        p->setPen(cg.color(QPalette::Dark));
        drawSegments(p, origin, radioDotCorners);
    }
}

void QTorvexStyle::drawScrollBarSlider(const QStyleOption *option, QPainter *p,
                                       const QWidget *widget) const
{
    const QRect &r = option->rect;
    PenKeeper keeper(p);

    const QPoint brushOrigin = p->brushOrigin();
    // Anchoring the brush at the slider makes a patterned brush travel with it instead of standing
    // still underneath; the old origin is put back right after the bevel.
    p->setBrushOrigin(r.topLeft());
    QStyleOption bevel(*option);
    // The state is replaced, not extended, so a dragged slider never looks pressed.
    bevel.state = State_Raised;
    proxy()->drawPrimitive(PE_PanelButtonBevel, &bevel, p, widget);
    p->setBrushOrigin(brushOrigin);

    drawGrip(p, r.x(), r.y(), r.width(), r.height(), option->palette,
             option->state & State_Horizontal);
    paintTable(p, option->palette, r, shadowOutline);

    if (option->state & State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies just the common fields. The rectangle is then set from two included corners, so a
        // slider 41 wide has its focus frame from 2 to 37.
        focus.QStyleOption::operator=(*option);
        focus.rect =
            QRect(QPoint(r.left() + 2, r.top() + 2), QPoint(r.right() - 3, r.bottom() - 3));
        baseStyle()->drawPrimitive(PE_FrameFocusRect, &focus, p, widget);
    }
}

void QTorvexStyle::drawControl(ControlElement element, const QStyleOption *option,
                               QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case CE_PushButtonBevel:
        // The type is tested here so that the drawing methods can cast without a check of their
        // own; another option type falls through to the base.
        if (qstyleoption_cast<const QStyleOptionButton *>(option)) {
            drawPushButtonFace(option, painter, widget);
            return;
        }
        break;
    case CE_PushButtonLabel:
        if (qstyleoption_cast<const QStyleOptionButton *>(option)) {
            drawPushButtonLabel(option, painter, widget);
            return;
        }
        break;
    case CE_HeaderSection: {
        // Header sections are never drawn sunken.
        QStyleOption section(*option);
        section.state &= ~State_Sunken;
        proxy()->drawPrimitive(PE_PanelButtonBevel, &section, painter, widget);
        return;
    }
    case CE_ScrollBarAddLine:
        return; // no step buttons
    case CE_ScrollBarSubLine:
    case CE_ScrollBarAddPage:
    case CE_ScrollBarSubPage: {
        const QRect &r = option->rect;
        // As the slider nears an end, the trough piece beside it shrinks to a pixel or two and
        // takes a table of its own.
        if (r.width() <= 2 || r.height() <= 2)
            paintTable(painter, option->palette, r, troughThin);
        else
            paintTable(painter, option->palette, r,
                       option->state & State_Horizontal ? Table(troughHorizontal)
                                                        : Table(troughVertical));
        return;
    }
    case CE_ScrollBarSlider:
        drawScrollBarSlider(option, painter, widget);
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

namespace {

bool isToggleButton(const QStyleOptionButton *button, const QWidget *widget)
{
    // A widget knows that it is checkable even while it is off, so an unpressed toggle is
    // recognised too.
    if (const auto *b = qobject_cast<const QAbstractButton *>(widget))
        return b->isCheckable();
    return button->state & QStyle::State_On; // without a widget, only a button that is on shows it
}

// A button showing only an image: the counterpart of a pixmap button.
bool isPixmapButton(const QStyleOptionButton *button)
{
    return !button->icon.isNull() && button->text.isEmpty();
}

} // namespace

void QTorvexStyle::drawPushButtonFace(const QStyleOption *option, QPainter *p,
                                      const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    const bool down = button->state & State_Sunken;
    const bool on = button->state & State_On;
    const bool flat = button->features & QStyleOptionButton::Flat;
    const bool isDefault = button->features & QStyleOptionButton::DefaultButton;
    const bool autoDefault = button->features & QStyleOptionButton::AutoDefaultButton;

    QStyleOptionButton face(*button);
    // The state is built from nothing, keeping just sunken, on, enabled and raised; focus and
    // hover never reach the primitives.
    face.state = State_None;
    if (down)
        face.state |= State_Sunken;
    if (on)
        face.state |= State_On;
    if (button->state & State_Enabled)
        face.state |= State_Enabled;
    if (!flat && !down)
        face.state |= State_Raised;

    p->setPen(button->palette.color(QPalette::WindowText));
    p->setBrush(QBrush(button->palette.color(QPalette::Button), Qt::NoBrush));

    // Pressed, the bevel's inside turns dark; toggled on, it shows a 50 % stipple.
    if (down)
        face.palette.setBrush(QPalette::Mid, face.palette.brush(QPalette::Dark));
    else if (on)
        face.palette.setBrush(QPalette::Mid,
                              QBrush(face.palette.color(QPalette::Mid), Qt::Dense4Pattern));

    // The widget's size decides, not the rectangle. An image button keeps the bevel up to 1599
    // pixels or with sides no more than 9 apart: 49 x 40 has it, 50 x 40 takes the command face.
    const QSize area = widget ? widget->size() : button->rect.size();
    const bool bevelLook = isToggleButton(button, widget) ||
                           (isPixmapButton(button) && (area.width() * area.height() <= 1599 ||
                                                       qAbs(area.width() - area.height()) <= 9));

    QRect r = button->rect;
    // For a default button of 100 x 30 the frame is 98 x 28 and, with the indicator width of 3,
    // the face inside it 92 x 22.
    if (isDefault) {
        r.adjust(1, 1, -1, -1);
        QStyleOptionButton frame(face);
        frame.rect = r;
        frame.state &= ~State_Sunken;
        if (bevelLook) {
            proxy()->drawPrimitive(PE_PanelButtonBevel, &frame, p, widget);
        } else {
            frame.palette.setColor(QPalette::Button, face.palette.color(QPalette::Mid));
            proxy()->drawPrimitive(PE_PanelButtonCommand, &frame, p, widget);
        }
    }
    // An auto-default button that is not the default leaves the margin free without a frame.
    if (isDefault || autoDefault) {
        const int d = proxy()->pixelMetric(PM_ButtonDefaultIndicator, button, widget);
        r.adjust(d, d, -d, -d);
    }
    if (!flat || down || on) {
        face.rect = r;
        if (bevelLook) {
            // The bevel would ignore State_On, so it is translated; the command face tests both
            // states itself.
            if (face.state & (State_Sunken | State_On))
                face.state |= State_Sunken;
            proxy()->drawPrimitive(PE_PanelButtonBevel, &face, p, widget);
        } else {
            proxy()->drawPrimitive(PE_PanelButtonCommand, &face, p, widget);
        }
    }
    if (p->brush().style() != Qt::NoBrush)
        p->setBrush(Qt::NoBrush);
}

// x and w close in on the space left for the text: the menu arrow takes its part from the right,
// then the icon from the left.
void QTorvexStyle::drawPushButtonLabel(const QStyleOption *option, QPainter *p,
                                       const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    const bool enabled = button->state & State_Enabled;
    const bool on = button->state & State_On;
    // A button that is on counts as pressed, so it too gets the light text and loses the menu
    // separator.
    const bool pressed = (button->state & State_Sunken) || on;
    int x = button->rect.x();
    int y = button->rect.y();
    int w = button->rect.width();
    const int h = button->rect.height();

    if (button->features & QStyleOptionButton::HasMenu) {
        const int d = QProxyStyle::pixelMetric(PM_MenuButtonIndicator, button, widget);
        const int indicatorX = x + w - d;
        if (!pressed)
            paintTable(p, button->palette, QRect(indicatorX, y, d, h), menuSeparator);
        QStyleOption arrow(*button);
        arrow.rect = QRect(QPoint(indicatorX - 1, y + 2), QPoint(x + w - 2, y + h - 3));
        arrow.state = enabled ? State_Enabled : State_None;
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, p, widget);
        w -= d;
    }

    QPixmap pixmap;
    if (!button->icon.isNull()) {
        const QIcon::Mode mode = !enabled                         ? QIcon::Disabled
                                 : button->state & State_HasFocus ? QIcon::Active
                                                                  : QIcon::Normal;
        const QIcon::State state = isToggleButton(button, widget) && on ? QIcon::On : QIcon::Off;
        // The pixmap is fetched at the device's pixel ratio to stay sharp, and its size is turned
        // back into logical pixels below before it is used for placing.
        const qreal ratio = p->device() ? p->device()->devicePixelRatio() : 1.0;
        pixmap = button->icon.pixmap(button->iconSize, ratio, mode, state);
    }

    const QRect labelRect(x, y, w, h);
    if (isPixmapButton(button)) {
        proxy()->drawItemPixmap(p, labelRect, Qt::AlignCenter, pixmap);
        return;
    }
    if (!pixmap.isNull()) {
        const QSize size = pixmap.deviceIndependentSize().toSize();
        p->drawPixmap(x + 2, y + h / 2 - size.height() / 2, pixmap);
        // A 16 pixel icon moves the text area 20 to the right and narrows it by 20: 2 pixels for
        // the gap before the icon and 2 after it.
        x += size.width() + 4;
        w -= size.width() + 4;
    }
    // A pressed button shows light text on its dark face.
    proxy()->drawItemText(p, QRect(x, y, w, h), Qt::AlignCenter | Qt::TextShowMnemonic,
                          button->palette, enabled, button->text,
                          pressed ? QPalette::BrightText : QPalette::ButtonText);
}

// Scroll bars have no case here: the base draws them and calls back for each part's rectangle and
// control element, which ends in the methods above.
void QTorvexStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                      QPainter *painter, const QWidget *widget) const
{
    if (control == CC_ComboBox && qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
        drawComboBox(option, painter, widget);
        return;
    }
    if (control == CC_Slider && qstyleoption_cast<const QStyleOptionSlider *>(option)) {
        drawSlider(option, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void QTorvexStyle::drawComboBox(const QStyleOptionComplex *option, QPainter *p,
                                const QWidget *widget) const
{
    const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
    const QPalette &cg = combo->palette;
    const QRect &r = combo->rect;
    const bool rightToLeft = combo->direction == Qt::RightToLeft;

    paintTable(p, cg, r, comboFrame);

    if (combo->subControls & SC_ComboBoxArrow) {
        const QRect a = proxy()->subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
        paintTable(p, cg, a, comboArrowButton);
        const QPoint centre(a.x() + a.width() / 2, a.y() + a.height() / 2);
        // The keeper's scope ends with this block, so that the pen chosen for the text further
        // down survives the method.
        PenKeeper keeper(p);
        p->setPen(cg.color(QPalette::WindowText));
        drawSegments(p, centre + QPoint(0, -3), comboUpArrow);
        drawSegments(p, centre + QPoint(0, 2), comboDownArrow);
    }

    if (combo->subControls & SC_ComboBoxEditField) {
        // The common edit-field rectangle is already mirrored for right-to-left layout.
        const QRect field =
            QProxyStyle::subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
        const bool focus = combo->state & State_HasFocus;
        // An editable box has a line edit over the field, so neither the highlight nor the focus
        // frame is drawn for it.
        if (focus && !combo->editable)
            p->fillRect(field.adjusted(1, 1, -1, -1), cg.brush(QPalette::Highlight));
        // Left set for the current text, which is drawn after the box.
        if (focus) {
            p->setPen(cg.color(QPalette::HighlightedText));
            p->setBackground(cg.color(QPalette::Highlight));
        } else {
            p->setPen(cg.color(QPalette::Text));
            p->setBackground(cg.color(QPalette::Window));
        }
        if (focus && !combo->editable) {
            QStyleOptionFocusRect focusRect;
            focusRect.QStyleOption::operator=(*combo);
            // subElementRect ignores the direction, so its result is mirrored here: in a box 100
            // wide, 4 to 79 becomes 20 to 95.
            focusRect.rect = visualRect(
                combo->direction, r, proxy()->subElementRect(SE_ComboBoxFocusRect, combo, widget));
            focusRect.state = State_FocusAtBorder;
            focusRect.backgroundColor = cg.color(QPalette::Highlight);
            proxy()->drawPrimitive(PE_FrameFocusRect, &focusRect, p, widget);
        }
        if (combo->editable) {
            // For a width of 100 the panel runs from 2 to 81, and the shift by 16 gives 18 to 97,
            // its mirror image. With no fill brush, only the sunken border is painted.
            QRect panel(r.x() + 2, r.y() + 2, r.width() - 20, r.height() - 4);
            if (rightToLeft)
                panel.translate(16, 0);
            qDrawShadePanel(p, panel, cg, true, 2, nullptr);
        }
    }
}

void QTorvexStyle::drawSlider(const QStyleOptionComplex *option, QPainter *p,
                              const QWidget *widget) const
{
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    const QPalette &cg = slider->palette;
    const QRect &r = slider->rect;
    const bool horizontal = slider->orientation == Qt::Horizontal;
    const int thickness = QProxyStyle::pixelMetric(PM_SliderControlThickness, slider, widget);
    const int length = proxy()->pixelMetric(PM_SliderLength, slider, widget);
    const QRect groove = proxy()->subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    const QRect handle = QProxyStyle::subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    PenKeeper keeper(p);

    if ((slider->subControls & SC_SliderGroove) && !groove.isEmpty()) {
        p->fillRect(groove, cg.brush(QPalette::Window));
        // The tick flags combine: ticks above push the track down by 17 / 8 = 2 pixels, ticks
        // below pull it up by 2, and on both sides the two cancel. The track itself is 7 high, 3
        // on either side of middle; a vertical slider passes it with swapped axes.
        int middle = thickness / 2;
        if (slider->tickPosition & QSlider::TicksAbove)
            middle += length / 8;
        if (slider->tickPosition & QSlider::TicksBelow)
            middle -= length / 8;
        // The track always spans the whole widget, whatever the groove.
        if (horizontal)
            paintTable(p, cg, QRect(r.x(), groove.top() + middle - 3, r.width(), 7), sliderTrack);
        else
            paintTable(p, cg, QRect(r.y(), groove.left() + middle - 3, r.height(), 7), sliderTrack,
                       0, true);
        if (slider->state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*slider);
            focus.rect = groove;
            focus.state = State_None;
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, p, widget);
        }
    }

    if ((slider->subControls & SC_SliderHandle) && !handle.isEmpty()) {
        // The same half goes into the polygon and into the table, so that the face and its edge
        // lines stay aligned.
        const int half = horizontal ? handle.width() / 2 : handle.height() / 2;
        const std::span<const Vertex> shape = horizontal
                                                  ? std::span<const Vertex>(sliderHandleDownShape)
                                                  : std::span<const Vertex>(sliderHandleRightShape);
        QPolygon polygon;
        for (const Vertex &v : shape) {
            const int x =
                (v.x.fromEnd ? handle.right() : handle.left()) + v.x.offset + v.x.halves * half;
            const int y =
                (v.y.fromEnd ? handle.bottom() : handle.top()) + v.y.offset + v.y.halves * half;
            polygon << QPoint(x, y);
        }
        const QBrush brush = p->brush();
        p->setBrush(cg.brush(QPalette::Button));
        // Without a pen the polygon paints just the face; the edges come from the table
        // afterwards.
        p->setPen(Qt::NoPen);
        p->drawPolygon(polygon);
        p->setBrush(brush);
        if (horizontal) {
            paintTable(p, cg, handle, sliderHandleDown, half);
            // The grip flag is the opposite of the slider's orientation: a horizontal slider gets
            // lying ridges spread over the handle's height.
            drawGrip(p, handle.left() + 2, handle.top(), handle.width() - 4, handle.height() - 5,
                     cg, false);
        } else {
            paintTable(p, cg, handle, sliderHandleRight, half);
            drawGrip(p, handle.left(), handle.top() + 2, handle.width() - 3, handle.height() - 4,
                     cg, true);
        }
    }

    if (slider->subControls & SC_SliderTickmarks) {
        // Asked for tick marks alone, the base adds them without painting its own groove and
        // handle over these.
        QStyleOptionSlider ticks(*slider);
        ticks.subControls = SC_SliderTickmarks;
        QProxyStyle::drawComplexControl(CC_Slider, &ticks, p, widget);
    }
}
