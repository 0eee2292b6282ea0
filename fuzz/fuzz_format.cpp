// FormatWideText with arguments of every kind, and LoadFormattedMessage with the input as both
// the translation in a language file and the English fall-back.
#include "FuzzCheck.h"
#include "i18n/LoadStrings.h"
#include "toolkit/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

#include <cstring>

namespace {

// The first bytes choose the arguments; the rest is the format.
QList<FormatArg> takeArguments(QByteArray &input)
{
    QList<FormatArg> args;
    const int count = input.isEmpty() ? 0 : quint8(input.at(0)) % 6;
    input.remove(0, 1);
    for (int i = 0; i < count && input.size() >= 5; ++i) {
        const int kind = quint8(input.at(0)) % 8;
        qint32 bits;
        std::memcpy(&bits, input.constData() + 1, 4);
        input.remove(0, 5);
        switch (kind) {
        case 0:
            args << FormatArg(bits);
            break;
        case 1:
            // Wrapping on purpose, to reach the whole 64-bit range.
            args << FormatArg(qint64(quint64(qint64(bits)) * 4294967311ULL));
            break;
        case 2:
            args << FormatArg(double(bits) / 7.0);
            break;
        case 3:
            args << FormatArg(char(bits));
            break;
        case 4:
            args << FormatArg(QChar(char16_t(bits)));
            break;
        case 5:
            args << FormatArg(QByteArray(bits & 0xFF, char('a' + (bits >> 8) % 26)));
            break;
        case 6:
            args << FormatArg(QString(bits & 0xFF, QChar(char16_t(bits >> 16))));
            break;
        default:
            args << FormatArg(reinterpret_cast<const void *>(quintptr(quint32(bits))));
            break;
        }
    }
    return args;
}

// Characters the result may hold beyond the format's own: the cap and the longest directive.
constexpr qsizetype maxGrowth = (1 << 20) + (1 << 16) + 256;

QTemporaryDir *folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // On a memory file system where there is one: every input is written and synced to disk.
    folder = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                 ? new QTemporaryDir(QStringLiteral("/dev/shm/brisko-fuzz-%1-XXXXXX").arg(getpid()))
                 : new QTemporaryDir;
    // libFuzzer ends without running exit handlers; fuzz/run removes what is left by the pid.
    std::atexit([] { delete folder; });
    QDir(folder->path()).mkpath(QStringLiteral("Languages"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<FormatArg> args = takeArguments(input);
    const QString format = QString::fromUtf8(input);

    bool formatted = false;
    QString direct;
    try {
        direct = FormatWideText(format, args);
        formatted = true;
        FUZZ_CHECK(direct.size() <= format.size() + maxGrowth);
        if (!format.contains(QLatin1Char('%')))
            FUZZ_CHECK(direct == format);
    } catch (const tk::Exception &error) {
        // The error quotes the format as written.
        FUZZ_CHECK(error.message().startsWith(QStringLiteral("Format \"") + format + QStringLiteral("\": ")));
    }

    // As the English fall-back with no translation: its own result, or the marker text.
    (new TStringLoader(QByteArray()))->SetAsGlobal();
    const QString fallbackOnly = LoadFormattedMessage(320, format, args);
    FUZZ_CHECK(formatted ? fallbackOnly == direct : fallbackOnly == QStringLiteral("WideFormatErr(320):") + format);

    // As the translation in a language file, with a fall-back that always fits: never raises,
    // and where the translation formats, that is the answer.
    const QString path = folder->filePath(QStringLiteral("Languages/English.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write("[global]\n320=" + input.replace('\r', ' ').replace('\n', ' ').replace('\0', ' ') + '\n');
    file.close();
    (new TStringLoader(QFile::encodeName(path)))->SetAsGlobal();
    const QString translated = LoadFormattedMessage(320, QStringLiteral("fixed"), args);
    FUZZ_CHECK(!translated.startsWith(QStringLiteral("WideFormatErr(")));
    return 0;
}
