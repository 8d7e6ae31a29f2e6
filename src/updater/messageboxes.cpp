#include "messageboxes.h"

#include <QMessageBox>
#include <QPushButton>

void UpdaterBoxes::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral(" OK "), QMessageBox::AcceptRole);
    box.exec();
}

void UpdaterBoxes::critical(QWidget *parent, const QString &title, const QString &text,
                            const QString &reason)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, parent);
    if (!reason.isEmpty())
        box.setInformativeText(reason);
    box.addButton(QStringLiteral(" OK "), QMessageBox::AcceptRole);
    box.exec();
}

bool UpdaterBoxes::confirmReinstall(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Aggiornamento gia' installato"),
                    QStringLiteral("Aggiornamento selezionato corrisponde alla versione "
                                   "attualmente installata.\nSiete sicuri di volerlo "
                                   "reinstallare"),
                    QMessageBox::NoButton, parent);
    QPushButton *yes = box.addButton(QStringLiteral(" Si "), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral(" No "), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}
