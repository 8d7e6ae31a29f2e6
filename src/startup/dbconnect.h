#pragma once

#include <QString>

// Opens the default database connection from the ini file, asking the operator through the
// set-up dialog after every failed attempt. True when the connection is open.
bool connectDatabase(const QString &iniFileName);
