#include "catalogue.h"

#include <QTranslator>

QString installedCatalogueDir()
{
    return QStringLiteral(TORVEX_CATALOGUE_DIR);
}

bool loadCatalogue(QTranslator &translator, const QString &localeName, const QString &installedDir)
{
    const QString name = QStringLiteral("tabedit_") + localeName;
    return translator.load(name, QStringLiteral(".")) || translator.load(name, installedDir);
}
