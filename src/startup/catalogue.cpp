/*
 * Finds and loads the translation catalogue for a locale and reports the outcome. loadCatalogue()
 * tries the folders of catalogueDirs() in order and stops at the first that loads.
 * catalogueLocale() and catalogueReport() tell from the translator's file path whether that
 * worked, so call them afterwards, the report with the same installedDir so that it lists the
 * folders really searched.
 */
#include "catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

QString installedCatalogueDir()
{
    return QStringLiteral(TORVEX_CATALOGUE_DIR);
}

QStringList catalogueDirs(const QString &installedDir)
{
    QStringList dirs{QStringLiteral(".")};
    // A program run from its build tree finds the catalogues built beside it.
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath();
    dirs << installedDir;
    // Drops equal strings only, keeping the first: "." and the absolute path of the same folder
    // both stay.
    dirs.removeDuplicates();
    return dirs;
}

bool loadCatalogue(QTranslator &translator, const QString &localeName, const QString &installedDir)
{
    const QString name = QStringLiteral("tabedit_") + localeName;
    for (const QString &dir : catalogueDirs(installedDir)) {
        if (translator.load(name, dir))
            return true;
    }
    return false;
}

QLocale catalogueLocale(const QTranslator &translator)
{
    // A loaded catalogue that names no language also leads to Italian.
    const QString language = translator.filePath().isEmpty() ? QString() : translator.language();
    return language.isEmpty() ? QLocale(QLocale::Italian, QLocale::Italy) : QLocale(language);
}

QString catalogueReport(const QTranslator &translator, const QString &localeName,
                        const QString &installedDir)
{
    if (!translator.filePath().isEmpty())
        return QStringLiteral("Catalogue for locale %1: %2")
            .arg(localeName, QDir::cleanPath(QDir().absoluteFilePath(translator.filePath())));
    QStringList dirs;
    for (const QString &dir : catalogueDirs(installedDir))
        dirs << QDir::cleanPath(QDir().absoluteFilePath(dir));
    return QStringLiteral("No catalogue for locale %1 in %2: the texts stay Italian")
        .arg(localeName, dirs.join(QStringLiteral(", ")));
}
