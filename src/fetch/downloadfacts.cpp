/*
 * Keeps the measured rates as numbers in one small JSON object. Each note function turns a
 * measurement into a rate for writeFact, which rereads the file, changes one key and stores the
 * whole again. The readers parse the file on each call, and without a usable value they fall back
 * to 0 or the default ratio.
 */
#include "downloadfacts.h"

#include "common/cachedir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

constexpr qint64 shortestTransfer = 256 * 1024;
constexpr double defaultTransportRatio = 0.4;

QString factsPath()
{
    const QString dir = CacheDir::sub("state");
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/download-facts.json");
}

QJsonObject readFacts()
{
    const QString path = factsPath();
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    // Malformed or cut-off text parses to a null document, whose object() is empty, so it counts
    // as no facts.
    return QJsonDocument::fromJson(f.read(64 * 1024)).object();
}

void writeFact(const QString &key, double value)
{
    const QString path = factsPath();
    if (path.isEmpty())
        return;
    QJsonObject o = readFacts();
    o.insert(key, value);
    // Replaced whole, as the other records of the state folder: never a moment without one.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        (void)f.commit(); // a fact not kept only makes the next estimate use the default
    }
}

QString speedKey(RebuildKind kind)
{
    return QStringLiteral("rebuild_%1_bytes_per_s").arg(QLatin1String(rebuildKindName(kind)));
}

} // namespace

namespace DownloadFacts {

qint64 lineBytesPerSecond()
{
    // A missing key or a negative number ends as 0, which chooseDelta takes as not measured.
    return qMax<qint64>(0,
                        qint64(readFacts().value(QStringLiteral("line_bytes_per_s")).toDouble()));
}

void noteTransfer(qint64 bytes, qint64 ms)
{
    // 1,000,000 bytes in 2,000 ms are stored as 500,000 bytes a second.
    if (bytes >= shortestTransfer && ms > 0)
        writeFact(QStringLiteral("line_bytes_per_s"), double(bytes) * 1000.0 / double(ms));
}

qint64 rebuildBytesPerSecond(RebuildKind kind)
{
    return qMax<qint64>(0, qint64(readFacts().value(speedKey(kind)).toDouble()));
}

void noteRebuild(RebuildKind kind, qint64 bytes, qint64 ms)
{
    // A rebuild timed at 0 ms counts as 1 ms, so the division holds.
    if (bytes > 0)
        writeFact(speedKey(kind), double(bytes) * 1000.0 / double(qMax<qint64>(1, ms)));
}

double transportRatio()
{
    const double ratio = readFacts().value(QStringLiteral("transport_ratio")).toDouble();
    // A copy larger than its package gives a ratio above 1, which is stored but read as the
    // default.
    return ratio > 0 && ratio <= 1 ? ratio : defaultTransportRatio;
}

void noteTransport(qint64 transportBytes, qint64 packageBytes)
{
    if (transportBytes > 0 && packageBytes > 0)
        writeFact(QStringLiteral("transport_ratio"), double(transportBytes) / double(packageBytes));
}

} // namespace DownloadFacts
