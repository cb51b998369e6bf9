// The wave-input layer through its API: device lists and names, open checks, the buffer queue,
// real-time tone and WAV file capture with format conversion, and the PulseAudio back end over a
// private daemon. The callback runs on the device's thread; the tests wait on a condition.
#include "platform/wavein/wavein.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "private_pulse_daemon.h"
#include "test_audio.h"

namespace {

using namespace std::chrono_literals;

// An upper bound for a stuck device only: a wait ends as soon as its condition holds.
constexpr auto kEventTimeout = 10s;

// Inputs are "name=source" entries parted by semicolons, outputs are plain names. All three
// variables are overwritten, so nothing set by an earlier test shows through. The layer takes up
// the change at the next device count.
void UseFileBackend(const std::string& devices, const std::string& outputs = "") {
    setenv("TANDREL_WAVEIN_BACKEND", "file", 1);
    setenv("TANDREL_WAVEIN_DEVICES", devices.c_str(), 1);
    setenv("TANDREL_WAVEOUT_DEVICES", outputs.c_str(), 1);
}

// Keeps the derived fields consistent, which opening insists on: stereo at 48000 gives a block of
// 4 bytes and 192000 bytes per second. The tests for bad formats start from this and spoil one
// field.
WAVEFORMATEX Pcm(int channels, int rate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate * channels * 2);
    format.wBitsPerSample = 16;
    return format;
}

std::u16string Name(const char16_t* text) { return std::u16string(text); }

