#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

// Placeholder; the set-up dialog is being written in this folder.
class ConnectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConnectDialog(QWidget *parent = nullptr, const char *name = nullptr,
                           bool modal = false, Qt::WindowFlags fl = {});

    QComboBox *comboDriver;
    QLineEdit *editDatabase;
    QLineEdit *editUsername;
    QLineEdit *editPassword;
    QLineEdit *editHostname;
};
