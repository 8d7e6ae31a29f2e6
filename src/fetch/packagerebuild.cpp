#include "packagerebuild.h"

#include "common/installsettings.h"
#include "downloadfacts.h"
#include "packagedownloadcache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace {

// The rebuild reads two packages and writes one; this only keeps a wedged run from holding the
// till.
constexpr int rebuildTimeoutMs = 10 * 60 * 1000;
constexpr int pollMs = 250;
// zstd's largest window: the publisher sizes it to the packages, the till only bounds it.
const QString zstdWindow = QStringLiteral("--long=31");

quint64 littleEndian(const uchar *p, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

PackageRebuild::PackageRebuild(QObject *parent) : QObject(parent)
{
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (m_total > 0)
            Q_EMIT progress(qMin(QFileInfo(m_out).size(), m_total), m_total);
    });
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(rebuildTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (m_process && m_process->processId() > 0) {
            qDebug("Rebuild timed out");
            ::kill(-pid_t(m_process->processId()), SIGKILL);
        }
    });
}

PackageRebuild::~PackageRebuild()
{
    cancel();
}

QString PackageRebuild::dataMember(const QString &debPath)
{
    QFile f(debPath);
    if (!f.open(QIODevice::ReadOnly) || f.read(8) != "!<arch>\n")
        return QString();
    // ar: a 60-byte header a member (name, …, size at 48), the data padded to even.
    for (int member = 0; member < 8; ++member) {
        const QByteArray header = f.read(60);
        if (header.size() != 60)
            return QString();
        const QString name =
            QString::fromLatin1(header.left(16)).trimmed().remove(QLatin1Char('/'));
        bool ok = false;
        const qint64 size = header.mid(48, 10).trimmed().toLongLong(&ok);
        if (!ok || size < 0)
            return QString();
        if (name.startsWith(QLatin1String("data.tar")))
            return name;
        if (!f.seek(f.pos() + size + (size & 1)))
            return QString();
    }
    return QString();
}

RebuildKind PackageRebuild::kindFor(const QString &oldPackage)
{
    const QString member = dataMember(oldPackage);
    if (member == QLatin1String("data.tar"))
        return RebuildKind::ZstdPatch;
    return member == QLatin1String("data.tar.xz") ? RebuildKind::DebdeltaXz
                                                  : RebuildKind::DebdeltaGzip;
}

qint64 PackageRebuild::fullEstimate(const QString &oldPackage, RebuildKind kind)
{
    const qint64 size = QFileInfo(oldPackage).size();
    return kind == RebuildKind::ZstdPatch ? qint64(double(size) * DownloadFacts::transportRatio())
                                          : size;
}

qint64 PackageRebuild::zstdContentSize(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(18);
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    if (head.size() < 6 || littleEndian(p, 4) != 0xFD2FB528u)
        return -1;
    // The frame header: its descriptor, a window byte unless single-segment, the dictionary
    // id, then the content size in 0/1, 2 (+256), 4 or 8 bytes.
    const uchar descriptor = p[4];
    const int sizeFlag = descriptor >> 6;
    const bool single = descriptor & 0x20;
    static const int dictBytes[] = {0, 1, 2, 4};
    int at = 5 + (single ? 0 : 1) + dictBytes[descriptor & 3];
    const int sizeBytes = sizeFlag == 0 ? (single ? 1 : 0) : (1 << sizeFlag);
    if (sizeBytes == 0 || at + sizeBytes > head.size())
        return -1;
    const quint64 size = littleEndian(p + at, sizeBytes) + (sizeBytes == 2 ? 256 : 0);
    return size > quint64(1) << 40 ? -1 : qint64(size);
}

void PackageRebuild::start(Kind kind, const QString &input, const QString &oldPackage,
                           const QString &out)
{
    cancel();
    m_out = out;
    QFile::remove(out);
    QString program;
    QStringList args;
    switch (kind) {
    case Kind::ZstdPatch:
    case Kind::Unpack:
        m_total = zstdContentSize(input);
        program = QStringLiteral("zstd");
        args << QStringLiteral("-d") << QStringLiteral("-q") << zstdWindow;
        if (kind == Kind::ZstdPatch)
            args << QStringLiteral("--patch-from=") + oldPackage;
        args << input << QStringLiteral("-o") << out;
        break;
    case Kind::Debdelta: {
        m_total = QFileInfo(oldPackage).size();
        const QString gnupg = PackageDownloadCache::gnupgDir();
        if (gnupg.isEmpty()) {
            QTimer::singleShot(0, this, [this] {
                Q_EMIT finished(false, QStringLiteral("no directory for the delta's keys"));
            });
            return;
        }
        // Only the vendor's keys: those the packages' signatures are checked against.
        for (const QFileInfo &entry :
             QDir(gnupg).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
        QString keyrings = InstallSettings::instance().signatureKeyringsDir();
        if (keyrings.isEmpty())
            keyrings = QStringLiteral("/usr/share/debsig/keyrings");
        // A delta carries a script that debpatch runs: only a delta signed by one of the
        // vendor's keys is applied (debpatch checks it against the keys imported here; no -A).
        // The paths travel as positional parameters, never as command text.
        program = QStringLiteral("/bin/sh");
        args << QStringLiteral("-c")
             // No gpg-agent is wanted; one that starts all the same does not outlive the
             // rebuild.
             << QStringLiteral("set -e; trap 'gpgconf --homedir \"$1\" --kill all >/dev/null "
                               "2>&1 || true' EXIT; for k in \"$2\"/*/*.gpg; do gpg --homedir "
                               "\"$1\" --batch --quiet --no-autostart --import \"$k\"; done; "
                               "debpatch --gpg-home \"$1\" \"$3\" \"$4\" \"$5\"")
             << QStringLiteral("torvex-rebuild") << gnupg << keyrings << input << oldPackage << out;
        break;
    }
    }
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so that stopping the rebuild stops debpatch and gpg under it too.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(m_process, &QProcess::finished, this, &PackageRebuild::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFinished();
    });
    m_clock.start();
    m_process->start(program, args);
    m_timeout.start();
    m_poll.start();
}

void PackageRebuild::onFinished()
{
    QProcess *process = m_process;
    if (!process)
        return;
    m_process = nullptr;
    m_poll.stop();
    m_timeout.stop();
    process->disconnect(this);
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 &&
                    process->error() != QProcess::FailedToStart && QFileInfo(m_out).isFile();
    QString output = QString::fromLocal8Bit(process->readAll()).simplified();
    if (output.isEmpty() && !ok)
        output = process->errorString();
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(2000);
    }
    process->deleteLater();
    if (!ok)
        QFile::remove(m_out);
    else if (m_total > 0)
        Q_EMIT progress(m_total, m_total);
    Q_EMIT finished(ok, output.left(2000));
}

void PackageRebuild::cancel()
{
    m_poll.stop();
    m_timeout.stop();
    if (QProcess *process = m_process) {
        m_process = nullptr;
        process->disconnect(this);
        if (process->processId() > 0)
            ::kill(-pid_t(process->processId()), SIGKILL);
        process->kill();
        process->waitForFinished(2000);
        process->deleteLater();
        QFile::remove(m_out);
    }
}
