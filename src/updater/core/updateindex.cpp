/*
 * Turns the index text into an UpdateIndex and keeps the till's record of the highest serial
 * accepted. parse() is all or nothing: the first bad line refuses the whole text. problemAt()
 * judges a parsed index by the time and serial the caller passes, and pageMismatch() holds a file
 * against one entry. The record links runs: noteAccepted() writes the serial that highestSerial()
 * reads back later.
 */
#include "updateindex.h"

#include "common/cachedir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

namespace {

// A decimal count that fits a qint64 with room to spare.
bool parseCount(const QByteArray &text, qint64 *out)
{
    // Eighteen digits stay below the qint64 limit, which has nineteen, so toLongLong() cannot
    // overflow. A sign fails the match, so the count is never negative.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    if (!digits.match(QString::fromLatin1(text)).hasMatch())
        return false;
    *out = text.toLongLong();
    return true;
}

QDateTime parseUtc(const QByteArray &text)
{
    // The pattern comes first because Qt::ISODate also takes other forms, such as a date alone. An
    // impossible value such as month 13 passes the pattern and is caught by isValid() below.
    static const QRegularExpression form(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    if (!form.match(QString::fromLatin1(text)).hasMatch())
        return {};
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}

QString recordPath()
{
    const QString dir = CacheDir::sub("state");
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/index-serial");
}

} // namespace

Result<UpdateIndex> UpdateIndex::parse(const QByteArray &text)
{
    auto refuse = [](const QString &reason) { return Result<UpdateIndex>::failure(reason); };
    UpdateIndex index;
    QSet<QByteArray> seen;
    bool inDigests = false;
    bool hasFormat = false;
    static const QRegularExpression entryLine(
        QStringLiteral("^ ([0-9a-f]{64}) ([0-9]{1,18}) (/[!-~]*)$"));
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Entries are told by their leading blank, and this has to come before the search for a
        // colon, since a path may hold one.
        if (line.startsWith(' ')) {
            if (!inDigests)
                return refuse(QStringLiteral("line %1: an entry outside a digest list").arg(i + 1));
            const QRegularExpressionMatch m = entryLine.match(QString::fromLatin1(line));
            if (!m.hasMatch())
                return refuse(QStringLiteral("line %1: not \"<sha256> <size> <path>\"").arg(i + 1));
            // The target keeps its query, so a page with "?mode=internal" and the same page
            // without it are two entries.
            const QString target = m.captured(3);
            if (index.entries.contains(target))
                return refuse(QStringLiteral("%1 listed twice").arg(target));
            index.entries.insert(target, {m.captured(1).toLatin1(), m.captured(2).toLongLong()});
            continue;
        }
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return refuse(QStringLiteral("line %1: not \"Field: value\"").arg(i + 1));
        const QByteArray field = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Unknown fields are entered in seen as well, so a repeated one refuses the index although
        // its value is ignored.
        if (seen.contains(field))
            return refuse(QStringLiteral("%1 given twice").arg(QString::fromLatin1(field)));
        seen.insert(field);
        // Each field line ends the digest list; only SHA256 opens it, so entries after another
        // field are refused.
        inDigests = false;
        if (field == "Torvex-Index") {
            if (value != "1")
                return refuse(QStringLiteral("format %1, not 1").arg(QString::fromLatin1(value)));
            hasFormat = true;
        } else if (field == "Serial") {
            if (!parseCount(value, &index.serial))
                return refuse(QStringLiteral("Serial is not a number"));
        } else if (field == "Published") {
            index.published = parseUtc(value);
            if (!index.published.isValid())
                return refuse(QStringLiteral("Published is not a UTC time"));
        } else if (field == "Valid-Until") {
            index.validUntil = parseUtc(value);
            if (!index.validUntil.isValid())
                return refuse(QStringLiteral("Valid-Until is not a UTC time"));
        } else if (field == "SHA256") {
            if (!value.isEmpty())
                return refuse(QStringLiteral("SHA256: the entries go on the lines below"));
            inDigests = true;
        } else if (field.startsWith("Rollout-")) {
            qint64 number = 0;
            // The number is only checked for its form. Rollouts are kept by version, so fields
            // with different numbers can still clash below.
            if (!parseCount(field.mid(8), &number))
                return refuse(QStringLiteral("line %1: not \"Rollout-<number>\"").arg(i + 1));
            Result<Rollout> rollout = Rollout::parse(value);
            if (!rollout)
                return refuse(QStringLiteral("line %1: %2").arg(i + 1).arg(rollout.error()));
            if (index.rollouts.contains(rollout->version))
                return refuse(QStringLiteral("two rollouts of %1").arg(rollout->version));
            index.rollouts.insert(rollout->version, rollout.value());
        }
    }
    // Tested after the loop because the fields may come in any order, the format line included.
    if (!hasFormat)
        return refuse(QStringLiteral("no Torvex-Index field"));
    // The serial starts at -1 and the times start invalid, so these tests find the fields that
    // never came.
    if (index.serial < 0 || !index.validUntil.isValid() || !index.published.isValid())
        return refuse(QStringLiteral("Serial, Published or Valid-Until missing"));
    return index;
}

QString UpdateIndex::problemAt(const QDateTime &now, int skewSeconds, qint64 highestSerial) const
{
    // With skewSeconds at 300, an index valid until 12:00:00 still passes at 12:05:00 and is
    // expired right after.
    if (validUntil.addSecs(skewSeconds) < now)
        return QStringLiteral("expired: valid until %1, now %2")
            .arg(validUntil.toString(Qt::ISODate), now.toUTC().toString(Qt::ISODate));
    // An equal serial passes, so the index accepted last can be used again.
    if (serial < highestSerial)
        return QStringLiteral("serial %1 is older than %2, accepted before")
            .arg(serial)
            .arg(highestSerial);
    return QString();
}

QString pageMismatch(const QString &path, const UpdateIndex::Entry &entry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(path);
    // Comparing the sizes first spares hashing a file of the wrong length.
    if (file.size() != entry.size)
        return QStringLiteral("%1 bytes, the index says %2").arg(file.size()).arg(entry.size);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QStringLiteral("cannot read %1").arg(path);
    // toHex() writes lower-case digits, and the entry pattern in parse() admits no others, so the
    // bytes can be compared directly.
    if (hash.result().toHex() != entry.sha256)
        return QStringLiteral("SHA-256 %1, the index says %2")
            .arg(QString::fromLatin1(hash.result().toHex()), QString::fromLatin1(entry.sha256));
    return QString();
}

qint64 IndexRecord::highestSerial()
{
    const QString path = recordPath();
    if (path.isEmpty())
        return -1;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 serial = -1;
    // A record that does not parse still says that an index was accepted.
    if (!parseCount(f.read(64).trimmed(), &serial))
        return 0;
    return serial;
}

bool IndexRecord::noteAccepted(qint64 serial)
{
    const QString path = recordPath();
    if (path.isEmpty() || serial < 0)
        return false;
    // A serial that is not above the record counts as success without a write, so the record never
    // goes down. An unreadable number in it reads as 0, and the next serial above 0 replaces it.
    if (highestSerial() >= serial)
        return true;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QByteArray::number(serial) + '\n');
    // QSaveFile writes to a temporary file that commit() renames over the record. A failed write()
    // makes commit() return false and leaves the old serial in place, which is why write() is not
    // tested itself.
    return f.commit();
}
