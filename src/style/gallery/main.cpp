// A window of the widgets the touch style draws, saved as a PNG: torvex-style-gallery OUT.png
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Draws the icon at 16 x 16, with a disc one pixel in from each edge and the rest left
// transparent, so the button face behind it stays visible.
QIcon sampleIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x20, 0x70, 0xc0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 14, 14);
    p.setBrush(Qt::white);
    p.drawRect(7, 4, 2, 8);
    return QIcon(pm);
}

// Setting the layout on the box also makes the box the parent of the widgets in it, which is why
// the builders below create them without one. The box itself has no parent until main adds it to
// the window's layout.
QGroupBox *group(const QString &title, QLayout *layout)
{
    auto *box = new QGroupBox(title);
    box->setLayout(layout);
    return box;
}

// The menu stays the caller's: a push button does not take ownership of the menu it is given.
QWidget *buttons(QMenu *menu)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QPushButton(QStringLiteral("Normale")));
    auto *down = new QPushButton(QStringLiteral("Premuto"));
    down->setDown(true);
    row->addWidget(down);
    auto *def = new QPushButton(QStringLiteral("Predefinito"));
    def->setDefault(true);
    row->addWidget(def);
    auto *toggleOn = new QPushButton(QStringLiteral("Toggle on"));
    // Checkable has to come first, since setChecked is ignored on a button that is not checkable.
    toggleOn->setCheckable(true);
    toggleOn->setChecked(true);
    row->addWidget(toggleOn);
    auto *toggleOff = new QPushButton(QStringLiteral("Toggle off"));
    toggleOff->setCheckable(true);
    row->addWidget(toggleOff);
    auto *flat = new QPushButton(QStringLiteral("Piatto"));
    flat->setFlat(true);
    row->addWidget(flat);
    auto *withMenu = new QPushButton(QStringLiteral("Menu"));
    withMenu->setMenu(menu);
    row->addWidget(withMenu);
    auto *disabled = new QPushButton(QStringLiteral("Disabilitato"));
    disabled->setEnabled(false);
    row->addWidget(disabled);
    auto *box = group(QStringLiteral("Pulsanti"), row);
    return box;
}

// An icon without text puts a button on the style's pixmap path, and the sizes pick its branches:
// 30 x 30 is 900 pixels and gets the plain bevel, 45 x 40 is 1800 and nearly square and gets the
// large one, 100 x 40 is neither small nor square and gets the command face.
QWidget *pixmapButtons()
{
    auto *row = new QHBoxLayout;
    const QIcon icon = sampleIcon();
    for (const QSize size : {QSize(30, 30), QSize(45, 40), QSize(100, 40)}) {
        auto *b = new QPushButton;
        b->setIcon(icon);
        b->setFixedSize(size);
        row->addWidget(b);
    }
    auto *pressed = new QPushButton;
    pressed->setIcon(icon);
    pressed->setFixedSize(45, 40);
    pressed->setDown(true);
    row->addWidget(pressed);
    auto *withText = new QPushButton(icon, QStringLiteral("Icona e testo"));
    row->addWidget(withText);
    auto *tool = new QToolButton;
    tool->setText(QStringLiteral("Tool"));
    row->addWidget(tool);
    auto *toolOn = new QToolButton;
    toolOn->setText(QStringLiteral("Tool on"));
    toolOn->setCheckable(true);
    toolOn->setChecked(true);
    row->addWidget(toolOn);
    row->addStretch();
    return group(QStringLiteral("Pulsanti con immagine (30x30, 45x40, 100x40, premuto) e tool"),
                 row);
}

QWidget *indicators()
{
    auto *row = new QHBoxLayout;
    auto *off = new QCheckBox(QStringLiteral("Spento"));
    row->addWidget(off);
    auto *on = new QCheckBox(QStringLiteral("Acceso"));
    on->setChecked(true);
    row->addWidget(on);
    auto *partial = new QCheckBox(QStringLiteral("Parziale"));
    partial->setTristate(true);
    partial->setCheckState(Qt::PartiallyChecked);
    row->addWidget(partial);
    auto *held = new QCheckBox(QStringLiteral("Premuto"));
    // Checked and held at once, which shows the mark in its shifted position.
    held->setChecked(true);
    held->setDown(true);
    row->addWidget(held);
    auto *r1 = new QRadioButton(QStringLiteral("Radio"));
    row->addWidget(r1);
    auto *r2 = new QRadioButton(QStringLiteral("Radio scelto"));
    r2->setChecked(true);
    row->addWidget(r2);
    auto *r3 = new QRadioButton(QStringLiteral("Radio premuto"));
    r3->setAutoExclusive(false);
    r3->setDown(true);
    row->addWidget(r3);
    row->addStretch();
    return group(QStringLiteral("Caselle e radio"), row);
}

