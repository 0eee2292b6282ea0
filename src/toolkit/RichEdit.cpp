/*
 * Displays a file's content read-only. LoadFromFile reads at most maxFileSize bytes and hands them
 * to LoadFromData. LoadFromData sends RTF through the rtf reader and showDocument, and everything
 * else through decodePlainText. showDocument rebuilds the QTextDocument from the reader's
 * paragraphs and runs, converting twip measures into pixels at the widget's logical DPI.
 */
#include "toolkit/RichEdit.h"

#include "toolkit/Exception.h"

#include <QFile>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace tk {

TRichEdit::TRichEdit(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Not reached by Tab.
    setFocusPolicy(Qt::ClickFocus);
    // Loaded content keeps no undo history.
    setUndoRedoEnabled(false);
}

bool TRichEdit::isEmpty() const
{
    return document()->isEmpty();
}

void TRichEdit::LoadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file ") + path);
    // Reads at most maxFileSize bytes, so a longer file is shown cut short rather than refused.
    const QByteArray data = file.read(maxFileSize);
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Cannot open file ") + path);
    LoadFromData(data);
}

void TRichEdit::LoadFromData(const QByteArray &data)
{
    if (rtf::isRtf(data))
        showDocument(rtf::read(data));
    else
        setPlainText(decodePlainText(data));
}

void TRichEdit::showDocument(const rtf::Document &source)
{
    QTextDocument *doc = document();
    doc->clear();
    // Twips are 1/1440 inch.
    const double pixelsPerTwip = logicalDpiX() / 1440.0;
    auto pixels = [pixelsPerTwip](int twips) { return twips * pixelsPerTwip; };
    QTextCursor cursor(doc);
    // One edit: the layout is done once at the end instead of after every run.
    cursor.beginEditBlock();
    bool first = true;
    for (const rtf::Paragraph &paragraph : source.paragraphs) {
        QTextBlockFormat block;
        switch (paragraph.alignment) {
        case rtf::Alignment::Left:
            block.setAlignment(Qt::AlignLeft);
            break;
        case rtf::Alignment::Center:
            block.setAlignment(Qt::AlignHCenter);
            break;
        case rtf::Alignment::Right:
            block.setAlignment(Qt::AlignRight);
            break;
        case rtf::Alignment::Justify:
            block.setAlignment(Qt::AlignJustify);
            break;
        }
        // Left and right margins are held at zero or more. The first-line indent may stay
        // negative, which gives a hanging indent.
        block.setLeftMargin(qMax(0.0, pixels(paragraph.leftIndent)));
        block.setRightMargin(qMax(0.0, pixels(paragraph.rightIndent)));
        block.setTextIndent(pixels(paragraph.firstLineIndent));
        block.setTopMargin(pixels(paragraph.spaceBefore));
        block.setBottomMargin(pixels(paragraph.spaceAfter));
        QList<QTextOption::Tab> tabs;
        for (int stop : paragraph.tabStops)
            tabs.append(QTextOption::Tab(pixels(stop), QTextOption::LeftTab));
        block.setTabPositions(tabs);
        // The cleared document still holds one empty block, so the first paragraph formats that
        // block instead of inserting a new one. Inserting would leave an empty line at the top.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        for (const rtf::Run &run : paragraph.runs) {
            QTextCharFormat format;
            format.setFontWeight(run.format.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.format.italic);
            format.setFontUnderline(run.format.underline);
            format.setFontStrikeOut(run.format.strikeOut);
            // RTF sizes are in half-points, so 24 becomes 12 pt.
            format.setFontPointSize(run.format.halfPoints / 2.0);
            // An empty font name or an invalid colour leaves the widget's default font or colour
            // in place.
            if (!run.format.font.isEmpty())
                format.setFontFamilies({run.format.font});
            if (run.format.color.isValid())
                format.setForeground(run.format.color);
            cursor.insertText(run.text, format);
        }
    }
    cursor.endEditBlock();
    // Shows the new content from its beginning.
    verticalScrollBar()->setValue(0);
}

QString decodePlainText(const QByteArray &data)
{
    // When Qt recognizes the encoding from the start of the data, such as a byte-order mark, that
    // decoder is used.
    if (const auto bom = QStringConverter::encodingForData(data)) {
        QStringDecoder decoder(*bom);
        return decoder.decode(data);
    }
    // A stateless UTF-8 decoder reports invalid sequences through hasError, and that decides
    // whether the data is taken as UTF-8.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    // Windows-1252 is looked up by name and may be unavailable in the Qt build. Latin-1 is the
    // last resort.
    QStringDecoder windows("windows-1252");
    if (windows.isValid())
        return windows.decode(data);
    return QString::fromLatin1(data);
}

} // namespace tk
