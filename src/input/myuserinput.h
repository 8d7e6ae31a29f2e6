#pragma once

#include "input/userinput.h"

class QKeyEvent;

// Asks for one line of text with the on-screen keyboard. ENTER or Return accepts,
// Esc rejects; value() stays readable afterwards.
class MyUserInput : public UserInput
{
    Q_OBJECT
public:
    explicit MyUserInput(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                         Qt::WindowFlags fl = {});

    void set_title(const QString &title);
    void set_prompt(const QString &prompt);
    void set_value(const QString &value);
    QString value() const;
    void set_password_mode(bool on);
    void set_prompt_geometry(int x, int y, int w, int h);
    void set_value_geometry(int x, int y, int w, int h);

protected:
    void keyPressEvent(QKeyEvent *event) override;

protected Q_SLOTS:
    void init() override;
    void destroy() override;
};
