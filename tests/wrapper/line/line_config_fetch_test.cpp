// The line-configuration fetch against the stand-in service: what is sent (headers, attempts,
// redirects) and how each kind of answer ends (an adapter, or the error message).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "line_fixture.h"
#include "named_case.h"
#include "wrapper/shell/context_parameter.h"

namespace {

using ::PrintTo;  // found by argument-dependent lookup for the rows below

using Header = QPair<QString, QString>;

// One constant serves the context, the expected headers and the search of the log, so that
// TokenLogged looks for exactly what was sent.
const QString kToken = QStringLiteral("s3cret-t0ken");

class LineConfigFetchTest : public LineFixture {
protected:
    // Every context value the request sends, each different.
    static void FillContext() {
        // The context is one shared instance that the fetch reads, so this has to run before Join.
        // Tests that spoil or clear a value do so after this call, or it would be overwritten.
        ContextParameter& c = ContextParameter::Instance();
        c.set_token_name(QStringLiteral("qxtoken"));
        c.set_token_value(kToken);
        c.set_qx_uuid(QStringLiteral("uuid-1"));
        c.set_local_host_name(QStringLiteral("studio-pc"));
        c.set_mac_address(QStringLiteral("00:11:22:33:44:55"));
        c.set_platform_name(QStringLiteral("linux"));
        c.set_version(QStringLiteral("5.2.0"));
        c.set_version_number(QStringLiteral("520"));
        c.set_qx_appid(QStringLiteral("app-7"));
        c.set_qx_sub_appid(QStringLiteral("sub-3"));
        c.set_accept_language(QStringLiteral("zh-CN"));
        c.set_nj_id(QStringLiteral("nj-99"));
    }

    // The order counts, as the lists are compared element by element. The first name, qxtoken, is
    // itself a context value (token_name), while the other names are fixed. njid stands last so
    // that a test can drop it with removeLast, and the channel header is left to the caller
    // because it depends on the Join.
    static QList<Header> ExpectedHeaders() {
        return {{QStringLiteral("qxtoken"), kToken},
                {QStringLiteral("qxuuid"), QStringLiteral("uuid-1")},
                {QStringLiteral("qxlocalhostname"), QStringLiteral("studio-pc")},
                {QStringLiteral("qxmac"), QStringLiteral("00:11:22:33:44:55")},
                {QStringLiteral("qxplatform"), QStringLiteral("linux")},
                {QStringLiteral("qxversion"), QStringLiteral("5.2.0")},
                {QStringLiteral("qxversionnum"), QStringLiteral("520")},
                {QStringLiteral("qxappid"), QStringLiteral("app-7")},
                {QStringLiteral("qxsubappid"), QStringLiteral("sub-3")},
                {QStringLiteral("qxacceptlanguage"), QStringLiteral("zh-CN")},
                {QStringLiteral("njid"), QStringLiteral("nj-99")}};
    }

    // The headers of request `index` that came from the context (curl's own ones removed).
    QList<Header> SentHeaders(int index = 0) const {
        QList<Header> headers;
        const QJsonArray requests = m_service->Requests();
        // A request that never came gives the same empty list as one without studio headers, so a
        // test that expects an empty list must check the number of requests first.
        if (index >= requests.size()) {
            return headers;
        }
        // Each header is a [name, value] pair in an array, which keeps the order and any repeats;
        // an object would lose both.
        for (const QJsonValue& pair : requests[index].toObject().value(QStringLiteral("headers")).toArray()) {
            const QString name = pair.toArray().at(0).toString();
            // Only these three names are filtered. Any other header that turns up, such as one
            // smuggled in by a line break, stays in the list and makes the comparison fail.
            if (name != QLatin1String("Host") && name != QLatin1String("User-Agent") &&
                name != QLatin1String("Accept")) {
                headers.append({name, pair.toArray().at(1).toString()});
            }
        }
        return headers;
    }

