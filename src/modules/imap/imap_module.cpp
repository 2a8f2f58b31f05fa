// The IMAP module: libcurl opens the connection (TLS or STARTTLS, certificate
// checks, login), then our own few commands run over that connection
// (EXAMINE and FETCH with BODY.PEEK, so nothing is marked seen), and GMime
// decodes the fetched messages.
#include "features/integrations/services/imap_client.h"

#include <curl/curl.h>
// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <QTimeZone>
#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <variant>
#include <vector>

namespace corvanell {
namespace {

using SteadyClock = std::chrono::steady_clock;

// No single literal or quoted string of a reply may be larger than this
// (a fetched message is asked for up to kImapFetchLimitBytes).
constexpr qint64 kMaxLiteralBytes = 4 * 1024 * 1024;
// Applied by guard() to each atom, quoted string and rest of a line. Literals announce their size
// beforehand and have the larger limit above.
constexpr qint64 kMaxLineBytes = 64 * 1024;

// Thrown by the classes and functions below and turned into the result's error text in
// fetchNewest(). It does not derive from std::exception, so a handler for that type would miss it.
struct ProtocolError {
    QString text;
};

// Both libraries need one global start before use. Threads that arrive during the first call wait
// until it is finished.
void initialiseLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        g_mime_init();
    });
}

// The byte stream of one logged-in connection, read through curl (which
// holds the TLS session).
class Wire {
public:
    // Borrows the handle, which must outlive this object. The socket serves only for waiting; the
    // data itself goes through curl because of the TLS layer.
    Wire(CURL *handle, curl_socket_t socket, int timeoutMs) : m_handle(handle), m_socket(socket), m_timeoutMs(timeoutMs) {}

    // Curl may accept only a part: if it takes 60 of 100 bytes, the next round offers the
    // remaining 40 from offset 60. One deadline covers the whole of `bytes`.
    void send(const QByteArray &bytes) {
        qsizetype sent = 0;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_timeoutMs);
        while (sent < bytes.size()) {
            size_t n = 0;
            const CURLcode rc = curl_easy_send(m_handle, bytes.constData() + sent, size_t(bytes.size() - sent), &n);
            if (rc == CURLE_AGAIN) {
                waitFor(POLLOUT, deadline);
                continue;
            }
            if (rc != CURLE_OK) throw ProtocolError{QStringLiteral("sending failed: ") + QString::fromUtf8(curl_easy_strerror(rc))};
            sent += qsizetype(n);
        }
    }

    // Shows the next byte without using it up. fill() either adds at least one byte or throws, so
    // the index is valid afterwards and callers need no end-of-input value.
    char peek() {
        if (m_pos >= m_buffer.size()) fill();
        return m_buffer.at(m_pos);
    }
    char get() {
        const char c = peek();
        ++m_pos;
        return c;
    }
    void expect(char c) {
        if (get() != c) throw ProtocolError{QStringLiteral("the server's reply could not be read")};
    }
    // Copies what is buffered and fetches the rest: with 5 bytes at hand and n = 12, it takes 5,
    // refills, and goes on until 7 more have come. The full size is reserved at once, so callers
    // check n against kMaxLiteralBytes first.
    QByteArray take(qint64 n) {
        QByteArray out;
        out.reserve(n);
        while (out.size() < n) {
            if (m_pos >= m_buffer.size()) fill();
            const qint64 chunk = std::min<qint64>(n - out.size(), m_buffer.size() - m_pos);
            out.append(m_buffer.constData() + m_pos, chunk);
            m_pos += chunk;
        }
        return out;
    }

