#pragma once

#include <QString>

// Why a downloaded package is not the one to install.
enum class PackageRefusal
{
    None,
    Unreadable,        // its control fields could not be read
    NotPickedVersion,  // its Version is not the version picked in the list
    OlderThanInstalled // its Version is older than the installed one
};

struct PackageCheck
{
    PackageRefusal refusal = PackageRefusal::None;
    // The package's own Version field ("" when it could not be read).
    QString packageVersion;
    // The reason in words, for the debug channel.
    QString reason;

    bool ok() const { return refusal == PackageRefusal::None; }
};

// The Version control field of a Debian package (dpkg-deb --field), "" when it cannot be read;
// diagnostic receives dpkg-deb's complaint then.
QString packageVersionField(const QString &packagePath, QString *diagnostic = nullptr);

// Binds a downloaded package to the version picked: its Version field must be exactly
// pickedVersion, and, unless internalMode (the technician's access to older versions) is on,
// not older than installedVersion.
PackageCheck checkPackageVersion(const QString &packagePath, const QString &pickedVersion,
                                 const QString &installedVersion, bool internalMode);

// The reason kind in words ("not the picked version", ...).
QString packageRefusalText(PackageRefusal refusal);
