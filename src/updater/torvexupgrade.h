#pragma once

#include <QWidget>

// Placeholder; the updater window is being written in this folder.
class TorvexUpgrade : public QWidget
{
    Q_OBJECT
public:
    explicit TorvexUpgrade(QWidget *parent = nullptr, const char *name = nullptr,
                           Qt::WindowFlags fl = {});

    virtual bool is_completed();
    virtual bool start_check();

public Q_SLOTS:
    virtual void check_critical(bool on);

private:
    bool completed = false;
    bool criticalMode = false;
};
