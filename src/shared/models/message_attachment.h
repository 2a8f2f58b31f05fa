#pragma once

#include "core/storage/json_readers.h"
#include "core/utils/ordered_json.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace corvanell {

enum class MessageAttachmentKind { image, pdf, text };

inline constexpr std::array<EnumName<MessageAttachmentKind>, 3> messageAttachmentKindNames{{
    {MessageAttachmentKind::image, u"image"},
    {MessageAttachmentKind::pdf, u"pdf"},
    {MessageAttachmentKind::text, u"text"},
}};

// A file sent with a user turn. The chat database keeps what its tile needs:
// everything but the bytes, and for an image a small preview (read back as
// the bytes, with the preview's media type).
struct MessageAttachment {
    QString id;
    MessageAttachmentKind kind = MessageAttachmentKind::text;
    QString displayName;  // the file name shown
    QString mediaType;    // e.g. "text/plain"
    qint64 sizeBytes = 0;
    QByteArray bytes;
    std::optional<int> pageCount;  // PDF page count

    // "id", "kind", "displayName", "mediaType", "sizeBytes", then "pageCount"
    // when present, then "bytesBase64" for images and text files (never PDFs).
    OrderedJson toJson() const;

    // Equal when everything but the bytes is equal.
    bool operator==(const MessageAttachment &other) const {
        return id == other.id && kind == other.kind && displayName == other.displayName &&
               mediaType == other.mediaType && sizeBytes == other.sizeBytes && pageCount == other.pageCount;
    }
};

size_t qHash(const MessageAttachment &a, size_t seed = 0);

} // namespace corvanell

template <>
struct std::hash<corvanell::MessageAttachment> {
    size_t operator()(const corvanell::MessageAttachment &a) const { return corvanell::qHash(a); }
};
