#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

// The program's version information block, compiled in from the build's project
// version: a list of translations and, per translation, a table of named strings.
// Looked up by the paths "\VarFileInfo\Translation" and
// "\StringFileInfo\<lang+codepage as 8 hex digits>\<name>".
class VersionResource
{
public:
    struct Translation
    {
        quint16 language;
        quint16 codePage;
    };

    static VersionResource compiledIn();

    VersionResource() = default;
    void addTranslation(Translation translation) { m_translations.push_back(translation); }
    void setString(const QString& table, const QString& name, const QString& value);

    // Size of the whole block in bytes; 0 when there is no version information.
    int size() const;
    std::optional<QByteArray> query(const QString& path) const;

private:
    QList<Translation> m_translations;
    QMap<QString, QString> m_strings; // "\StringFileInfo\041904E3\FileVersion" -> "1.0.0.0"
};

struct VersionNumbers
{
    unsigned major = 0;
    unsigned minor = 0;
};

// Reads major and minor from the first translation's FileVersion ("%u.%u.%u");
// a number that does not parse keeps the value it had in `numbers`.
VersionNumbers readVersionNumbers(const VersionResource& resource, VersionNumbers numbers = {});
QString versionText(VersionNumbers numbers);
