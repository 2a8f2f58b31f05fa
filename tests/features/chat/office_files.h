#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <utility>

namespace corvanell::test {

// A ZIP archive, in memory, of the given entries in order.
inline QByteArray zipOf(const QList<std::pair<QString, QByteArray>> &entries) {
    QBuffer buffer;
    {
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdCreate)) return {};
        for (const auto &[name, data] : entries) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name))) return {};
            file.write(data);
            file.close();
        }
        zip.close();
    }
    return buffer.data();
}

// A Word document whose body is `bodyXml`.
inline QByteArray docxOf(const QString &bodyXml) {
    const QString xml = QStringLiteral(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>%1</w:body></w:document>)")
                            .arg(bodyXml);
    return zipOf({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml.toUtf8()}});
}

// A workbook with the given shared strings and first-sheet rows.
inline QByteArray xlsxOf(const QString &rowsXml, const QString &sharedXml = {},
                         const QString &sheetName = QStringLiteral("xl/worksheets/sheet1.xml")) {
    QList<std::pair<QString, QByteArray>> entries{{"[Content_Types].xml", "<Types/>"}};
    if (!sharedXml.isEmpty())
        entries.append({"xl/sharedStrings.xml",
                        QStringLiteral(R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">%1</sst>)")
                            .arg(sharedXml)
                            .toUtf8()});
    entries.append({sheetName, QStringLiteral(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                              R"(<sheetData>%1</sheetData></worksheet>)")
                                   .arg(rowsXml)
                                   .toUtf8()});
    return zipOf(entries);
}

// An XML part that declares one entity of `entityChars` characters and
// refers to it `references` times between `open` and `close`: a few
// kilobytes once packed, entityChars × references characters once expanded.
inline QByteArray entityBombXml(const QByteArray &root, const QByteArray &open, const QByteArray &close,
                                int references, int entityChars = 4000) {
    QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE " + root + " [<!ENTITY a \"" + QByteArray(entityChars, 'x') +
                     "\">]>" + open;
    xml.reserve(xml.size() + 3 * qsizetype(references) + close.size());
    for (int i = 0; i < references; ++i) xml.append("&a;");
    return xml + close;
}

} // namespace corvanell::test
