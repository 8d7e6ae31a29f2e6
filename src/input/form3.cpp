/*
 * Builds the keyboard window from the key table and passes on the clicks of its buttons. The
 * constructor loads the images, makes one button per table entry, registers it in VirtKGroup under
 * the entry's id and then has languageChange() set the captions. From there on the id links table,
 * button and click: key() finds a button by it, and gen_key() receives it. The order in the
 * constructor matters, since the buttons copy the loaded images and languageChange() expects every
 * button to exist.
 */
#include "input/form3.h"

#include "input/keytable.h"
#include "input/keytextfit.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

// The images live in a static library; pull their resource in explicitly.
static void initKeyImages()
{
    // The macro declares a function, so this must stay outside any namespace; inside one the name
    // would not match the resource's and linking would fail.
    Q_INIT_RESOURCE(keyimages);
}

namespace {

// Colours for a key whose table entry has point size 0, which is only Btn_End. Roles not listed
// keep the button's own colours.
void setEndPalette(QPushButton *button)
{
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor grey(128, 128, 128);
    const QColor violet(85, 0, 255);

    QPalette pal = button->palette();
    struct Role
    {
        QPalette::ColorRole role;
        QColor active, inactive, disabled;
    };
    const Role roles[] = {
        {QPalette::WindowText, black, black, grey},
        {QPalette::Button, violet, violet, violet},
        {QPalette::Light, QColor(170, 127, 255), QColor(170, 127, 255), QColor(170, 127, 255)},
        {QPalette::Midlight, QColor(127, 63, 255), QColor(110, 38, 255), QColor(110, 38, 255)},
        {QPalette::Dark, QColor(42, 0, 127), QColor(42, 0, 127), QColor(42, 0, 127)},
        {QPalette::Mid, QColor(57, 0, 170), QColor(57, 0, 170), QColor(57, 0, 170)},
        {QPalette::Text, black, black, grey},
        {QPalette::BrightText, white, white, white},
        {QPalette::ButtonText, black, black, grey},
        {QPalette::Base, white, white, white},
        {QPalette::Window, QColor(0, 170, 255), QColor(0, 170, 255), QColor(0, 170, 255)},
        {QPalette::Shadow, black, black, black},
        {QPalette::Highlight, QColor(0, 0, 128), QColor(0, 0, 128), QColor(0, 0, 128)},
        {QPalette::HighlightedText, white, white, white},
        {QPalette::Link, black, black, black},
        {QPalette::LinkVisited, black, black, black},
    };
    for (const Role &r : roles) {
        pal.setColor(QPalette::Active, r.role, r.active);
        pal.setColor(QPalette::Inactive, r.role, r.inactive);
        pal.setColor(QPalette::Disabled, r.role, r.disabled);
    }
    button->setPalette(pal);
}

} // namespace

