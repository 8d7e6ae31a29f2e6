/*
 * Gives the input form its behaviour: it sizes the dialog for the screen, points the on-screen
 * keyboard at the line edit and turns unhandled Enter and Esc keys into accept and reject. The
 * setters write straight to the form's widgets, and value() reads the text back from the line
 * edit.
 */
#include "input/myuserinput.h"

#include "common/globals.h"
#include "input/mysmallvkbd.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

MyUserInput::MyUserInput(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : UserInput(parent, name, modal, fl)
{
    // Only the screens the product ships on; any other keeps the form's size.
    if (screenWidth == 1366 && screenHeight == 768)
        resize(1230, 410);
    else if (screenWidth == 800 && screenHeight == 600)
        resize(720, 320);
    else if (screenWidth == 640 && screenHeight == 480)
        resize(580, 290);
    // Must follow the resize, because init() places the keyboard from the dialog's current width
    // and height.
    init();
}

void MyUserInput::set_title(const QString &title)
{
    setWindowTitle(title);
}

void MyUserInput::set_prompt(const QString &prompt)
{
    PromptLabel->setText(prompt);
}

void MyUserInput::set_value(const QString &value)
{
    ValueEdit->setText(value);
}

QString MyUserInput::value() const
{
    return ValueEdit->text();
}

void MyUserInput::set_password_mode(bool on)
{
    ValueEdit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

void MyUserInput::set_prompt_geometry(int x, int y, int w, int h)
{
    PromptLabel->setGeometry(x, y, w, h);
}

void MyUserInput::set_value_geometry(int x, int y, int w, int h)
{
    ValueEdit->setGeometry(x, y, w, h);
}

void MyUserInput::keyPressEvent(QKeyEvent *event)
{
    // Keys the line edit leaves, physical or from the on-screen keyboard, end here.
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        accept();
        break;
    case Qt::Key_Escape:
        reject();
        break;
    default:
        break;
    }
}

void MyUserInput::init()
{
    vkbdImpl1->set_target(ValueEdit);
    // Centred across. Multiplying before dividing keeps the integer fraction: a height of 410
    // gives 6970 / 30 = 232 for the top edge.
    vkbdImpl1->move((width() - vkbdImpl1->width()) / 2, height() * 17 / 30);
}

void MyUserInput::destroy()
{
    qWarning("MyUserInput::destroy() not yet implemented!");
}
