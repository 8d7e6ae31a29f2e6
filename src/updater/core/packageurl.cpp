#include "packageurl.h"

#include <QUrl>

QString packageUrlToFollow(const QString &listUrl, bool listTrusted, const QString &serverHost)
{
    if (listTrusted)
        return listUrl;
    const QUrl url(listUrl);
    // What is no http URL with a host is refused by the transfer before anything is sent.
    if (!url.isValid() || url.host().isEmpty())
        return listUrl;
    QString out = QStringLiteral("http://") + serverHost + url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        out += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return out;
}
