#include "packagedownload.h"

#include "common/fixedpaths.h"
#include "transfer/filedownload.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

PackageDownload::PackageDownload(FileDownload &client, QObject *parent)
    : QObject(parent), m_client(client)
{
}

bool PackageDownload::isPackageFileName(const QString &fileName, const QString &version,
                                        const QString &prefix, const QString &suffix)
{
    // What a version of the list may be made of: no separator, no name of its own.
    static const QRegularExpression versionChars(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z][0-9A-Za-z.+~-]*")));
    if (prefix.isEmpty() || suffix.isEmpty() || !versionChars.match(version).hasMatch() ||
        fileName != prefix + version + suffix)
        return false;
    const QString local = FixedPaths::packageFile(fileName);
    for (const QString &fixed : {FixedPaths::hostIdFile(), FixedPaths::serverAddressFile(),
                                 FixedPaths::releaseInfoFile(), FixedPaths::updateListFile()}) {
        if (local == fixed)
            return false;
    }
    return true;
}

bool PackageDownload::start(const QString &url, const QString &version,
                            const QString &installedVersion, const QString &prefix,
                            const QString &suffix)
{
    m_urlRefused = false;
    const QString fileName = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    m_localFile = FixedPaths::packageFile(fileName);
    const QString host = url.section(QLatin1Char('/'), 2, 2);

    stopProgress();
    m_progress = connect(&m_client, &FileDownload::progress, this, &PackageDownload::progress);

    QUrl target(url);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("from"),
                       QString::fromLatin1(QUrl::toPercentEncoding(installedVersion)));
    target.setQuery(query);
    qDebug("Download [%s][%s] --> [%s]", host.toLocal8Bit().constData(),
           target.toEncoded().constData(), m_localFile.toLocal8Bit().constData());

    // The name comes from the server: anything but the package name of the version picked
    // fails the download before a byte is written, so that no other file of the program (or
    // any other path) can be reached through it.
    if (!isPackageFileName(fileName, version, prefix, suffix)) {
        qDebug("Download refused: [%s] is not a package file name",
               fileName.toLocal8Bit().constData());
        m_urlRefused = true;
        return false;
    }
    m_client.start(target, m_localFile,
                   TransferLimits::fromSettings(TransferLimits::Body::Package));
    return true;
}

void PackageDownload::cancel()
{
    m_client.abort(QStringLiteral("cancelled by the user"));
    stopProgress();
}

void PackageDownload::stopProgress()
{
    disconnect(m_progress);
}

TransferFailure PackageDownload::failure() const
{
    return m_urlRefused ? TransferFailure::BadUrl : m_client.failure();
}

QString PackageDownload::errorString() const
{
    return m_urlRefused ? QStringLiteral("not a package URL") : m_client.errorString();
}
