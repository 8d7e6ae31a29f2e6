#include "input/mysmallvkbd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

MySmallVkbd::MySmallVkbd(QWidget *parent, const char *name, Qt::WindowFlags fl)
    : Form3(parent, name, fl)
{
    init();
    // Qt puts a button's look up when it loses the focus (a tap on another key or on the line
    // edit); Shift and Caps show the state instead, so take it back.
    for (const int id : {KeyShift, KeyCaps})
        connect(key(id), &QAbstractButton::released, this, &MySmallVkbd::update_keys);
}

void MySmallVkbd::set_target(QLineEdit *t)
{
    target = t;
}

void MySmallVkbd::gen_key(int key_id)
{
    const KeyDef *k = keyDef(key_id);
    if (!k) {
        qWarning("MySmallVkbd::gen_key(): no key with id %d", key_id);
        return;
    }

    // Only the receiver's name: what is typed must never reach a log.
    if (target)
        qDebug("MySmallVkbd::gen_key() start, parent=%s", qPrintable(target->objectName()));

    if (k->code == Qt::Key_Shift) {
        shift = !shift;
        update_keys();
        return;
    }
    if (k->code == Qt::Key_CapsLock) {
        caps = !caps;
        shift = caps;
        update_keys();
        return;
    }

    const int code = shift ? k->shiftCode : k->code;
    const char ch = shift ? k->shiftCh : k->ch;
    const QString text = ch ? QString(QChar::fromLatin1(ch)) : QString();

    if (target) {
        // Through the application, like a typed key: what the line edit leaves unaccepted
        // (Enter, Esc) goes on to its parents.
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        if (target) {
            QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
            QApplication::sendEvent(target, &release);
        }
    } else {
        qWarning("MySmallVkbd::gen_key() [NULL parent]: Ignoring event for key %d val=%c, "
                 "text=%s.... ",
                 code, ch, qPrintable(text));
    }

    // A Shift press lasts one key; under Caps it gives one unshifted key. Captions and the
    // look of Shift and Caps follow the state after every key.
    shift = caps;
    update_keys();
}

void MySmallVkbd::update_keys()
{
    for (int id = 0; id < KeyCount; ++id) {
        const KeyDef *k = keyDef(id);
        if (k->ch == k->shiftCh || !keys[id])
            continue;
        const char ch = shift ? k->shiftCh : k->ch;
        keys[id]->setText(ch == '&' ? QStringLiteral("&&") : QString(QChar::fromLatin1(ch)));
    }
    if (keys[KeyShift])
        keys[KeyShift]->setDown(shift);
    if (keys[KeyCaps])
        keys[KeyCaps]->setDown(caps);
}

void MySmallVkbd::init()
{
    shift = false;
    caps = false;
    for (int id = 0; id < KeyCount; ++id)
        keys[id] = key(id);
    target = nullptr;
    update_keys();
}

void MySmallVkbd::destroy() {}
