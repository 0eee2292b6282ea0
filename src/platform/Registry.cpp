#include "platform/Registry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

const QByteArray headerV5 = QByteArrayLiteral("Windows Registry Editor Version 5.00");
const QByteArray headerV4 = QByteArrayLiteral("REGEDIT4");
const QByteArray rootName = QByteArrayLiteral("HKEY_CURRENT_USER");
const QByteArray tempInfix = QByteArrayLiteral(".tmp-");
const QByteArray utf16Mark = QByteArrayLiteral("\xff\xfe");

// Larger files are not ours to read on the user-interface thread; they count as unreadable.
constexpr qint64 maxFileSize = 16 * 1024 * 1024;
// A copy of the program that holds the lock longer than this (stopped in a debugger, say) makes
// the write fail instead of freezing the window.
constexpr int lockTimeoutMs = 3000;

enum class ValueType { String, Dword, Other, Deleted };

struct Entry
{
    enum class Kind { Opaque, Section, Value };
    Kind kind = Kind::Opaque;
    QByteArray raw; // exactly as in the file, line terminators included

    bool ours = false; // a section below HKEY_CURRENT_USER
    QStringList path;  // its key path

    QByteArray name; // value name, unescaped
    ValueType type = ValueType::Other;
    QByteArray text;
    quint32 dword = 0;
};

QByteArray withoutTerminator(const QByteArray &raw)
{
    QByteArray line = raw;
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool sameKey(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

bool isBelowOrSame(const QStringList &path, const QStringList &key)
{
    return path.size() >= key.size() && sameKey(path.mid(0, key.size()), key);
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return QString::fromLocal8Bit(a).compare(QString::fromLocal8Bit(b), Qt::CaseInsensitive) == 0;
}

QStringList splitKeyPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Reads a quoted text with regedit's escapes (\\ and \") starting at the opening quote;
// returns the position after the closing quote, or -1.
qsizetype readQuoted(const QByteArray &line, qsizetype pos, QByteArray &out)
{
    out.clear();
    qsizetype i = pos + 1;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
            out += line[i + 1];
            i += 2;
        } else if (c == '"') {
            return i + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return -1;
}

QByteArray quoted(const QByteArray &text)
{
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

bool onlyBlanks(const QByteArray &text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] != ' ' && text[i] != '\t')
            return false;
    }
    return true;
}

// hex(1): a string stored as UTF-16LE bytes with its terminating zero, the way regedit writes
// strings that cannot stand between quotes.
std::optional<QByteArray> decodeHexString(const QByteArray &data)
{
    QByteArray bytes;
    for (const QByteArray &part : data.split(',')) {
        const QByteArray digits = part.trimmed();
        if (digits.isEmpty())
            continue;
        bool ok = false;
        const uint byte = digits.toUInt(&ok, 16);
        if (!ok || digits.size() > 2 || byte > 255)
            return std::nullopt;
        bytes += char(byte);
    }
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(ushort(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8)));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text.toLocal8Bit();
}

QByteArray encodeHexString(const QByteArray &value)
{
    const QString text = QString::fromLocal8Bit(value);
    QByteArray out = "hex(1):";
    auto append = [&out](ushort unit) {
        out += QByteArray::number(unit & 0xff, 16).rightJustified(2, '0') + ',' +
               QByteArray::number(unit >> 8, 16).rightJustified(2, '0') + ',';
    };
    for (const QChar ch : text)
        append(ch.unicode());
    append(0);
    out.chop(1);
    return out;
}

void parseData(const QByteArray &data, Entry &entry)
{
    const QByteArray lower = data.toLower();
    if (data.startsWith('"')) {
        QByteArray text;
        const qsizetype end = readQuoted(data, 0, text);
        if (end >= 0 && onlyBlanks(data, end)) {
            entry.type = ValueType::String;
            entry.text = text;
        }
    } else if (lower.startsWith("dword:")) {
        const QByteArray digits = data.mid(6).trimmed();
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        if (ok && !digits.isEmpty() && digits.size() <= 8 && !digits.startsWith('+') && !digits.startsWith('-')) {
            entry.type = ValueType::Dword;
            entry.dword = value;
        }
    } else if (lower.startsWith("hex(1):")) {
        if (auto text = decodeHexString(data.mid(7))) {
            entry.type = ValueType::String;
            entry.text = *text;
        }
    } else if (data.trimmed() == "-") {
        entry.type = ValueType::Deleted;
    }
}