private:
    // Both callers come here once the buffered bytes are used up, so the removal empties the
    // buffer and it never holds more than one chunk.
    void fill() {
        if (m_pos > 0) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
        // The limit covers one arrival of data, not a whole reply: each fill() starts it afresh.
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_timeoutMs);
        char chunk[64 * 1024];
        for (;;) {
            size_t n = 0;
            // Curl is asked before the socket is polled, because the TLS layer may hold decrypted
            // bytes while the socket itself has nothing to read.
            const CURLcode rc = curl_easy_recv(m_handle, chunk, sizeof chunk, &n);
            if (rc == CURLE_AGAIN) {
                waitFor(POLLIN, deadline);
                continue;
            }
            if (rc != CURLE_OK)
                throw ProtocolError{QStringLiteral("receiving failed: ") + QString::fromUtf8(curl_easy_strerror(rc))};
            if (n == 0) throw ProtocolError{QStringLiteral("the server closed the connection")};
            m_buffer.append(chunk, qsizetype(n));
            return;
        }
    }

    // Waits for the socket within what is left of the caller's deadline. If poll() fails, for
    // instance when a signal interrupts it, this simply returns; the caller tries curl again and
    // the same deadline still ends the loop.
    void waitFor(short events, SteadyClock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) throw ProtocolError{QStringLiteral("the server did not answer in time")};
        pollfd fd{m_socket, events, 0};
        const int r = ::poll(&fd, 1, int(left));
        if (r == 0) throw ProtocolError{QStringLiteral("the server did not answer in time")};
    }

    CURL *m_handle;
    curl_socket_t m_socket;
    int m_timeoutMs;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
};

// A value of a reply: an atom or number, a string (quoted or literal), NIL,
// or a parenthesised list.
struct Value {
    // `items` is filled only for a list. For nil, `text` still holds the word as the server wrote
    // it, so `kind` has to be tested.
    enum Kind { atom, string, nil, list } kind = nil;
    QByteArray text;
    std::vector<Value> items;
};

// Reads the replies of one connection (RFC 3501 syntax, the parts we use).
class Reader {
public:
    // Keeps no position or buffer of its own; what has been read is known to the Wire alone.
    explicit Reader(Wire &wire) : m_wire(wire) {}

    // Looks one byte ahead and so blocks until something other than a space arrives. Use it only
    // where more of the reply must follow.
    void skipSpaces() {
        while (m_wire.peek() == ' ') m_wire.get();
    }

    // Up to (not including) a space, bracket or line end; "[...]" sections
    // are taken whole.
    QByteArray atom() {
        // "BODY[HEADER.FIELDS (DATE)]" comes out as one atom although its section holds a space
        // and parentheses. The byte that ends an atom is left unread, and the result is empty when
        // the first byte is already such a one.
        QByteArray out;
        for (;;) {
            const char c = m_wire.peek();
            if (c == ' ' || c == '(' || c == ')' || c == '\r' || c == '\n' || c == '{' || c == '"') break;
            out.append(m_wire.get());
            if (c == '[') {
                for (char d = m_wire.get(); d != ']'; d = m_wire.get()) {
                    if (d == '\r' || d == '\n') throw ProtocolError{QStringLiteral("the server's reply could not be read")};
                    out.append(d);
                    guard(out.size());
                }
                out.append(']');
            }
            guard(out.size());
        }
        return out;
    }

    Value value(int depth = 0) {
        // Limits the recursion, and with it the stack a reply can use: the outermost value has
        // depth 0, and one at depth 33 is refused.
        if (depth > 32) throw ProtocolError{QStringLiteral("the server's reply is nested too deeply")};
        skipSpaces();
        const char c = m_wire.peek();
        Value v;
        if (c == '(') {
            m_wire.get();
            v.kind = Value::list;
            for (;;) {
                skipSpaces();
                if (m_wire.peek() == ')') {
                    m_wire.get();
                    break;
                }
                // A line end between items means the closing parenthesis is missing. Line breaks
                // inside a literal do not show up here, as literal() has consumed them.
                if (m_wire.peek() == '\r') throw ProtocolError{QStringLiteral("the server's reply could not be read")};
                v.items.push_back(value(depth + 1));
            }
        } else if (c == '"') {
            m_wire.get();
            v.kind = Value::string;
            for (char d = m_wire.get(); d != '"'; d = m_wire.get()) {
                // The byte after a backslash is taken as it is, so a\"b yields a"b and the escaped
                // quote does not end the string.
                if (d == '\\') d = m_wire.get();
                if (d == '\r' || d == '\n') throw ProtocolError{QStringLiteral("the server's reply could not be read")};
                v.text.append(d);
                guard(v.text.size());
            }
        } else if (c == '{') {
            v.kind = Value::string;
            v.text = literal();
        } else {
            v.text = atom();
            // The byte is one that cannot start a value, such as a lone line feed, and it is still
            // unread. Returning normally would make the list loop above meet it again and again.
            if (v.text.isEmpty()) throw ProtocolError{QStringLiteral("the server's reply could not be read")};
            // Only the bare word, in any case, means nil; the same letters in quotes were read as
            // a string above.
            v.kind = v.text.compare("NIL", Qt::CaseInsensitive) == 0 ? Value::nil : Value::atom;
        }
        return v;
    }

