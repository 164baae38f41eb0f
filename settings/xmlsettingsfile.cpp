#include "xmlsettingsfile.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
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
    result.state =
        result.document.setContent(content, false) ? FileState::Parsed : FileState::Unparseable;
    return result;
}

std::optional<QDomDocument> documentForWriting(const QString& path, const QByteArray& skeleton)
{
    ReadResult existing = readDocument(path);
    switch (existing.state) {
    case FileState::Parsed:
        return existing.document;
    case FileState::Unreadable:
        return std::nullopt;
    case FileState::Unparseable: {
        const QString backup = path + QStringLiteral(".bak");
        if (QFile::exists(backup) && !QFile::remove(backup))
            return std::nullopt;
        if (!QFile::rename(path, backup))
            return std::nullopt;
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

bool writeDocument(const QString& path, const QDomDocument& document)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream stream(&buffer);
        document.save(stream, -1, QDomNode::EncodingFromDocument);
        stream.flush();
    }
    // QDom writes the declaration with single quotes and a line break after it;
    // keep the form of the skeletons instead.
    if (bytes.startsWith("<?xml ")) {
        const qsizetype end = bytes.indexOf("?>");
        if (end > 0) {
            QByteArray declaration = bytes.left(end + 2).replace('\'', '"');
            qsizetype rest = end + 2;
            if (bytes.size() > rest && bytes.at(rest) == '\n')
                ++rest;
            bytes = declaration + bytes.mid(rest);
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
                      const std::function<void(QDomElement& container)>& fill)
{
    auto document = documentForWriting(path, skeleton);
    if (!document)
        return false;
    QDomElement target = container(*document);
    if (target.isNull())
        return false;
    removeAllChildren(target);
    fill(target);
    return writeDocument(path, *document);
}

} // namespace xmlsettings
