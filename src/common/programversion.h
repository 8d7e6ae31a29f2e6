#pragma once

#include <QByteArray>

// The program's version, and the User-Agent every request of the program carries, so that the
// vendor's access log tells the program's requests, and its versions, apart.
QByteArray programVersion();
QByteArray userAgent();
