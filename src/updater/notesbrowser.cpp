#include "notesbrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextDocument>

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

QVariant NotesBrowser::loadResource(int type, const QUrl &name)
{
    // A refused image must still be an image: given nothing, Qt would open the name as a file
    // itself (an absolute path, a device, a pipe).
    const QVariant refused =
        type == QTextDocument::ImageResource ? QVariant(blankImage()) : QVariant();
    const QString path = localResourcePath(name);
    if (path.isEmpty())
        return refused;
    // A regular file only: never block on a pipe or read a device.
    const QFileInfo info(path);
    if (!info.isFile())
        return refused;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refused;
    return f.readAll();
}

QImage NotesBrowser::blankImage()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}