// A value line: "name"=data or @=data (the key's default value).
bool parseValueLine(const QByteArray &line, Entry &entry)
{
    qsizetype pos;
    if (line.startsWith('@')) {
        entry.name.clear();
        pos = 1;
    } else {
        pos = readQuoted(line, 0, entry.name);
        if (pos < 0)
            return false;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return false;
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    entry.kind = Entry::Kind::Value;
    entry.type = ValueType::Other;
    parseData(line.mid(pos), entry);
    return true;
}

void parseSection(const QByteArray &line, Entry &entry)
{
    entry.kind = Entry::Kind::Section;
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.endsWith(']') || trimmed.startsWith("[-"))
        return; // a malformed header or a deletion: its values belong to no key of ours
    const QStringList parts = splitKeyPath(QString::fromLocal8Bit(trimmed.mid(1, trimmed.size() - 2)));
    if (parts.isEmpty() || parts.first().compare(QLatin1String(rootName), Qt::CaseInsensitive) != 0)
        return;
    entry.ours = true;
    entry.path = parts.mid(1);
}

bool isContinuation(const QByteArray &raw)
{
    const QByteArray trimmed = withoutTerminator(raw).trimmed();
    return !trimmed.isEmpty() && !trimmed.startsWith('"') && !trimmed.startsWith('@') && !trimmed.startsWith('[') &&
           !trimmed.startsWith(';');
}

bool isHeader(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    return trimmed == headerV5 || trimmed == headerV4;
}

} // namespace

// The file as a list of entries that reproduce it byte for byte; changes touch only the lines
// they concern.
class RegistryDocument
{
public:
    // Nothing when the content is not a registry file.
    static std::unique_ptr<RegistryDocument> parse(const QByteArray &content);

    bool keyExists(const QStringList &key) const;
    const Entry *findValue(const QStringList &key, const QByteArray &name) const;
    // True when the document changed.
    bool createKey(const QStringList &key);
    void setValue(const QStringList &key, const QByteArray &name, const QByteArray &data);
    QByteArray serialize() const;

private:
    void appendLine(qsizetype after, const QByteArray &text);
    void appendSection(const QStringList &key);
    qsizetype lastSection(const QStringList &key) const;

    std::vector<Entry> m_entries;
    QByteArray m_newline = "\n";
    bool m_hasHeader = false;
    bool m_utf16 = false;
};

std::unique_ptr<RegistryDocument> RegistryDocument::parse(const QByteArray &bytes)
{
    auto document = std::make_unique<RegistryDocument>();
    QByteArray content = bytes;
    if (content.startsWith(utf16Mark)) {
        // regedit's own export: UTF-16LE after a byte-order mark. It is read as 8-bit text and
        // written back as it came, so it must survive that trip whole.
        if (content.size() % 2 != 0)
            return nullptr;
        QString text(content.size() / 2 - 1, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(ushort(uchar(content[2 * i + 2]) | (uchar(content[2 * i + 3]) << 8)));
        content = text.toLocal8Bit();
        if (QString::fromLocal8Bit(content) != text)
            return nullptr;
        document->m_utf16 = true;
    }
    if (content.contains('\0'))
        return nullptr; // UTF-16 or binary: not a file this class may rewrite

    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        end = end < 0 ? content.size() : end + 1;
        lines.push_back(content.mid(start, end - start));
        start = end;
    }

    bool seenHeader = false;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Entry entry;
        entry.raw = lines[i];
        QByteArray line = withoutTerminator(entry.raw);
        if (i == 0 && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3);
        const QByteArray trimmed = line.trimmed();

        if (!seenHeader) {
            if (trimmed.isEmpty()) {
                document->m_entries.push_back(entry);
                continue;
            }
            if (!isHeader(line))
                return nullptr;
            seenHeader = true;
            document->m_hasHeader = true;
            if (entry.raw.endsWith("\r\n"))
                document->m_newline = "\r\n";
            document->m_entries.push_back(entry);
            continue;
        }

        if (trimmed.startsWith('[')) {
            parseSection(line, entry);
            inSection = true;
        } else if (inSection && (line.startsWith('"') || line.startsWith('@'))) {
            // Binary data may run on over lines that end in a backslash; text never does. A line
            // that starts a value, a key or a comment, or a blank one, is never a continuation, so
            // a dangling backslash cannot swallow the value written after it.
            QByteArray logical = line;
            const bool binary = line.toLower().contains("=hex");
            while (binary && logical.trimmed().endsWith('\\') && i + 1 < lines.size() && isContinuation(lines[i + 1])) {
                logical = logical.trimmed();
                logical.chop(1);
                ++i;
                entry.raw += lines[i];
                logical += withoutTerminator(lines[i]).trimmed();
            }
            if (!parseValueLine(logical, entry))
                entry.kind = Entry::Kind::Opaque;
        }
        document->m_entries.push_back(entry);
    }
    return document;
}

