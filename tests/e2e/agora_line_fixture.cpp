// The end-to-end fixture of the Agora line.
#include "agora_line_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <cstring>

QString TokenFingerprint(const QString& token) {
    return "sha256:" +
           QString::fromLatin1(
               QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

void AgoraLineTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    m_workDir = m_dir.path();
    QProcessEnvironment environment = LineEnvironment(m_workDir);
    environment.insert("AGORA_STANDIN_CONTROL", Path("control"));
    environment.insert("AGORA_STANDIN_SENT_WAV", Path("sent.wav"));
    AddLineEnvironment(environment);
    if (HasFatalFailure()) {
        return;
    }
    StartLine(environment, {{"manufacturer", "agora"}, {"agora", QJsonObject{{"appId", "e2e-app"}}}});
}

void AgoraLineTest::TearDown() {
    LineFixture::TearDown();
    if (HasFailure()) {
        m_dir.setAutoRemove(false);
        std::fprintf(stderr, "kept %s for a look\n", qPrintable(m_dir.path()));
    }
}

void AgoraLineTest::Control(const QString& command) {
    const QByteArray path = Path("control").toUtf8();
    int fd = -1;
    ASSERT_TRUE(PollUntil([&] { return (fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    const QByteArray line = command.toUtf8() + "\n";
    EXPECT_EQ(::write(fd, line.constData(), static_cast<size_t>(line.size())), line.size());
    ::close(fd);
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
