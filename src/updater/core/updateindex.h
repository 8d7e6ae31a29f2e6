#pragma once

#include "common/result.h"
#include "updater/core/rollout.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

// The vendor's signed index of what it publishes: for the release information and each update
// list, the size and SHA-256 of the page, with a serial that only grows from one publication
// to the next and the time until which the index may be believed. Only the text its signature
// covers is ever parsed (the output of the signature check, never the file as it came):
//
//   Torvex-Index: 1
//   Serial: 1766123456
//   Published: 2026-12-19T05:10:56Z
//   Valid-Until: 2026-12-26T05:10:56Z
//   SHA256:
//    <64 hex digits> <size> /download/torvex/torvex_release.info
//    <64 hex digits> <size> /download/torvex/torvex_updates.php
//    <64 hex digits> <size> /download/torvex/torvex_updates.php?mode=internal
//   Rollout-1: 3.13-1 2026-12-19T05:10:56Z linear 0@0,100@432000
//
// The Rollout-<n> fields (rollout.h) are optional. Fields of later formats are passed over; a
// field given twice is not an index.
struct UpdateIndex
{
    struct Entry
    {
        QByteArray sha256; // lower-case hex
        qint64 size = -1;
    };

    qint64 serial = -1;
    QDateTime published;
    QDateTime validUntil;
    // By the request target the till sends.
    QHash<QString, Entry> entries;
    // The staged rollouts, by version.
    QHash<QString, Rollout> rollouts;

    // The signed text as an index, or why it is none.
    static Result<UpdateIndex> parse(const QByteArray &text);

    // Why this index may not be believed now: past its validity by more than skewSeconds, or
    // older (a lower serial) than one the till accepted before (highestSerial, -1 for none).
    // Empty when it may.
    QString problemAt(const QDateTime &now, int skewSeconds, qint64 highestSerial) const;
};

// Why the file at path is not the page entry describes; empty when it is.
QString pageMismatch(const QString &path, const UpdateIndex::Entry &entry);

// What this till keeps of the indexes it accepted: the highest serial, in the program's own
// cache folder, so that neither an older index nor the lack of one passes once one was taken.
namespace IndexRecord {

// The highest serial accepted on this till; -1 when none was (or the folder is unusable).
qint64 highestSerial();
// Records serial when it is higher than the one kept. False when it could not be written.
bool noteAccepted(qint64 serial);

} // namespace IndexRecord
