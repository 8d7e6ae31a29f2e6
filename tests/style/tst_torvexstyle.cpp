// The touch style's metrics, geometry and primitives, checked pixel by pixel.
#include "stylepixels.h"

#include "style/qtorvexstyle.h"

#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>

#include <climits>
#include <memory>

using namespace StylePixels;

// Checks the style in two ways: metric and geometry tests compare the numbers it returns, drawing
// tests paint one element into a small image and compare chosen pixels. The data functions hold
// the expected pixels as probe strings, with L, T, R and B for the edges of the element's
// rectangle and plain numbers counted from its left or top. The test functions draw through
// drawPrimitive() or paint(), then checkProbes() returns the mismatches as text, empty when all is
// well. Options take their colours from m_pal, whose roles all differ, so a pixel's colour tells
// which role drew it.
class TestTorvexStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pixelMetrics_data();
    void pixelMetrics();
    void comboFocusRect();
    void comboArrowAndSliderGroove();

    void bevel_data();
    void bevel();
    void commandFace_data();
    void commandFace();
    void toolButtonAndHeader_data();
    void toolButtonAndHeader();
    void blendOfGreyAveragesUndefinedHue();

    void checkBox_data();
    void checkBox();
    void radioButton_data();
    void radioButton();

    void scrollBarGeometry_data();
    void scrollBarGeometry();
    void scrollBarHasNoStepButtons();
    void scrollBarTrough_data();
    void scrollBarTrough();
    void grip_data();
    void grip();

private:
    // Shared by all tests. What to draw, the state and the palette are passed in an option for
    // each call, so rows do not depend on their order.
    QTorvexStyle m_style;
    QPalette m_pal = distinctPalette();

    // Draws with a bare QStyleOption and without a widget. imageSize should leave a margin around
    // r where a test wants to see drawing that spills over. Elements that need a more specific
    // option class, such as headers and scroll bars, are drawn by their tests directly.
    QImage drawPrimitive(QStyle::PrimitiveElement pe, const QRect &r, QStyle::State state,
                         const QSize &imageSize)
    {
        QStyleOption opt;
        opt.rect = r;
        opt.state = state;
        opt.palette = m_pal;
        return paint(imageSize, [&](QPainter *p) { m_style.drawPrimitive(pe, &opt, p); });
    }
};

// Metrics travel as int and are cast back in the test. The scroll bar values matter again further
// down: extent 26 and minimum slider 32 are the numbers behind scrollBarGeometry_data().
void TestTorvexStyle::pixelMetrics_data()
{
    QTest::addColumn<int>("metric");
    QTest::addColumn<int>("value");
    QTest::newRow("default indicator") << int(QStyle::PM_ButtonDefaultIndicator) << 3;
    QTest::newRow("shift horizontal") << int(QStyle::PM_ButtonShiftHorizontal) << 0;
    QTest::newRow("shift vertical") << int(QStyle::PM_ButtonShiftVertical) << 0;
    QTest::newRow("scroll bar extent") << int(QStyle::PM_ScrollBarExtent) << 26;
    QTest::newRow("scroll bar slider min") << int(QStyle::PM_ScrollBarSliderMin) << 32;
    QTest::newRow("slider length") << int(QStyle::PM_SliderLength) << 17;
    QTest::newRow("indicator width") << int(QStyle::PM_IndicatorWidth) << 15;
    QTest::newRow("indicator height") << int(QStyle::PM_IndicatorHeight) << 15;
    // A plain Windows style is the reference for metrics that must stay inherited. Asking it,
    // instead of writing numbers down, keeps these rows right where the base's own values differ.
    // The factory hands over ownership, hence the unique_ptr.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    QTest::newRow("radio width stays the base's")
        << int(QStyle::PM_ExclusiveIndicatorWidth)
        << windows->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth);
    QTest::newRow("radio height stays the base's")
        << int(QStyle::PM_ExclusiveIndicatorHeight)
        << windows->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight);
    QTest::newRow("frame width stays the base's")
        << int(QStyle::PM_DefaultFrameWidth) << windows->pixelMetric(QStyle::PM_DefaultFrameWidth);
}

void TestTorvexStyle::pixelMetrics()
{
    QFETCH(int, metric);
    QFETCH(int, value);
    QCOMPARE(m_style.pixelMetric(QStyle::PixelMetric(metric)), value);
}

// The expected rectangle is given by its corners, both inclusive. In a 150 x 30 box it keeps 4
// pixels from the left, top and bottom (29 - 4 = 25) and ends at x = 129, right before the arrow
// field that starts at 130.
void TestTorvexStyle::comboFocusRect()
{
    QStyleOptionComboBox opt;
    opt.rect = QRect(0, 0, 150, 30);
    QCOMPARE(m_style.subElementRect(QStyle::SE_ComboBoxFocusRect, &opt),
             QRect(QPoint(4, 4), QPoint(129, 25)));
}

