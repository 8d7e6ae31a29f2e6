#include "notesbrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

NotesBrowser::NotesBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QString NotesBrowser::localResourcePath(const QUrl &name)
{
    if (!name.isValid() || !name.scheme().isEmpty() || !name.authority().isEmpty() ||
        name.hasQuery() || name.hasFragment())
        return {};
    const QString file = name.path(QUrl::FullyDecoded);
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String("..") ||
        file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) ||
        file.contains(QChar(0)))
        return {};
    return QDir::current().filePath(file);
}

QVariant NotesBrowser::loadResource(int, const QUrl &name)
{
    const QString path = localResourcePath(name);
    if (path.isEmpty())
        return {};
    // A regular file only: never block on a pipe or read a device.
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
