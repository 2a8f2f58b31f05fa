// Office files as a user might attach them: the first byte picks what the
// rest is (a whole archive, or the Word part, the worksheet or the
// shared-string table inside a well-formed archive), and the extracted text
// must stay within its limit whatever the input. The memory taken on the way
// is bounded too (ctest runs this with --max-rss-growth-mb): the seeds
// include parts whose one entity, referenced sixty thousand times, would
// expand a 180 KB input into 240 million characters.
#include "fuzz_driver.h"

#include "core/utils/logger.h"
#include "features/chat/office_files.h"
#include "features/chat/services/office_doc_extractor.h"

using namespace corvanell;
using corvanell::test::entityBombXml;
using corvanell::test::zipOf;

namespace {

const QByteArray kSheet = R"(<worksheet><sheetData><row><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row></sheetData></worksheet>)";
const QByteArray kShared = R"(<sst><si><t>a</t></si><si><r><t>b</t></r><r><t>c</t></r></si></sst>)";

} // namespace

std::vector<std::string> fuzzSeeds() {
    const auto bomb = [](const char *open, const char *close) {
        return entityBombXml("x", open, close, 60'000).toStdString();
    };
    return {
        std::string("\x01") + bomb(R"(<w:document xmlns:w="w"><w:p><w:r><w:t>)", "</w:t></w:r></w:p></w:document>"),
        std::string("\x02") + bomb(R"(<worksheet><row><c r="A1" t="str"><v>)", "</v></c></row></worksheet>"),
        std::string("\x02") + bomb(R"(<worksheet><row><c r="A1" t="inlineStr"><is><t>)", "</t></is></c></row></worksheet>"),
        std::string("\x03") + bomb("<sst><si><t>", "</t></si></sst>"),
        std::string("\x01") + R"(<w:document><w:body><w:p><w:r><w:t>One</w:t></w:r></w:p><w:p/><w:p><w:r><w:pict><w:txbxContent><w:p><w:r><w:t>Box</w:t></w:r></w:p></w:txbxContent></w:pict></w:r></w:p></w:body></w:document>)",
        std::string("\x02") + R"(<worksheet><sheetData><row><c r="A1" t="inlineStr"><is><t>x</t></is></c><c r="XFD1"><v>1</v></c><c r="$A$1"><v>2</v></c></row><row><c r="b2" t="s"><v>1</v></c></row></sheetData></worksheet>)",
        std::string("\x03") + kShared.toStdString(),
        std::string("\x00", 1) + zipOf({{"word/document.xml", "<w:p><w:t>z</w:t></w:p>"}}).toStdString(),
        std::string("\x00", 1) + zipOf({{"xl/sharedStrings.xml", kShared}, {"xl/worksheets/sheet1.xml", kSheet}}).toStdString(),
        std::string("\x02") + R"(<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]><worksheet><row><c r="A1" t="str"><v>&b;</v></c></row></worksheet>)",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const AppLogger::Sink quiet = AppLogger::setSink([](const LogEntry &) {});
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char *>(data), size);
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const OfficeDocExtractor extractor;
    const auto within = [&](const std::optional<QString> &text) {
        FUZZ_CHECK(!text || text->size() <= OfficeDocExtractor::kMaxTextChars, input);
    };
    switch (data[0] % 4) {
    case 0:
        within(extractor.extractDocx(rest));
        within(extractor.extractXlsx(rest));
        break;
    case 1:
        within(extractor.extractDocx(zipOf({{"word/document.xml", rest}})));
        break;
    case 2:
        within(extractor.extractXlsx(zipOf({{"xl/sharedStrings.xml", kShared}, {"xl/worksheets/sheet1.xml", rest}})));
        break;
    case 3:
        FUZZ_CHECK(OfficeDocExtractor::parseSharedStrings(rest).size() <= rest.size(), input);
        within(extractor.extractXlsx(zipOf({{"xl/sharedStrings.xml", rest}, {"xl/worksheets/sheet1.xml", kSheet}})));
        break;
    }
    for (qsizetype i = 0; i < std::min<qsizetype>(rest.size(), 12); ++i) {
        const auto column = OfficeDocExtractor::columnIndexFromRef(QString::fromLatin1(rest.left(i)));
        FUZZ_CHECK(!column || (*column >= 0 && *column <= OfficeDocExtractor::kLastColumnIndex), input);
    }
    return 0;
}
