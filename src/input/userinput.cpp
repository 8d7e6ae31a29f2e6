/*
 * Builds the input dialog in code: a vertical layout holds a row with the prompt and line edit,
 * then a row with the on-screen keyboard, with spacers around and between them. The constructor
 * creates the widgets, sets their texts through languageChange() and settles the size last;
 * changeEvent() sets the texts again when the language changes. init() and destroy() are empty
 * hooks for subclasses, and the constructor calls neither.
 */
#include "input/userinput.h"

#include "input/mysmallvkbd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

UserInput::UserInput(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("UserInput"));
    setModal(modal);

    // Created with the dialog as parent, this becomes the dialog's own layout. The inner rows are
    // created without a parent and get one when addLayout() puts them in.
    UserInputLayout = new QVBoxLayout(this);
    UserInputLayout->setObjectName(QStringLiteral("UserInputLayout"));
    UserInputLayout->setContentsMargins(11, 11, 11, 11);
    UserInputLayout->setSpacing(6);

    spacerTop = new QSpacerItem(20, 27, QSizePolicy::Minimum, QSizePolicy::Minimum);
    UserInputLayout->addItem(spacerTop);

    layout3 = new QHBoxLayout();
    layout3->setObjectName(QStringLiteral("layout3"));
    layout3->setContentsMargins(0, 0, 0, 0);
    layout3->setSpacing(6);
    spacer3Left = new QSpacerItem(31, 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
    layout3->addItem(spacer3Left);

    layout2 = new QHBoxLayout();
    layout2->setObjectName(QStringLiteral("layout2"));
    layout2->setContentsMargins(0, 0, 0, 0);
    layout2->setSpacing(6);

    PromptLabel = new QLabel(this);
    PromptLabel->setObjectName(QStringLiteral("PromptLabel"));
    PromptLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    QFont promptFont(PromptLabel->font());
    promptFont.setFamily(QStringLiteral("Haettenschweiler"));
    promptFont.setPointSize(20);
    promptFont.setBold(true);
    PromptLabel->setFont(promptFont);
    PromptLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout2->addWidget(PromptLabel);

    ValueEdit = new QLineEdit(this);
    ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
    ValueEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont valueFont(ValueEdit->font());
    valueFont.setFamily(QStringLiteral("Courier [Adobe]"));
    valueFont.setPointSize(18);
    valueFont.setBold(true);
    ValueEdit->setFont(valueFont);
    ValueEdit->setEchoMode(QLineEdit::Normal);
    layout2->addWidget(ValueEdit);
    layout3->addLayout(layout2);

    spacer3Right = new QSpacerItem(40, 21, QSizePolicy::Minimum, QSizePolicy::Minimum);
    layout3->addItem(spacer3Right);
    UserInputLayout->addLayout(layout3);

    spacerMiddle = new QSpacerItem(20, 27, QSizePolicy::Minimum, QSizePolicy::Minimum);
    UserInputLayout->addItem(spacerMiddle);

    layout5 = new QHBoxLayout();
    layout5->setObjectName(QStringLiteral("layout5"));
    layout5->setContentsMargins(0, 0, 0, 0);
    layout5->setSpacing(6);
    // Equal expanding spacers on both sides keep the keyboard in the middle of its row.
    spacer5Left = new QSpacerItem(21, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout5->addItem(spacer5Left);

    vkbdImpl1 = new MySmallVkbd(this, "vkbdImpl1", {});
    vkbdImpl1->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    layout5->addWidget(vkbdImpl1);

    spacer5Right = new QSpacerItem(21, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout5->addItem(spacer5Right);
    UserInputLayout->addLayout(layout5);

    spacerBottom = new QSpacerItem(20, 27, QSizePolicy::Minimum, QSizePolicy::Minimum);
    UserInputLayout->addItem(spacerBottom);

    // The texts go in before the size is worked out, since minimumSizeHint() depends on the
    // prompt's width. Called from a constructor, this runs UserInput's own version even if a
    // subclass overrides it.
    languageChange();
    // 725 x 354 is a lower bound in each direction: a layout that needs 760 x 300 opens at 760 x
    // 354.
    resize(QSize(725, 354).expandedTo(minimumSizeHint()));
}

// Nothing is deleted by hand: the child widgets go with the dialog, the spacers with their
// layouts.
UserInput::~UserInput() = default;

void UserInput::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        languageChange();
    QDialog::changeEvent(event);
}

void UserInput::languageChange()
{
    setWindowTitle(QCoreApplication::translate("UserInput", "UserInput"));
    PromptLabel->setText(QCoreApplication::translate("UserInput", "TextLabel1"));
}

void UserInput::init() {}

void UserInput::destroy() {}
