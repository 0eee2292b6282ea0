#pragma once

#include "toolkit/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform {

// The error a registry read or write raises ("Failed to set data for 'x'").
class ERegistryException : public tk::Exception
{
public:
    using tk::Exception::Exception;
};

// The file that holds the current user's keys: $XDG_CONFIG_HOME/Zentavo/registry.reg
// ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute).
QString registryFilePath();

class RegistryDocument;

// The current user's registry keys, kept in one text file in the regedit export format.
//
// Key paths are relative to HKEY_CURRENT_USER and compare without regard to case, as do
// value names. Two value types are kept: strings (REG_SZ) and 32-bit integers (REG_DWORD); a
// value of another type reads as missing. Texts are 8-bit in the locale's encoding.
//
// Opening a key reads the file once; reads are served from that snapshot. Every write reaches
// the disk before it returns: under an advisory lock the file is read again, only the one
// change is applied to what it holds now (so values written meanwhile by another copy of the
// program survive), and the result replaces the file atomically. Lines the class does not
// understand, comments and other programs' keys survive every write unchanged. A file that
// cannot be parsed reads as empty and is never written over.
class TRegistry
{
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    // Opens `key` for reading and writing; with `canCreate` a missing key is created on disk
    // first. False when the key does not exist and was not created, or when the file, its folder
    // or its lock cannot be written (a read-only settings file is a key without full access).
    bool OpenKey(const QString &key, bool canCreate);
    // Opens an existing key for reading; never creates anything.
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    bool KeyExists(const QString &key);
    // The open key's path as it was given, empty when none is open.
    QString CurrentPath() const { return m_currentPath; }

    // True when the open key holds a value of that name, whatever its type.
    bool ValueExists(const QString &name) const;

    // The value if it exists and has that type; otherwise nothing.
    std::optional<QString> readString(const QString &name) const;
    std::optional<qint32> readInteger(const QString &name) const;

    // The classic accessors. ReadString gives an empty text for a missing value; ReadInteger
    // and ReadBool raise for a missing one; all three raise for a value of another type.
    QString ReadString(const QString &name) const;
    qint32 ReadInteger(const QString &name) const;
    bool ReadBool(const QString &name) const;

    // Raise ERegistryException ("Failed to set data for '%s'") when no key is open or the
    // value cannot be stored.
    void WriteString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, qint32 value);
    void WriteBool(const QString &name, bool value);

private:
    struct Change;
    bool openKey(const QString &key, bool canCreate, bool forWriting);
    bool commit(const Change &change);
    void write(const QString &name, const Change &change);

    QStringList m_currentKey;
    QString m_currentPath;
    std::unique_ptr<RegistryDocument> m_snapshot;
};

} // namespace platform
