#pragma once

#include "input/form3.h"
#include "input/keytable.h"

#include <QPointer>

class QLineEdit;
class QPushButton;

// The on-screen keyboard: turns key clicks into key press and release events for one line
// edit, with a one-shot Shift and a Caps lock of the whole shifted column.
class MySmallVkbd : public Form3
{
    Q_OBJECT
public:
    explicit MySmallVkbd(QWidget *parent = nullptr, const char *name = nullptr,
                         Qt::WindowFlags fl = {});

    // The line edit that receives the keys; nullptr switches sending off.
    void set_target(QLineEdit *t);
    // Captions of the character keys and the look of Shift and Caps after the state.
    void update_keys();

public Q_SLOTS:
    void gen_key(int key_id) override;

protected Q_SLOTS:
    void destroy() override;
    void init() override;

private:
    QPointer<QLineEdit> target; // not owned
    bool shift = false;
    bool caps = false;
    QPushButton *keys[KeyCount] = {};
};
