#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The XML shape shared by Settings.xml and the selection files: root
// AppSettings with a default-namespace declaration, its first child as the
// container, values found by name inside the container.
//
// Node counting: text made only of XML whitespace, comments and processing
// instructions are not nodes. The container is the root's first remaining
// child; when that is not an element the file has no container.
namespace xmlsettings {

// Written into new files. Reading never looks at it.
inline constexpr char kNamespaceUri[] = "http://velmora.ru/kalvatrek/mobilekt/settings";

// Exact bytes of a new Settings.xml: no byte-order mark, no line breaks.
QByteArray settingsSkeleton();
// Exact bytes of a new selection file: five lines, LF after the first four.
QByteArray selectionSkeleton();

// Elements nested deeper than this (the root being level 1) make a file unreadable:
// no file of this shape comes near it, and absurd nesting must not stall the start.
inline constexpr int kMaxDepth = 256;

// A file larger than this is unparseable, unread: no file of this shape comes near it, and
// reading it whole, let alone its document model, would take memory without bound.
inline constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

enum class FileState { Missing, Unreadable, Unparseable, Parsed };

struct ReadResult
{
    FileState state = FileState::Missing;
    QDomDocument document;
};

ReadResult readDocument(const QString& path);

// One child element of the container as readContainer keeps it.
struct ContainerChild
{
    // All text below the element, as QDomElement::text() gives it on the document.
    QString text;
    // Each of its children that counts as a node, in order: for an element the value of the
    // attribute readContainer was asked for (nullopt when it has none), nullopt otherwise.
    std::vector<std::optional<QString>> entries;
    bool operator==(const ContainerChild&) const = default;
};

struct ContainerRead
{
    FileState state = FileState::Missing;
    bool hasContainer = false;
    // The container's first child element of each name asked for that it has (the name
    // without the container's prefix, as childElement takes it).
    std::map<QString, ContainerChild> children;
    bool operator==(const ContainerRead&) const = default;
};

// What readDocument, container and childElement give on the file's document, read in one
// pass without building the document: time and memory grow with the file's size only, and
// only the children asked for are kept. entryAttribute names the attribute the entries of
// those children give.
ContainerRead readContainer(const QString& path, const QStringList& names,
                            const QString& entryAttribute = {});

// The writes below take an optional failure: it receives a message naming the file and the
// reason when the file should have been written and could not be. The quiet cases (a missing
// folder, a file without container) leave it empty.

// The document a write starts from: the parsed file, or the skeleton when no
// file exists. A file that exists but cannot be parsed is first renamed to
// "<path>.bak" (replacing an older one); nullopt when that fails or the file
// cannot be read, so that nothing is ever overwritten unseen.
std::optional<QDomDocument> documentForWriting(const QString& path, const QByteArray& skeleton,
                                               QString* failure = nullptr);

// Writes through a temporary file renamed over path (see safefile.h), so a failed write keeps
// the old file; a folder that refuses the temporary file gets an existing file written in
// place, its room reserved first. The document's own encoding declaration is honoured.
// False, quietly, when the folder does not exist.
bool writeDocument(const QString& path, const QDomDocument& document, QString* failure = nullptr);
// The whole write of a file of this shape: the document from documentForWriting,
// its container emptied and refilled by fill, written back with writeDocument.
// False when nothing was written.
bool rewriteContainer(const QString& path, const QByteArray& skeleton,
                      const std::function<void(QDomElement& container)>& fill,
                      QString* failure = nullptr);

// Children that count as nodes, in document order.
QList<QDomNode> significantChildren(const QDomNode& parent);
// The root's first child node when it is an element, else a null element.
QDomElement container(const QDomDocument& document);
// The first child element of parent with that name, in parent's namespace
// (the same prefix as parent, none in files this program writes).
QDomElement childElement(const QDomElement& parent, const QString& name);
void removeAllChildren(QDomElement& parent);
// Appends an empty element with that name in parent's namespace.
QDomElement appendElement(QDomElement& parent, const QString& name);

// A decimal 32-bit integer: surrounding whitespace, one leading "+" or "-"
// and leading zeros are accepted; anything else (empty, "12a", "1 2", out of
// range) gives nullopt.
std::optional<int> parseInteger(const QString& text);

} // namespace xmlsettings
