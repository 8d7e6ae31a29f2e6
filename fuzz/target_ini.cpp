#include "targets.h"

#include "startup/inifile.h"

#include <QBuffer>

namespace fuzzing {

namespace {

// The scrambled alphabet: the codes 48 to 127 that scrambling maps onto each other.
QString intoAlphabet(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = QChar(char16_t(48 + uchar(bytes.at(i)) % 80));
    return text;
}

bool inAlphabet(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 48 || c.unicode() > 127)
            return false;
    }
    return true;
}

} // namespace

QString iniFile(const QByteArray &data)
{
    // A 14-letter key like the installed one.
    const QString key = QStringLiteral("QwErTyUiOpAsDf");

    // As start-up reads the file.
    QByteArray content = data;
    QBuffer file(&content);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("buffer does not open");
    const DbParams params = parseIni(file, key);
    const QByteArray written = canonicalIni(params, key);
    if (written.count('\n') < 5)
        return QStringLiteral("canonical ini has fewer than five lines");

    // Any text with any key, also characters beyond Latin-1, in both directions.
    for (const QString &text : {QString::fromLatin1(data), QString::fromUtf8(data)}) {
        for (bool scramble : {true, false}) {
            QString copy = text;
            scrambleText(copy, text.left(14), scramble);
            if (copy.size() != text.size())
                return QStringLiteral("scrambling changed the length");
            scrambleText(copy, QString(), scramble);
        }
    }

    // Within the alphabet, with a key of the alphabet, unscrambling undoes scrambling.
    const QString plain = intoAlphabet(data);
    for (const QString &k : {key, intoAlphabet(data.left(14))}) {
        if (k.isEmpty())
            continue;
        QString text = plain;
        scrambleText(text, k, true);
        if (!inAlphabet(text))
            return QStringLiteral("scrambled text left the alphabet");
        scrambleText(text, k, false);
        if (text != plain)
            return QStringLiteral("unscrambling did not restore the text");
    }
    return {};
}

} // namespace fuzzing
