/*
 * Follows a photo and a PDF from raw bytes to the JSON that a language model service receives.
 * turnWithAttachments() sends generated files through ChatAttachmentManager and puts the results
 * into one user message. Two tests give that message to a provider and read the request that a
 * scripted server recorded. The last one goes through PdfPageRasteriser, the chat engine's own way
 * to PDF pages.
 */
#include "features/chat/services/chat_attachment_manager.h"
#include "features/chat/services/pdf_page_rasteriser.h"
#include "shared/services/llm/llm_test_support.h"
#include "shared/services/llm/openai_provider.h"
#include "shared/services/llm/openrouter_provider.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

namespace attachments_to_models_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// At 3000 pixels wide and without alpha, this photo is shrunk on attaching and becomes a JPEG, so
// the tests see a type other than the PNG made here.
QByteArray photoPng() {
    QImage image(3000, 1500, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 60));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

QByteArray twoPagePdf() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter and then the writer before the buffer is read; the PDF
        // is complete only once they have finished.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(300, 400), QPageSize::Point));
        QPainter painter(&writer);
        painter.drawText(100, 100, "one");
        writer.newPage();
        painter.drawText(100, 100, "two");
    }
    return buffer.data();
}

ImageContent imageOf(const MessageAttachment &a) { return {a.mediaType, QString::fromLatin1(a.bytes.toBase64())}; }

// A user turn carrying a photo and the pages of a PDF, as a service without
// native PDFs gets it.
LlmMessage turnWithAttachments() {
    // The optional results are dereferenced unchecked, so both files must be ones the manager
    // accepts. The order is fixed: photo first, then the PDF's pages.
    const ChatAttachmentManager manager;
    const auto photo = await(manager.fromBytes(photoPng(), "field.png"));
    const auto pdf = await(manager.fromBytes(twoPagePdf(), "memo.pdf"));
    LlmMessage turn = LlmMessage::user("What do these show?");
    turn.images.append(imageOf(*photo));
    for (const auto &page : await(manager.rasterisePdf(*pdf))) turn.images.append(imageOf(page));
    return turn;
}

// Both providers expect an image as a data URL: the media type, then the base64 text.
QString imagePart(const ImageContent &image) {
    return QStringLiteral(R"({"type":"image_url","image_url":{"url":"data:%1;base64,%2"}})").arg(image.mediaType, image.data);
}

} // namespace

TEST(AttachmentsToModelsTest, OpenAiGetsImageParts) {
    ScriptedLlmServer s("OPENAI_BASE_URL");
    // The reply is queued before the call that will consume it.
    s.server.enqueue(ScriptedResponse::json(200, R"({"choices":[{"message":{"content":"A field."},"finish_reason":"stop"}]})"));
    const LlmMessage turn = turnWithAttachments();
    // One photo and two PDF pages make three images.
    ASSERT_EQ(turn.images.size(), 3);
    EXPECT_EQ(turn.images[0].mediaType, "image/jpeg");
    EXPECT_EQ(turn.images[1].mediaType, "image/png");

    OpenAIProvider provider("sk-openai");
    const LlmResponse reply = await(provider.complete(
        {.messages = {LlmMessage::user("Earlier"), LlmMessage::assistant("Sure."), turn}, .systemPrompt = "Be brief."}));
    EXPECT_EQ(reply.text(), "A field.");
    // The turns without images keep plain string content; only the last becomes a list of parts,
    // text first. The three parts are filled in by one arg() call, which does not search inserted
    // text for further markers.
    const QString expected =
        QStringLiteral(R"({"model":"gpt-5.4","messages":[{"role":"system","content":"Be brief."},)"
                       R"({"role":"user","content":"Earlier"},{"role":"assistant","content":"Sure."},)"
                       R"({"role":"user","content":[{"type":"text","text":"What do these show?"},%1,%2,%3]}],)"
                       R"("max_tokens":4096,"stream":false})")
            .arg(imagePart(turn.images[0]), imagePart(turn.images[1]), imagePart(turn.images[2]));
    // The whole body is compared as text, so key order and the default model and token limit count
    // too.
    EXPECT_EQ(QString::fromUtf8(s.server.requests().first().body), expected);
}

TEST(AttachmentsToModelsTest, OpenRouterStreamGetsImageParts) {
    ScriptedLlmServer s("OPENROUTER_BASE_URL");
    s.server.enqueue(ScriptedResponse::sse({"data: {\"choices\":[{\"delta\":{\"content\":\"Two pages.\"}}]}\n\n",
                                            "data: [DONE]\n\n"}));
    const LlmMessage turn = turnWithAttachments();
    OpenRouterProvider provider("sk-or");
    const QStringList texts = collect(provider.chatStream({.messages = {turn}, .systemPrompt = "S"}));
    EXPECT_EQ(texts.last(), "Two pages.");
    const OrderedJson body = OrderedJson::parse(s.server.requests().first().body.toStdString());
    // Index 0 holds the system prompt, so the user turn is at 1.
    const OrderedJson &content = body["messages"][1]["content"];
    ASSERT_TRUE(content.is_array());
    ASSERT_EQ(content.size(), 4u);
    EXPECT_EQ(content[0]["text"], "What do these show?");
    // Part 0 is the text, so part 3 is the third image, the PDF's second page.
    EXPECT_EQ(content[3]["image_url"]["url"].get<std::string>(),
              ("data:image/png;base64," + turn.images[2].data).toStdString());
}

// The chat engine's page renderer for services without native PDFs is the
// attachment manager's: one PNG per page; a file it cannot read gives none.
TEST(AttachmentsToModelsTest, TheEnginesPdfRendererGivesOnePngPerPage) {
    const auto pdf = await(ChatAttachmentManager().fromBytes(twoPagePdf(), "memo.pdf"));
    ASSERT_TRUE(pdf);
    PdfPageRasteriser rasteriser;
    const auto pages = await(rasteriser.rasterisePdf(*pdf));
    ASSERT_EQ(pages.size(), 2);
    for (const auto &page : pages) {
        EXPECT_EQ(page.mediaType, "image/png");
        EXPECT_FALSE(QImage::fromData(QByteArray::fromBase64(page.data.toLatin1()), "PNG").isNull());
    }
    // The bytes are still those of a PDF; only the labels change. ChatAttachmentManager throws for
    // such an attachment, while the rasteriser answers with an empty list.
    MessageAttachment notPdf = *pdf;
    notPdf.mediaType = "text/plain";
    notPdf.kind = MessageAttachmentKind::text;
    EXPECT_TRUE(await(rasteriser.rasterisePdf(notPdf)).isEmpty());
}

} // namespace attachments_to_models_test
