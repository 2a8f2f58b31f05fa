/*
 * Serves OneDrive files and OneNote pages from two sources: lists seeded in memory, and the
 * Microsoft Graph service. A Graph operation first asks token(), then builds a path, sends it
 * through the MsGraphBase helpers and turns the JSON answer into file or page values. A failure
 * after the token step is caught, logged and handed back as an error text with the service's
 * prefix. The Graph classes use their base again after suspending, so a backend must outlive its
 * running tasks. The seeded classes never suspend, and their one change of state is appendContent,
 * which rewrites an entry of m_pages.
 */
#include "features/integrations/services/microsoft/onedrive_onenote_backend.h"

#include "features/integrations/integrations_log.h"
#include "features/integrations/services/file_listing.h"
#include "features/integrations/services/microsoft/graph_access.h"

#include <QJsonArray>
#include <algorithm>

namespace corvanell {

namespace {

// The Graph backends pass these loggers to MsGraphBase, which keeps a reference. They therefore
// need static storage duration; a logger local to a constructor would leave m_log dangling.
const AppLogger driveLog(lcIntegrations, "RealOneDrive");
const AppLogger noteLog(lcIntegrations, "RealOneNote");
const QString kDriveError = QStringLiteral("OneDrive API error: ");
const QString kNoteError = QStringLiteral("OneNote API error: ");

// A missing or unreadable stamp becomes the current time, so one bad field does not fail a whole
// listing. The result is then the time of the call, not a time given by the service.
QDateTime stampOf(const QJsonObject &o, QStringView key) {
    return parseGraphTimestamp(graphText(o, key)).value_or(QDateTime::currentDateTime());
}

// Missing fields fall back instead of throwing: toObject() on an absent "file" gives an empty
// object, so an item without it gets the octet-stream type. The content stays unset, because a
// listing carries metadata alone.
OneDriveFile fileFromGraph(const QJsonObject &o) {
    OneDriveFile f;
    f.id = graphText(o, u"id");
    f.name = graphText(o, u"name");
    const QJsonValue type = o.value(u"file").toObject().value(u"mimeType");
    f.mimeType = type.isString() ? type.toString() : QStringLiteral("application/octet-stream");
    // JSON numbers are read as doubles, which hold whole byte counts exactly up to 2^53; an absent
    // size becomes 0.
    f.size = static_cast<qint64>(o.value(u"size").toDouble(0));
    f.lastModifiedDateTime = stampOf(o, u"lastModifiedDateTime");
    return f;
}

} // namespace

QString OneDriveFile::toListLine() const { return fileListLine(id, name, fileSizeText(size)); }

// The quotes must be doubled before encoding, since doubling is the OData escape and has to
// survive URL decoding. "Bob's Q1&Q2" first becomes "Bob''s Q1&Q2" and then "Bob''s%20Q1%26Q2".
// The excluded characters "!*'()" stay as they are, as in a URI component. The encoded bytes are
// plain ASCII, so fromLatin1 loses nothing.
QString graphStringLiteral(const QString &text) {
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return QString::fromLatin1(QUrl::toPercentEncoding(doubled, "!*'()"));
}

// The dates are fixed and the clock is unused, so a listing has the same order on every run. The
// sizes are seeded numbers, not the lengths of the short content texts. The photo has no content,
// which is what sends readFile into its binary-file error.
MockOneDriveBackend::MockOneDriveBackend(Clock &) {
    const auto day = [](int month, int d) { return QDateTime(QDate(2026, month, d), QTime(0, 0)); };
    m_files = {
        {QStringLiteral("od_report"), QStringLiteral("Q4 Report.docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"), 245760, day(4, 10),
         QStringLiteral("# Q4 Report\n\nExecutive summary: on track for launch.")},
        {QStringLiteral("od_budget"), QStringLiteral("Budget FY26.xlsx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), 102400, day(3, 20),
         QStringLiteral("Q1: $45k | Q2: $52k | Q3: $48k | Q4: $61k")},
        {QStringLiteral("od_deck"), QStringLiteral("Launch Deck.pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"), 3145728,
         day(4, 11), QStringLiteral("Slide 1: Vision\nSlide 2: Market\nSlide 3: Roadmap")},
        {QStringLiteral("od_photo"), QStringLiteral("team_photo.jpg"), QStringLiteral("image/jpeg"), 2097152, day(2, 15),
         std::nullopt},
    };
}

// The query is matched against the name alone, ignoring case: "q1" finds nothing, although the
// budget's content contains "Q1". A null or empty query keeps every file. Filtering and sorting
// come before the cut, so a limit of 2 without a query gives od_deck (April 11) and od_report
// (April 10).
QCoro::Task<OneDriveResult<QList<OneDriveFile>>> MockOneDriveBackend::listFiles(int limit, std::optional<QString> query) {
    QList<OneDriveFile> out;
    for (const auto &f : m_files)
        if (!query || query->isEmpty() || f.name.toLower().contains(query->toLower())) out << f;
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.lastModifiedDateTime > b.lastModifiedDateTime; });
    // The clamp matters: QList::mid takes a length of -1 as "up to the end", so a negative limit
    // would return the whole list instead of nothing.
    co_return OneDriveResult<QList<OneDriveFile>>::ok(out.mid(0, std::max(0, limit)));
}

