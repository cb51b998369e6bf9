// The engine's device operations on WebRTC's PulseAudio device module, against a private PulseAudio
// daemon holding several null sinks (the playout devices) and a remapped source on each sink's monitor
// (the recording devices): counts, names and ids by index, the index limit, selection by index and by
// id, a device unloaded while the engine plays and records on it (logged, and the engine goes on), and
// lookups that open no connection to the server while a device added later is still found.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "private_pulse_daemon.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"
#include "tool_process.h"

namespace qxrtc {
namespace {

using namespace std::chrono_literals;

struct Device {
    std::string name;
    std::string id;
};

class AudioDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::makeTempDir();
        ASSERT_FALSE(m_dir.empty());
        QString error;
        ASSERT_TRUE(m_pulse.start({"qx_cable_a", "qx_cable_b", "qx_cable_c"}, error)) << error.toStdString();
        for (const char* cable : {"qx_cable_a", "qx_cable_b", "qx_cable_c"}) {
            const std::string mic = std::string(cable) + "_mic";
            ASSERT_TRUE(pactl({"load-module", "module-remap-source", QString("master=%1.monitor").arg(cable),
                               QString("source_name=%1").arg(mic.c_str()),
                               QString("source_properties=device.description=Studio%1").arg(mic.c_str())}));
        }
        ::setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
        ::unsetenv("QXRTC_AUDIO");
        m_engine = QuexonRtcEngineImpl::instance();
        const EngineContext context{&m_handler, "devices-test"};
        ASSERT_EQ(m_engine->initialize(context), kResultOk);
        ASSERT_EQ(m_engine->setLogFile((m_dir + "/sdk.log").c_str()), kResultOk);
    }

    void TearDown() override {
        if (m_engine != nullptr) {
            m_engine->release();
        }
        m_pulse.stop();
        test::removeTree(m_dir);
    }

    std::optional<std::string> pactlOutput(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(m_pulse.clientEnvironment());
        process.start("pactl", arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            process.kill();
            process.waitForFinished(1000);
            return std::nullopt;
        }
        return process.readAllStandardOutput().toStdString();
    }
    bool pactl(const QStringList& arguments) { return pactlOutput(arguments).has_value(); }

    std::vector<Device> devices(bool recording) {
        const int count = recording ? m_engine->recordingDevices() : m_engine->playoutDevices();
        std::vector<Device> found;
        for (int i = 0; i < count; ++i) {
            std::array<char, 128> name{};
            std::array<char, 128> guid{};
            const auto index = static_cast<uint16_t>(i);
            const int result = recording ? m_engine->recordingDeviceName(index, name.data(), guid.data())
                                         : m_engine->playoutDeviceName(index, name.data(), guid.data());
            EXPECT_EQ(result, kResultOk) << "index " << i;
            found.push_back({name.data(), guid.data()});
        }
        return found;
    }

    std::string m_dir;
    PrivatePulseDaemon m_pulse;
    IRtcEngineEventHandler m_handler;
    QuexonRtcEngineImpl* m_engine = nullptr;
};

// What pactl lists, independently of the engine: names of the sinks, or of the sources that are no monitor.
std::vector<std::string> namesIn(const std::string& shortList, bool skipMonitors) {
    std::vector<std::string> names;
    std::istringstream in(shortList);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string index;
        std::string name;
        fields >> index >> name;
        if (!name.empty() && !(skipMonitors && name.ends_with(".monitor"))) {
            names.push_back(name);
        }
    }
    return names;
}

