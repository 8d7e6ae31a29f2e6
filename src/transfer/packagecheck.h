#pragma once

#include <QString>
#include <QStringList>

// Why a downloaded package is not the one to install.
enum class PackageRefusal
{
    None,
    Unreadable,         // its control fields could not be read
    NotPickedVersion,   // its Version is not the version picked in the list
    OlderThanInstalled, // its Version is older than the installed one
    InstalledUnknown    // the package database could not tell which version is installed
};

struct PackageCheck
{
    PackageRefusal refusal = PackageRefusal::None;
    // The package's own Version field ("" when it could not be read).
    QString packageVersion;
    // Its Package field, and the version dpkg records as installed under that name that it was
    // compared with last ("" when none is, or when dpkg was not asked).
    QString packageName;
    QString recordedVersion;
    // The reason in words, for the debug channel.
    QString reason;

    bool ok() const { return refusal == PackageRefusal::None; }
};

// The Package and Version control fields of a Debian package (dpkg-deb --field); false (and
// diagnostic says why) when they cannot be read or the name is no package name.
bool packageNameAndVersion(const QString &packagePath, QString *name, QString *version,
                           QString *diagnostic = nullptr);

// What dpkg's database records for a package name: false when it could not be read
// (diagnostic says why); otherwise versions holds each version whose files are on the machine
// (one per architecture installed), none when no version is (never installed, removed, or only
// its configuration files left).
bool recordedInstalledVersions(const QString &packageName, QStringList *versions,
                               QString *diagnostic = nullptr);

// Debian's version order, as dpkg --compare-versions decides it: 1 when a is older than b, 0
// when it is not, -1 when dpkg cannot compare them.
int dpkgIsOlder(const QString &a, const QString &b, QString *diagnostic = nullptr);

// Binds a downloaded package to the version picked: its Version field must be exactly
// pickedVersion, and, unless internalMode (the technician's access to older versions) is on,
// not older than installedVersion nor than the version dpkg records as installed under the
// package's name, so that a damaged installedVersion cannot let a rollback through.
PackageCheck checkPackageVersion(const QString &packagePath, const QString &pickedVersion,
                                 const QString &installedVersion, bool internalMode);

// The reason kind in words ("not the picked version", ...).
QString packageRefusalText(PackageRefusal refusal);