// The arrow field is 20 pixels wide over the full height: x = 150 - 20 = 130, or x = 0 when the
// layout runs from right to left.
void TestTorvexStyle::comboArrowAndSliderGroove()
{
    QStyleOptionComboBox combo;
    combo.rect = QRect(0, 0, 150, 30);
    QCOMPARE(m_style.subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxArrow),
             QRect(130, 0, 20, 30));
    combo.direction = Qt::RightToLeft;
    QCOMPARE(m_style.subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxArrow),
             QRect(0, 0, 20, 30));

    QStyleOptionSlider slider;
    slider.rect = QRect(0, 0, 200, 40);
    slider.orientation = Qt::Horizontal;
    slider.tickPosition = QSlider::TicksAbove;
    // Offset and thickness are asked from the style, so the test fixes how the groove is placed
    // and not how large these two values are.
    const int offset = m_style.pixelMetric(QStyle::PM_SliderTickmarkOffset, &slider);
    const int thickness = m_style.pixelMetric(QStyle::PM_SliderControlThickness, &slider);
    // With an offset of 0 the comparisons below would pass even if the tick marks were ignored.
    QVERIFY(offset > 0);
    QCOMPARE(m_style.subControlRect(QStyle::CC_Slider, &slider, QStyle::SC_SliderGroove),
             QRect(0, offset, 200, thickness));
    // The vertical case reuses the values measured for the horizontal one, now along x. That holds
    // as long as the space across the slider stays the same, 40 pixels in both rectangles.
    slider.orientation = Qt::Vertical;
    slider.rect = QRect(0, 0, 40, 200);
    QCOMPARE(m_style.subControlRect(QStyle::CC_Slider, &slider, QStyle::SC_SliderGroove),
             QRect(offset, 0, thickness, 200));
}

// Two designs exist, a large one with three edge lines and a plain one with two, and the size
// picks between them. 39x41 is too narrow for the large one, 60x45 is plain although both sides
// exceed 40, and 50x60 is large: the rows fit a rule of at least 40 wide and no wider than high.
void TestTorvexStyle::bevel_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sunken");
    QTest::addColumn<QString>("probes");

    // From outside in, top and left are dark(Button), Button, Light; bottom and right are
    // dark(Dark), Dark, Mid. The shared corners R,T and L,B belong to the top-left line, so the
    // outer bottom line starts only at L+1.
    const QString largeRaised = QStringLiteral(
        "L,T=dark(Button); R,T=dark(Button); L,B=dark(Button); L+1,T+1=Button; L+2,T+2=Light;"
        "L+2,B-1=Dark; R-1,T+2=Dark; R-2,T+3=Mid; R-2,B-2=Mid; R-1,B-1=Dark; R,B=dark(Dark);"
        "L+1,B=dark(Dark); R,T+1=dark(Dark); L+3,T+3=Button; 20,20=Button");
    // Three lines again, but here the two corners where light and dark sides meet are blends of
    // both colours, once for each line. The order inside blend() does not matter, as it averages.
    const QString largePressed = QStringLiteral(
        "L,T=dark(dark(Dark)); L+1,T+1=dark(Dark); L+2,T+2=dark(Mid); R,B=Dark; R-1,B-1=Midlight;"
        "R-2,B-2=Button; L+3,T+3=Mid; 20,20=Mid; L,B=blend(dark(dark(Dark)),Dark);"
        "R,T=blend(dark(dark(Dark)),Dark); L+1,B-1=blend(dark(Dark),Midlight);"
        "R-1,T+1=blend(dark(Dark),Midlight); L+2,B-2=blend(dark(Mid),Button);"
        "R-2,T+2=blend(dark(Mid),Button)");
    // The corner pixels tell the two plain looks apart: raised, L+1,B-1 and R-1,T+1 belong to the
    // Light line and Mid starts one pixel further on. Pressed, the same two pixels take the
    // bottom-right colour, Button.
    const QString plainRaised = QStringLiteral(
        "L,T=Dark; R,T=Dark; L,B=Dark; L+1,T+1=Light; R-1,T+1=Light; L+1,B-1=Light;"
        "L+2,T+2=Button; R-1,B-1=Mid; L+2,B-1=Mid; R-1,T+2=Mid; R,B=dark(Dark); L+1,B=dark(Dark);"
        "R,T+1=dark(Dark); 15,15=Button");
    const QString plainPressed = QStringLiteral(
        "L,T=dark(Dark); L+1,T+1=dark(Mid); L+2,T+2=Mid; R-1,B-1=Button; L+1,B-1=Button;"
        "R-1,T+1=Button; R,B=Dark; L,B=Dark; R,T=Dark; 15,15=Mid");

    QTest::newRow("40x40 raised is large") << QSize(40, 40) << false << largeRaised;
    QTest::newRow("40x40 pressed is large") << QSize(40, 40) << true << largePressed;
    QTest::newRow("39x41 raised is plain") << QSize(39, 41) << false << plainRaised;
    QTest::newRow("39x41 pressed is plain") << QSize(39, 41) << true << plainPressed;
    QTest::newRow("60x45 raised is plain") << QSize(60, 45) << false << plainRaised;
    QTest::newRow("60x45 pressed is plain") << QSize(60, 45) << true << plainPressed;
    QTest::newRow("50x60 raised is large") << QSize(50, 60) << false << largeRaised;
    // Four pixels leave hardly any face between the edges. The corner alone shows that the plain
    // design was taken: the large one would give dark(Button) here, or dark(dark(Dark)) when
    // pressed.
    QTest::newRow("tall and thin, raised") << QSize(4, 60) << false << QStringLiteral("L,T=Dark");
    QTest::newRow("tall and thin, pressed")
        << QSize(4, 60) << true << QStringLiteral("L,T=dark(Dark)");
    // Smaller than the edges are thick: the last pixel must still get the outer colour, and the
    // check in bevel() that nothing is drawn outside counts most here.
    QTest::newRow("tiny, pressed") << QSize(2, 2) << true << QStringLiteral("R,B=Dark");
}

