#include "xmlsettingsfile.h"

#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <limits>

namespace xmlsettings {

namespace {

const QByteArray kDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>");

QByteArray rootStartTag()
{
    return QByteArrayLiteral("<AppSettings xmlns=\"") + kNamespaceUri + QByteArrayLiteral("\">");
}

bool isXmlWhitespace(QStringView text)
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

// The file's bytes; nullopt with the state set when it is missing, cannot be read or is larger
// than kMaxFileBytes.
std::optional<QByteArray> readContent(const QString& path, FileState& state)
{
    state = FileState::Missing;
    if (!QFile::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state = FileState::Unreadable;
        return std::nullopt;
    }
    state = FileState::Unparseable;
    if (file.size() > kMaxFileBytes)
        return std::nullopt;
    // A file is read at its size and one byte more: a file that grew since, or one without a
    // size (a pipe), is then read on, to one byte past the limit at most.
    QByteArray content = file.read(std::min(file.size(), kMaxFileBytes) + 1);
    if (!file.atEnd() && content.size() <= kMaxFileBytes)
        content += file.read(kMaxFileBytes + 1 - content.size());
    if (file.error() != QFileDevice::NoError) {
        state = FileState::Unreadable;
        return std::nullopt;
    }
    if (content.size() > kMaxFileBytes)
        return std::nullopt;
    return content;
}

// Reads a file the way QDomDocument::setContent builds it (no namespace processing; text other
// than CDATA made only of blanks left out; a DOCTYPE only before anything but the declaration,
// comments and processing instructions), keeping only what readContainer hands over.
class ContainerScanner
{
public:
    ContainerScanner(const QByteArray& content, const QStringList& names,
                     const QString& entryAttribute)
        : m_reader(content), m_names(names), m_entryAttribute(entryAttribute)
    {
        m_reader.setNamespaceProcessing(false);
    }

    // False when the document model could not be built from the content.
    bool scan()
    {
        if (!scanProlog())
            return false;
        while (!m_reader.atEnd() && !m_reader.hasError()) {
            if (!take())
                return false;
            m_reader.readNext();
        }
        return !m_reader.hasError() && m_depth == 0;
    }

    bool hasContainer() const { return m_hasContainer; }
    std::map<QString, ContainerChild> takeChildren() { return std::move(m_children); }

private:
    // Declaration, DOCTYPE, comments and processing instructions; stops on the first other token.
    bool scanProlog()
    {
        bool doctype = false;
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::DTD:
                if (doctype)
                    return false;
                doctype = true;
                break;
            default:
                return !m_reader.hasError();
            }
        }
        return !m_reader.hasError();
    }

    // One token of the body; false for one the document model refuses.
    bool take()
    {
        switch (m_reader.tokenType()) {
        case QXmlStreamReader::StartElement:
            if (++m_depth > kMaxDepth)
                return false;
            startElement();
            return true;
        case QXmlStreamReader::EndElement:
            if (m_depth == kChildDepth)
                m_current = nullptr;
            --m_depth;
            return true;
        case QXmlStreamReader::Characters:
            // The document model leaves out text (not CDATA) made only of blanks, and takes no
            // other outside the root.
            if (!m_reader.isCDATA() &&
                (m_reader.isWhitespace() || m_reader.text().trimmed().isEmpty()))
                return true;
            if (m_depth == 0)
                return false;
            node(m_reader.text(), !isXmlWhitespace(m_reader.text()));
            return true;
        case QXmlStreamReader::EntityReference:
            if (m_depth == 0)
                return false;
            node({}, true);
            return true;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            return true;
        default:
            return false;
        }
    }

    // Depths: the root is 1, the container 2, its children 3, their entries 4.
    static constexpr int kContainerDepth = 2;
    static constexpr int kChildDepth = 3;

    void startElement()
    {
        if (m_depth == kContainerDepth && !m_containerSeen) {
            m_containerSeen = true;
            m_hasContainer = true;
            const QStringView name = m_reader.qualifiedName();
            const qsizetype colon = name.indexOf(QLatin1Char(':'));
            m_prefix = colon < 0 ? QString() : name.left(colon + 1).toString();
            m_inContainer = true;
            return;
        }
        if (m_depth == kContainerDepth)
            m_inContainer = false;
        if (m_depth == kChildDepth && m_inContainer) {
            const QStringView name = m_reader.qualifiedName();
            m_current = nullptr;
            if (!name.startsWith(m_prefix))
                return;
            const QString bare = name.mid(m_prefix.size()).toString();
            if (m_names.contains(bare) && !m_children.count(bare))
                m_current = &m_children[bare];
            return;
        }
        if (m_depth == kChildDepth + 1 && m_current) {
            const QXmlStreamAttributes attributes = m_reader.attributes();
            m_current->entries.push_back(
                !m_entryAttribute.isEmpty() && attributes.hasAttribute(m_entryAttribute)
                    ? std::optional(attributes.value(m_entryAttribute).toString())
                    : std::nullopt);
        }
    }

    // A text node or an entity reference (no text) at the current depth; significant as
    // isSignificant has it.
    void node(QStringView text, bool significant)
    {
        if (significant && m_depth == kContainerDepth - 1 && !m_containerSeen) {
            m_containerSeen = true; // the root's first node is no element: no container
            return;
        }
        if (!m_current)
            return;
        if (significant && m_depth == kChildDepth)
            m_current->entries.push_back(std::nullopt);
        m_current->text += text;
    }

    QXmlStreamReader m_reader;
    const QStringList& m_names;
    const QString& m_entryAttribute;
    int m_depth = 0;
    bool m_containerSeen = false;
    bool m_hasContainer = false;
    bool m_inContainer = false;
    QString m_prefix;
    std::map<QString, ContainerChild> m_children;
    ContainerChild* m_current = nullptr; // the child being read, when it was asked for
};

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
    const std::optional<QByteArray> content = readContent(path, result.state);
    if (!content)
        return result;
    result.state = !nestedTooDeep(*content) && result.document.setContent(*content, false)
                       ? FileState::Parsed
                       : FileState::Unparseable;
    return result;
}

ContainerRead readContainer(const QString& path, const QStringList& names,
                            const QString& entryAttribute)
{
    ContainerRead result;
    const std::optional<QByteArray> content = readContent(path, result.state);
    if (!content)
        return result;
    ContainerScanner scanner(*content, names, entryAttribute);
    result.state = scanner.scan() ? FileState::Parsed : FileState::Unparseable;
    if (result.state == FileState::Parsed) {
        result.hasContainer = scanner.hasContainer();
        result.children = scanner.takeChildren();
    }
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