Form3::Form3(QWidget *parent, const char *name, Qt::WindowFlags fl) : QWidget(parent, fl)
{
    initKeyImages();
    m_images[BackspaceImage - 1].load(QStringLiteral(":/keys/backspace.png"));
    m_images[LeftImage - 1].load(QStringLiteral(":/keys/left.png"));
    m_images[RightImage - 1].load(QStringLiteral(":/keys/right.png"));
    m_images[EditImage - 1].load(QStringLiteral(":/keys/edit.png"));

    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("Form3"));
    setMinimumSize(60, 60);

    Form3Layout = new QGridLayout(this);
    Form3Layout->setObjectName(QStringLiteral("Form3Layout"));
    Form3Layout->setContentsMargins(0, 0, 0, 0);
    Form3Layout->setSpacing(0);

    VirtK = new QFrame(this);
    VirtK->setObjectName(QStringLiteral("VirtK"));
    VirtK->setFrameShape(QFrame::Box);
    VirtK->setFrameShadow(QFrame::Sunken);
    VirtKGroup = new QButtonGroup(VirtK);
    VirtKGroup->setObjectName(QStringLiteral("VirtKGroup"));
    // An exclusive group would release one checked key when another is checked; here checkable
    // keys stay independent.
    VirtKGroup->setExclusive(false);
    VirtKBoxLayout = new QVBoxLayout(VirtK);
    VirtKBoxLayout->setSpacing(1);
    VirtKBoxLayout->setContentsMargins(1, 1, 1, 1);
    // Made without a parent because VirtK already has its layout; addLayout() below takes
    // ownership.
    VirtKLayout = new QGridLayout();
    VirtKLayout->setObjectName(QStringLiteral("VirtKLayout"));
    VirtKLayout->setAlignment(Qt::AlignTop);
    VirtKBoxLayout->addLayout(VirtKLayout);

    for (const KeyDef *k = keyTableBegin(); k != keyTableEnd(); ++k) {
        auto *button = new QPushButton(VirtK);
        button->setObjectName(QString::fromLatin1(k->name));
        QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        policy.setHeightForWidth(button->sizePolicy().hasHeightForWidth());
        button->setSizePolicy(policy);
        QFont font(button->font());
        // A point size of 0 selects the violet palette instead of the key font and the small
        // minimum size.
        if (k->pointSize > 0) {
            button->setMinimumSize(10, 10);
            font.setFamily(QStringLiteral("Alexandria"));
            font.setPointSize(k->pointSize);
        } else {
            setEndPalette(button);
        }
        font.setBold(true);
        button->setFont(font);
        KeyTextFit::watch(button);
        // 0 is a real policy (Qt::NoFocus, as for Btn_X), so only a negative value leaves the
        // button's default.
        if (k->focusPolicy >= 0)
            button->setFocusPolicy(static_cast<Qt::FocusPolicy>(k->focusPolicy));
        if (k->image != NoImage) {
            // Images count from 1 in the table, so NoImage must be excluded before subtracting.
            const QPixmap &image = m_images[k->image - 1];
            button->setIcon(image);
            button->setIconSize(image.size());
        }
        button->setAutoDefault(false);
        button->setDefault(false);
        VirtKGroup->addButton(button, k->id);
        VirtKLayout->addWidget(button, k->row, k->column, 1, k->columnSpan);
    }

    Form3Layout->addWidget(VirtK, 0, 0);
    // During construction this runs Form3's own version, even if a derived class overrides it.
    languageChange();
    // Sized after the captions, which affect the hint: a hint of 700x150 would give 700x174.
    resize(QSize(663, 174).expandedTo(minimumSizeHint()));
    // gen_key() is virtual, so a click reaches the derived class's override through this one
    // connection.
    connect(VirtKGroup, &QButtonGroup::idClicked, this, &Form3::gen_key);
}

Form3::~Form3() = default;

QPushButton *Form3::key(int id) const
{
    if (id < 0 || id >= KeyCount)
        return nullptr;
    return qobject_cast<QPushButton *>(VirtKGroup->button(id));
}

void Form3::gen_key(int)
{
    qWarning("Form3::gen_key(int): Not implemented yet");
}

void Form3::changeEvent(QEvent *event)
{
    // Qt sends this event when a translator is installed or removed, so the captions change while
    // the window is open.
    if (event->type() == QEvent::LanguageChange)
        languageChange();
    QWidget::changeEvent(event);
}

void Form3::languageChange()
{
    setWindowTitle(QCoreApplication::translate("Form3", "Virtual Keyboard"));
    for (const KeyDef *k = keyTableBegin(); k != keyTableEnd(); ++k) {
        // Not checked for null: each id in the table got its button in the constructor.
        QPushButton *button = key(k->id);
        button->setText(k->caption ? QCoreApplication::translate("Form3", k->caption) : QString());
        // setText() turns an ampersand in a translated caption into a shortcut, so clearing has to
        // come after it.
        if (k->id != 43) // the ENTER key only gets its caption
            button->setShortcut(QKeySequence());
    }
}

void Form3::init() {}

void Form3::destroy() {}