    // The rest of the line (literals inside it are read and dropped).
    QByteArray restOfLine() {
        QByteArray out;
        for (;;) {
            const char c = m_wire.get();
            if (c == '\n') {
                // "{n}" at the end of a line announces n bytes that belong to it.
                const qsizetype open = out.lastIndexOf('{');
                // Example: the line "x {5}" gives open = 2 and digits = "5". Five bytes are taken
                // and dropped, `out` is cut back to "x ", and reading goes on with the rest of the
                // same logical line.
                if (open < 0 || !out.endsWith('}')) break;
                const QByteArray digits = out.mid(open + 1, out.size() - open - 2);
                bool ok = false;
                const qint64 n = digits.toLongLong(&ok);
                // Braces around anything but a short, plain number are ordinary text, and the line
                // ends here.
                if (!ok || n < 0 || digits.size() > 12) break;
                if (n > kMaxLiteralBytes) throw ProtocolError{QStringLiteral("the server sent a part that is too large")};
                m_wire.take(n);
                out.truncate(open);
                continue;
            }
            if (c != '\r') out.append(c);
            // Checked after each byte, so a line that never ends is stopped at the limit and does
            // not fill the memory.
            guard(out.size());
        }
        return out;
    }

    // Finishes the current reply, whatever it still holds, and leaves the reader at the start of
    // the next line.
    void endOfLine() {
        skipSpaces();
        restOfLine();
    }

private:
    // The limit itself is allowed: 65,536 bytes pass, 65,537 throw.
    void guard(qsizetype size) const {
        if (size > kMaxLineBytes) throw ProtocolError{QStringLiteral("the server's reply is too long")};
    }

    // Starts after the opening brace and ends past the line break, right at the literal's first
    // byte.
    qint64 literalSize() {
        QByteArray digits;
        for (char d = m_wire.get(); d != '}'; d = m_wire.get()) {
            // At most 13 digits get through, which a qint64 holds with ease, so the conversion
            // cannot overflow before the size is checked.
            if (d < '0' || d > '9' || digits.size() > 12)
                throw ProtocolError{QStringLiteral("the server's reply could not be read")};
            digits.append(d);
        }
        const qint64 n = digits.toLongLong();
        if (n > kMaxLiteralBytes) throw ProtocolError{QStringLiteral("the server sent a part that is too large")};
        m_wire.expect('\r');
        m_wire.expect('\n');
        return n;
    }

    // The announced count alone decides where a literal ends; quotes, parentheses and line breaks
    // in it are plain data.
    QByteArray literal() {
        m_wire.expect('{');
        return m_wire.take(literalSize());
    }

    Wire &m_wire;
};

// GMime returns null for an absent name or text; that becomes a null QString.
QString fromUtf8(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

// Flattens groups into their mailboxes, in the order of the header. The outermost list has depth
// 0, and groups nested more than four levels below it are left out.
void collectMailboxes(InternetAddressList *list, QList<ImapMailboxAddress> &out, int depth = 0) {
    if (!list || depth > 4) return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            out.append({fromUtf8(internet_address_get_name(address)),
                        fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))});
        } else if (INTERNET_ADDRESS_IS_GROUP(address)) {
            collectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out, depth + 1);
        }
    }
}