    // The token is searched for as a part of any line, so a message that quotes it among other
    // text counts too.
    bool TokenLogged() const { return m_log.Lines().join(QLatin1Char('\n')).contains(kToken); }
};

TEST_F(LineConfigFetchTest, SendsTheContextHeadersInOrderWithTheChannelLast) {
    StartService(Answer(QStringLiteral("rec-a")));
    FillContext();

    Join(QStringLiteral("room-7"));

    // The full list is compared, so this one check covers names, values, order and the absence of
    // extra headers.
    QList<Header> expected = ExpectedHeaders();
    expected.append({QStringLiteral("qxchannelId"), QStringLiteral("room-7")});
    EXPECT_EQ(SentHeaders(), expected);
    // Fatal, since the next line indexes the first request.
    ASSERT_EQ(RequestCount(), 1);
    EXPECT_EQ(m_service->Requests()[0].toObject().value(QStringLiteral("path")).toString(),
              QStringLiteral("/config"));
    EXPECT_NE(Adapter(), nullptr);
    EXPECT_TRUE(m_log.Contains(QStringLiteral("QXINFO:TandrelImpl::GetLineConfig")));
    EXPECT_TRUE(m_log.Contains(QStringLiteral("QXINFO:TandrelImpl::OnGetLineConfigSuccess")));
    EXPECT_FALSE(TokenLogged());
}

// Of the 11 context headers 10 are left: njid goes because its value is empty, and with an empty
// channel id nothing is appended. Neither may be sent as a header with an empty value.
TEST_F(LineConfigFetchTest, NoChannelIdNoChannelHeaderAndEmptyValuesAreNotSent) {
    StartService(Answer(QStringLiteral("rec-a")));
    FillContext();
    ContextParameter::Instance().set_nj_id(QString());

    Join(QString());

    QList<Header> expected = ExpectedHeaders();
    expected.removeLast();  // njid, now empty
    EXPECT_EQ(SentHeaders(), expected);
}

struct BrokenHeaderCase {
    const char* name;
    // Runs after FillContext, so a row damages one field and leaves the rest as the other headers
    // need them.
    std::function<void(ContextParameter&)> spoil;
    // The header's name as ExpectedHeaders has it, also in rows where the token name itself is
    // what gets spoiled.
    QString missing;  // the header that must be left out
};

class LineConfigBrokenHeaderTest : public LineConfigFetchTest,
                                   public ::testing::WithParamInterface<BrokenHeaderCase> {};

TEST_P(LineConfigBrokenHeaderTest, HeaderWithALineBreakIsLeftOut) {
    StartService(Answer(QStringLiteral("rec-a")));
    FillContext();
    GetParam().spoil(ContextParameter::Instance());

    Join(QStringLiteral("room-7"));

    QList<Header> expected = ExpectedHeaders();
    expected.append({QStringLiteral("qxchannelId"), QStringLiteral("room-7")});
    // Only the spoiled header is taken out of the expectation. The rest must still arrive in
    // order, and an "X-Injected" header would show as an extra element.
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [](const Header& h) { return h.first == GetParam().missing; }),
                   expected.end());
    EXPECT_EQ(SentHeaders(), expected);
    // One warning for the one bad header. The fetch itself goes on and ends with an adapter, so a
    // bad value costs its header and not the configuration.
    EXPECT_EQ(m_log.Count(QStringLiteral("QXWARN:")), 1);
    // Matters most for the row that spoils the token's value: the warning about it must not quote
    // the value.
    EXPECT_FALSE(TokenLogged());
    EXPECT_NE(Adapter(), nullptr);
}

