/*
 * Holds version information as a small in-memory block and reads the version numbers back out of
 * it. compiledIn fills the block, query looks entries up by path, and readVersionNumbers goes
 * through query twice: the first translation gives the name of the string table, and that table's
 * FileVersion gives the numbers. The two steps meet only if the table name is the translation's
 * hex form.
 */
#include "versionresource.h"

#include "buildversion.h"

#include <QDataStream>
#include <QIODevice>
#include <QRegularExpression>

VersionResource VersionResource::compiledIn()
{
    VersionResource resource;
    // Russian, Cyrillic code page.
    resource.addTranslation({0x0419, 0x04E3});
    // Must spell the translation above, language first: 0x0419 and 0x04E3 give 041904E3. Otherwise
    // readVersionNumbers looks in a table that does not exist.
    const QString table = QStringLiteral("041904E3");
    resource.setString(table, QStringLiteral("FileVersion"), QStringLiteral(MOBILEKT_FILE_VERSION));
    resource.setString(table, QStringLiteral("ProductName"), QStringLiteral("Kalvatrek"));
    resource.setString(table, QStringLiteral("FileDescription"),
                       QStringLiteral("Отчет по мобильным контрольным точкам"));
    return resource;
}

void VersionResource::setString(const QString& table, const QString& name, const QString& value)
{
    // Only the table part is uppercased; query compares the whole path exactly, so name keeps its
    // case. Setting the same path again replaces the value.
    m_strings.insert(QStringLiteral("\\StringFileInfo\\%1\\%2").arg(table.toUpper(), name), value);
}

int VersionResource::size() const
{
    if (m_translations.isEmpty() && m_strings.isEmpty())
        return 0;
    int bytes = 4 * static_cast<int>(m_translations.size());
    for (auto it = m_strings.cbegin(); it != m_strings.cend(); ++it)
        bytes += static_cast<int>((it.key().size() + it.value().size() + 2) * 2);
    return bytes;
}

std::optional<QByteArray> VersionResource::query(const QString& path) const
{
    if (path == QLatin1String("\\VarFileInfo\\Translation")) {
        if (m_translations.isEmpty())
            return std::nullopt;
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        // readVersionNumbers takes the low byte first, so 0x0419, 0x04E3 must be stored as 19 04
        // E3 04.
        out.setByteOrder(QDataStream::LittleEndian);
        for (const Translation& t : m_translations)
            out << t.language << t.codePage;
        return data;
    }
    const auto found = m_strings.constFind(path);
    if (found == m_strings.cend())
        return std::nullopt;
    return found.value().toUtf8();
}

VersionNumbers readVersionNumbers(const VersionResource& resource, VersionNumbers numbers)
{
    if (resource.size() == 0)
        return numbers;
    const auto translation = resource.query(QStringLiteral("\\VarFileInfo\\Translation"));
    if (!translation || translation->size() < 4)
        return numbers;
    // The quint8 cast stops a byte such as E3 from being sign-extended where char is signed.
    const auto word = [&](int offset) {
        return static_cast<quint32>(static_cast<quint8>(translation->at(offset))) |
               static_cast<quint32>(static_cast<quint8>(translation->at(offset + 1))) << 8;
    };
    // 0x0419 and 0x04E3 combine to 0x041904E3, which prints as "41904e3"; the padding restores the
    // leading zero and toUpper matches the stored key.
    const quint32 languageAndCodePage = word(0) << 16 | word(2);
    const QString prefix = QStringLiteral("\\StringFileInfo\\%1")
                               .arg(QString::number(languageAndCodePage, 16)
                                        .rightJustified(8, QLatin1Char('0'))
                                        .toUpper());
    const auto fileVersion = resource.query(prefix + QStringLiteral("\\FileVersion"));
    if (!fileVersion)
        return numbers;
    // Leading unsigned decimals as "%u.%u.%u" reads them: each stops at the first non-digit.
    static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)(?:\\.\\s*(\\d+))?"));
    const auto match = leading.match(QString::fromUtf8(*fileVersion));
    if (match.hasMatch()) {
        numbers.major = match.captured(1).toUInt();
        if (match.hasCaptured(2))
            numbers.minor = match.captured(2).toUInt();
    }
    return numbers;
}

QString versionText(VersionNumbers numbers)
{
    return QStringLiteral("%1.%2").arg(numbers.major).arg(numbers.minor);
}