QCoro::Task<OneDriveResult<OneDriveFile>> MockOneDriveBackend::readFile(QString id) {
    for (const auto &f : m_files) {
        if (f.id != id) continue;
        if (!f.content)
            co_return OneDriveResult<OneDriveFile>::err(QStringLiteral("Binary file \"%1\" cannot be read as text.").arg(f.name));
        co_return OneDriveResult<OneDriveFile>::ok(f);
    }
    co_return OneDriveResult<OneDriveFile>::err(QStringLiteral("No file \"%1\".").arg(id));
}

RealOneDriveBackend::RealOneDriveBackend(GraphTokenSource tokens, GraphSettings settings)
    : MsGraphBase(std::move(tokens), std::move(settings), driveLog) {}

QCoro::Task<OneDriveResult<QList<OneDriveFile>>> RealOneDriveBackend::listFiles(int limit, std::optional<QString> query) {
    using R = OneDriveResult<QList<OneDriveFile>>;
    // The lookup stands outside the try block, here and in the other Graph operations. An
    // exception from the token source therefore reaches the caller as it is, without the API error
    // prefix; a token that is merely absent becomes an ordinary error result.
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QString path =
            query && !query->isEmpty()
                ? QStringLiteral("/me/drive/root/search(q='%1')?top=%2").arg(graphStringLiteral(*query)).arg(limit)
                : QStringLiteral("/me/drive/root/children?") +
                      graphQuery({{QStringLiteral("$top"), QString::number(limit)},
                                  {QStringLiteral("$orderby"), QStringLiteral("lastModifiedDateTime desc")}});
        const QJsonObject body = co_await getObject(path, t);
        QList<OneDriveFile> out;
        for (const QJsonValue &v : body.value(u"value").toArray()) out << fileFromGraph(v.toObject());
        co_return R::ok(out);
    } catch (...) {
        // logFailure and current_exception() both depend on the exception being handled, so they
        // have to run inside the catch block.
        logFailure(QStringLiteral("listFiles"));
        co_return R::err(kDriveError + extractGraphError(std::current_exception()));
    }
}

// Needs two requests: the metadata decides whether the content is worth fetching, so images and
// videos are refused before any download starts. If either request fails, the whole call fails,
// and no half-filled file is returned.
QCoro::Task<OneDriveResult<OneDriveFile>> RealOneDriveBackend::readFile(QString id) {
    using R = OneDriveResult<OneDriveFile>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QString path = QStringLiteral("/me/drive/items/") + graphSegment(id);
        const QJsonObject meta = co_await getObject(path, t);
        // Unlike in fileFromGraph, a missing type stays an empty text here. It matches neither
        // prefix, so the download goes ahead.
        const QString type = meta.value(u"file").toObject().value(u"mimeType").toString();
        const QString name = graphText(meta, u"name");
        if (type.startsWith(QLatin1String("image/")) || type.startsWith(QLatin1String("video/")))
            co_return R::err(QStringLiteral("Binary file \"%1\" cannot be read as text.").arg(name));
        const QByteArray content = co_await download(path + QStringLiteral("/content"), t);
        OneDriveFile file{id, name, type, static_cast<qint64>(meta.value(u"size").toDouble(0)),
                          stampOf(meta, u"lastModifiedDateTime"), QString::fromUtf8(content)};
        co_return R::ok(file);
    } catch (...) {
        logFailure(QStringLiteral("readFile"));
        co_return R::err(kDriveError + extractGraphError(std::current_exception()));
    }
}

