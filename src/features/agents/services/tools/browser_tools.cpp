/*
 * Five browser tools that let the model open, read, click, fill and capture one page. Each call
 * follows the same path: check the arguments, fetch the backend through the invocation's reader,
 * await one backend operation, then turn its outcome into a success or error result. The tools
 * keep no state of their own, so the current page lives in the backend, and reading, clicking or
 * filling acts on whatever page an earlier call left there.
 */
#include "features/agents/services/tools/browser_tools.h"

#include "features/agents/services/browser/browser_backend.h"

namespace corvanell {

namespace {

const QString kNotAvailable = QStringLiteral("Browser backend not available in this context.");

// The invocation's browser, or null when its reader gives none.
std::shared_ptr<BrowserBackend> backendOf(const ToolInvocation &invocation) {
    // Turns an exception from the reader into null, so a context without a browser gives the model
    // an error result instead of ending the call. Only exceptions derived from std::exception are
    // handled here. Callers keep the returned shared pointer in a local, which holds the backend
    // alive while their coroutine is suspended.
    try {
        return invocation.reader.hold(browserBackendProvider);
    } catch (const std::exception &) {
        return nullptr;
    }
}

// The input's text under `key`, or nothing when absent or not a text.
std::optional<QString> textArgument(const OrderedJson &input, const char *key) {
    if (!input.is_object()) return std::nullopt;
    const auto it = input.find(key);
    // A number or null under the key counts as absent, while an empty string is returned as a real
    // value.
    if (it == input.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A non-blank text argument, or nothing.
std::optional<QString> nonBlankArgument(const OrderedJson &input, const char *key) {
    auto text = textArgument(input, key);
    // Blankness is tested on a trimmed copy and the text itself is returned as given: " Home "
    // comes back with its spaces, so callers trim it where they use it.
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

// Builds the error the model reads, so that it can repeat the call with the named argument.
QString missing(const char *key) {
    return QStringLiteral("Missing \"") + QString::fromLatin1(key) + QStringLiteral("\" argument.");
}

OrderedJson stringProperty(const char *description) {
    OrderedJson property = OrderedJson::object();
    property["type"] = "string";
    property["description"] = description;
    return property;
}

// An object schema without properties, which serves as it stands for tools that take no input.
// Each call builds a fresh one, so a definition can add properties without affecting another tool.
OrderedJson emptySchema() {
    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    schema["properties"] = OrderedJson::object();
    return schema;
}

} // namespace

// Declared with the read capability, unlike clicking and filling, which are declared as modify; a
// capability resolver therefore judges navigation together with the reading tools.
ToolDefinition BrowserNavigateTool::definition() const {
    OrderedJson schema = emptySchema();
    schema["properties"]["url"] = stringProperty("The URL to navigate to.");
    schema["required"] = OrderedJson::array({"url"});
    return {name(),
            QStringLiteral("Navigate the sandboxed browser to a URL. Use this when the user asks you to visit a "
                           "website, check a page, or start a web automation task."),
            schema, ToolPermission::none, ToolCapability::read};
}

// The invocation is taken by value because the coroutine outlives the call that starts it; a
// reference could dangle after the first suspension.
QCoro::Task<ToolResult> BrowserNavigateTool::execute(ToolInvocation invocation) {
    const auto url = nonBlankArgument(invocation.input, "url");
    // Arguments are checked before the backend is fetched, so a faulty call names its missing
    // argument even where no browser is available.
    if (!url) co_return ToolResult::error(missing("url"));
    const auto backend = backendOf(invocation);
    if (!backend) co_return ToolResult::error(kNotAvailable);
    const BrowserStatus result = co_await backend->navigate(url->trimmed());
    // Reading the error without a test relies on a result that is not ok carrying one.
    if (!result.isOk()) co_return ToolResult::error(*result.error);
    // The address and title are asked of the backend after the wait, so they describe the page it
    // now holds rather than repeat the input.
    co_return ToolResult::success(QStringLiteral("Navigated to ") + backend->currentUrl() +
                                  QStringLiteral(". Page title: \"") + backend->currentTitle() +
                                  QStringLiteral("\"."));
}

ToolDefinition BrowserReadTool::definition() const {
    return {name(),
            QStringLiteral("Extract the text content of the current browser page. Use after browser_navigate to read "
                           "what is on the page."),
            emptySchema(), ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> BrowserReadTool::execute(ToolInvocation invocation) {
    const auto backend = backendOf(invocation);
    if (!backend) co_return ToolResult::error(kNotAvailable);
    const BrowserResult<QString> result = co_await backend->readText();
    if (!result.isOk()) co_return ToolResult::error(*result.error);
    // A successful read without a value becomes an empty text, not an error.
    co_return ToolResult::success(result.value.value_or(QString()));
}

// Declared as modify, since a click can submit or change something on the page; with a resolver
// this decides whether the call is allowed and needs approval.
ToolDefinition BrowserClickTool::definition() const {
    OrderedJson schema = emptySchema();
    schema["properties"]["label"] = stringProperty("The visible text of the link or button to click.");
    schema["required"] = OrderedJson::array({"label"});
    return {name(),
            QStringLiteral("Click a link or button on the current page by its label text. Use after browser_read to "
                           "identify clickable elements."),
            schema, ToolPermission::none, ToolCapability::modify};
}

QCoro::Task<ToolResult> BrowserClickTool::execute(ToolInvocation invocation) {
    const auto label = nonBlankArgument(invocation.input, "label");
    if (!label) co_return ToolResult::error(missing("label"));
    const auto backend = backendOf(invocation);
    if (!backend) co_return ToolResult::error(kNotAvailable);
    // The label is trimmed so that stray spaces around the model's text don't take part in the
    // match.
    const BrowserResult<QString> result = co_await backend->clickByLabel(label->trimmed());
    if (!result.isOk()) co_return ToolResult::error(*result.error);
    co_return ToolResult::success(result.value.value_or(QString()));
}

ToolDefinition BrowserFillTool::definition() const {
    OrderedJson schema = emptySchema();
    schema["properties"]["field"] = stringProperty("The name or label of the form field to fill.");
    schema["properties"]["value"] = stringProperty("The text to type into the field.");
    schema["required"] = OrderedJson::array({"field", "value"});
    return {name(),
            QStringLiteral("Type a value into a form field on the current page. Use after browser_read to identify "
                           "available form fields."),
            schema, ToolPermission::none, ToolCapability::modify};
}

QCoro::Task<ToolResult> BrowserFillTool::execute(ToolInvocation invocation) {
    const auto field = nonBlankArgument(invocation.input, "field");
    if (!field) co_return ToolResult::error(missing("field"));
    // Only presence is required here: an empty or blank value is legitimate input for a field, so
    // the stricter check used for the field name would refuse valid calls.
    const auto value = textArgument(invocation.input, "value");
    if (!value) co_return ToolResult::error(missing("value"));
    const auto backend = backendOf(invocation);
    if (!backend) co_return ToolResult::error(kNotAvailable);
    // The field name is trimmed for the lookup, but the value goes to the page exactly as given,
    // because its spaces may matter.
    const BrowserStatus result = co_await backend->fillByField(field->trimmed(), *value);
    if (!result.isOk()) co_return ToolResult::error(*result.error);
    co_return ToolResult::success(QStringLiteral("Typed \"") + value->trimmed() + QStringLiteral("\" into \"") +
                                  *field + QStringLiteral("\" on ") + backend->currentTitle() + u'.');
}

ToolDefinition BrowserScreenshotTool::definition() const {
    return {name(),
            QStringLiteral("Capture a screenshot of the current browser page. With the real webview backend this "
                           "returns a base64 PNG image the model can analyse with vision. In mock-fallback mode it "
                           "returns a text description of the page layout."),
            emptySchema(), ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> BrowserScreenshotTool::execute(ToolInvocation invocation) {
    const auto backend = backendOf(invocation);
    if (!backend) co_return ToolResult::error(kNotAvailable);
    // A demonstration backend answers with a text description and returns here, so its screenshot
    // operation is never awaited and no image is attached.
    if (const MockBrowserBackend *demo = backend->demonstration())
        co_return ToolResult::success(demo->mockScreenshotDescription());
    const BrowserResult<QByteArray> result = co_await backend->screenshot();
    if (!result.isOk()) co_return ToolResult::error(*result.error);
    const QString text = QStringLiteral("Screenshot of \"") + backend->currentTitle() + QStringLiteral("\" (") +
                         backend->currentUrl() + QStringLiteral("). The image is attached — analyse it visually.");
    // The PNG bytes travel as base64, which is pure ASCII, so the Latin-1 conversion loses
    // nothing. The value is dereferenced without a fallback, so a successful screenshot must carry
    // its bytes.
    co_return ToolResult::success(
        text, {ImageContent{QStringLiteral("image/png"), QString::fromLatin1(result.value->toBase64())}});
}

} // namespace corvanell
