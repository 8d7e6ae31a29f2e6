// The touch style's push buttons, combo boxes, sliders and scroll bars, and its registration.
#include "stylepixels.h"

#include "style/qtorvexstyle.h"

#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>

#include <memory>

using namespace StylePixels;

// Paints buttons, combo boxes, sliders and scroll bars into images with one shared style and
// palette, then compares chosen pixels with named palette colours. Qt Test calls each data slot
// before the slot it is named for, and that slot runs once per row, so column names and types must
// match its QFETCH lines. A row carries the control's state and a probe string; checkProbes
// returns an empty text when the probes hold, and otherwise that text becomes the failure message.
// Buttons and scroll bars are real widgets painted through render(), while combo boxes and sliders
// are drawn from a hand-filled style option with no widget.
class TestTorvexStyleControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void factoryOffersTorvex();

    void pushButton_data();
    void pushButton();
    void toggledButtonShowsStipple();
    void menuButtonSeparator_data();
    void menuButtonSeparator();
    void buttonIconBesideText();

    void comboBox_data();
    void comboBox();
    void comboBoxFocusRectOnlyWhenNotEditable_data();
    void comboBoxFocusRectOnlyWhenNotEditable();

    void sliderTrack_data();
    void sliderTrack();
    void sliderTrackCentredWithTicksOnBothSides();
    void sliderHandle_data();
    void sliderHandle();
    void sliderTickMarks();

    void scrollBarWidget_data();
    void scrollBarWidget();

private:
    // QWidget::setStyle does not take ownership, so the style has to outlive the widgets that use
    // it. Those are locals of the test functions and die first.
    QTorvexStyle m_style;
    // Pixels are told apart by exact colour, so the checks depend on the roles they compare having
    // different colours.
    QPalette m_pal = distinctPalette();

    // The widget as it paints itself in this style, over an untouched image.
    QImage render(QWidget &w)
    {
        // Style and palette are set on each widget because the test program's application style is
        // left as it is. The caller must resize the widget first, as the image takes its size from
        // w.
        w.setStyle(&m_style);
        w.setPalette(m_pal);
        // Passing DrawChildren alone leaves out DrawWindowBackground. The widget's background is
        // then not filled in, and pixels the style does not paint keep the untouched colour that
        // several probes look for.
        return paint(w.size(),
                     [&](QPainter *p) { w.render(p, QPoint(), QRegion(), QWidget::DrawChildren); });
    }
};

void TestTorvexStyleControls::factoryOffersTorvex()
{
    // Registered once (a second registration would list the key twice).
    QCOMPARE(QStyleFactory::keys().count(QStringLiteral("Torvex")), 1);
    // Qt's factory ignores case in style names, so both spellings must give the same class.
    for (const QString &name : {QStringLiteral("Torvex"), QStringLiteral("torvex")}) {
        // QStyleFactory::create hands ownership to the caller. If it returns null, the cast below
        // gives null as well and the check fails with the name as its message.
        std::unique_ptr<QStyle> style(QStyleFactory::create(name));
        QVERIFY2(qobject_cast<QTorvexStyle *>(style.get()), qPrintable(name));
    }
}

namespace {

QIcon solidIcon(const QColor &c)
{
    // At 16x16 the pixmap matches the icon size buttonIconBesideText() asks for, so each icon
    // pixel there has exactly this colour and no scaling blurs the edges.
    QPixmap pm(16, 16);
    pm.fill(c);
    return QIcon(pm);
}

// What the button in pushButton() shows. The value travels through the test table as an int, and
// pushButton() gives a text to both Text and Toggle; PixmapOnly gets an icon and no text.
enum ButtonKind
{
    Text,
    PixmapOnly,
    Toggle
};

} // namespace

