#pragma once

#include "deltachoice.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QProcess;

// The package file made from what was downloaded, in a child process of its own (the GUI
// thread only waits for its end): the package rebuilt from a delta and the kept copy of the
// installed package, or unpacked from its compressed transport copy. Nothing downloaded is run:
// a zstd patch and a transport copy are data for zstd; a debdelta carries a script, so only one
// signed by one of the vendor's keys is applied. What comes out is checked by the caller like a
// downloaded package.
class PackageRebuild : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        ZstdPatch, // zstd -d --patch-from=OLD PATCH
        Debdelta,  // debpatch DELTA OLD OUT, the delta's signature checked
        Unpack     // zstd -d TRANSPORT
    };

    explicit PackageRebuild(QObject *parent = nullptr);
    ~PackageRebuild() override;

    // input: the patch, delta or transport copy; oldPackage: "" for Unpack. finished() always
    // follows from the event loop.
    void start(Kind kind, const QString &input, const QString &oldPackage, const QString &out);
    // Stops the child and its own children, removes what it wrote; no finished(). No-op when
    // idle.
    void cancel();
    bool isRunning() const { return m_process != nullptr; }
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }

    // The name of a Debian package's data member ("data.tar", "data.tar.xz" …), "" when the
    // file is no package.
    static QString dataMember(const QString &debPath);
    // How a delta applies to the kept package: a zstd patch to an uncompressed data member, a
    // debdelta (which compresses it all again) to a compressed one.
    static RebuildKind kindFor(const QString &oldPackage);
    // What the full download of the next version would transfer, judged by the kept package:
    // its transport copy's share of it when the data member is uncompressed.
    static qint64 fullEstimate(const QString &oldPackage, RebuildKind kind);
    // The content size a zstd frame announces at the start of the file, -1 when it names none.
    static qint64 zstdContentSize(const QString &path);

Q_SIGNALS:
    // How much of the output is written, against what it will be (an estimate for a debdelta).
    void progress(qint64 written, qint64 total);
    // output: what the tools said, for the log.
    void finished(bool ok, const QString &output);

private:
    void onFinished();
    void stop();

    QProcess *m_process = nullptr;
    QString m_out;
    qint64 m_total = -1;
    QElapsedTimer m_clock;
    QTimer m_poll;
    QTimer m_timeout;
};
