#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// The database connection parameters of a station's ini file.
struct DbParams
{
    QString driver = QStringLiteral("QMYSQL3");
    QString host = QStringLiteral("192.168.160.2");
    QString database = QStringLiteral("torvextest");
    QString user = QStringLiteral("root");
    QString password; // clear text
};

// Scrambles (scramble true) or unscrambles a text in place with the 14-letter key.
void scrambleText(QString &text, const QString &key, bool scramble);

// Reads one ini line into params: each key, wherever it stands in the line and in any letter
// case, takes the rest of the line after its "=". The password value is unscrambled.
void parseIniLine(const QByteArray &line, DbParams &params, const QString &key);

// Reads a whole ini file into params, line by line (the line end, "\n" or "\r\n", removed).
// echo, when given, sees every line as read, numbered from 1.
DbParams parseIni(QIODevice &file, const QString &key,
                  const std::function<void(int, const QByteArray &)> &echo = {});

// A line as the ini file's echo shows it: a password value, scrambled or not, becomes
// "********" (anyone who has the program can unscramble it); an empty one stays empty.
QByteArray maskedForEcho(const QByteArray &line);

// The five canonical lines, password scrambled.
QByteArray canonicalIni(const DbParams &params, const QString &key);

// The Qt driver that opens a driver name of the ini file ("QMYSQL3" is the Qt 6 "QMYSQL").
QString qtDriverName(const QString &iniDriver);
