// The pinned Opus loss rate, from the negotiated format to the value the Opus instance holds, through the
// encoder factory the peer-connection factory uses; and the receiver-driven estimate when nothing is
// pinned.
#include <api/audio_codecs/audio_format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sdk/webrtc-ext/audio_encoder_sdk_opus.h"
#include "sdk/webrtc-ext/opus_loss_rate_encoder.h"
#include "sdk/webrtc-ext/sdk_audio_encoder_factory.h"
#include "tests/sdk/ext/webrtc_log_capture.h"

namespace qxrtc {
namespace {

// Given to the factory and expected back with each packet. 111 lies in RTP's dynamic range, 96 to
// 127.
constexpr int kPayloadType = 111;
// Outside 0 to 100, so it cannot be confused with a pinned percentage, of which 0 is a valid one.
constexpr int kReceiverDriven = -1;

// One row: the format parameters that were negotiated and what must come of them, both in the
// encoder and in the log.
struct LossRateCase {
    const char* name;
    std::map<std::string, std::string> parameters;
    int pinned;           // percent the Opus instance must hold, or kReceiverDriven
    const char* warning;  // expected warning, or null
};

void PrintTo(const LossRateCase& c, std::ostream* os) { *os << c.name; }

// Builds the encoder through the factory, so the parameters are parsed on the way. In-band FEC is
// switched on for each case, whatever the row says, because the loss rate is what Opus uses to
// decide how much FEC data to spend.
std::unique_ptr<webrtc::AudioEncoder> makeOpus(const std::map<std::string, std::string>& parameters) {
    webrtc::SdpAudioFormat format("opus", 48000, 2);
    format.parameters = parameters;
    format.parameters["useinbandfec"] = "1";
    return CreateSdkAudioEncoderFactory()->MakeAudioEncoder(kPayloadType, format, absl::nullopt);
}

// What WebRTC's own encoder hands to Opus for its estimate.
int publishedPercent(const OpusLossRateEncoder& encoder) {
    // Turns the fraction into a percentage rounded to the nearest whole number: 0.146 gives 14.6 +
    // 0.5 = 15.1, cut to 15.
    return static_cast<int>(encoder.inner().packet_loss_rate() * 100 + 0.5);
}

// Everything WebRTC's send channel may do to an encoder that can touch the loss rate.
std::vector<std::pair<std::string, std::function<void(webrtc::AudioEncoder&)>>> encoderEvents() {
    std::vector<std::pair<std::string, std::function<void(webrtc::AudioEncoder&)>>> events;
    // The reports rise to total loss, drop to none and rise again, so the estimate has reason to
    // move both ways.
    for (float loss : {0.05f, 0.1f, 0.15f, 0.3f, 0.9f, 1.0f, 0.0f, 0.2f}) {
        // The loss is captured by value because the events run long after this loop has ended. The
        // text only labels a failure.
        events.emplace_back("loss " + std::to_string(loss),
                            [loss](webrtc::AudioEncoder& e) { e.OnReceivedUplinkPacketLossFraction(loss); });
    }
    events.emplace_back("bandwidth",
                        [](webrtc::AudioEncoder& e) { e.OnReceivedUplinkBandwidth(32000, 1000); });
    events.emplace_back("target", [](webrtc::AudioEncoder& e) { e.OnReceivedTargetAudioBitrate(64000); });
    events.emplace_back("rtt", [](webrtc::AudioEncoder& e) { e.OnReceivedRtt(120); });
    events.emplace_back("overhead", [](webrtc::AudioEncoder& e) { e.OnReceivedOverhead(40); });
    events.emplace_back("fec off", [](webrtc::AudioEncoder& e) { e.SetFec(false); });
    events.emplace_back("fec on", [](webrtc::AudioEncoder& e) { e.SetFec(true); });
    events.emplace_back("dtx", [](webrtc::AudioEncoder& e) { e.SetDtx(true); });
    events.emplace_back("playback rate", [](webrtc::AudioEncoder& e) { e.SetMaxPlaybackRate(16000); });
    events.emplace_back("application", [](webrtc::AudioEncoder& e) {
        e.SetApplication(webrtc::AudioEncoder::Application::kSpeech);
    });
    events.emplace_back("frame lengths",
                        [](webrtc::AudioEncoder& e) { e.SetReceiverFrameLengthRange(20, 60); });
    // Catches a pinned rate that was set once at creation and is lost when the encoder starts
    // afresh.
    events.emplace_back("reset", [](webrtc::AudioEncoder& e) { e.Reset(); });
    // Reports that arrive after the reset must not displace the pinned rate either; 0.12 comes
    // twice to cover a repeated value. They also give the estimate a loss to show when the test
    // checks at the end that it is above zero.
    for (float loss : {0.12f, 0.12f, 0.18f}) {
        events.emplace_back("late loss " + std::to_string(loss),
                            [loss](webrtc::AudioEncoder& e) { e.OnReceivedUplinkPacketLossFraction(loss); });
    }
    return events;
}

class OpusLossRateTest : public testing::TestWithParam<LossRateCase> {};

TEST_P(OpusLossRateTest, OpusHoldsThePinnedRateOrTheReceiverDrivenEstimate) {
    const LossRateCase& c = GetParam();
    // Must exist before the encoder is made, since the warning is expected while the format is
    // being turned into an encoder.
    test::WebrtcLogCapture log;
    std::unique_ptr<webrtc::AudioEncoder> made = makeOpus(c.parameters);
    // The value Opus holds and the inner encoder can be read only through the concrete class. A
    // null result means the factory returned some other encoder, and the test stops before using
    // it.
    auto* encoder = dynamic_cast<OpusLossRateEncoder*>(made.get());
    ASSERT_NE(encoder, nullptr);

    if (c.warning != nullptr) {
        // Exactly one: a format parsed twice with a warning each time would fail here.
        EXPECT_EQ(log.count(c.warning), 1);
    } else {
        EXPECT_EQ(log.count("invalid inbandfeclossrate"), 0);
    }

    // Without a pinned rate the encoder starts at 0, as no loss has been reported yet.
    const int expectedAtCreation = c.pinned == kReceiverDriven ? 0 : c.pinned;
    EXPECT_EQ(encoder->opusPacketLossPercent(), expectedAtCreation) << "at creation";
    bool estimateMoved = false;
    for (const auto& [what, event] : encoderEvents()) {
        event(*made);
        if (c.pinned == kReceiverDriven) {
            // The expected value is WebRTC's own estimate and not the loss just reported, since
            // the two need not be equal. What matters is that Opus follows the estimate after each
            // event.
            EXPECT_EQ(encoder->opusPacketLossPercent(), publishedPercent(*encoder)) << what;
            // Without this, an encoder that stayed at 0 throughout would pass, because 0 would
            // equal 0 after each event.
            estimateMoved = estimateMoved || encoder->opusPacketLossPercent() > 0;
        } else {
            EXPECT_EQ(encoder->opusPacketLossPercent(), c.pinned) << what;
        }
    }
    // The estimate is still kept as before, pinned or not.
    EXPECT_GT(encoder->inner().packet_loss_rate(), 0.0f);
    if (c.pinned == kReceiverDriven) {
        EXPECT_TRUE(estimateMoved);
    }
}

// The rate counts only if setlossrateself is exactly "1". The bounds 0 and 100 are accepted, while
// a number outside them falls back to 50 with a warning and is not clamped: 150 gives 50, not 100.
// Text that is no number also gives 50, but silently.
INSTANTIATE_TEST_SUITE_P(
    Table, OpusLossRateTest,
    testing::Values(
        LossRateCase{"SelfAloneGives50", {{"setlossrateself", "1"}}, 50, nullptr},
        LossRateCase{
            "SelfWith20Gives20", {{"setlossrateself", "1"}, {"inbandfeclossrate", "20"}}, 20, nullptr},
        LossRateCase{"SelfWith0Gives0", {{"setlossrateself", "1"}, {"inbandfeclossrate", "0"}}, 0, nullptr},
        LossRateCase{
            "SelfWith100Gives100", {{"setlossrateself", "1"}, {"inbandfeclossrate", "100"}}, 100, nullptr},
        LossRateCase{"Rate150Gives50",
                     {{"setlossrateself", "1"}, {"inbandfeclossrate", "150"}},
                     50,
                     "invalid inbandfeclossrate: 150"},
        LossRateCase{"RateMinus1Gives50",
                     {{"setlossrateself", "1"}, {"inbandfeclossrate", "-1"}},
                     50,
                     "invalid inbandfeclossrate: -1"},
        LossRateCase{"RateNotANumberKeeps50",
                     {{"setlossrateself", "1"}, {"inbandfeclossrate", "twenty"}},
                     50,
                     nullptr},
        LossRateCase{"SelfAbsentIgnoresRate", {{"inbandfeclossrate", "20"}}, kReceiverDriven, nullptr},
        LossRateCase{"Self0IgnoresRate",
                     {{"setlossrateself", "0"}, {"inbandfeclossrate", "20"}},
                     kReceiverDriven,
                     nullptr},
        LossRateCase{"SelfTrueTextCountsAsFalse",
                     {{"setlossrateself", "true"}, {"inbandfeclossrate", "20"}},
                     kReceiverDriven,
                     nullptr},
        LossRateCase{"NothingIsReceiverDriven", {}, kReceiverDriven, nullptr}),
    [](const testing::TestParamInfo<LossRateCase>& info) { return info.param.name; });

// For a format that must be refused, only accepted matters; the last two values are then not
// compared.
struct ParseCase {
    const char* name;
    webrtc::SdpAudioFormat format;
    bool accepted;
    bool setLossRateSelf;
    int inbandFecLossRate;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class SdkOpusParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(SdkOpusParseTest, ReadsTheFormat) {
    const ParseCase& c = GetParam();
    const absl::optional<SdkOpusConfig> config = AudioEncoderSdkOpus::SdpToConfig(c.format);
    // An empty result is how the parser refuses a format, so the fields are read only if there is
    // a configuration.
    ASSERT_EQ(config.has_value(), c.accepted);
    if (config) {
        EXPECT_EQ(config->setLossRateSelf, c.setLossRateSelf);
        EXPECT_EQ(config->inbandFecLossRate, c.inbandFecLossRate);
    }
}

webrtc::SdpAudioFormat opusWith(std::map<std::string, std::string> parameters) {
    return webrtc::SdpAudioFormat("opus", 48000, 2, std::move(parameters));
}

// The values are matched strictly: "yes" and " 1" do not switch pinning on, and "20%" is not read
// as 20 but leaves the default of 50. A format is refused if the codec is not Opus or if Opus
// comes with a clock rate of 16000 instead of 48000.
INSTANTIATE_TEST_SUITE_P(
    Table, SdkOpusParseTest,
    testing::Values(
        ParseCase{"Defaults", opusWith({}), true, false, 50},
        ParseCase{"Both", opusWith({{"setlossrateself", "1"}, {"inbandfeclossrate", "35"}}), true, true, 35},
        ParseCase{"SelfOther", opusWith({{"setlossrateself", "yes"}}), true, false, 50},
        ParseCase{"SelfWithSpace", opusWith({{"setlossrateself", " 1"}}), true, false, 50},
        ParseCase{"RateOutOfRange", opusWith({{"inbandfeclossrate", "101"}}), true, false, 50},
        ParseCase{"RateTrailingText", opusWith({{"inbandfeclossrate", "20%"}}), true, false, 50},
        ParseCase{"PublishedFieldsStillParsed",
                  opusWith({{"usedtx", "1"}, {"maxaveragebitrate", "32000"}, {"setlossrateself", "1"}}), true,
                  true, 50},
        ParseCase{"OtherCodec", webrtc::SdpAudioFormat("G722", 8000, 1), false, false, 50},
        ParseCase{"OpusOtherRate", webrtc::SdpAudioFormat("opus", 16000, 2), false, false, 50}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The SDK's own parameter stands next to the standard ones here and must not disturb them. The
// standard ones end up in the nested opus configuration.
TEST(SdkOpusParse, PublishedFieldsMatchWebrtcOwnParsing) {
    const webrtc::SdpAudioFormat format = opusWith(
        {{"usedtx", "1"}, {"maxaveragebitrate", "32000"}, {"useinbandfec", "1"}, {"setlossrateself", "1"}});
    const absl::optional<SdkOpusConfig> config = AudioEncoderSdkOpus::SdpToConfig(format);
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->opus.dtx_enabled);
    EXPECT_TRUE(config->opus.fec_enabled);
    EXPECT_EQ(config->opus.bitrate_bps, 32000);
}

TEST(SdkAudioEncoderFactory, OffersOpusFirstAndTheOtherBuiltInCodecs) {
    const std::vector<webrtc::AudioCodecSpec> codecs = CreateSdkAudioEncoderFactory()->GetSupportedEncoders();
    ASSERT_FALSE(codecs.empty());
    // The position matters because the order of codecs in an offer expresses preference. The other
    // codecs are only checked for being present.
    EXPECT_EQ(codecs.front().format.name, "opus");
    std::vector<std::string> names;
    for (const webrtc::AudioCodecSpec& codec : codecs) {
        names.push_back(codec.format.name);
    }
    for (const char* name : {"ISAC", "G722", "ILBC", "PCMU", "PCMA"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // 9 is the static RTP payload type of G722.
    std::unique_ptr<webrtc::AudioEncoder> g722 = CreateSdkAudioEncoderFactory()->MakeAudioEncoder(
        9, webrtc::SdpAudioFormat("G722", 8000, 1), absl::nullopt);
    ASSERT_NE(g722, nullptr);
    // Only Opus needs the loss-rate wrapper, so a G722 encoder must not come wrapped in it.
    EXPECT_EQ(dynamic_cast<OpusLossRateEncoder*>(g722.get()), nullptr);
}

TEST(OpusLossRateEncoder, EncodesLikeWebrtcOwnEncoder) {
    std::unique_ptr<webrtc::AudioEncoder> encoder = makeOpus({{"setlossrateself", "1"}});
    ASSERT_NE(encoder, nullptr);
    // The samples of one 10 ms frame over all channels; at 48000 Hz that is 480 for each channel.
    const size_t samples = static_cast<size_t>(encoder->SampleRateHz() / 100) * encoder->NumChannels();
    std::vector<int16_t> frame(samples);
    size_t packets = 0;
    uint32_t timestamp = 0;
    for (int n = 0; n < 50; ++n) {
        for (size_t i = 0; i < samples; ++i) {
            // The position n * samples + i runs on across frames, so the tone has no jump where
            // one frame ends and the next begins.
            frame[i] =
                static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(n * samples + i) /
                                                     (2 * encoder->SampleRateHz())));
        }
        rtc::Buffer encoded;
        const webrtc::AudioEncoder::EncodedInfo info = encoder->Encode(timestamp, frame, &encoded);
        // RTP time counts samples per channel, so the number of channels is divided out again.
        timestamp += static_cast<uint32_t>(samples / encoder->NumChannels());
        EXPECT_EQ(info.encoded_bytes, encoded.size());
        // The encoder collects input until a packet is full. Calls that only add to it return 0
        // bytes and are not counted, so 50 frames make 25 packets.
        if (info.encoded_bytes > 0) {
            ++packets;
            EXPECT_EQ(info.payload_type, kPayloadType);
        }
    }
    // 20 ms packets out of 10 ms frames.
    EXPECT_EQ(packets, 25u);
}

}  // namespace
}  // namespace qxrtc