// The structure starts zeroed, so a call that fills nothing in gives an empty name besides the
// failed expectation.
std::u16string InputName(UINT index) {
    WAVEINCAPSW caps{};
    EXPECT_EQ(waveInGetDevCapsW(index, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    return Name(caps.szPname);
}

// Opens a device and collects what its callback hands back; buffers go back to the device while
// `requeue` is set.
class Recorder {
public:
    // The order matters. Requeueing goes off first, or the callback would give the buffers
    // straight back during the reset. The reset takes them out of the queue, since a queued header
    // cannot be unprepared and a device with queued buffers cannot be closed. The members the
    // callback uses outlive all of this.
    ~Recorder() {
        if (!m_handle) return;
        setRequeue(false);
        waveInReset(m_handle);
        for (WAVEHDR& header : m_headers) waveInUnprepareHeader(m_handle, &header, sizeof(WAVEHDR));
        waveInClose(m_handle);
    }

    // The device keeps `this` as the callback's instance value, so the recorder must stay in place
    // until the device is closed.
    MMRESULT open(UINT device, const WAVEFORMATEX& format) {
        m_channels = format.nChannels;
        return waveInOpen(&m_handle, device, &format, reinterpret_cast<DWORD_PTR>(&Proc),
                          reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    }

    // Both vectors get their full size before any pointer is handed out, because the device keeps
    // the addresses of the headers and their data. For the same reason, call this once per
    // recorder: a second call would replace storage that is still queued. A failed ASSERT leaves
    // only this function, not the test that called it.
    void addBuffers(int count, size_t bytes) {
        m_memory.assign(static_cast<size_t>(count), std::vector<char>(bytes));
        m_headers.assign(static_cast<size_t>(count), WAVEHDR{});
        for (int i = 0; i < count; ++i) {
            m_headers[i].lpData = m_memory[i].data();
            m_headers[i].dwBufferLength = static_cast<DWORD>(bytes);
            ASSERT_EQ(waveInPrepareHeader(m_handle, &m_headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(m_handle, &m_headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }

    // Counts buffers handed back, not distinct ones, so `count` may exceed the number added while
    // requeueing is on. Empty buffers count too. Buffers that came before the call are seen at
    // once, as the predicate is tested before waiting.
    bool waitForBuffers(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_done.wait_for(lock, kEventTimeout, [&] { return m_sizes.size() >= count; });
    }

    // The callback reads the flag under the same lock, so a change holds from the next buffer it
    // records.
    void setRequeue(bool requeue) {
        std::lock_guard lock(m_mutex);
        m_requeue = requeue;
    }

    // The getters return copies made under the lock, since the device's thread may append while
    // the test is looking at the result.
    std::vector<int16_t> samples() {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    std::vector<DWORD> sizes() {
        std::lock_guard lock(m_mutex);
        return m_sizes;
    }
    std::vector<UINT> messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

    HWAVEIN handle() const { return m_handle; }
    // Gives the live headers without a lock. Their flags belong to the device while they are
    // queued, so look at them after a reset or when the state is otherwise settled.
    std::vector<WAVEHDR>& headers() { return m_headers; }
    // For tests that close the device themselves: the destructor must not reset and close the same
    // handle again.
    void forget() { m_handle = nullptr; }

private:
    // The static function finds its recorder through the instance value. `param1` is a header only
    // for WIM_DATA, so it is not dereferenced for the open and close messages.
    static void CALLBACK Proc(HWAVEIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
        auto* self = reinterpret_cast<Recorder*>(instance);
        auto* header = reinterpret_cast<WAVEHDR*>(param1);
        bool requeue = false;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_messages.push_back(message);
            if (message == WIM_DATA) {
                const auto* data = reinterpret_cast<const int16_t*>(header->lpData);
                // The recorded size is in bytes, so half of it is the sample count. A buffer
                // handed back empty adds no samples but still leaves a 0 in `m_sizes`.
                self->m_samples.insert(self->m_samples.end(), data, data + header->dwBytesRecorded / 2);
                self->m_sizes.push_back(header->dwBytesRecorded);
                requeue = self->m_requeue;
            }
        }
        self->m_done.notify_all();
        // Comes last because the device may refill the buffer as soon as it is queued, so its
        // samples must be copied first. It also runs outside the lock, so the layer is never
        // entered from here with `m_mutex` held.
        if (requeue) waveInAddBuffer(handle, header, sizeof(WAVEHDR));
    }

    HWAVEIN m_handle = nullptr;
    int m_channels = 1;
    // Backs the `lpData` pointers in `m_headers`, index by index.
    std::vector<std::vector<char>> m_memory;
    std::vector<WAVEHDR> m_headers;
    // Guards the requeue flag and the three records below it, which the device's thread and the
    // test share.
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_requeue = true;
    std::vector<int16_t> m_samples;
    std::vector<DWORD> m_sizes;
    std::vector<UINT> m_messages;
};

// GoogleTest builds a new fixture for each test, so the folder starts empty every time.
// Environment variables belong to the process and carry over, so each test sets those it needs.
class WaveInTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return QDir(m_dir.path()).filePath(name).toStdString(); }

    QTemporaryDir m_dir;
};

TEST_F(WaveInTest, ListsFileDevicesWithNamesCutTo31Characters) {
    // Seven entries give four devices: the one without a separator, the one without a name and the
    // empty one are dropped. The literal is split after `\x9C` because the "be" that follows would
    // be read as more hex digits.
    UseFileBackend(
        "Line 1=tone:440;no separator;=tone:1;;"
        "CABLE Output (VB-Audio Virtual Cable)=tone:1000;"
        "\xC3\x9C"
        "ber Kabel=tone:500;"
        "123456789012345678901234567890\xF0\x9F\x8E\xB5 note=tone:100");
    ASSERT_EQ(waveInGetNumDevs(), 4u);
    const struct {
        UINT index;
        std::u16string name;
    } cases[] = {
        {0, u"Line 1"},
        {1, u"CABLE Output (VB-Audio Virtual "},  // 31 characters of a longer name
        {2, u"\u00DCber Kabel"},
        {3, u"123456789012345678901234567890"},  // the 31st unit would be half of a pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(InputName(c.index), c.name);
        // The name field holds 32 units, the last of them for the terminator.
        EXPECT_LE(InputName(c.index).size(), 31u);
    }
    WAVEINCAPSW caps{};
    // Index 4 is the first one past the end of four devices.
    EXPECT_EQ(waveInGetDevCapsW(4, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveInGetDevCapsW(0, &caps, sizeof(caps) - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInGetDevCapsW(0, nullptr, sizeof(caps)), MMSYSERR_INVALPARAM);
}

TEST_F(WaveInTest, ListsOutputDevicesAndNothingForAnUnknownBackend) {
    // The empty entry between the two semicolons is skipped, so the headphones get index 1.
    UseFileBackend("In=tone:1", "Speakers;;Headphones (USB Audio Device with a long name)");
    ASSERT_EQ(waveOutGetNumDevs(), 2u);
    WAVEOUTCAPSW caps{};
    ASSERT_EQ(waveOutGetDevCapsW(1, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_EQ(Name(caps.szPname), u"Headphones (USB Audio Device wi");
    EXPECT_EQ(waveOutGetDevCapsW(2, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);

    // The device variables are still set here, so the zeros come from the backend name alone:
    // there is no fallback to another one.
    setenv("TANDREL_WAVEIN_BACKEND", "alsa", 1);
    EXPECT_EQ(waveInGetNumDevs(), 0u);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
}

TEST_F(WaveInTest, TheDeviceListStaysUntilTheNextCount) {
    UseFileBackend("First=tone:440");
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    // Only the environment changes here. The names and the valid indexes still come from the list
    // taken by the count above, so index 1 does not exist yet.
    UseFileBackend("Second=tone:440;Third=tone:880");
    EXPECT_EQ(InputName(0), u"First");
    WAVEINCAPSW caps{};
    EXPECT_EQ(waveInGetDevCapsW(1, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
    // Counting again replaces the list, and index 0 now means another device. Code that keeps an
    // index across a count must look its device up again.
    ASSERT_EQ(waveInGetNumDevs(), 2u);
    EXPECT_EQ(InputName(0), u"Second");
    EXPECT_EQ(InputName(1), u"Third");
}

TEST_F(WaveInTest, AnUnreachablePulseServerGivesNoDevicesWithoutSpawningOne) {
    // Nothing creates this path, so connecting fails. That the path is still absent at the end
    // shows that no server was started on it.
    const std::string missing = path("no-such-socket");
    setenv("PULSE_SERVER", ("unix:" + missing).c_str(), 1);
    setenv("TANDREL_WAVEIN_BACKEND", "pulse", 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(waveInGetNumDevs(), 0u);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    // One limit covers both counts, input and output.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));
    // Otherwise a later test in this process would inherit the dead address.
    unsetenv("PULSE_SERVER");
}

TEST_F(WaveInTest, OpenRejectsBadArguments) {
    ASSERT_TRUE(test_audio::WriteWav(path("ok.wav"), {1, 2, 3, 4}, 1, 8000));
    {
        // Written by hand because `WriteWav` produces 16-bit files only.
        QFile eightBit(QString::fromStdString(path("eight.wav")));
        ASSERT_TRUE(eightBit.open(QIODevice::WriteOnly));
        const char header[] =
            "RIFF\x28\0\0\0WAVEfmt "
            "\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\x04\0\0\0\x80\x80\x80\x80";
        // The header has zero bytes inside, so its length must come from the array, less the
        // terminator that the literal adds.
        eightBit.write(header, sizeof(header) - 1);
    }
    {
        QFile text(QString::fromStdString(path("text.wav")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a wave file at all");
    }
    // The indexes follow this order, from 0 for "tone" to 7 for "ok". All eight are counted
    // although six have unusable sources: a source is checked when the device is opened, not when
    // it is listed.
    UseFileBackend(
        "tone=tone:440;bad tone=tone:abc;zero=tone:0;loud=tone:440:40000;missing=" + path("none.wav") +
        ";eight=" + path("eight.wav") + ";text=" + path("text.wav") + ";ok=" + path("ok.wav"));
    ASSERT_EQ(waveInGetNumDevs(), 8u);

    auto withTag = Pcm(1, 48000);
    withTag.wFormatTag = 3;
    auto eightBits = Pcm(1, 48000);
    eightBits.wBitsPerSample = 8;
    // Two channels of 16 bits need a block of 4 bytes, so 2 contradicts the other fields.
    auto badAlign = Pcm(2, 48000);
    badAlign.nBlockAlign = 2;
    // One channel of 16 bits at 48000 needs 96000 bytes per second, so 48000 is half of what it
    // should be.
    auto badRate = Pcm(1, 48000);
    badRate.nAvgBytesPerSec = 48000;
    const struct {
        const char* what;
        UINT device;
        WAVEFORMATEX format;
        DWORD flags;
        MMRESULT expected;
    } cases[] = {
        {"float tag", 0, withTag, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"8 bits", 0, eightBits, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"no channels", 0, Pcm(0, 48000), CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"9 channels", 0, Pcm(9, 48000), CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"block alignment", 0, badAlign, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"bytes per second", 0, badRate, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"no rate", 0, Pcm(1, 0), CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"event callback", 0, Pcm(1, 48000), 0x00050000, MMSYSERR_INVALFLAG},
        {"device index", 8, Pcm(1, 48000), CALLBACK_FUNCTION, MMSYSERR_BADDEVICEID},
        {"tone without frequency", 1, Pcm(1, 48000), CALLBACK_FUNCTION, MMSYSERR_ERROR},
        {"tone of 0 Hz", 2, Pcm(1, 48000), CALLBACK_FUNCTION, MMSYSERR_ERROR},
        {"tone peak too high", 3, Pcm(1, 48000), CALLBACK_FUNCTION, MMSYSERR_ERROR},
        {"missing file", 4, Pcm(1, 48000), CALLBACK_FUNCTION, MMSYSERR_ERROR},
        {"8-bit file", 5, Pcm(1, 48000), CALLBACK_FUNCTION, MMSYSERR_ERROR},
        {"not a WAV file", 6, Pcm(1, 48000), CALLBACK_FUNCTION, MMSYSERR_ERROR},
        {"tone", 0, Pcm(2, 44100), CALLBACK_FUNCTION, MMSYSERR_NOERROR},
        {"WAV file", 7, Pcm(1, 16000), CALLBACK_FUNCTION, MMSYSERR_NOERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null value so that the null check below proves a failed open clears the
        // handle.
        HWAVEIN handle = reinterpret_cast<HWAVEIN>(1);
        // The unary plus turns the lambda into a plain function pointer, which the cast to an
        // integer needs.
        const MMRESULT result = waveInOpen(
            &handle, c.device, &c.format,
            reinterpret_cast<DWORD_PTR>(+[](HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}), 0, c.flags);
        EXPECT_EQ(result, c.expected);
        if (result == MMSYSERR_NOERROR) {
            EXPECT_NE(handle, nullptr);
            EXPECT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
        } else {
            EXPECT_EQ(handle, nullptr);
        }
    }
}

TEST_F(WaveInTest, RecordsATonePacedInRealTime) {
    UseFileBackend("Tone=tone:1000:12000");
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    const struct {
        int channels;
        int rate;
    } cases[] = {{1, 48000}, {2, 48000}, {1, 16000}, {2, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        Recorder recorder;
        ASSERT_EQ(recorder.open(0, Pcm(c.channels, c.rate)), MMSYSERR_NOERROR);
        // Ten milliseconds of audio: 48000 / 100 * 2 * 2 = 1920 bytes for stereo, and 441 frames
        // or 1764 bytes at 44100.
        const size_t bytes = static_cast<size_t>(c.rate / 100 * c.channels * 2);
        recorder.addBuffers(8, bytes);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(waveInStart(recorder.handle()), MMSYSERR_NOERROR);
        // Only 8 buffers exist, so reaching 30 also proves that buffers requeued from the callback
        // are filled again.
        ASSERT_TRUE(recorder.waitForBuffers(30));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // Thirty buffers of 10 ms last 300 ms; the bound leaves 50 ms of slack for buffers that
        // come early.
        EXPECT_GE(elapsed, 250ms) << "30 buffers of 10 ms came faster than real time";
        for (const DWORD size : recorder.sizes()) EXPECT_EQ(size, bytes);
        const auto samples = recorder.samples();
        for (int channel = 0; channel < c.channels; ++channel) {
            // The tolerance is 5 % of the peak. The second check, at 1500 Hz, shows that the
            // energy sits at the asked pitch; a wrong rate or swapped channels in the conversion
            // would move it.
            EXPECT_NEAR(test_audio::ToneAmplitude(samples, c.channels, channel, 1000, c.rate), 12000, 600);
            EXPECT_LT(test_audio::ToneAmplitude(samples, c.channels, channel, 1500, c.rate), 600);
        }
    }
}

TEST_F(WaveInTest, ConvertsWavFilesToTheAskedFormat) {
    std::vector<int16_t> ramp;
    for (int16_t i = 0; i < 100; ++i) ramp.push_back(i);
    ASSERT_TRUE(test_audio::WriteWav(path("ramp8k.wav"), ramp, 1, 8000));
    // The frames are (1000, 3000) twice, then (-1000, -3001). The odd value pins the rounding of
    // the mono mix: the last mean is -2000.5 and -2000 is expected, so it goes towards zero.
    ASSERT_TRUE(test_audio::WriteWav(path("stereo.wav"), {1000, 3000, 1000, 3000, -1000, -3001}, 2, 48000));
    ASSERT_TRUE(test_audio::WriteWav(path("mono.wav"), {100, -200, 300}, 1, 48000));
    UseFileBackend("ramp=" + path("ramp8k.wav") + ";stereo=" + path("stereo.wav") +
                   ";mono=" + path("mono.wav"));
    ASSERT_EQ(waveInGetNumDevs(), 3u);

    std::vector<int16_t> rampAt16k;  // each file sample twice, looping after 100
    // At index 200 the file position is 100, which wraps to 0. The 320 samples thus cover the
    // doubling and the loop.
    for (int j = 0; j < 320; ++j) rampAt16k.push_back(static_cast<int16_t>(j / 2 % 100));
    std::vector<int16_t> rampAt4k;  // every second file sample
    // Here the wrap comes at index 50, inside the 80 samples compared.
    for (int j = 0; j < 80; ++j) rampAt4k.push_back(static_cast<int16_t>(j * 2 % 100));
    const struct {
        const char* what;
        UINT device;
        int channels;
        int rate;
        std::vector<int16_t> expected;  // the first samples, repeating the file as it loops
    } cases[] = {
        {"8 kHz file at 16 kHz", 0, 1, 16000, rampAt16k},
        {"8 kHz file at 4 kHz", 0, 1, 4000, rampAt4k},
        {"stereo file as mono", 1, 1, 48000, {2000, 2000, -2000, 2000, 2000, -2000}},
        {"stereo file as stereo", 1, 2, 48000, {1000, 3000, 1000, 3000, -1000, -3001, 1000, 3000}},
        {"mono file as stereo", 2, 2, 48000, {100, 100, -200, -200, 300, 300, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        ASSERT_EQ(recorder.open(c.device, Pcm(c.channels, c.rate)), MMSYSERR_NOERROR);
        // Each buffer holds 10 ms, which is 160 samples at 16 kHz and 40 at 4 kHz. Two of them
        // give just the 320 and 80 samples that the longest expectations need.
        recorder.addBuffers(4, static_cast<size_t>(c.rate / 100 * c.channels * 2));
        ASSERT_EQ(waveInStart(recorder.handle()), MMSYSERR_NOERROR);
        ASSERT_TRUE(recorder.waitForBuffers(2));
        const auto samples = recorder.samples();
        // Must stop the test when too few samples came, because the range below would run past the
        // end.
        ASSERT_GE(samples.size(), c.expected.size());
        EXPECT_EQ(
            std::vector<int16_t>(samples.begin(), samples.begin() + static_cast<long>(c.expected.size())),
            c.expected);
    }
}

TEST_F(WaveInTest, QueueRulesAndResetHandsEveryBufferBack) {
    UseFileBackend("Tone=tone:440");
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    Recorder recorder;
    ASSERT_EQ(recorder.open(0, Pcm(1, 48000)), MMSYSERR_NOERROR);
    HWAVEIN handle = recorder.handle();

    std::vector<char> memory(960);
    // Never prepared, so it shows that queueing requires preparation first. The size argument is
    // checked as well: one byte less is refused.
    WAVEHDR loose{};
    loose.lpData = memory.data();
    loose.dwBufferLength = 960;
    EXPECT_EQ(waveInAddBuffer(handle, &loose, sizeof(loose)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveInPrepareHeader(handle, &loose, sizeof(loose) - 1), MMSYSERR_INVALPARAM);
    // Has neither memory nor a length, so there is nothing to prepare.
    WAVEHDR empty{};
    EXPECT_EQ(waveInPrepareHeader(handle, &empty, sizeof(empty)), MMSYSERR_INVALPARAM);

    // With requeueing on, the callback would put the buffers back during the reset and the counts
    // below would not hold.
    recorder.setRequeue(false);
    recorder.addBuffers(5, 960);
    // The first buffer is already queued. While it is, it can be neither added again nor
    // unprepared, and the device cannot be closed.
    EXPECT_EQ(waveInAddBuffer(handle, &recorder.headers()[0], sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInUnprepareHeader(handle, &recorder.headers()[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInClose(handle), WAVERR_STILLPLAYING);

    // Not started: reset hands the five buffers back empty before it returns.
    ASSERT_EQ(waveInReset(handle), MMSYSERR_NOERROR);
    // Read without waiting: the callbacks must have run by the time the reset returns. Five zeros
    // mean five buffers handed back with nothing recorded.
    EXPECT_EQ(recorder.sizes(), std::vector<DWORD>(5, 0));
    for (WAVEHDR& header : recorder.headers()) {
        // A returned buffer is marked done and no longer queued, but stays prepared, so it could
        // be added again without another preparation.
        EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED), WHDR_DONE | WHDR_PREPARED);
        EXPECT_EQ(waveInUnprepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        EXPECT_EQ(header.dwFlags & WHDR_PREPARED, 0u);
    }
    ASSERT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
    recorder.forget();
    const auto messages = recorder.messages();
    // One open message, five buffers and one close message, with the open first and the close
    // last.
    ASSERT_EQ(messages.size(), 7u);
    EXPECT_EQ(messages.front(), WIM_OPEN);
    EXPECT_EQ(messages.back(), WIM_CLOSE);
    // The handle's old value is used on purpose: a closed handle must be recognised as invalid,
    // just like a null one.
    EXPECT_EQ(waveInStart(handle), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInReset(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInClose(handle), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveInTest, ResetCutsTheBufferBeingFilledAndRecordsWholeFrames) {
    UseFileBackend("Tone=tone:440");
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    {
        Recorder recorder;
        ASSERT_EQ(recorder.open(0, Pcm(2, 48000)), MMSYSERR_NOERROR);
        recorder.setRequeue(false);
        // That is 960000 bytes at 4 bytes a frame, far more than can be filled before the reset
        // that follows at once.
        recorder.addBuffers(1, 48000 * 4 * 5);  // five seconds
        ASSERT_EQ(waveInStart(recorder.handle()), MMSYSERR_NOERROR);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(waveInReset(recorder.handle()), MMSYSERR_NOERROR);
        // Well under the five seconds the buffer would take, so the reset cannot have waited for
        // it to fill.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        const auto sizes = recorder.sizes();
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_LT(sizes[0], 48000u * 4 * 5);
        // A cut must fall between frames, or the left and right samples would be torn apart.
        EXPECT_EQ(sizes[0] % 4, 0u);
    }
    {
        Recorder recorder;
        ASSERT_EQ(recorder.open(0, Pcm(1, 44100)), MMSYSERR_NOERROR);
        // Mono 16-bit frames take 2 bytes, so 969 bytes hold 484 whole samples, 968 bytes, and the
        // last byte stays unused.
        recorder.addBuffers(3, 969);  // 44100 / (44100 / 480) bytes: not a whole number of samples
        ASSERT_EQ(waveInStart(recorder.handle()), MMSYSERR_NOERROR);
        // The fourth buffer is a requeued one, so the rounding is checked on a second pass as
        // well.
        ASSERT_TRUE(recorder.waitForBuffers(4));
        for (const DWORD size : recorder.sizes()) EXPECT_EQ(size, 968u);
    }
}

TEST_F(WaveInTest, PulseSourcesAndSinksAreDevices) {
    PrivatePulseDaemon daemon;
    QString error;
    // The second name is long on purpose, so that its monitor's description has to be cut.
    ASSERT_TRUE(daemon.start({"Music", "StudioMusicVirtualCableOutputNumberOne"}, error))
        << error.toStdString();
    setenv("TANDREL_WAVEIN_BACKEND", "pulse", 1);

    const UINT inputs = waveInGetNumDevs();
    std::vector<std::u16string> names;
    for (UINT i = 0; i < inputs; ++i) names.push_back(InputName(i));
    // Looked up by name, as the order of the sources is not something the test relies on. "Monitor
    // of " takes 11 units, which leaves 20 of the long name within the limit of 31.
    EXPECT_NE(std::find(names.begin(), names.end(), u"Monitor of Music"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), u"Monitor of StudioMusicVirtualCa"), names.end());

    std::vector<std::u16string> outputs;
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPSW caps{};
        ASSERT_EQ(waveOutGetDevCapsW(i, &caps, sizeof(caps)), MMSYSERR_NOERROR);
        outputs.push_back(Name(caps.szPname));
    }
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), u"Music"), outputs.end());

    // The monitor of an idle null sink records silence, at the real-time pace.
    ASSERT_EQ(waveInGetNumDevs(), inputs);
    // The position in `names` is also the device index, because the names were collected in index
    // order.
    const auto music = std::find(names.begin(), names.end(), u"Monitor of Music") - names.begin();
    // Declared after the daemon and so destroyed before it: the device is closed while its server
    // still runs.
    Recorder recorder;
    ASSERT_EQ(recorder.open(static_cast<UINT>(music), Pcm(1, 48000)), MMSYSERR_NOERROR);
    recorder.addBuffers(4, 960);
    ASSERT_EQ(waveInStart(recorder.handle()), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder.waitForBuffers(20));
    for (const DWORD size : recorder.sizes()) EXPECT_EQ(size, 960u);
    for (const int16_t sample : recorder.samples()) ASSERT_EQ(sample, 0);
}

}  // namespace

namespace {

TEST_F(WaveInTest, APulseServerThatGoesAwayEndsTheRecordingCleanly) {
    PrivatePulseDaemon daemon;
    QString error;
    ASSERT_TRUE(daemon.start({"Music"}, error)) << error.toStdString();
    setenv("TANDREL_WAVEIN_BACKEND", "pulse", 1);
    const UINT inputs = waveInGetNumDevs();
    // The count itself stands for "not found", since valid indexes lie below it; the assertion
    // after the loop relies on that.
    UINT music = inputs;
    for (UINT i = 0; i < inputs; ++i) {
        if (InputName(i) == u"Monitor of Music") music = i;
    }
    ASSERT_LT(music, inputs);
    Recorder recorder;
    ASSERT_EQ(recorder.open(music, Pcm(2, 48000)), MMSYSERR_NOERROR);
    recorder.addBuffers(4, 1920);
    ASSERT_EQ(waveInStart(recorder.handle()), MMSYSERR_NOERROR);
    // Makes sure that recording is under way before the server goes, so the loss hits a running
    // stream and not one still starting.
    ASSERT_TRUE(recorder.waitForBuffers(5));

    daemon.stop();
    // The device stops filling; reset still hands every buffer back and the device closes.
    const auto started = std::chrono::steady_clock::now();
    // Keeps the callback from queueing again what the reset hands back, as the next checks expect
    // no buffer in the queue.
    recorder.setRequeue(false);
    ASSERT_EQ(waveInReset(recorder.handle()), MMSYSERR_NOERROR);
    for (WAVEHDR& header : recorder.headers()) {
        EXPECT_EQ(header.dwFlags & WHDR_INQUEUE, 0u);
        EXPECT_EQ(waveInUnprepareHeader(recorder.handle(), &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveInClose(recorder.handle()), MMSYSERR_NOERROR);
    recorder.forget();
    // Covers the reset, the unpreparing and the close together, so none of them may hang on the
    // lost connection.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace

namespace {

// Runs `call` on a thread of its own; true when it returned within `limit`. One that did not is let
// finish by thawing the server.
template <typename Call>
bool ReturnsWithin(PrivatePulseDaemon& daemon, std::chrono::milliseconds limit, Call call) {
    // The explicit launch policy forces a new thread; a deferred call would run only when waited
    // for and never be ready in time. The callers capture locals by reference, which holds because
    // both ways out come after the call has ended.
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(limit) == std::future_status::ready) return true;
    // A future from `std::async` waits for its call when destroyed, so without the thaw a stuck
    // call would hang the whole test instead of failing it.
    daemon.thaw();
    done.wait();
    return false;
}

// A server that hangs (its process stopped): a reset does not wait behind the read, and listing and
// opening give up in time; once it runs again its devices record again.
TEST_F(WaveInTest, AFrozenPulseServerHoldsNeitherResetNorListNorOpen) {
    PrivatePulseDaemon daemon;
    QString error;
    ASSERT_TRUE(daemon.start({"Music"}, error)) << error.toStdString();
    setenv("TANDREL_WAVEIN_BACKEND", "pulse", 1);
    // Takes a new count on every call, so the index fits the current list. Returns the count when
    // the monitor is missing.
    auto findMusic = [] {
        const UINT inputs = waveInGetNumDevs();
        for (UINT i = 0; i < inputs; ++i) {
            if (InputName(i) == u"Monitor of Music") return i;
        }
        return inputs;
    };
    const UINT music = findMusic();
    ASSERT_LT(music, waveInGetNumDevs());
    // Two listings in a row must give the same index, or the one kept for the opens below would
    // mean nothing.
    ASSERT_EQ(findMusic(), music);
    constexpr auto kLimit = 2500ms;  // the back end gives up after 1.5 s

    {
        Recorder recorder;
        ASSERT_EQ(recorder.open(music, Pcm(1, 48000)), MMSYSERR_NOERROR);
        recorder.addBuffers(4, 960);
        ASSERT_EQ(waveInStart(recorder.handle()), MMSYSERR_NOERROR);
        ASSERT_TRUE(recorder.waitForBuffers(5));
        // Frozen in the middle of recording, after five buffers, so the device's thread may be
        // inside a read that gets no answer.
        ASSERT_TRUE(daemon.freeze());
        recorder.setRequeue(false);
        // Starts as the opposite of the expected result, so only the call itself can make the
        // check pass. `opened` and `count` below follow the same pattern.
        MMRESULT reset = MMSYSERR_ERROR;
        EXPECT_TRUE(ReturnsWithin(daemon, kLimit, [&] { reset = waveInReset(recorder.handle()); }));
        EXPECT_EQ(reset, MMSYSERR_NOERROR);
        for (WAVEHDR& header : recorder.headers()) EXPECT_EQ(header.dwFlags & WHDR_INQUEUE, 0u);
    }

    // Repeated before each step because `ReturnsWithin` thaws the server when a call is late.
    // Stopping a process that is already stopped changes nothing.
    ASSERT_TRUE(daemon.freeze());
    {
        Recorder recorder;
        MMRESULT opened = MMSYSERR_NOERROR;
        EXPECT_TRUE(ReturnsWithin(daemon, kLimit, [&] { opened = recorder.open(music, Pcm(1, 48000)); }));
        EXPECT_EQ(opened, MMSYSERR_ERROR);
    }
    ASSERT_TRUE(daemon.freeze());
    UINT count = 1;
    EXPECT_TRUE(ReturnsWithin(daemon, kLimit, [&] { count = waveInGetNumDevs(); }));
    // A hung server gives an empty list, the same as one that cannot be reached.
    EXPECT_EQ(count, 0u);

    ASSERT_TRUE(daemon.thaw());
    // The last count found no devices, so the list must be taken again before anything can be
    // opened.
    const UINT again = findMusic();
    ASSERT_LT(again, waveInGetNumDevs());
    ASSERT_EQ(findMusic(), again);
    Recorder recorder;
    ASSERT_EQ(recorder.open(again, Pcm(1, 48000)), MMSYSERR_NOERROR);
    recorder.addBuffers(4, 960);
    ASSERT_EQ(waveInStart(recorder.handle()), MMSYSERR_NOERROR);
    // Five buffers from four also prove that requeueing works against the revived server.
    EXPECT_TRUE(recorder.waitForBuffers(5));
}

}  // namespace