void TestTorvexStyleControls::pushButton_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("variant"); // 0 plain, 1 default, 2 auto-default, 3 flat
    QTest::addColumn<QString>("probes");

    // Probes are separated by semicolons, each a position and its expected colour. L, T, R and B
    // are the edges of the button's rectangle, and R and B are the last pixels inside it: for
    // 80x30, R-3,B-3 is (76,26).
    const QString command = QStringLiteral("L,T=Background; L+1,T+1=Shadow; L+3,T+3=White;"
                                           "R-3,B-3=Mid; 5,5=Button");
    // Pressed: the command face filled with the Dark brush.
    const QString commandPressed =
        QStringLiteral("L,T=Background; L+3,T+3=dark(Dark); 5,5=Dark; 10,B-1=Button");
    QTest::newRow("text button: command face")
        << int(Text) << QSize(80, 30) << false << false << 0 << command;
    QTest::newRow("text button pressed")
        << int(Text) << QSize(80, 30) << true << false << 0 << commandPressed;
    // The three pixmap sizes, 30x30, 45x40 and 100x40, each expect a different face, so these rows
    // pin down that the style chooses the face of an icon-only button by its size.
    QTest::newRow("pixmap 30x30: plain bevel")
        << int(PixmapOnly) << QSize(30, 30) << false << false << 0
        << QStringLiteral("L,T=Dark; L+1,T+1=Light; R,B=dark(Dark); L+2,T+2=Button");
    QTest::newRow("pixmap 45x40: large bevel")
        << int(PixmapOnly) << QSize(45, 40) << false << false << 0
        << QStringLiteral("L,T=dark(Button); L+1,T+1=Button; L+2,T+2=Light; 5,5=Button");
    QTest::newRow("pixmap 100x40: command face")
        << int(PixmapOnly) << QSize(100, 40) << false << false << 0 << command;
    // Pressed, the bevel's Mid (its inside and the edges drawn in Mid) is the Dark colour.
    QTest::newRow("pixmap 45x40 pressed: large bevel, dark inside")
        << int(PixmapOnly) << QSize(45, 40) << true << false << 0
        << QStringLiteral("L,T=dark(dark(Dark)); L+2,T+2=dark(Dark); 5,5=Dark");
    QTest::newRow("toggle off: bevel") << int(Toggle) << QSize(80, 30) << false << false << 0
                                       << QStringLiteral("L,T=Dark; L+1,T+1=Light; 5,5=Button");
    // A checked button that is not held down has its edges sunken, but its inside is not filled
    // with Dark as a pressed one is. The inside is covered by toggledButtonShowsStipple().
    QTest::newRow("toggle on: sunken bevel")
        << int(Toggle) << QSize(80, 30) << false << true << 0
        << QStringLiteral("L,T=dark(Dark); L+1,T+1=dark(Mid); R,B=Dark");
    // A default button: a one-pixel margin, the default frame (its Button colour is Mid), then
    // the face three pixels further in.
    QTest::newRow("default")
        << int(Text) << QSize(80, 30) << false << false << 1
        << QStringLiteral("0,0=untouched; 0,10=untouched; 1,1=Background; 2,2=Shadow; 3,3=Mid;"
                          "10,1=Shadow; 10,2=Mid; 10,3=Light; 3,10=Light; 4,4=Background;"
                          "5,5=Shadow; 7,7=White; 10,4=Shadow; 4,10=Shadow; R-4,B-4=Background");
    // The face starts at (3,3), one pixel nearer the edge than in the default button, and the ring
    // around it stays unpainted. White at L+3,T+3 therefore falls on 6,6.
    QTest::newRow("auto-default: face inset, no frame")
        << int(Text) << QSize(80, 30) << false << false << 2
        << QStringLiteral("0,0=untouched; 2,2=untouched; 10,2=untouched; 3,3=Background;"
                          "4,4=Shadow; 6,6=White; R-3,B-3=Background");
    QTest::newRow("flat: no face") << int(Text) << QSize(80, 30) << false << false << 3
                                   << QStringLiteral("0,0=untouched; 1,1=untouched; 3,3=untouched;"
                                                     "5,5=untouched; R,B=untouched");
    // Being flat hides the face only while the button is up. Held down, it must look the same as
    // an ordinary pressed text button.
    QTest::newRow("flat, down: face")
        << int(Text) << QSize(80, 30) << true << false << 3 << commandPressed;
}

