#pragma once

#include <QString>
#include <QStringList>

// debsig-verify reads the package once; this only keeps a wedged check from holding the till.
constexpr int signatureCheckTimeoutMs = 60000;

// Checks a Debian package's signature with debsig-verify against the trusted keys, using the
// policies and keyrings directories of the installation settings when they are set.
// Returns true only when debsig-verify exits with 0. diagnostic receives its output.
bool verifyPackageSignature(const QString &packagePath, QString *diagnostic = nullptr);

// The same with the directories given; an empty one leaves debsig-verify's system default.
bool verifyPackageSignature(const QString &packagePath, const QString &policiesDir,
                            const QString &keyringsDir, QString *diagnostic = nullptr);

// The arguments of debsig-verify for packagePath with the directories given (an empty one
// leaves its system default), for a caller that runs it itself.
QStringList signatureCheckArguments(const QString &packagePath, const QString &policiesDir,
                                    const QString &keyringsDir);
