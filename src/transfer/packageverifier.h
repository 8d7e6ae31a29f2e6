#pragma once

#include <QString>

// Checks a Debian package's signature with debsig-verify against the trusted keys, using the
// policies and keyrings directories of the installation settings when they are set.
// Returns true only when debsig-verify exits with 0. diagnostic receives its output.
bool verifyPackageSignature(const QString &packagePath, QString *diagnostic = nullptr);