MockOneNoteBackend::MockOneNoteBackend(Clock &clock) : m_clock(clock) {
    const auto day = [](int month, int d) { return QDateTime(QDate(2026, month, d), QTime(0, 0)); };
    m_pages = {
        {QStringLiteral("on_meeting"), QStringLiteral("Meeting Notes \u2014 Apr 11"),
         QStringLiteral("## Daily standup\n- Sam: finishing the billing migration\n- Lena: reviewing the onboarding "
                        "flow\n- You: drafting the Q4 launch copy"),
         day(4, 11)},
        {QStringLiteral("on_ideas"), QStringLiteral("Product Ideas"),
         QStringLiteral("- Offline mode for the mobile app\n- Weekly digest email\n- Shared team templates"), day(4, 8)},
        {QStringLiteral("on_personal"), QStringLiteral("Personal Notes"),
         QStringLiteral("Remember: dentist Thu 3:30pm\nGrocery list: milk, eggs, bread"), day(4, 10)},
    };
}

// An empty query returns all pages in seed order, and matches keep that order too; nothing is
// sorted by date. Titles and contents are both searched without regard to case, so "q4" finds
// on_meeting through its text alone.
QCoro::Task<OneNoteResult<QList<OneNotePage>>> MockOneNoteBackend::search(QString query) {
    if (query.isEmpty()) co_return OneNoteResult<QList<OneNotePage>>::ok(m_pages);
    const QString q = query.toLower();
    QList<OneNotePage> out;
    for (const auto &p : m_pages)
        if (p.title.toLower().contains(q) || p.content.toLower().contains(q)) out << p;
    co_return OneNoteResult<QList<OneNotePage>>::ok(out);
}

QCoro::Task<OneNoteResult<OneNotePage>> MockOneNoteBackend::readPage(QString id) {
    for (const auto &p : m_pages)
        if (p.id == id) co_return OneNoteResult<OneNotePage>::ok(p);
    co_return OneNoteResult<OneNotePage>::err(QStringLiteral("No page \"%1\".").arg(id));
}

// Blank content is refused before the page is looked up, so it gives "Content required." even for
// an unknown id. The trimmed text goes on a new line: "A" with "  B " added becomes "A\nB".
QCoro::Task<OneNoteResult<OneNotePage>> MockOneNoteBackend::appendContent(QString content, QString pageId) {
    if (content.trimmed().isEmpty()) co_return OneNoteResult<OneNotePage>::err(QStringLiteral("Content required."));
    // The loop needs a reference, because assigning to a copy would leave m_pages unchanged and
    // later reads would miss the added text.
    for (auto &p : m_pages) {
        if (p.id != pageId) continue;
        p = p.copyWith(p.content + u'\n' + content.trimmed(), m_clock.now());
        co_return OneNoteResult<OneNotePage>::ok(p);
    }
    co_return OneNoteResult<OneNotePage>::err(QStringLiteral("No page \"%1\".").arg(pageId));
}

RealOneNoteBackend::RealOneNoteBackend(GraphTokenSource tokens, GraphSettings settings)
    : MsGraphBase(std::move(tokens), std::move(settings), noteLog) {}

