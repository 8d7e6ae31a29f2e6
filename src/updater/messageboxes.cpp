#include "messageboxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

void UpdaterBoxes::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box.addButton(QCoreApplication::translate("TorvexUpgrade", " OK "), QMessageBox::AcceptRole);
    box.exec();
}

void UpdaterBoxes::critical(QWidget *parent, const QString &title, const QString &text,
                            const QString &reason)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, parent);
    if (!reason.isEmpty())
        box.setInformativeText(reason);
    box.addButton(QCoreApplication::translate("TorvexUpgrade", " OK "), QMessageBox::AcceptRole);
    box.exec();
}

bool UpdaterBoxes::confirmReinstall(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question,
                    QCoreApplication::translate("TorvexUpgrade", "Aggiornamento gia' installato"),
                    QCoreApplication::translate(
                        "TorvexUpgrade", "Aggiornamento selezionato corrisponde alla versione "
                                         "attualmente installata.\nSiete sicuri di volerlo "
                                         "reinstallare"),
                    QMessageBox::NoButton, parent);
    QPushButton *yes =
        box.addButton(QCoreApplication::translate("TorvexUpgrade", " Si "), QMessageBox::YesRole);
    QPushButton *no =
        box.addButton(QCoreApplication::translate("TorvexUpgrade", " No "), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}