// Hands the second box back through the pointer, so that main can give it the focus after the
// window is shown.
QWidget *combos(QComboBox **focused)
{
    auto *row = new QHBoxLayout;
    const QStringList items{QStringLiteral("Prima voce"), QStringLiteral("Seconda voce")};
    auto *plain = new QComboBox;
    plain->addItems(items);
    row->addWidget(plain);
    *focused = new QComboBox;
    (*focused)->addItems(items);
    row->addWidget(*focused);
    auto *editable = new QComboBox;
    editable->setEditable(true);
    editable->addItems(items);
    row->addWidget(editable);
    return group(QStringLiteral("Combo (normale, con fuoco, modificabile)"), row);
}

QWidget *sliders()
{
    auto *grid = new QGridLayout;
    const QSlider::TickPosition ticks[] = {QSlider::NoTicks, QSlider::TicksBelow,
                                           QSlider::TicksAbove, QSlider::TicksBothSides};
    int row = 0;
    for (const QSlider::TickPosition t : ticks) {
        auto *s = new QSlider(Qt::Horizontal);
        s->setRange(0, 100);
        s->setValue(20 + 20 * row);
        s->setTickPosition(t);
        s->setTickInterval(10);
        grid->addWidget(s, row, 0);
        ++row;
    }
    auto *vertical = new QSlider(Qt::Vertical);
    vertical->setRange(0, 100);
    vertical->setValue(30);
    vertical->setTickPosition(QSlider::TicksBelow);
    // row is 4 here, so the vertical slider spans the four rows filled above; the two horizontal
    // scroll bars follow in rows 4 and 5, and the vertical bar spans all six.
    grid->addWidget(vertical, 0, 1, row, 1);

    auto *hbar = new QScrollBar(Qt::Horizontal);
    hbar->setRange(0, 100);
    hbar->setPageStep(20);
    hbar->setValue(40);
    grid->addWidget(hbar, row, 0);
    auto *full = new QScrollBar(Qt::Horizontal);
    // An empty range makes the slider fill the whole trough.
    full->setRange(5, 5);
    grid->addWidget(full, row + 1, 0);
    auto *vbar = new QScrollBar(Qt::Vertical);
    vbar->setRange(0, 1000);
    vbar->setPageStep(100);
    vbar->setValue(900);
    grid->addWidget(vbar, 0, 2, row + 2, 1);
    return group(QStringLiteral("Slider e barre di scorrimento"), grid);
}

QWidget *header()
{
    auto *model = new QStandardItemModel(0, 3);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Versione"), QStringLiteral("Data"), QStringLiteral("Note")});
    auto *view = new QHeaderView(Qt::Horizontal);
    view->setModel(model);
    view->setSortIndicatorShown(true);
    view->setSortIndicator(0, Qt::AscendingOrder);
    view->setFixedHeight(30);
    // A view does not own its model, so the model is made the view's child and goes with it.
    model->setParent(view);
    auto *layout = new QVBoxLayout;
    layout->addWidget(view);
    return group(QStringLiteral("Intestazione"), layout);
}

} // namespace

// Returns 2 for a missing file name, 1 for a missing style or a failed save, and 0 once the
// picture is written.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The application object comes before this check because it removes the options Qt itself
    // understands from argc and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    QStyle *style = QStyleFactory::create(QStringLiteral("Torvex"));
    if (!style) {
        std::fprintf(stderr, "style \"Torvex\" not found; styles: %s\n",
                     qPrintable(QStyleFactory::keys().join(QLatin1Char(' '))));
        return 1;
    }
    QApplication::setStyle(style);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Torvex style"));
    QMenu menu;
    menu.addAction(QStringLiteral("Voce"));
    QComboBox *focused = nullptr;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(buttons(&menu));
    layout->addWidget(pixmapButtons());
    layout->addWidget(indicators());
    layout->addWidget(combos(&focused));
    layout->addWidget(sliders());
    layout->addWidget(header());
    window.resize(900, 640);
    window.show();
    window.activateWindow();
    // The focus look needs an active window, so this comes after showing and activating it.
    focused->setFocus(Qt::TabFocusReason);

    const QString out = QString::fromLocal8Bit(argv[1]);
    // Stays 1 if the event loop ends before the picture is taken.
    int status = 1;
    // The delay lets the event loop deliver the show, activation and paint events before the grab.
    // The lambda refers to locals of main, which outlive it because exec runs in this same scope;
    // save picks the format from the file name's suffix.
    QTimer::singleShot(800, &window, [&] {
        status = window.grab().save(out) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
