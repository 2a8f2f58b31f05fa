/*
 * Encodes attachments and hashes them over the fields that equality compares. The bytes are in
 * neither, so attachments that differ only in content count as one in a hash set.
 */
#include "shared/models/message_attachment.h"

#include <QHashFunctions>

namespace corvanell {

OrderedJson MessageAttachment::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["kind"] = enumName(messageAttachmentKindNames, kind).toStdString();
    j["displayName"] = displayName.toStdString();
    j["mediaType"] = mediaType.toStdString();
    j["sizeBytes"] = sizeBytes;
    if (pageCount) j["pageCount"] = *pageCount;
    // Base64 makes four characters of every three bytes, so the JSON outgrows the file by about a
    // third.
    if (kind != MessageAttachmentKind::pdf) j["bytesBase64"] = bytes.toBase64().toStdString();
    return j;
}

size_t qHash(const MessageAttachment &a, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, a.id);
    seed = combine(seed, int(a.kind));
    seed = combine(seed, a.displayName);
    seed = combine(seed, a.mediaType);
    seed = combine(seed, a.sizeBytes);
    seed = combine(seed, a.pageCount.has_value() ? *a.pageCount : -1);
    // Keeps a missing page count apart from a real count of -1.
    seed = combine(seed, a.pageCount.has_value());
    return seed;
}

} // namespace corvanell
