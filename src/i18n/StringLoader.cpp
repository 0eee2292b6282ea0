#include "i18n/LoadStrings.h"

#include "i18n/LanguageDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

namespace {

TStringLoader *globalLoader = nullptr;

// The face the windows were designed for; fontconfig stands in its nearest match here.
const char *const referenceFace = "MS Shell Dlg 2";
// 8 points at the 96 dots per inch the window layouts were designed for.
constexpr int referencePixelSize = 11;

// A language file is a few tens of kilobytes; one far beyond this is no translation and is
// refused like an unreadable one rather than held in memory.
constexpr qint64 maxLanguageFileSize = 1 << 20;

struct LoadFailure
{
};

LanguageDocument readLanguageFile(const QByteArray &path)
{
    const QString fileName = QFile::decodeName(path);
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        throw LoadFailure{};
    // A folder that cannot be made is no error: the file is then simply missing.
    QDir().mkpath(fileName.left(slash + 1));

    if (!QFileInfo::exists(fileName))
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw LoadFailure{};
    // Read one byte past the size, so that a file that grew after it was opened is caught too;
    // asking for the limit at once would allocate that much.
    const qint64 size = file.size();
    if (size > maxLanguageFileSize)
        throw LoadFailure{};
    QByteArray contents = file.read(size + 1);
    if (contents.size() > size && file.error() == QFileDevice::NoError)
        contents += file.read(maxLanguageFileSize + 1 - contents.size());
    if (file.error() != QFileDevice::NoError || contents.size() > maxLanguageFileSize)
        throw LoadFailure{};
    return LanguageDocument::parse(contents);
}

} // namespace

TStringLoader::TStringLoader(const QByteArray &path)
{
    m_referenceFont.setFamily(QString::fromLatin1(referenceFace));
    m_referenceFont.setPixelSize(referencePixelSize);
    m_referenceFont.setWeight(QFont::Normal);
    m_referenceFont.setItalic(false);
    m_referenceFont.setUnderline(false);
    m_referenceFont.setStrikeOut(false);

    if (path.isEmpty()) {
        m_disabled = true;
        m_entries = std::make_unique<LanguageDocument>();
        return;
    }
    try {
        m_entries = std::make_unique<LanguageDocument>(readLanguageFile(path));
    } catch (const LoadFailure &) {
        m_disabled = true;
    }
}

TStringLoader::~TStringLoader()
{
    if (globalLoader == this)
        globalLoader = nullptr;
}

void TStringLoader::SetAsGlobal()
{
    if (globalLoader && globalLoader != this)
        delete globalLoader;
    globalLoader = this;
}

TStringLoader *GlobalStringLoader()
{
    if (!globalLoader)
        (new TStringLoader(QByteArray()))->SetAsGlobal();
    return globalLoader;
}

const QByteArray *TStringLoader::findEntry(const QByteArray &section, const QByteArray &key) const
{
    return m_entries ? m_entries->find(section, key) : nullptr;
}

QByteArray TStringLoader::LookupMessage(int id, const QByteArray &fallback) const
{
    if (m_disabled)
        return fallback;
    if (const QByteArray *value = findEntry(QByteArrayLiteral("global"), QByteArray::number(id)))
        return DecodeEscapes(*value);
    return fallback;
}

QString TStringLoader::LookupWideMessage(int id, const QString &fallback) const
{
    return QString::fromLocal8Bit(LookupMessage(id, fallback.toLocal8Bit()));
}

QByteArray TStringLoader::LookupProperty(const QObject *component, const QString &property,
                                         const QByteArray &current) const
{
    // Only a hint may be added where the design left the text empty.
    if (current.isEmpty() && property != QLatin1String("Hint"))
        return current;
    if (m_disabled)
        return current;
    const QByteArray name = component ? component->objectName().toLocal8Bit() : QByteArray();
    if (const QByteArray *value = findEntry(m_currentSection, name + '.' + property.toLocal8Bit()))
        return DecodeEscapes(*value);
    return current;
}

QByteArray TStringLoader::ReadEntry(const QByteArray &key) const
{
    const QByteArray *value = findEntry(m_currentSection, key);
    return DecodeEscapes(value ? *value : QByteArray());
}
