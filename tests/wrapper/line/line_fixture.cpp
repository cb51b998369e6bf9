// LineFixture: the orchestrator, its vendors and its configuration service for one test.
#include "line_fixture.h"

#include <cstdlib>

#include "qt_test_support.h"
#include "wrapper/shell/context_parameter.h"

// Sets up an orchestrator whose answer keys, clock and vendors are in the test's hands, and reads
// back what it did from the shared journal and the captured log. StartService launches the service
// and then sets the host in the global context, so a test calls it before a join that is to reach
// the service.
LineFixture::LineFixture() {
    EnsureCoreApplication();
    // libcurl honours proxy settings; the requests of these tests go to 127.0.0.1 and nowhere else.
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        unsetenv(name);
    }
    ContextParameter context;
    context.set_json_key_of_rcode(QStringLiteral("code"));
    context.set_json_key_of_data(QStringLiteral("data"));
    context.set_json_key_of_message(QStringLiteral("msg"));
    ContextParameter::Instance().Replace(context);
    m_line = std::make_unique<TandrelImpl>(kPurgeIntervalMs, [this] { return m_now; });
    QObject::connect(m_line.get(), &TandrelImpl::SigInited,
                     [this](bool inited) { m_initedFalse += inited ? 0 : 1; });
}

// Members are destroyed only after this body, so the orchestrator is reset by hand: it must be
// gone before the global context returns to its defaults.
LineFixture::~LineFixture() {
    m_line.reset();
    ContextParameter::Instance().Replace(ContextParameter());
}

// One arg() call fills every %1: for "rec-a" the manufacturer is "rec-a" and the object under
// "rec-a" has the appId "app-rec-a".
QString LineFixture::Answer(const QString& vendor) {
    return QStringLiteral(R"({"code":0,"msg":"ok","data":{"manufacturer":"%1","%1":{"appId":"app-%1"}}})")
        .arg(vendor);
}

void LineFixture::StartService(const QString& answer, const QStringList& options, const QString& path) {
    m_service = std::make_unique<LineConfigServiceProcess>(answer, options);
    // On failure the assertion returns from here, before the host is changed.
    ASSERT_TRUE(m_service->Started()) << "line_config_service.py did not start";
    ContextParameter::Instance().set_host(m_service->Url(path));
}

QStringList LineFixture::Calls(const QString& tag) const {
    QStringList calls;
    // With the colon in the prefix, "rec-a#1" does not also pick up the entries of "rec-a#10".
    const QString prefix = tag + QLatin1Char(':');
    for (const QString& entry : std::as_const(*m_journal)) {
        if (entry.startsWith(prefix)) {
            calls.append(entry.mid(prefix.size()));
        }
    }
    return calls;
}

RecordingLineAdapter* LineFixture::Adapter() const {
    return qobject_cast<RecordingLineAdapter*>(m_line->CurrentAdapter());
}

// Holds only what was journalled before JoinChannel returned; calls made later from the event loop
// are found through Calls.
QStringList LineFixture::Join(const QString& channel, bool use_vac, const QString& uname) {
    const int before = m_journal->size();
    m_line->JoinChannel(QStringLiteral("tok"), channel, uname, use_vac, QStringLiteral("42"));
    return m_journal->mid(before);
}

QStringList LineFixture::ConfigErrors() const {
    static const QString marker = QStringLiteral("QXINFO:TandrelImpl::OnGetLineConfigError msg: ");
    QStringList errors;
    for (const QString& line : m_log.Lines()) {
        if (line.startsWith(marker)) {
            errors.append(line.mid(marker.size()));
        }
    }
    return errors;
}
