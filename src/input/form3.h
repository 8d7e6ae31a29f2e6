#pragma once

#include <QPixmap>
#include <QWidget>

class QButtonGroup;
class QEvent;
class QFrame;
class QGridLayout;
class QPushButton;
class QVBoxLayout;

// The on-screen keyboard form: 59 push buttons in a framed group. A click reports the key id
// to gen_key(int), which the derived keyboard turns into key events.
class Form3 : public QWidget
{
    Q_OBJECT
public:
    explicit Form3(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags fl = {});
    ~Form3() override;

    QFrame *VirtK;            // the frame holding the keys
    QButtonGroup *VirtKGroup; // the keys under their ids; idClicked(int) -> gen_key(int)

    // The button inserted under a key id (0..58), nullptr for any other id.
    QPushButton *key(int id) const;

public Q_SLOTS:
    virtual void gen_key(int);

protected:
    QGridLayout *Form3Layout;
    QVBoxLayout *VirtKBoxLayout;
    QGridLayout *VirtKLayout;

    void changeEvent(QEvent *event) override;

protected Q_SLOTS:
    virtual void languageChange();
    virtual void init();
    virtual void destroy();

private:
    QPixmap m_images[4]; // backspace, left arrow, right arrow, edit (KeyImage - 1)
};
