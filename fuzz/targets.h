#pragma once

#include <QByteArray>
#include <QString>

// The entry logic of the fuzz targets, shared with the corpus replay test: each function feeds
// one input to a parser of outside text the way the program meets that text, and returns what
// does not hold of the result, or "" when all holds. None touches a file or the network, and
// each gives the same answer for the same input.
namespace fuzzing {

// The database ini file, line by line as start-up reads it; the password scrambling of
// arbitrary text with arbitrary keys.
QString iniFile(const QByteArray &data);

// The update-list page.
QString updateList(const QByteArray &data);

// The release-information file, rendered and loaded the way the notes browser takes the HTML.
// Needs a QGuiApplication.
QString releaseNotes(const QByteArray &data);

// The installer's standard output, line by line as the window shows it.
QString installerOutput(const QByteArray &data);

// The server address file.
QString serverAddress(const QByteArray &data);

// The set-up dialog's network files: the network settings up to the first NUL byte, the host
// table after it; without a NUL byte there is no host table.
QString networkFiles(const QByteArray &data);

} // namespace fuzzing
