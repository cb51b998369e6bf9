// QxAudioDeviceWorker: the format, device choice and wave buffers of a wave capture worker.
//
// The format members change only while the capture thread is stopped; the stop flag is atomic
// because the recording loop and the wave callback read it on their own threads.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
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
    QString deviceId() const { return m_deviceId; }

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

    std::atomic<bool> m_stop{true};
    int m_channels = 1;
    int m_sampleRate = 48000;
    int m_samplesPerFrame = 480;
    QString m_deviceId;
    QString m_deviceName;
    QString m_pcmFileName;
    std::array<WAVEHDR, kBufferCount> m_headers{};
    std::vector<std::vector<char>> m_bufferMemory;
    WAVEFORMATEX m_format{};
};
