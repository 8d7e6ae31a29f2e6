/*
 * Keeps a two-line note below the version list: the installed version, then the critical ones.
 * add() creates the hidden label once, and show() finds it again by its object name, so add() has
 * to run first.
 */
#include "listnote.h"

#include "ui_torvexupgrade.h"

#include <QCoreApplication>
#include <QLabel>

void ListNote::add(Ui::TorvexUpgrade &ui)
{
    // The group box is the parent and deletes the label, so no pointer is kept here.
    auto *note = new QLabel(ui.versionGroupBox);
    note->setObjectName(QStringLiteral("listNoteLabel"));
    note->setWordWrap(true);
    note->hide();
    ui.versionGroupBoxLayout->addWidget(note, 1, 0);
}

QString ListNote::text(const QString &installed, const QList<UpdateListRow> &rows)
{
    QStringList critical;
    bool installedListed = false;
    for (const UpdateListRow &row : rows) {
        // Once a row has matched, later rows cannot undo it.
        installedListed = installedListed || row.version == installed;
        if (row.critical)
            critical << row.version;
    }
    const QString first =
        installedListed
            ? QCoreApplication::translate("TorvexUpgrade", "Installata: %1").arg(installed)
            : QCoreApplication::translate("TorvexUpgrade", "Installata: %1, non in elenco")
                  .arg(installed);
    const QString second =
        critical.isEmpty()
            ? QCoreApplication::translate("TorvexUpgrade", "Nessuna versione critica")
            : QCoreApplication::translate("TorvexUpgrade", "Critiche: %1")
                  .arg(critical.join(QStringLiteral(", ")));
    return first + QLatin1Char('\n') + second;
}

void ListNote::show(Ui::TorvexUpgrade &ui, bool internalMode, const QString &installed,
                    const QList<UpdateListRow> &rows)
{
    // The name must stay the same as in add(); if no such label is found, show() does nothing.
    auto *note = ui.versionGroupBox->findChild<QLabel *>(QStringLiteral("listNoteLabel"));
    if (!note)
        return;
    note->setText(internalMode ? text(installed, rows) : QString());
    note->setVisible(internalMode);
}
