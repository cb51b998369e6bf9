// QxAudioDeviceWorker: wave format, buffers and device look-up by product name.
//
// Setters run on the main or the vendor's audio thread, init/uninit through the adapter's capture
// start and stop, uintdeviceid on the capture thread.
#include "wrapper/vendors/qx_audio_device_worker.h"

#include <util/base.h>

namespace {

QByteArray Utf8(const QString& text) { return text.toUtf8(); }

template <typename Caps>
QString ProductName(const Caps& caps) {
    size_t length = 0;
    while (length < MAXPNAMELEN && caps.szPname[length] != u'\0') ++length;
    return QString::fromUtf16(caps.szPname, static_cast<int>(length));
}

}  // namespace

QxAudioDeviceWorker::QxAudioDeviceWorker() = default;

QxAudioDeviceWorker::~QxAudioDeviceWorker() { releaseBuffers(); }

void QxAudioDeviceWorker::setChannelNum(int n) {
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::setChannelNum %d", n);
    if (n > 0) m_channels = n;
}

void QxAudioDeviceWorker::setSamplesPerSec(int n) {
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::setSamplesPerSec %d", n);
    if (n > 0) m_sampleRate = n;
}

void QxAudioDeviceWorker::setSamplesPerFrame(int n) {
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::setSamplesPerFrame %d", n);
    m_samplesPerFrame = n;
}

void QxAudioDeviceWorker::setDeviceId(const QString& id, const QString& name) {
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::setDeviceId %s", Utf8(id).constData());
    std::lock_guard lock(m_deviceMutex);
    m_deviceId = id;
    m_deviceName = name;
}

void QxAudioDeviceWorker::setPcmFileName(const QString& name) {
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::setPcmFileName %s", Utf8(name).constData());
    m_pcmFileName = name;
}

QString QxAudioDeviceWorker::deviceId() const {
    std::lock_guard lock(m_deviceMutex);
    return m_deviceId;
}

QString QxAudioDeviceWorker::deviceName() const {
    std::lock_guard lock(m_deviceMutex);
    return m_deviceName;
}

int QxAudioDeviceWorker::init() {
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::init");
    const int channels = m_channels;
    const int sampleRate = m_sampleRate;
    const int samplesPerFrame = m_samplesPerFrame;
    // The buffer size divides by the frames per second: a frame must be 1 to sampleRate samples.
    if (samplesPerFrame <= 0 || samplesPerFrame > sampleRate) {
        blog(LOG_WARNING,
             "QXWARN:QxAudioDeviceWorker::init samples per frame %d outside 1..%d, not recording",
             samplesPerFrame, sampleRate);
        m_stop = true;
        std::lock_guard lock(m_buffersMutex);
        m_headers.fill(WAVEHDR{});
        m_bufferMemory.clear();
        m_format = WAVEFORMATEX{};
        return 0;
    }
    std::lock_guard lock(m_buffersMutex);
    m_format = WAVEFORMATEX{};
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = static_cast<WORD>(channels);
    m_format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    m_format.nAvgBytesPerSec = static_cast<DWORD>(sampleRate * channels * 16 / 8);
    m_format.nBlockAlign = static_cast<WORD>(channels * 2);
    m_format.wBitsPerSample = 16;
    m_format.cbSize = 0;
    m_stop = false;

    const int framesPerSecond = sampleRate / samplesPerFrame;
    const int bufferBytes = static_cast<int>(m_format.nAvgBytesPerSec) / framesPerSecond;
    // Buffers of a recording whose device was never found are still here.
    m_headers.fill(WAVEHDR{});
    m_bufferMemory.assign(kBufferCount, {});
    for (int i = 0; i < kBufferCount; ++i) {
        m_bufferMemory[i].assign(static_cast<size_t>(bufferBytes), 0);
        WAVEHDR& header = m_headers[i];
        header.lpData = m_bufferMemory[i].data();
        header.dwBufferLength = static_cast<DWORD>(bufferBytes);
        header.dwBytesRecorded = 0;
        header.dwUser = static_cast<DWORD_PTR>(channels);
        header.dwFlags = 0;
        header.dwLoops = 0;
        header.lpNext = nullptr;
        header.reserved = 0;
    }
    return bufferBytes;
}

void QxAudioDeviceWorker::uninit() {
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::uninit");
    m_stop = true;
}

int QxAudioDeviceWorker::uintdeviceid(bool isInput) {
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::uintdeviceid %d:%s", isInput ? 1 : 0,
         isInput ? "input" : "output");
    const QString id = deviceId();
    const QString name = deviceName();
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::uintdeviceid %s, %s", Utf8(id).constData(),
         Utf8(name).constData());
    if (name.isEmpty()) return -1;

    const UINT count = isInput ? waveInGetNumDevs() : waveOutGetNumDevs();
    blog(LOG_INFO, "QXINFO:QxAudioDeviceWorker::uintdeviceid audio_length: %d", static_cast<int>(count));
    if (count == 0) return -1;
    for (UINT i = 0; i < count; ++i) {
        QString product;
        if (isInput) {
            WAVEINCAPSW caps{};
            if (waveInGetDevCapsW(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR) product = ProductName(caps);
        } else {
            WAVEOUTCAPSW caps{};
            if (waveOutGetDevCapsW(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR) product = ProductName(caps);
        }
        blog(LOG_INFO,
             "QXINFO:QxAudioDeviceWorker::uintdeviceid isInputDevice: %d, id: %d, deviceName: %s, pName: %s",
             isInput ? 1 : 0, static_cast<int>(i), Utf8(name).constData(), Utf8(product).constData());
        if (!product.isEmpty() && name.contains(product, Qt::CaseSensitive)) return static_cast<int>(i);
    }
    return -1;
}

void QxAudioDeviceWorker::releaseBuffers() {
    std::lock_guard lock(m_buffersMutex);
    m_headers.fill(WAVEHDR{});
    m_bufferMemory.clear();
}
