#include "filedownload.h"

// Placeholder bodies; the download is being written in this folder.
FileDownload::FileDownload(QObject *parent) : QObject(parent) {}
FileDownload::~FileDownload() = default;
void FileDownload::start(const QUrl &, const QString &, int, int)
{
    QTimer::singleShot(0, this, [this] { Q_EMIT finished(true); });
}
void FileDownload::abort() {}
void FileDownload::onReadyRead() {}
void FileDownload::onFinished() {}
void FileDownload::onStallCheck() {}
void FileDownload::fail(const QString &) {}
void FileDownload::finish(bool) {}