void TestTorvexStyle::bevel()
{
    QFETCH(QSize, size);
    QFETCH(bool, sunken);
    QFETCH(QString, probes);
    // A margin of 5 pixels on each side: a 40x40 bevel covers 5 to 44 in a 50x50 image, so a line
    // drawn one pixel too far lands on an untouched pixel and is reported.
    const QRect r(QPoint(5, 5), size);
    const QImage image =
        drawPrimitive(QStyle::PE_PanelButtonBevel, r,
                      sunken ? QStyle::State_Sunken : QStyle::State_Raised, size + QSize(10, 10));
    const QString wrong = checkProbes(image, probes, r, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    const QStringList outside = touchedOutside(image, r);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

// In each corner three pixels keep the Background colour and the next one on the diagonal is
// Shadow, which rounds the outline. Probes with a 10 look at the middle of an edge, clear of the
// corners, and 40,15 is the centre of the 80 x 30 face.
void TestTorvexStyle::commandFace_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("probes");

    const QString raised = QStringLiteral(
        "L,T=Background; L+1,T=Background; L,T+1=Background; L+1,T+1=Shadow; L+2,T+2=Button;"
        "L+3,T+3=White; L+4,T+4=Button; L+2,T+3=Light; 10,T=Shadow; 10,T+1=Button; 10,T+2=Light;"
        "10,B=Shadow; 10,B-1=Dark; 10,B-2=Mid; L,10=Shadow; L+1,10=Button; L+2,10=Light;"
        "R,10=Shadow; R-1,10=Dark; R-2,10=Mid; R,T=Background; R-1,T=Background;"
        "R,T+1=Background; R-1,T+1=Shadow; R-2,T+2=Dark; L,B=Background; L+1,B=Background;"
        "L,B-1=Background; L+1,B-1=Shadow; L+2,B-2=Dark; R,B=Background; R-1,B=Background;"
        "R,B-1=Background; R-1,B-1=Shadow; R-2,B-2=Dark; R-3,B-3=Mid; 40,15=Button");
    // Pressed, the outer line is Shadow only at the top and left; at the bottom and right it turns
    // to Dark with Button inside it. Raised, it is Shadow on all four sides.
    const QString pressed = QStringLiteral(
        "L,T=Background; L+1,T+1=Shadow; L+2,T+2=Dark; L+3,T+3=dark(Dark); L+4,T+4=Dark;"
        "10,T=Shadow; 10,T+1=dark(Dark); 10,B=Dark; 10,B-1=Button; L,10=Shadow;"
        "L+1,10=dark(Dark); R,10=Dark; R-1,10=Button; R,T=Background; R-1,T+1=Shadow;"
        "L,B=Background; L+1,B-1=Shadow; R,B=Background; R-1,B-1=Shadow; R-2,B-2=Dark;"
        "R-3,B-3=Mid; 40,15=Dark");
    QTest::newRow("raised") << int(QStyle::State_Raised) << raised;
    QTest::newRow("down") << int(QStyle::State_Sunken) << pressed;
    // A toggled button must look exactly like one held down, so both rows share their probes.
    QTest::newRow("on") << int(QStyle::State_On) << pressed;
}

void TestTorvexStyle::commandFace()
{
    QFETCH(int, state);
    QFETCH(QString, probes);
    const QRect r(3, 3, 80, 30);
    // The rectangle ends 7 pixels before the right and bottom borders of the image and starts 3
    // from the left and top, which leaves room to detect spilled pixels on each side.
    const QImage image =
        drawPrimitive(QStyle::PE_PanelButtonCommand, r, QStyle::State(state), QSize(90, 40));
    const QString wrong = checkProbes(image, probes, r, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(touchedOutside(image, r).isEmpty());
}

void TestTorvexStyle::toolButtonAndHeader_data()
{
    QTest::addColumn<int>("element"); // 0 = tool button panel, 1 = header section
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("probes");
    // A pressed or toggled tool button keeps the button colour inside (and the "Mid" of its
    // edges is the button colour too).
    QTest::newRow("tool raised") << 0 << int(QStyle::State_Raised)
                                 << QStringLiteral("L,T=Dark; L+1,T+1=Light; 10,8=Button");
    // A plain pressed bevel has dark(Mid) at L+1,T+1 and Mid inside; with Mid replaced by the
    // button colour these become dark(Button) and Button.
    QTest::newRow("tool down") << 0 << int(QStyle::State_Sunken)
                               << QStringLiteral(
                                      "L,T=dark(Dark); L+1,T+1=dark(Button); 10,8=Button");
    QTest::newRow("tool on") << 0 << int(QStyle::State_On)
                             << QStringLiteral("L,T=dark(Dark); L+1,T+1=dark(Button); 10,8=Button");
    // Header sections ignore both flags: the expected edges are those of the raised look, Light at
    // the top left and Mid at the bottom right.
    QTest::newRow("header sunken is drawn raised")
        << 1 << int(QStyle::State_Sunken | QStyle::State_On)
        << QStringLiteral("L,T=Dark; L+1,T+1=Light; R-1,B-1=Mid; 10,8=Button");
}

void TestTorvexStyle::toolButtonAndHeader()
{
    QFETCH(int, element);
    QFETCH(int, state);
    QFETCH(QString, probes);
    const QRect r(2, 2, 30, 20);
    QImage image;
    // The element decides the option class as well as the call: the tool button panel is a
    // primitive, the header section a control element. A bare QStyleOption, as drawPrimitive()
    // builds it, would not carry the header type that styles cast to.
    if (element == 0) {
        QStyleOptionToolButton opt;
        opt.rect = r;
        opt.state = QStyle::State(state);
        opt.palette = m_pal;
        image = paint(QSize(40, 30), [&](QPainter *p) {
            m_style.drawPrimitive(QStyle::PE_PanelButtonTool, &opt, p);
        });
    } else {
        QStyleOptionHeader opt;
        opt.rect = r;
        opt.state = QStyle::State(state);
        opt.palette = m_pal;
        image = paint(QSize(40, 30),
                      [&](QPainter *p) { m_style.drawControl(QStyle::CE_HeaderSection, &opt, p); });
    }
    const QString wrong = checkProbes(image, probes, r, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestTorvexStyle::blendOfGreyAveragesUndefinedHue()
{
    // dark(Dark) is a grey (hue -1), Midlight has hue 75: the blend's hue is (-1 + 75) / 2.
    const QRect r(0, 0, 40, 40);
    // 40x40 and sunken selects the large pressed bevel, the one with blended corners; its second
    // line meets the other side at L+1,B-1.
    const QImage image =
        drawPrimitive(QStyle::PE_PanelButtonBevel, r, QStyle::State_Sunken, r.size());
    const QColor blended = QColor::fromRgb(image.pixel(r.left() + 1, r.bottom() - 1));
    // Averaging gives 74 / 2 = 37. Mixing in RGB would fail here, since adding grey leaves the hue
    // at 75. One degree is allowed because the pixel holds rounded 8-bit channels.
    QVERIFY2(qAbs(blended.hsvHue() - 37) <= 1, qPrintable(QString::number(blended.hsvHue())));
    // Grey has saturation 0 and Midlight 255, so the average is 127.
    QVERIFY(qAbs(blended.hsvSaturation() - 127) <= 2);
}

void TestTorvexStyle::checkBox_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("probes");
    // The box: a 13-pixel-wide bevel, two background columns, a Shadow outline.
    const QString box =
        QStringLiteral("L,T=Shadow; L+12,B=Shadow; L,B=Shadow; L+12,12=Shadow; R-1,12=Background;"
                       "R,12=Background; R-1,B=Background;");
    // The upper ends of the two background columns are probed here and not in the shared part,
    // because the mark covers them in the checked rows.
    QTest::newRow("off") << int(QStyle::State_Off)
                         << box + QStringLiteral("L+1,T+1=Light; 7,10=Button; 6,9=Button;"
                                                 "R,T+1=Background; R-1,T=Background");
    // The mark in Dark from (L+1, T+1), then in Foreground one pixel up and left; its tip
    // pokes out of the box over the background columns.
    QTest::newRow("on") << int(QStyle::State_On)
                        << box + QStringLiteral("L+1,T+1=Light; 10,10=Dark; 6,9=Foreground;"
                                                "9,9=Foreground; 12,T=Foreground;"
                                                "13,T=Foreground; 14,T+1=Dark; 8,13=Dark;"
                                                "7,11=Foreground; 3,3=Button");
    // The undecided mark is a flat bar from about (3,5) to (9,6) in Foreground, with its Dark copy
    // one pixel down and right, ending at (10,7). The Button probes above and below it keep it
    // from growing.
    QTest::newRow("no change") << int(QStyle::State_NoChange)
                               << box + QStringLiteral("3,5=Foreground; 9,6=Foreground;"
                                                       "10,6=Dark; 10,7=Dark; 4,7=Dark;"
                                                       "6,9=Button; 3,4=Button; 3,8=Button");
    // Held down: the bevel is sunken and the mark moves one pixel down and right.
    QTest::newRow("on, held down")
        << int(QStyle::State_On | QStyle::State_Sunken)
        << box + QStringLiteral("L+1,T+1=dark(Mid); 3,3=Mid; 10,10=Foreground; 11,11=Dark;"
                                "13,1=Foreground; 14,1=Foreground; 15,2=Dark");
    // With no mark to draw, only the sunken bevel shows: the pixels that were Button in the "off"
    // row are now Mid.
    QTest::newRow("off, held down") << int(QStyle::State_Off | QStyle::State_Sunken)
                                    << box + QStringLiteral("L+1,T+1=dark(Mid); 7,10=Mid; 6,9=Mid");
}

// The 15 x 15 rectangle matches the indicator metrics. Drawing outside it is not checked, because
// the held-down mark reaches x = 15, one past the right edge at 14; with the rectangle at 4,4 that
// is still inside the 24-pixel image.
void TestTorvexStyle::checkBox()
{
    QFETCH(int, state);
    QFETCH(QString, probes);
    const QRect r(4, 4, 15, 15);
    const QImage image = drawPrimitive(QStyle::PE_IndicatorCheckBox, r,
                                       QStyle::State(state) | QStyle::State_Enabled, QSize(24, 24));
    const QString wrong = checkProbes(image, probes, r, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestTorvexStyle::radioButton_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("probes");
    // Drawn in a 12 x 12 rectangle: the 14 x 14 picture still comes out whole, past its edges.
    const QString outline = QStringLiteral(
        "5,0=Shadow; 8,0=Shadow; 13,5=Shadow; 13,8=Shadow; 8,13=Shadow; 5,13=Shadow; 0,8=Shadow;"
        "0,5=Shadow; 12,10=Shadow; 1,3=Shadow; 0,0=painterBg; 11,0=painterBg; 0,11=painterBg;"
        "13,13=untouched; 13,0=untouched; 12,12=untouched;");
    // All rows share the outline. This one has Light at the upper left, Dark at the lower right
    // and a Button face; the pressed row turns the edges to dark(Dark) and Light and fills the
    // face with Dark.
    QTest::newRow("off") << int(QStyle::State_Off)
                         << outline + QStringLiteral("5,1=Light; 1,6=Light; 2,7=Light; 5,12=Dark;"
                                                     "12,5=Dark; 12,7=Dark; 12,8=Dark; 11,7=Dark;"
                                                     "6,6=Button; 7,7=Button");
    QTest::newRow("down") << int(QStyle::State_Sunken)
                          << outline + QStringLiteral("5,1=dark(Dark); 1,6=dark(Dark);"
                                                      "5,12=Light; 12,5=Light; 12,8=Light;"
                                                      "11,7=Light; 7,7=Dark");
    // The edges are those of the pressed look, and a Foreground dot with a Dark rim fills the
    // middle.
    QTest::newRow("on") << int(QStyle::State_On)
                        << outline +
                               QStringLiteral("5,1=dark(Dark); 12,8=Light;"
                                              "7,7=Foreground; 8,4=Foreground;"
                                              "10,8=Foreground; 4,5=Dark; 5,4=Dark;"
                                              "9,4=Dark; 10,9=Dark; 4,9=Dark; 6,6=Foreground");
}

// The rectangle is smaller than the picture on purpose. Its corners, such as 11,0, get the
// painter's background colour, while 12,12 and 13,13 lie outside it and stay untouched. At offset
// 4 the picture ends at 17, well inside the image.
void TestTorvexStyle::radioButton()
{
    QFETCH(int, state);
    QFETCH(QString, probes);
    const QRect r(4, 4, 12, 12);
    const QImage image = drawPrimitive(QStyle::PE_IndicatorRadioButton, r,
                                       QStyle::State(state) | QStyle::State_Enabled, QSize(24, 24));
    const QString wrong = checkProbes(image, probes, r, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Lengths are along the bar and positions start at 1, not 0. The general rule is (length - 2 * 26)
// * pageStep / (range + pageStep), in whole numbers, raised to 32 when smaller and cut to the
// bar's length when larger.
void TestTorvexStyle::scrollBarGeometry_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("pageStep");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("sliderStart");
    QTest::addColumn<int>("sliderLength");

    const int h = Qt::Horizontal;
    const int v = Qt::Vertical;
    // With nothing to scroll, the slider takes the full length and the page step plays no part.
    QTest::newRow("min equals max: slider is the whole bar")
        << h << 200 << 5 << 5 << 10 << 5 << 1 << 200;
    QTest::newRow("min equals max, vertical") << v << 300 << 0 << 0 << 10 << 0 << 1 << 300;
    // (200 - 52) * 20 / 120 = 24, below the minimum 32.
    QTest::newRow("short slider becomes 32, at start")
        << h << 200 << 0 << 100 << 20 << 0 << 1 << 32;
    // At the maximum the slider has moved by all the free space: 1 + (200 - 32) = 169.
    QTest::newRow("short slider becomes 32, at end")
        << h << 200 << 0 << 100 << 20 << 100 << 169 << 32;
    // (300 - 52) * 100 / 200 = 124; start 1 + 50 * 176 / 100.
    QTest::newRow("proportional, vertical") << v << 300 << 0 << 100 << 100 << 50 << 89 << 124;
    // Range and page step are equal, so the slider gets half of the 148 pixels, 74. Their sum
    // still fits an int, but 148 times the page step does not, so the product needs a wider type.
    QTest::newRow("range 1073741823 stays proportional")
        << h << 200 << 0 << 1073741823 << 1073741823 << 0 << 1 << 74;
    // In proportion this would be 148 * 1.5 / 3.5, about 63. The expected 32 shows that a range
    // over the limit gives up proportion altogether.
    QTest::newRow("range above 1073741823 gives 32")
        << h << 200 << 0 << 2000000000 << 1500000000 << 0 << 1 << 32;
    // Maximum minus minimum is 4294967295, which overflows an int; the row fails if the difference
    // wraps to a small or negative number.
    QTest::newRow("full int range gives 32")
        << h << 200 << INT_MIN << INT_MAX << 1000000000 << INT_MIN << 1 << 32;
    // 40 - 52 is negative, so the proportional length is useless and the minimum applies.
    QTest::newRow("bar shorter than two extents") << h << 40 << 0 << 10 << 5 << 0 << 1 << 32;
    // The bar is shorter than the minimum slider of 32, so the slider is cut to the bar's 20
    // pixels.
    QTest::newRow("bar shorter than the minimum slider") << v << 20 << 0 << 10 << 5 << 0 << 1 << 20;
}

void TestTorvexStyle::scrollBarGeometry()
{
    QFETCH(int, orientation);
    QFETCH(int, length);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, pageStep);
    QFETCH(int, value);
    QFETCH(int, sliderStart);
    QFETCH(int, sliderLength);

    QStyleOptionSlider opt;
    const bool horizontal = orientation == Qt::Horizontal;
    opt.orientation = Qt::Orientation(orientation);
    opt.rect = horizontal ? QRect(0, 0, length, 26) : QRect(0, 0, 26, length);
    opt.minimum = minimum;
    opt.maximum = maximum;
    opt.pageStep = pageStep;
    opt.sliderPosition = opt.sliderValue = value;
    if (horizontal)
        opt.state |= QStyle::State_Horizontal;
    // Turns a start and a length along the bar into a rectangle across its full thickness of 26,
    // so the same expectations serve both orientations.
    const auto along = [&](int start, int len) {
        return horizontal ? QRect(start, 0, len, 26) : QRect(0, start, 26, len);
    };
    const auto rect = [&](QStyle::SubControl sc) {
        return m_style.subControlRect(QStyle::CC_ScrollBar, &opt, sc);
    };
    QCOMPARE(rect(QStyle::SC_ScrollBarSlider), along(sliderStart, sliderLength));
    // The page before the slider starts at 1 and is sliderStart long, so it shares one pixel with
    // the slider: at start 89 it covers 1 to 89.
    QCOMPARE(rect(QStyle::SC_ScrollBarSubPage), along(1, sliderStart));
    // The page after the slider takes what is left up to the end of the bar: 300 - 89 - 124 = 87
    // pixels from 213. In the rows where the slider is the whole bar this length is -1, and the
    // style must return just that.
    QCOMPARE(rect(QStyle::SC_ScrollBarAddPage),
             along(sliderStart + sliderLength, length - sliderStart - sliderLength));
    // The groove keeps the full length although it starts at 1, so its last pixel is one beyond
    // the bar.
    QCOMPARE(rect(QStyle::SC_ScrollBarGroove),
             horizontal ? QRect(1, 0, length, 26) : QRect(0, 1, 26, length));
    // Both step buttons must have an empty rectangle, so that no point can fall into them.
    QCOMPARE(rect(QStyle::SC_ScrollBarSubLine), QRect(0, 0, 0, 0));
    QCOMPARE(rect(QStyle::SC_ScrollBarAddLine), QRect(0, 0, 0, 0));
}

// Tries each pixel along the middle of the bar, in both orientations, with the slider at the
// start, in the middle and at the end: 2 * 3 * 200 = 1200 points. The minimum keeps the option's
// default of 0.
void TestTorvexStyle::scrollBarHasNoStepButtons()
{
    // Pressing where the step buttons would be hits the trough or the slider, never a button.
    for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        for (const int value : {0, 50, 100}) {
            QStyleOptionSlider opt;
            opt.orientation = o;
            opt.rect = o == Qt::Horizontal ? QRect(0, 0, 200, 26) : QRect(0, 0, 26, 200);
            opt.maximum = 100;
            opt.pageStep = 20;
            opt.sliderPosition = opt.sliderValue = value;
            // With all sub-controls switched on, a step button cannot stay unhit merely because it
            // was left out of the option.
            opt.subControls = QStyle::SC_All;
            for (int pos = 0; pos < 200; ++pos) {
                const QPoint at = o == Qt::Horizontal ? QPoint(pos, 13) : QPoint(13, pos);
                const QStyle::SubControl hit =
                    m_style.hitTestComplexControl(QStyle::CC_ScrollBar, &opt, at);
                QVERIFY2(hit != QStyle::SC_ScrollBarSubLine && hit != QStyle::SC_ScrollBarAddLine,
                         qPrintable(QStringLiteral("step button hit at %1").arg(pos)));
            }
        }
    }
}

void TestTorvexStyle::scrollBarTrough_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<QString>("probes");

    // The trough is open towards the right: at R the top, inner and bottom lines just run on, with
    // no closing Shadow line as at L.
    const QString horizontal = QStringLiteral(
        "L,T=Shadow; 5,T=dark(Dark); R,T=dark(Dark); L,B=Shadow; L,10=Shadow; L+1,T+1=dark(Mid);"
        "R,T+1=dark(Mid); L+1,10=dark(Mid); L+1,B-1=Button; R,B-1=Button; 5,B=Shadow; R,B=Shadow;"
        "5,5=Mid; R,5=Mid");
    // The same trough turned: closed at the left and right by Shadow, open at the bottom, where
    // 5,B is still the inner Mid.
    const QString vertical = QStringLiteral(
        "L,T=Shadow; 5,T=dark(Dark); R,T=Shadow; L,10=Shadow; L+1,T+1=dark(Mid); L+1,B=dark(Mid);"
        "5,T+1=dark(Mid); R-1,T+1=Button; R-1,B=Button; R,B=Shadow; 5,5=Mid; 5,B=Mid");
    QTest::newRow("add page, horizontal")
        << int(QStyle::CE_ScrollBarAddPage) << QRect(2, 2, 40, 26) << true << horizontal;
    QTest::newRow("sub page, horizontal")
        << int(QStyle::CE_ScrollBarSubPage) << QRect(2, 2, 40, 26) << true << horizontal;
    // The step button before the slider has no area in the geometry tests, but when asked to draw
    // it paints a piece of trough; its counterpart in the last row leaves the image alone.
    QTest::newRow("sub line, horizontal")
        << int(QStyle::CE_ScrollBarSubLine) << QRect(2, 2, 40, 26) << true << horizontal;
    QTest::newRow("add page, vertical")
        << int(QStyle::CE_ScrollBarAddPage) << QRect(2, 2, 26, 40) << false << vertical;
    QTest::newRow("sub page, vertical")
        << int(QStyle::CE_ScrollBarSubPage) << QRect(2, 2, 26, 40) << false << vertical;
    // Both columns are taken by the Shadow border, so nothing of the inner lines may show.
    QTest::newRow("two pixels wide")
        << int(QStyle::CE_ScrollBarAddPage) << QRect(2, 2, 2, 30) << false
        << QStringLiteral("L,T=Shadow; R,10=Shadow; L,B=Shadow");
    QTest::newRow("two pixels high")
        << int(QStyle::CE_ScrollBarSubPage) << QRect(2, 2, 30, 2) << true
        << QStringLiteral("L,T=Shadow; 10,B=Shadow; R,T=Shadow");
    // The middle row is both the second from the top, dark(Mid), and the second from the bottom,
    // Button. Button must win.
    QTest::newRow("three pixels high has no inside")
        << int(QStyle::CE_ScrollBarSubPage) << QRect(2, 2, 30, 3) << true
        << QStringLiteral("10,T=dark(Dark); 10,T+1=Button; 10,B=Shadow");
    QTest::newRow("add line draws nothing")
        << int(QStyle::CE_ScrollBarAddLine) << QRect(2, 2, 40, 26) << true
        << QStringLiteral("L,T=untouched; 10,10=untouched; R,B=untouched");
}

void TestTorvexStyle::scrollBarTrough()
{
    QFETCH(int, element);
    QFETCH(QRect, rect);
    QFETCH(bool, horizontal);
    QFETCH(QString, probes);
    QStyleOptionSlider opt;
    opt.rect = rect;
    opt.palette = m_pal;
    opt.orientation = horizontal ? Qt::Horizontal : Qt::Vertical;
    // The orientation is given twice, in the orientation field and as a state flag, and the two
    // have to agree, as they do in a real scroll bar.
    opt.state =
        QStyle::State_Enabled | (horizontal ? QStyle::State_Horizontal : QStyle::State_None);
    const QImage image = paint(rect.size() + QSize(6, 6), [&](QPainter *p) {
        m_style.drawControl(QStyle::ControlElement(element), &opt, p);
    });
    const QString wrong = checkProbes(image, probes, rect, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// A pair is one Light and one Dark line side by side, 2 pixels in all, and the group is centred on
// the slider. Probes near its ends check the length of the lines, those at 12 run across the
// middle.
void TestTorvexStyle::grip_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("extent"); // of the slider along the bar
    QTest::addColumn<int>("pairs");
    QTest::addColumn<QString>("probes");

    // The ridges of a horizontal bar's slider are vertical lines: light ones from y + 3 to
    // y + h - 5, dark ones beside them from y + 4 to y + h - 4.
    QTest::newRow("8 pixels: no ridges")
        << true << 8 << 0 << QStringLiteral("L,T=Shadow; R,B=Shadow; 4,12=Button");
    // Four pairs take 8 pixels, so they start at (16 - 8) / 2 = 4 and end at 11; 3 and 12 must be
    // plain face.
    QTest::newRow("16 pixels: 4 pairs")
        << true << 16 << 4
        << QStringLiteral("4,T+3=Light; 4,T+2=Button; 4,B-4=Light; 4,B-3=Button; 5,T+4=Dark;"
                          "5,T+3=Button; 5,B-3=Dark; 5,B-2=Button; 10,12=Light; 11,12=Dark;"
                          "12,12=Button; 3,12=Button; L,T=Shadow; R,B=Shadow");
    // Five pairs take 10 pixels: (30 - 10) / 2 = 10, hence 10 to 19. Nearly twice the length adds
    // only one pair.
    QTest::newRow("30 pixels: 5 pairs, centred")
        << true << 30 << 5
        << QStringLiteral("10,12=Light; 11,12=Dark; 18,12=Light; 19,12=Dark; 9,12=Button;"
                          "20,12=Button; L,T=Shadow; R,B=Shadow");
    QTest::newRow("vertical, 8 pixels") << false << 8 << 0 << QStringLiteral("12,4=Button");
    // The same counts along y: the pairs again begin at 4 and end at 11, and the L and R probes
    // now check where the lines end across the bar.
    QTest::newRow("vertical, 16 pixels: 4 pairs")
        << false << 16 << 4
        << QStringLiteral("L+3,4=Light; L+2,4=Button; R-4,4=Light; R-3,4=Button; L+4,5=Dark;"
                          "R-3,5=Dark; 12,10=Light; 12,11=Dark; 12,12=Button");
    QTest::newRow("vertical, 30 pixels: 5 pairs")
        << false << 30 << 5 << QStringLiteral("12,10=Light; 12,19=Dark; 12,9=Button; 12,20=Button");
}

void TestTorvexStyle::grip()
{
    QFETCH(bool, horizontal);
    QFETCH(int, extent);
    QFETCH(int, pairs);
    QFETCH(QString, probes);
    const QRect r = horizontal ? QRect(3, 3, extent, 26) : QRect(3, 3, 26, extent);
    QStyleOptionSlider opt;
    opt.rect = r;
    opt.palette = m_pal;
    opt.orientation = horizontal ? Qt::Horizontal : Qt::Vertical;
    // The slider is drawn as if held down, yet the probes expect a Button face: it keeps its
    // raised look while it is dragged.
    opt.state = QStyle::State_Enabled | QStyle::State_Sunken |
                (horizontal ? QStyle::State_Horizontal : QStyle::State_None);
    const QImage image = paint(r.size() + QSize(6, 6), [&](QPainter *p) {
        m_style.drawControl(QStyle::CE_ScrollBarSlider, &opt, p);
    });
    const QString wrong = checkProbes(image, probes, r, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    // Count the ridges across the middle, inside the bevel's edges.
    const QRect across = horizontal ? QRect(r.left() + 2, r.top() + 12, r.width() - 4, 1)
                                    : QRect(r.left() + 12, r.top() + 2, 1, r.height() - 4);
    // The strip is one pixel thick and crosses each ridge once, so the number of pixels equals the
    // number of lines. It leaves out 2 pixels at each end, where the bevel's own Light and Dark
    // edges would be counted as well. This catches extra ridges that the probes would miss.
    QCOMPARE(countInk(image, m_pal.color(QPalette::Light), across), pairs);
    QCOMPARE(countInk(image, m_pal.color(QPalette::Dark), across), pairs);
}

// Styles and the style factory need a GUI application object, which this macro creates before the
// tests run.
QTEST_MAIN(TestTorvexStyle)
#include "tst_torvexstyle.moc"
