#pragma once

#include <QString>
#include <QStringList>

// debsig-verify reads the package once; this only keeps a wedged check from holding the till.
constexpr int signatureCheckTimeoutMs = 60000;

// What debsig-verify said of a package. Its output is worth a log line either way, so it
// comes with a pass as well as with a refusal.
struct [[nodiscard]] SignatureCheck
{
    bool valid = false; // only when debsig-verify exited with 0
    QString output;     // debsig-verify's output, or why it did not run to its end
};

// Checks a Debian package's signature with debsig-verify against the trusted keys, using the
// policies and keyrings directories of the installation settings when they are set.
SignatureCheck verifyPackageSignature(const QString &packagePath);

// The same with the directories given; an empty one leaves debsig-verify's system default.
SignatureCheck verifyPackageSignature(const QString &packagePath, const QString &policiesDir,
                                      const QString &keyringsDir);

// The arguments of debsig-verify for packagePath with the directories given (an empty one
// leaves its system default), for a caller that runs it itself.
QStringList signatureCheckArguments(const QString &packagePath, const QString &policiesDir,
                                    const QString &keyringsDir);