// A part without a Content-Disposition header does not count as an attachment.
bool isAttachment(GMimeObject *part) {
    GMimeContentDisposition *disposition = g_mime_object_get_content_disposition(part);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// The first text/plain part that is not an attachment; failing that, the
// first text part of any kind.
GMimeTextPart *findText(GMimeObject *object, bool plainOnly, int depth = 0) {
    if (!object || depth > 16) return nullptr;
    // Children are searched in order and in depth, so in a mixed message holding an alternative of
    // plain and HTML text, the plain one is found inside the inner multipart. A forwarded message
    // is neither a multipart nor a text part and is not entered.
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        const int n = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < n; ++i)
            if (GMimeTextPart *found = findText(g_mime_multipart_get_part(multipart, i), plainOnly, depth + 1))
                return found;
        return nullptr;
    }
    if (!GMIME_IS_TEXT_PART(object) || isAttachment(object)) return nullptr;
    GMimeContentType *type = g_mime_object_get_content_type(object);
    if (plainOnly && !(type && g_mime_content_type_is_type(type, "text", "plain"))) return nullptr;
    // A borrowed pointer: the part belongs to its message and is gone once that is released.
    return GMIME_TEXT_PART(object);
}

// Fills in what the raw bytes yield and leaves the other fields of `out` as they were; if no
// message can be constructed, that is all of them.
void decode(const QByteArray &raw, ImapFetchedMessage &out) {
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // The parser holds its own reference to the stream, so ours can be given up at once.
    g_object_unref(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message) return;
    if (const char *subject = g_mime_message_get_subject(message)) out.subject = QString::fromUtf8(subject);
    collectMailboxes(g_mime_message_get_from(message), out.from);
    collectMailboxes(g_mime_message_get_to(message), out.to);
    if (GDateTime *date = g_mime_message_get_date(message)) {
        // Whole seconds and the microseconds within the second are joined: 10 s and 250,000 µs
        // give 10,250 ms.
        const qint64 ms = g_date_time_to_unix(date) * 1000 + g_date_time_get_microsecond(date) / 1000;
        out.date = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    }
    GMimeObject *body = g_mime_message_get_mime_part(message);
    // Two passes over the whole tree, so a plain part further down wins over an HTML part that
    // comes before it.
    GMimeTextPart *text = findText(body, true);
    if (!text) text = findText(body, false);
    if (text) {
        // This string, unlike the subject, is newly allocated and has to be freed here.
        char *decoded = g_mime_text_part_get_text(text);
        out.text = fromUtf8(decoded);
        g_free(decoded);
    }
    // Released last, since the address lists, the date and the body parts used above belong to the
    // message.
    g_object_unref(message);
}