TEST_F(AudioDevicesTest, CountsNamesAndIdsByIndex) {
    const std::optional<std::string> sinks = pactlOutput({"list", "short", "sinks"});
    const std::optional<std::string> sources = pactlOutput({"list", "short", "sources"});
    ASSERT_TRUE(sinks && sources);
    const std::vector<std::string> sinkNames = namesIn(*sinks, false);
    const std::vector<std::string> micNames = namesIn(*sources, true);
    ASSERT_EQ(sinkNames, (std::vector<std::string>{"qx_cable_a", "qx_cable_b", "qx_cable_c"}));
    ASSERT_EQ(micNames.size(), 3u);

    // The default device comes first, then each device with its description as name and its PulseAudio
    // name as id.
    const std::vector<Device> playout = devices(false);
    ASSERT_EQ(m_engine->playoutDevices(), 4);
    ASSERT_EQ(playout.size(), 4u);
    EXPECT_EQ(playout[0].id, "default");
    for (size_t i = 0; i < sinkNames.size(); ++i) {
        EXPECT_EQ(playout[i + 1].id, sinkNames[i]);
        EXPECT_EQ(playout[i + 1].name, sinkNames[i]) << "the null sinks' descriptions are their names";
    }
    const std::vector<Device> recording = devices(true);
    ASSERT_EQ(m_engine->recordingDevices(), 4);
    ASSERT_EQ(recording.size(), 4u);
    EXPECT_EQ(recording[0].id, "default");
    for (size_t i = 0; i < micNames.size(); ++i) {
        EXPECT_EQ(recording[i + 1].id, micNames[i]);
        EXPECT_EQ(recording[i + 1].name, "Studio" + micNames[i]) << "the description, not the id";
    }

    // Indexes from the count on, and missing buffers.
    std::array<char, 128> name{};
    std::array<char, 128> guid{};
    EXPECT_EQ(m_engine->playoutDeviceName(4, name.data(), guid.data()), kResultInvalidArgument);
    EXPECT_EQ(m_engine->recordingDeviceName(4, name.data(), guid.data()), kResultInvalidArgument);
    EXPECT_EQ(m_engine->playoutDeviceName(0xffff, name.data(), guid.data()), kResultInvalidArgument);
    EXPECT_EQ(m_engine->setPlayoutDevice(uint16_t{4}), kResultInvalidArgument);
    EXPECT_EQ(m_engine->setRecordingDevice(uint16_t{4}), kResultInvalidArgument);
    EXPECT_EQ(m_engine->playoutDeviceName(0, nullptr, guid.data()), kResultNotAvailable);
    EXPECT_EQ(m_engine->recordingDeviceName(0, name.data(), nullptr), kResultNotAvailable);
    EXPECT_EQ(m_engine->setPlayoutDevice(uint16_t{3}), kResultOk);
    EXPECT_EQ(m_engine->setRecordingDevice(uint16_t{1}), kResultOk);
}

// The sink (or source) that the engine's stream plays to (or records from), by PulseAudio name. The
// engine is the one client stream; the remapped sources record their masters from inside the server.
std::optional<std::string> streamDevice(const std::string& streams, const std::string& devices) {
    std::istringstream in(streams);
    std::string line;
    while (std::getline(in, line) && line.find("protocol-native") == std::string::npos) {
    }
    if (line.find("protocol-native") == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line);
    std::string stream;
    std::string device;
    fields >> stream >> device;
    std::istringstream list(devices);
    while (std::getline(list, line)) {
        std::istringstream entry(line);
        std::string index;
        std::string name;
        entry >> index >> name;
        if (index == device) {
            return name;
        }
    }
    return std::nullopt;
}

