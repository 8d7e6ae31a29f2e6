#include "inifile.h"

#include <QIODevice>

namespace {

struct IniKey
{
    const char *text;
    QString DbParams::*field;
};

// Reading order; the canonical file writes them in writeOrder.
const IniKey readOrder[] = {
    {"Driver=", &DbParams::driver},     {"Host=", &DbParams::host},
    {"Database=", &DbParams::database}, {"UserName=", &DbParams::user},
    {"Password=", &DbParams::password},
};
const int writeOrder[] = {0, 2, 1, 3, 4};

int code(QChar c)
{
    return c.unicode() > 255 ? 0 : c.unicode();
}

} // namespace

void scrambleText(QString &text, const QString &key, bool scramble)
{
    if (key.isEmpty())
        return;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int p = code(text.at(i));
        const int k = code(key.at(i % key.size()));
        int r;
        if (scramble) {
            r = ((k + p - 96) % 80) + 48;
        } else {
            const int t = p < k ? (p + 80) % 256 : p;
            r = ((t - k) % 80) + 48;
        }
        // The file is 8-bit text: a result below 0 wraps as an 8-bit character would.
        text[i] = QChar(char16_t(r & 0xFF));
    }
}

void parseIniLine(const QByteArray &line, DbParams &params, const QString &key)
{
    const QString text = QString::fromLatin1(line);
    // The scrambled password can hold the text of another key ("Host=" among its letters): a
    // key found inside the password's value is part of it, not a key of its own.
    const qsizetype passwordAt = text.indexOf(QLatin1String("Password="), 0, Qt::CaseInsensitive);
    const qsizetype passwordValue = passwordAt < 0 ? -1 : passwordAt + 9;
    for (const IniKey &k : readOrder) {
        const QLatin1String name(k.text);
        const qsizetype at = text.indexOf(name, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const bool isPassword = k.field == &DbParams::password;
        if (!isPassword && passwordValue >= 0 && at >= passwordValue)
            continue;
        QString value = text.mid(at + name.size());
        if (isPassword)
            scrambleText(value, key, false);
        params.*(k.field) = value;
    }
}

DbParams parseIni(QIODevice &file, const QString &key,
                  const std::function<void(int, const QByteArray &)> &echo)
{
    DbParams params;
    int number = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.isEmpty() && !file.atEnd()) // a read error: never loop on it
            break;
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (echo)
            echo(++number, line);
        parseIniLine(line, params, key);
    }
    return params;
}

QByteArray maskedForEcho(const QByteArray &line)
{
    // The same "Password=" the reading takes: the first, in any letter case.
    const qsizetype at =
        QString::fromLatin1(line).indexOf(QLatin1String("Password="), 0, Qt::CaseInsensitive);
    if (at < 0 || at + 9 >= line.size())
        return line;
    return line.left(at + 9) + "********";
}

QByteArray canonicalIni(const DbParams &params, const QString &key)
{
    QByteArray out;
    for (int i : writeOrder) {
        const IniKey &k = readOrder[i];
        QString value = params.*(k.field);
        if (k.field == &DbParams::password)
            scrambleText(value, key, true);
        out += k.text + value.toLatin1() + '\n';
    }
    return out;
}

QString qtDriverName(const QString &iniDriver)
{
    if (iniDriver.compare(QLatin1String("QMYSQL3"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("QMYSQL");
    return iniDriver;
}