// Asks for one batch of at most 25 pages, latest change first, and follows no next link. The pages
// come back with empty content; the text has to be fetched with readPage.
QCoro::Task<OneNoteResult<QList<OneNotePage>>> RealOneNoteBackend::search(QString query) {
    using R = OneNoteResult<QList<OneNotePage>>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        QString path = QStringLiteral("/me/onenote/pages?") +
                       graphQuery({{QStringLiteral("$top"), QStringLiteral("25")},
                                   {QStringLiteral("$orderby"), QStringLiteral("lastModifiedDateTime desc")}});
        // The filter is appended by hand because the literal is already percent-encoded. Passing
        // it through graphQuery would encode its percent signs a second time.
        if (!query.isEmpty())
            path += QStringLiteral("&$filter=contains(title,'%1')").arg(graphStringLiteral(query));
        const QJsonObject body = co_await getObject(path, t);
        QList<OneNotePage> out;
        for (const QJsonValue &v : body.value(u"value").toArray()) {
            const QJsonObject o = v.toObject();
            out << OneNotePage{graphText(o, u"id"), graphText(o, u"title"), QString(), stampOf(o, u"lastModifiedDateTime")};
        }
        co_return R::ok(out);
    } catch (...) {
        logFailure(QStringLiteral("search"));
        co_return R::err(kNoteError + extractGraphError(std::current_exception()));
    }
}

// The title and time come from the metadata, the text from a second request to "/content". The
// downloaded text is decoded as UTF-8 and otherwise unchanged, so any markup in it reaches the
// caller.
QCoro::Task<OneNoteResult<OneNotePage>> RealOneNoteBackend::readPage(QString id) {
    using R = OneNoteResult<OneNotePage>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QString path = QStringLiteral("/me/onenote/pages/") + graphSegment(id);
        const QJsonObject meta = co_await getObject(path, t);
        const QByteArray content = co_await download(path + QStringLiteral("/content"), t);
        co_return R::ok(OneNotePage{id, graphText(meta, u"title"), QString::fromUtf8(content),
                                    stampOf(meta, u"lastModifiedDateTime")});
    } catch (...) {
        logFailure(QStringLiteral("readPage"));
        co_return R::err(kNoteError + extractGraphError(std::current_exception()));
    }
}

QCoro::Task<OneNoteResult<OneNotePage>> RealOneNoteBackend::appendContent(QString content, QString pageId) {
    using R = OneNoteResult<OneNotePage>;
    const auto access = co_await token();
    if (!access) co_return R::err(kMsTokenMissing);
    try {
        const QString t = *access;
        const QJsonObject change{{QStringLiteral("target"), QStringLiteral("body")},
                                 {QStringLiteral("action"), QStringLiteral("append")},
                                 {QStringLiteral("content"), QStringLiteral("<p>") + content + QStringLiteral("</p>")}};
        // The Graph page update takes a list of changes, so even a single change has to be wrapped
        // in an array.
        const QJsonArray changes{change};
        co_await sendJsonList(QByteArrayLiteral("PATCH"),
                              QStringLiteral("/me/onenote/pages/") + graphSegment(pageId) + QStringLiteral("/content"), t,
                              changes);
        // sendJsonList does not read the answer, so this page is put together locally. The title
        // is a placeholder, the content is just the added piece and the time is this machine's. A
        // caller that needs the full page must call readPage afterwards.
        co_return R::ok(OneNotePage{pageId, QStringLiteral("(updated)"), content, QDateTime::currentDateTime()});
    } catch (...) {
        logFailure(QStringLiteral("appendContent"));
        co_return R::err(kNoteError + extractGraphError(std::current_exception()));
    }
}

// The function body names the provider it belongs to. No capture is needed for that, because a
// namespace-scope object has static storage duration.
const Provider<OneDriveBackend> onedriveBackendProvider{"onedriveBackend", perUser, [](Ref &ref) {
    return makeMicrosoftBackend<OneDriveBackend, RealOneDriveBackend, MockOneDriveBackend>(ref, onedriveBackendProvider);
}};

const Provider<OneNoteBackend> onenoteBackendProvider{"onenoteBackend", perUser, [](Ref &ref) {
    return makeMicrosoftBackend<OneNoteBackend, RealOneNoteBackend, MockOneNoteBackend>(ref, onenoteBackendProvider);
}};

} // namespace corvanell