qsizetype RegistryDocument::lastSection(const QStringList &key) const
{
    for (qsizetype i = qsizetype(m_entries.size()) - 1; i >= 0; --i) {
        const Entry &e = m_entries[i];
        if (e.kind == Entry::Kind::Section && e.ours && sameKey(e.path, key))
            return i;
    }
    return -1;
}

bool RegistryDocument::keyExists(const QStringList &key) const
{
    if (key.isEmpty())
        return true;
    for (const Entry &e : m_entries) {
        if (e.kind == Entry::Kind::Section && e.ours && isBelowOrSame(e.path, key))
            return true;
    }
    return false;
}

const Entry *RegistryDocument::findValue(const QStringList &key, const QByteArray &name) const
{
    const Entry *found = nullptr;
    bool inKey = false;
    for (const Entry &e : m_entries) {
        if (e.kind == Entry::Kind::Section)
            inKey = e.ours && sameKey(e.path, key);
        else if (inKey && e.kind == Entry::Kind::Value && sameName(e.name, name))
            found = &e; // as regedit imports, the last one wins
    }
    return found && found->type != ValueType::Deleted ? found : nullptr;
}

void RegistryDocument::appendLine(qsizetype after, const QByteArray &text)
{
    if (after >= 0 && !m_entries[after].raw.endsWith('\n'))
        m_entries[after].raw += m_newline;
    Entry entry;
    entry.raw = text + m_newline;
    m_entries.insert(m_entries.begin() + (after + 1), entry);
}

bool RegistryDocument::createKey(const QStringList &key)
{
    if (keyExists(key))
        return false;
    appendSection(key);
    return true;
}

void RegistryDocument::appendSection(const QStringList &key)
{
    if (!m_hasHeader) {
        appendLine(qsizetype(m_entries.size()) - 1, headerV5);
        m_hasHeader = true;
    }
    appendLine(qsizetype(m_entries.size()) - 1, QByteArray());
    QByteArray header = "[" + rootName;
    for (const QString &part : key)
        header += '\\' + part.toLocal8Bit();
    appendLine(qsizetype(m_entries.size()) - 1, header + ']');
    Entry &section = m_entries.back();
    section.kind = Entry::Kind::Section;
    section.ours = true;
    section.path = key;
}

void RegistryDocument::setValue(const QStringList &key, const QByteArray &name, const QByteArray &data)
{
    auto lineFor = [&data](const QByteArray &valueName) {
        return (valueName.isEmpty() ? QByteArray("@") : quoted(valueName)) + '=' + data;
    };

    // Replace the value where it stands, keeping its spelling and line ending.
    bool inKey = false;
    qsizetype existing = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        if (e.kind == Entry::Kind::Section)
            inKey = e.ours && sameKey(e.path, key);
        else if (inKey && e.kind == Entry::Kind::Value && sameName(e.name, name))
            existing = qsizetype(i);
    }
    if (existing >= 0) {
        Entry &e = m_entries[existing];
        const QByteArray ending = e.raw.endsWith("\r\n") ? QByteArray("\r\n")
                                  : e.raw.endsWith('\n') ? QByteArray("\n")
                                                         : QByteArray();
        e.raw = lineFor(e.name) + ending;
    } else {
        qsizetype section = lastSection(key);
        if (section < 0) {
            // The key may exist only as the parent of another; its values need a section.
            appendSection(key);
            section = qsizetype(m_entries.size()) - 1;
        }
        // After the key's last value, ahead of any blank line or comment that leads on to the
        // next key.
        qsizetype after = section;
        for (size_t i = section + 1; i < m_entries.size() && m_entries[i].kind != Entry::Kind::Section; ++i) {
            if (m_entries[i].kind == Entry::Kind::Value)
                after = qsizetype(i);
        }
        appendLine(after, lineFor(name));
        existing = after + 1;
    }
    // Keep the parsed view in step with the text.
    Entry &e = m_entries[existing];
    parseValueLine(withoutTerminator(e.raw), e);
}

