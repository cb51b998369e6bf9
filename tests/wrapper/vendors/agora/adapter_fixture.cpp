// The Agora adapter tests' fixture.
#include "adapter_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTextStream>

#include "qt_wait.h"
#include "temp_dir.h"
#include "wrapper/shell/context_parameter.h"

void AgoraAdapterTest::SetUp() {
    for (const char* name : {"AGORA_STANDIN_CALL_LOG", "AGORA_STANDIN_SENT_WAV", "AGORA_STANDIN_CONTROL",
                             "AGORA_STANDIN_JOIN_DELAY_MS", "AGORA_STANDIN_UID", "AGORA_STANDIN_USERS",
                             "AGORA_STANDIN_AFTER_JOIN", "AGORA_STANDIN_MIC", "AGORA_STANDIN_RECORD_FORMAT",
                             "AGORA_STANDIN_FAIL"}) {
        // The environment belongs to the whole process, so a setting left by an earlier test would
        // otherwise carry over.
        unsetenv(name);
    }
    m_dir = tandrel::test::makeTempDir("agora-adapter");
    SetStandin("AGORA_STANDIN_CALL_LOG", Path("calls.log").toStdString());
    SetStandin("AGORA_STANDIN_CONTROL", Path("control").toStdString());
    SetStandin("AGORA_STANDIN_JOIN_DELAY_MS", "20");
    ContextParameter::Instance().Replace(ContextParameter());
    m_log = std::make_unique<ObsLogCapture>();
    MakeAdapter();
}

void AgoraAdapterTest::MakeAdapter() {
    // The recorder holds on to the adapter's raw pointer, so it goes before the assignment below
    // destroys the old adapter.
    m_recorder.reset();
    m_adapter = std::make_unique<AgoraWrapperImpl>();
    m_recorder = std::make_unique<SignalRecorder>(m_adapter.get());
}

void AgoraAdapterTest::TearDown() {
    m_adapter.reset();
    m_recorder.reset();
    // Runs what the adapter left queued while the log capture still exists.
    QCoreApplication::processEvents();
    m_log.reset();
    std::filesystem::remove_all(m_dir);
}

void AgoraAdapterTest::SetStandin(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

void AgoraAdapterTest::Configure(const QString& appId) {
    QVariantMap agora;
    if (!appId.isEmpty()) {
        agora["appId"] = appId;
    }
    m_adapter->SetLineConfig({{"manufacturer", "agora"}, {"agora", agora}});
}

QString AgoraAdapterTest::Path(const QString& name) const {
    return QString::fromStdString((m_dir / name.toStdString()).string());
}

std::vector<QStringList> AgoraAdapterTest::Calls(bool withStandinEntries) const {
    std::vector<QStringList> calls;
    QFile file(Path("calls.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return calls;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            QStringList fields = QString::fromUtf8(line).split('\t');
            // A non-empty line always splits into at least one field, so there is one to remove.
            fields.removeFirst();
            const QString& name = fields.value(0);
            if (withStandinEntries ||
                (!name.startsWith("on") && name != "audioStats" && !name.startsWith("controlChannel"))) {
                calls.push_back(fields);
            }
        }
    }
    return calls;
}

std::vector<QStringList> AgoraAdapterTest::CallsNamed(const QString& name) const {
    std::vector<QStringList> found;
    for (const auto& call : Calls(true)) {
        if (call.value(0) == name) {
            found.push_back(call);
        }
    }
    return found;
}

void AgoraAdapterTest::Control(const std::string& command) {
    const std::string path = Path("control").toStdString();
    int fd = -1;
    ASSERT_TRUE(WaitUntil([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    std::string line = command + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
}

bool AgoraAdapterTest::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return tandrel::test::runEventsUntil(done, limit);
}

bool AgoraAdapterTest::WaitForSignal(const QString& name, size_t count) {
    return WaitUntil([&] { return m_recorder->Named(name).size() >= count; });
}

void AgoraAdapterTest::InitAndJoin(const QString& token, const QString& uid) {
    Configure("standin-app");
    m_adapter->Init();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(m_recorder->Named("SigInited").back().args[0].toBool(), true);
    m_adapter->JoinChannel(token, "room-1", "host", uid);
    ASSERT_TRUE(WaitForSignal("SigJoinedChannel"));
}

QString Fingerprint(const QString& token) {
    // 16 hex digits are the first 8 bytes of the hash.
    return "sha256:" +
           QString::fromLatin1(
               QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}
