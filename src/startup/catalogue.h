#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QTranslator;

// The directory the package installs the compiled catalogues into.
QString installedCatalogueDir();

// Where a catalogue is looked for, first match wins: the working directory, the program's own
// folder (the build tree, where the build compiles them), then installedDir.
QStringList catalogueDirs(const QString &installedDir = installedCatalogueDir());

// Loads the catalogue "tabedit_" + localeName into translator from the first of
// catalogueDirs() that holds one for the locale. The toolkit's fallbacks apply in each
// directory: "tabedit_en_GB" is served by "tabedit_en.qm". False when none has one.
bool loadCatalogue(QTranslator &translator, const QString &localeName,
                   const QString &installedDir = installedCatalogueDir());

// The locale numbers are shown in: the language of the catalogue loaded, else Italian, the
// language the texts are written in.
QLocale catalogueLocale(const QTranslator &translator);

// The log line saying which catalogue was loaded, or that none was found and where.
QString catalogueReport(const QTranslator &translator, const QString &localeName,
                        const QString &installedDir = installedCatalogueDir());
