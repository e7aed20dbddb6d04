#include "docx_text.h"

#include <QStringDecoder>

namespace velmora::docx::detail
{

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isWhite(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QString trimWhite(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhite(text.at(begin)))
        ++begin;
    while (end > begin && isWhite(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}

bool isDirectoryEntry(const QString& name)
{
    return name.endsWith(QLatin1Char('/'));
}

const QRegularExpression& tagPattern()
{
    static const QRegularExpression re(QStringLiteral("<[^>]+>"));
    return re;
}

const QRegularExpression& instrTextPattern()
{
    static const QRegularExpression re(QStringLiteral("<w:instrText\\b[^>]*>.*?</w:instrText>"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

} // namespace velmora::docx::detail