QByteArray RegistryDocument::serialize() const
{
    QByteArray out;
    for (const Entry &e : m_entries)
        out += e.raw;
    if (!m_utf16)
        return out;
    const QString text = QString::fromLocal8Bit(out);
    QByteArray wide = utf16Mark;
    wide.reserve(2 + text.size() * 2);
    for (const QChar ch : text) {
        wide += char(ch.unicode() & 0xff);
        wide += char(ch.unicode() >> 8);
    }
    return wide;
}

struct TRegistry::Change
{
    QStringList key;
    bool createOnly = false;
    QByteArray name;
    QByteArray data;
};

namespace {

struct DiskState
{
    bool readable = true;
    QByteArray content;
};

// Where the bytes really go: the end of a chain of symbolic links, so that every link stays a
// link. Empty for a chain that loops or runs too long.
QString writeTarget(const QString &path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return QString();
}

DiskState readDisk(const QString &path)
{
    DiskState state;
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK a FIFO in the file's place would hang the program until someone writes
    // to it; anything but a regular file is refused.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        state.readable = errno == ENOENT; // not there yet (a dangling link included): empty
        return state;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxFileSize) {
        ::close(fd);
        state.readable = false;
        return state;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        state.readable = false;
        return state;
    }
    // Read what the file holds and one byte more, to see whether it grew meanwhile; asking for
    // the largest size at once would allocate that much for every read.
    state.content = file.read(qint64(info.st_size) + 1);
    if (state.content.size() > info.st_size && file.error() == QFileDevice::NoError)
        state.content += file.read(maxFileSize + 1 - state.content.size());
    if (file.error() != QFileDevice::NoError || state.content.size() > maxFileSize)
        state.readable = false;
    return state;
}

std::unique_ptr<RegistryDocument> documentOf(const DiskState &state)
{
    if (!state.readable)
        return nullptr;
    return RegistryDocument::parse(state.content);
}

class FileLock
{
public:
    explicit FileLock(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
        if (m_fd < 0)
            return;
        QDeadlineTimer deadline(lockTimeoutMs);
        while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(2);
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Replaces the file with `content` so that a crash at any moment leaves either the old file or
// the new one.
bool replaceFile(const QString &target, const QByteArray &content)
{
    const QFileInfo info(target);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray finalName = QFile::encodeName(info.absoluteFilePath());
    QByteArray tempName = finalName + tempInfix + "XXXXXX";

    const int fd = mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat old;
    const mode_t mode = ::stat(finalName.constData(), &old) == 0 ? (old.st_mode & 07777) : 0600;
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, content) && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tempName.constData(), finalName.constData()) != 0) {
        ::unlink(tempName.constData());
        return false;
    }
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Temporary files left by a writer that died mid-write. Only a lock holder writes one, so
// under the lock every one found is stale.
void removeStaleTemporaries(const QString &target)
{
    const QFileInfo info(target);
    QDir dir(info.absolutePath());
    const QStringList stale = dir.entryList({info.fileName() + QString::fromLatin1(tempInfix) + QLatin1Char('*')},
                                            QDir::Files | QDir::Hidden);
    for (const QString &name : stale)
        dir.remove(name);
}

bool openableForWriting(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

bool writableFolder(const QString &path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Whether a write could succeed: the file (at the end of its links) and the lock beside it can
// be written, and the folders that receive the replacement and the lock let files be created.
// A user's read-only settings are as a key that cannot be opened with full access.
bool fullAccess(const QString &path)
{
    const QString target = writeTarget(path);
    if (target.isEmpty())
        return false;
    const QFileInfo info(target);
    if (info.exists() && !openableForWriting(target))
        return false;
    if (!writableFolder(info.absolutePath()))
        return false;
    const QString lock = path + QStringLiteral(".lock");
    return QFileInfo::exists(lock) ? openableForWriting(lock) : writableFolder(QFileInfo(path).absolutePath());
}

bool validKeyPart(const QString &part)
{
    for (const QChar c : part) {
        if (c.unicode() < 0x20 || c == QLatin1Char(']'))
            return false;
    }
    return true;
}

} // namespace

QString registryFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Zentavo/registry.reg");
}

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