// CR and LF are tried alone as well as together, since either one can end a header line. Both the
// value and the configurable token name are covered, and the last rows go beyond line breaks: an
// empty name, a NUL, and characters a header name can't hold.
INSTANTIATE_TEST_SUITE_P(
    Headers, LineConfigBrokenHeaderTest,
    ::testing::Values(
        BrokenHeaderCase{"value_crlf",
                         [](ContextParameter& c) { c.set_qx_uuid(QStringLiteral("uuid\r\nX-Injected: 1")); },
                         QStringLiteral("qxuuid")},
        BrokenHeaderCase{"value_lf",
                         [](ContextParameter& c) { c.set_version(QStringLiteral("5\nX-Injected: 1")); },
                         QStringLiteral("qxversion")},
        BrokenHeaderCase{
            "token_value_cr",
            [](ContextParameter& c) { c.set_token_value(kToken + QStringLiteral("\rX-Injected: 1")); },
            QStringLiteral("qxtoken")},
        BrokenHeaderCase{
            "token_name_lf",
            [](ContextParameter& c) { c.set_token_name(QStringLiteral("X-Injected: 1\nqxtoken")); },
            QStringLiteral("qxtoken")},
        BrokenHeaderCase{"token_name_empty", [](ContextParameter& c) { c.set_token_name(QString()); },
                         QStringLiteral("qxtoken")},
        // libcurl takes C strings: a NUL would cut the line short without a word.
        BrokenHeaderCase{"value_nul",
                         [](ContextParameter& c) {
                             // Six characters with the NUL in fifth place; read as a C string it
                             // would be the four of "uuid" and pass for a good value.
                             c.set_qx_uuid(QStringLiteral("uuid") + QChar(0) + QStringLiteral("x"));
                         },
                         QStringLiteral("qxuuid")},
        // A name that is no token would send another header than the one named.
        BrokenHeaderCase{"token_name_with_colon",
                         [](ContextParameter& c) { c.set_token_name(QStringLiteral("qxtoken:x")); },
                         QStringLiteral("qxtoken")},
        BrokenHeaderCase{"token_name_with_space",
                         [](ContextParameter& c) { c.set_token_name(QStringLiteral("qx token")); },
                         QStringLiteral("qxtoken")}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    QStringList options;
    // The whole message, compared for equality. perform_code is curl's result and retcode is the
    // HTTP status, 0 when no status line came.
    QString error;
    // Requests the service must have seen: 1 when it answered with a status, 3 when the transfer
    // itself failed.
    int requests;
};

class LineConfigFailureTest : public LineConfigFetchTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LineConfigFailureTest, TransportAndStatusFailures) {
    StartService(Answer(QStringLiteral("rec-a")), GetParam().options);

    Join(QStringLiteral("room-1"));

    // A list with one element: however many attempts were made, the error is reported once, after
    // the last.
    EXPECT_EQ(ConfigErrors(), QStringList{GetParam().error});
    EXPECT_EQ(RequestCount(), GetParam().requests);
    // Each failed transfer logs a warning, the third one included. A bad status logs none, because
    // the attempt did bring an answer.
    EXPECT_EQ(m_log.Count(QStringLiteral("QXWARN:TandrelImpl::GetLineConfig attempt")),
              GetParam().requests == 3 ? 3 : 0);
    EXPECT_EQ(m_line->CurrentAdapter(), nullptr);
    EXPECT_EQ(m_initedFalse, 1);
}

