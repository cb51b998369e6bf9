// Fixture of the end-to-end tests of the in-house line: inside the private network namespace the case
// was started in (tools/netns/run_in_netns.py), the gateway front with its own Janus, tools/services'
// dispatch service naming that front, and, where a test asks, an RTMP server and aiortc guests (the
// integration tests' RoomHarness); tools/services' line configuration naming "qxrtc"; tools/studio
// launching the real tandrel32, whose microphone is a WAV file of a 660 Hz tone and whose speaker
// writes a WAV file (the SDK's file audio device). Readers give back what the front saw, what the SDK
// logged and what was recorded.
//
// Used from the test's thread only.
#pragma once

#include <json/value.h>

#include <QJsonObject>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "line_fixture.h"
#include "room_harness.h"
#include "wav_tone.h"

class QxrtcLineTest : public LineFixture {
protected:
    static constexpr double kMicHz = 660;
    static constexpr double kGuestHz = 440;
    static constexpr double kMusicHz = 1000;
    static constexpr int kVolIndicateType = 2;

    QxrtcLineTest();
    void SetUp() override;
    void TearDown() override;

    // The line configuration naming "qxrtc", and one naming the stand-in vendor.
    static QJsonObject QxrtcConfiguration();
    static QJsonObject AgoraConfiguration();
    // The environment of a helper of the in-house line in `workDir`: the dispatch service's address.
    QProcessEnvironment QxrtcEnvironment(const QString& workDir) const;
    // The studio and the configuration service; the dispatch service is started apart (StartDispatch).
    void StartQxrtcLine();
    // The dispatch service on its port (fixed for the whole test, so it can come up after the join),
    // answering with the front as gateway. False when it did not start.
    bool StartDispatch();
    std::vector<std::string> DispatchQueries() const { return m_harness.dispatchQueries(); }

    // The ids Janus confirmed in the host's publisher joins ("joined"), in order.
    std::vector<uint64_t> HostIdsConfirmedByJanus() const;
    // The host's start-push requests as the front saw them: {"time", "connection", "message"} lines.
    std::vector<Json::Value> HostPushStarts() const;
    // When the front passed on Janus's "webrtcup" for this handle (its record's time); -1 when it did not.
    double WebrtcupTime(uint64_t handleId) const;
    // The SDK's log lines (flushed every few seconds, and at release).
    QStringList SdkLog() const;
    // The volumes the studio (m_studio, or another) got for `uid` in AUDIO_VOLUME_INDICATION, from
    // received message `from` on.
    std::vector<int> Volumes(const QString& uid, size_t from = 0) const {
        return Volumes(*m_studio, uid, from);
    }
    static std::vector<int> Volumes(const StudioSession& studio, const QString& uid, size_t from = 0);
    // Waits until the WAV file holds `seconds` of audio after sample `from`; what it holds then.
    static qxrtc::test::WavSamples WaitForAudio(const std::string& path, size_t from, double seconds);
    // The amplitude of `hz` in `seconds` of `wav` from sample `from`.
    static double Amplitude(const qxrtc::test::WavSamples& wav, size_t from, double seconds, double hz);

    qxrtc::test::RoomHarness m_harness;
    int m_dispatchPort = 0;
    std::unique_ptr<qxrtc::test::PeerProcess> m_dispatch;

private:
    // The front's numbers of the guests' connections.
    std::vector<int> GuestConnections(const std::vector<Json::Value>& record) const;
};
