#pragma once

#include <QProxyStyle>

class QColor;
class QPalette;

namespace TorvexStyleTables {
struct Table;
}

// The till's touch-screen look over the Windows style: rounded command faces with three-ring
// bevels, a dark pressed face, check boxes and radio buttons from fixed pixel tables, and thick
// scroll bars without step buttons. Everything not drawn here is the Windows style's.
class QTorvexStyle : public QProxyStyle
{
    Q_OBJECT

public:
    QTorvexStyle();
    ~QTorvexStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;

private:
    QColor blendColors(const QColor &a, const QColor &b) const;
    void drawGrip(QPainter *p, int x, int y, int w, int h, const QPalette &cg,
                  bool horizontal) const;

    // Walks one pixel table over the rectangle r. half is the value of "half" in the slider
    // handle tables; transposed exchanges x and y (the vertical slider track).
    void paintTable(QPainter *p, const QPalette &cg, const QRect &r,
                    const TorvexStyleTables::Table &table, int half = 0,
                    bool transposed = false) const;

    void drawBevel(const QStyleOption *option, QPainter *p, const QWidget *widget) const;
    void drawCheckBox(const QStyleOption *option, QPainter *p, const QWidget *widget) const;
    void drawRadioButton(const QStyleOption *option, QPainter *p) const;
    void drawScrollBarSlider(const QStyleOption *option, QPainter *p, const QWidget *widget) const;
    void drawPushButtonFace(const QStyleOption *option, QPainter *p, const QWidget *widget) const;
    void drawPushButtonLabel(const QStyleOption *option, QPainter *p, const QWidget *widget) const;
    void drawComboBox(const QStyleOptionComplex *option, QPainter *p, const QWidget *widget) const;
    void drawSlider(const QStyleOptionComplex *option, QPainter *p, const QWidget *widget) const;
    QRect scrollBarRect(const QStyleOptionComplex *option, SubControl subControl,
                        const QWidget *widget) const;
};
