/*
 * Shows the updater's message boxes, each modal and closed before its function returns.
 * information() and critical() build the box, and the named functions below supply title and text
 * to one of them. The question about reinstalling builds its own box, because it needs two buttons
 * and an answer.
 */
#include "messageboxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

void UpdaterBoxes::information(QWidget *parent, const QString &title, const QString &text)
{
    // NoButton keeps Qt from adding a standard button, so that the translated one below is the
    // only one.
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box.addButton(QCoreApplication::translate("TorvexUpgrade", " OK "), QMessageBox::AcceptRole);
    // exec() blocks until the box is closed, which is why the box can live on the stack.
    box.exec();
}

void UpdaterBoxes::critical(QWidget *parent, const QString &title, const QString &text,
                            const QString &reason)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, parent);
    // The reason appears as a separate text below the main one; an empty reason leaves the box
    // with its main text alone.
    if (!reason.isEmpty())
        box.setInformativeText(reason);
    box.addButton(QCoreApplication::translate("TorvexUpgrade", " OK "), QMessageBox::AcceptRole);
    box.exec();
}

// Returns true only when the yes button was chosen; Escape and closing the window count as no.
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
    // Enter on the freshly opened box therefore confirms the reinstallation.
    box.setDefaultButton(yes);
    // Qt does not have to guess which of the two custom buttons Escape stands for: clickedButton()
    // then reports no.
    box.setEscapeButton(no);
    box.exec();
    // The buttons belong to the box, so the pointers are compared while it still exists.
    return box.clickedButton() == yes;
}

void UpdaterBoxes::noUpdate(QWidget *parent)
{
    information(parent, QCoreApplication::translate("TorvexUpgrade", "Verifica aggiornamenti"),
                QCoreApplication::translate("TorvexUpgrade", "Nessun aggiornamento disponibile."));
}

void UpdaterBoxes::criticalNotice(QWidget *parent)
{
    information(parent, QCoreApplication::translate("TorvexUpgrade", "Verifica aggiornamenti"),
                QCoreApplication::translate(
                    "TorvexUpgrade",
                    "E' disponibile uno o piu' aggiornamenti\nche correggono un errore critico."));
}

// Passes no reason, since the main text already says why the version cannot be installed.
void UpdaterBoxes::olderThanInstalled(QWidget *parent)
{
    critical(parent, QCoreApplication::translate("TorvexUpgrade", "Aggiornamento non installabile"),
             QCoreApplication::translate("TorvexUpgrade",
                                         "Non e' possibile installare questo aggiornamento "
                                         "perche' e' piu' vecchio della versione attuale"));
}

// The text stays the same for every failure; what sets one apart is the reason, which the caller
// words beforehand.
void UpdaterBoxes::downloadFailed(QWidget *parent, const QString &reason)
{
    critical(parent, QCoreApplication::translate("TorvexUpgrade", "Download del aggiornamento"),
             QCoreApplication::translate("TorvexUpgrade",
                                         "Errore durante download del aggiornamento.\n "
                                         "Installazione viene interrotta."),
             reason);
}

// For an installer that never ran: there is no exit code or output to refer to, so the text points
// to technical support alone.
void UpdaterBoxes::installerNotStarted(QWidget *parent)
{
    critical(parent, QCoreApplication::translate("TorvexUpgrade", "Errore critico"),
             QCoreApplication::translate("TorvexUpgrade",
                                         "Impossibile avviare la procedura di installazione.\nSe "
                                         "il problema persiste, contattare l'assistenza tecnica."));
}

// Differs from the box above in that the installer did run: the text sends the reader to its
// diagnostic output, and the reason can tell how it ended.
void UpdaterBoxes::installFailed(QWidget *parent, const QString &reason)
{
    critical(parent, QCoreApplication::translate("TorvexUpgrade", "Errore critico"),
             QCoreApplication::translate(
                 "TorvexUpgrade", "Errore durante installazione dell'aggiornamento.\nControllare "
                                  "messaggi diagnostici del processo d'installazione.\nSe il "
                                  "problema persiste, contattare l'assistenza tecnica."),
             reason);
}

// The text announces a restart, but this function only shows the box. It returns once the box is
// closed, so whatever the caller does next waits for the user.
void UpdaterBoxes::installed(QWidget *parent)
{
    information(parent, QCoreApplication::translate("TorvexUpgrade", "Operazione terminata"),
                QCoreApplication::translate("TorvexUpgrade",
                                            "Aggiornamento installato correttamente.\nPremere [OK] "
                                            "per concludere l'installazione.\n\nIl sistema "
                                            "verra' riavviato"));
}
