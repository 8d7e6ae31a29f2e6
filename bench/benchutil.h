#pragma once

// Small helpers shared by the benchmark programs: process figures from the kernel and one
// result line per measurement, "key=value" pairs that bench/run reads.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#ifdef QT_WIDGETS_LIB
#include <QRect>
#include <QWidget>
#endif

#include <cstdio>
#include <sys/resource.h>

namespace bench {

// A field of /proc/self/status in kB (VmHWM, VmRSS), -1 when it cannot be read.
inline qint64 procStatusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User plus system CPU time of this process alone (children not included), in microseconds.
inline qint64 selfCpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval &t) { return qint64(t.tv_sec) * 1000000 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// Prints "RESULT key=value key=value ..." on standard output (diagnostics go to stderr).
inline void result(const QList<QPair<QByteArray, QByteArray>> &fields)
{
    QByteArray line = "RESULT";
    for (const auto &f : fields)
        line += ' ' + f.first + '=' + f.second;
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

#ifdef QT_WIDGETS_LIB
// "WxH+X+Y" of a window as the display has it: what a paint figure covered.
inline QByteArray sizeText(const QWidget *window)
{
    const QRect r = window->frameGeometry();
    return QByteArray::number(r.width()) + 'x' + QByteArray::number(r.height()) + '+' +
           QByteArray::number(r.x()) + '+' + QByteArray::number(r.y());
}
#endif

inline QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 3);
}

} // namespace bench

// A widget of a window by its object name.
template <class T> T *widgetNamed(const QObject &window, const char *name)
{
    T *w = window.findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no widget named %s", name);
    return w;
}
