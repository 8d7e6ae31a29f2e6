#pragma once

#include <QString>

class QTranslator;

// The directory the package installs the compiled catalogues into.
QString installedCatalogueDir();

// Loads the catalogue "tabedit_" + localeName into translator, from the working directory
// or, when that holds none for the locale, from installedDir. The toolkit's fallbacks apply
// in each directory: "tabedit_en_GB" is served by "tabedit_en.qm". False when neither has one.
bool loadCatalogue(QTranslator &translator, const QString &localeName,
                   const QString &installedDir = installedCatalogueDir());
