// The end-to-end fixture of the Agora line.
#include "agora_line_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

QString TokenFingerprint(const QString& token) {
    return "sha256:" +
           QString::fromLatin1(
               QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

double ToneAmplitude(const int16_t* samples, size_t count, int rate, double hz) {
    double re = 0;
    double im = 0;
    for (size_t i = 0; i < count; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(count);
}

bool AgoraLineTest::PollUntil(const std::function<bool()>& done, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void AgoraLineTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"AGORA_STANDIN_USERS", "AGORA_STANDIN_AFTER_JOIN", "AGORA_STANDIN_MIC",
                             "AGORA_STANDIN_RECORD_FORMAT", "AGORA_STANDIN_FAIL", "http_proxy", "HTTP_PROXY",
                             "all_proxy", "ALL_PROXY"}) {
        environment.remove(name);
    }
    environment.insert("NO_PROXY", "127.0.0.1,localhost");
    environment.insert("no_proxy", "127.0.0.1,localhost");
    environment.insert("AGORA_STANDIN_CALL_LOG", Path("calls.log"));
    environment.insert("AGORA_STANDIN_CONTROL", Path("control"));
    environment.insert("AGORA_STANDIN_SENT_WAV", Path("sent.wav"));
    environment.insert("AGORA_STANDIN_UID", QString::number(kStandinUid));
    environment.insert("TANDREL_WAVEIN_BACKEND", "file");
    environment.insert("TANDREL_WAVEIN_DEVICES", "Music=tone:1000");
    environment.insert("XDG_DATA_HOME", Path("data"));
    // The helper never makes its log folder itself.
    ASSERT_TRUE(QDir().mkpath(Path("data/quexon-studio/logs")));
    environment.insert("XDG_CONFIG_HOME", Path("config"));

    m_service = std::make_unique<LineServiceProcess>(m_dir.path());
    ASSERT_TRUE(m_service->Start({{"manufacturer", "agora"}, {"agora", QJsonObject{{"appId", "e2e-app"}}}}));
    m_studio = std::make_unique<StudioSession>(m_dir.path(), environment);
    ASSERT_TRUE(m_studio->Start(TANDREL32_PATH));
}

void AgoraLineTest::TearDown() {
    if (m_studio && !m_finished) {
        m_studio->Finish();
    }
    m_studio.reset();
    m_service.reset();
    if (HasFailure()) {
        m_dir.setAutoRemove(false);
        std::fprintf(stderr, "kept %s for a look\n", qPrintable(m_dir.path()));
    }
}

QJsonObject AgoraLineTest::Message(const QString& name, const QJsonObject& parameters) {
    return {{"protocol_name", name}, {"is_request", true}, {"parameters", parameters}};
}

void AgoraLineTest::SendContext() {
    m_studio->Send(Message("SEND_CONTEXT_PARAMETER", {{"host", m_service->Url()},
                                                      {"json_key_of_rcode", "code"},
                                                      {"json_key_of_data", "data"},
                                                      {"json_key_of_message", "msg"},
                                                      {"qx_uuid", "e2e-uuid"}}));
}

void AgoraLineTest::Join(const QString& token, const QString& channel, const QString& uid, bool useVac) {
    m_studio->Send(Message("JOIN_CHANNEL", {{"token", token},
                                            {"channel_id", channel},
                                            {"user_name", "host"},
                                            {"user_id", uid},
                                            {"is_use_vac", useVac}}));
}

void AgoraLineTest::Control(const QString& command) {
    const QByteArray path = Path("control").toUtf8();
    int fd = -1;
    ASSERT_TRUE(PollUntil([&] { return (fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    const QByteArray line = command.toUtf8() + "\n";
    EXPECT_EQ(::write(fd, line.constData(), static_cast<size_t>(line.size())), line.size());
    ::close(fd);
}

std::vector<QStringList> AgoraLineTest::CallLog() const {
    std::vector<QStringList> lines;
    QFile file(Path("calls.log"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                lines.push_back(QString::fromUtf8(line).split('\t'));
            }
        }
    }
    return lines;
}

QStringList AgoraLineTest::HelperLog() const {
    QStringList lines;
    QDirIterator files(Path("data"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.fileName().contains("/logs/") && file.open(QIODevice::ReadOnly)) {
            lines += QString::fromUtf8(file.readAll()).split('\n');
        }
    }
    return lines;
}

std::vector<int16_t> AgoraLineTest::SentAudio(int* channels) const {
    std::vector<int16_t> samples;
    QFile file(Path("sent.wav"));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray all = file.readAll();
        if (channels != nullptr) {
            *channels = all.size() >= 44 ? static_cast<unsigned char>(all[22]) : 0;
        }
        const QByteArray bytes = all.mid(44);
        samples.resize(static_cast<size_t>(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    }
    return samples;
}
