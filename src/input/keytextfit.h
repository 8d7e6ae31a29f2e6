#pragma once

#include <QObject>

class QPushButton;

// Keeps a key's text whole on a small keyboard: whenever the key is resized, its font takes the
// point size it was given, or the largest smaller one at which the text (in either case, as
// Shift and Caps show it) fits between the key's margins. Owned by the key.
class KeyTextFit : public QObject
{
public:
    static void watch(QPushButton *key);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyTextFit(QPushButton *key);
    void fit();

    QPushButton *m_key;
    int m_pointSize;
};
