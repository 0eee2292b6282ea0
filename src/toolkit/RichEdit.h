#pragma once

#include "toolkit/RtfReader.h"

#include <QTextEdit>

namespace tk {

// A read-only view of a document: RTF shown formatted, any other file as plain text.
class TRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TRichEdit(QWidget *parent = nullptr);

    // Files beyond this size are read only this far.
    static constexpr qint64 maxFileSize = 2 * 1024 * 1024;

    // Replaces the content with the file's. Raises tk::Exception "Cannot open file <path>" when
    // the file cannot be opened or read; the content is then left as it was.
    void LoadFromFile(const QString &path);
    // RTF data is shown formatted, anything else as plain text.
    void LoadFromData(const QByteArray &data);
    void showDocument(const rtf::Document &document);

    QString Text() const { return toPlainText(); }
    void setText(const QString &text) { setPlainText(text); }
    bool isEmpty() const;
};

// Plain text as it comes from a file: UTF-8, UTF-16 with a byte-order mark, else Windows-1252.
QString decodePlainText(const QByteArray &data);

} // namespace tk