void TestTorvexStyleControls::pushButton()
{
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(bool, down);
    QFETCH(bool, on);
    QFETCH(int, variant);
    QFETCH(QString, probes);

    QPushButton button;
    if (kind == PixmapOnly)
        button.setIcon(solidIcon(QColor(0, 0, 255)));
    else
        button.setText(QStringLiteral("IIII"));
    // Without antialiasing the glyph pixels have exactly the text colour, which the exact colour
    // counts further down need. The large bold font gives enough of them to pass the threshold of
    // 20.
    QFont font;
    font.setPixelSize(16);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    button.setFont(font);
    // setChecked has no effect on a button that is not checkable, so setCheckable has to come
    // first.
    button.setCheckable(kind == Toggle);
    button.setChecked(on);
    button.setDown(down);
    // Variant 0 matches none of these three comparisons, so it explicitly switches default,
    // auto-default and flat off.
    button.setDefault(variant == 1);
    button.setAutoDefault(variant == 2);
    button.setFlat(variant == 3);
    button.resize(size);

    const QImage image = render(button);
    const QString wrong = checkProbes(image, probes, QRect(QPoint(), size), m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    // An icon-only button has no text to count, so its row ends with the probes.
    if (kind != PixmapOnly) {
        // A pressed button shows light text on its dark face.
        const bool pressed = down || on;
        const QRect all(QPoint(), size);
        const int bright = countInk(image, m_pal.color(QPalette::BrightText), all);
        const int normal = countInk(image, m_pal.color(QPalette::ButtonText), all);
        // Both counts are tested so that text in the wrong colour fails, and so does text drawn in
        // both colours or not at all.
        QVERIFY2(
            pressed ? bright > 20 && normal == 0 : normal > 20 && bright == 0,
            qPrintable(QStringLiteral("BrightText %1, ButtonText %2").arg(bright).arg(normal)));
    }
}

void TestTorvexStyleControls::toggledButtonShowsStipple()
{
    // The single letter is centred in the 80x30 button, far from the 4x4 square at (4,4) that is
    // counted below.
    QPushButton button(QStringLiteral("x"));
    button.setCheckable(true);
    button.setChecked(true);
    button.resize(80, 30);
    const QImage image = render(button);
    // A 50 % stipple of Mid over what lay beneath.
    QCOMPARE(countInk(image, m_pal.color(QPalette::Mid), QRect(4, 4, 4, 4)), 8);
    // The square has 16 pixels, so half is 8. The other 8 must still be untouched, which shows
    // that the stipple leaves gaps and is not painted over a filled face.
    QCOMPARE(countInk(image, QColor::fromRgb(untouched), QRect(4, 4, 4, 4)), 8);
}

void TestTorvexStyleControls::menuButtonSeparator_data()
{
    QTest::addColumn<bool>("down");
    QTest::newRow("released: separator") << false;
    QTest::newRow("pressed: no separator") << true;
}

void TestTorvexStyleControls::menuButtonSeparator()
{
    QFETCH(bool, down);
    // The button does not own its menu. Declared before the button, the menu is destroyed after
    // it.
    QMenu menu;
    QPushButton button(QStringLiteral("Menu"));
    button.setMenu(&menu);
    button.setDown(down);
    button.resize(120, 34);

    // The option repeats the button's rectangle and its menu feature, so that the style can be
    // asked where the contents and the indicator lie instead of fixing those numbers here.
    QStyleOptionButton opt;
    opt.rect = button.rect();
    opt.features = QStyleOptionButton::HasMenu;
    const QRect contents = m_style.subElementRect(QStyle::SE_PushButtonContents, &opt, &button);
    // Where the menu indicator's strip begins: the right end of the contents less the indicator's
    // width. The separator is looked for just left of it, in columns x - 4 to x - 2.
    const int x = contents.x() + contents.width() -
                  m_style.pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, &button);
    const int y = contents.y() + 3;

    const QImage image = render(button);
    // Released, the three columns are a dark line, a gap in the face colour and a light line.
    // Pressed, the same columns must show plain Dark.
    const QString probes = down ? QStringLiteral("%1,%4=Dark; %2,%4=Dark; %3,%4=Dark")
                                : QStringLiteral("%1,%4=Mid; %2,%4=Button; %3,%4=Light");
    // Each arg() call replaces the lowest numbered marker left, so the order here matters: the
    // three columns first, then the row shared by the three probes.
    const QString wrong =
        checkProbes(image, probes.arg(x - 4).arg(x - 3).arg(x - 2).arg(y), button.rect(), m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestTorvexStyleControls::buttonIconBesideText()
{
    const QColor iconColour(0, 0, 255);
    QPushButton button(solidIcon(iconColour), QStringLiteral("Testo"));
    button.setIconSize(QSize(16, 16));
    button.resize(160, 36);
    QStyleOptionButton opt;
    opt.rect = button.rect();
    const QRect contents = m_style.subElementRect(QStyle::SE_PushButtonContents, &opt, &button);
    const QImage image = render(button);
    // The icon sits two pixels in from the label's left edge, centred vertically.
    const int top = contents.y() + contents.height() / 2 - 8;
    // The icon fills columns 2 to 17 and 16 rows, so its first and last corner are checked here.
    // Columns 1 and 18, just outside, must differ, which catches an icon that is shifted or too
    // wide.
    QCOMPARE(image.pixel(contents.x() + 2, top), iconColour.rgb());
    QCOMPARE(image.pixel(contents.x() + 17, top + 15), iconColour.rgb());
    QVERIFY(image.pixel(contents.x() + 1, top) != iconColour.rgb());
    QVERIFY(image.pixel(contents.x() + 18, top) != iconColour.rgb());
}

void TestTorvexStyleControls::comboBox_data()
{
    QTest::addColumn<bool>("focus");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QString>("probes");

    // These outer edges are the same whether or not the box is editable. The probe at (3,3) is
    // kept apart because it is White in the plain frame and Dark in the editable box's sunken
    // panel.
    const QString frameEdges = QStringLiteral(
        "L,T=Background; L+1,T=Background; L+1,T+1=Shadow; L+1,10=Light; 10,B=Shadow;"
        "10,B-1=Mid; R-1,T=Background; L,B=Background;");
    const QString frame = frameEdges + QStringLiteral("L+3,T+3=White;");
    // The arrow button at x 130 to 149, an up arrow above a down arrow around (140, 15).
    const QString arrowRight = QStringLiteral(
        "131,1=Button; 132,2=Light; 132,10=Light; 149,0=Background;"
        "148,1=Shadow; 149,29=Background; 148,28=Shadow; 147,27=Dark; 146,26=Mid; 148,10=Dark;"
        "149,10=Shadow; 135,29=Shadow; 135,28=Dark; 135,27=Mid; 140,10=Foreground;"
        "139,11=Foreground; 141,11=Foreground; 138,12=Foreground; 137,13=Foreground;"
        "143,13=Foreground; 136,13=Button; 140,14=Button; 140,15=Button; 137,16=Foreground;"
        "143,16=Foreground; 138,17=Foreground; 141,18=Foreground; 140,19=Foreground;"
        "140,20=Button; 139,10=Button;");
    // Column 130 is kept out of arrowRight because an editable box expects Light there, the right
    // edge of its sunken panel, where the plain box expects Mid.
    const QString arrow = arrowRight + QStringLiteral("130,2=Mid; 130,27=Mid;");
    QTest::newRow("plain") << false << false << false
                           << frame + arrow + QStringLiteral("10,10=Button");
    QTest::newRow("focus: highlighted field")
        << true << false << false
        << frame + arrow + QStringLiteral("10,10=Highlight; 120,20=Highlight");
    QTest::newRow("editable with focus: sunken panel, no highlight")
        << true << true << false
        << frameEdges + arrowRight +
               QStringLiteral("2,10=Dark; 3,10=Dark; 10,2=Dark; 3,3=Dark; 131,10=Light;"
                              "130,10=Light; 130,27=Light; 10,27=Light; 10,10=Button; 10,4=Button");
    // The two parts swap sides: x becomes 149 - x for their edges. The panel's 2 and 131 turn into
    // 147 and 18, and the button's 130 to 149 into 19 to 0. The arrows themselves are moved, not
    // flipped: 137,13 becomes 7,13, a shift of 130.
    QTest::newRow("editable, right to left")
        << false << true << true
        << QStringLiteral("R-1,T=Background; R,B=Background; 100,B=Shadow; 100,B-1=Mid;"
                          "R-1,10=Mid; 0,10=Mid; 1,1=Button; 10,28=Dark; 10,27=Mid; 18,10=Dark;"
                          "147,10=Light; 30,27=Light; 30,10=Button; 7,13=Foreground;"
                          "10,10=Foreground; 10,16=Foreground; 10,19=Foreground");
}

void TestTorvexStyleControls::comboBox()
{
    QFETCH(bool, focus);
    QFETCH(bool, editable);
    QFETCH(bool, rightToLeft);
    QFETCH(QString, probes);
    // No widget is passed to the style, so size, palette, direction and state all have to be in
    // the option.
    QStyleOptionComboBox opt;
    opt.rect = QRect(0, 0, 150, 30);
    opt.palette = m_pal;
    opt.editable = editable;
    opt.direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    opt.state = QStyle::State_Enabled | (focus ? QStyle::State_HasFocus : QStyle::State_None);
    opt.subControls = QStyle::SC_All;
    const QImage image = paint(opt.rect.size(), [&](QPainter *p) {
        m_style.drawComplexControl(QStyle::CC_ComboBox, &opt, p);
    });
    const QString wrong = checkProbes(image, probes, opt.rect, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestTorvexStyleControls::comboBoxFocusRectOnlyWhenNotEditable_data()
{
    QTest::addColumn<bool>("editable");
    QTest::newRow("not editable: focus rectangle") << false;
    QTest::newRow("editable: none") << true;
}

void TestTorvexStyleControls::comboBoxFocusRectOnlyWhenNotEditable()
{
    QFETCH(bool, editable);
    QStyleOptionComboBox opt;
    opt.rect = QRect(0, 0, 150, 30);
    opt.palette = m_pal;
    opt.editable = editable;
    opt.state = QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    // The arrow is not requested, so what is counted comes from the frame and the field.
    opt.subControls = QStyle::SC_ComboBoxFrame | QStyle::SC_ComboBoxEditField;
    const QImage image = paint(opt.rect.size(), [&](QPainter *p) {
        m_style.drawComplexControl(QStyle::CC_ComboBox, &opt, p);
    });
    // The focus rectangle (4,4)-(129,25) lies on the highlighted field's border.
    const QRect focusTop(4, 4, 126, 1);
    // A row well inside the rectangle, where the highlight must be unbroken across 100 pixels.
    const QRect focusInside(10, 10, 100, 1);
    if (editable) {
        // An editable box has focus too but keeps the plain Button colour along the whole row, x 4
        // to 129, which is 126 pixels.
        QCOMPARE(countInk(image, m_pal.color(QPalette::Button), focusTop), 126);
    } else {
        QCOMPARE(countInk(image, m_pal.color(QPalette::Highlight), focusInside), 100);
        // Fewer than 126 highlighted pixels means something was drawn over the field's border. The
        // focus rectangle's own pattern and colour are left open.
        QVERIFY(countInk(image, m_pal.color(QPalette::Highlight), focusTop) < 126);
    }
}

namespace {

// Builds the option for the slider tests, 200 long and 40 thick in either orientation. The slider
// position is not set and keeps its default of 0, so the handle sits at the start of the range 0
// to 100.
QStyleOptionSlider sliderOption(Qt::Orientation o, QSlider::TickPosition ticks,
                                QStyle::SubControls controls, const QPalette &pal)
{
    QStyleOptionSlider opt;
    opt.orientation = o;
    opt.rect = o == Qt::Horizontal ? QRect(0, 0, 200, 40) : QRect(0, 0, 40, 200);
    opt.palette = pal;
    opt.minimum = 0;
    opt.maximum = 100;
    opt.tickPosition = ticks;
    opt.tickInterval = 10;
    opt.subControls = controls;
    // The style option carries orientation twice, as a field and as a state flag, and the two are
    // kept in step here.
    opt.state = QStyle::State_Enabled |
                (o == Qt::Horizontal ? QStyle::State_Horizontal : QStyle::State_None);
    return opt;
}

} // namespace

void TestTorvexStyleControls::sliderTrack_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("probes"); // relative to the 7-pixel track

    // Plain numbers count from the track's corner as well, so 100,2 is the third of its seven
    // rows. The same text can then serve rows whose tick marks move the track.
    const QString horizontal = QStringLiteral(
        "L,T=Background; L+1,T=Background; L,T+1=Background; L+2,T=Dark; L,T+2=Dark;"
        "L+1,T+1=Shadow; 5,T+1=Shadow; L+1,3=Shadow; 5,B-1=Shadow; R-1,3=Shadow; 5,B=Light;"
        "R,3=Light; L,B=Background; L+1,B=Background; L,B-1=Background; L+1,B-1=Light;"
        "R,T=Background; R-1,T=Background; R,T+1=Background; R-1,T+1=Dark; R,B=Background;"
        "R-1,B=Background; R,B-1=Background; R-1,B-1=Light; R-2,T+4=Dark; 5,3=Dark; 100,2=Dark");
    // The same track with x and y exchanged.
    const QString vertical = QStringLiteral(
        "L,T=Background; T+1,L=Background; L+1,T=Background; L,T+2=Dark; L+2,T=Dark;"
        "L+1,T+1=Shadow; L+1,5=Shadow; 3,T+1=Shadow; B-1,5=Shadow; 3,B-1=Shadow; R,5=Light;"
        "3,B=Light; R,T=Background; R,T+1=Background; R-1,T+1=Light; L,B=Background;"
        "L,B-1=Background; L+1,B-1=Dark; R,B=Background; R-1,B-1=Light; L+4,B-2=Dark;"
        "3,5=Dark; 2,100=Dark");
    QTest::newRow("horizontal") << int(Qt::Horizontal) << int(QSlider::NoTicks) << horizontal;
    QTest::newRow("horizontal, ticks above")
        << int(Qt::Horizontal) << int(QSlider::TicksAbove) << horizontal;
    QTest::newRow("horizontal, ticks below")
        << int(Qt::Horizontal) << int(QSlider::TicksBelow) << horizontal;
    QTest::newRow("vertical") << int(Qt::Vertical) << int(QSlider::NoTicks) << vertical;
    QTest::newRow("vertical, ticks left")
        << int(Qt::Vertical) << int(QSlider::TicksLeft) << vertical;
}

void TestTorvexStyleControls::sliderTrack()
{
    QFETCH(int, orientation);
    QFETCH(int, ticks);
    QFETCH(QString, probes);
    const auto o = Qt::Orientation(orientation);
    const QStyleOptionSlider opt =
        sliderOption(o, QSlider::TickPosition(ticks), QStyle::SC_SliderGroove, m_pal);
    const QImage image = paint(opt.rect.size(), [&](QPainter *p) {
        m_style.drawComplexControl(QStyle::CC_Slider, &opt, p);
    });

    // The track's first row: the groove's start plus half the control's thickness, moved by an
    // eighth of the slider length towards the side without tick marks, less 3.
    const QRect groove = m_style.subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove);
    // With a thickness of 40 this is 20. The integer 17 / 8 is 2, so ticks above give 22 and ticks
    // below 18, and the track's first row is 17, 19 or 15 rows into the groove.
    int middle = m_style.pixelMetric(QStyle::PM_SliderControlThickness, &opt) / 2;
    // In Qt, TicksLeft has the same value as TicksAbove, so this branch also moves a vertical
    // track to the right.
    if (ticks & QSlider::TicksAbove)
        middle += 17 / 8;
    if (ticks & QSlider::TicksBelow)
        middle -= 17 / 8;
    const QRect track = o == Qt::Horizontal ? QRect(0, groove.top() + middle - 3, 200, 7)
                                            : QRect(groove.left() + middle - 3, 0, 7, 200);
    const QString wrong = checkProbes(image, probes, track, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Around the track, the groove is filled with the background.
    const QPoint beside =
        o == Qt::Horizontal ? QPoint(50, track.top() - 1) : QPoint(track.left() - 1, 50);
    // The pixel next to the track may fall outside the groove, where no background fill is
    // expected, so it is then skipped.
    if (groove.contains(beside))
        QCOMPARE(image.pixel(beside), m_pal.color(QPalette::Window).rgb());
}

void TestTorvexStyleControls::sliderTrackCentredWithTicksOnBothSides()
{
    // Finds the track by scanning down column 100, the middle of the slider, for the first Dark
    // pixel. It gives -1 when there is none, which the check on none catches.
    const auto firstTrackRow = [&](QSlider::TickPosition ticks) {
        const QStyleOptionSlider opt =
            sliderOption(Qt::Horizontal, ticks, QStyle::SC_SliderGroove, m_pal);
        const QImage image = paint(opt.rect.size(), [&](QPainter *p) {
            m_style.drawComplexControl(QStyle::CC_Slider, &opt, p);
        });
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(100, y) == m_pal.color(QPalette::Dark).rgb())
                return y;
        return -1;
    };
    const int none = firstTrackRow(QSlider::NoTicks);
    const int both = firstTrackRow(QSlider::TicksBothSides);
    QVERIFY(none >= 0);
    // Ticks on both sides should cancel out. A shift for one side alone would be 17 / 8 = 2 rows,
    // more than the one row allowed here.
    QVERIFY2(qAbs(both - none) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(both).arg(none)));
}

void TestTorvexStyleControls::sliderHandle_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("probes");
    // At value 0 the handle is 17 pixels at the start and as thick as the groove (40).
    QTest::newRow("horizontal: points down")
        << int(Qt::Horizontal)
        << QStringLiteral("1,0=Shadow; 15,0=Shadow; 0,1=Shadow; 16,1=Shadow; 0,33=Shadow;"
                          "1,1=Light; 1,32=Light; 1,33=Dark; 14,1=Light; 15,1=Dark; 15,5=Dark; "
                          "15,33=Dark; 6,39=Shadow;"
                          "10,39=Shadow; 8,39=Shadow; 8,38=Dark; 3,12=Button; 8,20=Light;"
                          "8,21=Dark; 8,22=Button; 5,12=Light; 10,12=Light; 11,13=Dark;"
                          "0,0=untouched; 16,0=untouched; 16,39=untouched; 0,39=untouched;"
                          "17,20=untouched");
    // The same handle with x and y exchanged: the point at 6,39 to 10,39 becomes 39,6 to 39,10.
    // Corners beside the point stay untouched because the outline is cut off there.
    QTest::newRow("vertical: points right")
        << int(Qt::Vertical)
        << QStringLiteral("0,1=Shadow; 0,15=Shadow; 1,0=Shadow; 33,0=Shadow; 1,16=Shadow;"
                          "39,6=Shadow; 39,10=Shadow; 38,6=Dark; 38,8=Dark; 38,10=Dark; 1,5=Light;"
                          "5,1=Light; 13,5=Light; 13,10=Light; 14,11=Dark; 13,4=Button;"
                          "0,0=untouched; 39,0=untouched; 39,16=untouched; 20,17=untouched");
}

