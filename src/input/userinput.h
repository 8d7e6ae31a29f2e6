/*
 * Declares the input dialog's widgets, layouts and overridable hooks. The prompt, line edit and
 * keyboard are public so that outside code can reach them, while layouts and spacers stay
 * protected; the constructor sets these raw pointers, and Qt's parent and layout ownership frees
 * what they point to.
 */
#pragma once

#include <QDialog>

class MySmallVkbd;
class QEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpacerItem;
class QVBoxLayout;

// The value-input form: a prompt and a line edit above the on-screen keyboard.
class UserInput : public QDialog
{
    Q_OBJECT
public:
    explicit UserInput(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                       Qt::WindowFlags fl = {});
    ~UserInput() override;

    QLabel *PromptLabel;
    QLineEdit *ValueEdit;
    MySmallVkbd *vkbdImpl1;

protected:
    QVBoxLayout *UserInputLayout;
    QSpacerItem *spacerTop;
    QSpacerItem *spacerMiddle;
    QSpacerItem *spacerBottom;
    QHBoxLayout *layout3;
    QSpacerItem *spacer3Left;
    QSpacerItem *spacer3Right;
    QHBoxLayout *layout2;
    QHBoxLayout *layout5;
    QSpacerItem *spacer5Left;
    QSpacerItem *spacer5Right;

    void changeEvent(QEvent *event) override;

protected Q_SLOTS:
    virtual void languageChange();
    // Empty here; a subclass that overrides it must also call it, since UserInput's constructor
    // does not.
    virtual void init();
    virtual void destroy();
};