// The whole text must be a number: "12" gives 12, while "12x" and an empty text give nothing.
std::optional<qint64> number(const QByteArray &text) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// One session: EXAMINE INBOX, FETCH of the newest `count`.
QList<ImapFetchedMessage> readNewest(Wire &wire, int count) {
    Reader reader(wire);
    int tagCounter = 0;
    QList<ImapFetchedMessage> messages;
    std::optional<qint64> exists;

    // Runs one command; `untagged` sees each untagged reply after its "* "
    // (the reader stands after the first word, which it gets).
    auto run = [&](const QByteArray &command, auto &&untagged) {
        // Tags run c1, c2 and so on, so the first command goes out as "c1 EXAMINE INBOX". The
        // reply line that starts with the same tag ends the command.
        const QByteArray tag = "c" + QByteArray::number(++tagCounter);
        wire.send(tag + ' ' + command + "\r\n");
        for (;;) {
            const QByteArray first = reader.atom();
            reader.skipSpaces();
            if (first == "*") {
                const QByteArray word = reader.atom();
                // The handler must read through the end of its line; otherwise the next round
                // would take the middle of this reply for the start of a new one.
                untagged(word);
                continue;
            }
            // The server waits for further input, but the commands sent here are complete in one
            // line and nothing could follow.
            if (first == "+") {
                reader.restOfLine();
                throw ProtocolError{QStringLiteral("the server asked for more input")};
            }
            const QByteArray status = reader.atom();
            const QByteArray rest = reader.restOfLine().trimmed();
            if (first != tag) continue;  // not ours (cannot happen: one command at a time)
            // NO and BAD both end up here. The message names the command's first word, as in
            // "EXAMINE refused: ", followed by at most 200 bytes of the server's text.
            if (status.compare("OK", Qt::CaseInsensitive) != 0)
                throw ProtocolError{QString::fromLatin1(command.left(command.indexOf(' '))) + QStringLiteral(" refused: ") +
                                    QString::fromUtf8(rest.left(200))};
            return;
        }
    };

    // For "* 12 EXISTS" the handler gets "12" as `word` and reads "EXISTS" as the second. In "*
    // FLAGS (...)" the second atom is empty, because it stops at the parenthesis, and endOfLine()
    // drops the list.
    run("EXAMINE INBOX", [&](const QByteArray &word) {
        reader.skipSpaces();
        const QByteArray second = reader.atom();
        if (second.compare("EXISTS", Qt::CaseInsensitive) == 0) exists = number(word);
        reader.endOfLine();
    });
    // No count at all is an error, unlike a count of 0, which gives an empty result below.
    if (!exists) throw ProtocolError{QStringLiteral("the server did not say how many messages the inbox holds")};
    if (*exists <= 0 || count <= 0) return messages;

    // With 100 messages and count = 20 the range is 81:100. With 5 messages the subtraction gives
    // -14, which is raised to 1, so the range is 1:5.
    const qint64 first = std::max<qint64>(1, *exists - count + 1);
    // The "<0.n>" suffix asks for at most n bytes from the start of each message, so a longer one
    // arrives cut off and is decoded as far as it goes.
    const QByteArray fetch = "FETCH " + QByteArray::number(first) + ':' + QByteArray::number(*exists) +
                             " (UID FLAGS BODY.PEEK[]<0." + QByteArray::number(kImapFetchLimitBytes) + ">)";
    run(fetch, [&](const QByteArray &word) {
        reader.skipSpaces();
        const QByteArray second = reader.atom();
        // The server may slip in other news, such as a new EXISTS count, while it answers; such
        // lines are read and dropped.
        if (second.compare("FETCH", Qt::CaseInsensitive) != 0) {
            reader.endOfLine();
            return;
        }
        const Value attributes = reader.value();
        reader.endOfLine();
        if (attributes.kind != Value::list) throw ProtocolError{QStringLiteral("the server's reply could not be read")};
        ImapFetchedMessage message;
        message.sequence = number(word);
        std::optional<QByteArray> raw;
        // The list alternates names and values, hence the step of 2; a last name without a value
        // is ignored. The body comes back as "BODY[]<0>", which is why only the beginning of that
        // name is compared, and a NIL body counts as none.
        for (size_t i = 0; i + 1 < attributes.items.size(); i += 2) {
            const QByteArray name = attributes.items[i].text.toUpper();
            const Value &v = attributes.items[i + 1];
            if (name == "UID") message.uid = number(v.text);
            else if (name == "FLAGS")
                for (const Value &flag : v.items) message.flags << QString::fromUtf8(flag.text);
            else if (name.startsWith("BODY[]") && v.kind == Value::string) raw = v.text;
        }
        if (raw) decode(*raw, message);
        // A reply of a later change (a flag set elsewhere) carries no body: keep
        // the flags for a message already read.
        for (ImapFetchedMessage &known : messages)
            if (known.sequence == message.sequence) {
                if (!raw) {
                    known.flags = message.flags;
                    return;
                }
                // A further reply with a body takes the place of the earlier entry, so a sequence
                // number appears once in the result.
                known = message;
                return;
            }
        // Entries stand in the order the server sent them. A reply without a body for a message
        // not yet known is added too, with its flags and numbers only.
        messages.append(std::move(message));
    });
    return messages;
}

// The name goes into a URL, so characters with a meaning there, such as '/', '@' or '?', are
// refused. The colon is let through for IPv6 addresses, and letters of any script pass.
bool plausibleHost(const QString &host) {
    if (host.isEmpty() || host.size() > 253) return false;
    for (const QChar c : host)
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u':')) return false;
    return true;
}