bool TRegistry::KeyExists(const QString &key)
{
    auto document = documentOf(readDisk(registryFilePath()));
    return document && document->keyExists(splitKeyPath(key));
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    return openKey(key, canCreate, true);
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    return openKey(key, false, false);
}

bool TRegistry::openKey(const QString &key, bool canCreate, bool forWriting)
{
    CloseKey();
    const QStringList parts = splitKeyPath(key);
    m_snapshot = documentOf(readDisk(registryFilePath()));
    bool exists = m_snapshot && m_snapshot->keyExists(parts);
    if (exists && forWriting && !fullAccess(registryFilePath())) {
        m_snapshot.reset();
        return false;
    }
    if (!exists && canCreate) {
        for (const QString &part : parts) {
            if (!validKeyPart(part))
                return false;
        }
        Change change;
        change.key = parts;
        change.createOnly = true;
        exists = commit(change);
    }
    if (!exists) {
        m_snapshot.reset();
        return false;
    }
    m_currentKey = parts;
    m_currentPath = key;
    return true;
}

void TRegistry::CloseKey()
{
    m_currentKey.clear();
    m_currentPath.clear();
    m_snapshot.reset();
}

bool TRegistry::ValueExists(const QString &name) const
{
    return m_snapshot && m_snapshot->findValue(m_currentKey, name.toLocal8Bit()) != nullptr;
}

std::optional<QString> TRegistry::readString(const QString &name) const
{
    const Entry *e = m_snapshot ? m_snapshot->findValue(m_currentKey, name.toLocal8Bit()) : nullptr;
    if (!e || e->type != ValueType::String)
        return std::nullopt;
    return QString::fromLocal8Bit(e->text);
}

std::optional<qint32> TRegistry::readInteger(const QString &name) const
{
    const Entry *e = m_snapshot ? m_snapshot->findValue(m_currentKey, name.toLocal8Bit()) : nullptr;
    if (!e || e->type != ValueType::Dword)
        return std::nullopt;
    return qint32(e->dword);
}

QString TRegistry::ReadString(const QString &name) const
{
    if (!ValueExists(name))
        return QString();
    if (auto value = readString(name))
        return *value;
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

qint32 TRegistry::ReadInteger(const QString &name) const
{
    if (!ValueExists(name))
        throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
    if (auto value = readInteger(name))
        return *value;
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

bool TRegistry::ReadBool(const QString &name) const
{
    return ReadInteger(name) != 0;
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    const QByteArray bytes = value.toLocal8Bit();
    Change change;
    // Line breaks cannot stand between quotes; regedit writes such strings as hex(1).
    change.data =
        bytes.contains('\n') || bytes.contains('\r') || bytes.contains('\0') ? encodeHexString(bytes) : quoted(bytes);
    write(name, change);
}

void TRegistry::WriteInteger(const QString &name, qint32 value)
{
    Change change;
    change.data = "dword:" + QByteArray::number(quint32(value), 16).rightJustified(8, '0');
    write(name, change);
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::write(const QString &name, const Change &data)
{
    Change change = data;
    change.key = m_currentKey;
    change.name = name.toLocal8Bit();
    const bool validName = !change.name.contains('\n') && !change.name.contains('\r') && !change.name.contains('\0');
    if (!m_snapshot || !validName || !commit(change))
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
}

bool TRegistry::commit(const Change &change)
{
    const QString path = registryFilePath();
    const QString target = writeTarget(path);
    if (target.isEmpty() || !QDir().mkpath(QFileInfo(target).absolutePath()) || !fullAccess(path))
        return false;
    FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.held())
        return false;
    removeStaleTemporaries(target);

    // Apply the change to the file as it is now, not to this object's older snapshot, so that
    // values another process wrote in the meantime survive.
    const DiskState disk = readDisk(target);
    auto document = documentOf(disk);
    if (!document)
        return false; // never replace a file we could not read with less than it held
    if (change.createOnly) {
        if (document->createKey(change.key) && !replaceFile(target, document->serialize()))
            return false;
    } else {
        document->setValue(change.key, change.name, change.data);
        if (!replaceFile(target, document->serialize()))
            return false;
    }
    m_snapshot = std::move(document);
    return true;
}

} // namespace platform
