/*
 * Shrinks a push button's font on each resize so that its caption fits. An event filter, installed
 * by watch() and parented to the button, catches the resize and calls fit(), which starts each
 * time from the point size read at construction, so a key that grows again gets its larger font
 * back.
 */
#include "keytextfit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

void KeyTextFit::watch(QPushButton *key)
{
    key->installEventFilter(new KeyTextFit(key));
}

KeyTextFit::KeyTextFit(QPushButton *key)
    : QObject(key), m_key(key), m_pointSize(key->font().pointSize())
{
}

bool KeyTextFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_key && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}

void KeyTextFit::fit()
{
    const QString text = m_key->text();
    if (text.isEmpty() || m_pointSize <= 0)
        return;
    QStyleOptionButton option;
    option.initFrom(m_key);
    option.text = text;
    const int room =
        m_key->style()->subElementRect(QStyle::SE_PushButtonContents, &option, m_key).width();
    QFont font = m_key->font();
    int size = m_pointSize;
    // Size 6 is the floor and is taken unmeasured: from 8, only 8 and 7 are tried.
    for (; size > 6; --size) {
        font.setPointSize(size);
        const QFontMetrics fm(font);
        if (qMax(fm.horizontalAdvance(text.toLower()), fm.horizontalAdvance(text.toUpper())) <=
            room)
            break;
    }
    if (m_key->font().pointSize() != size) {
        font.setPointSize(size);
        m_key->setFont(font);
    }
}
