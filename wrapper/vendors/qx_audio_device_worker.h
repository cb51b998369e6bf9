// QxAudioDeviceWorker: the format, device choice and wave buffers of a wave capture worker.
//
// The format members change only while the capture thread is stopped, but they are read by the
// vendor's audio thread while the main thread may start the capture, so they are atomic like the
// stop flag (read by the recording loop and the wave callback on their own threads). The device id
// and name are set on the main thread and read on the capture and audio threads: m_deviceMutex.
// The buffers and the format pass from init (before the capture thread starts) to the recording
// and back when it ends; m_buffersMutex is held at each hand-over, which also makes the order
// visible to ThreadSanitizer (Qt's own thread joins are not).
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/wavein/wavein.h"

class QxAudioDeviceWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int kBufferCount = 40;

    QxAudioDeviceWorker();
    ~QxAudioDeviceWorker() override;

    void setChannelNum(int n);
    void setSamplesPerSec(int n);
    void setSamplesPerFrame(int n);
    void setDeviceId(const QString& id, const QString& name);
    void setPcmFileName(const QString& name);

    int channelNum() const { return m_channels; }
    int samplesPerSec() const { return m_sampleRate; }
    int samplesPerFrame() const { return m_samplesPerFrame; }
    QString deviceId() const;

    // Sets up the format and the buffers and clears the stop flag; returns the buffer size in
    // bytes, or 0 (and stays stopped) when the format cannot be recorded.
    virtual int init();
    virtual void uninit();
    // The index of the first device whose product name occurs in the device name, or -1.
    int uintdeviceid(bool isInput);

signals:
    void deviceNotFound();

protected:
    void releaseBuffers();
    QString deviceName() const;

    std::atomic<bool> m_stop{true};
    std::atomic<int> m_channels{1};
    std::atomic<int> m_sampleRate{48000};
    std::atomic<int> m_samplesPerFrame{480};
    mutable std::mutex m_deviceMutex;  // guards m_deviceId and m_deviceName
    QString m_deviceId;
    QString m_deviceName;
    QString m_pcmFileName;
    std::mutex m_buffersMutex;  // held while the buffers and the format are set up or released
    std::array<WAVEHDR, kBufferCount> m_headers{};
    std::vector<std::vector<char>> m_bufferMemory;
    WAVEFORMATEX m_format{};
};