void TestTorvexStyleControls::sliderHandle()
{
    QFETCH(int, orientation);
    QFETCH(QString, probes);
    // Requesting the handle alone keeps the groove out of the image, so the pixels just past the
    // handle, such as 17,20, can be expected untouched.
    const QStyleOptionSlider opt = sliderOption(Qt::Orientation(orientation), QSlider::NoTicks,
                                                QStyle::SC_SliderHandle, m_pal);
    const QImage image = paint(opt.rect.size(), [&](QPainter *p) {
        m_style.drawComplexControl(QStyle::CC_Slider, &opt, p);
    });
    const QString wrong = checkProbes(image, probes, opt.rect, m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestTorvexStyleControls::sliderTickMarks()
{
    QStyleOptionSlider opt =
        sliderOption(Qt::Horizontal, QSlider::TicksBelow, QStyle::SC_SliderTickmarks, m_pal);
    const QImage ticked = paint(opt.rect.size(), [&](QPainter *p) {
        m_style.drawComplexControl(QStyle::CC_Slider, &opt, p);
    });
    // Only the tick marks: nothing but untouched pixels and the marks' own colour.
    const QRect all(QPoint(), opt.rect.size());
    const int blank = countInk(ticked, QColor::fromRgb(untouched), all);
    // Fewer blank pixels than the full 200 * 40 = 8000 proves that something was drawn. The two
    // zero counts after it rule out the groove's background and the track.
    QVERIFY(blank < all.width() * all.height());
    QCOMPARE(countInk(ticked, m_pal.color(QPalette::Window), all), 0);
    QCOMPARE(countInk(ticked, m_pal.color(QPalette::Dark), all), 0);
}

void TestTorvexStyleControls::scrollBarWidget_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("probes");
    // Nothing at x 0 (no step button); the slider from x 1, its outline in Shadow.
    QTest::newRow("range 0: slider over the whole bar")
        << 5 << 5
        << QStringLiteral("0,5=untouched; 1,0=Shadow; 1,25=Shadow; 2,1=Light; 2,2=Light;"
                          "199,24=Mid; 100,1=Light; 100,24=Mid; 100,25=Shadow");
    // The slider runs from x 1 to 33. Those 33 pixels are about 20 / (100 + 20), a sixth, of the
    // 200-pixel bar, and the trough follows from 34 on.
    QTest::newRow("range 100, at the start")
        << 0 << 100
        << QStringLiteral("0,5=untouched; 1,0=Shadow; 2,2=Light; 32,5=Shadow; 33,0=Shadow;"
                          "33,5=Shadow; 34,1=dark(Mid); 50,5=Mid; 199,5=Mid; 199,0=dark(Dark)");
}

void TestTorvexStyleControls::scrollBarWidget()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, probes);
    QScrollBar bar(Qt::Horizontal);
    // A new bar has value 0, and setRange moves it into the range. It becomes 5 for the range 5 to
    // 5 and stays 0 for 0 to 100, so the slider lies at the start.
    bar.setRange(minimum, maximum);
    bar.setPageStep(20);
    bar.resize(200, 26);
    const QImage image = render(bar);
    const QString wrong = checkProbes(image, probes, bar.rect(), m_pal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// The generated main creates the application object before the test object, as widgets cannot
// exist without it. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestTorvexStyleControls)
#include "tst_torvexstylecontrols.moc"
