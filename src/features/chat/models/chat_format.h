#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// The texts the chat screen prints for sizes and page counts.
class ChatFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ChatFormat(QObject *parent = nullptr) : QObject(parent) {}

    // "1023 B", "2 KB" (1,536 bytes), "1.0 MB".
    Q_INVOKABLE static QString sizeText(qint64 bytes);
    // "1 page", "12 pages".
    Q_INVOKABLE static QString pageCount(int count);
    // A chip's second line: the size, or for a PDF with a page count
    // "<n> page(s) · <size>".
    Q_INVOKABLE static QString attachmentMeta(const QString &kind, qint64 bytes, const QVariant &pageCount);
};

} // namespace corvanell
