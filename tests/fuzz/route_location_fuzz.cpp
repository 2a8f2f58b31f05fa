// Locations as a link or a screen might navigate to: the canonical form is
// stable (parsing it again gives the same) and matching never fails hard.
#include "fuzz_driver.h"

#include "core/navigation/route_definition.h"

using namespace corvanell;

// Includes the same three bytes both percent-encoded and raw, since either form may end up beside
// a slash that has to be trimmed.
std::vector<std::string> fuzzSeeds() {
    return {"/home", "/home /", "/agents/a%20b/onboard", "/login?signup=true#x", " /chat/x/ ? a=1&a=2 ",
            "//", "", "/%E2%80%A8/", "/workflows/", "/\xe2\x80\xa8/home/\t"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The bound of 4 in the match check below is the size of this list, so the two must change
    // together.
    static const std::vector<RouteDefinition> routes{
        {QStringLiteral("/home"), QStringLiteral("Home"), {}},
        {QStringLiteral("/agents/:id"), QStringLiteral("Agent"), {}},
        {QStringLiteral("/agents/:id/onboard"), QStringLiteral("Onboard"), {}},
        {QStringLiteral("/workflows/:id"), QStringLiteral("Workflow"), {}},
    };
    const std::string input(reinterpret_cast<const char *>(data), size);
    // The length is passed explicitly, so a zero byte in the input does not cut the text short.
    const ParsedLocation once = parseLocation(QString::fromUtf8(input.data(), qsizetype(input.size())));
    FUZZ_CHECK(once.path.startsWith(u'/'), input);
    // The root path, a single slash, is exempt; a longer one such as /home/ must lose its trailing
    // slash.
    FUZZ_CHECK(once.path.size() == 1 || (!once.path.endsWith(u'/') && !once.path.back().isSpace()), input);
    const ParsedLocation twice = parseLocation(once.text());
    FUZZ_CHECK(twice.path == once.path, input);
    FUZZ_CHECK(twice.text() == once.text(), input);
    FUZZ_CHECK(twice.query == once.query, input);
    if (const auto match = matchRoute(routes, once.path)) FUZZ_CHECK(match->index >= 0 && match->index < 4, input);
    return 0;
}
