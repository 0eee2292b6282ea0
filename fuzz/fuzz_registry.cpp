// The registry file: read, one value written, read again. A write keeps every other value and
// every line it was not asked to change; a file it cannot take is left exactly as it was.
#include "FuzzCheck.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

#include <map>

using platform::TRegistry;

namespace {

QTemporaryDir *folder;
const QString probeName = QStringLiteral("FuzzProbe");
const QString probeValue = QStringLiteral("a \"quoted\" \\ value");

struct Value
{
    std::optional<QString> text;
    std::optional<qint32> number;
    bool operator==(const Value &) const = default;
};

QByteArray fileContents()
{
    QFile file(platform::registryFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key of the first section below HKEY_CURRENT_USER, and the names of quoted values.
void namesIn(const QByteArray &input, QString &key, QList<QString> &names)
{
    key = QStringLiteral("Software\\Zentavo\\Brisko");
    bool keyFound = false;
    for (const QByteArray &raw : input.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!keyFound && line.startsWith("[HKEY_CURRENT_USER\\") && line.endsWith(']') && line.size() > 20) {
            key = QString::fromLocal8Bit(line.mid(19, line.size() - 20));
            keyFound = true;
        } else if (line.startsWith('"') && names.size() < 20) {
            const qsizetype end = line.indexOf('"', 1);
            if (end > 0)
                names << QString::fromLocal8Bit(line.mid(1, end - 1));
        }
    }
}

// The lines of a text without their ends; a last line without one gets one when a write
// appends after it, which changes no text.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        // A last line that ends in a lone CR gets CR LF after it.
        while (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// A file that starts with the UTF-16 mark stays in UTF-16; its lines are compared as text.
QByteArray asText(const QByteArray &file)
{
    if (!file.startsWith("\xff\xfe"))
        return file;
    const QByteArray units = file.mid(2, (file.size() - 2) & ~qsizetype(1));
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(units.constData()), units.size() / 2).toUtf8();
}

// Whether every line of `before` stands in `after`, in the same order.
bool linesKept(const QByteArray &before, const QByteArray &after)
{
    const QList<QByteArray> old = linesOf(asText(before));
    const QList<QByteArray> now = linesOf(asText(after));
    qsizetype at = 0;
    for (const QByteArray &line : old) {
        while (at < now.size() && now.at(at) != line)
            ++at;
        if (at == now.size())
            return false;
        ++at;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // On a memory file system where there is one: every input is written and synced to disk.
    folder = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                 ? new QTemporaryDir(QStringLiteral("/dev/shm/brisko-fuzz-%1-XXXXXX").arg(getpid()))
                 : new QTemporaryDir;
    // libFuzzer ends without running exit handlers; fuzz/run removes what is left by the pid.
    std::atexit([] { delete folder; });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder->path()));
    QDir(folder->path()).mkpath(QStringLiteral("Zentavo"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QDir(folder->filePath(QStringLiteral("Zentavo"))).removeRecursively();
    QDir(folder->path()).mkpath(QStringLiteral("Zentavo"));
    {
        QFile file(platform::registryFilePath());
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            std::abort();
    }

    QString key;
    QList<QString> names;
    namesIn(input, key, names);

    std::map<QString, Value> before;
    {
        TRegistry reader;
        if (reader.OpenKeyReadOnly(key)) {
            for (const QString &name : names)
                before[name] = Value{reader.readString(name), reader.readInteger(name)};
        }
    }

    bool written = false;
    {
        TRegistry writer;
        if (writer.OpenKey(key, true)) {
            try {
                writer.WriteString(probeName, probeValue);
                written = true;
            } catch (const platform::ERegistryException &) {
            }
        }
    }

    const QByteArray after = fileContents();
    if (!written) {
        FUZZ_CHECK(after == input);
        return 0;
    }
    TRegistry reader;
    FUZZ_CHECK(reader.OpenKeyReadOnly(key));
    FUZZ_CHECK(reader.readString(probeName) == probeValue);
    for (const auto &[name, value] : before) {
        if (name.compare(probeName, Qt::CaseInsensitive) != 0)
            FUZZ_CHECK((Value{reader.readString(name), reader.readInteger(name)} == value));
    }
    if (!input.toLower().contains(probeName.toLower().toLatin1()))
        FUZZ_CHECK(linesKept(input, after));
    return 0;
}