// Keeps no state between calls: each fetchNewest() opens, uses and closes its own connection.
// Failures detected here are reported as text in `error`.
class CurlImapModule final : public ImapModule {
public:
    ImapFetchResult fetchNewest(const ImapConnection &connection, int count) override {
        initialiseLibraries();
        ImapFetchResult result;
        if (!plausibleHost(connection.host)) {
            result.error = QStringLiteral("the server name is not valid");
            return result;
        }
        if (connection.port <= 0 || connection.port > 65535) {
            result.error = QStringLiteral("the port is not valid");
            return result;
        }
        CURL *handle = curl_easy_init();
        if (!handle) {
            result.error = QStringLiteral("the connection could not be prepared");
            return result;
        }
        // An IPv6 address needs brackets to set its colons apart from the one before the port:
        // "::1" with port 993 becomes "[::1]:993".
        const QString host = connection.host.contains(u':') ? u'[' + connection.host + u']' : connection.host;
        const QByteArray url =
            (connection.implicitTls ? QByteArrayLiteral("imaps://") : QByteArrayLiteral("imap://")) + host.toUtf8() +
            ':' + QByteArray::number(connection.port) + '/';
        const QByteArray user = connection.username.toUtf8();
        QByteArray password = connection.password.toUtf8();
        const QByteArray caFile = connection.caFile.toUtf8();
        // Curl may write here as long as the handle exists, so the buffer has to last until the
        // cleanup at the end.
        char errorBuffer[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(handle, CURLOPT_URL, url.constData());
        // Limits the handle to these two schemes, whatever the URL says.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "imap,imaps");
        curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);  // login, then our own commands
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
        // Never plain text: STARTTLS is required when the connection does not
        // start with TLS; the certificate and host name are checked.
        curl_easy_setopt(handle, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(connection.connectTimeoutMs));
        // The first limit covers only the connecting phase, this one the whole of
        // curl_easy_perform(), login included. The replies read later are timed by Wire.
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(connection.connectTimeoutMs));
        // Keeps curl from using signals for its timeouts, which would not suit a program with
        // several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);

        const CURLcode rc = curl_easy_perform(handle);
        // Curl made its own copy when the option was set, so overwriting ours does not disturb the
        // session; `connection` keeps its password.
        password.fill('\0');
        if (rc != CURLE_OK) {
            result.error = describe(rc, errorBuffer);
        } else {
            curl_socket_t socket = CURL_SOCKET_BAD;
            curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket);
            if (socket == CURL_SOCKET_BAD) {
                result.error = QStringLiteral("the connection was lost after logging in");
            } else {
                Wire wire(handle, socket, connection.replyTimeoutMs);
                // No partial list comes out of a failure: messages read before it are lost with
                // readNewest()'s local list.
                try {
                    result.messages = readNewest(wire, count);
                } catch (const ProtocolError &e) {
                    result.error = e.text;
                    result.messages.clear();
                }
            }
        }
        curl_easy_cleanup(handle);  // sends LOGOUT on a live connection
        return result;
    }

private:
    // Puts the cases a user can act on into plain words and uses curl's own text for the rest.
    // Whatever detail curl left in the buffer follows in parentheses.
    static QString describe(CURLcode rc, const char *buffer) {
        QString text;
        switch (rc) {
        case CURLE_USE_SSL_FAILED:
            text = QStringLiteral("the server does not offer STARTTLS; refusing to log in over plain text");
            break;
        case CURLE_LOGIN_DENIED:
            text = QStringLiteral("the server refused the user name or password");
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            text = QStringLiteral("the server's certificate could not be verified");
            break;
        default:
            text = QString::fromUtf8(curl_easy_strerror(rc));
        }
        if (buffer && *buffer) text += QStringLiteral(" (") + QString::fromUtf8(buffer).trimmed() + u')';
        return text;
    }
};

} // namespace
} // namespace corvanell

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name. The object is
// created on the first call and belongs to the module, so the caller must not delete it. Since the
// result passes through void *, it has to be cast back to exactly ImapModule *. A different
// version number yields null.
extern "C" Q_DECL_EXPORT void *corvanell_imap_module(int version) {
    static corvanell::CurlImapModule module;
    return version == corvanell::kImapModuleVersion ? static_cast<corvanell::ImapModule *>(&module) : nullptr;
}