// The two status rows end with perform_code 0, so the transfer worked and there is no reason to
// ask again. 52 is curl's code for an empty reply and 18 for a body shorter than announced. The
// cut body has retcode 200 since its status line had already arrived, yet it is retried: the
// transfer result decides, not the status.
INSTANTIATE_TEST_SUITE_P(
    Failures, LineConfigFailureTest,
    ::testing::Values(FailureCase{"status_404",
                                  {QStringLiteral("--status"), QStringLiteral("404")},
                                  QStringLiteral("curl perform error, perform_code: 0, retcode: 404"),
                                  1},
                      FailureCase{"status_503",
                                  {QStringLiteral("--status"), QStringLiteral("503")},
                                  QStringLiteral("curl perform error, perform_code: 0, retcode: 503"),
                                  1},
                      FailureCase{"closed_without_answer",
                                  {QStringLiteral("--mode"), QStringLiteral("close")},
                                  QStringLiteral("curl perform error, perform_code: 52, retcode: 0"),
                                  3},
                      FailureCase{"body_cut_short",
                                  {QStringLiteral("--mode"), QStringLiteral("truncate")},
                                  QStringLiteral("curl perform error, perform_code: 18, retcode: 200"),
                                  3}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoServerCase {
    const char* name;
    // A function and not a string, because the rows are built before any test runs: the unused
    // port is picked only when its own test needs it, which leaves less time for something else to
    // take it.
    std::function<QString()> host;
    QString error;
};

class LineConfigNoServerTest : public LineConfigFetchTest,
                               public ::testing::WithParamInterface<NoServerCase> {};

TEST_P(LineConfigNoServerTest, TriedThreeTimes) {
    // No service is started here, so the attempts can only be counted by their warnings in the
    // log.
    ContextParameter::Instance().set_host(GetParam().host());

    Join(QStringLiteral("room-1"));

    EXPECT_EQ(ConfigErrors(), QStringList{GetParam().error});
    EXPECT_EQ(m_log.Count(QStringLiteral("QXWARN:TandrelImpl::GetLineConfig attempt")), 3);
    EXPECT_EQ(m_initedFalse, 1);
}

// 7 is curl's code for a failed connection, 3 for a malformed URL and 1 for an unsupported
// protocol. The last two can't get better by trying again but go through the same three attempts.
// The file URL must be refused as a protocol, even though libcurl itself can be built to read
// local files.
INSTANTIATE_TEST_SUITE_P(
    NoServer, LineConfigNoServerTest,
    ::testing::Values(
        NoServerCase{"connection_refused",
                     [] { return QStringLiteral("http://127.0.0.1:%1/config").arg(UnusedLocalPort()); },
                     QStringLiteral("curl perform error, perform_code: 7, retcode: 0")},
        NoServerCase{"empty_host", [] { return QString(); },
                     QStringLiteral("curl perform error, perform_code: 3, retcode: 0")},
        NoServerCase{"not_a_web_protocol", [] { return QStringLiteral("file:///etc/hostname"); },
                     QStringLiteral("curl perform error, perform_code: 1, retcode: 0")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineConfigFetchTest, RedirectIsFollowedWithTheHeaders) {
    StartService(Answer(QStringLiteral("rec-a")), {}, QStringLiteral("/redirect/config"));
    FillContext();

    Join(QStringLiteral("room-1"));

    // Two requests but one attempt: following a redirect does not use up a retry.
    ASSERT_EQ(RequestCount(), 2);
    EXPECT_EQ(m_service->Requests()[0].toObject().value(QStringLiteral("path")).toString(),
              QStringLiteral("/redirect/config"));
    EXPECT_EQ(m_service->Requests()[1].toObject().value(QStringLiteral("path")).toString(),
              QStringLiteral("/config"));
    // The first header stands for the set here. The target is on the same host as the first
    // request, so the studio's headers may go along.
    EXPECT_EQ(SentHeaders(1).first(), (Header{QStringLiteral("qxtoken"), kToken}));
    ASSERT_NE(Adapter(), nullptr);
    EXPECT_TRUE(ConfigErrors().isEmpty());
}

TEST_F(LineConfigFetchTest, RedirectToAnotherHostLeavesTheStudioHeadersOff) {
    // The same service under another host name: the headers were meant for 127.0.0.1 only.
    StartService(Answer(QStringLiteral("rec-a")),
                 {QStringLiteral("--queue"),
                  QStringLiteral(R"([{"mode":"redirect","location":"http://localhost:{port}/config"}])")});
    FillContext();

    Join(QStringLiteral("room-1"));

    // Has to hold before the empty list below means anything, since SentHeaders also returns an
    // empty list for a request that was not made.
    ASSERT_EQ(RequestCount(), 2);
    QList<Header> expected = ExpectedHeaders();
    expected.append({QStringLiteral("qxchannelId"), QStringLiteral("room-1")});
    // The first request, to the configured host, still carries everything; only the one to the
    // other host name goes bare.
    EXPECT_EQ(SentHeaders(0), expected);
    EXPECT_EQ(SentHeaders(1), QList<Header>{});
    EXPECT_TRUE(m_log.Contains(QStringLiteral(
        "QXWARN:TandrelImpl::GetLineConfig redirect to localhost: the studio's headers left off")))
        << m_log.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(TokenLogged());
    // Losing the headers does not end the fetch: the answer from the second host is accepted.
    ASSERT_NE(Adapter(), nullptr);
    EXPECT_TRUE(ConfigErrors().isEmpty());
}

struct BoundCase {
    const char* name;
    QStringList options;
    QString path;
    QString error;  // empty: accepted
    // Counts redirects followed as well as the first request, so five redirects and the final
    // answer make 6.
    int requests;
    QString warning;  // a QXWARN line the fetch logs, when there is one
};

class LineConfigBoundTest : public LineConfigFetchTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(LineConfigBoundTest, BodyAndRedirectsAreBounded) {
    StartService(Answer(QStringLiteral("rec-a")), GetParam().options, GetParam().path);

    Join(QStringLiteral("room-1"));

    if (GetParam().error.isEmpty()) {
        // The errors are printed on failure, because a null adapter alone would not tell which
        // bound was hit.
        EXPECT_TRUE(ConfigErrors().isEmpty()) << ConfigErrors().join(QLatin1Char('|')).toStdString();
        EXPECT_NE(Adapter(), nullptr);
    } else {
        EXPECT_EQ(ConfigErrors(), QStringList{GetParam().error});
        EXPECT_EQ(m_line->CurrentAdapter(), nullptr);
    }
    // An answer over a bound is an answer: no further attempt.
    EXPECT_EQ(RequestCount(), GetParam().requests);
    // Rows without a warning text leave the log unchecked.
    if (!GetParam().warning.isEmpty()) {
        EXPECT_EQ(m_log.Count(GetParam().warning), 1) << m_log.Lines().join(QLatin1Char('\n')).toStdString();
    }
}

// 1048576 is 1024 * 1024. The bound is part of the text, so changing it in the fetch means
// changing this line and the two sizes around it in the rows below.
const QString kTooLong = QStringLiteral("QXWARN:TandrelImpl::GetLineConfig answer longer than 1048576 bytes");
const QString kTooManyRedirects = QStringLiteral("QXWARN:TandrelImpl::GetLineConfig more than 5 redirects");

// Redirects(2) is "/redirect/redirect/config". Each step is expected to take one "/redirect" off,
// until "/config" gives the answer.
QString Redirects(int count) {
    return QStringLiteral("/redirect").repeated(count) + QStringLiteral("/config");
}

// The rows sit on both sides of each bound: 1048576 bytes pass and 1048577 fail, five redirects
// pass and six fail. Code 23 is curl's write error, the result when the receiving side won't take
// more data, and 47 its code for too many redirects. With six redirects the sixth redirect answer
// arrives but is not followed, so there are again 6 requests, and retcode is that answer's 302.
// The row with a redirect before the endless body shows that the size bound holds for the target
// too.
INSTANTIATE_TEST_SUITE_P(
    Bounds, LineConfigBoundTest,
    ::testing::Values(
        BoundCase{"body_of_exactly_one_mebibyte",
                  {QStringLiteral("--queue"), QStringLiteral(R"([{"mode":"stream","size":1048576}])")},
                  QStringLiteral("/config"),
                  {},
                  1,
                  {}},
        BoundCase{"body_one_byte_longer",
                  {QStringLiteral("--queue"), QStringLiteral(R"([{"mode":"stream","size":1048577}])")},
                  QStringLiteral("/config"),
                  QStringLiteral("curl perform error, perform_code: 23, retcode: 200"),
                  1,
                  kTooLong},
        BoundCase{"body_without_end",
                  {QStringLiteral("--mode"), QStringLiteral("stream")},
                  QStringLiteral("/config"),
                  QStringLiteral("curl perform error, perform_code: 23, retcode: 200"),
                  1,
                  kTooLong},
        BoundCase{"redirect_target_body_without_end",
                  {QStringLiteral("--queue"), QStringLiteral(R"([{"mode":"redirect"},{"mode":"stream"}])")},
                  QStringLiteral("/config"),
                  QStringLiteral("curl perform error, perform_code: 23, retcode: 200"),
                  2,
                  kTooLong},
        BoundCase{"five_redirects", {}, Redirects(5), {}, 6, {}},
        BoundCase{"six_redirects",
                  {},
                  Redirects(6),
                  QStringLiteral("curl perform error, perform_code: 47, retcode: 302"),
                  6,
                  kTooManyRedirects},
        BoundCase{"redirect_loop",
                  {QStringLiteral("--mode"), QStringLiteral("redirect")},
                  QStringLiteral("/config"),
                  QStringLiteral("curl perform error, perform_code: 47, retcode: 302"),
                  6,
                  kTooManyRedirects}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the first answer is queued as cut short; the next request gets the normal one. Had the
// buffer kept the first part, the second body would be appended to it and the result would not
// parse as JSON.
TEST_F(LineConfigFetchTest, AttemptAfterACutBodyStartsWithAnEmptyBuffer) {
    StartService(Answer(QStringLiteral("rec-a")),
                 {QStringLiteral("--queue"), QStringLiteral(R"([{"mode":"truncate"}])")});

    Join(QStringLiteral("room-1"));

    EXPECT_EQ(RequestCount(), 2);
    // Attempts are numbered from 1, and only the first may have failed.
    EXPECT_EQ(
        m_log.Count(QStringLiteral("QXWARN:TandrelImpl::GetLineConfig attempt 1 failed, perform_code: 18")),
        1);
    EXPECT_TRUE(ConfigErrors().isEmpty());
    ASSERT_NE(Adapter(), nullptr);
    EXPECT_EQ(Adapter()->Tag(), QStringLiteral("rec-a#1"));
}

struct AnswerCase {
    const char* name;
    QString body;
    // Tested with isNull, not isEmpty. A row's {} is a null string and means accepted, while an
    // empty literal is not null and means an error whose text is empty, as when the answer carries
    // no message.
    QString error;     // empty: accepted, an adapter of "rec-a" exists
    // Checked only when it is not empty, so a row with {} here makes no statement about the log.
    QString errorLog;  // the QXERR line, when there is one
};

class LineConfigAnswerTest : public LineConfigFetchTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(LineConfigAnswerTest, AnswerIsReadWithTheContextKeyNames) {
    // Key names unlike the fixture's, so the context's names are the ones that count.
    ContextParameter& c = ContextParameter::Instance();
    // These have to be in place before Join, where the answer is read. An answer using the
    // fixture's own key names would find no code under them.
    c.set_json_key_of_rcode(QStringLiteral("rc"));
    c.set_json_key_of_data(QStringLiteral("payload"));
    c.set_json_key_of_message(QStringLiteral("why"));
    StartService(GetParam().body);

    Join(QStringLiteral("room-1"));

    if (GetParam().error.isNull()) {
        EXPECT_TRUE(ConfigErrors().isEmpty()) << ConfigErrors().join(QLatin1Char('|')).toStdString();
        ASSERT_NE(Adapter(), nullptr);
        // Reading a value through the adapter shows that the data object reached it, and not
        // merely that an adapter was made.
        EXPECT_EQ(Adapter()->GetLineParameter(QStringLiteral("appId")).toString(), QStringLiteral("A"));
        EXPECT_EQ(m_initedFalse, 0);
    } else {
        EXPECT_EQ(ConfigErrors(), QStringList{GetParam().error});
        EXPECT_EQ(m_line->CurrentAdapter(), nullptr);
        EXPECT_EQ(m_initedFalse, 1);
    }
    if (!GetParam().errorLog.isEmpty()) {
        EXPECT_TRUE(m_log.Contains(GetParam().errorLog))
            << m_log.Lines().join(QLatin1Char('\n')).toStdString();
    }
    // Each answer in the rows is final, also one that can't be parsed or used: only failed
    // transfers are tried again.
    EXPECT_EQ(RequestCount(), 1);
}

// An answer is accepted when its code is a whole 0, as a number, a string or 0.0, and its data can
// be used. Narrowed to 32 bits, 4294967296 would become 0 and pass for success, and 0.4 would do
// so by truncation; both are refused, and the log line then shows code 0 because there is no code
// to show. Null or missing data is refused with the service's message even though the code is 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, LineConfigAnswerTest,
    ::testing::Values(
        AnswerCase{
            "code_number", R"({"rc":0,"payload":{"manufacturer":"rec-a","rec-a":{"appId":"A"}}})", {}, {}},
        AnswerCase{
            "code_string", R"({"rc":"0","payload":{"manufacturer":"rec-a","rec-a":{"appId":"A"}}})", {}, {}},
        AnswerCase{
            "data_null", R"({"rc":0,"why":"no line for you","payload":null})",
            QStringLiteral("no line for you"),
            QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:0 error:no line for you")},
        AnswerCase{"data_missing", R"({"rc":0,"why":"gone"})", QStringLiteral("gone"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:0 error:gone")},
        AnswerCase{"code_not_zero", R"({"rc":17,"why":"denied","payload":{"manufacturer":"rec-a"}})",
                   QStringLiteral("denied"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:17 error:denied")},
        AnswerCase{"code_not_numeric", R"({"rc":"zero","payload":{"manufacturer":"rec-a"}})",
                   QStringLiteral(""),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:0 error:")},
        AnswerCase{"code_missing", R"({"payload":{"manufacturer":"rec-a"}})", QStringLiteral(""), {}},
        AnswerCase{"code_zero_written_as_decimal",
                   R"({"rc":0.0,"payload":{"manufacturer":"rec-a","rec-a":{"appId":"A"}}})",
                   {},
                   {}},
        AnswerCase{
            "code_int_max", R"({"rc":2147483647,"why":"refused","payload":{"manufacturer":"rec-a"}})",
            QStringLiteral("refused"),
            QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:2147483647 error:refused")},
        // Numbers that are no 32-bit whole number are no code at all, never a narrowed 0.
        AnswerCase{"code_two_to_the_32",
                   R"({"rc":4294967296,"why":"refused","payload":{"manufacturer":"rec-a"}})",
                   QStringLiteral("refused"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:0 error:refused")},
        AnswerCase{"code_1e20", R"({"rc":1e20,"why":"refused","payload":{"manufacturer":"rec-a"}})",
                   QStringLiteral("refused"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:0 error:refused")},
        AnswerCase{"code_6e31", R"({"rc":6e31,"why":"refused","payload":{"manufacturer":"rec-a"}})",
                   QStringLiteral("refused"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:0 error:refused")},
        AnswerCase{"code_below_int_min",
                   R"({"rc":-2147483649,"why":"refused","payload":{"manufacturer":"rec-a"}})",
                   QStringLiteral("refused"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:0 error:refused")},
        AnswerCase{"code_fraction", R"({"rc":0.4,"why":"refused","payload":{"manufacturer":"rec-a"}})",
                   QStringLiteral("refused"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:0 error:refused")},
        AnswerCase{"code_string_out_of_range",
                   R"({"rc":"4294967296","why":"refused","payload":{"manufacturer":"rec-a"}})",
                   QStringLiteral("refused"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig server return code:0 error:refused")},
        AnswerCase{"not_json", "this is not json", QStringLiteral("json parse error"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig parse json error ")},
        AnswerCase{"json_array", "[1,2,3]", QStringLiteral("json parse error"),
                   QStringLiteral("QXERR:Tandrel::ParseJsonLineConfig parse json error 0")},
        AnswerCase{
            "data_not_object", R"({"rc":0,"payload":5})", QStringLiteral("lineManufacturerImpl nullptr"), {}},
        AnswerCase{"vendor_unknown",
                   R"({"rc":0,"payload":{"manufacturer":"Rec-A"}})",
                   QStringLiteral("lineManufacturerImpl nullptr"),
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows above give the service a body that is wrong; here the service is set up with a good one
// and its garbage mode spoils it. This also runs with the fixture's own key names.
TEST_F(LineConfigFetchTest, BodyThatIsNotJsonFromTheService) {
    StartService(Answer(QStringLiteral("rec-a")), {QStringLiteral("--mode"), QStringLiteral("garbage")});
    Join(QStringLiteral("room-1"));
    EXPECT_EQ(ConfigErrors(), QStringList{QStringLiteral("json parse error")});
    EXPECT_EQ(m_line->CurrentAdapter(), nullptr);
}

}  // namespace