TEST_F(AudioDevicesTest, SelectionByIdAndADeviceUnloadedWhileInUse) {
    const std::vector<Device> playout = devices(false);
    const std::vector<Device> recording = devices(true);
    ASSERT_EQ(playout.size(), 4u);
    ASSERT_EQ(recording.size(), 4u);
    // Every index is tried: the first, a middle and the last device are found by their id.
    EXPECT_EQ(m_engine->setPlayoutDevice(playout[1].id.c_str()), kResultOk);
    EXPECT_EQ(m_engine->setPlayoutDevice(playout[3].id.c_str()), kResultOk);
    EXPECT_EQ(m_engine->setPlayoutDevice("qx_cable_x"), kResultFailed);
    EXPECT_EQ(m_engine->setPlayoutDevice(""), kResultFailed);
    EXPECT_EQ(m_engine->setRecordingDevice("qx_cable_a_mi"), kResultFailed) << "ids match whole";
    EXPECT_EQ(m_engine->setRecordingDevice(recording[3].id.c_str()), kResultOk);
    // The second device by its id: index 1.
    EXPECT_EQ(m_engine->setPlayoutDevice(playout[2].id.c_str()), kResultOk);
    EXPECT_EQ(m_engine->setRecordingDevice(recording[2].id.c_str()), kResultOk);

    // The engine's device module plays and records on the selected devices.
    webrtc::AudioDeviceModule& adm = *m_engine->pcFactory()->adm();
    ASSERT_EQ(adm.InitPlayout(), 0);
    ASSERT_EQ(adm.StartPlayout(), 0);
    ASSERT_EQ(adm.InitRecording(), 0);
    ASSERT_EQ(adm.StartRecording(), 0);
    std::optional<std::string> playingOn;
    std::optional<std::string> recordingFrom;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((!playingOn || !recordingFrom) && std::chrono::steady_clock::now() < deadline) {
        playingOn = streamDevice(pactlOutput({"list", "short", "sink-inputs"}).value_or(""),
                                 pactlOutput({"list", "short", "sinks"}).value_or(""));
        recordingFrom = streamDevice(pactlOutput({"list", "short", "source-outputs"}).value_or(""),
                                     pactlOutput({"list", "short", "sources"}).value_or(""));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(playingOn, playout[2].id);
    EXPECT_EQ(recordingFrom, recording[2].id);

    // The device in use goes away (its monitor and the source remapped on it go with it).
    const std::optional<std::string> modules = pactlOutput({"list", "short", "modules"});
    ASSERT_TRUE(modules);
    std::string cableModule;
    std::istringstream in(*modules);
    for (std::string line; std::getline(in, line);) {
        if (line.find("module-null-sink") != std::string::npos &&
            line.find("qx_cable_b") != std::string::npos) {
            cableModule = line.substr(0, line.find_first_of(" \t"));
        }
    }
    ASSERT_FALSE(cableModule.empty());
    ASSERT_TRUE(pactl({"unload-module", QString::fromStdString(cableModule)}));
    const auto gone = std::chrono::steady_clock::now() + 10s;
    while (m_engine->playoutDevices() != 3 && std::chrono::steady_clock::now() < gone) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(m_engine->playoutDevices(), 3) << "the engine goes on and sees the device gone";
    const auto logged = [&](const std::string& line) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
            if (test::readWholeFile(m_dir + "/sdk.log").find(line) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    EXPECT_TRUE(logged("playout device removed: qx_cable_b;"));
    EXPECT_TRUE(logged("recording device removed: qx_cable_b_mic;"));
    EXPECT_EQ(m_engine->recordingDevices(), 3);
    EXPECT_EQ(m_engine->setPlayoutDevice(playout[2].id.c_str()), kResultFailed);
    adm.StopPlayout();
    adm.StopRecording();
    EXPECT_EQ(m_engine->setPlayoutDevice(playout[3].id.c_str()), kResultOk);
    EXPECT_EQ(m_engine->release(), kResultOk);
    m_engine = nullptr;
}

// The server numbers its clients in increasing order: the highest number tells how many connected so far.
std::optional<int> lastClientNumber(const std::string& shortList) {
    std::optional<int> last;
    std::istringstream in(shortList);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int number = 0;
        if (fields >> number) {
            last = std::max(last.value_or(number), number);
        }
    }
    return last;
}

TEST_F(AudioDevicesTest, LookupsOpenNoConnectionAndADeviceAddedLaterIsFound) {
    ASSERT_EQ(devices(false).size(), 4u);
    const std::optional<int> before =
        lastClientNumber(pactlOutput({"list", "short", "clients"}).value_or(""));
    ASSERT_TRUE(before);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(devices(false).size(), 4u);
        EXPECT_EQ(devices(true).size(), 4u);
        EXPECT_EQ(m_engine->setPlayoutDevice("qx_cable_c"), kResultOk);
        EXPECT_EQ(m_engine->setRecordingDevice("qx_cable_a_mic"), kResultOk);
    }
    const std::optional<int> after = lastClientNumber(pactlOutput({"list", "short", "clients"}).value_or(""));
    ASSERT_TRUE(after);
    EXPECT_EQ(*after - *before, 1) << "no client but the pactl that asked";

    // The device watch reports the new sink; from then on its id is known.
    ASSERT_TRUE(pactl({"load-module", "module-null-sink", "sink_name=qx_cable_d"}));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int selected = kResultFailed;
    while (selected != kResultOk && std::chrono::steady_clock::now() < deadline) {
        selected = m_engine->setPlayoutDevice("qx_cable_d");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(selected, kResultOk);
    const std::vector<Device> playout = devices(false);
    ASSERT_EQ(playout.size(), 5u);
    EXPECT_EQ(playout.back().id, "qx_cable_d");
}

}  // namespace
}  // namespace qxrtc
