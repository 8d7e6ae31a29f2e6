#pragma once

#include "common/result.h"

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

// The Package and Version control fields of a Debian package.
struct PackageFields
{
    QString name;
    QString version;
};

// The control fields of the package at packagePath (dpkg-deb --field), or why they cannot be
// read or the name is no package name.
Result<PackageFields> packageNameAndVersion(const QString &packagePath);

// What dpkg's database records for a package name, or why it could not be read: each version
// whose files are on the machine (one per architecture installed), none when no version is
// (never installed, removed, or only its configuration files left).
Result<QStringList> recordedInstalledVersions(const QString &packageName);

// Debian's version order, as dpkg --compare-versions decides it: whether a is older than b, or
// why dpkg cannot compare them.
Result<bool> dpkgIsOlder(const QString &a, const QString &b);

// Binds a downloaded package to the version picked: its Version field must be exactly
// pickedVersion, and, unless internalMode (the technician's access to older versions) is on,
// not older than installedVersion nor than the version dpkg records as installed under the
// package's name, so that a damaged installedVersion cannot let a rollback through.
PackageCheck checkPackageVersion(const QString &packagePath, const QString &pickedVersion,
                                 const QString &installedVersion, bool internalMode);

// The reason kind in words ("not the picked version", ...).
QString packageRefusalText(PackageRefusal refusal);
