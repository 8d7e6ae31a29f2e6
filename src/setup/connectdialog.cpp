#include "connectdialog.h"

#include <QComboBox>
#include <QLineEdit>

ConnectDialog::ConnectDialog(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl), comboDriver(new QComboBox(this)), editDatabase(new QLineEdit(this)),
      editUsername(new QLineEdit(this)), editPassword(new QLineEdit(this)),
      editHostname(new QLineEdit(this))
{
    setObjectName(QLatin1String(name ? name : "ConnectDialog"));
    setModal(modal);
}
