#include "xmlsettingsfile.h"

#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <limits>

namespace xmlsettings {

namespace {

const QByteArray kDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>");

QByteArray rootStartTag()
{
    return QByteArrayLiteral("<AppSettings xmlns=\"") + kNamespaceUri + QByteArrayLiteral("\">");
}

bool isXmlWhitespace(const QString& text)
{
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

bool isSignificant(const QDomNode& node)
{
    if (node.isComment() || node.isProcessingInstruction())
        return false;
    if (node.isText() || node.isCDATASection())
        return !isXmlWhitespace(node.nodeValue());
    return true;
}

QString prefixOf(const QString& tagName)
{
    const qsizetype colon = tagName.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : tagName.left(colon + 1);
}

// True when an element lies deeper than kMaxDepth. Linear in the size of the content and
// stops at the first such element, so that absurd nesting never reaches the document model,
// whose build slows down with the square of the depth.
bool nestedTooDeep(const QByteArray& content)
{
    QXmlStreamReader reader(content);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth)
                return true;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

// The document as bytes in the encoding its declaration names. When that encoding cannot
// carry the text (unknown here, or a character it lacks) the declaration is changed to UTF-8,
// so that the bytes and the declaration always agree. The declaration keeps the form of the
// skeletons: double quotes, no line break after it.
QByteArray serialize(const QDomDocument& document)
{
    QString text = document.toString(-1);
    QString declaration;
    if (text.startsWith(QLatin1String("<?xml "))) {
        const qsizetype end = text.indexOf(QLatin1String("?>"));
        if (end > 0) {
            declaration = text.left(end + 2).replace(QLatin1Char('\''), QLatin1Char('"'));
            qsizetype rest = end + 2;
            if (text.size() > rest && text.at(rest) == QLatin1Char('\n'))
                ++rest;
            text = text.mid(rest);
        }
    }
    static const QRegularExpression encodingAttribute(
        QStringLiteral(R"re(\bencoding\s*=\s*"([^"]*)")re"));
    const QRegularExpressionMatch match = encodingAttribute.match(declaration);
    if (!match.hasMatch())
        return (declaration + text).toUtf8();
    const QString name = match.captured(1);
    const bool wide = name.startsWith(QLatin1String("UTF-16"), Qt::CaseInsensitive) ||
                      name.startsWith(QLatin1String("UTF-32"), Qt::CaseInsensitive);
    QStringEncoder encoder(name.toLatin1().constData(),
                           wide ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    if (encoder.isValid()) {
        const QByteArray bytes = encoder.encode(declaration + text);
        if (!encoder.hasError())
            return bytes;
    }
    declaration.replace(match.capturedStart(1), match.capturedLength(1), QStringLiteral("UTF-8"));
    return (declaration + text).toUtf8();
}

} // namespace

QByteArray settingsSkeleton()
{
    return kDeclaration + rootStartTag() + "<Settings></Settings></AppSettings>";
}

QByteArray selectionSkeleton()
{
    return kDeclaration + '\n' + rootStartTag() + '\n' + "<Settings>\n</Settings>\n</AppSettings>";
}

ReadResult readDocument(const QString& path)
{
    ReadResult result;
    if (!QFile::exists(path))
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.state = FileState::Unreadable;
        return result;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.state = FileState::Unreadable;
        return result;
    }
    result.state = !nestedTooDeep(content) && result.document.setContent(content, false)
                       ? FileState::Parsed
                       : FileState::Unparseable;
    return result;
}

std::optional<QDomDocument> documentForWriting(const QString& path, const QByteArray& skeleton,
                                               QString* failure)
{
    const auto failed = [&](const QString& reason) {
        if (failure)
            *failure = safefile::cannotWriteMessage(path, reason);
        return std::nullopt;
    };
    ReadResult existing = readDocument(path);
    switch (existing.state) {
    case FileState::Parsed:
        return existing.document;
    case FileState::Unreadable:
        return failed(QStringLiteral("его не удалось прочитать, он оставлен как был"));
    case FileState::Unparseable: {
        const QString backup = path + QStringLiteral(".bak");
        QFile older(backup);
        if (older.exists() && !older.remove())
            return failed(
                QStringLiteral("не удалось удалить «%1»: %2").arg(backup, older.errorString()));
        QFile unparseable(path);
        if (!unparseable.rename(backup))
            return failed(QStringLiteral("не удалось сохранить его как «%1»: %2")
                              .arg(backup, unparseable.errorString()));
        break;
    }
    case FileState::Missing:
        break;
    }
    QDomDocument fresh;
    if (!fresh.setContent(skeleton, false))
        return std::nullopt;
    return fresh;
}

bool writeDocument(const QString& path, const QDomDocument& document, QString* failure)
{
    // Without its folder there is nothing to save into (the saves folder is optional).
    if (!QFileInfo(path).absoluteDir().exists())
        return false;
    QString reason;
    // A directory that refuses the temporary file (read-only, files writable) is written in
    // place rather than not at all.
    if (safefile::write(path, serialize(document), &reason, safefile::Fallback::DirectWrite))
        return true;
    if (failure)
        *failure = safefile::cannotWriteMessage(path, reason);
    return false;
}

QList<QDomNode> significantChildren(const QDomNode& parent)
{
    QList<QDomNode> children;
    for (QDomNode child = parent.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (isSignificant(child))
            children.append(child);
    }
    return children;
}

QDomElement container(const QDomDocument& document)
{
    const QDomElement root = document.documentElement();
    if (root.isNull())
        return {};
    const QList<QDomNode> children = significantChildren(root);
    if (children.isEmpty())
        return {};
    return children.first().toElement();
}

QDomElement childElement(const QDomElement& parent, const QString& name)
{
    const QString wanted = prefixOf(parent.tagName()) + name;
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == wanted)
            return child;
    }
    return {};
}

void removeAllChildren(QDomElement& parent)
{
    while (parent.hasChildNodes())
        parent.removeChild(parent.firstChild());
}

QDomElement appendElement(QDomElement& parent, const QString& name)
{
    QDomElement child = parent.ownerDocument().createElement(prefixOf(parent.tagName()) + name);
    parent.appendChild(child);
    return child;
}

std::optional<int> parseInteger(const QString& text)
{
    QStringView digits = QStringView(text).trimmed();
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

bool rewriteContainer(const QString& path, const QByteArray& skeleton,
                      const std::function<void(QDomElement& container)>& fill, QString* failure)
{
    auto document = documentForWriting(path, skeleton, failure);
    if (!document)
        return false;
    QDomElement target = container(*document);
    if (target.isNull())
        return false;
    removeAllChildren(target);
    fill(target);
    return writeDocument(path, *document, failure);
}

} // namespace xmlsettings
